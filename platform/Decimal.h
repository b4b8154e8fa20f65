#pragma once
// Numbers as text where another program reads them or wrote them: file names,
// logs, pages, standard output, tamblin.conf and peers such as rigctld. Always
// with a decimal point, whatever the operator's locale: printf and strtod
// follow LC_NUMERIC, which Qt sets from the environment at start-up. Numbers
// shown in the window may follow the locale; these never do.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `value` with exactly `decimals` digits after the point ("1000.314"), rounded.
std::string FixedText(double value, int decimals);
// The whole of `text` as a number: an optional sign, digits, an optional
// point with digits, an optional exponent ("10141000.000000", "-3", "1e3").
// Nothing when it is anything else, also for a decimal comma; "inf" and "nan"
// pass, for the caller's range check to refuse.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace platform
