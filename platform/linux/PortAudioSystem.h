#pragma once
// PortAudio for the sound devices: one quiet initialisation shared by every
// device, and a mono 16-bit stream on the default input or output that notices
// when the host stops it behind our back.
#include <portaudio.h>

#include <atomic>
#include <cstdint>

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

// A callback stream, driven from the user-interface thread.
class Stream {
public:
    Stream() = default;
    ~Stream() { Close(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The default input (input = true) or output, 1 channel, int16, `rate`.
    bool Open(bool input, int rate, StreamClient* client);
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
