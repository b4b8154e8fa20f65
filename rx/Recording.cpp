#include "rx/Recording.h"

#include "rx/RxState.h"

namespace rx {

void StartRecording(std::unique_ptr<platform::SoundFileWriter> writer) {
    StopRecording();
    Rx().recording = std::move(writer);
}

void StopRecording() {
    RxState& r = Rx();
    if (r.recording) r.recording->Close();
    r.recording.reset();
}

bool Recording() { return Rx().recording != nullptr; }

void RecordBlock(const int16_t* block, int samples) {
    RxState& r = Rx();
    if (!r.recording || r.recording->Write(block, samples)) return;
    r.recordingFailure = r.recording->Error();
    if (r.recordingFailure.empty()) r.recordingFailure = "write failed";
    StopRecording();
}

std::optional<std::string> TakeRecordingFailure() {
    RxState& r = Rx();
    if (r.recordingFailure.empty()) return std::nullopt;
    std::string reason;
    reason.swap(r.recordingFailure);
    return reason;
}

}  // namespace rx
