#pragma once
// A server of text lines on a loopback port, on a thread of its own: what the
// rigctld stand-ins share. It accepts clients, cuts what they send into lines
// for OnLine, and sends each client's queued replies in order, each when due.
// A subclass calls Start() at the end of its constructor and Stop() at the
// start of its destructor, so that the thread never sees it half made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LineServer {
public:
    using Clock = std::chrono::steady_clock;

    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    bool Started() const { return port_ > 0; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    int Connections() {
        std::lock_guard<std::mutex> lock(serverMutex_);
        return connections_;
    }
    // Closes every client connection, as a rigctld that goes away does.
    void DropClients() { Do(Request::Drop); }

protected:
    struct Reply {
        std::string text;
        bool holdable;  // waits while Holding(), and all behind it
        Clock::time_point due;
    };
    struct Client {
        int fd;
        std::string in;
        std::deque<Reply> out;
    };

    LineServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    virtual ~LineServer() {
        Stop();
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }

    void Start() {
        if (Started()) thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        if (!thread_.joinable()) return;
        Do(Request::Stop);
        thread_.join();
    }
    // Has the server look at Holding() and the replies again.
    void Wake() {
        char c = static_cast<char>(Request::Wake);
        if (wake_[1] >= 0) [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }

    // On the server thread, a line from `c` without its '\n': answered by
    // sending to c.fd at once or by queuing on c.out.
    virtual void OnLine(Client& c, const std::string& line) = 0;
    // On the server thread: while true, queued replies marked holdable wait.
    virtual bool Holding() { return false; }

private:
    enum class Request : char { Stop = 's', Drop = 'd', Wake = 'w' };

    // Stop and Drop return once the server thread has acted on them.
    void Do(Request r) {
        if (wake_[1] < 0 || !thread_.joinable()) return;
        char c = static_cast<char>(r);
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
        std::unique_lock<std::mutex> lock(serverMutex_);
        done_.wait_for(lock, std::chrono::seconds(5), [&] { return handled_ > requested_; });
        ++requested_;
    }

    // Sends what is due of each client's replies, in order; the wait in ms
    // until the next one falls due, or -1.
    int SendDue(std::vector<Client>& clients) {
        const bool hold = Holding();
        int timeout = -1;
        for (Client& c : clients) {
            while (!c.out.empty() && !(hold && c.out.front().holdable)) {
                const auto wait = c.out.front().due - Clock::now();
                if (wait > Clock::duration::zero()) {
                    const int ms =
                        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1);
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                    break;
                }
                const std::string& t = c.out.front().text;
                [[maybe_unused]] ssize_t w = ::send(c.fd, t.data(), t.size(), MSG_NOSIGNAL);
                c.out.pop_front();
            }
        }
        return timeout;
    }

    void Run() {
        std::vector<Client> clients;
        for (;;) {
            const int timeout = SendDue(clients);
            std::vector<pollfd> p = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const Client& c : clients) p.push_back({c.fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), timeout) < 0) continue;
            if (p[1].revents & POLLIN) {
                char r = 0;
                [[maybe_unused]] ssize_t n = ::read(wake_[0], &r, 1);
                if (r == static_cast<char>(Request::Wake)) continue;
                for (const Client& c : clients) ::close(c.fd);
                clients.clear();
                std::lock_guard<std::mutex> lock(serverMutex_);
                ++handled_;
                done_.notify_all();
                if (r == static_cast<char>(Request::Stop)) return;
                continue;
            }
            if (p[0].revents & POLLIN) {
                int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    clients.push_back({fd, {}, {}});
                    std::lock_guard<std::mutex> lock(serverMutex_);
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
                    OnLine(c, line);
                }
            }
            for (size_t k = clients.size(); k-- > 0;)
                if (clients[k].fd < 0) clients.erase(clients.begin() + static_cast<long>(k));
        }
    }

    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::mutex serverMutex_;
    std::condition_variable done_;
    int requested_ = 0, handled_ = 0;
    int connections_ = 0;
};

}  // namespace testing_support
