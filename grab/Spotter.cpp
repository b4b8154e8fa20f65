#include "grab/Spotter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "grab/Callsigns.h"
#include "grab/PskReporter.h"
#include "platform/linux/UdpLink.h"

#ifndef TAMBLIN_VERSION
#define TAMBLIN_VERSION "unknown"
#endif

namespace app {
namespace {

using Steady = std::chrono::steady_clock;

// Below the smallest path MTU of the usual networks, headers included.
constexpr size_t kMaxDatagram = 1400;

struct Band {
    double low, high;  // Hz
    const char* name;
};
constexpr Band kBands[] = {
    {135700, 137800, "2200m"}, {472000, 479000, "630m"},  {1800000, 2000000, "160m"},
    {3500000, 4000000, "80m"}, {5250000, 5450000, "60m"}, {7000000, 7300000, "40m"},
    {10100000, 10150000, "30m"}, {14000000, 14350000, "20m"}, {18068000, 18168000, "17m"},
    {21000000, 21450000, "15m"}, {24890000, 24990000, "12m"}, {28000000, 29700000, "10m"},
    {50000000, 54000000, "6m"}, {70000000, 71000000, "4m"},   {144000000, 148000000, "2m"},
    {420000000, 450000000, "70cm"},
};

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct QueuedSpot {
    std::string call;
    uint32_t hz = 0;
    uint32_t start = 0;  // UTC seconds
};

}  // namespace

std::string BandName(double hz) {
    for (const Band& b : kBands)
        if (hz >= b.low && hz <= b.high) return b.name;
    return std::to_string(static_cast<long long>(std::floor(hz / 1e6))) + " MHz";
}

struct Spotter::State {
    SpotterSettings s;
    PskTemplates templates;
    std::unique_ptr<platform::DatagramLink> link;  // the sending thread's only

    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<QueuedSpot> queue;
    std::map<std::pair<std::string, std::string>, int64_t> lastSpotted;  // (call, band) -> UTC seconds
    std::vector<std::string> notices;
    bool failing = false, dropNoticed = false, dialNoticed = false;
    bool stop = false, finished = false;
    uint64_t flushWanted = 0, flushServed = 0;
    bool flushOk = true;
    int sent = 0;
    int64_t lastSentMs = 0;
    Steady::time_point nextSend, nextTemplates;
    int templatesLeft = 3;  // PSK Reporter: in the first three datagrams, as UDP may lose one
    uint32_t sequence = 0;  // IPFIX: the data records sent before a message
    uint32_t domain = 0;
    std::mt19937 random{std::random_device{}()};
    std::thread thread;

    Steady::duration Interval() {
        std::uniform_int_distribution<int64_t> spread(0, std::max<int64_t>(0, s.spread.count()));
        return s.interval + std::chrono::milliseconds(spread(random));
    }

    void Notice(std::string text) { notices.push_back(std::move(text)); }

    // Trims the queue to its bound, the oldest first, with one notice until
    // a datagram goes again; with the lock held.
    void Bound() {
        if (queue.size() <= s.maxWaiting) return;
        while (queue.size() > s.maxWaiting) queue.pop_front();
        if (!dropNoticed)
            Notice("More than " + std::to_string(s.maxWaiting) +
                   " spots wait for the network: the oldest are dropped");
        dropNoticed = true;
    }

    // The front spots that fit one datagram, and the datagram; with the lock held.
    std::vector<uint8_t> Build(size_t& count) {
        PskMessage msg;
        msg.exportTime = static_cast<uint32_t>(WallMs() / 1000);
        msg.sequence = sequence;
        msg.observationDomain = domain;
        msg.withTemplates = templatesLeft > 0;
        msg.receiver = ReceiverValues(s.callsign, s.locator, s.software, s.antenna);
        size_t size = EncodePskMessage(templates, msg).size() + 4 + 3;  // the senders' set header, padding
        count = 0;
        for (const QueuedSpot& q : queue) {
            auto record = SenderValues(q.call, q.hz, kSpotMode, q.start);
            const size_t add = SenderRecordSize(templates, record);
            if (count > 0 && size + add > kMaxDatagram) break;
            size += add;
            msg.senders.push_back(std::move(record));
            ++count;
        }
        return EncodePskMessage(templates, msg);
    }

