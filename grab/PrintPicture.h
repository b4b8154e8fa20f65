#pragma once
// The saved picture of the receiver and the time ruler under the print, drawn
// without a window system (QImage only), so the headless receiver makes the
// same picture as the window. Text uses the Hell font itself, pixel for pixel.
#include <QImage>
#include <optional>
#include <string>

#include "rx/PrintClock.h"

namespace platform {
class Canvas;
}

namespace app {

inline constexpr int kHeaderHeight = 40;  // two lines of 14-pixel text
inline constexpr int kRulerHeight = 12;

// Where the parts of a picture lie; everything flush left.
struct PictureLayout {
    int width = 0, height = 0;
    int printTop = 0, printWidth = 0, printHeight = 0;
    int rulerTop = 0;
    int waterfallTop = 0, waterfallWidth = 0, waterfallHeight = 0;
};
PictureLayout LayoutFor(int printWidth, int printHeight, int waterfallWidth, int waterfallHeight);

struct PrintHeader {
    std::string callsign;
    float cursorHz = 0.0f;
    int speedIndex = 1;
    std::optional<double> radioHz;  // the cursor on the air, when the dial is known
    std::string heard;  // the middle band's last message, a line of its own
};

// "Aircraft Ref. Mode", "3 Char/min", "1.5 Char/min", "0.75 Char/min".
std::string SpeedText(int speedIndex);
// "YYYY-MM-DD HH:MM:SS" (strftime format `format`) of a UTC time.
std::string FormatUtc(rx::UtcMs ms, const char* format = "%Y-%m-%d %H:%M:%S");

// The ruler strip, as wide as the print: a 3-pixel tick at each print column
// where a UTC minute begins, and at every tenth minute (every minute in speed
// mode 0) a full-height tick with the time "HH:MM" beside it.
QImage RenderRuler(const rx::PrintClock& clock, int speedIndex);

// Header (callsign, cursor frequency, radio frequency when known, speed, UTC of the oldest and newest
// print column, in half-height text the last message heard), the print at 1:1, its ruler, the waterfall at 1:1.
QImage RenderPrintPicture(const PrintHeader& header, const platform::Canvas& print,
                          const platform::Canvas& waterfall, const rx::PrintClock& clock);

// Pixel text in the Hell font, black; `half` squeezes its 14 rows into 7.
// Returns the width drawn. Codes outside the font draw as "?".
int DrawText(QImage& image, int x, int top, const std::string& text, bool half);
int TextWidth(const std::string& text);

}  // namespace app
