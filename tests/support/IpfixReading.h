#pragma once
// Reads PSK Reporter's IPFIX datagrams by the layout of its developer page,
// independently of the program's encoder: the header, the templates a
// datagram defines (kept for the later ones) and each data record as named
// values. Also a loopback UDP receiver that records every datagram.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct IpfixRecord {
    uint16_t set = 0;                            // the template id
    std::map<std::string, std::string> text;     // string fields by name
    std::map<std::string, uint64_t> number;      // number fields by name
};

struct IpfixDatagram {
    bool ok = false;  // every length consistent, every set's template known
    uint32_t exportTime = 0, sequence = 0, domain = 0;
    int templates = 0;  // template records defined in it
    std::vector<IpfixRecord> records;
};

class IpfixReader {
public:
    IpfixDatagram Read(const std::vector<uint8_t>& d) {
        IpfixDatagram out;
        if (d.size() < 16 || U16(d, 0) != 10 || U16(d, 2) != d.size()) return out;
        out.exportTime = U32(d, 4);
        out.sequence = U32(d, 8);
        out.domain = U32(d, 12);
        size_t at = 16;
        while (at + 4 <= d.size()) {
            const uint16_t id = U16(d, at), len = U16(d, at + 2);
            if (len < 4 || at + len > d.size()) return out;
            const size_t end = at + len;
            size_t p = at + 4;
            if (id == 2 || id == 3) {
                // Template records until only padding is left.
                while (p + 4 <= end && U16(d, p) != 0) {
                    const uint16_t tid = U16(d, p), count = U16(d, p + 2);
                    p += id == 3 ? 6 : 4;
                    std::vector<Field> fields;
                    for (int i = 0; i < count; ++i) {
                        if (p + 4 > end) return out;
                        Field f;
                        f.id = U16(d, p) & 0x7FFF;
                        f.length = U16(d, p + 2);
                        f.enterprise = (U16(d, p) & 0x8000) ? U32(d, p + 4) : 0;
                        p += (U16(d, p) & 0x8000) ? 8 : 4;
                        fields.push_back(f);
                    }
                    templates_[tid] = fields;
                    ++out.templates;
                }
            } else {
                const auto t = templates_.find(id);
                if (t == templates_.end()) return out;
                // Records while four bytes or more are left; less is padding.
                while (end - p >= 4) {
                    IpfixRecord r;
                    r.set = id;
                    for (const Field& f : t->second) {
                        if (f.length == 0xFFFF) {
                            if (p + 1 > end || p + 1 + d[p] > end) return out;
                            r.text[Name(f)] = std::string(d.begin() + static_cast<long>(p) + 1,
                                                          d.begin() + static_cast<long>(p) + 1 + d[p]);
                            p += 1 + d[p];
                        } else {
                            if (p + f.length > end) return out;
                            uint64_t v = 0;
                            for (int i = 0; i < f.length; ++i) v = v << 8 | d[p + i];
                            r.number[Name(f)] = v;
                            p += f.length;
                        }
                    }
                    out.records.push_back(r);
                }
                for (; p < end; ++p)
                    if (d[p] != 0) return out;
            }
            at = end;
        }
        out.ok = at == d.size();
        return out;
    }

private:
    struct Field {
        uint16_t id = 0, length = 0;
        uint32_t enterprise = 0;
    };
    static std::string Name(const Field& f) {
        if (f.enterprise == 0 && f.id == 150) return "flowStartSeconds";
        if (f.enterprise != 30351) return "?" + std::to_string(f.enterprise) + "." + std::to_string(f.id);
        static const char* names[] = {"",          "senderCallsign",    "receiverCallsign",  "senderLocator",
                                      "receiverLocator", "frequency",  "sNR",               "iMD",
                                      "decodingSoftware", "antennaInformation", "mode",     "informationSource"};
        return f.id < 12 ? names[f.id] : "30351." + std::to_string(f.id);
    }
    static uint16_t U16(const std::vector<uint8_t>& d, size_t at) {
        return static_cast<uint16_t>(d[at] << 8 | d[at + 1]);
    }
    static uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
        return static_cast<uint32_t>(U16(d, at)) << 16 | U16(d, at + 2);
    }
    std::map<uint16_t, std::vector<Field>> templates_;
};

// A UDP socket on 127.0.0.1 that records what arrives.
class UdpReceiver {
public:
    // A free port when `port` is 0.
    explicit UdpReceiver(int port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpReceiver() { Close(); }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Port() const { return port_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // The next datagram within `ms`; empty when none came. `fromPort` its source port.
    std::vector<uint8_t> Receive(int ms, int* fromPort = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, ms) != 1) return {};
        std::vector<uint8_t> buf(65536);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return {};
        if (fromPort) *fromPort = ntohs(from.sin_port);
        buf.resize(static_cast<size_t>(n));
        return buf;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace testing_support
