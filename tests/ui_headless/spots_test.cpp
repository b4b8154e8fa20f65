// Spots from the real headless program: a recording made with the program's
// own synthesis and seeded noise, two stations in two bands of the print,
// the dial from Hamlib's rigctld (dummy rig) at 10140000 Hz USB, --spots to a
// loopback UDP receiver here. Every datagram is read twice: by tshark
// (Wireshark's IPFIX dissector) and by the test's own reading of PSK
// Reporter's documented layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "app/CommandLine.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/SoundFiles.h"
#include "rx/Cursor.h"
#include "rx/Heard.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "support/IpfixReading.h"
#include "support/Process.h"
#include "support/RealRigctld.h"
#include "support/WindowFixture.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"
#include "ui/HeardWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/SpotsPage.h"

namespace {

// 2026-12-15 20:30:00 UTC, the start in the recordings' names.
constexpr int64_t kStart = ((int64_t{20802} * 24 + 20) * 60 + 30) * 60;
// Samples per second of each recording made here. Leads, durations and character lengths are all
// worked out with it, so 5 * kRate is a five-second lead.
constexpr int kRate = 11025;
// DialUsb spells the same number out in its command, so the two must change together. Expected
// spot frequencies are this plus the station's audio tone, which holds because the rig is set to
// upper sideband.
constexpr int64_t kDial = 10140000;

// `text` as the transmitter sends it at `hz`, scaled by `level`, from `lead`
// samples on; `weak` of its characters (by index) scaled by `weakLevel` instead.
std::vector<float> Station(const std::string& text, double hz, double level, int lead,
                           const std::vector<size_t>& weak = {}, double weakLevel = 0) {
    // The synthesis works on the program's global receive and transmit state. Both are reset here
    // so that nothing from an earlier call leaks in, and again at the end so that nothing leaks
    // out. A caller must therefore make its samples before it builds anything that relies on the
    // receive state.
    rx::ResetRxState();
    tx::ResetTxState();
    rx::SelectSpeedProfile(1);
    rx::Rx().CursorFrequency = static_cast<float>(hz);
    rx::SetTxFrequency(static_cast<float>(hz));
    tx::FillEdgeRamp();
    std::vector<float> out(static_cast<size_t>(lead), 0.0f);
    for (size_t i = 0; i < text.size(); ++i) {
        // Indexes count every character of the text, spaces too: in "  CQ DE K7QXZ" the callsign
        // is at 8 to 12.
        const double l = std::find(weak.begin(), weak.end(), i) != weak.end() ? weakLevel : level;
        tx::SendHellChar(static_cast<uint8_t>(text[i]));
        auto& t = tx::Tx();
        // The ring is emptied after each character, which is what lets one character have a level
        // of its own. TxRead runs on without wrapping and is masked only when the ring is indexed.
        for (; t.TxRead != t.TxWrite; ++t.TxRead)
            out.push_back(static_cast<float>(t.TxRing[t.TxRead & tx::kTxRingMask] * l));
    }
    rx::ResetRxState();
    tx::ResetTxState();
    return out;
}

// The audio frequency of print channel `channel` with the cursor at its
// start-up 1000 Hz, where the headless receiver reads.
double ChannelHz(int channel) {
    // The reset puts PrintColumn back to its starting value, on which the channel's frequency
    // depends. Like Station, this disturbs the global receive state and leaves it reset.
    rx::ResetRxState();
    rx::Rx().CursorFrequency = 1000.0f;
    rx::SetTxFrequency(1000.0f);
    const double hz = rx::ChannelAudioHz(1, rx::Rx().PrintColumn, channel);
    rx::ResetRxState();
    return hz;
}

// The length in samples of one transmitted character, measured with no lead. The tests use it as
// their unit of time, so the recordings keep their proportions if the synthesis changes its speed.
int CharSamples() { return static_cast<int>(Station("C", 1000, 1, 0).size()); }

// The stations summed over `seconds`, with seeded noise.
std::vector<int16_t> Mix(const std::vector<std::vector<float>>& stations, double seconds, unsigned seed) {
    // The duration alone fixes the length: a station that runs longer is cut off, and after one
    // that ends sooner there is only noise.
    std::vector<float> sum(static_cast<size_t>(seconds * kRate), 0.0f);
    for (const auto& s : stations)
        for (size_t i = 0; i < s.size() && i < sum.size(); ++i) sum[i] += s[i];
    // A fixed seed gives the same noise on every run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 500.0);
    std::vector<int16_t> out(sum.size());
    // Noise is added even where no station sends, then the sum is rounded and held within the
    // 16-bit range, since a peak beyond it would otherwise wrap to the opposite sign.
    for (size_t i = 0; i < sum.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(sum[i] + noise(random)), -32768L, 32767L));
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    // Starting with one empty field means n separators give n + 1 fields, and empty ones keep
    // their place: "a\t\tb" gives "a", "" and "b". Callers that count columns depend on this, and
    // a text ending in a newline gives one empty last line.
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// "2026-12-15T20:30:12Z" in seconds; -1 when it is not one.
int64_t ParseIso(const std::string& s) {
    std::tm tm{};
    // strptime stops at the end of its format and would accept text after it, so the length is
    // checked as well: the form above has exactly 20 characters.
    if (s.size() != 20 || !strptime(s.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return -1;
    // timegm takes the fields as UTC, so the machine's own time zone does not shift the result.
    return int64_t{timegm(&tm)};
}

// One row of the heard log, cut down to what the tests compare. The characters of quality line up
// with those of text, which is how the weak case below finds the marks that belong to a callsign.
// A time that could not be parsed stays -1.
struct Heard {
    int64_t start = -1, end = -1;
    double audioHz = 0;
    std::string quality, text;
};

// The heard log's messages.
std::vector<Heard> ReadHeard(const std::string& log) {
    std::vector<Heard> out;
    std::istringstream in(log);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const auto f = Split(line, '\t');
        // Rows without exactly nine columns are skipped. In those kept, std::stod throws if the
        // fourth column is not a number, which fails the test.
        if (f.size() != 9) continue;
        out.push_back({ParseIso(f[0]), ParseIso(f[1]), std::stod(f[3]), f[7], f[8]});
    }
    return out;
}

// The datagrams as a capture file tshark reads: raw IPv4 packets from port
// 40000 to 4739 on 127.0.0.1.
void WritePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& datagrams) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this function, not the test that called it. The caller would go
    // on to a capture that is not there and fail on its packet count.
    ASSERT_NE(f, nullptr);
    auto put = [&](const void* p, size_t n) { std::fwrite(p, 1, n, f); };
    // The fields are written in the host's byte order, which a reader tells from the first one. On
    // a little-endian host 0x00040002 becomes the bytes 02 00 04 00, major version 2 and minor
    // version 4. 65535 is the longest packet kept.
    const uint32_t global[] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 65535, 101};  // LINKTYPE_RAW
    put(global, sizeof global);
    uint32_t t = static_cast<uint32_t>(kStart);
    for (const auto& d : datagrams) {
        // Twenty bytes of IPv4 header, then eight of UDP. 0x45 is version 4 with five 32-bit
        // words, 64 the time to live and 17 UDP; 0x9C40 is port 40000 and 0x1283 is 4739. The UDP
        // checksum stays zero, which in IPv4 means that none was computed.
        std::vector<uint8_t> p = {0x45, 0, 0, 0, 0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1,
                                  0x9C, 0x40, 0x12, 0x83, 0, 0, 0, 0};
        // Taken while p holds only the 28 header bytes. A datagram of 100 bytes gives a total of
        // 128 and a UDP length of 108, each stored high byte first.
        const size_t total = p.size() + d.size(), udp = 8 + d.size();
        p[2] = static_cast<uint8_t>(total >> 8), p[3] = static_cast<uint8_t>(total);
        p[24] = static_cast<uint8_t>(udp >> 8), p[25] = static_cast<uint8_t>(udp);
        // The header checksum needs the length already in place and its own two bytes still zero.
        // For a 100-byte datagram the words add up to 0x18393, the carry folds back to 0x8394, and
        // the complement stored is 0x7C6B.
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        p[10] = static_cast<uint8_t>(~sum >> 8), p[11] = static_cast<uint8_t>(~sum);
        p.insert(p.end(), d.begin(), d.end());
        // Packets are stamped one second apart from kStart. The size appears twice, as captured
        // and as sent, and is read after the payload was appended so that it covers the whole
        // packet.
        const uint32_t record[] = {t++, 0, static_cast<uint32_t>(p.size()), static_cast<uint32_t>(p.size())};
        put(record, sizeof record);
        put(p.data(), p.size());
    }
    std::fclose(f);
}

