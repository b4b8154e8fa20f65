#include "platform/WholeFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

std::function<void()>& BeforeRename() {
    static std::function<void()> hook;
    return hook;
}

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the bytes into a new hidden temporary file beside `path`; its name
// in `temp`. The file is flushed to disk before it is given its final name.
bool WriteTemp(const std::string& path, const std::string& bytes, mode_t mode, std::string& temp,
               std::string& reason) {
    std::string name = Folder(path) + "/." + Base(path) + ".XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    temp = name;
    bool ok = fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (ok) ok = fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        reason = std::strerror(err);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void AtRename() {
    if (BeforeRename()) BeforeRename()();
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string& reason) {
    // The name itself, not what a link there points to: the link is replaced.
    struct stat st {};
    const mode_t mode = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : NewFileMode();
    std::string temp;
    if (!WriteTemp(path, bytes, mode, temp, reason)) return false;
    AtRename();
    if (rename(temp.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

NewFileResult CreateWholeFile(const std::string& path, const std::string& bytes, std::string& reason) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return NewFileResult::Exists;
    std::string temp;
    if (!WriteTemp(path, bytes, NewFileMode(), temp, reason)) return NewFileResult::Failed;
    AtRename();
    // A hard link gives the final name only when it is free, on every file
    // system that has them; the temporary name then goes.
    if (link(temp.c_str(), path.c_str()) == 0) {
        unlink(temp.c_str());
        return NewFileResult::Written;
    }
    const int err = errno;
    if (err != EEXIST && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return NewFileResult::Written;
    const int last = err == EEXIST ? err : errno;
    unlink(temp.c_str());
    if (last == EEXIST) return NewFileResult::Exists;
    reason = std::strerror(last);
    return NewFileResult::Failed;
}

void SetBeforeRenameHook(std::function<void()> hook) { BeforeRename() = std::move(hook); }

}  // namespace platform
