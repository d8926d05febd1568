// The screen library under libFuzzer: an input is a short run of drawing
// and text calls with arbitrary arguments, made on the recording display.
//
// After every call: each draw window it streamed got exactly the pixels it
// holds, between one start and one stop; the pixel, plot and window counts
// are those its arguments imply; lines, circles and arcs plot exactly the
// points of their walks, worked out here in 64-bit arithmetic; filled
// triangles draw exactly their spans; filled circles, half discs and rounded
// rectangles write exactly the screen pixels their geometry covers, at any
// size, streaming nothing off the screen; and the next glyph opens its window
// where the text cursor should be, in the font that should be in force.
//
// Work is bounded by a pixel budget per input: a call that would need more
// than is left is skipped. Arguments are never narrowed, so wraps, negative
// lengths, 65535 ends, radii past 16384 and huge triangles all get through.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "screen/qvga/fonts.h"
#include "screen/qvga/lcd_gfx.h"
#include "screen/qvga/lcd_string.h"
#include "target/recording/recording.h"

#include "line_model.h"

namespace {

constexpr int64_t kBudget = int64_t(1) << 18; // pixels + plots + windows per input
constexpr int kMaxCalls = 48;

// ---------------------------------------------------------------- input

class Input {
  public:
    Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    uint8_t u8() { return p_ == end_ ? 0 : *p_++; }
    // Little-endian: the low byte comes first. Each read is its own statement,
    // as the operands of one | may be evaluated in either order.
    uint16_t u16() {
        const unsigned lo = u8();
        const unsigned hi = u8();
        return static_cast<uint16_t>(lo | hi << 8);
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() {
        const uint32_t lo = u16();
        const uint32_t hi = u16();
        return lo | hi << 16;
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// ---------------------------------------------------------------- faults

char current[256]; // the call being checked, for the report

[[noreturn]] void fail(const char *fmt, ...) {
    std::fprintf(stderr, "\nfuzz_screen: %s\n  ", current);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "\n");
    std::abort();
}

// FUZZ_TRACE=1 lists the calls as they are made, to read a crashing input.
const bool trace = std::getenv("FUZZ_TRACE") != nullptr;

void describe(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(current, sizeof current, fmt, ap);
    va_end(ap);
    if (trace) std::fprintf(stderr, "%s\n", current);
}

// ---------------------------------------------------------------- oracles

using Points = std::vector<std::pair<unsigned, unsigned>>;

// A point as the library hands it over: a signed value of at least 32 bits,
// converted to the unsigned parameter.
inline std::pair<unsigned, unsigned> pt(int64_t x, int64_t y) {
    return {static_cast<unsigned>(static_cast<uint64_t>(x)),
            static_cast<unsigned>(static_cast<uint64_t>(y))};
}

// The midpoint walk from its closed form: before a step at (x, y) the
// decision value is (x + 1)^2 + y^2 - y - r^2, and y shrinks when it is not
// negative. No running differences, so nothing to share with the library.
template <class Each> void walk(int64_t r, Each each) {
    for (int64_t x = 0, y = r; x < y;) {
        if ((x + 1) * (x + 1) + y * y - y - r * r >= 0) --y;
        ++x;
        each(x, y);
    }
}

int64_t steps(int64_t r) {
    int64_t n = 0;
    walk(r, [&](int64_t, int64_t) { ++n; });
    return n;
}

Points circle_points(int64_t cx, int64_t cy, int64_t r) {
    Points p{pt(cx, cy + r), pt(cx, cy - r), pt(cx + r, cy), pt(cx - r, cy)};
    walk(r, [&](int64_t x, int64_t y) {
        for (auto q :
             {pt(cx + x, cy + y), pt(cx - x, cy + y), pt(cx + x, cy - y), pt(cx - x, cy - y),
              pt(cx + y, cy + x), pt(cx - y, cy + x), pt(cx + y, cy - x), pt(cx - y, cy - x)})
            p.push_back(q);
    });
    return p;
}

Points arc_points(int64_t cx, int64_t cy, int64_t r, unsigned corners) {
    Points p;
    walk(r, [&](int64_t x, int64_t y) {
        if (corners & 4) p.insert(p.end(), {pt(cx + x, cy + y), pt(cx + y, cy + x)});
        if (corners & 2) p.insert(p.end(), {pt(cx + x, cy - y), pt(cx + y, cy - x)});
        if (corners & 8) p.insert(p.end(), {pt(cx - y, cy + x), pt(cx - x, cy + y)});
        if (corners & 1) p.insert(p.end(), {pt(cx - y, cy - x), pt(cx - x, cy - y)});
    });
    return p;
}

void line_points(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Points &p) {
    line_pixels(x0, y0, x1, y1, [&](int64_t x, int64_t y) { p.push_back(pt(x, y)); });
}

// A streamed window as the recording display keeps it (corners cut to 16 bits).
struct Win {
    uint16_t x0, y0, x1, y1;
    uint32_t pixels;
};

inline uint16_t cut(int64_t v) { return static_cast<uint16_t>(v); }

Win hline(uint16_t x, uint16_t y, uint16_t w) { return {x, y, cut(x + w - 1), y, w}; }

// A negative length streams nothing.
Win vline(int16_t x, int16_t y, int16_t h) {
    const int16_t n = h < 0 ? 0 : h;
    return {cut(x), cut(y), cut(x), cut(y + n - 1), static_cast<uint32_t>(n)};
}

// The spans of a filled triangle with exact edges: each x is its upper
// vertex's x plus extent * rows / height, truncated toward zero.
std::vector<Win> triangle_spans(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2,
                                int64_t y2) {
    if (y0 > y1) std::swap(y0, y1), std::swap(x0, x1);
    if (y1 > y2) std::swap(y1, y2), std::swap(x1, x2);
    if (y0 > y1) std::swap(y0, y1), std::swap(x0, x1);
    std::vector<Win> spans;
    auto span = [&](int64_t a, int64_t b, int64_t y) {
        if (a > b) std::swap(a, b);
        // A row over all 65536 columns is drawn as the screen's part of it.
        if (b - a + 1 > 0xFFFF) a = 0, b = rec::kWidth - 1;
        spans.push_back(hline(cut(a), cut(y), cut(b - a + 1)));
    };
    if (y0 == y2) {
        int64_t a = x0, b = x0;
        for (int64_t x : {x1, x2}) {
            if (x < a)
                a = x;
            else if (x > b)
                b = x;
        }
        span(a, b, y0);
        return spans;
    }
    const int64_t dx01 = x1 - x0, dy01 = y1 - y0, dx02 = x2 - x0, dy02 = y2 - y0;
    const int64_t dx12 = x2 - x1, dy12 = y2 - y1;
    const int64_t last = y1 == y2 ? y1 : y1 - 1;
    int64_t y = y0;
    for (; y <= last; ++y)
        span(x0 + dx01 * (y - y0) / dy01, x0 + dx02 * (y - y0) / dy02, y);
    for (; y <= y2; ++y)
        span(x1 + dx12 * (y - y1) / dy12, x0 + dx02 * (y - y0) / dy02, y);
    return spans;
}

// The curved fills and the rounded outline from their geometry, in 64-bit
// integers: a half disc is, in each column of its walk, the run from its
// upper arc point to delta rows below the mirror image of that point; the
// rounded rectangles add their straight band or edges. What a shape covers
// is the screen's part of its runs (and of its arc points), and each run
// streams only what of it lies on the screen: nothing wraps back.
struct Cover {
    std::vector<uint8_t> on = std::vector<uint8_t>(size_t(rec::kWidth) * rec::kHeight);
    int64_t pixels = 0; // the runs' pixels on the screen, overlaps counted
    int64_t shown = 0;  // runs with a pixel on the screen
    int64_t runs = 0;   // runs in all, so the most windows that may open
};

void cover_run(Cover &c, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w < 0 || h < 0) return; // a run stretched below zero draws nothing
    ++c.runs;
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, rec::kWidth);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, rec::kHeight);
    if (x0 >= x1 || y0 >= y1) return;
    ++c.shown;
    c.pixels += (x1 - x0) * (y1 - y0);
    for (int64_t py = y0; py < y1; ++py)
        for (int64_t px = x0; px < x1; ++px)
            c.on[size_t(py * rec::kWidth + px)] = 1;
}