// Returns what the command wrote to standard output. Its exit status is dropped and a command that
// could not start gives an empty string, so callers have to judge by the text.
std::string Command(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Turns pairs of hex digits into characters: "48454C4C" gives "HELL". An odd last digit is
// ignored, and std::stoi throws on a pair that does not start with a hex digit.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The dummy rig's dial at 10140000 Hz, upper sideband, as rigctl sets it.
bool DialUsb(const std::string& address) {
    // The exit status of rigctl tells whether the rig took both settings. Its output is thrown
    // away, so a failure shows only as false.
    return std::system(("rigctl -m 2 -r " + address + " F 10140000 M USB 2400 >/dev/null 2>&1").c_str()) == 0;
}

// Counts lines, not occurrences: a line that holds the part twice counts once. Comparing with 1
// thus checks both that a notice came and that it was not repeated.
int LinesHolding(const std::string& text, const std::string& part) {
    int n = 0;
    for (const std::string& line : Split(text, '\n')) n += line.find(part) != std::string::npos;
    return n;
}

// Runs the built program as a separate process. A test opens its UDP receiver first, because the
// port goes on the command line, then makes the recording with Wav and calls Run, which blocks
// until the program has ended. Only then does it read the datagrams, the heard log and standard
// error.
class HeadlessSpotsTest : public testing_support::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The station, in the working folder, which then holds tamblin.conf too.
        WriteFile("HOLVRANE.INI", "KA1XYZ NONE NONE\n");
        // The callsign above and these two values are what the receiver records must carry in the
        // first test.
        WriteFile("tamblin.conf", "[station]\nlocator=FN42hn\nantenna=Loop on the balcony\n");
        // The child process inherits this environment, so the program has to manage with no
        // display to connect to and no Qt platform chosen for it.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
    }

    // The recording in a folder of its own, named as the recorder names it so
    // that its start is 20:30:00 UTC.
    std::string Wav(const std::string& tag, const std::vector<int16_t>& samples) {
        EXPECT_TRUE(QDir(dir_.path()).mkpath(QString::fromStdString(tag)));
        const std::string wav =
            dir_.filePath(QString::fromStdString(tag + "/20261215T203000Z_1000Hz.wav")).toStdString();
        std::string error;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The null
        // check takes its place, and the path is returned even when the recording could not be
        // made.
        auto w = platform::CreateRecording(wav, &error);
        EXPECT_TRUE(w) << error;
        if (w) {
            EXPECT_TRUE(w->Write(samples.data(), static_cast<int>(samples.size())));
            // Closed before the path is handed out, because another process reads the file next.
            w->Close();
        }
        return wav;
    }

    // tamblin --headless --fast over `wav` with --spots; the exit code, the
    // heard log and standard error.
    int Run(const std::string& wav, const std::string& rigctld, const std::string& spots, const std::string& tag,
            std::string* heard, std::string* err) {
        // The tag keeps the output files of several runs in one test apart, as they share a
        // folder.
        const std::string heardFile = dir_.filePath(QString::fromStdString("heard_" + tag + ".tsv")).toStdString();
        const std::string errFile = dir_.filePath(QString::fromStdString("err_" + tag)).toStdString();
        // With exec the shell is replaced by the program, so the child waited for is the program
        // itself and the exit code is its own.
        const std::string command = std::string("exec ") + TAMBLIN_BINARY_DIR +
                                    "/tamblin --headless --fast --every 0 --replay '" + wav + "' --out '" +
                                    dir_.filePath("prints").toStdString() + "' --heard '" + heardFile +
                                    "' --rigctld " + rigctld + " --spots " + spots + " >/dev/null 2>'" + errFile + "'";
        testing_support::Child child({"/bin/sh", "-c", command});
        EXPECT_TRUE(child.Started());
        // The two files are read only after this wait, when the program has finished writing them.
        const int code = child.Wait(300000);
        *heard = ReadFile(heardFile);
        *err = ReadFile(errFile);
        return code;
    }

    // Collects datagrams until a Receive comes back empty. The end is marked by silence, not by an
    // expected number, so surplus datagrams are seen too.
    static std::vector<std::vector<uint8_t>> Drain(testing_support::UdpReceiver& rx) {
        std::vector<std::vector<uint8_t>> all;
        for (auto d = rx.Receive(500); !d.empty(); d = rx.Receive(500)) all.push_back(d);
        return all;
    }
};

