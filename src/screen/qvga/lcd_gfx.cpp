// Drawing primitives. Streamed shapes open one draw window per run;
// lines, outlines and arcs plot pixel by pixel.
#include "lcd_gfx.h"

#include <utility>

// ---- Lines, rectangles and triangles ----

namespace {

// x of a filled triangle's edge at some row: from + dx * rows / dy,
// truncated toward zero, i.e. rounded toward the upper vertex's x. The
// product dx * rows arrives as a magnitude, the sign apart: for any u16
// vertices it stays below 65535 * 65536, which fits 32 unsigned bits where
// a signed 32-bit product would overflow.
inline int32_t edgeX(int32_t from, bool leftward, uint32_t product, uint32_t dy) {
    // A phase runs only over rows its edge spans, so dy > 0 here.
    // NOLINTNEXTLINE(clang-analyzer-core.DivideZero)
    const int32_t q = static_cast<int32_t>(product / dy);
    return leftward ? from - q : from + q;
}

inline uint32_t magnitude(int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

inline void triangleSpan(int32_t a, int32_t b, int32_t y, u16 color) {
    if (a > b) std::swap(a, b);
    // A run over all 65536 columns has no 16-bit width: only the screen's part is drawn.
    if (b - a + 1 > 0xFFFF) {
        a = 0;
        b = LCD_WIDTH - 1;
    }
    drawFastHLine(static_cast<u16>(a), static_cast<u16>(y), static_cast<u16>(b - a + 1), color);
}

} // namespace

void drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color) {
    // A negative length is taken as zero: the window (x, y)-(x, y - 1) holds
    // nothing, where counting its 16 bits down would run 65536 + h pixels.
    if (h < 0) h = 0;
    LCD_SetDrawArea(static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(x),
                    static_cast<u16>(y + h - 1));
    LCD_DrawStart();
    // The one-column window wraps after every pixel, so the run goes down.
    for (u16 n = static_cast<u16>(h); n; --n)
        LCD_DrawPixel(color);
    LCD_DrawStop();
}

void drawFastHLine(u16 x, u16 y, u16 w, u16 color) {
    LCD_SetDrawArea(x, y, static_cast<u16>(x + w - 1), y);
    LCD_DrawStart();
    for (u16 n = w; n; --n)
        LCD_DrawPixel(color);
    LCD_DrawStop();
}

void LCD_FillRect(u16 x, u16 y, u16 w, u16 h, u16 color) {
    LCD_SetDrawArea(x, y, static_cast<u16>(x + w - 1), static_cast<u16>(y + h - 1));
    LCD_DrawStart();
    for (u32 n = static_cast<u32>(w) * h; n; --n)
        LCD_DrawPixel(color);
    LCD_DrawStop();
}

void LCD_DrawRect(u16 x, u16 y, u16 w, u16 h, u16 color) {
    // An empty box has no edges: its far edge, at x + w - 1 or y + h - 1,
    // would fall one outside it.
    if (w == 0 || h == 0) return;
    // The vertical edges run the full height: each corner is written twice.
    drawFastHLine(x, y, w, color);
    drawFastHLine(x, static_cast<u16>(y + h - 1), w, color);
    drawFastVLine(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(h), color);
    drawFastVLine(static_cast<int16_t>(x + w - 1), static_cast<int16_t>(y), static_cast<int16_t>(h),
                  color);
}

void LCD_DrawLine(u16 x0, u16 y0, u16 x1, u16 y1, u16 color) {
    // Bresenham in 32 bits. With coordinates up to 32767 every value fits 16
    // bits and this is the 16-bit walk; above, extents still fit and a far
    // end of 65535 is still passed, so the walk ends on the true line.
    int32_t ax = x0, ay = y0, bx = x1, by = y1;
    const bool steep = magnitude(by - ay) > magnitude(bx - ax);
    if (steep) {
        std::swap(ax, ay);
        std::swap(bx, by);
    }
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const int32_t dx = bx - ax;
    const int32_t dy = static_cast<int32_t>(magnitude(by - ay));
    const int32_t ystep = ay < by ? 1 : -1;
    int32_t err = dx / 2;

    for (; ax <= bx; ++ax) {
        if (steep)
            LCD_DrawPixelXY(static_cast<unsigned>(ay), static_cast<unsigned>(ax), color);
        else
            LCD_DrawPixelXY(static_cast<unsigned>(ax), static_cast<unsigned>(ay), color);
        err -= dy;
        if (err < 0) {
            ay += ystep;
            err += dx;
        }
    }
}

