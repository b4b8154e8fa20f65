#include "platform/BoundedDevices.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Runs one call at a time on a thread of its own and waits for it at most the limit.
class BoundedCaller {
public:
    BoundedCaller(std::chrono::milliseconds limit, std::function<void()> close)
        : limit_(limit), close_(std::move(close)) {}

    // Runs the call unless one is still running; waits for it at most the limit,
    // after which it goes on alone. true when it ended within the limit.
    bool Run(std::function<void()> call) {
        if (Busy()) return false;
        auto state = std::make_shared<State>();
        state_ = state;
        std::thread([state, call = std::move(call), close = close_] {
            call();
            std::unique_lock<std::mutex> lock(state->m);
            if (state->closeAfter) {
                // A Close asked for while this call overran.
                lock.unlock();
                close();
                lock.lock();
            }
            state->done = true;
            state->cv.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(state->m);
        return state->cv.wait_for(lock, limit_, [&] { return state->done; });
    }

    // The device's Close: run now, or by the overrunning call once it returns.
    void Close() {
        if (state_) {
            std::lock_guard<std::mutex> lock(state_->m);
            if (!state_->done) {
                state_->closeAfter = true;
                return;
            }
        }
        Run(close_);
    }

    // Opens through `open` within the limit. An open that overruns counts as
    // failed, and whatever it opens late is closed as soon as it returns.
    bool Open(std::function<bool()> open) {
        auto opened = std::make_shared<bool>(false);  // written by the call, read once it is done
        if (Run([opened, open = std::move(open)] { *opened = open(); })) return *opened;
        Close();
        return false;
    }

    // A call that overran the limit is still running.
    bool Busy() const {
        if (!state_) return false;
        std::lock_guard<std::mutex> lock(state_->m);
        return !state_->done;
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool closeAfter = false;
    };
    std::chrono::milliseconds limit_;
    std::function<void()> close_;
    std::shared_ptr<State> state_;
};

class BoundedCapture final : public CaptureDevice {
public:
    BoundedCapture(std::unique_ptr<CaptureDevice> inner, std::chrono::milliseconds limit)
        : inner_(std::move(inner)), caller_(limit, [inner = inner_] { inner->Close(); }) {}
    ~BoundedCapture() override { Close(); }

    // The open too may hang in a stuck server's connect (after Tx OFF, in the
    // 5 s recovery): it runs off the caller's thread, within the limit.
    bool Open(int sampleRate, BufferDoneFn onFilled) override {
        std::shared_ptr<CaptureDevice> inner = inner_;
        return caller_.Open([inner, sampleRate, onFilled] { return inner->Open(sampleRate, onFilled); });
    }
    void Prepare(int id, int16_t* data, int samples) override {
        if (!caller_.Busy()) inner_->Prepare(id, data, samples);
    }
    void AddBuffer(int id) override {
        if (!caller_.Busy()) inner_->AddBuffer(id);
    }
    void Start() override {
        if (!caller_.Busy()) inner_->Start();
    }
    void Stop() override {
        Bounded([](CaptureDevice& d) { d.Stop(); });
    }
    void Reset() override {
        Bounded([](CaptureDevice& d) { d.Reset(); });
    }
    void Unprepare(int id) override {
        if (!caller_.Busy()) inner_->Unprepare(id);
    }
    void Close() override {
        caller_.Close();
    }
    bool TakeFailure() override { return !caller_.Busy() && inner_->TakeFailure(); }

private:
    template <typename F>
    void Bounded(F f) {
        std::shared_ptr<CaptureDevice> inner = inner_;  // kept alive by a call that overruns
        caller_.Run([inner, f] { f(*inner); });
    }

    std::shared_ptr<CaptureDevice> inner_;
    BoundedCaller caller_;
};

class BoundedPlayback final : public PlaybackDevice {
public:
    BoundedPlayback(std::unique_ptr<PlaybackDevice> inner, std::chrono::milliseconds limit)
        : inner_(std::move(inner)), caller_(limit, [inner = inner_] { inner->Close(); }) {}
    ~BoundedPlayback() override { Close(); }

    bool Open(int sampleRate, BufferDoneFn onPlayed) override {
        std::shared_ptr<PlaybackDevice> inner = inner_;
        return caller_.Open([inner, sampleRate, onPlayed] { return inner->Open(sampleRate, onPlayed); });
    }
    void Prepare(int id, const int16_t* data, int samples) override {
        if (!caller_.Busy()) inner_->Prepare(id, data, samples);
    }
    void Write(int id) override {
        if (!caller_.Busy()) inner_->Write(id);
    }
    void Reset() override {
        Bounded([](PlaybackDevice& d) { d.Reset(); });
    }
    void Unprepare(int id) override {
        if (!caller_.Busy()) inner_->Unprepare(id);
    }
    void Close() override {
        caller_.Close();
    }
    bool TakeFailure() override { return !caller_.Busy() && inner_->TakeFailure(); }

private:
    template <typename F>
    void Bounded(F f) {
        std::shared_ptr<PlaybackDevice> inner = inner_;
        caller_.Run([inner, f] { f(*inner); });
    }

    std::shared_ptr<PlaybackDevice> inner_;
    BoundedCaller caller_;
};

}  // namespace

std::unique_ptr<CaptureDevice> MakeBoundedCapture(std::unique_ptr<CaptureDevice> inner,
                                                  std::chrono::milliseconds limit) {
    return std::make_unique<BoundedCapture>(std::move(inner), limit);
}

std::unique_ptr<PlaybackDevice> MakeBoundedPlayback(std::unique_ptr<PlaybackDevice> inner,
                                                    std::chrono::milliseconds limit) {
    return std::make_unique<BoundedPlayback>(std::move(inner), limit);
}

}  // namespace platform