void half_discs(Cover &c, int64_t cx, int64_t cy, int64_t r, unsigned corners, int64_t delta) {
    walk(r, [&](int64_t x, int64_t y) {
        for (int64_t side : {1, -1}) {
            if (!(corners & (side > 0 ? 1u : 2u))) continue;
            cover_run(c, cx + side * x, cy - y, 1, 2 * y + 1 + delta);
            cover_run(c, cx + side * y, cy - x, 1, 2 * x + 1 + delta);
        }
    });
}

void cover_points(Cover &c, const Points &p) {
    for (const auto &[x, y] : p)
        if (x < unsigned(rec::kWidth) && y < unsigned(rec::kHeight))
            c.on[size_t(y) * rec::kWidth + x] = 1;
}

uint16_t fit_radius(uint16_t w, uint16_t h, uint16_t r) {
    const uint16_t most = static_cast<uint16_t>((w < h ? w : h) / 2);
    return r < most ? r : most;
}

// ---------------------------------------------------------------- the display

struct Mark {
    size_t log, windows;
    uint32_t streamed, plots;
};

Mark mark() { return {rec::log().size(), rec::windows().size(), rec::streamed(), rec::plots()}; }

// Every window since the mark, and the one open before it (stray pixels
// would count against it), must be whole.
void check_streams(const Mark &m) {
    const auto &w = rec::windows();
    for (size_t i = m.windows ? m.windows - 1 : 0; i < w.size(); ++i) {
        const rec::Window &v = w[i];
        if (v.pixels != v.holds || v.starts != 1 || v.stops != 1 || v.pixel_outside)
            fail("window %zu (%u, %u)-(%u, %u) holds %" PRIu32 " but got %" PRIu32
                 " pixel(s), %" PRIu32 " start(s), %" PRIu32 " stop(s)%s",
                 i, v.x0, v.y0, v.x1, v.y1, v.holds, v.pixels, v.starts, v.stops,
                 v.pixel_outside ? ", pixels outside start/stop" : "");
    }
}