TEST_F(HeadlessSpotsTest, TwoStationsHeardAreSpottedWithTheDialPlusTheirTones) {
    const int c = CharSamples();
    const double toneK = ChannelHz(3), toneW = ChannelHz(6);  // the cursor's band and the third above it
    // The second station has 14 characters and starts half a character late, so it ends about 14.5
    // characters after the five-second lead. The 19.5 characters allowed here leave some five of
    // noise alone behind it.
    const double seconds = 5 + 15.5 * c / kRate + 4.0 * c / kRate;
    // Two stations at 0.45 add up to at most 0.9 of one at full level. The half-character offset
    // keeps their characters from starting together.
    const std::string wav = Wav("two", Mix({Station("  CQ DE K7QXZ", toneK, 0.45, 5 * kRate),
                                            Station("  TEST DE W1AW", toneW, 0.45, 5 * kRate + c / 2)},
                                           seconds, 4242));
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    ASSERT_TRUE(DialUsb(rigctld.Address()));
    testing_support::UdpReceiver rx;
    ASSERT_TRUE(rx.Ok());

    std::string heard, err;
    ASSERT_EQ(Run(wav, rigctld.Address(), "127.0.0.1:" + std::to_string(rx.Port()), "two", &heard, &err), 0) << err;
    const std::vector<Heard> messages = ReadHeard(heard);
    // Keyed by the callsign found in the text. If two messages hold the same one, the later row
    // stays, and its start and end bound the spot's time further down.
    std::map<std::string, Heard> byCall;
    for (const Heard& h : messages) {
        if (h.text.find("K7QXZ") != std::string::npos) byCall["K7QXZ"] = h;
        if (h.text.find("W1AW") != std::string::npos) byCall["W1AW"] = h;
    }
    ASSERT_EQ(byCall.size(), 2u) << heard;
    const auto datagrams = Drain(rx);
    ASSERT_FALSE(datagrams.empty()) << err;

    // Our own reading of the documented layout.
    testing_support::IpfixReader reader;
    std::map<std::string, testing_support::IpfixRecord> senders;
    int receivers = 0;
    const std::string version = Command(TAMBLIN_BINARY_DIR "/tamblin --version");  // "tamblin 0.1.0\n"
    // Stops here unless the output begins with the eight characters that the next line cuts off.
    ASSERT_EQ(version.rfind("tamblin ", 0), 0u);
    // For "tamblin 0.1.0\n", 14 characters long, this takes 14 - 9 = 5 from position 8, "0.1.0",
    // leaving the newline out.
    const std::string software = "Tamblin " + version.substr(8, version.size() - 9);
    for (const auto& bytes : datagrams) {
        // One reader takes the datagrams in the order they came, because IPFIX data may rest on a
        // template sent in an earlier datagram.
        const testing_support::IpfixDatagram d = reader.Read(bytes);
        ASSERT_TRUE(d.ok);
        for (const auto& r : d.records) {
            if (r.set == 0x9992) {
                ++receivers;
                EXPECT_EQ(r.text.at("receiverCallsign"), "KA1XYZ");
                EXPECT_EQ(r.text.at("receiverLocator"), "FN42hn");
                EXPECT_EQ(r.text.at("decodingSoftware"), software);
                EXPECT_EQ(r.text.at("antennaInformation"), "Loop on the balcony");
            } else {
                ASSERT_EQ(r.set, 0x9993);
                // A callsign may be reported only once over all datagrams, not just once in each.
                EXPECT_EQ(senders.count(r.text.at("senderCallsign")), 0u) << "twice: " << r.text.at("senderCallsign");
                senders[r.text.at("senderCallsign")] = r;
            }
        }
    }
    // The receiver's description has to go with each datagram, so there are as many of these
    // records as datagrams.
    EXPECT_EQ(receivers, static_cast<int>(datagrams.size()));
    ASSERT_EQ(senders.size(), 2u);
    const std::map<std::string, double> tones = {{"K7QXZ", toneK}, {"W1AW", toneW}};
    for (const auto& [call, r] : senders) {
        SCOPED_TRACE(call);
        ASSERT_EQ(tones.count(call), 1u);
        EXPECT_NEAR(static_cast<double>(r.number.at("frequency")), kDial + tones.at(call), 1.0);
        EXPECT_EQ(r.text.at("mode"), "HELL");
        EXPECT_EQ(r.number.at("informationSource"), 1u);
        // The program replays at --fast, far from the recording's real date, so these bounds show
        // that the time comes from the recording and not from the machine's clock.
        const int64_t start = static_cast<int64_t>(r.number.at("flowStartSeconds"));
        EXPECT_GE(start, byCall[call].start);
        EXPECT_LE(start, byCall[call].end);
        // The recording's own time: not before the station began, not after it ended.
        EXPECT_GE(start, kStart + 5);
        EXPECT_LE(start, kStart + static_cast<int64_t>(seconds));
    }

    // Wireshark's reading.
    const std::string pcap = dir_.filePath("spots.pcap").toStdString();
    WritePcap(pcap, datagrams);
    // The -d option has port 4739 read as cflow, which fits the port WritePcap writes, whatever
    // port the receiver really had. Each packet gives one line of five tab-separated fields, with
    // repeated values joined by commas. Without tshark the text is empty and the packet count
    // below fails.
    const std::string fields = Command(
        "tshark -r '" + pcap +
        "' -d udp.port==4739,cflow -T fields -E separator=/t -E occurrence=a -E aggregator=, -e cflow.version "
        "-e cflow.template_ipfix_field_pen -e cflow.template_ipfix_field_type_enterprise "
        "-e cflow.enterprise_private_entry -e cflow.abstimestart 2>/dev/null");
    std::string types, entries, starts;
    int packets = 0;
    for (const std::string& line : Split(fields, '\n')) {
        const auto f = Split(line, '\t');
        // Drops the empty piece after the last newline. A packet without templates or senders
        // still has five fields, some of them empty.
        if (f.size() != 5) continue;
        ++packets;
        EXPECT_EQ(f[0], "10");
        if (!f[1].empty()) {
            EXPECT_EQ(f[1].find_first_not_of("30351,"), std::string::npos) << f[1];
        }
        // Templates are joined by semicolons so that the first packet's list can be taken alone.
        // The other two fields are joined by commas into one list over all packets.
        if (!f[2].empty()) types += (types.empty() ? "" : ";") + f[2];
        if (!f[3].empty()) entries += (entries.empty() ? "" : ",") + f[3];
        if (!f[4].empty()) starts += (starts.empty() ? "" : ",") + f[4];
    }
    EXPECT_EQ(packets, static_cast<int>(datagrams.size())) << fields;
    // The templates: receiverCallsign, receiverLocator, decodingSoftware,
    // antennaInformation; senderCallsign, frequency, mode, informationSource.
    EXPECT_EQ(Split(types, ';').front(), "2,4,8,9,1,5,10,11") << fields;
    // Each sender record: callsign, frequency, mode, information source.
    const auto e = Split(entries, ',');
    // Two senders with four values each, which the loop below takes four at a time.
    ASSERT_EQ(e.size(), 8u) << fields;
    std::map<std::string, std::string> modes;
    for (size_t i = 0; i + 3 < e.size(); i += 4) {
        const std::string call = FromHex(e[i]);
        ASSERT_EQ(senders.count(call), 1u) << call;
        // tshark prints the value as hex bytes: 9abd48 would be 10141000 Hz.
        EXPECT_EQ(std::stoull(e[i + 1], nullptr, 16), senders[call].number.at("frequency"));
        EXPECT_EQ(FromHex(e[i + 2]), "HELL");
        EXPECT_EQ(e[i + 3], "01");
    }
    // Flow start times, as Wireshark prints them, one per sender.
    const auto s = Split(starts, ',');
    ASSERT_EQ(s.size() % 2, 0u) << starts;  // "Dec 15, 2026 20:30:05.000000000 UTC" holds a comma
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        std::tm tm{};
        // The split at commas cut each date in two, and the comma is put back before parsing.
        // strptime stops after the whole seconds and leaves the fraction and "UTC" unread.
        ASSERT_NE(strptime((s[i] + "," + s[i + 1]).c_str(), "%b %d, %Y %H:%M:%S", &tm), nullptr) << starts;
        const int64_t t = timegm(&tm);
        // The printed times carry no callsign, so each may belong to either sender.
        EXPECT_TRUE(t == static_cast<int64_t>(senders["K7QXZ"].number.at("flowStartSeconds")) ||
                    t == static_cast<int64_t>(senders["W1AW"].number.at("flowStartSeconds")))
            << starts;
    }
    // Standard error says how many went, and when.
    const std::string sentLine = "spots: 2 sent to 127.0.0.1:" + std::to_string(rx.Port()) + ", the last at ";
    EXPECT_EQ(LinesHolding(err, sentLine), 1) << err;
}

