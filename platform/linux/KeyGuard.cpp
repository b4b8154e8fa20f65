#include "platform/linux/KeyGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/PrivateFolder.h"
#include "platform/linux/Deadline.h"
#include "platform/linux/RigctldAddress.h"

extern char** environ;

namespace platform {
namespace {

#ifndef TAMBLIN_GUARD_FROM_BIN
#define TAMBLIN_GUARD_FROM_BIN "../libexec/tamblin"
#endif
constexpr const char* kGuardName = "tamblin-pttguard";

std::mutex& ProgramLock() {
    static std::mutex m;
    return m;
}

std::string& ProgramOverride() {
    static std::string path;
    return path;
}

// Guards whose release was still running when their keyer closed: reaped later.
std::vector<pid_t>& Unreaped() {
    static std::vector<pid_t> pids;
    return pids;
}

void ReapEnded() {
    std::lock_guard<std::mutex> lock(ProgramLock());
    auto& pids = Unreaped();
    for (auto it = pids.begin(); it != pids.end();) {
        if (::waitpid(*it, nullptr, WNOHANG) != 0) {
            it = pids.erase(it);
        } else {
            ++it;
        }
    }
}

bool WaitFor(int fd, short events, Clock::time_point deadline) { return PollUntil(fd, events, -1, deadline) == 1; }

// ------------------------------------------------------------------ the guard's side

int ConnectTo(const sockaddr_storage& addr, socklen_t len, Clock::time_point deadline) {
    int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return fd;
    if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
        int err = 0;
        socklen_t l = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) == 0 && err == 0) return fd;
    }
    ::close(fd);
    return -1;
}

// "T 0" on a connection of its own, answered "RPRT 0" within two seconds.
bool ReleaseRigctld(const sockaddr_storage& addr, socklen_t len) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    int fd = ConnectTo(addr, len, deadline);
    if (fd < 0) return false;
    bool ok = false;
    if (::send(fd, "T 0\n", 4, MSG_NOSIGNAL) == 4) {
        std::string got;
        while (got.find('\n') == std::string::npos && got.size() < 200 && WaitFor(fd, POLLIN, deadline)) {
            char buf[128];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        ok = got.rfind("RPRT 0\n", 0) == 0 || got.rfind("RPRT 0\r\n", 0) == 0;
    }
    ::close(fd);
    return ok;
}

bool ParseHex(const std::string& hex, std::vector<unsigned char>& out) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 128) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        for (char c : hex.substr(i, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<unsigned>(c - 'a' + 10);
            } else {
                return false;
            }
        }
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ the keyer's side

std::string KeyGuardProgram() {
    {
        std::lock_guard<std::mutex> lock(ProgramLock());
        if (!ProgramOverride().empty()) return ProgramOverride();
    }
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return kGuardName;
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    // Beside the program in a build folder; in the helper folder when installed.
    // A folder others can write to could hold a "guard" that keys: not used.
    const std::string beside = dir + kGuardName;
    std::string why;
    if (::access(beside.c_str(), X_OK) == 0 && IsPrivateFolder(dir, why)) return beside;
    return dir + TAMBLIN_GUARD_FROM_BIN + "/" + kGuardName;
}

void SetKeyGuardProgram(const std::string& path) {
    std::lock_guard<std::mutex> lock(ProgramLock());
    ProgramOverride() = path;
}

