#pragma once
// A stand-in for rigctld on a loopback port: records every command line and
// answers "RPRT 0", "RPRT -1" or nothing at all. The PTT state question "+t"
// that a keyer asks at open is answered at once from the last "T 1"/"T 0" (or
// SetKeyed), as rigctld does, and counted apart from Commands().
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/LineServer.h"

namespace testing_support {

class FakeRigctld : public LineServer {
public:
    enum class Answer { Ok, Error, Silent };

    explicit FakeRigctld(Answer answer = Answer::Ok) : answer_(answer) { Start(); }
    ~FakeRigctld() override { Stop(); }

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

private:
    void OnLine(Client& c, const std::string& line) override {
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
        // Sent from here, not queued: a slow answer holds up the whole server.
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const char* reply = a == Answer::Ok      ? (question ? state.c_str() : "RPRT 0\n")
                            : a == Answer::Error ? "RPRT -1\n"
                                                 : "";
        if (*reply) {
            [[maybe_unused]] ssize_t w = ::send(c.fd, reply, std::strlen(reply), MSG_NOSIGNAL);
        }
    }

    std::mutex m_;
    Answer answer_;
    int delayMs_ = 0;
    std::vector<std::string> commands_;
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
