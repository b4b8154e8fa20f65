#pragma once
// Recording of what the receiver hears: every block that enters the capture
// ring, as it enters. A transmission closes capture, so it pauses the
// recording by itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/SoundFile.h"

namespace rx {

// Records from now on into `writer`, replacing any recording under way.
void StartRecording(std::unique_ptr<platform::SoundFileWriter> writer);
// Completes the file.
void StopRecording();
bool Recording();
// The pump: one block has entered the ring.
void RecordBlock(const int16_t* block, int samples);
// The reason, once, after a write failed; the recording has stopped then and
// the file holds what was written before.
std::optional<std::string> TakeRecordingFailure();

}  // namespace rx
