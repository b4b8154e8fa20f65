#pragma once
// An in-memory playback device for the logic's tests: it keeps the queue of
// written buffers and "plays" the oldest one when asked.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Audio.h"

namespace platform {

class MemoryPlayback : public PlaybackDevice {
public:
    bool failOpen = false;       // Open reports failure
    bool streamFailed = false;   // reported once by TakeFailure
    bool isOpen = false;
    std::vector<int16_t> played;  // every sample played, in order
    std::deque<int> queued;       // ids written and not yet played
    // Optional shared log: "playback open", "playback reset", "playback close".
    std::vector<std::string>* log = nullptr;
    // Runs inside Close, after its log entry: a test's stand-in for a sound
    // server that does not answer.
    std::function<void()> onClose;

    bool Open(int sampleRate, BufferDoneFn onPlayed) override;
    void Prepare(int id, const int16_t* data, int samples) override;
    void Write(int id) override;
    void Reset() override;
    void Unprepare(int id) override;
    void Close() override;
    bool TakeFailure() override;

    // Plays the oldest queued buffer: its samples as they are now go to `played`,
    // then the done routine runs. false when nothing is queued.
    bool PlayOne();

private:
    void Note(const std::string& e);

    BufferDoneFn onPlayed_ = nullptr;
    const int16_t* data_[2] = {};
    int samples_[2] = {};
};

}  // namespace platform
