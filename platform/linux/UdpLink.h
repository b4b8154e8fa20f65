#pragma once
// DatagramLink over a connected UDP socket (IPv4 or IPv6, getaddrinfo).
#include <memory>

#include "platform/Datagram.h"

namespace platform {

std::unique_ptr<DatagramLink> MakeUdpLink();

}  // namespace platform
