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
    // Clip the source to the canvas, and to where its destination lies on it.
    const int dx = dst.left - src.left, dy = dst.top - src.top;
    const int l = std::max({src.left, 0, -dx}), r = std::min({src.right, width_, width_ - dx});
    const int t = std::max({src.top, 0, -dy}), b = std::min({src.bottom, height_, height_ - dy});
    if (r <= l || b <= t) return;
    // Row by row in the order that reads every source row before it is
    // overwritten (memmove within a row), as if through a temporary: the scrolls
    // of a long run are this program's busiest copying.
    const size_t w = static_cast<size_t>(r - l);
    auto row = [&](int y) {
        std::memmove(&pixels_[static_cast<size_t>(y + dy) * width_ + (l + dx)], &pixels_[static_cast<size_t>(y) * width_ + l],
                     w * sizeof(Colour));
    };
    if (dy <= 0)
        for (int y = t; y < b; ++y) row(y);
    else
        for (int y = b - 1; y >= t; --y) row(y);
}

void MemoryCanvas::SetHeight(int height) {
    if (height < 0) height = 0;
    pixels_.resize(static_cast<size_t>(width_) * height, fill_);
    height_ = height;
}

}  // namespace platform