TEST_F(HeadlessSpotsTest, NoiseAloneAndUnsureCallsignsGiveNoSenderRecord) {
    const int c = CharSamples();
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    ASSERT_TRUE(DialUsb(rigctld.Address()));
    struct Case {
        const char* tag;
        std::vector<int16_t> samples;
    } cases[] = {
        {"noise", Mix({}, 5 + 10.0 * c / kRate, 777)},
        // The callsign's characters weakened below what can be read (-65 dB
        // from "CQ DE", about -36 dB in 2500 Hz), where what is read of them is
        // unsure or nothing.
        {"weak", Mix({Station("  CQ DE K7QXZ", ChannelHz(3), 0.45, 5 * kRate, {8, 9, 10, 11, 12}, 0.00025)},
                     5 + 19.0 * c / kRate, 4243)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tag);
        // A new receiver for each case, so that a late datagram from one cannot be counted in the
        // next.
        testing_support::UdpReceiver rx;
        ASSERT_TRUE(rx.Ok());
        std::string heard, err;
        ASSERT_EQ(Run(Wav(k.tag, k.samples), rigctld.Address(), "127.0.0.1:" + std::to_string(rx.Port()), k.tag,
                      &heard, &err),
                  0)
            << err;
        testing_support::IpfixReader reader;
        // Only sender records are ruled out. No datagram at all passes, and so does one that just
        // describes the receiver.
        for (const auto& bytes : Drain(rx))
            for (const auto& r : reader.Read(bytes).records) EXPECT_NE(r.set, 0x9993) << heard;
        EXPECT_EQ(LinesHolding(err, "spots: none to send"), 1) << err;
        if (std::string(k.tag) == "weak") {
            // "CQ DE" was read; the callsign was not, with every character sure.
            const std::vector<Heard> messages = ReadHeard(heard);
            ASSERT_EQ(messages.size(), 1u) << heard;
            EXPECT_EQ(messages[0].text.rfind("CQ DE", 0), 0u) << heard;
            const size_t at = messages[0].text.find("K7QXZ");
            if (at != std::string::npos) {
                // Should the five letters come out right all the same, at least one of them must
                // carry a quality mark from 0 to 5.
                EXPECT_NE(messages[0].quality.substr(at, 5).find_first_of("012345"), std::string::npos) << heard;
            }
        }
    }
}

