#include "platform/Decimal.h"

#include <charconv>

namespace platform {

std::string FixedText(double value, int decimals) {
    char buf[400];  // the largest double in fixed notation, with its decimals
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

std::optional<double> ParseDecimal(std::string_view text) {
    // from_chars takes no '+'; a sign stands before the digits only.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace platform
