#include "platform/WholeFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// A new hidden file beside `path`, made with `mode` (less the umask, as any
// new file): its name in `temp`. The umask is never changed, which would race
// with every other thread making a file.
int CreateTemp(const std::string& path, mode_t mode, std::string& temp) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string stem = Folder(path) + "/." + Base(path) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        std::string name = stem;
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Writes the bytes into a new hidden temporary file beside `path`; its name
// in `temp`. `keepMode`: the mode of the file it replaces; else a new file's.
// The file is flushed to disk before it is given its final name.
bool WriteTemp(const std::string& path, const std::string& bytes, std::optional<mode_t> keepMode, std::string& temp,
               std::string& reason) {
    int fd = CreateTemp(path, keepMode ? 0600 : 0666, temp);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    bool ok = !keepMode || fchmod(fd, *keepMode) == 0;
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

// The folder's entry for the new name reaches the disk too: after a power
// cut the file is there under its name, not only its data.
void SyncFolder(const std::string& path) {
    const int fd = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void AtRename() {
    if (BeforeRename()) BeforeRename()();
}

}  // namespace

bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string& reason) {
    // The name itself, not what a link there points to: the link is replaced.
    struct stat st {};
    std::optional<mode_t> mode;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    std::string temp;
    if (!WriteTemp(path, bytes, mode, temp, reason)) return false;
    AtRename();
    if (rename(temp.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    SyncFolder(path);
    return true;
}

NewFileResult CreateWholeFile(const std::string& path, const std::string& bytes, std::string& reason) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return NewFileResult::Exists;
    std::string temp;
    if (!WriteTemp(path, bytes, std::nullopt, temp, reason)) return NewFileResult::Failed;
    AtRename();
    // A hard link gives the final name only when it is free, on every file
    // system that has them; the temporary name then goes.
    if (link(temp.c_str(), path.c_str()) == 0) {
        unlink(temp.c_str());
        SyncFolder(path);
        return NewFileResult::Written;
    }
    const int err = errno;
    if (err != EEXIST && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        SyncFolder(path);
        return NewFileResult::Written;
    }
    const int last = err == EEXIST ? err : errno;
    unlink(temp.c_str());
    if (last == EEXIST) return NewFileResult::Exists;
    reason = std::strerror(last);
    return NewFileResult::Failed;
}

void SetBeforeRenameHook(std::function<void()> hook) { BeforeRename() = std::move(hook); }

}  // namespace platform
