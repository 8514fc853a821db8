#pragma once

#include <cstdint>

namespace reprisa::test {

// The picture picture_client paints, as 0xRRGGBB at (x, y) of its window:
// every pixel differs from its neighbours, so a capture that is shifted,
// flipped or scaled does not match.
inline std::uint32_t picture_pixel(int x, int y) {
    const auto red = static_cast<std::uint32_t>(x & 0xff);
    const auto green = static_cast<std::uint32_t>(y & 0xff);
    const auto blue = static_cast<std::uint32_t>(((x >> 8) * 50 + (y >> 8) * 90 + (x ^ y) * 3) & 0xff);
    return red << 16 | green << 8 | blue;
}

} // namespace reprisa::test