void check_counts(const Mark &m, int64_t streamed, int64_t plots, int64_t windows) {
    const int64_t s = rec::streamed() - m.streamed, p = rec::plots() - m.plots;
    const int64_t w = static_cast<int64_t>(rec::windows().size() - m.windows);
    if (s != streamed || p != plots || w != windows)
        fail("streamed %" PRId64 " pixels, plotted %" PRId64 ", opened %" PRId64
             " windows; wanted %" PRId64 ", %" PRId64 ", %" PRId64,
             s, p, w, streamed, plots, windows);
}

// The screen's write counts before a call, to tell what the call wrote.
std::vector<uint32_t> before(size_t(rec::kWidth) * rec::kHeight);

void remember_screen() {
    for (int y = 0; y < rec::kHeight; ++y)
        for (int x = 0; x < rec::kWidth; ++x)
            before[size_t(y * rec::kWidth + x)] = rec::at(x, y).writes;
}

void check_cover(const Mark &m, const Cover &c, int64_t plots, uint16_t color) {
    const int64_t s = rec::streamed() - m.streamed, p = rec::plots() - m.plots;
    const int64_t w = static_cast<int64_t>(rec::windows().size() - m.windows);
    if (s != c.pixels || p != plots || w < c.shown || w > c.runs)
        fail("streamed %" PRId64 " pixels in %" PRId64 " windows and plotted %" PRId64
             "; wanted %" PRId64 " pixels in %" PRId64 " to %" PRId64 " windows and %" PRId64
             " plots",
             s, w, p, c.pixels, c.shown, c.runs, plots);
    for (int y = 0; y < rec::kHeight; ++y)
        for (int x = 0; x < rec::kWidth; ++x) {
            const size_t i = size_t(y * rec::kWidth + x);
            const rec::Pixel &px = rec::at(x, y);
            const bool written = px.writes != before[i];
            if (written != (c.on[i] != 0))
                fail("pixel (%d, %d) is %s but the shape %s it", x, y,
                     written ? "written" : "untouched", c.on[i] ? "covers" : "does not cover");
            if (written && px.color != color)
                fail("pixel (%d, %d) is %04X, wanted %04X", x, y, px.color, color);
        }
}

