// The LCD's controller as every display has it: a draw window whose pixel
// cursor runs left to right from the window's top-left corner and back to
// its left column one row down past its right one. The bottom row bounds
// nothing: the stream's length does. A display keeps one and supplies
// only what is its own: putting the pixel where the cursor was.
#pragma once

#include <cstdint>

#include "target.h"

namespace lcd {

// A pixel's place on the screen, or off it.
struct At {
    unsigned x, y;
    bool on_screen() const { return x < unsigned(LCD_WIDTH) && y < unsigned(LCD_HEIGHT); }
};

struct DrawWindow {
    // Corners cut to 16 bits, as the controller's registers hold them.
    uint16_t xstart, xend, ystart, yend, x, y;

    // LCD_SetDrawArea: the window, and the cursor at its top-left corner.
    void set(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        xstart = uint16_t(x0);
        ystart = uint16_t(y0);
        xend = uint16_t(x1);
        yend = uint16_t(y1);
        x = xstart;
        y = ystart;
    }

    // LCD_DrawPixel: where the pixel lands; the cursor moves on first, so
    // nothing is kept across what the display does with it.
    At next() {
        const At at{x, y};
        if (++x > xend) {
            x = xstart;
            ++y;
        }
        return at;
    }
};

} // namespace lcd
