#include "platform/Warning.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

void PrintWarning(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

WarningHandler& Handler() {
    static WarningHandler handler = PrintWarning;
    return handler;
}

}  // namespace

void ShowWarning(const std::string& caption, const std::string& text) {
    WarningHandler h = Handler();  // a copy: the box may replace the handler while open
    if (h) h(caption, text);
}

WarningHandler SetWarningHandler(WarningHandler handler) {
    return std::exchange(Handler(), handler ? std::move(handler) : WarningHandler(PrintWarning));
}

}  // namespace platform