void check_windows(const Mark &m, const std::vector<Win> &want) {
    const auto &got = rec::windows();
    if (got.size() - m.windows != want.size())
        fail("opened %zu windows, wanted %zu", got.size() - m.windows, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const rec::Window &g = got[m.windows + i];
        const Win &w = want[i];
        if (g.x0 != w.x0 || g.y0 != w.y0 || g.x1 != w.x1 || g.y1 != w.y1 || g.pixels != w.pixels)
            fail("window %zu is (%u, %u)-(%u, %u) with %" PRIu32
                 " pixels, wanted (%u, %u)-(%u, %u) with %" PRIu32,
                 i, g.x0, g.y0, g.x1, g.y1, g.pixels, w.x0, w.y0, w.x1, w.y1, w.pixels);
    }
}

void check_points(const Mark &m, const Points &want, uint16_t color) {
    const auto &log = rec::log();
    size_t i = 0;
    for (size_t k = m.log; k < log.size(); ++k) {
        const rec::Call &c = log[k];
        if (c.op != rec::Op::DrawPixelXY) continue;
        if (i >= want.size()) fail("more than the %zu plots wanted", want.size());
        if (c.a != want[i].first || c.b != want[i].second || c.c != color)
            fail("plot %zu is (%d, %d) in %04X, wanted (%d, %d) in %04X", i, int(c.a), int(c.b),
                 c.c, int(want[i].first), int(want[i].second), color);
        ++i;
    }
    if (i != want.size()) fail("%zu plots, wanted %zu", i, want.size());
}

// ---------------------------------------------------------------- text

// Where text output should have left the cursor, and in which font.
struct Cursor {
    unsigned font;
    uint32_t x_start, x, y;
};
Cursor model;

// The glyph cell of c in font f, row by row, as ink (true) or paper.
std::vector<bool> glyph(const FONT_DEF &f, char c) {
    const int code = static_cast<signed char>(c);
    const bool in = code >= f.first_char && code <= f.last_char;
    std::vector<bool> cells;
    for (unsigned r = 0; r < f.height; ++r)
        for (unsigned i = 0; i < f.width; ++i) {
            if (!in) {
                cells.push_back(true);
                continue;
            }
            const unsigned n = static_cast<unsigned>(code - f.first_char) * f.width + i;
            // Up to 8 rows: one byte per column, bottom row in bit 7. Taller:
            // a 16-bit word per column, first byte high, row r in bit r + 4.
            const unsigned word = f.height <= 8
                                      ? f.font_table[n]
                                      : 256u * f.font_table[2 * n] + f.font_table[2 * n + 1];
            const unsigned bits = word >> (f.height <= 8 ? 8u - f.height + r : r + 4u);
            cells.push_back(bits & 1u);
        }
    return cells;
}

