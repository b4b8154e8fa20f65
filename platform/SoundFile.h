#pragma once
// Sound files: recordings of what the receiver heard, and files replayed into
// it. The receiver works at 11025 Hz mono 16-bit; a reader converts any file to
// that, a recording is written in it. Opening a file is the Linux layer's job
// (platform/linux/SoundFiles.h); the names of recordings are plain logic here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr int kSoundFileRate = 11025;

// What a recording's name tells: its UTC start and the cursor frequency.
struct RecordingStamp {
    std::chrono::sys_seconds start;
    int cursorHz = 0;
    bool operator==(const RecordingStamp&) const = default;
};

// "20261215T203000Z_1000Hz.wav"; `copy` > 1 gives "..._1000Hz_2.wav" for a
// second recording started in the same second.
std::string RecordingName(const RecordingStamp& stamp, int copy = 1);
// The stamp of a recording's name (a path or a bare name); nullopt for any other
// name, and for a date outside 1970 to 9999.
std::optional<RecordingStamp> ParseRecordingName(std::string_view path);

// Reads a sound file as 11025 Hz mono 16-bit samples: its first channel,
// converted from the file's own rate.
class SoundFileReader {
public:
    virtual ~SoundFileReader() = default;
    virtual int FileRate() const = 0;        // the file's own sample rate
    virtual int Channels() const = 0;        // the file's channel count
    // Length at the file's own rate; -1 when unknown (a cut Ogg file claims
    // 2^63 - 1 frames: anything over a year counts as unknown).
    virtual int64_t FileFrames() const = 0;
    // Seconds of audio; -1 when the length is unknown.
    double Seconds() const {
        return FileRate() > 0 && FileFrames() >= 0 ? double(FileFrames()) / FileRate() : -1.0;
    }
    // The start time and frequency when the file carries a recording's name.
    virtual std::optional<RecordingStamp> Stamp() const = 0;
    // Up to `max` samples at 11025 Hz; fewer only at the end, 0 once it is
    // reached or after a read error (then Error() says why).
    virtual int Read(int16_t* out, int max) = 0;
    virtual std::string Error() const = 0;
};

// "HH:MM:SS" of a number of samples at 11025 Hz.
std::string AudioClock(int64_t samples);
// How a replay that ended after `samples` (at 11025 Hz) is reported: empty for
// a clean end, "Cannot play (file): (reason) at (time)" after a read error, and
// "(file) holds no audio" when not one sample came.
std::string ReplayEndMessage(const std::string& path, const std::string& error, int64_t samples);

// A file's frame count as a length: -1 (unknown) when it is negative or more
// than a year at that rate.
int64_t PlausibleFrames(int64_t frames, int rate);

// Writes 11025 Hz mono 16-bit WAV.
class SoundFileWriter {
public:
    virtual ~SoundFileWriter() = default;
    // false once a write failed (disk full, file gone); Error() says why.
    virtual bool Write(const int16_t* samples, int n) = 0;
    virtual std::string Error() const = 0;
    virtual int64_t Frames() const = 0;  // samples written so far
    // Completes the file; also done by the destructor.
    virtual void Close() = 0;
};

}  // namespace platform
