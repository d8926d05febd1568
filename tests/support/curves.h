// Helpers for the curved-shape tests: plots and spans read back from the
// recording display's log, and display-log comparison of two drawings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/qvga/lcd_gfx.h"
#include "target/recording/recording.h"

// A point as an offset from a centre.
struct Pt {
    int x, y;
    bool operator==(const Pt &o) const { return x == o.x && y == o.y; }
    bool operator<(const Pt &o) const { return x != o.x ? x < o.x : y < o.y; }
};
inline std::ostream &operator<<(std::ostream &os, const Pt &p) {
    return os << std::showpos << "(" << p.x << ", " << p.y << ")" << std::noshowpos;
}

// A vertical span: column and first row as offsets from a centre, length.
struct Span {
    int x, y, len;
    bool operator==(const Span &o) const { return x == o.x && y == o.y && len == o.len; }
};
inline std::ostream &operator<<(std::ostream &os, const Span &s) {
    return os << std::showpos << "(" << s.x << ", " << s.y << std::noshowpos << ", " << s.len
              << ")";
}

// Every LCD_DrawPixelXY so far, in call order, as offsets from (cx, cy).
// Coordinates are read back as signed 32-bit, so a negative one shows as such
// only if it reached the display unreduced.
inline std::vector<Pt> plotsAround(int cx, int cy) {
    std::vector<Pt> out;
    for (const rec::Call &c : rec::log())
        if (c.op == rec::Op::DrawPixelXY)
            out.push_back({static_cast<int32_t>(c.a) - cx, static_cast<int32_t>(c.b) - cy});
    return out;
}

// Every draw window so far as a vertical span around (cx, cy). A window that
// is not one column wide, or whose rows do not match its pixel count, shows
// with len -1 so that it cannot match a wanted span.
inline std::vector<Span> spansAround(int cx, int cy) {
    std::vector<Span> out;
    for (const rec::Window &w : rec::windows()) {
        int len = static_cast<int>(w.pixels);
        bool column = w.x0 == w.x1 && static_cast<uint16_t>(w.y0 + len - 1) == w.y1;
        out.push_back({static_cast<int16_t>(w.x0) - cx, static_cast<int16_t>(w.y0) - cy,
                       column || len == 0 ? len : -1});
    }
    return out;
}

// The display calls a drawing makes, on a freshly reset display.
inline std::vector<rec::Call> callsOf(const std::function<void()> &draw) {
    rec::reset();
    draw();
    return rec::log();
}

// Passes when both drawings make the same display calls; else shows where
// they part and a few calls of each from there.
inline ::testing::AssertionResult SameCalls(const std::function<void()> &got,
                                            const std::function<void()> &want) {
    std::vector<rec::Call> g = callsOf(got), w = callsOf(want);
    size_t i = 0;
    while (i < g.size() && i < w.size() && g[i] == w[i])
        i++;
    if (i == g.size() && i == w.size()) return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << "calls differ from entry " << i << " (got " << g.size() << " entries, wanted " << w.size()
       << ")\n";
    for (size_t k = i; k < i + 6 && (k < g.size() || k < w.size()); k++)
        os << "  got: " << (k < g.size() ? rec::describe(g[k]) : std::string("-"))
           << "   want: " << (k < w.size() ? rec::describe(w[k]) : std::string("-")) << "\n";
    return ::testing::AssertionFailure() << os.str();
}

// One building-block call of a wanted call table.
struct Block {
    enum Kind { HLine, VLine, FillRect, Arc, HalfDisc } kind;
    std::vector<int> a; // the call's arguments, colour left out
};

inline void run(const std::vector<Block> &calls, uint16_t color) {
    auto u = [](int v) { return static_cast<u16>(v); };
    auto s = [](int v) { return static_cast<int16_t>(v); };
    for (const Block &b : calls) {
        const std::vector<int> &a = b.a;
        switch (b.kind) {
        case Block::HLine: drawFastHLine(u(a[0]), u(a[1]), u(a[2]), color); break;
        case Block::VLine: drawFastVLine(s(a[0]), s(a[1]), s(a[2]), color); break;
        case Block::FillRect: LCD_FillRect(u(a[0]), u(a[1]), u(a[2]), u(a[3]), color); break;
        case Block::Arc:
            drawCircleHelper(s(a[0]), s(a[1]), s(a[2]), static_cast<uint8_t>(a[3]), color);
            break;
        case Block::HalfDisc:
            fillCircleHelper(s(a[0]), s(a[1]), s(a[2]), static_cast<uint8_t>(a[3]), s(a[4]), color);
            break;
        }
    }
}

// The canvas pixels written so far, row by row; by default the whole screen.
inline std::vector<Pt> writtenPixels(int x0 = 0, int y0 = 0, int w = LCD_WIDTH,
                                     int h = LCD_HEIGHT) {
    std::vector<Pt> out;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (rec::at(x, y).writes) out.push_back({x, y});
    return out;
}

// Steps of the last LCD_DrawCircle, taken from its plots: each step's first
// plot is (x0 + x, y0 + y).
inline std::vector<Pt> circleSteps(const std::vector<Pt> &plots) {
    std::vector<Pt> steps;
    for (size_t i = 4; i + 8 <= plots.size(); i += 8)
        steps.push_back(plots[i]);
    return steps;
}

inline std::vector<Pt> sorted(std::vector<Pt> v) {
    std::sort(v.begin(), v.end());
    return v;
}
