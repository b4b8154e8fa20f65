#include "platform/linux/LinuxDevices.h"
// Placeholder until termios keying lands.
namespace platform {
std::unique_ptr<SerialPort> MakeTermiosSerialPort() { return nullptr; }
}  // namespace platform
