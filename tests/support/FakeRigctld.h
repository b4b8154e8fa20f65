#pragma once
// A stand-in for rigctld on a loopback port: records every command line and
// answers "RPRT 0", "RPRT -1" or nothing at all. The PTT state question "+t"
// that a keyer asks at open is answered at once from the last "T 1"/"T 0" (or
// SetKeyed), as rigctld does, and counted apart from Commands().
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class FakeRigctld {
public:
    enum class Answer { Ok, Error, Silent };

    explicit FakeRigctld(Answer answer = Answer::Ok) : answer_(answer) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeRigctld() {
        Do(Request::Stop);
        if (thread_.joinable()) thread_.join();
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    FakeRigctld(const FakeRigctld&) = delete;
    FakeRigctld& operator=(const FakeRigctld&) = delete;

    bool Started() const { return port_ > 0; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // A loopback address where nothing listens: connections are refused.
    static std::string RefusingAddress() {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), len);  // bound, never listening
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }

    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(m_);
        return commands_;
    }
    int StateQuestions() {
        std::lock_guard<std::mutex> lock(m_);
        return stateQuestions_;
    }
    // The rig's PTT as the last accepted "T 1"/"T 0" left it.
    bool Keyed() {
        std::lock_guard<std::mutex> lock(m_);
        return keyed_;
    }
    // The rig's PTT as another program left it.
    void SetKeyed(bool keyed) {
        std::lock_guard<std::mutex> lock(m_);
        keyed_ = keyed;
    }
    int Connections() {
        std::lock_guard<std::mutex> lock(m_);
        return connections_;
    }
    // Waits up to `ms` for at least n commands.
    bool WaitForCommands(size_t n, int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Commands().size() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void SetAnswer(Answer a) {
        std::lock_guard<std::mutex> lock(m_);
        answer_ = a;
    }
    // Each answer goes out `ms` after its command, as from a slow radio.
    void SetAnswerDelay(int ms) {
        std::lock_guard<std::mutex> lock(m_);
        delayMs_ = ms;
    }
    // Closes every client connection, as a rigctld that goes away does.
    void DropClients() { Do(Request::Drop); }

private:
    enum class Request : char { Stop = 's', Drop = 'd' };

    void Do(Request r) {
        if (wake_[1] < 0) return;
        char c = static_cast<char>(r);
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
        // Wait until the server thread has acted on it.
        std::unique_lock<std::mutex> lock(m_);
        done_.wait_for(lock, std::chrono::seconds(5), [&] { return handled_ > requested_; });
        ++requested_;
    }

    void Run() {
        std::vector<int> clients;
        std::vector<std::string> buffers;
        for (;;) {
            std::vector<pollfd> p = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (int c : clients) p.push_back({c, POLLIN, 0});
            if (::poll(p.data(), p.size(), -1) < 0) continue;
            if (p[1].revents & POLLIN) {
                char r = 0;
                [[maybe_unused]] ssize_t n = ::read(wake_[0], &r, 1);
                for (int c : clients) ::close(c);
                clients.clear();
                buffers.clear();
                std::lock_guard<std::mutex> lock(m_);
                ++handled_;
                done_.notify_all();
                if (r == static_cast<char>(Request::Stop)) return;
                continue;
            }
            if (p[0].revents & POLLIN) {
                int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    clients.push_back(c);
                    buffers.emplace_back();
                    std::lock_guard<std::mutex> lock(m_);
                    ++connections_;
                }
            }
            for (size_t i = 2; i < p.size(); ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const size_t k = i - 2;
                char buf[256];
                ssize_t n = ::recv(clients[k], buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(clients[k]);
                    clients[k] = -1;
                    continue;
                }
                buffers[k].append(buf, static_cast<size_t>(n));
                for (auto end = buffers[k].find('\n'); end != std::string::npos; end = buffers[k].find('\n')) {
                    std::string line = buffers[k].substr(0, end);
                    buffers[k].erase(0, end + 1);
                    Answer a;
                    int delay;
                    bool question = line == "+t";
                    std::string state;
                    {
                        std::lock_guard<std::mutex> lock(m_);
                        a = answer_;
                        delay = question ? 0 : delayMs_;
                        if (question) {
                            ++stateQuestions_;
                            state = std::string("get_ptt:\nPTT: ") + (keyed_ ? "1" : "0") + "\nRPRT 0\n";
                        } else {
                            commands_.push_back(line);
                            if (a == Answer::Ok && (line == "T 1" || line == "T 0")) keyed_ = line == "T 1";
                        }
                    }
                    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    const char* reply = a == Answer::Ok ? (question ? state.c_str() : "RPRT 0\n")
                                        : a == Answer::Error ? "RPRT -1\n"
                                                             : "";
                    if (*reply) {
                        [[maybe_unused]] ssize_t w = ::send(clients[k], reply, std::strlen(reply), MSG_NOSIGNAL);
                    }
                }
            }
            for (size_t k = clients.size(); k-- > 0;) {
                if (clients[k] < 0) {
                    clients.erase(clients.begin() + static_cast<long>(k));
                    buffers.erase(buffers.begin() + static_cast<long>(k));
                }
            }
        }
    }

    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable done_;
    int requested_ = 0, handled_ = 0;
    Answer answer_;
    int delayMs_ = 0;
    std::vector<std::string> commands_;
    int connections_ = 0;
    int stateQuestions_ = 0;
    bool keyed_ = false;
};

// The ways rigctld fails a transmission, each with the end of the failure it
// gives ("rigctld at HOST:PORT" comes first), with a time-out of 1000 ms.
struct BadRigctld {
    const char* name;
    FakeRigctld::Answer answer;
    bool dropMidTransmission;
    const char* failure;
};
inline const BadRigctld kBadRigctlds[] = {
    {"RPRT -1", FakeRigctld::Answer::Error, false, ": answered \"RPRT -1\""},
    {"never answers", FakeRigctld::Answer::Silent, false, ": no answer within 1000 ms"},
    {"closes while keyed", FakeRigctld::Answer::Ok, true, ": connection closed by rigctld"},
};

}  // namespace testing_support
