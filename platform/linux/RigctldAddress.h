#pragma once
// Where rigctld listens, as the settings and the command line name it.
#include <sys/socket.h>

#include <string>

namespace platform {

// "HOST:PORT" with HOST a numeric IPv4 address, "[IPv6]" or "localhost"; false
// with the reason in `error` for anything else.
bool ParseRigctldAddress(const std::string& text, sockaddr_storage& out, socklen_t& len, std::string& error);

}  // namespace platform
