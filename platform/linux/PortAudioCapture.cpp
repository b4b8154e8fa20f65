// Capture from PortAudio's default input into the buffers the receiver hands over.
#include "platform/linux/AudioBuffers.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/PortAudioSystem.h"

namespace platform {

namespace {

class PortAudioCapture final : public CaptureDevice, private pa::StreamClient {
public:
    ~PortAudioCapture() override { Close(); }

    bool Open(int sampleRate, BufferDoneFn onFilled) override {
        if (stream_.IsOpen()) return false;
        buffers_.Clear();
        buffers_.SetDoneRoutine(onFilled);
        return stream_.Open(true, sampleRate, this);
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
    // Audio thread. Hosts deliver whatever period they like; the buffers take it
    // sample by sample.
    void Process(const int16_t* in, int16_t*, unsigned long frames) override { buffers_.Accumulate(in, frames); }

    pa::CaptureBuffers buffers_;
    pa::Stream stream_;  // declared last: closed before the buffers go
};

}  // namespace

std::unique_ptr<CaptureDevice> MakePortAudioCapture() { return std::make_unique<PortAudioCapture>(); }

}  // namespace platform
