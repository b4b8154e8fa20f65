#include "platform/linux/RigctldAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace platform {

// Names are not looked up: a slow name server would hold the window far longer
// than it may wait.
bool ParseRigctldAddress(const std::string& text, sockaddr_storage& out, socklen_t& len, std::string& error) {
    error = text + ": not an address of the form HOST:PORT (an IP address or localhost)";
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon > 6) return false;
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    unsigned port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) return false;
    if (host == "localhost") host = "127.0.0.1";
    out = {};
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&out);
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) != 1) return false;
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&out);
        if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return false;
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *a4;
    }
    error.clear();
    return true;
}

}  // namespace platform
