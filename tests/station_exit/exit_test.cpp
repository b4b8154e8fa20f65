// Every way out of the program releases the keying: a child process keys a
// pseudo-terminal through the termios layer and the program's exit handlers,
// then leaves by one way; the test reads the events it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "station/Ptt.h"
#include "station/StationState.h"
#include "platform/linux/ExitRelease.h"
#include "platform/linux/LinuxDevices.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// "<event> <monotonic ns>\n" with write() alone, so that it may run in a
// signal handler.
void Record(int fd, const char* event) {
    char line[64];
    size_t n = 0;
    for (const char* p = event; *p && n < 40; ++p) line[n++] = *p;
    line[n++] = ' ';
    char digits[24];
    int d = 0;
    for (long long v = NowNs(); v > 0 || d == 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '\n';
    [[maybe_unused]] ssize_t w = ::write(fd, line, n);
}

// The real termios port, with every call recorded.
class RecordedPort : public platform::SerialPort {
public:
    explicit RecordedPort(int fd) : fd_(fd) {}
    bool Open(const std::string& name) override {
        bool ok = real_->Open(name);
        Record(fd_, ok ? "open" : "open-failed");
        return ok;
    }
    void SelectLines(platform::PttLines lines) override { real_->SelectLines(lines); }
    bool SetLines(bool on) override {
        Record(fd_, on ? "on" : "off");
        return real_->SetLines(on);
    }
    void Close() override {
        Record(fd_, "close");
        real_->Close();
    }
    void ReleaseFromSignal() noexcept override {
        real_->ReleaseFromSignal();
        Record(fd_, "release");
    }

private:
    int fd_;
    std::unique_ptr<platform::SerialPort> real_ = platform::MakeTermiosSerialPort();
};

// Runs until the stack is gone.
__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return frame[0];  // never: the depth only grows
    return Recurse(depth + 1) + frame[0];
}

}  // namespace

// The child: keys COM1 (ports.conf in the working directory names the pty),
// then leaves by `way`; "wait" blocks its only thread, as a stuck window would.
int RunChild(const std::string& way, int eventsFd) {
    static int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0) return 2;
    platform::InstallReleaseOnExit(&station::ReleaseKeyingFromSignal, pipeFds[1]);
    // Never destroyed: the exit handlers may use it to the very end.
    auto* port = new RecordedPort(eventsFd);
    station::SetPttDevice(port);
    std::snprintf(station::Station().settings.PortName, 5, "%s", "COM1");
    station::OpenPttPort();
    if (!station::Station().PttPortOpen) return 3;
    station::PttOn();
    Record(eventsFd, "keyed");
    if (way == "exit") {
        Record(eventsFd, "trigger");
        std::exit(1);  // what Qt does when the display connection breaks
    }
    if (way == "overflow") {
        Record(eventsFd, "trigger");
        return Recurse(1) == 0 ? 4 : 5;
    }
    for (;;) pause();  // the parent signals; the pipe is never read
}

