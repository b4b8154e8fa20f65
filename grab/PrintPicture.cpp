#include "grab/PrintPicture.h"

#include <algorithm>
#include <ctime>

#include "platform/Canvas.h"
#include "platform/Decimal.h"
#include "station/Rig.h"
#include "tx/HellSynth.h"

namespace app {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr int kSpaceWidth = 4;
constexpr int kMinuteTick = 3;

QRgb ToRgb(platform::Colour c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

const tx::HellGlyph* GlyphOf(char ch) {
    const tx::HellGlyph* g = tx::HellFont(static_cast<uint8_t>(ch));
    return g ? g : tx::HellFont('?');
}

void CopyCanvas(QImage& image, int left, int top, const platform::Canvas& canvas) {
    for (int y = 0; y < canvas.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(top + y));
        for (int x = 0; x < canvas.Width(); ++x) line[left + x] = ToRgb(canvas.Pixel(x, y));
    }
}

void Put(QImage& image, int x, int y) {
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) image.setPixel(x, y, kBlack);
}

}  // namespace

PictureLayout LayoutFor(int printWidth, int printHeight, int waterfallWidth, int waterfallHeight) {
    PictureLayout l;
    l.printWidth = printWidth;
    l.printHeight = printHeight;
    l.waterfallWidth = waterfallWidth;
    l.waterfallHeight = waterfallHeight;
    l.width = std::max(printWidth, waterfallWidth);
    l.printTop = kHeaderHeight;
    l.rulerTop = l.printTop + printHeight;
    l.waterfallTop = l.rulerTop + kRulerHeight;
    l.height = l.waterfallTop + waterfallHeight;
    return l;
}

std::string SpeedText(int speedIndex) {
    static const char* const kTexts[] = {"Aircraft Ref. Mode", "3 Char/min", "1.5 Char/min", "0.75 Char/min"};
    return speedIndex >= 0 && speedIndex <= 3 ? kTexts[speedIndex] : "";
}

std::string FormatUtc(rx::UtcMs ms, const char* format) {
    if (ms == rx::kNoTime) return "-";
    int64_t s = ms / 1000;
    if (ms % 1000 < 0) --s;
    const std::time_t seconds = static_cast<std::time_t>(s);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm)) return "-";
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

int TextWidth(const std::string& text) {
    int w = 0;
    for (char ch : text) w += ch == ' ' ? kSpaceWidth : static_cast<int>(GlyphOf(ch)->width) + 1;
    return w;
}

int DrawText(QImage& image, int x, int top, const std::string& text, bool half) {
    const int x0 = x;
    for (char ch : text) {
        if (ch == ' ') {
            x += kSpaceWidth;
            continue;
        }
        const tx::HellGlyph& g = *GlyphOf(ch);
        for (uint32_t c = 0; c < g.width; ++c) {
            const uint32_t word = g.columns[c];
            // Bit 0 is the bottom row; halved, each row pair becomes one row.
            for (int r = 0; r < 14; ++r) {
                if (!((word >> r) & 1u)) continue;
                const int y = half ? top + 6 - r / 2 : top + 13 - r;
                Put(image, x + static_cast<int>(c), y);
            }
        }
        x += static_cast<int>(g.width) + 1;
    }
    return x - x0;
}

QImage RenderRuler(const rx::PrintClock& clock, int speedIndex) {
    const int w = clock.Width();
    QImage ruler(w, kRulerHeight, QImage::Format_RGB32);
    ruler.fill(kWhite);
    const int labelEvery = speedIndex == 0 ? 1 : 10;
    for (int x = 0; x < w; ++x) {
        if (!clock.MinuteStartsAt(x)) continue;
        const int64_t minute = rx::MinuteOf(clock.At(x));
        const bool labelled = minute % labelEvery == 0;
        const int length = labelled ? kRulerHeight - 1 : kMinuteTick;
        for (int y = 0; y < length; ++y) ruler.setPixel(x, y, kBlack);
        if (!labelled) continue;
        const std::string label = FormatUtc(minute * 60000, "%H:%M");
        const int tw = TextWidth(label);
        // Right of the tick; left of it where the print ends.
        const int lx = x + 3 + tw <= w ? x + 3 : x - 2 - tw;
        DrawText(ruler, lx, kMinuteTick + 1, label, true);
    }
    return ruler;
}

QImage RenderPrintPicture(const PrintHeader& header, const platform::Canvas& print,
                          const platform::Canvas& waterfall, const rx::PrintClock& clock) {
    const PictureLayout l = LayoutFor(print.Width(), print.Height(), waterfall.Width(), waterfall.Height());
    QImage image(l.width, l.height, QImage::Format_RGB32);
    image.fill(kWhite);

    std::string line1 = header.callsign.empty() ? "" : header.callsign + "   ";
    line1 += platform::FixedText(header.cursorHz, 3) + " Hz   ";
    if (header.radioHz) line1 += station::KilohertzText(*header.radioHz) + "   ";
    line1 += SpeedText(header.speedIndex);
    const std::string line2 = FormatUtc(clock.Oldest()) + " - " + FormatUtc(clock.Newest()) + " UTC";
    // Two lines of the font and a half-height third fill the 40 rows.
    DrawText(image, 4, 2, line1, false);
    DrawText(image, 4, 17, line2, false);
    if (!header.heard.empty()) DrawText(image, 4, 32, header.heard, true);

    CopyCanvas(image, 0, l.printTop, print);
    const QImage ruler = RenderRuler(clock, header.speedIndex);
    for (int y = 0; y < ruler.height(); ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(ruler.constScanLine(y)), std::min(ruler.width(), l.width),
                    reinterpret_cast<QRgb*>(image.scanLine(l.rulerTop + y)));
    CopyCanvas(image, 0, l.waterfallTop, waterfall);
    return image;
}

}  // namespace app
