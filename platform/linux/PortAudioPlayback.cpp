// Playback of the transmitter's buffers through the chosen output, converted
// from the program's rate when the device runs at another.
#include "platform/linux/AudioBuffers.h"
#include "platform/linux/AudioDevices.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/PortAudioSystem.h"
#include "platform/linux/StreamConversion.h"

namespace platform {

namespace {

class PortAudioPlayback final : public PlaybackDevice, private pa::StreamClient {
public:
    explicit PortAudioPlayback(const AudioSettings* settings) : settings_(settings) {}
    ~PortAudioPlayback() override { Close(); }

    bool Open(int sampleRate, BufferDoneFn onPlayed) override {
        if (stream_.IsOpen()) return false;
        const AudioSettings s = settings_ ? *settings_ : AudioSettings{};
        pa::StreamFormat format;
        format.input = false;
        if (!chooser_.Choose(s.output, false, false, format.alsaName)) return false;
        if (!pa::ChooseFormat(format, sampleRate, s.rate) || !conversion_.Setup(format.rate, format.channels, s.txPpm, sampleRate))
            return false;
        buffers_.Clear();
        buffers_.SetDoneRoutine(onPlayed);
        return stream_.Open(format, this);
    }
    void Prepare(int id, const int16_t* data, int samples) override {
        if (stream_.IsOpen()) buffers_.Prepare(id, data, samples);
    }
    // The stream runs from the first write on, playing silence whenever nothing
    // is queued, so the buffers follow one another without a gap.
    void Write(int id) override {
        if (stream_.IsOpen() && buffers_.Write(id) && !stream_.Running()) stream_.Start();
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
    bool TakeFailure() override { return stream_.TakeFailure(); }

private:
    void Process(const int16_t*, int16_t* out, unsigned long frames) override {
        if (conversion_.Direct())
            buffers_.Render(out, frames);
        else
            conversion_.Render(out, frames, [this](int16_t* s, unsigned long n) { buffers_.Render(s, n); });
    }

    const AudioSettings* settings_;
    DeviceChooser chooser_;
    pa::PlaybackConversion conversion_;
    pa::PlaybackBuffers buffers_;
    pa::Stream stream_;
};

}  // namespace

std::unique_ptr<PlaybackDevice> MakePortAudioPlayback(const AudioSettings* settings) {
    return std::make_unique<PortAudioPlayback>(settings);
}

}  // namespace platform
