#include "platform/Canvas.h"

#include <algorithm>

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
    // Clip the source to the canvas and move the destination with it.
    int sl = std::max(src.left, 0), st = std::max(src.top, 0);
    int sr = std::min(src.right, width_), sb = std::min(src.bottom, height_);
    int dx = dst.left - src.left, dy = dst.top - src.top;
    int w = sr - sl, h = sb - st;
    if (w <= 0 || h <= 0) return;
    scratch_.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(&pixels_[static_cast<size_t>(st + y) * width_ + sl], w, &scratch_[static_cast<size_t>(y) * w]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(sl + x + dx, st + y + dy, scratch_[static_cast<size_t>(y) * w + x]);
}

void MemoryCanvas::SetHeight(int height) {
    if (height < 0) height = 0;
    pixels_.resize(static_cast<size_t>(width_) * height, fill_);
    height_ = height;
}

}  // namespace platform
