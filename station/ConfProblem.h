#pragma once
// A problem with tamblin.conf, told on standard error: the file is the
// operator's, so a value that cannot be used is named and ignored, never fatal.
#include <string>

namespace station {

void Complain(const std::string& path, const std::string& what);

}  // namespace station
