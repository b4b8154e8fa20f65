// The Spotter against real loopback UDP sockets: batching, the repeat rule,
// the templates of the first datagrams, a refusing or unknown network and a
// full queue, each read back with the test's own reading of the datagrams.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "grab/Spotter.h"
#include "platform/linux/UdpLink.h"
#include "support/IpfixReading.h"

namespace {

using namespace std::chrono_literals;
using testing_support::IpfixDatagram;
using testing_support::IpfixReader;
using testing_support::UdpReceiver;

constexpr int64_t kT0 = 1797373800;  // 2026-12-15 21:10:00 UTC, in seconds

// A message read with every character sure, started at `seconds`.
app::HeardItem Heard(const std::string& text, int64_t seconds, std::optional<double> rfHz = 10141000.0) {
    app::HeardItem item;
    for (size_t i = 0; i < text.size(); ++i)
        item.message.chars.push_back({text[i], 0.9f, (seconds + static_cast<int64_t>(i) * 20) * 1000});
    item.message.finished = true;
    item.audioHz = 1000;
    item.rfHz = rfHz;
    return item;
}

app::SpotterSettings Settings(int port) {
    app::SpotterSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.callsign = "N0CALL";
    s.locator = "JO62qm";
    s.software = "Tamblin 0.1.0";
    s.interval = 60s;  // Flush sends at once
    s.spread = 0s;
    s.retry = 200ms;
    return s;
}

std::vector<std::string> Senders(const IpfixDatagram& d) {
    std::vector<std::string> calls;
    for (const auto& r : d.records)
        if (r.set == 0x9993) calls.push_back(r.text.at("senderCallsign"));
    return calls;
}

// A port on which nothing listens.
int ClosedPort() {
    UdpReceiver r;
    return r.Port();
}

// A link whose name resolution fails `failures` times, then resolves to 127.0.0.1.
class UnknownAtFirst : public platform::DatagramLink {
public:
    explicit UnknownAtFirst(int failures) : failures_(failures), real_(platform::MakeUdpLink()) {}
    bool Open(const std::string& host, int port, std::string& error) override {
        if (failures_-- > 0) {
            error = "cannot find " + host + ": Name or service not known";
            return false;
        }
        return real_->Open("127.0.0.1", port, error);
    }
    bool IsOpen() const override { return real_->IsOpen(); }
    bool Send(const std::vector<uint8_t>& d, int waitMs, std::string& error) override {
        return real_->Send(d, waitMs, error);
    }
    void Close() override { real_->Close(); }

private:
    int failures_;
    std::unique_ptr<platform::DatagramLink> real_;
};

// Name resolution that hangs, as with a dead DNS server.
class HangingResolver : public platform::DatagramLink {
public:
    bool Open(const std::string&, int, std::string& error) override {
        std::this_thread::sleep_for(3s);
        error = "timed out";
        return false;
    }
    bool IsOpen() const override { return false; }
    bool Send(const std::vector<uint8_t>&, int, std::string&) override { return false; }
    void Close() override {}
};

TEST(Spotter, SpotsWaitForTheIntervalThenGoTogetherInOneDatagram) {
    UdpReceiver rx;
    ASSERT_TRUE(rx.Ok());
    auto s = Settings(rx.Port());
    s.interval = 1500ms;
    const auto start = std::chrono::steady_clock::now();
    app::Spotter spotter(s, platform::MakeUdpLink());
    EXPECT_EQ(spotter.Offer(Heard("CQ DE K7QXZ", kT0), 0.3f).verdict, app::SpotVerdict::Spotted);
    EXPECT_EQ(spotter.Offer(Heard("TEST DE W1AW", kT0 + 60), 0.3f).verdict, app::SpotVerdict::Spotted);
    const auto bytes = rx.Receive(10000);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(bytes.empty());
    EXPECT_GE(waited, 1500ms);
    IpfixReader reader;
    const IpfixDatagram d = reader.Read(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.templates, 2);
    EXPECT_EQ(Senders(d), (std::vector<std::string>{"K7QXZ", "W1AW"}));
    ASSERT_EQ(d.records.size(), 3u);
    EXPECT_EQ(d.records[0].text.at("receiverCallsign"), "N0CALL");
    EXPECT_EQ(d.records[0].text.at("receiverLocator"), "JO62qm");
    EXPECT_EQ(d.records[0].text.at("decodingSoftware"), "Tamblin 0.1.0");
    EXPECT_EQ(d.records[0].text.count("antennaInformation"), 0u);
    const auto& k = d.records[1];
    EXPECT_EQ(k.number.at("frequency"), 10141000u);
    EXPECT_EQ(k.text.at("mode"), "HELL");
    EXPECT_EQ(k.number.at("informationSource"), 1u);
    EXPECT_EQ(k.number.at("flowStartSeconds"), static_cast<uint64_t>(kT0));
    EXPECT_EQ(d.records[2].number.at("flowStartSeconds"), static_cast<uint64_t>(kT0 + 60));
    EXPECT_TRUE(spotter.Flush(2000));  // the datagram's outcome is known
    EXPECT_EQ(spotter.SentSpots(), 2);
    EXPECT_GT(spotter.LastSentUtcMs(), 0);
    // Nothing more to send: no further datagram.
    EXPECT_TRUE(rx.Receive(2000).empty());
}

TEST(Spotter, TemplatesGoInTheFirstThreeDatagramsAllFromOneSourcePort) {
    UdpReceiver rx;
    ASSERT_TRUE(rx.Ok());
    auto s = Settings(rx.Port());
    s.antenna = "Dipole";
    app::Spotter spotter(s, platform::MakeUdpLink());
    IpfixReader reader;
    std::set<int> ports;
    std::set<uint32_t> domains;
    const char* calls[] = {"K7QXZ", "W1AW", "VK2ABC", "2E0ABC", "9A1AA"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(calls[i]);
        spotter.Offer(Heard(std::string("CQ DE ") + calls[i], kT0 + i), 0.3f);
        ASSERT_TRUE(spotter.Flush(2000));
        int from = 0;
        const IpfixDatagram d = reader.Read(rx.Receive(2000, &from));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.templates, i < 3 ? 2 : 0);
        // The data records sent before it: the receiver's and one sender's a datagram.
        EXPECT_EQ(d.sequence, static_cast<uint32_t>(2 * i));
        EXPECT_EQ(Senders(d), std::vector<std::string>{calls[i]});
        // The receiver's record in every datagram.
        ASSERT_FALSE(d.records.empty());
        EXPECT_EQ(d.records[0].text.at("antennaInformation"), "Dipole");
        ports.insert(from);
        domains.insert(d.domain);
    }
    EXPECT_EQ(ports.size(), 1u);
    EXPECT_EQ(domains.size(), 1u);
}

