#include "platform/linux/KeyGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    const std::string beside = dir + kGuardName;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return dir + TAMBLIN_GUARD_FROM_BIN + "/" + kGuardName;
}

void SetKeyGuardProgram(const std::string& path) {
    std::lock_guard<std::mutex> lock(ProgramLock());
    ProgramOverride() = path;
}

bool KeyGuard::Start(const std::vector<std::string>& args, std::string& error) {
    Stop();
    ReapEnded();
    int sv[2];
    // A socket pair rather than a pipe: a send can refuse SIGPIPE itself.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error = std::string("keying guard: ") + std::strerror(errno);
        return false;
    }
    const std::string program = KeyGuardProgram();
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    // Nothing else of ours: a serial port held open by the guard would not hang up.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        error = "keying guard " + program + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    fd_.store(sv[0]);
    return true;
}

void KeyGuard::Keyed(bool on) noexcept {
    int fd = fd_.load();
    if (fd < 0) return;
    int saved = errno;
    (void)::send(fd, on ? "1" : "0", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    errno = saved;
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

int RunKeyGuard(int argc, char** argv) {
    // Ctrl+C, Ctrl+Z and a closed terminal reach the whole process group; the
    // guard stays until its keyer has gone.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGQUIT}) ::signal(sig, SIG_IGN);
    const std::string method = argc >= 3 ? argv[1] : "";
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    int hid = -1;
    std::vector<unsigned char> release;
    std::string error;
    if (method == "rigctld" && argc == 3) {
        if (!ParseRigctldAddress(argv[2], addr, addrLen, error)) {
            std::fprintf(stderr, "tamblin-pttguard: %s\n", error.c_str());
            return 2;
        }
    } else if (method == "cm108" && argc == 4) {
        // A descriptor of its own, opened now: the node may be gone from view later.
        hid = ::open(argv[2], O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (hid < 0 || !ParseHex(argv[3], release)) {
            std::fprintf(stderr, "tamblin-pttguard: %s: cannot be used\n", argv[2]);
            return 2;
        }
    } else {
        std::fprintf(stderr, "usage: tamblin-pttguard rigctld HOST:PORT | cm108 NODE REPORT\n");
        return 2;
    }

    bool keyed = false;
    for (;;) {
        char buf[64];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '1') keyed = true;
            if (buf[i] == '0') keyed = false;
        }
    }
    if (!keyed) return 0;  // closed after a release: the normal end

    if (hid >= 0) {
        ssize_t n;
        do {
            n = ::write(hid, release.data(), release.size());
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(release.size())) return 0;
        std::fprintf(stderr, "tamblin-pttguard: %s: the release report could not be written\n", argv[2]);
        return 1;
    }
    // Once, then once more on a new connection.
    if (ReleaseRigctld(addr, addrLen) || ReleaseRigctld(addr, addrLen)) return 0;
    std::fprintf(stderr, "tamblin-pttguard: rigctld at %s: release not confirmed\n", argv[2]);
    return 1;
}

}  // namespace platform
