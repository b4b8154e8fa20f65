#include "platform/MemoryCapture.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
bool ValidId(int id) { return id >= 0 && id < MemoryCapture::kMaxIds; }
}  // namespace

void MemoryCapture::Note(const std::string& call, bool shared) {
    calls.push_back(call);
    if (shared && log) log->push_back("capture " + call);
}

bool MemoryCapture::Open(int sampleRate, BufferDoneFn onFilled) {
    Note("open " + std::to_string(sampleRate), false);
    if (log) log->push_back("capture open");
    if (failOpen || isOpen) return false;
    isOpen = true;
    onFilled_ = onFilled;
    return true;
}

void MemoryCapture::Prepare(int id, int16_t* data, int samples) {
    Note("prepare " + std::to_string(id), false);
    if (!isOpen || !ValidId(id) || prepared_[id] || !data || samples <= 0) return;
    data_[id] = data;
    length_[id] = samples;
    prepared_[id] = true;
}

void MemoryCapture::AddBuffer(int id) {
    Note("add " + std::to_string(id), false);
    if (!isOpen || !ValidId(id) || !prepared_[id]) return;
    if (std::find(held_.begin(), held_.end(), id) != held_.end()) return;  // held already
    held_.push_back(id);
}

void MemoryCapture::Start() {
    Note("start", true);
    if (isOpen) recording = true;
}

void MemoryCapture::Stop() {
    Note("stop", true);
    if (!isOpen) return;
    recording = false;
    if (held_.empty() || pos_ == 0) return;
    int id = held_.front();
    held_.pop_front();
    pos_ = 0;
    Report(id);
}

void MemoryCapture::Reset() {
    Note("reset", true);
    if (!isOpen) return;
    recording = false;
    pos_ = 0;
    while (!held_.empty()) {
        int id = held_.front();
        held_.pop_front();
        Report(id);
    }
}

void MemoryCapture::Unprepare(int id) {
    Note("unprepare " + std::to_string(id), false);
    if (!isOpen || !ValidId(id)) return;
    if (std::find(held_.begin(), held_.end(), id) != held_.end()) return;  // still in use
    prepared_[id] = false;
}

void MemoryCapture::Close() {
    Note("close", true);
    if (!isOpen) return;
    isOpen = false;
    recording = false;
    held_.clear();
    pos_ = 0;
    std::fill(std::begin(prepared_), std::end(prepared_), false);
}

bool MemoryCapture::TakeFailure() {
    bool failed = streamFailed;
    streamFailed = false;
    return failed;
}

void MemoryCapture::Feed(const int16_t* samples, int n) {
    while (recording && n > 0 && !held_.empty()) {
        int id = held_.front();
        int k = std::min(n, length_[id] - pos_);
        std::memcpy(data_[id] + pos_, samples, static_cast<size_t>(k) * sizeof(int16_t));
        samples += k;
        n -= k;
        pos_ += k;
        if (pos_ == length_[id]) {
            held_.pop_front();
            pos_ = 0;
            Report(id);
        }
    }
}

void MemoryCapture::Report(int id) {
    if (onFilled_) onFilled_(id);
}

}  // namespace platform
