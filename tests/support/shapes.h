// Helpers for the shape tests: call tables, spans read back from the log,
// write-count pictures and seeded random coordinates.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "target/recording/recording.h"

namespace shapes {

using rec::Call;
using rec::Op;

inline Call area(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    return {Op::SetDrawArea, x0, y0, x1, y1};
}
inline Call start() { return {Op::DrawStart, 0, 0, 0, 0}; }
inline Call pixels(unsigned color, unsigned n) { return {Op::DrawPixel, color, n, 0, 0}; }
inline Call stop() { return {Op::DrawStop, 0, 0, 0, 0}; }
inline Call xy(unsigned x, unsigned y, unsigned color) { return {Op::DrawPixelXY, x, y, color, 0}; }

// The calls of one streamed run: window, start, n pixels (no entry when n is 0), stop.
inline std::vector<Call> run(unsigned x0, unsigned y0, unsigned x1, unsigned y1, unsigned color,
                             unsigned n) {
    std::vector<Call> v{area(x0, y0, x1, y1), start()};
    if (n) v.push_back(pixels(color, n));
    v.push_back(stop());
    return v;
}

inline std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Passes when the log is exactly `want`; on failure both, call by call.
inline ::testing::AssertionResult LogIs(const std::vector<Call> &want) {
    const std::vector<Call> &got = rec::log();
    if (got == want) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "\n  wanted " << want.size() << " call(s), got " << got.size() << ":\n";
    size_t n = std::max(want.size(), got.size());
    size_t shown = 0;
    for (size_t i = 0; i < n && shown < 40; ++i) {
        std::string w = i < want.size() ? rec::describe(want[i]) : "-";
        std::string g = i < got.size() ? rec::describe(got[i]) : "-";
        bool differs = !(i < want.size() && i < got.size() && want[i] == got[i]);
        if (!differs && n > 40) continue; // long logs: only the differences
        out << "  " << i << ": " << w << std::string(w.size() < 34 ? 34 - w.size() : 1, ' ') << g
            << (differs ? "  <" : "") << "\n";
        ++shown;
    }
    return ::testing::AssertionFailure() << out.str();
}

// One drawFastHLine call as the display saw it: (x, y) and w pixels.
struct Span {
    unsigned x, y, w;
    bool operator==(const Span &o) const { return x == o.x && y == o.y && w == o.w; }
};
inline std::ostream &operator<<(std::ostream &os, const Span &s) {
    return os << "(" << s.x << ", " << s.y << ", " << s.w << ")";
}

// The log read back as horizontal fast lines in one colour. Fails on any
// call a drawFastHLine would not have made.
inline ::testing::AssertionResult ReadSpans(std::vector<Span> &out, unsigned color) {
    out.clear();
    const std::vector<Call> &log = rec::log();
    size_t i = 0;
    auto bad = [&](const char *why) {
        return ::testing::AssertionFailure()
               << why << " at call " << i << ": "
               << (i < log.size() ? rec::describe(log[i]) : std::string("end of log"));
    };
    while (i < log.size()) {
        const Call &a = log[i];
        if (a.op != Op::SetDrawArea || a.b != a.d) return bad("not a one-row window");
        if (++i >= log.size() || log[i].op != Op::DrawStart) return bad("no start");
        unsigned n = 0;
        if (++i < log.size() && log[i].op == Op::DrawPixel) {
            if (log[i].a != color) return bad("wrong colour");
            n = log[i].b;
            ++i;
        }
        if (i >= log.size() || log[i].op != Op::DrawStop) return bad("no stop");
        ++i;
        if (((a.c - a.a + 1) & 0xFFFF) != n) return bad("window width is not the pixel count");
        out.push_back({a.a, a.b, n});
    }
    return ::testing::AssertionSuccess();
}

// Write counts of a canvas region: ' ' untouched, '1' to '9', '+' for more.
inline std::vector<std::string> counts(int x, int y, int w, int h) {
    std::vector<std::string> rows;
    for (int py = y; py < y + h; ++py) {
        std::string row;
        for (int px = x; px < x + w; ++px) {
            uint32_t n = rec::at(px, py).writes;
            row += n == 0 ? ' ' : n > 9 ? '+' : char('0' + n);
        }
        rows.push_back(row);
    }
    return rows;
}

// Passes when the region's write counts are `want` and nothing is written
// outside it; on failure the wanted and the got counts side by side.
inline ::testing::AssertionResult CountsAlone(int x, int y, const std::vector<std::string> &want) {
    int w = want.empty() ? 0 : int(want[0].size());
    int h = int(want.size());
    std::vector<std::string> got = counts(x, y, w, h);
    uint32_t stray = rec::written_outside(x, y, w, h);
    if (got == want && stray == 0) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "\nwrite counts at (" << x << ", " << y << "):\n";
    for (int i = 0; i < h; ++i)
        out << "  |" << want[size_t(i)] << "|  |" << got[size_t(i)] << "|"
            << (want[size_t(i)] != got[size_t(i)] ? "  <" : "") << "\n";
    if (stray) out << stray << " pixel(s) written outside the picture\n";
    return ::testing::AssertionFailure() << out.str();
}

// The pixels plotted with LCD_DrawPixelXY, in order.
inline std::vector<std::pair<int64_t, int64_t>> plotted() {
    std::vector<std::pair<int64_t, int64_t>> v;
    for (const Call &c : rec::log())
        if (c.op == Op::DrawPixelXY) v.emplace_back(c.a, c.b);
    return v;
}

// Every canvas pixel that was written at least once, as (x, y).
inline std::set<std::pair<int, int>> touched() {
    std::set<std::pair<int, int>> v;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            if (rec::at(x, y).writes) v.emplace(x, y);
    return v;
}

// Fixed seeds: a failure is the same on every run.
inline std::mt19937 rng(uint32_t seed) { return std::mt19937(seed); }
inline uint16_t pick(std::mt19937 &g, int lo, int hi) {
    return uint16_t(std::uniform_int_distribution<int>(lo, hi)(g));
}

} // namespace shapes
