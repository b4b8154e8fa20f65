// Capture from the chosen input into the buffers the receiver hands over,
// converted to the receiver's rate when the device runs at another.
#include "platform/Warning.h"
#include "platform/linux/AudioBuffers.h"
#include "platform/linux/AudioDevices.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/PortAudioSystem.h"
#include "platform/linux/StreamConversion.h"

namespace platform {

namespace {

class PortAudioCapture final : public CaptureDevice, private pa::StreamClient {
public:
    explicit PortAudioCapture(const AudioSettings* settings) : settings_(settings) {}
    ~PortAudioCapture() override { Close(); }

    bool Open(int sampleRate, BufferDoneFn onFilled) override {
        if (stream_.IsOpen()) return false;
        const AudioSettings s = settings_ ? *settings_ : AudioSettings{};
        pa::StreamFormat format;
        format.input = true;
        if (!chooser_.Choose(s.input, true, afterFailure_, format.alsaName)) return false;
        if (!pa::ChooseFormat(format, sampleRate, s.rate) || !conversion_.Setup(format.rate, format.channels, s.rxPpm, sampleRate))
            return false;
        buffers_.Clear();
        buffers_.SetDoneRoutine(onFilled);
        if (!stream_.Open(format, this)) return false;
        afterFailure_ = false;
        return true;
    }
    void Prepare(int id, int16_t* data, int samples) override {
        if (stream_.IsOpen()) buffers_.Prepare(id, data, samples);
    }
    void AddBuffer(int id) override {
        if (stream_.IsOpen()) buffers_.Add(id);
    }
    void Start() override { stream_.Start(); }
    void Stop() override {
        if (!stream_.IsOpen()) return;
        stream_.Halt();
        buffers_.ReportPartial();
    }
    void Reset() override {
        if (!stream_.IsOpen()) return;
        stream_.Halt();
        buffers_.ReportAll();
        conversion_.Clear();
    }
    void Unprepare(int id) override {
        if (stream_.IsOpen()) buffers_.Unprepare(id);
    }
    void Close() override {
        if (!stream_.IsOpen()) return;
        stream_.Close();
        buffers_.Clear();
    }
    bool TakeFailure() override {
        if (!stream_.TakeFailure()) return false;
        afterFailure_ = true;
        return true;
    }

private:
    // Audio thread. Hosts deliver whatever period they like; the buffers take it
    // sample by sample.
    void Process(const int16_t* in, int16_t*, unsigned long frames) override {
        if (conversion_.Direct())
            buffers_.Accumulate(in, frames);
        else
            conversion_.Process(in, frames, [this](const int16_t* s, unsigned long n) { buffers_.Accumulate(s, n); });
    }

    const AudioSettings* settings_;
    DeviceChooser chooser_;
    bool afterFailure_ = false;  // the stream died: reopen the chosen device or nothing
    pa::CaptureConversion conversion_;
    pa::CaptureBuffers buffers_;
    pa::Stream stream_;  // declared last: closed before the buffers go
};

}  // namespace

std::unique_ptr<CaptureDevice> MakePortAudioCapture(const AudioSettings* settings) {
    return std::make_unique<PortAudioCapture>(settings);
}

}  // namespace platform
