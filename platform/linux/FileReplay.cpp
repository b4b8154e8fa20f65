// A sound file played into the receiver's capture buffers by a thread of its
// own, at the pace a sound card would fill them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/AudioBuffers.h"
#include "platform/linux/LinuxDevices.h"

namespace platform {

namespace {

class FileReplay final : public ReplayDevice {
public:
    FileReplay(std::unique_ptr<SoundFileReader> reader, double pace) : reader_(std::move(reader)), pace_(pace) {}
    ~FileReplay() override { Close(); }

    bool Open(int sampleRate, BufferDoneFn onFilled) override {
        if (open_ || sampleRate != kSoundFileRate || !reader_) return false;
        buffers_.Clear();
        buffers_.SetDoneRoutine(onFilled);
        open_ = true;
        return true;
    }
    void Prepare(int id, int16_t* data, int samples) override {
        if (open_) buffers_.Prepare(id, data, samples);
    }
    void AddBuffer(int id) override {
        if (open_) buffers_.Add(id);
    }
    void Start() override {
        if (!open_ || thread_.joinable() || ended_) return;
        stop_ = false;
        thread_ = std::thread(&FileReplay::Run, this);
    }
    void Stop() override {
        if (!open_) return;
        Halt();
        buffers_.ReportPartial();
    }
    void Reset() override {
        if (!open_) return;
        Halt();
        buffers_.ReportAll();
    }
    void Unprepare(int id) override {
        if (open_) buffers_.Unprepare(id);
    }
    void Close() override {
        if (!open_) return;
        Halt();
        buffers_.Clear();
        open_ = false;
    }
    bool Ended() const override { return ended_.load(std::memory_order_acquire); }
    // Written by the replay thread before it raises ended_.
    std::string EndError() const override { return Ended() ? endError_ : std::string(); }
    int64_t Delivered() const override { return Ended() ? delivered_ : 0; }

private:
    void Halt() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The replay's own thread: every 40 ms, the samples that are due since the
    // start go into the held buffers, each full one reported at once.
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        const int64_t base = delivered_;
        std::vector<int16_t> block(4096);
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(40), [this] { return stop_; })) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            const int64_t due = base + static_cast<int64_t>(elapsed.count() * kSoundFileRate * pace_);
            while (delivered_ < due) {
                const int want = static_cast<int>(std::min<int64_t>(due - delivered_, 4096));
                const int got = reader_->Read(block.data(), want);
                if (got > 0) buffers_.Accumulate(block.data(), static_cast<unsigned long>(got));
                delivered_ += got;
                if (got < want) {
                    endError_ = reader_->Error();
                    // The end: the buffer under way is completed with silence.
                    if (const int pos = buffers_.FillPosition(); pos > 0)
                        buffers_.Accumulate(nullptr, static_cast<unsigned long>(4096 - pos));
                    ended_.store(true, std::memory_order_release);
                    return;
                }
            }
        }
    }

    std::unique_ptr<SoundFileReader> reader_;
    const double pace_;
    bool open_ = false;
    int64_t delivered_ = 0;  // samples of the file handed to the buffers
    std::string endError_;
    std::atomic<bool> ended_{false};
    pa::CaptureBuffers buffers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // declared last: joined before the rest goes
};

}  // namespace

std::unique_ptr<ReplayDevice> MakeFileReplay(std::unique_ptr<SoundFileReader> reader, double pace) {
    return std::make_unique<FileReplay>(std::move(reader), pace);
}

}  // namespace platform
