#pragma once
// PNG to 8-bit RGBA pixels through the Windows Imaging Component. The calling thread must
// have COM initialised.
#include <cstdint>
#include <span>

#include "platform/result.hpp"
#include "platform/win32/rgba_image.hpp"

namespace qmk::win {

// The first frame of `png`, converted to straight (not premultiplied) RGBA.
Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png);

} // namespace qmk::win