    void Run() {
        std::unique_lock lock(m);
        while (!stop) {
            const bool flushing = flushServed < flushWanted;
            if (!flushing && (queue.empty() || Steady::now() < nextSend)) {
                if (queue.empty())
                    cv.wait(lock);
                else
                    cv.wait_until(lock, nextSend);
                continue;
            }
            const uint64_t wanted = flushWanted;
            bool ok = true;
            if (Steady::now() >= nextTemplates) {
                templatesLeft = 3;
                nextTemplates = Steady::now() + s.templatesEvery;
            }
            while (!queue.empty() && !stop) {
                size_t count = 0;
                const std::vector<uint8_t> datagram = Build(count);
                std::vector<QueuedSpot> batch(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
                lock.unlock();
                std::string error;
                bool went = link->IsOpen() || link->Open(s.host, s.port, error);
                if (went) went = link->Send(datagram, s.refusalWaitMs, error);
                lock.lock();
                if (!went) {
                    // Kept for the next attempt, ahead of the spots heard since.
                    queue.insert(queue.begin(), batch.begin(), batch.end());
                    Bound();
                    if (!failing)
                        Notice("Spots not sent to " + s.host + ":" + std::to_string(s.port) + " (" + error +
                               "); kept and sent when it answers");
                    failing = true;
                    nextSend = Steady::now() + s.retry;
                    ok = false;
                    break;
                }
                failing = false;
                sequence += static_cast<uint32_t>(1 + count);  // the data records sent, the receiver's included
                if (templatesLeft > 0) --templatesLeft;
                sent += static_cast<int>(count);
                lastSentMs = WallMs();
                dropNoticed = false;
            }
            if (ok) nextSend = Steady::now() + Interval();
            if (wanted > flushServed) {
                flushServed = wanted;
                flushOk = ok && queue.empty();
            }
            cv.notify_all();
        }
        finished = true;
        cv.notify_all();
    }
};

Spotter::Spotter(SpotterSettings settings, std::unique_ptr<platform::DatagramLink> link)
    : state_(std::make_shared<State>()) {
    State& st = *state_;
    st.s = std::move(settings);
    st.templates = TamblinTemplates(!st.s.antenna.empty());
    st.link = std::move(link);
    st.domain = static_cast<uint32_t>(st.random());
    st.nextSend = Steady::now() + st.Interval();
    st.nextTemplates = Steady::now() + st.s.templatesEvery;
    st.thread = std::thread([state = state_] { state->Run(); });
}

Spotter::~Spotter() {
    std::unique_lock lock(state_->m);
    state_->stop = true;
    state_->cv.notify_all();
    const bool ended = state_->cv.wait_for(lock, std::chrono::seconds(1), [&] { return state_->finished; });
    lock.unlock();
    if (ended)
        state_->thread.join();
    else
        state_->thread.detach();  // it holds the state until getaddrinfo gives up
}

SpotDecision Spotter::Offer(const HeardItem& item, float readerMinConfidence) {
    State& st = *state_;
    SpotDecision d;
    const float least = std::max(readerMinConfidence, st.s.minConfidence);
    const std::optional<FoundCall> sender = SpottableSender(item.message, least, st.s.callsign);
    if (!sender || item.message.StartTime() == rx::kNoTime) return d;
    d.call = sender->call;
    std::lock_guard lock(st.m);
    if (!item.rfHz) {
        d.verdict = SpotVerdict::NoDial;
        if (!st.dialNoticed)
            st.Notice("Nothing is spotted without the radio's frequency: no rigctld dial, or a mode other than "
                      "a sideband");
        st.dialNoticed = true;
        return d;
    }
    const int64_t start = item.message.StartTime() / 1000;
    const auto key = std::make_pair(sender->call, BandName(*item.rfHz));
    const auto last = st.lastSpotted.find(key);
    if (last != st.lastSpotted.end() && start >= last->second && start - last->second < st.s.repeatSeconds) {
        d.verdict = SpotVerdict::Repeat;
        return d;
    }
    // Spots older than the repeat interval decide nothing any more.
    if (st.lastSpotted.size() > 10000)
        std::erase_if(st.lastSpotted, [&](const auto& e) { return start - e.second >= st.s.repeatSeconds; });
    st.lastSpotted[key] = start;
    st.queue.push_back({sender->call, static_cast<uint32_t>(std::llround(*item.rfHz)), static_cast<uint32_t>(start)});
    st.Bound();
    st.cv.notify_all();
    d.verdict = SpotVerdict::Spotted;
    return d;
}

bool Spotter::Flush(int ms) {
    State& st = *state_;
    std::unique_lock lock(st.m);
    const uint64_t wanted = ++st.flushWanted;
    st.cv.notify_all();
    if (!st.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return st.flushServed >= wanted; })) return false;
    return st.flushOk && st.queue.empty();
}

int Spotter::SentSpots() const {
    std::lock_guard lock(state_->m);
    return state_->sent;
}

int64_t Spotter::LastSentUtcMs() const {
    std::lock_guard lock(state_->m);
    return state_->lastSentMs;
}

size_t Spotter::Waiting() const {
    std::lock_guard lock(state_->m);
    return state_->queue.size();
}

std::vector<std::string> Spotter::TakeNotices() {
    std::lock_guard lock(state_->m);
    return std::exchange(state_->notices, {});
}

const SpotterSettings& Spotter::Settings() const { return state_->s; }

std::string DecodingSoftware() { return std::string("Tamblin ") + TAMBLIN_VERSION; }

std::unique_ptr<Spotter> MakeSpotter(const station::SpotsSection& spots, const std::string& server,
                                     const std::string& callsign, std::string& problem) {
    SpotterSettings s;
    s.callsign = callsign;
    // As typed in Setup, but a spot names one callsign: no blanks around it.
    while (!s.callsign.empty() && std::isspace(static_cast<unsigned char>(s.callsign.back()))) s.callsign.pop_back();
    while (!s.callsign.empty() && std::isspace(static_cast<unsigned char>(s.callsign.front()))) s.callsign.erase(0, 1);
    if (s.callsign.empty() || s.callsign == "NOCALL" || s.callsign.find(' ') != std::string::npos) {
        problem = "Spots need the station's callsign (SetUp)";
        return nullptr;
    }
    if (!station::IsLocator(spots.locator)) {
        problem = "Spots need the station's locator ([station] locator, 4 or 6 characters)";
        return nullptr;
    }
    if (!station::SplitHostPort(server, s.host, s.port)) {
        problem = "Spots need a server as HOST:PORT, not \"" + server + "\"";
        return nullptr;
    }
    s.locator = spots.locator;
    s.antenna = spots.antenna;
    s.software = DecodingSoftware();
    s.minConfidence = spots.minConfidence;
    return std::make_unique<Spotter>(std::move(s), platform::MakeUdpLink());
}

}  // namespace app
