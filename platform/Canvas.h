#pragma once
#include <vector>

#include "platform/Types.h"

namespace platform {

// The drawing surface of an image control. A pixel outside the image is ignored.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetPixel(int x, int y, Colour c) = 0;
    virtual Colour Pixel(int x, int y) const = 0;
    // Copies src onto dst of the same canvas (a plain source copy); both rectangles
    // have the same size. Overlapping copies behave as if through a temporary.
    virtual void CopyRect(const Rect& dst, const Rect& src) = 0;
};

// Plain in-memory canvas, also the pixel store of the window's image widget.
class MemoryCanvas : public Canvas {
public:
    MemoryCanvas(int width, int height, Colour fill = 0xFFFFFF);
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetPixel(int x, int y, Colour c) override;
    Colour Pixel(int x, int y) const override;
    void CopyRect(const Rect& dst, const Rect& src) override;
    // Changes the height; rows kept keep their pixels, new rows get the fill colour.
    void SetHeight(int height);
    const Colour* Data() const { return pixels_.data(); }

private:
    int width_;
    int height_;
    Colour fill_;
    std::vector<Colour> pixels_;
};

}  // namespace platform
