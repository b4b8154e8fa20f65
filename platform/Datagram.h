#pragma once
// Datagrams to one host and port: a UDP socket kept for a whole run, so every
// datagram leaves from the same source port. Blocking: used off the window's
// thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class DatagramLink {
public:
    virtual ~DatagramLink() = default;
    // Resolves `host` (a name or a numeric address) and points a socket at
    // `port`. false, with the reason in `error`, when the name is unknown or
    // no socket can be had.
    virtual bool Open(const std::string& host, int port, std::string& error) = 0;
    virtual bool IsOpen() const = 0;
    // Sends one datagram, then waits up to `waitMs` for the peer's refusal (a
    // closed port answers at once on a near network). false, with the reason,
    // when it was refused or could not be sent; the link stays open.
    virtual bool Send(const std::vector<uint8_t>& datagram, int waitMs, std::string& error) = 0;
    virtual void Close() = 0;
};

}  // namespace platform