TEST_F(HeadlessSpotsTest, ARefusingNetworkLeavesTheReceiverGoingWithOneNotice) {
    const int c = CharSamples();
    const std::string wav =
        Wav("refused", Mix({Station("  CQ DE K7QXZ", ChannelHz(3), 0.45, 5 * kRate)}, 5 + 19.0 * c / kRate, 4244));
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    ASSERT_TRUE(DialUsb(rigctld.Address()));
    int port = 0;
    {
        // Opened only to learn a free port, then closed at the end of this scope so that nothing
        // listens there. On loopback the system answers a datagram to such a port with an error,
        // which the sender sees as a refused connection.
        testing_support::UdpReceiver closed;
        port = closed.Port();
    }
    std::string heard, err;
    EXPECT_EQ(Run(wav, rigctld.Address(), "127.0.0.1:" + std::to_string(port), "refused", &heard, &err), 0) << err;
    // The receiver went on: the message is in the log, and the print was saved.
    EXPECT_NE(heard.find("K7QXZ"), std::string::npos) << heard;
    EXPECT_EQ(LinesHolding(err, "saved "), 1) << err;
    EXPECT_EQ(LinesHolding(err, "refused"), 1) << err;
    // The unsent spot is counted in the closing notice, yet the exit code expected above is still
    // 0: a network failure is not a failure of the run.
    EXPECT_EQ(LinesHolding(err, "spots: 1 not sent"), 1) << err;
}