bool KeyGuard::Start(const std::vector<std::string>& args, std::string& error, int device) {
    Stop();
    ReapEnded();
    int sv[2];
    // A socket pair rather than a pipe: a send can refuse SIGPIPE itself, and
    // the guard answers on it that it is ready.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error = std::string("keying guard: ") + std::strerror(errno);
        return false;
    }
    // Above 3, so that its move to descriptor 3 is a real dup2.
    int passed = device >= 0 ? ::fcntl(device, F_DUPFD_CLOEXEC, 10) : -1;
    if (device >= 0 && passed < 0) {
        error = std::string("keying guard: ") + std::strerror(errno);
        ::close(sv[0]);
        ::close(sv[1]);
        return false;
    }
    const std::string program = KeyGuardProgram();
    std::vector<std::string> all{kKeyGuardProcessName};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    if (passed >= 0) posix_spawn_file_actions_adddup2(&actions, passed, 3);
    // Nothing else of ours: a serial port held open by the guard would not hang up.
    posix_spawn_file_actions_addclosefrom_np(&actions, passed >= 0 ? 4 : 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // A session of its own: a signal to this program's process group, or the
    // terminal's, does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (passed >= 0) ::close(passed);
    if (rc != 0) {
        ::close(sv[0]);
        error = "keying guard " + program + ": " + std::strerror(rc);
        return false;
    }
    // Keying starts only once the guard stands: it answers 'R' when it has
    // read its arguments and ignores the signals it must outlive.
    char ready = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    ssize_t n = -1;
    while (WaitFor(sv[0], POLLIN, deadline)) {
        n = ::recv(sv[0], &ready, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        break;
    }
    if (n != 1 || ready != 'R') {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(sv[0]);
        error = "keying guard " + program + (n == 0 ? std::string(": ended at start") : ": not ready within 2 s");
        return false;
    }
    pid_ = pid;
    ended_.store(false);
    fd_.store(sv[0]);
    return true;
}

void KeyGuard::Keyed(bool on) noexcept {
    int fd = fd_.load();
    if (fd < 0) return;
    int saved = errno;
    if (::send(fd, on ? "1" : "0", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        ended_.store(true);
    errno = saved;
}

bool KeyGuard::Ended() const {
    int fd = fd_.load();
    if (fd < 0) return false;
    if (ended_.load()) return true;
    // The guard sends nothing after its ready byte: anything readable is its
    // hang-up.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && p.revents != 0) ended_.store(true);
    return ended_.load();
}

void KeyGuard::Stop() {
    int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
    if (pid_ <= 0) return;
    // A guard told "released" ends at once; one that releases may take seconds.
    const auto end = Clock::now() + std::chrono::milliseconds(100);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > end) {
            std::lock_guard<std::mutex> lock(ProgramLock());
            Unreaped().push_back(pid_);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
}

namespace {

// What the guard releases, and how.
struct Release {
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    int hid = -1;
    std::vector<unsigned char> report;
    std::string device;

    bool Send() const {
        if (hid >= 0) {
            ssize_t n;
            do {
                n = ::write(hid, report.data(), report.size());
            } while (n < 0 && errno == EINTR);
            if (n == static_cast<ssize_t>(report.size())) return true;
            std::fprintf(stderr, "tamblin-pttguard: %s: the release report could not be written\n", device.c_str());
            return false;
        }
        // Once, then once more on a new connection.
        if (ReleaseRigctld(addr, addrLen) || ReleaseRigctld(addr, addrLen)) return true;
        std::fprintf(stderr, "tamblin-pttguard: rigctld at %s: release not confirmed\n", device.c_str());
        return false;
    }
};

bool ParseLimit(const char* text, int& seconds) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 7 * 24 * 3600) return false;
    seconds = static_cast<int>(v);
    return true;
}

}  // namespace

int RunKeyGuard(int argc, char** argv) {
    (void)::prctl(PR_SET_NAME, kKeyGuardProcessName, 0, 0, 0);
    // Every signal a user may send by mistake (Ctrl+C, Ctrl+Z, a closed
    // terminal, a `kill` meant for the program) leaves it standing; only
    // SIGKILL ends it, and SIGSTOP, which none can refuse, pauses it.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP && sig != SIGCHLD) (void)::signal(sig, SIG_IGN);
    const std::string method = argc >= 2 ? argv[1] : "";
    Release release;
    int limit = 0;
    std::string error;
    if (method == "rigctld" && argc == 4 && ParseLimit(argv[3], limit)) {
        release.device = argv[2];
        if (!ParseRigctldAddress(argv[2], release.addr, release.addrLen, error)) {
            std::fprintf(stderr, "tamblin-pttguard: %s\n", error.c_str());
            return 2;
        }
    } else if (method == "cm108" && argc == 5 && ParseLimit(argv[4], limit)) {
        // The program's own descriptor of the node, handed over: nothing is
        // opened by name, which could be another device by now.
        release.device = argv[2];
        release.hid = 3;
        struct stat st {};
        if (::fstat(release.hid, &st) != 0 || !S_ISCHR(st.st_mode) || !ParseHex(argv[3], release.report)) {
            std::fprintf(stderr, "tamblin-pttguard: %s: cannot be used\n", argv[2]);
            return 2;
        }
    } else {
        std::fprintf(stderr, "usage: tamblin-pttguard rigctld HOST:PORT LIMIT_S | cm108 NODE REPORT LIMIT_S\n");
        return 2;
    }
    if (::send(0, "R", 1, MSG_NOSIGNAL) != 1) return 2;

    bool keyed = false;
    Clock::time_point until{};
    for (;;) {
        const bool timed = keyed && limit > 0;
        pollfd p{0, POLLIN, 0};
        int r = ::poll(&p, 1, timed ? MillisecondsUntil(until) : -1);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            if (!timed || Clock::now() < until) continue;
            // Keyed past the limit: the program is stopped or hung, or did not
            // end the transmission. Released once; a new '1' starts again.
            std::fprintf(stderr, "tamblin-pttguard: %s: keyed for %d s, released\n", release.device.c_str(), limit);
            (void)release.Send();
            keyed = false;
            continue;
        }
        char buf[64];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '1' && !keyed) {
                keyed = true;
                until = Clock::now() + std::chrono::seconds(limit);
            }
            if (buf[i] == '0') keyed = false;
        }
    }
    if (!keyed) return 0;  // closed after a release: the normal end
    return release.Send() ? 0 : 1;
}

}  // namespace platform
