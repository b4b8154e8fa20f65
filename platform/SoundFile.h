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
// The stamp of a recording's name (a path or a bare name); nullopt for any other name.
std::optional<RecordingStamp> ParseRecordingName(std::string_view path);

// Reads a sound file as 11025 Hz mono 16-bit samples: its first channel,
// converted from the file's own rate.
class SoundFileReader {
public:
    virtual ~SoundFileReader() = default;
    virtual int FileRate() const = 0;        // the file's own sample rate
    virtual int Channels() const = 0;        // the file's channel count
    virtual int64_t FileFrames() const = 0;  // length at the file's own rate
    double Seconds() const { return FileRate() > 0 ? double(FileFrames()) / FileRate() : 0.0; }
    // The start time and frequency when the file carries a recording's name.
    virtual std::optional<RecordingStamp> Stamp() const = 0;
    // Up to `max` samples at 11025 Hz; fewer only at the end, 0 once it is
    // reached or after a read error (then Error() says why).
    virtual int Read(int16_t* out, int max) = 0;
    virtual std::string Error() const = 0;
};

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
