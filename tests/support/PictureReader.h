#pragma once
// Reads the parts of a saved print picture back.
#include <QImage>

#include "app/PrintPicture.h"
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

}  // namespace testing_support
