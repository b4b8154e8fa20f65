#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

SmallFile ReadSmallFile(const std::string& path) {
    SmallFile r;
    // Non-blocking: a FIFO opens at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.missing = errno == ENOENT;
        r.reason = std::strerror(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.reason = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        r.reason = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        r.reason = "not a regular file";
    } else {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                r.reason = std::strerror(errno);
                break;
            }
            if (n == 0) {
                r.ok = true;
                break;
            }
            r.text.append(buf, static_cast<std::size_t>(n));
            if (r.text.size() > kSmallFileLimit) {
                r.reason = "larger than 64 KiB";
                break;
            }
        }
    }
    ::close(fd);
    if (!r.ok) r.text.clear();
    return r;
}

}  // namespace platform
