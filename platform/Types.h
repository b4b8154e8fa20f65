#pragma once
#include <cstdint>

namespace platform {

// Colours are 0x00BBGGRR values: 0x0000FF is red, 0xFFFF00 is cyan.
using Colour = uint32_t;

// left, top, right, bottom; right and bottom exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace platform
