#pragma once
// One connection to rigctld with its worker thread, its queue of commands and
// its keying guard, from Open to Close. Only RigctldClient uses it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/KeyGuard.h"
#include "platform/linux/Deadline.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/RigctldAddress.h"


namespace platform::rigctld {

// A peer's text as it may appear in a warning: printable ASCII, not too long.
inline std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 60)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

// One connection to rigctld with its worker and its keying guard, from Open to
// Close.
class Session {
public:
    using Answer = RigPtt::Answer;

    // `keys`: false for a connection that only asks questions and needs no guard.
    explicit Session(bool keys) : keys_(keys) {}
    ~Session() { Close(); }

    bool IsOpen() const { return worker_.joinable(); }

    void SetTimeout(int ms) { timeout_ = std::chrono::milliseconds(ms < 1 ? 1 : ms); }
    void SetGuardLimit(int seconds) { guardLimit_ = seconds < 0 ? 0 : seconds; }

    bool Open(const std::string& address, std::string& error) {
        Close();
        if (!ParseRigctldAddress(address, addr_, addrLen_, error)) return false;
        address_ = address;
        std::string why;
        // The window waits for this one: a second at most, whatever the time-out.
        int fd = Connect(Clock::now() + std::min<std::chrono::milliseconds>(timeout_, std::chrono::seconds(1)), why);
        if (fd < 0) {
            error = address + ": " + why;
            return false;
        }
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
            error = address + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // The guard releases the rig should this program die keyed.
        if (keys_ && !guard_.Start({"rigctld", address, std::to_string(guardLimit_)}, why)) {
            error = address + ": " + why;
            ::close(fd);
            ::close(wake_[0]);
            ::close(wake_[1]);
            wake_[0] = wake_[1] = -1;
            return false;
        }
        fd_ = fd;
        queue_.clear();
        failure_.clear();
        pending_.clear();
        received_.clear();
        stop_ = closing_ = busy_ = false;
        possiblyKeyed_ = false;
        seq_ = lastOn_ = lastTakenOn_ = 0;
        worker_ = std::thread([this] { Run(); });
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;  // from here on other threads may ask
        return true;
    }

