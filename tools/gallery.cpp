// gallery: every drawing primitive of the screen library on one 320 x 240
// screen, drawn onto the recording display and saved as PNG.
//
//   gallery OUT.png
//
// Five columns, one per kind of shape: lines, rectangles, triangles,
// circles, rounded rectangles. The upper row holds the outlines, the middle
// row the filled shapes (for lines: the fast horizontal and vertical lines
// the fills are made of). The bottom strip shows the corner routines on
// their own: the four quarter arcs, the two half-disc fills stretched by a
// delta, and the smallest circles and discs, radius 0 to 5.
#include <cstdio>

#include "screen/qvga/lcd_gfx.h"
#include "screen/qvga/lcd_string.h"
#include "target.h"
#include "target/recording/recording.h"

namespace {

constexpr u16 kRed = 0xF800;
constexpr u16 kGreen = 0x07E0;
constexpr u16 kBlue = 0x001F;
constexpr u16 kYellow = 0xFFE0;
constexpr u16 kCyan = 0x07FF;
constexpr u16 kMagenta = 0xF81F;
constexpr u16 kWhite = 0xFFFF;
constexpr u16 kOrange = 0xFD20;
constexpr u16 kGrey = 0x8410;

constexpr u16 kColors[] = {kRed, kOrange, kYellow, kGreen, kCyan, kBlue, kMagenta, kWhite};
constexpr unsigned kColorCount = sizeof kColors / sizeof kColors[0];

constexpr u16 kCell = 64;     // column width
constexpr u16 kOutlineY = 14; // top of the outline row
constexpr u16 kFilledY = 104; // top of the filled row
constexpr u16 kPartsY = 196;  // top of the corner-routine strip

u16 col(unsigned i) { return static_cast<u16>(i * kCell); }

void labels() {
    const char *names[] = {"lines", "rects", "tris", "circle", "round"};
    for (unsigned i = 0; i < 5; ++i)
        LCD_PrintStringXY(col(i) + 4u, 2, names[i]);
}

void lines(u16 x, u16 y) {
    // A star of general lines from the cell's middle, one colour each.
    const int ends[][2] = {{-28, -36}, {0, -38}, {28, -36},  {30, 0},   {28, 36}, {0, 38},
                           {-28, 36},  {-30, 0}, {-14, -37}, {14, -37}, {30, 18}, {-30, -18}};
    const u16 cx = static_cast<u16>(x + 31), cy = static_cast<u16>(y + 42);
    for (unsigned i = 0; i < sizeof ends / sizeof ends[0]; ++i)
        LCD_DrawLine(cx, cy, static_cast<u16>(cx + ends[i][0]), static_cast<u16>(cy + ends[i][1]),
                     kColors[i % kColorCount]);
}

void fastLines(u16 x, u16 y) {
    // A plaid of fast lines: horizontal runs, then vertical runs across them.
    for (u16 i = 0; i < 8; ++i)
        drawFastHLine(static_cast<u16>(x + 4), static_cast<u16>(y + 6 + 10 * i), 56, kColors[i]);
    for (u16 i = 0; i < 6; ++i)
        drawFastVLine(static_cast<int16_t>(x + 8 + 10 * i), static_cast<int16_t>(y + 2), 80,
                      kColors[(i + 3) % kColorCount]);
}

void rects(u16 x, u16 y, bool filled) {
    const u16 c[] = {kBlue, kGreen, kYellow, kRed};
    for (u16 i = 0; i < 4; ++i) {
        const u16 rx = static_cast<u16>(x + 4 + 7 * i), ry = static_cast<u16>(y + 4 + 9 * i);
        const u16 rw = static_cast<u16>(56 - 14 * i), rh = static_cast<u16>(76 - 18 * i);
        if (filled)
            LCD_FillRect(rx, ry, rw, rh, c[i]);
        else
            LCD_DrawRect(rx, ry, rw, rh, c[i]);
    }
}

void triangles(u16 x, u16 y, bool filled) {
    struct Tri {
        int x0, y0, x1, y1, x2, y2;
        u16 color;
    };
    const Tri tris[] = {{2, 80, 30, 2, 60, 70, kMagenta},
                        {8, 20, 56, 30, 20, 78, kCyan},
                        {24, 44, 44, 50, 30, 64, kYellow}};
    for (const Tri &t : tris) {
        auto ux = [x](int v) { return static_cast<u16>(x + v); };
        auto uy = [y](int v) { return static_cast<u16>(y + v); };
        if (filled)
            LCD_FillTriangle(ux(t.x0), uy(t.y0), ux(t.x1), uy(t.y1), ux(t.x2), uy(t.y2), t.color);
        else
            LCD_DrawTriangle(ux(t.x0), uy(t.y0), ux(t.x1), uy(t.y1), ux(t.x2), uy(t.y2), t.color);
    }
}

void circles(u16 x, u16 y, bool filled) {
    const u16 cx = static_cast<u16>(x + 31), cy = static_cast<u16>(y + 42);
    if (filled) {
        LCD_FillCircle(cx, cy, 28, kBlue);
        LCD_FillCircle(static_cast<u16>(cx - 8), static_cast<u16>(cy - 8), 16, kCyan);
        LCD_FillCircle(static_cast<u16>(cx + 10), static_cast<u16>(cy + 12), 10, kOrange);
        LCD_FillCircle(static_cast<u16>(cx - 12), static_cast<u16>(cy - 12), 5, kWhite);
    } else {
        const u16 r[] = {30, 24, 18, 12, 6, 2};
        for (unsigned i = 0; i < 6; ++i)
            LCD_DrawCircle(cx, cy, r[i], kColors[i]);
    }
}

void rounded(u16 x, u16 y, bool filled) {
    struct Box {
        int dx, dy, w, h, r;
        u16 color;
    };
    const Box boxes[] = {{2, 2, 60, 80, 14, kGreen},
                         {8, 10, 48, 30, 8, kMagenta},
                         {8, 46, 48, 30, 3, kYellow},
                         {20, 18, 24, 14, 100, kWhite}}; // radius cut down to fit
    for (const Box &b : boxes) {
        const u16 bx = static_cast<u16>(x + b.dx), by = static_cast<u16>(y + b.dy);
        const u16 bw = static_cast<u16>(b.w), bh = static_cast<u16>(b.h),
                  br = static_cast<u16>(b.r);
        if (filled)
            LCD_FillRoundRect(bx, by, bw, bh, br, b.color);
        else
            LCD_DrawRoundRect(bx, by, bw, bh, br, b.color);
    }
}

void parts(u16 y) {
    // The four quarter arcs pulled apart, one colour each.
    const int16_t ay = static_cast<int16_t>(y + 20);
    drawCircleHelper(22, static_cast<int16_t>(ay - 2), 16, 1, kRed);
    drawCircleHelper(26, static_cast<int16_t>(ay - 2), 16, 2, kGreen);
    drawCircleHelper(26, static_cast<int16_t>(ay + 2), 16, 4, kBlue);
    drawCircleHelper(22, static_cast<int16_t>(ay + 2), 16, 8, kYellow);

    // Right and left half discs about one centre, stretched down by delta.
    const int16_t hx = 80, hy = static_cast<int16_t>(y + 12);
    fillCircleHelper(static_cast<int16_t>(hx + 2), hy, 10, 1, 18, kCyan);
    fillCircleHelper(static_cast<int16_t>(hx - 2), hy, 10, 2, 18, kMagenta);
    fillCircleHelper(static_cast<int16_t>(hx + 34), static_cast<int16_t>(y + 22), 18, 3, 0,
                     kOrange);

    // Radius 0 to 5, outlined above and filled below.
    for (u16 r = 0; r <= 5; ++r) {
        const u16 cx = static_cast<u16>(148 + 16 * r + r * r);
        LCD_DrawCircle(cx, static_cast<u16>(y + 10), r, kColors[r]);
        LCD_FillCircle(cx, static_cast<u16>(y + 30), r, kColors[r]);
    }

    // Corner radius 0 to 3 on small boxes.
    for (u16 r = 0; r <= 3; ++r) {
        const u16 bx = static_cast<u16>(262 + 14 * (r % 2)),
                  by = static_cast<u16>(y + 4 + 20 * (r / 2));
        LCD_DrawRoundRect(bx, by, 12, 12, r, kGrey);
        LCD_FillRoundRect(static_cast<u16>(bx + 28), by, 12, 12, r, kColors[r + 4]);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gallery OUT.png\n");
        return 2;
    }
    rec::reset();
    labels();
    lines(col(0), kOutlineY);
    fastLines(col(0), kFilledY);
    rects(col(1), kOutlineY, false);
    rects(col(1), kFilledY, true);
    triangles(col(2), kOutlineY, false);
    triangles(col(2), kFilledY, true);
    circles(col(3), kOutlineY, false);
    circles(col(3), kFilledY, true);
    rounded(col(4), kOutlineY, false);
    rounded(col(4), kFilledY, true);
    parts(kPartsY);
    if (!rec::write_png(argv[1])) {
        std::fprintf(stderr, "gallery: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
