#include "platform/MemoryPlayback.h"

namespace platform {

bool MemoryPlayback::Open(int sampleRate, BufferDoneFn onPlayed) {
    Note("playback open " + std::to_string(sampleRate));
    if (failOpen) return false;
    isOpen = true;
    onPlayed_ = onPlayed;
    return true;
}

void MemoryPlayback::Prepare(int id, const int16_t* data, int samples) {
    if (id < 0 || id > 1) return;
    data_[id] = data;
    samples_[id] = samples;
}

void MemoryPlayback::Write(int id) { queued.push_back(id); }

void MemoryPlayback::Reset() {
    Note("playback reset");
    while (!queued.empty()) {
        int id = queued.front();
        queued.pop_front();
        if (onPlayed_) onPlayed_(id);
    }
}

void MemoryPlayback::Unprepare(int id) {
    if (id < 0 || id > 1) return;
    data_[id] = nullptr;
    samples_[id] = 0;
}

void MemoryPlayback::Close() {
    Note("playback close");
    if (onClose) onClose();
    isOpen = false;
    onPlayed_ = nullptr;
}

bool MemoryPlayback::TakeFailure() {
    bool f = streamFailed;
    streamFailed = false;
    return f;
}

bool MemoryPlayback::PlayOne() {
    if (queued.empty()) return false;
    int id = queued.front();
    queued.pop_front();
    if (id >= 0 && id <= 1 && data_[id] != nullptr) played.insert(played.end(), data_[id], data_[id] + samples_[id]);
    if (onPlayed_) onPlayed_(id);
    return true;
}

void MemoryPlayback::Note(const std::string& e) {
    if (log) log->push_back(e);
}

}  // namespace platform
