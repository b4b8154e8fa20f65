#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Completion routine of a sound device: buffer `id` is done (filled for capture,
// played for playback). Runs on the audio thread: it may only hand the id over.
using BufferDoneFn = void (*)(int id);

// Capture, in the shape of the buffer-queue model the receiver relies on:
// buffers are filled in the order handed over and each is reported when full.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    // 1 channel, 16-bit, `sampleRate` per second, default input. false on failure.
    virtual bool Open(int sampleRate, BufferDoneFn onFilled) = 0;
    // Makes a buffer usable; preparing a prepared buffer has no effect.
    virtual void Prepare(int id, int16_t* data, int samples) = 0;
    // Hands a prepared buffer to the device.
    virtual void AddBuffer(int id) = 0;
    // Starts or resumes recording.
    virtual void Start() = 0;
    // Pauses: the buffer being filled is reported as done, the others stay held.
    virtual void Stop() = 0;
    // Stops and reports every held buffer as done, in order.
    virtual void Reset() = 0;
    virtual void Unprepare(int id) = 0;
    virtual void Close() = 0;
    // True once after the running stream failed (device pulled, server gone).
    virtual bool TakeFailure() { return false; }
};

// Capture from a sound file instead of a sound card, at the pace of live audio.
class ReplayDevice : public CaptureDevice {
public:
    // Every sample of the file has been delivered (the last buffer padded with
    // silence), or a read error ended it.
    virtual bool Ended() const = 0;
    // Once Ended(): the read error that ended it (empty at the file's end), and
    // the samples delivered before it.
    virtual std::string EndError() const { return {}; }
    virtual int64_t Delivered() const { return 0; }
};

// Playback: buffers play in the order written, without gaps while one is queued,
// and each played buffer is reported once.
class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    virtual bool Open(int sampleRate, BufferDoneFn onPlayed) = 0;
    virtual void Prepare(int id, const int16_t* data, int samples) = 0;
    virtual void Write(int id) = 0;
    // Stops at once and reports every queued buffer as done.
    virtual void Reset() = 0;
    virtual void Unprepare(int id) = 0;
    virtual void Close() = 0;
    virtual bool TakeFailure() { return false; }
};

}  // namespace platform
