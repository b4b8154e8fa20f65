#pragma once
// The heard log: one tab-separated line per message read off the air, appended
// to a UTF-8 file that is never rewritten, and the same line for standard
// output. No window classes, so the headless receiver writes it too.
#include <functional>
#include <optional>
#include <string>

#include "rx/PrintClock.h"
#include "rx/Heard.h"

namespace app {

inline constexpr const char* kHeardHeader =
    "utc_start\tutc_end\trf_hz\taudio_hz\tband\tmode\tconfidence\tquality\ttext";

// "2026-12-15T20:30:12Z"; empty for kNoTime.
std::string IsoUtc(rx::UtcMs ms);
// The message's characters as text. Text read off the air is untrusted: a
// character that is not printable ASCII becomes U+FFFD, so that no tab, line
// break or stray byte can reach a log, a terminal or a window.
std::string HeardText(const rx::HeardMessage& message);
// A text as a tab-separated line's cell that spreadsheets and quote-aware
// readers take as it is: a text starting with " (which would open a quoted
// field swallowing the lines after it), = + - @ (a formula) or ' (this rule's
// own mark) gets an apostrophe before it. Dropping the first character of a
// cell that starts with an apostrophe gives the text back.
std::string SpreadsheetCell(const std::string& text);
// One digit per character: its confidence times ten, rounded down, 9 at most.
std::string QualityDigits(const rx::HeardMessage& message);
// The log line of a message heard at `audioHz`, without the line break;
// `rfHz` empty when the radio's dial is not known. Its text is a
// SpreadsheetCell.
std::string HeardLine(const rx::HeardMessage& message, double audioHz, std::optional<double> rfHz = std::nullopt);

class HeardLog {
public:
    using Warn = std::function<void(const std::string& text)>;
    explicit HeardLog(Warn warn);
    // The file; empty or "-" for no log. Its folder is made when needed.
    void SetPath(const std::string& path);
    const std::string& Path() const { return path_; }
    // Appends `line` and a line break; a file this makes starts with the
    // header. A link, a FIFO or anything else but a regular file is refused,
    // never followed or waited on. A failure (a full disk, a file that cannot
    // be written) warns once, until a line is written again; false when not
    // written.
    bool Append(const std::string& line);

    // For tests: called after a write that stopped part way, before the part
    // is dealt with (to stand in for another program appending then). Empty
    // to reset.
    static void SetAfterShortWriteHook(std::function<void()> hook);

private:
    bool Write(const std::string& line, std::string& error);

    std::string path_;
    Warn warn_;
    bool warned_ = false;
};

}  // namespace app
