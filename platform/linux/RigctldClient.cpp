// PTT through rigctld: "T 1" / "T 0" on a TCP connection, each answered by
// "RPRT 0". The exchanges run on a thread of their own, so the window never
// waits for the network and the sound never does either. Questions about the
// dial share the connection but never stand in front of a PTT command.
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/LinuxDevices.h"
#include "platform/linux/RigctldSession.h"

namespace platform {
namespace {

using rigctld::Session;

// The client keeps one session open. A session closed in the background
// finishes on a thread of its own while the next one opens beside it. The
// window's thread opens and closes sessions; the dial reader asks from its
// own, so the session it asks through is swapped only under sessionMutex_.
class RigctldClient : public RigPtt {
public:
    // `keys`: false for a connection that only asks questions and needs no guard.
    explicit RigctldClient(bool keys) : keys_(keys) {}

    ~RigctldClient() override {
        Close();
        // The exit waits for releases still in progress, each within its time-out.
        std::lock_guard<std::mutex> lock(closersMutex_);
        for (Closer& c : closers_) c.thread.join();
    }

    void SetTimeout(int ms) override { timeoutMs_ = ms; }
    void SetGuardLimit(int seconds) override { guardLimitS_ = seconds; }

    bool Open(const std::string& address, std::string& error) override {
        Close();
        std::unique_ptr<Session> old;
        {
            std::lock_guard<std::mutex> lock(sessionMutex_);
            old = std::move(current_);
        }
        old.reset();  // closed above
        auto session = std::make_unique<Session>(keys_);
        session->SetTimeout(timeoutMs_);
        session->SetGuardLimit(guardLimitS_);
        if (!session->Open(address, error)) return false;
        {
            std::lock_guard<std::mutex> lock(sessionMutex_);
            current_ = std::move(session);
        }
        live_ = current_.get();
        return true;
    }

    void SetPtt(bool on) override {
        if (current_) current_->SetPtt(on);
    }
    bool PossiblyKeyed() override { return current_ && current_->PossiblyKeyed(); }
    bool GuardEnded() override { return current_ && current_->GuardEnded(); }
    bool AwaitRelease() override { return !current_ || current_->AwaitRelease(); }
    bool RestartGuard(std::string& error) override { return !current_ || current_->RestartGuard(error); }
    std::string TakeFailure() override { return current_ ? current_->TakeFailure() : std::string(); }

    // Asked on the open session; a closed or closing one refuses.
    bool Ask(const std::string& command, Answer done) override {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        return current_ && current_->Ask(command, std::move(done));
    }

    // The closed session stays until the next Open: its failure and state can
    // still be asked for.
    void Close() override {
        live_ = nullptr;
        if (current_) current_->Close();
    }

    bool CloseInBackground() override {
        if (!current_ || !current_->IsOpen()) return false;
        live_ = nullptr;
        std::lock_guard<std::mutex> lock(closersMutex_);
        Reap();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<Session> session;
        {
            std::lock_guard<std::mutex> l(sessionMutex_);
            session = std::move(current_);
        }
        closers_.push_back({std::thread([this, session, done] {
                                session->Close();
                                std::string unconfirmed = session->Unconfirmed();
                                std::string failure = session->TakeFailure();
                                {
                                    std::lock_guard<std::mutex> l(closedMutex_);
                                    closed_.push_back({std::move(unconfirmed), std::move(failure)});
                                }
                                *done = true;
                            }),
                            done});
        return true;
    }

    bool TakeClosed(std::string& unconfirmed, std::string& failure) override {
        std::lock_guard<std::mutex> lock(closedMutex_);
        if (closed_.empty()) return false;
        unconfirmed = std::move(closed_.front().first);
        failure = std::move(closed_.front().second);
        closed_.pop_front();
        return true;
    }

    void ReleaseFromSignal() noexcept override {
        if (Session* s = live_.load()) s->ReleaseFromSignal();
    }

private:
    struct Closer {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Joins the closes that have finished; called with closersMutex_ held.
    void Reap() {
        for (auto it = closers_.begin(); it != closers_.end();) {
            if (*it->done) {
                it->thread.join();
                it = closers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    const bool keys_;
    int timeoutMs_ = 2000;
    int guardLimitS_ = 0;
    // Replaced only under sessionMutex_; read without it on the window's thread.
    std::mutex sessionMutex_;
    std::unique_ptr<Session> current_;
    std::atomic<Session*> live_{nullptr};  // read by the fatal-signal handler
    std::mutex closersMutex_;
    std::vector<Closer> closers_;
    std::mutex closedMutex_;
    std::deque<std::pair<std::string, std::string>> closed_;  // unconfirmed, failure
};

}  // namespace

std::unique_ptr<RigPtt> MakeRigctldClient(bool keys) { return std::make_unique<RigctldClient>(keys); }

}  // namespace platform