TEST(HeadlessSpotsOptions, SpotsTakesHostAndPortAndNeedsHeadless) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;       // -1: runs
        const char* spots;  // as taken
        const char* err;
    } cases[] = {
        {{"tamblin", "--headless", "--spots", "127.0.0.1:14739"}, -1, "127.0.0.1:14739", ""},
        {{"tamblin", "--headless", "--spots", "[::1]:4739"}, -1, "[::1]:4739", ""},
        {{"tamblin", "--headless"}, -1, "", ""},
        {{"tamblin", "--spots", "127.0.0.1:4739"}, 2, "", "'--spots' needs '--headless'"},
        {{"tamblin", "--headless", "--spots", "pskreporter"}, 2, "", "--spots takes HOST:PORT"},
        {{"tamblin", "--headless", "--spots", ""}, 2, "", "--spots takes HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const app::CommandLine cl = app::ParseCommandLine(c.args);
        // A command line that may run has no exit code at all. value_or turns that into -1, so the
        // table can hold both outcomes in one number.
        EXPECT_EQ(cl.exitCode.value_or(-1), c.exitCode);
        if (c.exitCode == -1) {
            EXPECT_EQ(cl.headlessOptions.spots, c.spots);
        }
        EXPECT_NE(cl.err.find(c.err), std::string::npos) << cl.err;
    }
}

