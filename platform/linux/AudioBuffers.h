#pragma once
// The buffer bookkeeping behind the PortAudio devices, kept free of PortAudio so
// it can be driven directly. One side is the user-interface thread (prepare, hand
// over, halt), the other the audio callback (fill or drain). The callback side
// takes no lock and allocates nothing; ids cross over through a single-producer
// single-consumer FIFO. Operations marked "halted" may only run while no audio
// callback can run (before the stream starts or after it has been aborted).
#include <atomic>
#include <cstdint>

#include "platform/Audio.h"

namespace platform::pa {

constexpr int kMaxBufferIds = 8;

// Buffer ids in the order handed over. push() on one thread, front()/pop() on one
// other thread (or on the pushing thread while the stream is halted).
class IdFifo {
public:
    bool push(int id);
    bool empty() const;
    int front() const;  // only when not empty
    void pop();         // only when not empty
    void clear();       // halted
    // Pops every id in order, handing each to f.
    template <typename F>
    void drain(F f) {
        while (!empty()) {
            int id = front();
            pop();
            f(id);
        }
    }

private:
    static constexpr uint32_t kSize = 16;  // power of two, above kMaxBufferIds
    int ids_[kSize] = {};
    std::atomic<uint32_t> head_{0};  // next write, advanced by the producer
    std::atomic<uint32_t> tail_{0};  // next read, advanced by the consumer
};

// Capture buffers: filled in the order handed over, each reported when full.
class CaptureBuffers {
public:
    void SetDoneRoutine(BufferDoneFn fn) { done_ = fn; }
    // Preparing a prepared buffer has no effect.
    void Prepare(int id, int16_t* data, int samples);
    // Ignored while the buffer is held.
    void Unprepare(int id);
    // Hands a prepared buffer over; a buffer already held is not queued twice.
    void Add(int id);
    // Halted: reports the buffer being filled, if it holds any samples.
    void ReportPartial();
    // Halted: reports every held buffer, oldest first.
    void ReportAll();
    // Halted: forgets every buffer without reporting.
    void Clear();
    // Audio thread: appends `frames` samples (silence when `in` is null) to the
    // held buffers; a full buffer is reported at once. Samples arriving while no
    // buffer is held are dropped.
    void Accumulate(const int16_t* in, unsigned long frames);

    bool Held(int id) const;
    int FillPosition() const { return pos_; }  // halted

private:
    void Finish(int id);

    BufferDoneFn done_ = nullptr;
    int16_t* data_[kMaxBufferIds] = {};
    int length_[kMaxBufferIds] = {};
    bool prepared_[kMaxBufferIds] = {};
    std::atomic<bool> held_[kMaxBufferIds] = {};
    IdFifo fifo_;
    int pos_ = 0;  // samples already in the oldest held buffer; audio side
};

// Playback buffers: played back to back in the order written, each reported once
// when its last sample has gone to the device; silence while none is queued.
class PlaybackBuffers {
public:
    void SetDoneRoutine(BufferDoneFn fn) { done_ = fn; }
    void Prepare(int id, const int16_t* data, int samples);
    void Unprepare(int id);
    // Queues a prepared buffer; false when it was not queued (unprepared or queued).
    bool Write(int id);
    // Halted: reports every queued buffer, oldest first.
    void ReportAll();
    void Clear();
    // Audio thread: fills `frames` output samples.
    void Render(int16_t* out, unsigned long frames);

    bool Queued(int id) const;

private:
    void Finish(int id);

    BufferDoneFn done_ = nullptr;
    const int16_t* data_[kMaxBufferIds] = {};
    int length_[kMaxBufferIds] = {};
    bool prepared_[kMaxBufferIds] = {};
    std::atomic<bool> queued_[kMaxBufferIds] = {};
    IdFifo fifo_;
    int pos_ = 0;
};

}  // namespace platform::pa