TEST(Spotter, ACallsignOnOneBandIsSpottedAgainOnlyAfterAnHour) {
    UdpReceiver rx;
    app::Spotter spotter(Settings(rx.Port()), platform::MakeUdpLink());
    struct Case {
        const char* text;
        int64_t seconds;
        double rfHz;
        app::SpotVerdict verdict;
    } cases[] = {
        {"CQ DE K7QXZ", kT0, 10141000.0, app::SpotVerdict::Spotted},
        {"CQ DE K7QXZ", kT0 + 600, 10140990.0, app::SpotVerdict::Repeat},
        {"CQ DE K7QXZ", kT0 + 700, 14070000.0, app::SpotVerdict::Spotted},  // another band
        {"CQ DE W1AW", kT0 + 800, 10141000.0, app::SpotVerdict::Spotted},   // another callsign
        {"CQ DE K7QXZ", kT0 + 3599, 10141000.0, app::SpotVerdict::Repeat},
        {"CQ DE K7QXZ", kT0 + 3600, 10141000.0, app::SpotVerdict::Spotted},
    };
    for (const Case& c : cases) {
        const app::SpotDecision d = spotter.Offer(Heard(c.text, c.seconds, c.rfHz), 0.3f);
        EXPECT_EQ(d.verdict, c.verdict) << c.text << " at +" << c.seconds - kT0;
        EXPECT_EQ(d.call, std::string(c.text).substr(6));
    }
    EXPECT_EQ(app::BandName(10141000.0), "30m");
    EXPECT_EQ(app::BandName(14070000.0), "20m");
    EXPECT_EQ(app::BandName(10500000.0), "10 MHz");
}