void LCD_DrawTriangle(u16 x0, u16 y0, u16 x1, u16 y1, u16 x2, u16 y2, u16 color) {
    LCD_DrawLine(x0, y0, x1, y1, color);
    LCD_DrawLine(x1, y1, x2, y2, color);
    LCD_DrawLine(x2, y2, x0, y0, color);
}

void LCD_FillTriangle(u16 x0, u16 y0, u16 x1, u16 y1, u16 x2, u16 y2, u16 color) {
    // Sort by row; vertices on one row keep their order.
    if (y0 > y1) {
        std::swap(y0, y1);
        std::swap(x0, x1);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
        std::swap(x1, x2);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
        std::swap(x0, x1);
    }

    if (y0 == y2) {
        u16 a = x0, b = x0;
        if (x1 < a)
            a = x1;
        else if (x1 > b)
            b = x1;
        if (x2 < a)
            a = x2;
        else if (x2 > b)
            b = x2;
        triangleSpan(a, b, y0, color);
        return;
    }

    // Rows and extents in 32 bits: every u16 row is reachable, so no phase
    // runs without end and each divisor is a true, positive extent.
    const int32_t dx01 = x1 - x0, dx02 = x2 - x0, dx12 = x2 - x1;
    const uint32_t dy01 = static_cast<uint32_t>(y1 - y0), dy02 = static_cast<uint32_t>(y2 - y0),
                   dy12 = static_cast<uint32_t>(y2 - y1);
    const uint32_t m01 = magnitude(dx01), m02 = magnitude(dx02), m12 = magnitude(dx12);
    const bool left01 = dx01 < 0, left02 = dx02 < 0, left12 = dx12 < 0;

    // A flat bottom is drawn by the upper phase; otherwise row y1 starts the lower one.
    const int32_t last = y1 == y2 ? y1 : y1 - 1;
    int32_t y = y0;
    uint32_t sa = 0, sb = 0;

    for (; y <= last; ++y) {
        const int32_t a = edgeX(x0, left01, sa, dy01);
        const int32_t b = edgeX(x0, left02, sb, dy02);
        sa += m01;
        sb += m02;
        triangleSpan(a, b, y, color);
    }

    sa = m12 * static_cast<uint32_t>(y - y1);
    sb = m02 * static_cast<uint32_t>(y - y0);
    for (; y <= y2; ++y) {
        const int32_t a = edgeX(x1, left12, sa, dy12);
        const int32_t b = edgeX(x0, left02, sb, dy02);
        sa += m12;
        sb += m02;
        triangleSpan(a, b, y, color);
    }
}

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
inline void circlePoint(int32_t x, int32_t y, uint16_t color) {
    LCD_DrawPixelXY(static_cast<unsigned int>(x), static_cast<unsigned int>(y), color);
}

// Cuts [from, from + len) to [0, size); false when nothing is left.
inline bool cutToScreen(int32_t &from, int32_t &len, int32_t size) {
    int32_t last = from + len;
    if (from < 0) from = 0;
    if (last > size) last = size;
    len = last - from;
    return len > 0;
}

// The runs of the curved shapes, with exact 32-bit ends. One that lies on
// the screen goes to its fast line or rectangle as it is; one that reaches
// past an edge is cut to the screen first (skipped if nothing of it shows),
// so that its 16-bit window can never wrap back onto the screen.
inline void vspan(int32_t x, int32_t y, int32_t len, uint16_t color) {
    if (len < 0) return; // driven below zero by a negative delta: no window at all
    if (x < 0 || x >= LCD_WIDTH) return;
    if ((y < 0 || y + len > LCD_HEIGHT) && !cutToScreen(y, len, LCD_HEIGHT)) return;
    drawFastVLine(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(len),
                  color);
}

inline void hspan(int32_t x, int32_t y, int32_t len, uint16_t color) {
    if (y < 0 || y >= LCD_HEIGHT) return;
    if ((x < 0 || x + len > LCD_WIDTH) && !cutToScreen(x, len, LCD_WIDTH)) return;
    drawFastHLine(static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(len), color);
}

inline void block(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    if ((x < 0 || x + w > LCD_WIDTH || y < 0 || y + h > LCD_HEIGHT) &&
        !(cutToScreen(x, w, LCD_WIDTH) && cutToScreen(y, h, LCD_HEIGHT)))
        return;
    LCD_FillRect(static_cast<u16>(x), static_cast<u16>(y), static_cast<u16>(w), static_cast<u16>(h),
                 color);
}

