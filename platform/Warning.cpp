#include "platform/Warning.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

void PrintWarning(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void PrintException(const std::string& message) { std::fprintf(stderr, "error: %s\n", message.c_str()); }

WarningHandler& Warnings() {
    static WarningHandler handler = PrintWarning;
    return handler;
}

WarningHandler& Notices() {
    static WarningHandler handler = PrintWarning;
    return handler;
}

ExceptionHandler& Exceptions() {
    static ExceptionHandler handler = PrintException;
    return handler;
}

}  // namespace

void ShowWarning(const std::string& caption, const std::string& text) {
    WarningHandler h = Warnings();  // a copy: the box may replace the handler while open
    if (h) h(caption, text);
}

WarningHandler SetWarningHandler(WarningHandler handler) {
    return std::exchange(Warnings(), handler ? std::move(handler) : WarningHandler(PrintWarning));
}

void ShowNotice(const std::string& caption, const std::string& text) {
    WarningHandler h = Notices();
    if (h) h(caption, text);
}

WarningHandler SetNoticeHandler(WarningHandler handler) {
    return std::exchange(Notices(), handler ? std::move(handler) : WarningHandler(PrintWarning));
}

void ShowException(const std::string& message) {
    ExceptionHandler h = Exceptions();
    if (h) h(message);
}

ExceptionHandler SetExceptionHandler(ExceptionHandler handler) {
    return std::exchange(Exceptions(), handler ? std::move(handler) : ExceptionHandler(PrintException));
}

}  // namespace platform
