// The screen in memory: a cursor that is an index into the pixels while
// the draw window allows it, the controller's cursor where it does not.
#include "target/transmitter/frame.h"

#include "target/transmitter/controller.h"

namespace frame {
namespace {

constexpr unsigned kWidth = LCD_WIDTH;
constexpr unsigned kPixels = kWidth * LCD_HEIGHT;

uint16_t px[kPixels];

// The draw window, and its cursor while `direct` is false.
lcd::DrawWindow win;

// While the window lies on the screen's columns and the cursor on its rows:
// the cursor's pixel (`at`), the end of the cursor's row in the window
// (`row_end`) and the pixels from there to the window's left column one row
// down (`skip`). Otherwise `at` is kPixels, which no pixel passes.
unsigned at, row_end, skip;
bool direct;

// A pixel with `at` at kPixels: the direct cursor has run off the bottom
// row (it goes on with the controller's, one row below), or the window is
// not one for it.
[[gnu::noinline]] void stream_slow(unsigned color) {
    if (direct) {
        direct = false;
        win.x = uint16_t(at % kWidth);
        win.y = uint16_t(at / kWidth);
        at = kPixels;
    }
    const lcd::At p = win.next();
    if (p.on_screen()) px[p.y * kWidth + p.x] = uint16_t(color);
}

} // namespace

void reset() {
    for (uint16_t &p : px)
        p = 0;
    draw_area(0, 0, 0, 0);
}

void draw_area(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    win.set(x0, y0, x1, y1);
    direct = win.xstart <= win.xend && win.xend < kWidth && win.ystart < unsigned(LCD_HEIGHT);
    if (!direct) {
        at = kPixels;
        return;
    }
    at = win.ystart * kWidth + win.xstart;
    row_end = win.ystart * kWidth + win.xend + 1;
    skip = kWidth - (win.xend - win.xstart + 1);
}

void stream(unsigned color) {
    if (at >= kPixels) return stream_slow(color);
    px[at] = uint16_t(color);
    if (++at == row_end) {
        at += skip;
        row_end += kWidth;
    }
}

void plot(unsigned x, unsigned y, unsigned color) {
    if (x < kWidth && y < unsigned(LCD_HEIGHT)) px[y * kWidth + x] = uint16_t(color);
}

const uint16_t *pixels() { return px; }

} // namespace frame
