#include "platform/linux/UdpLink.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/Deadline.h"

namespace platform {
namespace {

class UdpLink : public DatagramLink {
public:
    ~UdpLink() override { Close(); }

    bool Open(const std::string& host, int port, std::string& error) override {
        Close();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        if (r != 0) {
            error = "cannot find " + host + ": " + ::gai_strerror(r);
            return false;
        }
        error = "no address of " + host + " can be used";
        for (addrinfo* a = found; a; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                error = std::string("cannot make a UDP socket: ") + std::strerror(errno);
                continue;
            }
            // Connected: the kernel then reports a refusing port to this socket.
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                fd_ = fd;
                break;
            }
            error = host + ": " + std::strerror(errno);
            ::close(fd);
        }
        ::freeaddrinfo(found);
        return fd_ >= 0;
    }

    bool IsOpen() const override { return fd_ >= 0; }

    bool Send(const std::vector<uint8_t>& datagram, int waitMs, std::string& error) override {
        if (fd_ < 0) {
            error = "not open";
            return false;
        }
        // A refusal of an earlier datagram still pending is not this one's.
        int stale = 0;
        socklen_t len = sizeof stale;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &stale, &len);
        ssize_t n;
        do {
            n = ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (waitMs > 0 && PollUntil(fd_, 0, -1, Clock::now() + std::chrono::milliseconds(waitMs)) == 1) {
            int e = 0;
            len = sizeof e;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &e, &len);
            if (e != 0) {
                error = std::strerror(e);
                return false;
            }
        }
        return true;
    }

    void Close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<DatagramLink> MakeUdpLink() { return std::make_unique<UdpLink>(); }

}  // namespace platform
