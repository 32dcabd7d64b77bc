#pragma once
// PNG to 8-bit RGBA pixels through the Windows Imaging Component. The calling thread must
// have COM initialised.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace qmk::win {

struct RgbaPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // rows top to bottom, width * height * 4 bytes
};

// The first frame of `png`, converted to straight (not premultiplied) RGBA.
Result<RgbaPixels> decode_png_rgba(std::span<const std::uint8_t> png);

} // namespace qmk::win
