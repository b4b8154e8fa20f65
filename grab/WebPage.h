#pragma once
// The grabber's web page: after each saved print, "latest.png" (a copy of it)
// and "index.html" in the prints folder, each written under a temporary name
// and renamed, so a web server never serves half a file and a link planted
// under either name is replaced rather than followed. The page is static
// HTML5 without script, reloads itself with a meta refresh and shows every
// text escaped: what the reader took off the air is never markup.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rx/PrintClock.h"
#include "rx/Heard.h"

namespace app {

// A finished message with the audio frequency of its band.
struct WebHeard {
    rx::HeardMessage message;
    double audioHz = 0.0;
    std::optional<double> rfHz = std::nullopt;  // the band on the air, when the radio's dial was known
};

inline constexpr std::size_t kWebHeardShown = 20;
inline constexpr std::size_t kWebPrintsLinked = 24;

struct WebPageContent {
    std::string callsign;            // of this station; may be empty
    std::string printFile;           // the newest print, a name in the same folder
    int printWidth = 0, printHeight = 0;
    rx::UtcMs newest = rx::kNoTime;  // UTC of the print's newest column
    double audioHz = 0.0;            // the cursor's
    std::optional<double> radioHz;   // the cursor on the air, when the radio's dial is known
    int speedIndex = 1;
    int refreshMinutes = 0;          // 0: the page does not reload itself
    float minConfidence = rx::kDefaultMinConfidence;  // characters below it are marked unsure
    std::vector<WebHeard> heard;     // oldest first; the last kWebHeardShown are shown, newest first
    std::vector<std::string> prints;  // file names, newest first; the first kWebPrintsLinked are linked
};

// Text as HTML character data or a quoted attribute value: & < > " ' as
// references, control characters other than tab and line feed as U+FFFD.
std::string EscapeHtml(std::string_view text);
// The page.
std::string RenderWebPage(const WebPageContent& content);
// The saved prints in `folder` (names starting with their UTC time, as the
// grabber names them), newest first.
std::vector<std::string> SavedPrints(const std::string& folder);
// Writes `bytes` to `path` through a temporary file in the same folder that is
// renamed over it; a link at `path` is replaced, not followed. false with
// `error` when it could not be written.
bool WriteReplacing(const std::string& path, std::string_view bytes, std::string& error);

// The page of one receiver: keeps the last messages heard, and after a save
// writes latest.png and index.html beside the print.
class WebPublisher {
public:
    void AddHeard(const rx::HeardMessage& message, double audioHz, std::optional<double> rfHz = std::nullopt);
    const std::deque<WebHeard>& Heard() const { return heard_; }
    // [reader] min_confidence: characters below it are shown unsure.
    float minConfidence = rx::kDefaultMinConfidence;
    // `content` without heard messages and print list, which this fills in;
    // `png` is the print as saved, copied to latest.png without reading the
    // file back by its name. The prints are those of the folder of `savedPath`
    // when it is first published to, and from then on those published: the
    // folder is listed once, not at every save.
    bool Publish(const std::string& savedPath, std::string_view png, WebPageContent content, std::string& error);

private:
    std::deque<WebHeard> heard_;
    std::string listed_;               // the folder whose prints are known
    std::vector<std::string> prints_;  // its prints, newest first
};

}  // namespace app