namespace {

struct Event {
    std::string name;
    long long ns;
};

class ExitPaths : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        old_ = fs::current_path();
        char pattern[] = "/tmp/station_exit_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        std::ofstream("ports.conf") << "COM1 " << ptsname(master_) << "\n";
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    void Start(const std::string& way) {
        int fd = ::open("events", O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        std::string fdText = std::to_string(fd);
        const char* argv[] = {"/proc/self/exe", "--child", way.c_str(), fdText.c_str(), nullptr};
        // Leak reports would change the exit status the tests check; the fatal
        // signals are the program's own to handle.
        setenv("ASAN_OPTIONS", "detect_leaks=0:allow_user_segv_handler=1:handle_abort=0", 1);
        ASSERT_EQ(posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        unsetenv("ASAN_OPTIONS");
        ::close(fd);
    }

    std::vector<Event> Events() const {
        std::vector<Event> out;
        std::ifstream in(dir_ / "events");
        for (std::string name; in >> name;) {
            long long ns = 0;
            in >> ns;
            out.push_back({name, ns});
        }
        return out;
    }
    bool WaitFor(const std::string& name, int ms) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            for (const Event& e : Events())
                if (e.name == name) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The child's status once it ended, or -1 if it is still running after ms.
    int Reap(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = -1;
        return status;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> v;
        for (const Event& e : Events()) v.push_back(e.name);
        return v;
    }
    long long TimeOf(const std::string& name) const {
        for (const Event& e : Events())
            if (e.name == name) return e.ns;
        return -1;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    fs::path old_, dir_;
};

using List = std::vector<std::string>;

// The fatal signals: released in the handler, then the default action ends the
// child by that very signal.
TEST_F(ExitPaths, FatalSignalsReleaseThenEndByTheSignal) {
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(dir_ / "events");
        Start("wait");
        ASSERT_TRUE(WaitFor("keyed", 5000));
        long long trigger = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        kill(pid_, sig);
        int status = Reap(5000);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(Names(), (List{"open", "on", "keyed", "release"}));
        std::printf("  %s: released %.3f ms after the signal\n", strsignal(sig), (TimeOf("release") - trigger) / 1e6);
    }
}

// exit() from inside a library, as on a lost display: the atexit handler releases.
TEST_F(ExitPaths, ExitCalledByALibraryReleases) {
    Start("exit");
    int status = Reap(5000);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Names(), (List{"open", "on", "keyed", "trigger", "release"}));
    std::printf("  exit(1): released %.3f ms after the call\n", (TimeOf("release") - TimeOf("trigger")) / 1e6);
}

// SIGTERM, SIGINT and SIGHUP while the only thread is blocked: released at once by
// the handler, the program left to close normally; a second one ends it.
TEST_F(ExitPaths, TerminationSignalsReleaseAtOnceEvenWhenTheWindowIsBlocked) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(dir_ / "events");
        Start("wait");
        ASSERT_TRUE(WaitFor("keyed", 5000));
        long long trigger = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        kill(pid_, sig);
        ASSERT_TRUE(WaitFor("release", 5000));
        EXPECT_EQ(Reap(0), -1) << "the first signal leaves the closing to the window";
        std::printf("  %s: released %.3f ms after the signal\n", strsignal(sig), (TimeOf("release") - trigger) / 1e6);
        kill(pid_, sig);
        int status = Reap(5000);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(Names(), (List{"open", "on", "keyed", "release", "release"}));
    }
}

// Every other signal whose default action ends the program, the real-time
// ones included: released first, then ended by the signal.
TEST_F(ExitPaths, EveryOtherEndingSignalReleasesFirst) {
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGPWR,
                    SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMIN + 4, SIGRTMAX}) {
        SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig));
        fs::remove(dir_ / "events");
        Start("wait");
        ASSERT_TRUE(WaitFor("keyed", 5000));
        kill(pid_, sig);
        int status = Reap(5000);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(Names(), (List{"open", "on", "keyed", "release"}));
    }
}

// A lost X connection raises SIGPIPE; a program in the background that writes
// to or reads from its terminal gets SIGTTOU or SIGTTIN. None may end or stop it.
TEST_F(ExitPaths, PipeAndTerminalSignalsAreIgnored) {
    Start("wait");
    ASSERT_TRUE(WaitFor("keyed", 5000));
    for (int sig : {SIGPIPE, SIGTTOU, SIGTTIN}) kill(pid_, sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, WNOHANG | WUNTRACED), 0) << "neither ended nor stopped";
    EXPECT_EQ(Names(), (List{"open", "on", "keyed"}));
}

// Ctrl+Z: released at once; the window would then end the transmission and
// stop the program. Its thread is blocked here, so a second Ctrl+Z stops it.
TEST_F(ExitPaths, CtrlZReleasesAtOnceAndASecondOneStopsABlockedProgram) {
    Start("wait");
    ASSERT_TRUE(WaitFor("keyed", 5000));
    kill(pid_, SIGTSTP);
    ASSERT_TRUE(WaitFor("release", 5000));
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, WNOHANG | WUNTRACED), 0) << "the window is left to stop it";
    kill(pid_, SIGTSTP);
    ASSERT_EQ(waitpid(pid_, &status, WUNTRACED), pid_);
    EXPECT_TRUE(WIFSTOPPED(status));
    kill(pid_, SIGCONT);
}

// A stack overflow: the handler runs on a stack of its own and releases.
TEST_F(ExitPaths, AStackOverflowStillReleases) {
    Start("overflow");
    int status = Reap(10000);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(Names(), (List{"open", "on", "keyed", "trigger", "release"}));
}

}  // namespace
