#include "platform/linux/AudioBuffers.h"

#include <algorithm>
#include <cstring>

namespace platform::pa {

namespace {
bool ValidId(int id) { return id >= 0 && id < kMaxBufferIds; }
}  // namespace

// ------------------------------------------------------------------ IdFifo

bool IdFifo::push(int id) {
    uint32_t h = head_.load(std::memory_order_relaxed);
    if (h - tail_.load(std::memory_order_acquire) == kSize) return false;
    ids_[h % kSize] = id;
    head_.store(h + 1, std::memory_order_release);
    return true;
}

bool IdFifo::empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

int IdFifo::front() const { return ids_[tail_.load(std::memory_order_relaxed) % kSize]; }

void IdFifo::pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

void IdFifo::clear() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

// ---------------------------------------------------------- CaptureBuffers

void CaptureBuffers::Prepare(int id, int16_t* data, int samples) {
    if (!ValidId(id) || prepared_[id] || data == nullptr || samples <= 0) return;
    data_[id] = data;
    length_[id] = samples;
    prepared_[id] = true;
}

void CaptureBuffers::Unprepare(int id) {
    if (!ValidId(id) || held_[id].load(std::memory_order_acquire)) return;
    prepared_[id] = false;
}

void CaptureBuffers::Add(int id) {
    if (!ValidId(id) || !prepared_[id] || held_[id].load(std::memory_order_acquire)) return;
    held_[id].store(true, std::memory_order_relaxed);
    fifo_.push(id);
}

bool CaptureBuffers::Held(int id) const { return ValidId(id) && held_[id].load(std::memory_order_acquire); }

void CaptureBuffers::Finish(int id) {
    // Free for the next hand-over before the owner hears of it.
    held_[id].store(false, std::memory_order_release);
    if (done_) done_(id);
}

void CaptureBuffers::Accumulate(const int16_t* in, unsigned long frames) {
    while (frames > 0 && !fifo_.empty()) {
        int id = fifo_.front();
        int n = static_cast<int>(std::min<unsigned long>(frames, static_cast<unsigned long>(length_[id] - pos_)));
        if (in) {
            std::memcpy(data_[id] + pos_, in, static_cast<size_t>(n) * sizeof(int16_t));
            in += n;
        } else {
            std::memset(data_[id] + pos_, 0, static_cast<size_t>(n) * sizeof(int16_t));
        }
        pos_ += n;
        frames -= static_cast<unsigned long>(n);
        if (pos_ >= length_[id]) {
            fifo_.pop();
            pos_ = 0;
            Finish(id);
        }
    }
}

void CaptureBuffers::ReportPartial() {
    if (fifo_.empty() || pos_ == 0) return;
    int id = fifo_.front();
    fifo_.pop();
    pos_ = 0;
    Finish(id);
}

void CaptureBuffers::ReportAll() {
    pos_ = 0;
    fifo_.drain([this](int id) { Finish(id); });
}

void CaptureBuffers::Clear() {
    fifo_.clear();
    pos_ = 0;
    for (int id = 0; id < kMaxBufferIds; ++id) {
        held_[id].store(false, std::memory_order_relaxed);
        prepared_[id] = false;
    }
}

// --------------------------------------------------------- PlaybackBuffers

void PlaybackBuffers::Prepare(int id, const int16_t* data, int samples) {
    if (!ValidId(id) || prepared_[id] || data == nullptr || samples <= 0) return;
    data_[id] = data;
    length_[id] = samples;
    prepared_[id] = true;
}

void PlaybackBuffers::Unprepare(int id) {
    if (!ValidId(id) || queued_[id].load(std::memory_order_acquire)) return;
    prepared_[id] = false;
}

bool PlaybackBuffers::Write(int id) {
    if (!ValidId(id) || !prepared_[id] || queued_[id].load(std::memory_order_acquire)) return false;
    queued_[id].store(true, std::memory_order_relaxed);
    return fifo_.push(id);
}

bool PlaybackBuffers::Queued(int id) const { return ValidId(id) && queued_[id].load(std::memory_order_acquire); }

void PlaybackBuffers::Finish(int id) {
    queued_[id].store(false, std::memory_order_release);
    if (done_) done_(id);
}

void PlaybackBuffers::Render(int16_t* out, unsigned long frames) {
    while (frames > 0) {
        if (fifo_.empty()) {
            std::memset(out, 0, frames * sizeof(int16_t));
            return;
        }
        int id = fifo_.front();
        int n = static_cast<int>(std::min<unsigned long>(frames, static_cast<unsigned long>(length_[id] - pos_)));
        std::memcpy(out, data_[id] + pos_, static_cast<size_t>(n) * sizeof(int16_t));
        out += n;
        pos_ += n;
        frames -= static_cast<unsigned long>(n);
        if (pos_ >= length_[id]) {
            fifo_.pop();
            pos_ = 0;
            Finish(id);
        }
    }
}

void PlaybackBuffers::ReportAll() {
    pos_ = 0;
    fifo_.drain([this](int id) { Finish(id); });
}

void PlaybackBuffers::Clear() {
    fifo_.clear();
    pos_ = 0;
    for (int id = 0; id < kMaxBufferIds; ++id) {
        queued_[id].store(false, std::memory_order_relaxed);
        prepared_[id] = false;
    }
}

}  // namespace platform::pa
