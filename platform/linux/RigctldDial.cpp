// The dial of a rigctld: "+f" and "+m" of its extended protocol, asked at start
// and every few seconds on a thread of its own, through the keying connection
// while that is open, else on a connection that only asks.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Decimal.h"
#include "platform/linux/LinuxDevices.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// "Key: value" of an extended answer that ends "RPRT 0"; nothing otherwise.
std::optional<std::string> Value(const std::vector<std::string>& lines, const std::string& key) {
    if (lines.empty() || lines.back() != "RPRT 0") return std::nullopt;
    const std::string prefix = key + ": ";
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::nullopt;
}

std::optional<int64_t> Hertz(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    // Not strtod: "14070000.000000" must not be refused under a locale with a decimal comma.
    const std::optional<double> hz = platform::ParseDecimal(*text);
    if (!hz || !std::isfinite(*hz) || *hz <= 0.0 || *hz > 1e12) return std::nullopt;
    return static_cast<int64_t>(std::llround(*hz));
}

// A mode name as rigctld prints it: capitals, digits, '-', nothing else.
std::string ModeName(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 16) return {};
    for (char c : *text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return {};
    return *text;
}

class RigctldDial : public RigDial {
public:
    explicit RigctldDial(int periodMs) : period_(periodMs) {}
    ~RigctldDial() override { Stop(); }

    void Start(const std::string& address, RigPtt* shared, int timeoutMs) override {
        Stop();
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = false;
            attempts_ = 0;
            reading_ = {};
        }
        thread_ = std::thread([this, address, shared, timeoutMs] { Run(address, shared, timeoutMs); });
    }

    void Stop() override {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
        std::lock_guard<std::mutex> lock(m_);
        reading_ = {};
    }

    DialReading Latest() override {
        std::lock_guard<std::mutex> lock(m_);
        return reading_;
    }

    void WaitForFirst(int ms) override {
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return attempts_ > 0 || stop_; });
    }

private:
    // One answer awaited by this thread, given by the connection's.
    struct Reply {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::vector<std::string> lines;
    };

    // The answer to `command`, or none.
    std::vector<std::string> Ask(RigPtt& rig, const std::string& command, int timeoutMs, bool& asked) {
        auto reply = std::make_shared<Reply>();
        asked = rig.Ask(command, [reply](const std::vector<std::string>& lines) {
            std::lock_guard<std::mutex> lock(reply->m);
            reply->lines = lines;
            reply->done = true;
            reply->cv.notify_all();
        });
        if (!asked) return {};
        // The connection gives up at its own time-out; behind a PTT exchange
        // a question may wait for one more.
        const auto end = Clock::now() + std::chrono::milliseconds(2 * timeoutMs + 500);
        std::unique_lock<std::mutex> lock(reply->m);
        while (!reply->done && Clock::now() < end && !Stopping())
            reply->cv.wait_for(lock, std::chrono::milliseconds(50));
        return reply->lines;
    }

    // Frequency and mode through `rig`; false when `rig` is not open.
    bool Read(RigPtt& rig, int timeoutMs, DialReading& out) {
        bool asked = false;
        out = {};
        out.hz = Hertz(Value(Ask(rig, "+f", timeoutMs, asked), "Frequency"));
        if (!asked) return false;
        if (out.hz) out.mode = ModeName(Value(Ask(rig, "+m", timeoutMs, asked), "Mode"));
        return true;
    }

    void Run(const std::string& address, RigPtt* shared, int timeoutMs) {
        std::unique_ptr<RigPtt> own = MakeRigctldClient(false);
        own->SetTimeout(timeoutMs);
        bool answering = true;  // until told otherwise: the first failure is told
        for (;;) {
            DialReading reading;
            std::string why = "no answer within " + std::to_string(timeoutMs) + " ms";
            if (shared && Read(*shared, timeoutMs, reading)) {
                own->Close();  // the keying connection is back
            } else {
                std::string error;
                if (!Read(*own, timeoutMs, reading) && !Stopping()) {
                    if (own->Open(address, error))
                        Read(*own, timeoutMs, reading);
                    else
                        why = error.rfind(address + ": ", 0) == 0 ? error.substr(address.size() + 2) : error;
                }
            }
            if (Stopping()) break;
            if (reading.hz && !answering) answering = true;
            if (!reading.hz && answering) {
                answering = false;
                std::fprintf(stderr, "tamblin: rigctld at %s: the dial frequency is not read (%s)\n",
                             address.c_str(), why.c_str());
            }
            std::unique_lock<std::mutex> lock(m_);
            reading_ = reading;
            ++attempts_;
            changed_.notify_all();
            changed_.wait_until(lock, Clock::now() + std::chrono::milliseconds(period_), [this] { return stop_; });
            if (stop_) break;
        }
        own->Close();
    }

    bool Stopping() {
        std::lock_guard<std::mutex> lock(m_);
        return stop_;
    }

    const int period_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable changed_;
    bool stop_ = false;
    int attempts_ = 0;
    DialReading reading_;
};

}  // namespace

std::unique_ptr<RigDial> MakeRigctldDial(int periodMs) { return std::make_unique<RigctldDial>(periodMs); }

}  // namespace platform