// The radius a rounded rectangle is drawn with: never more than half its
// width or height, so the straight parts never get a negative length.
u16 fitRadius(u16 w, u16 h, u16 r) {
    u16 most = static_cast<u16>((w < h ? w : h) / 2);
    return r < most ? r : most;
}

// Corner arcs and half-disc fills about an exact centre: the corner
// routines' bodies, which the shapes also call with centres, radii and
// stretches beyond 16 bits.
void arcs(int32_t cx, int32_t cy, int32_t r, unsigned corners, uint16_t color) {
    Walk w = walkFrom(r);
    while (w.x < w.y) {
        step(w);
        if (corners & 0x4) { // lower right
            circlePoint(cx + w.x, cy + w.y, color);
            circlePoint(cx + w.y, cy + w.x, color);
        }
        if (corners & 0x2) { // upper right
            circlePoint(cx + w.x, cy - w.y, color);
            circlePoint(cx + w.y, cy - w.x, color);
        }
        if (corners & 0x8) { // lower left
            circlePoint(cx - w.y, cy + w.x, color);
            circlePoint(cx - w.x, cy + w.y, color);
        }
        if (corners & 0x1) { // upper left
            circlePoint(cx - w.y, cy - w.x, color);
            circlePoint(cx - w.x, cy - w.y, color);
        }
    }
}

void halves(int32_t cx, int32_t cy, int32_t r, unsigned corners, int32_t delta, uint16_t color) {
    Walk w = walkFrom(r);
    while (w.x < w.y) {
        step(w);
        if (corners & 0x1) { // right half
            vspan(cx + w.x, cy - w.y, 2 * w.y + 1 + delta, color);
            vspan(cx + w.y, cy - w.x, 2 * w.x + 1 + delta, color);
        }
        if (corners & 0x2) { // left half
            vspan(cx - w.x, cy - w.y, 2 * w.y + 1 + delta, color);
            vspan(cx - w.y, cy - w.x, 2 * w.x + 1 + delta, color);
        }
    }
}

} // namespace

void LCD_DrawCircle(u16 x0, u16 y0, u16 r, u16 color) {
    Walk w = walkFrom(r);
    const int32_t cx = x0, cy = y0, rr = r;

    circlePoint(cx, cy + rr, color);
    circlePoint(cx, cy - rr, color);
    circlePoint(cx + rr, cy, color);
    circlePoint(cx - rr, cy, color);

    while (w.x < w.y) {
        step(w);
        circlePoint(cx + w.x, cy + w.y, color);
        circlePoint(cx - w.x, cy + w.y, color);
        circlePoint(cx + w.x, cy - w.y, color);
        circlePoint(cx - w.x, cy - w.y, color);
        circlePoint(cx + w.y, cy + w.x, color);
        circlePoint(cx - w.y, cy + w.x, color);
        circlePoint(cx + w.y, cy - w.x, color);
        circlePoint(cx - w.y, cy - w.x, color);
    }
}

void drawCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, uint16_t color) {
    arcs(x0, y0, r, cornername, color);
}

void fillCircleHelper(int16_t x0, int16_t y0, int16_t r, uint8_t cornername, int16_t delta,
                      uint16_t color) {
    halves(x0, y0, r, cornername, delta, color);
}

void LCD_FillCircle(u16 x0, u16 y0, u16 r, u16 color) {
    const int32_t cx = x0, cy = y0, rr = r;
    vspan(cx, cy - rr, 2 * rr + 1, color);
    halves(cx, cy, rr, 3, 0, color);
}

void LCD_DrawRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color) {
    if (w == 0 || h == 0) return; // no edges, as for the plain rectangle
    const int32_t rr = fitRadius(w, h, r);
    const int32_t left = x + rr, top = y + rr;
    const int32_t right = x + w - rr - 1, bottom = y + h - rr - 1;

    hspan(left, y, w - 2 * rr, color);
    hspan(left, y + h - 1, w - 2 * rr, color);
    vspan(x, top, h - 2 * rr, color);
    vspan(x + w - 1, top, h - 2 * rr, color);
    arcs(left, top, rr, 1, color);
    arcs(right, top, rr, 2, color);
    arcs(right, bottom, rr, 4, color);
    arcs(left, bottom, rr, 8, color);
}

void LCD_FillRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color) {
    const int32_t rr = fitRadius(w, h, r);
    const int32_t delta = h - 2 * rr - 1;

    block(x + rr, y, w - 2 * rr, h, color);
    halves(x + w - rr - 1, y + rr, rr, 1, delta, color);
    halves(x + rr, y + rr, rr, 2, delta, color);
}
