#pragma once
// An opaque colour as toolkits and engines take it, one byte per channel.
#include <cstdint>

namespace qmk {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

} // namespace qmk
