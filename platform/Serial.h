#pragma once
#include <string>

namespace platform {

// The four operations keying needs of a serial port; no data is exchanged.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Opens the port named "COM1".."COM4" for this program alone with DTR and RTS
    // cleared at once. false when it cannot be opened.
    virtual bool Open(const std::string& name) = 0;
    // Sets (true) or clears (false) DTR and RTS together. Failures are quiet.
    virtual void SetLines(bool on) = 0;
    // Closes without changing the lines.
    virtual void Close() = 0;
};

}  // namespace platform