TEST(Spotter, NothingIsSpottedWithoutTheDialOrFromAnUnsureOrOwnCallsign) {
    UdpReceiver rx;
    auto s = Settings(rx.Port());
    s.minConfidence = 0.6f;
    app::Spotter spotter(s, platform::MakeUdpLink());
    auto unsure = Heard("CQ DE K7QXZ", kT0);
    unsure.message.chars[8].confidence = 0.55f;  // the Q
    EXPECT_EQ(spotter.Offer(unsure, 0.3f).verdict, app::SpotVerdict::NoSender);
    // The reader's own threshold bounds it too.
    auto middling = Heard("CQ DE K7QXZ", kT0);
    middling.message.chars[8].confidence = 0.7f;
    EXPECT_EQ(spotter.Offer(middling, 0.8f).verdict, app::SpotVerdict::NoSender);
    EXPECT_EQ(spotter.Offer(Heard("CQ DE N0CALL", kT0), 0.3f).verdict, app::SpotVerdict::NoSender);
    EXPECT_EQ(spotter.Offer(Heard("CQ DE K7QXZ", kT0, std::nullopt), 0.3f).verdict, app::SpotVerdict::NoDial);
    EXPECT_EQ(spotter.Offer(Heard("CQ DE W1AW", kT0, std::nullopt), 0.3f).verdict, app::SpotVerdict::NoDial);
    // Why, once.
    EXPECT_EQ(spotter.TakeNotices().size(), 1u);
    EXPECT_TRUE(spotter.Flush(2000));
    EXPECT_TRUE(rx.Receive(500).empty());
    EXPECT_EQ(spotter.SentSpots(), 0);
}

TEST(Spotter, ARefusingPortKeepsTheSpotsWithOneNoticeAndSendsThemWhenAReceiverListens) {
    const int port = ClosedPort();
    app::Spotter spotter(Settings(port), platform::MakeUdpLink());
    spotter.Offer(Heard("CQ DE K7QXZ", kT0), 0.3f);
    EXPECT_FALSE(spotter.Flush(2000));
    spotter.Offer(Heard("TEST DE W1AW", kT0 + 60), 0.3f);
    EXPECT_FALSE(spotter.Flush(2000));
    std::this_thread::sleep_for(1s);  // several retries
    const auto notices = spotter.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("refused"), std::string::npos) << notices[0];
    EXPECT_EQ(spotter.Waiting(), 2u);
    UdpReceiver rx(port);
    ASSERT_TRUE(rx.Ok());
    IpfixReader reader;
    const IpfixDatagram d = reader.Read(rx.Receive(10000));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Senders(d), (std::vector<std::string>{"K7QXZ", "W1AW"}));
    EXPECT_EQ(d.templates, 2);  // the first that arrived
    EXPECT_EQ(spotter.Waiting(), 0u);
    EXPECT_TRUE(spotter.TakeNotices().empty());
}

TEST(Spotter, AnUnknownHostIsResolvedAgainLater) {
    UdpReceiver rx;
    ASSERT_TRUE(rx.Ok());
    auto s = Settings(rx.Port());
    s.host = "spots.invalid";
    app::Spotter spotter(s, std::make_unique<UnknownAtFirst>(3));
    spotter.Offer(Heard("CQ DE K7QXZ", kT0), 0.3f);
    EXPECT_FALSE(spotter.Flush(2000));
    IpfixReader reader;
    const IpfixDatagram d = reader.Read(rx.Receive(10000));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Senders(d), std::vector<std::string>{"K7QXZ"});
    const auto notices = spotter.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("spots.invalid"), std::string::npos) << notices[0];
}

TEST(Spotter, AFullQueueDropsTheOldestWithOneNotice) {
    const int port = ClosedPort();
    auto s = Settings(port);
    s.maxWaiting = 3;
    app::Spotter spotter(s, platform::MakeUdpLink());
    const char* calls[] = {"K7QXZ", "W1AW", "VK2ABC", "2E0ABC", "9A1AA"};
    for (int i = 0; i < 5; ++i) spotter.Offer(Heard(std::string("CQ DE ") + calls[i], kT0 + i), 0.3f);
    EXPECT_EQ(spotter.Waiting(), 3u);
    EXPECT_FALSE(spotter.Flush(2000));  // refused: retried from now on
    spotter.Offer(Heard("CQ DE JA1ABCD", kT0 + 9), 0.3f);
    int dropped = 0;
    for (const std::string& n : spotter.TakeNotices()) dropped += n.find("dropped") != std::string::npos;
    EXPECT_EQ(dropped, 1);
    UdpReceiver rx(port);
    ASSERT_TRUE(rx.Ok());
    IpfixReader reader;
    const IpfixDatagram d = reader.Read(rx.Receive(10000));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Senders(d), (std::vector<std::string>{"2E0ABC", "9A1AA", "JA1ABCD"}));
}

TEST(Spotter, TheEndIsBoundedWhenTheNameCannotBeResolved) {
    const auto start = std::chrono::steady_clock::now();
    {
        app::Spotter spotter(Settings(4739), std::make_unique<HangingResolver>());
        spotter.Offer(Heard("CQ DE K7QXZ", kT0), 0.3f);
        EXPECT_FALSE(spotter.Flush(500));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    std::this_thread::sleep_for(3s);  // the left thread ends before the test program does
}

}  // namespace
