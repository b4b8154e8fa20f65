#pragma once
// PortAudio for the sound devices: one quiet initialisation shared by every
// device, and a mono 16-bit stream on the default input or output that notices
// when the host stops it behind our back.
#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform::pa {

// Frames per host period at `rate`: a program buffer's length for capture, a
// quarter of it for playback.
unsigned long PeriodFrames(bool input, int rate);

// Keeps PortAudio initialised while any holder has acquired it.
class PortAudioUse {
public:
    PortAudioUse() = default;
    ~PortAudioUse() { Release(); }
    PortAudioUse(const PortAudioUse&) = delete;
    PortAudioUse& operator=(const PortAudioUse&) = delete;

    bool Acquire();  // true when PortAudio is ready
    void Release();

private:
    bool held_ = false;
};

// What a stream's audio callback feeds: capture reads `in`, playback writes `out`.
class StreamClient {
public:
    virtual void Process(const int16_t* in, int16_t* out, unsigned long frames) = 0;

protected:
    ~StreamClient() = default;
};

// What a stream opens: a device and the format it is run at.
struct StreamFormat {
    bool input = true;
    std::string alsaName;  // an ALSA device string; empty: PortAudio's default device
    int rate = 11025;      // the device's own rate
    int channels = 1;      // interleaved int16; capture takes the first, playback feeds all
};

// Chooses the rate and channel count `device` runs at: `forcedRate` when not
// 0, else `wanted` when the device takes it, else a rate it does take (its own
// default first); one channel when it takes that, else two. false when the
// device cannot be opened at all.
bool ChooseFormat(StreamFormat& format, int wanted, int forcedRate);

// A callback stream, driven from the user-interface thread.
class Stream {
public:
    Stream() = default;
    ~Stream() { Close(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The device and format chosen; int16 samples.
    bool Open(const StreamFormat& format, StreamClient* client);
    bool IsOpen() const { return stream_ != nullptr; }
    // Starts or resumes; a failure is reported by TakeFailure.
    void Start();
    bool Running() const { return running_; }
    // Stops at once: when it returns no callback runs any more.
    void Halt();
    void Close();
    // True once after the stream stopped without being asked to, or failed to start.
    bool TakeFailure();

private:
    static int Callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self);
    static void Finished(void* self);

    PortAudioUse use_;
    PaStream* stream_ = nullptr;
    StreamClient* client_ = nullptr;
    bool running_ = false;         // started and not halted since
    bool pendingFailure_ = false;  // a start that failed, not yet reported
    std::atomic<bool> halting_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace platform::pa