// Reads one glyph's window from the log at `at`: its corners as the text
// output hands them over, then start, the cells, stop.
void expect_glyph(size_t &at, uint32_t x, uint32_t y, char c) {
    const FONT_DEF &f = Fonts[model.font];
    const auto &log = rec::log();
    auto next = [&](rec::Op op) -> const rec::Call & {
        if (at >= log.size() || log[at].op != op)
            fail("glyph %02X at (%" PRIu32 ", %" PRIu32 ") in font %u: call %zu is %s", c & 0xFF, x,
                 y, model.font, at, at < log.size() ? rec::describe(log[at]).c_str() : "missing");
        return log[at++];
    };
    const rec::Call &area = next(rec::Op::SetDrawArea);
    const uint32_t x1 = x + f.width - 1u, y1 = y + f.height - 1u;
    if (area.a != x || area.b != y || area.c != x1 || area.d != y1)
        fail("glyph %02X in font %u: %s, wanted SetDrawArea(%" PRIu32 ", %" PRIu32 ", %" PRIu32
             ", %" PRIu32 ")",
             c & 0xFF, model.font, rec::describe(area).c_str(), x, y, x1, y1);
    next(rec::Op::DrawStart);
    const std::vector<bool> cells = glyph(f, c);
    size_t i = 0;
    while (i < cells.size()) {
        const rec::Call &run = next(rec::Op::DrawPixel);
        for (unsigned k = 0; k < run.b; ++k, ++i)
            if (i >= cells.size() || run.a != (cells[i] ? 0xFFFFu : 0x0000u))
                fail("glyph %02X in font %u: pixel %zu is %04X", c & 0xFF, model.font, i, run.a);
    }
    next(rec::Op::DrawStop);
}

// One character through the cursor, as LCD_PrintChar should take it.
void expect_char(size_t &at, char c) {
    const FONT_DEF &f = Fonts[model.font];
    if (c == '\n') {
        model.x = model.x_start;
        model.y += f.height + 2u;
        return;
    }
    expect_glyph(at, model.x, model.y, c);
    model.x += f.width + 1u;
}

void expect_end(size_t at) {
    if (at != rec::log().size()) fail("unexpected call %s", rec::describe(rec::log()[at]).c_str());
}

// The next glyph must open where the cursor is, in the font in force.
void probe(int n) {
    static const char kProbe[] = {'A', 'g', '5', '~', ' ', '\t', '\x80', '{', 'W', '0'};
    const char c = kProbe[static_cast<size_t>(n) % sizeof kProbe];
    const Mark m = mark();
    LCD_PrintChar(c);
    size_t at = m.log;
    expect_char(at, c);
    expect_end(at);
    check_streams(m);
}

void read_string(Input &in, char *s, size_t room) {
    const size_t n = in.u8() % room;
    for (size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(in.u8());
        s[i] = c ? c : 'N';
    }
    s[n] = '\0';
}

// ---------------------------------------------------------------- calls

enum OpCode : uint8_t {
    kVLine,
    kHLine,
    kLine,
    kRect,
    kFillRect,
    kTriangle,
    kFillTriangle,
    kCircle,
    kFillCircle,
    kArc,
    kHalfDisc,
    kRoundRect,
    kFillRoundRect,
    kClear,
    kSetFont,
    kSetXY,
    kPrintChar,
    kPrintString,
    kPrintStringXY,
    kPrintCharXY,
    kOps
};

int64_t budget;

// Takes `cost` from the budget, or says the call is to be skipped.
bool afford(int64_t cost) {
    if (cost > budget) {
        if (trace)
            std::fprintf(stderr, "  skipped: needs %" PRId64 " of %" PRId64 "\n", cost, budget);
        return false;
    }
    budget -= cost;
    return true;
}

