#pragma once
// Helpers for the tests that run against the private PulseAudio server that
// tests/pulse/start.sh starts (PULSE_SERVER and TAMBLIN_PULSE_DIR set by CTest).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace pulse_test {

// The server's directory: TAMBLIN_PULSE_DIR, or where CTest's fixture puts it.
inline std::string Dir() {
    const char* d = std::getenv("TAMBLIN_PULSE_DIR");
    return d ? d : TAMBLIN_BINARY_DIR "/pulse";
}

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Points this process at the private server, never at the user's own: the
// socket, and HOME with the .asoundrc that sends ALSA's default device there.
// Empty when the server answers, else the reason.
inline std::string UsePrivateServer() {
    std::string dir = Dir();
    std::string server = "unix:" + dir + "/native";
    setenv("PULSE_SERVER", server.c_str(), 1);
    setenv("HOME", (dir + "/home").c_str(), 1);
    if (std::system("pactl info >/dev/null 2>&1") != 0)
        return "the private PulseAudio server (" + server +
               ") does not answer: run the test through ctest, whose fixture starts it";
    return "";
}

// Runs a pactl command quietly; true on success.
inline bool Pactl(const std::string& args) { return std::system(("pactl " + args + " >/dev/null 2>&1").c_str()) == 0; }

// A helper program run in the background (pacat, parec), ended by its pid.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    bool Spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
    // SIGINT lets parec flush what it recorded.
    void Stop(int sig = SIGINT) {
        if (pid_ <= 0) return;
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Redirects this process's stderr into a file while it lives.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    ~StderrToFile() { Restore(); }
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool WriteRaw(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return static_cast<bool>(f);
}

inline std::vector<int16_t> ReadRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return v;
}

// Plays raw 11025 Hz mono s16le into the null sink.
inline bool PlayInto(Child& player, const std::string& rawFile) {
    return player.Spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=11025", "--channels=1",
                         "--device=tamblin_null", rawFile});
}

// Records the null sink's monitor as raw 11025 Hz mono s16le.
inline bool RecordFrom(Child& recorder, const std::string& rawFile) {
    return recorder.Spawn({"parec", "--raw", "--format=s16le", "--rate=11025", "--channels=1",
                           "--device=tamblin_null.monitor", rawFile});
}

// Power of x at frequency f (Goertzel), normalised so that a full-length tone of
// amplitude A gives about A^2 / 4.
inline double ToneEnergy(const int16_t* x, int n, double f, double rate = 11025.0) {
    double w = 2.0 * M_PI * f / rate, c = 2.0 * std::cos(w), s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return power / (static_cast<double>(n) * n);
}

inline double MeanSquare(const int16_t* x, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return n > 0 ? e / n : 0;
}

// Share of the block's energy in the DFT bins from lo to hi Hz.
inline double BandShare(const int16_t* x, int n, double lo, double hi, double rate = 11025.0) {
    double band = 0;
    for (int k = static_cast<int>(std::ceil(lo * n / rate)); k * rate / n <= hi; ++k)
        band += ToneEnergy(x, n, k * rate / n, rate);
    double ms = MeanSquare(x, n);
    return ms > 0 ? 2 * band / ms : 0;
}

}  // namespace pulse_test

// Skips (or, under CI, fails) the test when the private server is not there.
#define TAMBLIN_REQUIRE_PULSE_SERVER()                        \
    do {                                                      \
        std::string why_ = pulse_test::UsePrivateServer();    \
        if (!why_.empty()) {                                  \
            if (pulse_test::InCi()) FAIL() << why_;           \
            GTEST_SKIP() << why_;                             \
        }                                                     \
    } while (0)
