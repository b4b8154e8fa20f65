#pragma once
// An in-memory capture device for the logic's tests: it holds the buffers handed
// over and fills them from Feed(), reporting each full one on the calling thread.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/Audio.h"

namespace platform {

class MemoryCapture : public CaptureDevice {
public:
    static constexpr int kMaxIds = 8;

    bool failOpen = false;      // Open reports failure
    bool streamFailed = false;  // reported once by TakeFailure
    bool isOpen = false;
    bool recording = false;
    // Every call in order: "open 11025", "prepare 3", "add 3", "start", "stop",
    // "reset", "unprepare 3", "close".
    std::vector<std::string> calls;
    // Optional shared log for the coarse events: "capture open", "capture start",
    // "capture stop", "capture reset", "capture close".
    std::vector<std::string>* log = nullptr;

    bool Open(int sampleRate, BufferDoneFn onFilled) override;
    void Prepare(int id, int16_t* data, int samples) override;
    void AddBuffer(int id) override;
    void Start() override;
    void Stop() override;
    void Reset() override;
    void Unprepare(int id) override;
    void Close() override;
    bool TakeFailure() override;

    // Records n samples into the held buffers while recording (dropped otherwise,
    // or when no buffer is held); every buffer that fills up is reported.
    void Feed(const int16_t* samples, int n);
    // The held buffers' ids, the one being filled first.
    std::vector<int> Held() const { return {held_.begin(), held_.end()}; }
    int FillPosition() const { return pos_; }  // samples in the buffer being filled

private:
    void Note(const std::string& call, bool shared);
    void Report(int id);

    BufferDoneFn onFilled_ = nullptr;
    int16_t* data_[kMaxIds] = {};
    int length_[kMaxIds] = {};
    bool prepared_[kMaxIds] = {};
    std::deque<int> held_;
    int pos_ = 0;
};

}  // namespace platform
