#include "platform/Canvas.h"

#include <algorithm>
#include <cstring>

namespace platform {

MemoryCanvas::MemoryCanvas(int width, int height, Colour fill)
    : width_(width), height_(height), fill_(fill),
      pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}

void MemoryCanvas::SetPixel(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = c;
}

Colour MemoryCanvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

void MemoryCanvas::CopyRect(const Rect& dst, const Rect& src) {
    // Clip the source to the canvas, then to where its pixels land on it.
    const int dx = dst.left - src.left, dy = dst.top - src.top;
    const int sl = std::max({src.left, 0, -dx}), st = std::max({src.top, 0, -dy});
    const int sr = std::min({src.right, width_, width_ - dx}), sb = std::min({src.bottom, height_, height_ - dy});
    const int w = sr - sl, h = sb - st;
    if (w <= 0 || h <= 0) return;
    // Whole rows, in the order that reads every row before it is overwritten;
    // memmove copes with the overlap inside a row.
    auto row = [&](int y) {
        std::memmove(&pixels_[static_cast<size_t>(st + y + dy) * width_ + sl + dx],
                     &pixels_[static_cast<size_t>(st + y) * width_ + sl], static_cast<size_t>(w) * sizeof(Colour));
    };
    if (dy > 0)
        for (int y = h - 1; y >= 0; --y) row(y);
    else
        for (int y = 0; y < h; ++y) row(y);
}

void MemoryCanvas::SetHeight(int height) {
    if (height < 0) height = 0;
    pixels_.resize(static_cast<size_t>(width_) * height, fill_);
    height_ = height;
}

}  // namespace platform
