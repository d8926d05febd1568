// Drawing primitives. Streamed shapes open one draw window per run;
// lines, outlines and arcs plot pixel by pixel.
#include "lcd_gfx.h"

// ---- Lines, rectangles and triangles ----

// ---- Circles, corner arcs and rounded rectangles ----

namespace {

// Integer midpoint walk over one octant of a circle. The values are held in
// 32 bits: up to r = 16384 they never leave the 16-bit range, so the walk is
// the 16-bit one; beyond that it stays exact and still ends.
struct Walk {
    int32_t f;     // decision value
    int32_t ddF_x; // 2x + 1
    int32_t ddF_y; // -2y
    int32_t x;
    int32_t y;
};

Walk walkFrom(int32_t r) { return Walk{1 - r, 1, -2 * r, 0, r}; }

// The one midpoint step, shared by the outline and both corner routines.
inline void step(Walk &w) {
    if (w.f >= 0) {
        w.y--;
        w.ddF_y += 2;
        w.f += w.ddF_y;
    }
    w.x++;
    w.ddF_x += 2;
    w.f += w.ddF_x;
}

// Coordinates arrive as plain ints; off-screen ones go on unreduced, a
// negative one as its unsigned form.
inline void plot(int32_t x, int32_t y, uint16_t color) {
    LCD_DrawPixelXY(static_cast<unsigned int>(x), static_cast<unsigned int>(y), color);
}

// One span of a half-disc fill. A length driven below zero by a negative
// delta draws nothing rather than a wrapped run of 65536 - n pixels.
inline void span(int32_t x, int32_t y, int32_t len, uint16_t color) {
    if (len < 0) return;
    drawFastVLine(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(len),
                  color);
}

// The radius a rounded rectangle is drawn with: never more than half its
// width or height, so the straight parts never get a wrapped length.
u16 fitRadius(u16 w, u16 h, u16 r) {
    u16 most = static_cast<u16>((w < h ? w : h) / 2);
    return r < most ? r : most;
}

} // namespace

void LCD_DrawCircle(u16 x0, u16 y0, u16 r, u16 color) {
    Walk w = walkFrom(r);
    const int32_t cx = x0, cy = y0, rr = r;

    plot(cx, cy + rr, color);
    plot(cx, cy - rr, color);
    plot(cx + rr, cy, color);
    plot(cx - rr, cy, color);

    while (w.x < w.y) {
        step(w);
        plot(cx + w.x, cy + w.y, color);
        plot(cx - w.x, cy + w.y, color);
        plot(cx + w.x, cy - w.y, color);
        plot(cx - w.x, cy - w.y, color);
        plot(cx + w.y, cy + w.x, color);
        plot(cx - w.y, cy + w.x, color);
        plot(cx + w.y, cy - w.x, color);
        plot(cx - w.y, cy - w.x, color);
    }
}

void drawCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, uint16_t color) {
    Walk w = walkFrom(r);
    const int32_t cx = x0, cy = y0;

    while (w.x < w.y) {
        step(w);
        if (cornername & 0x4) { // lower right
            plot(cx + w.x, cy + w.y, color);
            plot(cx + w.y, cy + w.x, color);
        }
        if (cornername & 0x2) { // upper right
            plot(cx + w.x, cy - w.y, color);
            plot(cx + w.y, cy - w.x, color);
        }
        if (cornername & 0x8) { // lower left
            plot(cx - w.y, cy + w.x, color);
            plot(cx - w.x, cy + w.y, color);
        }
        if (cornername & 0x1) { // upper left
            plot(cx - w.y, cy - w.x, color);
            plot(cx - w.x, cy - w.y, color);
        }
    }
}

void fillCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, int16_t delta,
                      uint16_t color) {
    Walk w = walkFrom(r);
    const int32_t cx = x0, cy = y0, d = delta;

    while (w.x < w.y) {
        step(w);
        if (cornername & 0x1) { // right half
            span(cx + w.x, cy - w.y, 2 * w.y + 1 + d, color);
            span(cx + w.y, cy - w.x, 2 * w.x + 1 + d, color);
        }
        if (cornername & 0x2) { // left half
            span(cx - w.x, cy - w.y, 2 * w.y + 1 + d, color);
            span(cx - w.y, cy - w.x, 2 * w.x + 1 + d, color);
        }
    }
}

void LCD_FillCircle(u16 x0, u16 y0, u16 r, u16 color) {
    drawFastVLine(static_cast<int16_t>(x0), static_cast<int16_t>(y0 - r),
                  static_cast<int16_t>(2 * r + 1), color);
    fillCircleHelper(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(r),
                     3, 0, color);
}

void LCD_DrawRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color) {
    r = fitRadius(w, h, r);
    const int16_t left = static_cast<int16_t>(x + r), top = static_cast<int16_t>(y + r);
    const int16_t right = static_cast<int16_t>(x + w - r - 1);
    const int16_t bottom = static_cast<int16_t>(y + h - r - 1);
    const int16_t rad = static_cast<int16_t>(r);

    drawFastHLine(static_cast<u16>(x + r), y, static_cast<u16>(w - 2 * r), color);
    drawFastHLine(static_cast<u16>(x + r), static_cast<u16>(y + h - 1), static_cast<u16>(w - 2 * r),
                  color);
    drawFastVLine(static_cast<int16_t>(x), top, static_cast<int16_t>(h - 2 * r), color);
    drawFastVLine(static_cast<int16_t>(x + w - 1), top, static_cast<int16_t>(h - 2 * r), color);
    drawCircleHelper(left, top, rad, 1, color);
    drawCircleHelper(right, top, rad, 2, color);
    drawCircleHelper(right, bottom, rad, 4, color);
    drawCircleHelper(left, bottom, rad, 8, color);
}

void LCD_FillRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color) {
    r = fitRadius(w, h, r);
    const int16_t delta = static_cast<int16_t>(h - 2 * r - 1);

    LCD_FillRect(static_cast<u16>(x + r), y, static_cast<u16>(w - 2 * r), h, color);
    fillCircleHelper(static_cast<int16_t>(x + w - r - 1), static_cast<int16_t>(y + r),
                     static_cast<int16_t>(r), 1, delta, color);
    fillCircleHelper(static_cast<int16_t>(x + r), static_cast<int16_t>(y + r),
                     static_cast<int16_t>(r), 2, delta, color);
}
