// The whole station over a real sound server: station A types and transmits,
// station B, another process, receives the sound server's monitor and prints it.
// B's print must read back as the text sent, and the Morse identification A
// sends after it must be heard at the cursor frequency with the right timing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Canvas.h"
#include "pulse/PulseEnv.h"
#include "support/HellReader.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using testing_support::Child;

namespace {

constexpr int kRate = 11025;

struct StationRun {
    const char* name;
    int speed;   // speed group item
    int clickX;  // waterfall pixel both stations click; -1 keeps 1000 Hz
    double toneHz;
    const char* text;
    const char* callsign;
    int sensitivity;  // B's "Waterfall Sens." for A's full-scale signal
};

void PrintTo(const StationRun& run, std::ostream* os) { *os << run.name; }

// One burst or gap of the identification, in samples.
struct Segment {
    bool on;
    int length;
};

// The tone envelope at f: I/Q mixing with a moving average of 64 samples.
std::vector<double> Envelope(const std::vector<int16_t>& x, double f) {
    const int n = static_cast<int>(x.size()), w = 64;
    std::vector<double> i(n + 1, 0.0), q(n + 1, 0.0), env(n, 0.0);
    for (int k = 0; k < n; ++k) {
        double ph = 2 * M_PI * f * k / kRate;
        i[k + 1] = i[k] + x[k] * std::cos(ph);
        q[k + 1] = q[k] + x[k] * std::sin(ph);
    }
    for (int k = 0; k < n; ++k) {
        int a = std::max(0, k - w / 2), b = std::min(n, k + w / 2);
        double di = (i[b] - i[a]) / (b - a), dq = (q[b] - q[a]) / (b - a);
        env[k] = 2 * std::sqrt(di * di + dq * dq);
    }
    return env;
}

std::vector<Segment> Segments(const std::vector<double>& env, double threshold) {
    std::vector<Segment> out;
    for (size_t k = 0; k < env.size(); ++k) {
        bool on = env[k] > threshold;
        if (out.empty() || out.back().on != on)
            out.push_back({on, 1});
        else
            ++out.back().length;
    }
    return out;
}

// Morse from burst and gap lengths: dot 738, dash 2205, element gap 738,
// character gap 2943, word gap 7353 samples.
std::string DecodeMorse(const std::vector<Segment>& segs) {
    static const std::pair<const char*, char> table[] = {
        {".-", 'A'},   {"-...", 'B'}, {"-.-.", 'C'}, {"-..", 'D'},  {".", 'E'},    {"..-.", 'F'}, {"--.", 'G'},
        {"....", 'H'}, {"..", 'I'},   {".---", 'J'}, {"-.-", 'K'},  {".-..", 'L'}, {"--", 'M'},   {"-.", 'N'},
        {"---", 'O'},  {".--.", 'P'}, {"--.-", 'Q'}, {".-.", 'R'},  {"...", 'S'},  {"-", 'T'},    {"..-", 'U'},
        {"...-", 'V'}, {".--", 'W'},  {"-..-", 'X'}, {"-.--", 'Y'}, {"--..", 'Z'}};
    std::string text, symbol;
    auto flush = [&] {
        for (auto& [code, ch] : table)
            if (symbol == code) text += ch;
        if (!symbol.empty() && (text.empty() || text.back() == ' ' || symbol.size() > 4)) text += '?';
        symbol.clear();
    };
    for (const Segment& s : segs) {
        if (s.on) {
            symbol += s.length < 1470 ? '.' : '-';
        } else if (s.length > 5000) {
            flush();
            text += ' ';
        } else if (s.length > 1800) {
            flush();
        }
    }
    flush();
    return text;
}

class StationsOverPulse : public ::testing::TestWithParam<StationRun> {};

TEST_P(StationsOverPulse, BPrintsWhatATransmitsAndTheIdentificationIsHeard) {
    TAMBLIN_REQUIRE_PULSE_SERVER();
    const StationRun& run = GetParam();
    const auto started = std::chrono::steady_clock::now();
    fs::path base = fs::temp_directory_path() / ("tamblin_e2e_" + std::to_string(getpid()) + "_" + run.name);
    fs::remove_all(base);
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    std::ofstream(base / "a" / "HOLVRANE.INI") << run.callsign << " NONE NONE";
    std::ofstream(base / "b" / "HOLVRANE.INI") << "RXSTN NONE NONE";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string speed = std::to_string(run.speed), x = std::to_string(run.clickX);

    Child b({self, "station", "rx", (base / "b").string(), speed, x,
             std::to_string(run.sensitivity)});
    ASSERT_TRUE(b.Started());
    std::this_thread::sleep_for(std::chrono::seconds(3));  // B is receiving
    pulse_test::Child recorder;
    ASSERT_TRUE(pulse_test::RecordFrom(recorder, (base / "monitor.raw").string()));
    Child a({self, "station", "tx", (base / "a").string(), speed, x, run.text});
    ASSERT_TRUE(a.Started());
    EXPECT_EQ(a.Wait(15 * 60 * 1000), 0) << "station A";
    // B prints a glyph column only once the next one has begun, behind the
    // analysis window: let it run on for one more glyph column and some.
    const int fftSize = run.speed == 3 ? 16384 : run.speed == 2 ? 8192 : 4096;
    std::this_thread::sleep_for(std::chrono::milliseconds(4000 + 7 * fftSize * 1000 / kRate));
    recorder.Stop();
    std::ofstream(base / "b" / "stop") << "";
    EXPECT_EQ(b.Wait(60 * 1000), 0) << "station B";

    // B's print, band 3 (the cursor channel), read back.
    std::ifstream in(base / "b" / "print.bin", std::ios::binary);
    int32_t size[2] = {0, 0};
    in.read(reinterpret_cast<char*>(size), sizeof size);
    ASSERT_TRUE(in && size[0] > 0 && size[1] > 0);
    platform::MemoryCanvas print(size[0], size[1]);
    for (int y = 0; y < size[1]; ++y)
        for (int xx = 0; xx < size[0]; ++xx) {
            uint32_t p = 0;
            in.read(reinterpret_cast<char*>(&p), sizeof p);
            print.SetPixel(xx, y, p);
        }
    const int band = run.speed == 0 ? 0 : 3;
    testing_support::HellReading reading = testing_support::ReadHellPrint(print, band);
    std::printf("[%s] print reads \"%s\" (phase %d, mean cost %.3f)\n", run.name, reading.text.c_str(),
                reading.phase, reading.meanCost);
    for (const auto& g : reading.glyphs)
        std::printf("[%s]   '%c' score %.3f, runner-up '%c' %.3f\n", run.name, g.ch, g.score, g.runnerUp,
                    g.runnerUpScore);
    // Idle print on either side of the text reads as blanks.
    std::string text = reading.text;
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, run.text);

