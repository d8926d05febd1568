// The screen in memory as a controller fills it: RGB565 pixels, black at
// power-up, written by a draw window's stream and by single pixels, and
// nothing else kept (no log, no counts). For a display whose screen is
// this memory, in its sink (display.h): draw_area, stream_pixel and pixel.
// A streamed pixel is one store and one bounds check while the window lies
// on the screen's columns; a window off them takes the controller's own
// cursor (controller.h), so every stream lands as it would there.
#pragma once

#include <cstdint>

#include "target.h"

namespace frame {

// All black, the draw window at rest (controller.h's power-up window).
void reset();

// The display calls' pixels, as the sink takes them.
void draw_area(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
void stream(unsigned color);
void plot(unsigned x, unsigned y, unsigned color);

// The screen row by row from the top-left, LCD_WIDTH x LCD_HEIGHT.
const uint16_t *pixels();

} // namespace frame