// The same checks against the real main window inside the test process, with the audio handed to
// the fixture's capture device instead of read from a recording.
class WindowSpotsTest : public testing_support::WindowFixture {
protected:
    void Feed(TForm1& f, const std::vector<int16_t>& samples) {
        // Only whole blocks are fed; a remainder shorter than kBlockSamples is left out. The timer
        // handlers are called by hand after each block, so the reading keeps pace with the audio
        // and not with the clock.
        for (size_t i = 0; i + rx::kBlockSamples <= samples.size(); i += rx::kBlockSamples) {
            capture.Feed(&samples[i], rx::kBlockSamples);
            f.Timer3Timer();
            f.Timer1Timer();
        }
    }
};

// The window spots what its reader reads, tints the row, and sends what waits
// when it closes; without the dial it says once, under the table, why not.
TEST_F(WindowSpotsTest, TheHeardWindowMarksSpottedMessagesAndSaysWhyNotWithoutTheDial) {
    // Lengths, tone and samples are all made before the first form, because making them resets the
    // receive state that the window works with.
    const int c = CharSamples();
    const double tone = ChannelHz(3);
    const std::vector<int16_t> samples =
        Mix({Station("  CQ DE K7QXZ", tone, 0.45, 5 * kRate)}, 5 + 19.0 * c / kRate, 4245);
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    ASSERT_TRUE(DialUsb(rigctld.Address()));
    testing_support::UdpReceiver rx;
    ASSERT_TRUE(rx.Ok());
    WriteFile("HOLVRANE.INI", "KA1XYZ NONE NONE\n");
    // Shared by both halves of the test. It names no rigctld, so the first window has no dial to
    // ask, and the second half appends the [rig] section.
    const std::string spots = "[station]\nlocator=FN42hn\n[spots]\npskreporter=true\nserver=127.0.0.1:" +
                              std::to_string(rx.Port()) + "\n";

    {
        SCOPED_TRACE("no dial");
        WriteFile("tamblin.conf", spots);
        TForm1& f = MakeForm();
        Feed(f, samples);
        const app::HeardWindow* w = f.Heard->Window();
        ASSERT_EQ(w->Table->rowCount(), 1);
        EXPECT_EQ(w->Table->item(0, app::HeardWindow::kText)->text(), "CQ DE K7QXZ");
        EXPECT_TRUE(w->Table->item(0, app::HeardWindow::kText)->data(app::HeardWindow::kSpottedRole).isNull());
        EXPECT_FALSE(w->SpotStatus->isHidden());
        EXPECT_NE(w->SpotStatus->text().indexOf("radio's frequency"), -1) << w->SpotStatus->text().toStdString();
        // Destroying the form is what sends waiting spots, so the empty Receive after it shows
        // that there were none to send.
        form.reset();
        EXPECT_TRUE(rx.Receive(1000).empty());
    }

    std::unique_ptr<platform::RigDial> dial = platform::MakeRigctldDial(200);
    devices.dial = dial.get();
    WriteFile("tamblin.conf", spots + "[rig]\nrigctld=" + rigctld.Address() + "\n");
    TForm1& f = MakeForm();
    // The dial may not have answered yet when the form appears. Audio is fed only once an audio
    // tone can be turned into a radio frequency, because without that the message would not be
    // spotted, as in the first half.
    ASSERT_TRUE(ProcessUntil([&] { return f.Heard->Reading().RadioHz(1000.0).has_value(); }, 3000));
    Feed(f, samples);
    const app::HeardWindow* w = f.Heard->Window();
    ASSERT_EQ(w->Table->rowCount(), 1);
    EXPECT_EQ(w->Table->item(0, app::HeardWindow::kText)->data(app::HeardWindow::kSpottedRole).toString(), "K7QXZ");
    EXPECT_TRUE(w->SpotStatus->isHidden());
    // Closing sends what waits at once, not five minutes later.
    form.reset();
    testing_support::IpfixReader reader;
    const testing_support::IpfixDatagram d = reader.Read(rx.Receive(3000));
    ASSERT_TRUE(d.ok);
    // This reader is new, so the single datagram must bring its own templates. The receiver's
    // record comes first and the sender's second.
    ASSERT_EQ(d.records.size(), 2u);
    EXPECT_EQ(d.records[0].text.at("receiverCallsign"), "KA1XYZ");
    EXPECT_EQ(d.records[1].text.at("senderCallsign"), "K7QXZ");
    EXPECT_NEAR(static_cast<double>(d.records[1].number.at("frequency")), kDial + tone, 1.0);
    // The dial belongs to this function and is destroyed when it returns, while devices belongs to
    // the fixture and outlives it. Without this line a dangling pointer would stay behind.
    devices.dial = nullptr;
}

