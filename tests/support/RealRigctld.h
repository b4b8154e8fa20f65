#pragma once
// Hamlib's own rigctld with its dummy rig (-m 1), keyed through CAT (-P RIG)
// on a free loopback port; its PTT state is read back with rigctl, as an
// operator would check it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "support/Process.h"

namespace testing_support {

class RealRigctld {
public:
    RealRigctld() {
        port_ = FreePort();
        if (port_ <= 0) return;
        rigctld_ = std::make_unique<Child>(std::vector<std::string>{
            "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", std::to_string(port_)}, "/dev/null");
        // Ready once it accepts a connection.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && rigctld_->Running()) {
            if (Accepts()) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    RealRigctld(const RealRigctld&) = delete;
    RealRigctld& operator=(const RealRigctld&) = delete;

    bool Started() const { return ready_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // "1" keyed, "0" released, as `rigctl -m 2 -r HOST:PORT t` prints it; the
    // error text otherwise.
    std::string Ptt() const {
        const std::string command = "rigctl -m 2 -r " + Address() + " t 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return "popen failed";
        std::string out;
        char buf[128];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // Waits up to `ms` for the PTT state `want`; true when it was seen.
    bool WaitForPtt(const std::string& want, int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (Ptt() == want) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Keys or releases it from outside, as another program would.
    void SetPtt(bool on) const {
        const std::string command = "rigctl -m 2 -r " + Address() + (on ? " T 1" : " T 0") + " >/dev/null 2>&1";
        [[maybe_unused]] int rc = std::system(command.c_str());
    }
    // Stops rigctld, as when it is ended or crashes.
    void Stop() { rigctld_.reset(); }

private:
    static int FreePort() {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = -1;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }
    bool Accepts() const {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    int port_ = -1;
    bool ready_ = false;
    std::unique_ptr<Child> rigctld_;
};

}  // namespace testing_support
