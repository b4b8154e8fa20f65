#pragma once
// Reads the parts of a saved print picture back.
#include <QImage>
#include <cstdint>
#include <vector>

#include "grab/PrintPicture.h"
#include "platform/Types.h"
#include "support/HellReader.h"

namespace testing_support {

// A picture pixel as the program's 0x00BBGGRR colour.
inline platform::Colour PicturePixel(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return static_cast<platform::Colour>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

// The text of print band `band` in the print rectangle of a picture whose print
// is `printHeight` rows high.
inline HellReading ReadPicturePrint(const QImage& image, int printHeight, int band) {
    const app::PictureLayout l = app::LayoutFor(521, printHeight, 600, 81);
    return ReadHellPrint(l.printWidth, [&](int x, int y) { return PicturePixel(image, x, l.printTop + y); }, band);
}

struct RulerTick {
    int x;           // left pixel of the print column
    int64_t minute;  // UTC minutes since 1970 that start in it
};

// Where the minute ticks belong after `ticks` analysis ticks of `samplesPerTick`
// samples from UTC `startMs` on, worked out from the tick clock alone: tick i
// ends at start + (i + 1) ticks of audio; 7 ticks fill one 2-pixel print column,
// the newest at x = 517 (515 once it is finished: the print has scrolled) and
// each one before it 2 pixels further left. A column
// gets a tick when a minute starts after its left neighbour's audio ended and
// no later than its own audio ended.
inline std::vector<RulerTick> ExpectedRulerTicks(int64_t startMs, int ticks, int samplesPerTick) {
    auto tickEnd = [&](int i) { return startMs + int64_t{i + 1} * samplesPerTick * 1000 / 11025; };
    std::vector<int64_t> end;  // end of each column's audio, oldest first
    for (int k = 0; 7 * k < ticks; ++k) end.push_back(tickEnd(std::min(7 * k + 6, ticks - 1)));
    std::vector<RulerTick> out;
    const int n = static_cast<int>(end.size());
    for (int k = 1; k < n; ++k) {
        const int x = 517 - 2 * (n - 1 - k) - (ticks % 7 == 0 ? 2 : 0);
        auto minute = [](int64_t ms) { return ms / 60000; };
        if (x >= 2 && minute(end[k]) > minute(end[k - 1])) out.push_back({x, minute(end[k])});
    }
    return out;
}

// Checks a ruler strip against the expected ticks: a tick pixel on the top row
// exactly at each of them, the full height where the minute is labelled.
inline int RulerMismatches(const QImage& ruler, const std::vector<RulerTick>& expected, int labelEvery) {
    int bad = 0;
    std::vector<bool> want(static_cast<size_t>(ruler.width()), false);
    for (const RulerTick& t : expected) {
        want[static_cast<size_t>(t.x)] = true;
        const bool labelled = t.minute % labelEvery == 0;
        bad += (PicturePixel(ruler, t.x, ruler.height() - 2) == 0) != labelled;
    }
    for (int x = 0; x < ruler.width(); ++x) bad += (PicturePixel(ruler, x, 0) == 0) != want[static_cast<size_t>(x)];
    return bad;
}

}  // namespace testing_support
