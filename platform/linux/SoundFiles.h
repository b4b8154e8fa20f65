#pragma once
// Sound files through libsndfile: any file it reads (WAV, FLAC, Ogg, ...) for
// replay, and the receiver's recordings as 11025 Hz mono 16-bit WAV.
#include <memory>
#include <string>

#include "platform/SoundFile.h"

namespace platform {

// Opens `path` for reading at 11025 Hz mono; null with `error` set (the reason,
// as libsndfile words it) when the file cannot be read.
std::unique_ptr<SoundFileReader> OpenSoundFile(const std::string& path, std::string* error);

// Creates a new recording at `path`; never replaces an existing file. Null with
// `error` set when the file cannot be created.
std::unique_ptr<SoundFileWriter> CreateRecording(const std::string& path, std::string* error);

}  // namespace platform
