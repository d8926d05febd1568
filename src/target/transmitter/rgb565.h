// The 8-bit channels an RGB565 colour shows as, on the window and in every
// picture of the screen alike: each channel's bits become the high bits of
// its byte, the low bits zero. One conversion, so that the targets'
// pictures of one screen agree. No libpng here: the browser edition
// includes it alone.
#pragma once

#include <cstdint>

namespace vextu {

// A pixel as the screen shows it: the one RGB type of every target and
// picture.
struct Rgb888 {
    uint8_t r, g, b;
};

constexpr bool operator==(Rgb888 a, Rgb888 b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

constexpr bool operator!=(Rgb888 a, Rgb888 b) { return !(a == b); }

} // namespace vextu

constexpr vextu::Rgb888 rgb565_to_rgb888(unsigned c) {
    return {uint8_t((c >> 8) & 0xF8), uint8_t((c >> 3) & 0xFC), uint8_t((c << 3) & 0xFF)};
}