    // The identification in the monitor recording: after the last glyph's blank
    // column, bursts at the cursor frequency keyed as "DE " and the callsign.
    std::vector<int16_t> rec = pulse_test::ReadRaw((base / "monitor.raw").string());
    ASSERT_GT(rec.size(), static_cast<size_t>(kRate * 10));
    std::vector<double> env = Envelope(rec, run.toneHz);
    double peak = *std::max_element(env.begin(), env.end());
    EXPECT_GT(peak, 20000.0) << "no tone at " << run.toneHz << " Hz";
    std::vector<Segment> segs = Segments(env, peak / 2);
    // The identification starts after the last silence longer than any of its own gaps.
    size_t start = 0;
    for (size_t i = 0; i + 1 < segs.size(); ++i)
        if (!segs[i].on && segs[i].length > 20000) start = i + 1;
    std::vector<Segment> id(segs.begin() + static_cast<long>(start), segs.end());
    if (!id.empty() && !id.back().on) id.pop_back();
    std::string heard = DecodeMorse(id);
    std::printf("[%s] identification heard as \"%s\"\n", run.name, heard.c_str());
    EXPECT_EQ(heard, std::string("DE ") + run.callsign);

    // Element timing. Every burst rises and falls along a 100-sample raised cosine,
    // which crosses the half-peak threshold 50 samples in from each end: a burst
    // measures 100 samples short of its keyed length and a gap 100 long.
    double worst = 0;
    for (size_t i = 0; i < id.size(); ++i) {
        const Segment& s = id[i];
        int keyed = s.on ? s.length + 100 : s.length - 100;
        int expected = s.on ? (keyed < 1470 ? 738 : 2205) : (keyed > 5000 ? 7353 : keyed > 1800 ? 2943 : 738);
        double err = std::abs(keyed - expected);
        worst = std::max(worst, err / expected);
        EXPECT_LE(err, std::max(30.0, 0.02 * expected)) << "segment " << i << (s.on ? " on " : " off ") << s.length;
    }
    std::printf("[%s] identification: %zu segments, worst timing error %.1f %%\n", run.name, id.size(),
                100 * worst);
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("[%s] took %lld s\n", run.name, static_cast<long long>(seconds));

    // B's window stays in the build folder for a look afterwards.
    std::error_code ignored;
    fs::copy_file(base / "b" / "window.png", fs::path(TAMBLIN_BINARY_DIR) / ("e2e_" + std::string(run.name) + "_rx.png"),
                  fs::copy_options::overwrite_existing, ignored);
    if (!HasFailure()) fs::remove_all(base);
}

// Both stations click the same pixel: the receiver's middle band then holds the
// sender's tone in every speed mode.
INSTANTIATE_TEST_SUITE_P(Modes, StationsOverPulse,
                         ::testing::Values(StationRun{"mode1_1000Hz", 1, -1, 1000.0, "CQ DE TEST", "TEST", 6},
                                           StationRun{"mode3_1200Hz", 3, 371, 1199.4964, "HI", "TEST", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
