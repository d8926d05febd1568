// The 8-bit channels an RGB565 colour shows as, on the window and in every
// picture of the screen alike: each channel's bits become the high bits of
// its byte, the low bits zero. One conversion, so that the targets'
// pictures of one screen agree.
#pragma once

#include <cstdint>

struct Rgb888 {
    uint8_t r, g, b;
};

constexpr Rgb888 rgb565_to_rgb888(unsigned c) {
    return {uint8_t((c >> 8) & 0xF8), uint8_t((c >> 3) & 0xFC), uint8_t((c << 3) & 0xFF)};
}