void one_call(Input &in, int n) {
    const unsigned op = in.u8() % kOps;
    const Mark m = mark();
    switch (op) {
    case kVLine: {
        const int16_t x = in.i16(), y = in.i16(), h = in.i16();
        const uint16_t c = in.u16();
        describe("drawFastVLine(%d, %d, %d, %04X)", x, y, h, c);
        const Win w = vline(x, y, h);
        if (!afford(w.pixels + 1)) return;
        drawFastVLine(x, y, h, c);
        check_windows(m, {w});
        check_counts(m, w.pixels, 0, 1);
        break;
    }
    case kHLine: {
        const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), c = in.u16();
        describe("drawFastHLine(%u, %u, %u, %04X)", x, y, w, c);
        if (!afford(w + 1)) return;
        drawFastHLine(x, y, w, c);
        check_windows(m, {hline(x, y, w)});
        check_counts(m, w, 0, 1);
        break;
    }
    case kLine:
    case kTriangle: {
        const bool tri = op == kTriangle;
        const uint16_t x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16();
        const uint16_t x2 = tri ? in.u16() : 0, y2 = tri ? in.u16() : 0, c = in.u16();
        if (tri)
            describe("LCD_DrawTriangle(%u, %u, %u, %u, %u, %u, %04X)", x0, y0, x1, y1, x2, y2, c);
        else
            describe("LCD_DrawLine(%u, %u, %u, %u, %04X)", x0, y0, x1, y1, c);
        Points want;
        line_points(x0, y0, x1, y1, want);
        if (tri) {
            line_points(x1, y1, x2, y2, want);
            line_points(x2, y2, x0, y0, want);
        }
        if (!afford(static_cast<int64_t>(want.size()))) return;
        if (tri)
            LCD_DrawTriangle(x0, y0, x1, y1, x2, y2, c);
        else
            LCD_DrawLine(x0, y0, x1, y1, c);
        check_points(m, want, c);
        check_counts(m, 0, static_cast<int64_t>(want.size()), 0);
        break;
    }
    case kRect: {
        const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), c = in.u16();
        describe("LCD_DrawRect(%u, %u, %u, %u, %04X)", x, y, w, h, c);
        const int16_t sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
        const int16_t sh = static_cast<int16_t>(h), sx1 = static_cast<int16_t>(x + w - 1);
        // An empty box has no edges.
        std::vector<Win> want;
        if (w && h)
            want = {hline(x, y, w), hline(x, cut(y + h - 1), w), vline(sx, sy, sh),
                    vline(sx1, sy, sh)};
        const int64_t pixels = want.empty() ? 0 : 2 * int64_t(w) + 2 * int64_t(want[2].pixels);
        if (!afford(pixels + 4)) return;
        LCD_DrawRect(x, y, w, h, c);
        check_windows(m, want);
        check_counts(m, pixels, 0, static_cast<int64_t>(want.size()));
        break;
    }
    case kFillRect: {
        const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), c = in.u16();
        describe("LCD_FillRect(%u, %u, %u, %u, %04X)", x, y, w, h, c);
        const int64_t pixels = int64_t(w) * h;
        if (!afford(pixels + 1)) return;
        LCD_FillRect(x, y, w, h, c);
        check_windows(m, {{x, y, cut(x + w - 1), cut(y + h - 1), static_cast<uint32_t>(pixels)}});
        check_counts(m, pixels, 0, 1);
        break;
    }
    case kFillTriangle: {
        const uint16_t x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16();
        const uint16_t x2 = in.u16(), y2 = in.u16(), c = in.u16();
        describe("LCD_FillTriangle(%u, %u, %u, %u, %u, %u, %04X)", x0, y0, x1, y1, x2, y2, c);
        const std::vector<Win> want = triangle_spans(x0, y0, x1, y1, x2, y2);
        int64_t pixels = 0;
        for (const Win &w : want)
            pixels += w.pixels;
        if (!afford(pixels + static_cast<int64_t>(want.size()))) return;
        LCD_FillTriangle(x0, y0, x1, y1, x2, y2, c);
        check_windows(m, want);
        check_counts(m, pixels, 0, static_cast<int64_t>(want.size()));
        break;
    }
    case kCircle: {
        const uint16_t x = in.u16(), y = in.u16(), r = in.u16(), c = in.u16();
        describe("LCD_DrawCircle(%u, %u, %u, %04X)", x, y, r, c);
        const int64_t plots = 4 + 8 * steps(r);
        if (!afford(plots)) return;
        LCD_DrawCircle(x, y, r, c);
        check_counts(m, 0, plots, 0);
        check_points(m, circle_points(x, y, r), c);
        break;
    }
    case kArc: {
        const int16_t x = in.i16(), y = in.i16(), r = in.i16();
        const uint8_t corners = in.u8();
        const uint16_t c = in.u16();
        describe("drawCircleHelper(%d, %d, %d, %u, %04X)", x, y, r, corners, c);
        const unsigned bits = corners & 15u;
        const int64_t plots = 2 * steps(r) * __builtin_popcount(bits);
        if (!afford(plots)) return;
        drawCircleHelper(x, y, r, corners, c);
        check_counts(m, 0, plots, 0);
        check_points(m, arc_points(x, y, r, bits), c);
        break;
    }
    case kFillCircle: {
        const uint16_t x = in.u16(), y = in.u16(), r = in.u16(), c = in.u16();
        describe("LCD_FillCircle(%u, %u, %u, %04X)", x, y, r, c);
        Cover want;
        cover_run(want, x, int64_t(y) - r, 1, 2 * int64_t(r) + 1);
        const int64_t centre = want.pixels;
        half_discs(want, x, y, r, 3, 0);
        if (!afford(want.pixels + want.shown)) return;
        remember_screen();
        LCD_FillCircle(x, y, r, c);
        check_streams(m);
        check_cover(m, want, 0, c);
        const auto &wins = rec::windows();
        if (centre && (wins[m.windows].x0 != x || wins[m.windows].pixels != centre))
            fail("the centre column is not the first window");
        break;
    }
    case kHalfDisc: {
        const int16_t x = in.i16(), y = in.i16(), r = in.i16();
        const uint8_t corners = in.u8();
        const int16_t delta = in.i16();
        const uint16_t c = in.u16();
        describe("fillCircleHelper(%d, %d, %d, %u, %d, %04X)", x, y, r, corners, delta, c);
        Cover want;
        half_discs(want, x, y, r, corners, delta);
        if (!afford(want.pixels + want.shown)) return;
        remember_screen();
        fillCircleHelper(x, y, r, corners, delta, c);
        check_streams(m);
        check_cover(m, want, 0, c);
        break;
    }
    case kRoundRect: {
        const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), r = in.u16();
        const uint16_t c = in.u16();
        describe("LCD_DrawRoundRect(%u, %u, %u, %u, %u, %04X)", x, y, w, h, r, c);
        // A radius too big for the rectangle is drawn as the largest that fits.
        const int64_t f = fit_radius(w, h, r);
        const int64_t left = x + f, top = y + f, right = x + w - f - 1, bottom = y + h - f - 1;
        Cover want;
        Points arcs;
        if (w && h) { // an empty box has no outline
            cover_run(want, left, y, w - 2 * f, 1);
            cover_run(want, left, y + h - 1, w - 2 * f, 1);
            cover_run(want, x, top, 1, h - 2 * f);
            cover_run(want, x + w - 1, top, 1, h - 2 * f);
            arcs = arc_points(left, top, f, 1);
            for (const Points &p : {arc_points(right, top, f, 2), arc_points(right, bottom, f, 4),
                                    arc_points(left, bottom, f, 8)})
                arcs.insert(arcs.end(), p.begin(), p.end());
            cover_points(want, arcs);
        }
        const int64_t plots = static_cast<int64_t>(arcs.size());
        if (!afford(want.pixels + want.shown + plots)) return;
        remember_screen();
        LCD_DrawRoundRect(x, y, w, h, r, c);
        check_streams(m);
        check_cover(m, want, plots, c);
        check_points(m, arcs, c);
        break;
    }
    case kFillRoundRect: {
        const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), r = in.u16();
        const uint16_t c = in.u16();
        describe("LCD_FillRoundRect(%u, %u, %u, %u, %u, %04X)", x, y, w, h, r, c);
        const int64_t f = fit_radius(w, h, r);
        Cover want;
        cover_run(want, x + f, y, w - 2 * f, h);
        const int64_t band = want.pixels;
        half_discs(want, x + w - f - 1, y + f, f, 1, h - 2 * f - 1);
        half_discs(want, x + f, y + f, f, 2, h - 2 * f - 1);
        if (!afford(want.pixels + want.shown)) return;
        remember_screen();
        LCD_FillRoundRect(x, y, w, h, r, c);
        check_streams(m);
        check_cover(m, want, 0, c);
        const auto &wins = rec::windows();
        if (band && wins[m.windows].pixels != band) fail("the centre band is not the first window");
        break;
    }
    case kClear: {
        const uint32_t c = in.u32();
        describe("LCD_Clear(%08" PRIX32 ")", c);
        if (!afford(320 * 240 + 1)) return;
        LCD_Clear(c);
        const auto &log = rec::log();
        const rec::Call want[] = {{rec::Op::SetDrawArea, 0, 0, 319, 239},
                                  {rec::Op::DrawStart, 0, 0, 0, 0},
                                  {rec::Op::DrawPixel, c & 0xFFFF, 320 * 240, 0, 0},
                                  {rec::Op::DrawStop, 0, 0, 0, 0}};
        if (log.size() - m.log != 4) fail("%zu calls, wanted 4", log.size() - m.log);
        for (size_t i = 0; i < 4; ++i)
            if (!(log[m.log + i] == want[i]))
                fail("call %zu is %s, wanted %s", i, rec::describe(log[m.log + i]).c_str(),
                     rec::describe(want[i]).c_str());
        break;
    }
    case kSetFont: {
        // Mostly indices near the table's end; sometimes any 32-bit value.
        const uint8_t small = in.u8();
        const uint32_t idx = small < 0xF0 ? small % 10u : in.u32();
        describe("LCD_SetFont(%" PRIu32 ")", idx);
        LCD_SetFont(idx);
        if (idx < 7) model.font = idx;
        expect_end(m.log);
        break;
    }
    case kSetXY: {
        const uint32_t x = in.u32(), y = in.u32();
        describe("LCD_SetXY(%" PRIu32 ", %" PRIu32 ")", x, y);
        LCD_SetXY(x, y);
        model.x_start = model.x = x;
        model.y = y;
        expect_end(m.log);
        break;
    }
    case kPrintChar: {
        const char c = static_cast<char>(in.u8());
        describe("LCD_PrintChar(%02X) at (%" PRIu32 ", %" PRIu32 ") in font %u", c & 0xFF, model.x,
                 model.y, model.font);
        if (!afford(200)) return;
        LCD_PrintChar(c);
        size_t at = m.log;
        expect_char(at, c);
        expect_end(at);
        break;
    }
    case kPrintString:
    case kPrintStringXY: {
        const bool xy = op == kPrintStringXY;
        const uint32_t x = xy ? in.u32() : 0, y = xy ? in.u32() : 0;
        char s[48];
        read_string(in, s, sizeof s);
        describe("LCD_PrintString%s(%" PRIu32 ", %" PRIu32 ", \"%s\")", xy ? "XY" : "", x, y, s);
        if (!afford(200 * int64_t(sizeof s))) return;
        if (xy) {
            LCD_PrintStringXY(x, y, s);
            model.x_start = model.x = x;
            model.y = y;
        } else {
            LCD_PrintString(s);
        }
        size_t at = m.log;
        for (const char *p = s; *p; ++p)
            expect_char(at, *p);
        expect_end(at);
        break;
    }
    case kPrintCharXY: {
        const uint32_t x = in.u32(), y = in.u32();
        const char c = static_cast<char>(in.u8());
        describe("LCD_PrintCharXY(%" PRIu32 ", %" PRIu32 ", %02X)", x, y, c & 0xFF);
        if (!afford(200)) return;
        LCD_PrintCharXY(x, y, c);
        size_t at = m.log;
        expect_glyph(at, x, y, c);
        expect_end(at);
        break;
    }
    default: break;
    }
    check_streams(m);
    // Nothing but text output moves the cursor or changes the font.
    if (!afford(200)) return;
    describe("probe glyph after call %d (op %u)", n, op);
    probe(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    rec::reset();
    // The cursor outlives an input: put it where a fresh run has it.
    LCD_SetFont(4);
    LCD_SetXY(0, 0);
    model = {4, 0, 0, 0};
    budget = kBudget;

    Input in(data, size);
    for (int n = 0; n < kMaxCalls && !in.empty(); ++n)
        one_call(in, n);

    describe("end of input");
    const std::string errors = rec::protocol_errors();
    if (!errors.empty()) fail("%s", errors.c_str());
    return 0;
}
