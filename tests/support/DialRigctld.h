#pragma once
// A stand-in for rigctld that also answers the dial questions of its extended
// protocol ("+f", "+m") on a loopback port, in order as rigctld does. Answers to
// questions can be held back, as from a rig slow to read its dial; whatever
// comes after a held answer waits behind it. Every line is recorded with the
// moment it arrived.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class DialRigctld {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        std::string text;
        Clock::time_point at;
    };

    // `frequency`: the dial as its answers print it.
    explicit DialRigctld(std::string frequency = "10140000") : frequency_(std::move(frequency)) {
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
    ~DialRigctld() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        Wake();
        if (thread_.joinable()) thread_.join();
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    DialRigctld(const DialRigctld&) = delete;
    DialRigctld& operator=(const DialRigctld&) = delete;

    bool Started() const { return port_ > 0; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> lock(m_);
        return lines_;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const Line& l : Lines()) t.push_back(l.text);
        return t;
    }
    int Connections() {
        std::lock_guard<std::mutex> lock(m_);
        return connections_;
    }
    // Waits up to `ms` for a line `text`; its index, or -1.
    int WaitFor(const std::string& text, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto lines = Lines();
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].text == text) return static_cast<int>(i);
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // While held, no answer to a question goes out (nor any behind it).
    void HoldQuestions(bool hold) {
        {
            std::lock_guard<std::mutex> lock(m_);
            hold_ = hold;
        }
        Wake();
    }
    // Each PTT command is answered `ms` after it arrived.
    void SetPttDelay(int ms) {
        std::lock_guard<std::mutex> lock(m_);
        pttDelayMs_ = ms;
    }

private:
    struct Reply {
        std::string text;
        bool question;
        Clock::time_point due;
    };
    struct Client {
        int fd;
        std::string in;
        std::deque<Reply> out;
    };

    void Wake() {
        char c = 1;
        if (wake_[1] >= 0) [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }

    Reply ReplyTo(const std::string& line) {
        const auto now = Clock::now();
        if (line == "+f") return {"get_freq:\nFrequency: " + frequency_ + "\nRPRT 0\n", true, now};
        if (line == "+m") return {"get_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n", true, now};
        if (line == "T 1" || line == "T 0") return {"RPRT 0\n", false, now + std::chrono::milliseconds(pttDelayMs_)};
        return {"RPRT -4\n", false, now};
    }

    void Run() {
        std::vector<Client> clients;
        for (;;) {
            bool hold;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (stop_) break;
                hold = hold_;
            }
            // Answers in order, each when due.
            int timeout = -1;
            for (Client& c : clients) {
                while (!c.out.empty() && !(hold && c.out.front().question)) {
                    const auto wait = c.out.front().due - Clock::now();
                    if (wait > Clock::duration::zero()) {
                        const int ms = static_cast<int>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1);
                        timeout = timeout < 0 ? ms : std::min(timeout, ms);
                        break;
                    }
                    const std::string& t = c.out.front().text;
                    [[maybe_unused]] ssize_t w = ::send(c.fd, t.data(), t.size(), MSG_NOSIGNAL);
                    c.out.pop_front();
                }
            }
            std::vector<pollfd> p = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const Client& c : clients) p.push_back({c.fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), timeout) < 0) continue;
            if (p[1].revents & POLLIN) {
                char buf[64];
                [[maybe_unused]] ssize_t n = ::read(wake_[0], buf, sizeof buf);
            }
            if (p[0].revents & POLLIN) {
                int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    clients.push_back({fd, {}, {}});
                    std::lock_guard<std::mutex> lock(m_);
                    ++connections_;
                }
            }
            for (size_t i = 2; i < p.size(); ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Client& c = clients[i - 2];
                char buf[256];
                ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.in.append(buf, static_cast<size_t>(n));
                for (auto end = c.in.find('\n'); end != std::string::npos; end = c.in.find('\n')) {
                    const std::string line = c.in.substr(0, end);
                    c.in.erase(0, end + 1);
                    std::lock_guard<std::mutex> lock(m_);
                    lines_.push_back({line, Clock::now()});
                    c.out.push_back(ReplyTo(line));
                }
            }
            for (size_t k = clients.size(); k-- > 0;)
                if (clients[k].fd < 0) clients.erase(clients.begin() + static_cast<long>(k));
        }
        for (Client& c : clients) ::close(c.fd);
    }

    std::string frequency_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    bool stop_ = false;
    bool hold_ = false;
    int pttDelayMs_ = 0;
    std::vector<Line> lines_;
    int connections_ = 0;
};

}  // namespace testing_support
