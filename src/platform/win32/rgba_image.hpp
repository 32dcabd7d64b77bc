#pragma once
#include <cstdint>
#include <vector>

namespace qmk::win {

// 8-bit straight (not premultiplied) RGBA pixels, rows top to bottom, width * height * 4
// bytes.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

} // namespace qmk::win
