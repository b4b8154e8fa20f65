#pragma once
// Whether a folder can be trusted with what decides the keying and runs
// programs: settings found in the working folder, a keying guard beside the
// program.
#include <string>

namespace platform {

// True when `folder` belongs to this user (or to root) and no one else can
// write to it; false with the reason in `why` ("/srv/x is writable by others").
bool IsPrivateFolder(const std::string& folder, std::string& why);

}  // namespace platform