    void SetPtt(bool on) {
        if (!worker_.joinable() || !keys_) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            const uint64_t seq = ++seq_;
            if (on) {
                lastOn_ = seq;
                possiblyKeyed_ = true;
                guard_.Keyed(true);
            }
            queue_.push_back({on, seq});
        }
        Wake();
    }

    bool PossiblyKeyed() {
        std::lock_guard<std::mutex> lock(m_);
        return possiblyKeyed_;
    }

    bool GuardEnded() {
        std::lock_guard<std::mutex> lock(m_);
        return keys_ && open_ && guard_.Ended();
    }

    // A new guard in place of one that ended, told at once when the rig may
    // be keyed.
    bool RestartGuard(std::string& error) {
        if (!keys_) return true;
        std::lock_guard<std::mutex> lock(m_);
        if (!open_) return true;
        std::string why;
        if (!guard_.Start({"rigctld", address_, std::to_string(guardLimit_)}, why)) {
            error = address_ + ": " + why;
            return false;
        }
        if (possiblyKeyed_) guard_.Keyed(true);
        return true;
    }

    // Before the program stops (Ctrl+Z): key-ups not yet sent are dropped, a
    // release is queued when none is, and the answer to one sent after the
    // last key-up that went out is awaited, at most the time-out. true when
    // the rig is released for certain.
    bool AwaitRelease() {
        if (!worker_.joinable() || !keys_) return true;
        std::unique_lock<std::mutex> lock(m_);
        if (!possiblyKeyed_) return true;
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const Command& c) { return c.on; }),
                     queue_.end());
        lastOn_ = lastTakenOn_;
        if (queue_.empty()) queue_.push_back({false, ++seq_});
        Wake();
        return released_.wait_until(lock, Clock::now() + timeout_, [this] { return !possiblyKeyed_; });
    }

    std::string TakeFailure() {
        std::lock_guard<std::mutex> lock(m_);
        return std::exchange(failure_, {});
    }

    bool Ask(const std::string& command, Answer done) {
        Answer dropped;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!open_ || closing_) return false;
            // A question still unsent is stale by now: one waits at a time.
            if (!questions_.empty()) dropped = std::move(questions_.front().done);
            questions_.clear();
            questions_.push_back({command, std::move(done)});
            Wake();
        }
        if (dropped) dropped({});
        return true;
    }

    void Close() {
        if (!worker_.joinable()) return;
        std::deque<Question> unasked;
        {
            std::lock_guard<std::mutex> lock(m_);
            open_ = false;
            unasked.swap(questions_);
        }
        for (Question& q : unasked) q.done({});
        {
            // What is queued (the release above all) still goes out, and its
            // answer is awaited for the usual time.
            std::unique_lock<std::mutex> lock(m_);
            closing_ = true;
            Wake();
            idle_.wait_until(lock, Clock::now() + timeout_, [this] { return queue_.empty() && !busy_; });
            stop_ = true;
        }
        Wake();
        worker_.join();
        // Questions awaiting their answers get none.
        for (Sent& s : pending_)
            if (s.question.done && !s.givenUp) s.question.done({});
        pending_.clear();
        int fd = fd_.exchange(-1);
        if (fd >= 0) {
            // Unread bytes at close reset the connection, and rigctld could then
            // drop a release still waiting in its buffer.
            char buf[256];
            while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
            ::close(fd);
        }
        ::close(wake_[0]);
        ::close(wake_[1]);
        wake_[0] = wake_[1] = -1;
        // Still possibly keyed: the guard, told nothing else, sends the release
        // again on a connection of its own (retrying once).
        if (keys_) guard_.Stop();
    }

    // After Close: "" when the rig is released for certain, else what is known
    // of the release ("ADDRESS: why", or the address alone).
    std::string Unconfirmed() {
        std::lock_guard<std::mutex> lock(m_);
        if (!possiblyKeyed_) return {};
        return failure_.empty() ? address_ : failure_;
    }

    void ReleaseFromSignal() noexcept {
        int fd = fd_.load();
        if (fd >= 0) (void)::send(fd, "T 0\n", 4, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

private:
    struct Command {
        bool on;
        uint64_t seq;
    };
    struct Question {
        std::string command;
        Answer done;
    };
    // A command or question sent and not yet answered. One given up on still
    // takes its own answer when that comes late: rigctld answers in order.
    struct Sent {
        Command command;
        Clock::time_point deadline;
        bool givenUp;
        Question question = {};  // a question when `done` is set
        std::vector<std::string> lines = {};  // of its answer so far
    };

    void Wake() {
        char b = 1;
        if (wake_[1] >= 0) {
            [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
        }
    }

    void DrainWake() {
        char buf[64];
        while (::read(wake_[0], buf, sizeof buf) > 0) {
        }
    }

    std::string TimeoutText() const {
        return "no answer within " + std::to_string(timeout_.count()) + " ms";
    }

    // A non-blocking connect that gives up at the deadline, or when Close stops
    // the worker (wakeFd >= 0), or, for a question (`yieldToPtt`), when a PTT
    // command comes. The socket, or -1 with the reason.
    int Connect(Clock::time_point deadline, std::string& why, int wakeFd = -1, bool yieldToPtt = false) {
        const auto start = Clock::now();
        int fd = ::socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = std::strerror(errno);
            return -1;
        }
        int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr_), addrLen_) == 0) return fd;
        int err = errno;
        while (err == EINPROGRESS) {
            int r = PollUntil(fd, POLLOUT, wakeFd, deadline);
            if (r == 2) {
                DrainWake();
                if (Stopping() || (yieldToPtt && PttQueued())) {
                    err = ECANCELED;
                    break;
                }
                continue;
            }
            if (r == 0) {
                why = "no connection within " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               deadline - start).count()) +
                      " ms";
                ::close(fd);
                return -1;
            }
            socklen_t len = sizeof err;
            if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err == 0) return fd;
        }
        why = std::strerror(err);
        ::close(fd);
        return -1;
    }

    bool Stopping() {
        std::lock_guard<std::mutex> lock(m_);
        return stop_;
    }

    bool PttQueued() {
        std::lock_guard<std::mutex> lock(m_);
        return !queue_.empty();
    }

    void Fail(const std::string& why) {
        std::lock_guard<std::mutex> lock(m_);
        if (failure_.empty()) failure_ = address_ + ": " + why;
    }

    // The connection is gone or useless: the next command connects again. What
    // was awaited on it will never be answered.
    void Drop(const std::string& why, bool keyingFailure = true) {
        if (keyingFailure) Fail(why);
        int fd = fd_.exchange(-1);
        if (fd >= 0) ::close(fd);
        received_.clear();
        for (Sent& s : pending_)
            if (s.question.done && !s.givenUp) s.question.done({});
        pending_.clear();
    }

    // One whole line of what rigctld sent, without its line end.
    bool TakeLine(std::string& line) {
        auto end = received_.find('\n');
        if (end == std::string::npos) return false;
        line = received_.substr(0, end);
        received_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    // A line of an answer, for the oldest command awaiting one; a question's
    // answer runs up to its "RPRT" line.
    void Answered(const std::string& line) {
        if (pending_.empty()) return;  // unasked for: dropped
        if (pending_.front().question.done) {
            Sent& q = pending_.front();
            q.lines.push_back(line);
            if (line.rfind("RPRT ", 0) != 0 && q.lines.size() < 16) return;
            const Sent answered = std::move(q);
            pending_.pop_front();
            if (!answered.givenUp) answered.question.done(answered.lines);
            return;
        }
        const Sent sent = pending_.front();
        pending_.pop_front();
        if (line != "RPRT 0") {
            Fail("answered \"" + Printable(line) + "\"");
            return;
        }
        if (!sent.command.on) {
            std::lock_guard<std::mutex> lock(m_);
            // Released for certain only by a release sent after the last "on".
            if (sent.command.seq > lastOn_ && possiblyKeyed_) {
                possiblyKeyed_ = false;
                guard_.Keyed(false);
                released_.notify_all();
            }
        }
    }

    // Reads what rigctld sent and matches every whole line. false when the
    // connection was lost.
    bool Receive(int fd) {
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (n <= 0) {
            Drop(n == 0 ? std::string("connection closed by rigctld") : std::string(std::strerror(errno)));
            return false;
        }
        received_.append(buf, static_cast<size_t>(n));
        std::string line;
        while (TakeLine(line)) Answered(line);
        if (received_.size() > 200) {
            Drop("not a rigctld answer");
            return false;
        }
        return true;
    }

    // Waiting for answers: true while one sent is still within its time;
    // `ptt`: only a PTT command's.
    bool AwaitingAnswer(bool ptt) const {
        for (const Sent& s : pending_)
            if (!s.givenUp && !(ptt && s.question.done)) return true;
        return false;
    }

    void Run() {
        for (;;) {
            Command c{};
            Question q;
            bool command = false, question = false;
            {
                std::unique_lock<std::mutex> lock(m_);
                if (stop_) return;
                // One PTT command at a time, each answered or given up on
                // first; closing sends a waiting release at once. A question
                // awaiting its answer holds none back: rigctld answers the
                // command right after it.
                const bool waiting = AwaitingAnswer(true) && !(closing_ && !queue_.empty());
                command = !waiting && !queue_.empty();
                if (command) {
                    c = queue_.front();
                    queue_.pop_front();
                    if (c.on) lastTakenOn_ = c.seq;
                }
                // A question only on a quiet line: nothing queued, nothing
                // awaited, a question given up on still unanswered.
                question = !command && !closing_ && queue_.empty() && pending_.empty() && !questions_.empty();
                if (question) {
                    q = std::move(questions_.front());
                    questions_.pop_front();
                }
                busy_ = command || waiting;
                if (!busy_) idle_.notify_all();
            }
            if (command) {
                Send(c);
            } else if (question) {
                SendQuestion(std::move(q));
            } else {
                Wait();
            }
        }
    }

    // Until an answer, a new command, a deadline or the end: late answers and
    // a connection that rigctld closes are noticed here too.
    void Wait() {
        int fd = fd_.load();
        Clock::time_point deadline = Clock::now() + std::chrono::hours(24);
        for (const Sent& s : pending_)
            if (!s.givenUp && s.deadline < deadline) deadline = s.deadline;
        int r;
        if (fd < 0) {
            pollfd p{wake_[0], POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            r = 2;
        } else {
            r = PollUntil(fd, POLLIN, wake_[0], deadline);
        }
        if (r == 2) {
            DrainWake();
        } else if (r == 1) {
            Receive(fd);
        } else if (r == 0) {
            bool keying = false;
            for (Sent& s : pending_) {
                if (!s.givenUp && s.deadline <= Clock::now()) {
                    s.givenUp = true;
                    if (s.question.done) {
                        s.question.done({});  // the asker tells of it, not the keying
                    } else {
                        keying = true;
                        Fail(TimeoutText());
                    }
                }
            }
            // A rig that answers nothing at all: start afresh rather than keep
            // counting answers that never come.
            if (pending_.size() > 8) Drop(TimeoutText(), keying);
        }
    }

    void Send(const Command& c) {
        if (fd_.load() < 0) {
            std::string why;
            int fd = Connect(Clock::now() + timeout_, why, wake_[0]);
            if (fd < 0) {
                if (!Stopping()) Fail("cannot connect: " + why);
                return;
            }
            fd_ = fd;
            received_.clear();
            pending_.clear();
        }
        const int fd = fd_.load();
        const char* text = c.on ? "T 1\n" : "T 0\n";
        if (::send(fd, text, 4, MSG_NOSIGNAL) != 4) {
            Drop(std::string("connection lost: ") + std::strerror(errno));
            return;
        }
        pending_.push_back({c, Clock::now() + timeout_, false});
    }

    // A question connects when the link is down, as a PTT command would, but
    // its failures are the asker's, and it gives way to a PTT command at once.
    void SendQuestion(Question q) {
        if (fd_.load() < 0) {
            std::string why;
            int fd = Connect(Clock::now() + timeout_, why, wake_[0], true);
            if (fd < 0) {
                q.done({});
                return;
            }
            fd_ = fd;
            received_.clear();
            pending_.clear();
        }
        const std::string text = q.command + "\n";
        if (::send(fd_.load(), text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            q.done({});
            Drop(std::string("connection lost: ") + std::strerror(errno), false);
            return;
        }
        Sent sent{{}, Clock::now() + timeout_, false};
        sent.question = std::move(q);
        pending_.push_back(std::move(sent));
    }

    const bool keys_;
    std::string address_;
    sockaddr_storage addr_{};
    socklen_t addrLen_ = 0;
    std::chrono::milliseconds timeout_{2000};
    int guardLimit_ = 0;  // seconds keyed before the guard releases; 0: none
    std::atomic<int> fd_{-1};  // also read by the fatal-signal handler
    int wake_[2] = {-1, -1};
    std::thread worker_;
    KeyGuard guard_;
    std::mutex m_;
    std::condition_variable idle_;
    std::condition_variable released_;  // possiblyKeyed_ became false
    std::deque<Command> queue_;
    std::deque<Question> questions_;
    bool open_ = false;  // Ask may queue
    std::string failure_;
    bool stop_ = false;
    bool closing_ = false;
    bool busy_ = false;
    // Keyed, or not known to be released: from the queuing of a "T 1" until a
    // "T 0" queued after it is answered "RPRT 0".
    bool possiblyKeyed_ = false;
    uint64_t seq_ = 0, lastOn_ = 0;
    uint64_t lastTakenOn_ = 0;  // the last "T 1" the worker took to send
    // The worker's own: bytes received and not yet taken as a line, and the
    // commands sent whose answers are still to come.
    std::string received_;
    std::deque<Sent> pending_;
};

}  // namespace platform::rigctld