// The Spots page: read from tamblin.conf, written on OK; a locator that is not
// one is said so and not written.
TEST_F(WindowSpotsTest, TheSpotsPageWritesAndAppliesItsSections) {
    WriteFile("tamblin.conf", "[station]\nlocator=FN42\n");
    station::SpotsSection applied;
    // Counts the callback's calls, so that the check for 1 below shows OK applies all changes
    // together and not once for each field.
    int applies = 0;
    {
        app::OptionsDialog d;
        auto* page = new app::SpotsPage([&](const station::SpotsSection& s) { applied = s, ++applies; });
        d.AddPage(page);
        EXPECT_EQ(page->Title(), "Spots");
        EXPECT_FALSE(page->PskReporter->isChecked());
        EXPECT_EQ(page->Locator->text(), "FN42");
        // The file sets only the locator, so the server, the confidence and the cleared check box
        // are the page's defaults.
        EXPECT_EQ(page->Server->text(), "report.pskreporter.info:4739");
        EXPECT_DOUBLE_EQ(page->MinConfidence->value(), 0.6);
        page->PskReporter->setChecked(true);
        // Half a locator, as it stands while being typed. The problem text has to appear at once
        // and go away when the locator is complete, without waiting for OK.
        page->Locator->setText("FN4");
        EXPECT_FALSE(page->Problem->text().isEmpty());
        page->Locator->setText("FN42hn");
        EXPECT_TRUE(page->Problem->text().isEmpty());
        // Looks like markup on purpose: it must come back from the file character for character.
        page->Antenna->setText("<b>Loop</b>");
        page->Server->setText("report.pskreporter.info:14739");
        page->MinConfidence->setValue(0.8);
        d.accept();
    }
    EXPECT_EQ(applies, 1);
    EXPECT_TRUE(applied.pskreporter);
    // Loaded afresh from the file, so this checks what was written, apart from what the callback
    // was given.
    const station::SpotsSection back = station::ReadSpotsSection(station::Conf::Load());
    EXPECT_TRUE(back.pskreporter);
    EXPECT_EQ(back.locator, "FN42hn");
    EXPECT_EQ(back.antenna, "<b>Loop</b>");
    EXPECT_EQ(back.server, "report.pskreporter.info:14739");
    EXPECT_FLOAT_EQ(back.minConfidence, 0.8f);
    {
        app::OptionsDialog d;
        // No callback this time, so accepting must also work with nobody to tell.
        auto* page = new app::SpotsPage(nullptr);
        d.AddPage(page);
        // It has the shape of a locator, but the first two letters of one run only from A to R.
        // The file must still hold the earlier FN42hn after OK.
        page->Locator->setText("ZZ99");
        d.accept();
    }
    EXPECT_EQ(station::ReadSpotsSection(station::Conf::Load()).locator, "FN42hn");
}

}  // namespace
