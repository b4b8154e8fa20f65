#pragma once
#include <functional>
#include <string>

namespace platform {

// A modal warning box: no owner window, warning icon, one OK button.
// The window installs the real box; tests install a recorder so nothing blocks.
using WarningHandler = std::function<void(const std::string& caption, const std::string& text)>;

void ShowWarning(const std::string& caption, const std::string& text);
// Returns the handler that was installed before.
WarningHandler SetWarningHandler(WarningHandler handler);

// A warning box that does not wait for the operator: the window stays usable
// behind it (a transmission can still be ended). Same handler type as above.
void ShowNotice(const std::string& caption, const std::string& text);
WarningHandler SetNoticeHandler(WarningHandler handler);

// The application's exception display: an error box with the exception's message.
using ExceptionHandler = std::function<void(const std::string& message)>;

void ShowException(const std::string& message);
ExceptionHandler SetExceptionHandler(ExceptionHandler handler);

}  // namespace platform
