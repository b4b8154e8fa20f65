// Playback of the transmitter's buffers through PortAudio's default output.
#include "platform/linux/AudioBuffers.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/PortAudioSystem.h"

namespace platform {

namespace {

class PortAudioPlayback final : public PlaybackDevice, private pa::StreamClient {
public:
    ~PortAudioPlayback() override { Close(); }

    bool Open(int sampleRate, BufferDoneFn onPlayed) override {
        if (stream_.IsOpen()) return false;
        buffers_.Clear();
        buffers_.SetDoneRoutine(onPlayed);
        return stream_.Open(false, sampleRate, this);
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
    void Process(const int16_t*, int16_t* out, unsigned long frames) override { buffers_.Render(out, frames); }

    pa::PlaybackBuffers buffers_;
    pa::Stream stream_;
};

}  // namespace

std::unique_ptr<PlaybackDevice> MakePortAudioPlayback() { return std::make_unique<PortAudioPlayback>(); }

}  // namespace platform
