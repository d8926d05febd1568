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
// At the end the headless runner's screen (frame.h), fed the input's display
// calls from the log, holds the canvas's pixels exactly.
//
// Work is bounded by a pixel budget per input: a call that would need more
// than is left is skipped. Arguments are never narrowed, so wraps, negative
// lengths, 65535 ends, radii past 16384 and huge triangles all get through.
#include <algorithm>
#include <array>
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
#include "target/transmitter/frame.h"

#include "line_model.h"

namespace {

constexpr int64_t kBudget = 5 << 13; // pixels + plots + windows per input: a clear and more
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

// The oracles below fill vectors that live for the whole run, so that a call
// costs no allocations once they have grown.
void circle_points(int64_t cx, int64_t cy, int64_t r, Points &p) {
    p.push_back(pt(cx, cy + r));
    p.push_back(pt(cx, cy - r));
    p.push_back(pt(cx + r, cy));
    p.push_back(pt(cx - r, cy));
    walk(r, [&](int64_t x, int64_t y) {
        for (const int64_t sy : {y, -y})
            for (const int64_t sx : {x, -x})
                p.push_back(pt(cx + sx, cy + sy));
        for (const int64_t sy : {x, -x})
            for (const int64_t sx : {y, -y})
                p.push_back(pt(cx + sx, cy + sy));
    });
}

void arc_points(int64_t cx, int64_t cy, int64_t r, unsigned corners, Points &p) {
    walk(r, [&](int64_t x, int64_t y) {
        auto two = [&](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
            p.push_back(pt(ax, ay));
            p.push_back(pt(bx, by));
        };
        if (corners & 4) two(cx + x, cy + y, cx + y, cy + x);
        if (corners & 2) two(cx + x, cy - y, cx + y, cy - x);
        if (corners & 8) two(cx - y, cy + x, cx - x, cy + y);
        if (corners & 1) two(cx - y, cy - x, cx - x, cy - y);
    });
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
void triangle_spans(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                    std::vector<Win> &spans) {
    if (y0 > y1) std::swap(y0, y1), std::swap(x0, x1);
    if (y1 > y2) std::swap(y1, y2), std::swap(x1, x2);
    if (y0 > y1) std::swap(y0, y1), std::swap(x0, x1);
    auto span = [&](int64_t a, int64_t b, int64_t y) {
        if (a > b) std::swap(a, b);
        // A row over all 65536 columns is drawn as the screen's part of it.
        if (b - a + 1 > 0xFFFF) a = 0, b = LCD_WIDTH - 1;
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
        return;
    }
    const int64_t dx01 = x1 - x0, dy01 = y1 - y0, dx02 = x2 - x0, dy02 = y2 - y0;
    const int64_t dx12 = x2 - x1, dy12 = y2 - y1;
    const int64_t last = y1 == y2 ? y1 : y1 - 1;
    int64_t y = y0;
    for (; y <= last; ++y)
        span(x0 + dx01 * (y - y0) / dy01, x0 + dx02 * (y - y0) / dy02, y);
    for (; y <= y2; ++y)
        span(x1 + dx12 * (y - y1) / dy12, x0 + dx02 * (y - y0) / dy02, y);
}

// The curved fills and the rounded outline from their geometry, in 64-bit
// integers: a half disc is, in each column of its walk, the run from its
// upper arc point to delta rows below the mirror image of that point; the
// rounded rectangles add their straight band or edges. What a shape covers
// is the screen's part of its runs (and of its arc points), and each run
// streams only what of it lies on the screen: nothing wraps back.
struct Run {
    int64_t x0, y0, x1, y1; // the screen's part, ends excluded
};

struct Cover {
    std::vector<Run> shown_runs;
    int64_t pixels = 0; // the runs' pixels on the screen, overlaps counted
    int64_t shown = 0;  // runs with a pixel on the screen
    int64_t runs = 0;   // runs in all, so the most windows that may open
    void clear() {
        shown_runs.clear();
        pixels = shown = runs = 0;
    }
};

void cover_run(Cover &c, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w < 0 || h < 0) return; // a run stretched below zero draws nothing
    ++c.runs;
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, LCD_WIDTH);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, LCD_HEIGHT);
    if (x0 >= x1 || y0 >= y1) return;
    ++c.shown;
    c.pixels += (x1 - x0) * (y1 - y0);
    c.shown_runs.push_back({x0, y0, x1, y1});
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

// The radius a rounded rectangle is drawn with: the one asked for if its
// straight parts keep a length of zero or more, else the largest that does.
int64_t drawn_radius(int64_t w, int64_t h, int64_t r) {
    auto fits = [&](int64_t f) { return w - 2 * f >= 0 && h - 2 * f >= 0; };
    if (fits(r)) return r;
    int64_t lo = 0, hi = r; // fits(lo) and not fits(hi)
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

// The outline of a rounded rectangle with radius f: its edges as runs,
// its corner arcs as points.
void round_outline(Cover &c, Points &arcs, int64_t x, int64_t y, int64_t w, int64_t h, int64_t f) {
    const int64_t left = x + f, top = y + f, right = x + w - f - 1, bottom = y + h - f - 1;
    cover_run(c, left, y, w - 2 * f, 1);
    cover_run(c, left, y + h - 1, w - 2 * f, 1);
    cover_run(c, x, top, 1, h - 2 * f);
    cover_run(c, x + w - 1, top, 1, h - 2 * f);
    arc_points(left, top, f, 1, arcs);
    arc_points(right, top, f, 2, arcs);
    arc_points(right, bottom, f, 4, arcs);
    arc_points(left, bottom, f, 8, arcs);
}

inline bool on_screen(unsigned x, unsigned y) {
    return x < unsigned(LCD_WIDTH) && y < unsigned(LCD_HEIGHT);
}

// ---------------------------------------------------------------- the display

struct Mark {
    size_t log, windows;
    uint32_t streamed, plots, outside;
};

Mark mark() {
    return {rec::log().size(), rec::windows().size(), rec::streamed(), rec::plots(),
            rec::outside()};
}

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

// The screen pixels a shape covers, each once, with their write counts
// before the call: the call must write each of them, in its colour, and
// nothing else on the screen. Only the shape's own pixels are looked at, so
// a small shape costs little however large the screen.
constexpr size_t kPixels = size_t(LCD_WIDTH) * LCD_HEIGHT;
std::vector<uint32_t> covered;           // screen indices
std::array<uint32_t, kPixels> stamp;     // == epoch: in `covered`
std::array<uint32_t, kPixels> writes_at; // write counts before the call
uint32_t epoch;

bool is_covered(int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < LCD_WIDTH && y < LCD_HEIGHT &&
           stamp[size_t(y * LCD_WIDTH + x)] == epoch;
}

void gather(const Cover &c, const Points &points) {
    if (++epoch == 0) { // wrapped: forget every old mark
        std::fill(stamp.begin(), stamp.end(), 0);
        epoch = 1;
    }
    covered.clear();
    auto add = [&](int64_t x, int64_t y) {
        const size_t i = size_t(y * LCD_WIDTH + x);
        if (stamp[i] == epoch) return;
        stamp[i] = epoch;
        covered.push_back(uint32_t(i));
        writes_at[i] = rec::at(int(x), int(y)).writes;
    };
    for (const Run &r : c.shown_runs)
        for (int64_t y = r.y0; y < r.y1; ++y)
            for (int64_t x = r.x0; x < r.x1; ++x)
                add(x, y);
    for (const auto &[x, y] : points)
        if (on_screen(x, y)) add(x, y);
}

// What the call wrote against the gathered pixels. Plots off the screen are
// the points that lie off it; the streams must keep to the screen.
void check_cover(const Mark &m, const Cover &c, const Points &points, uint16_t color) {
    const int64_t s = rec::streamed() - m.streamed, p = rec::plots() - m.plots;
    const int64_t w = static_cast<int64_t>(rec::windows().size() - m.windows);
    const int64_t plots = static_cast<int64_t>(points.size());
    if (s != c.pixels || p != plots || w < c.shown || w > c.runs)
        fail("streamed %" PRId64 " pixels in %" PRId64 " windows and plotted %" PRId64
             "; wanted %" PRId64 " pixels in %" PRId64 " to %" PRId64 " windows and %" PRId64
             " plots",
             s, w, p, c.pixels, c.shown, c.runs, plots);
    int64_t off = 0;
    for (const auto &[x, y] : points)
        off += !on_screen(x, y);
    const int64_t got_off = rec::outside() - m.outside;
    if (got_off != off) fail("%" PRId64 " write(s) off the screen, wanted %" PRId64, got_off, off);
    int64_t on = 0;
    for (const uint32_t i : covered) {
        const int x = int(i % LCD_WIDTH), y = int(i / LCD_WIDTH);
        const rec::Pixel &px = rec::at(x, y);
        if (px.writes == writes_at[i])
            fail("pixel (%d, %d) is untouched but the shape covers it", x, y);
        if (px.color != color) fail("pixel (%d, %d) is %04X, wanted %04X", x, y, px.color, color);
        on += px.writes - writes_at[i];
    }
    // Every write on the screen fell on a covered pixel.
    if (on != s + p - off)
        fail("%" PRId64 " write(s) on pixels the shape does not cover", s + p - off - on);
}

// A correct drawing of the box (x, y, w, h) stays inside it and is its own
// mirror image across both of its middle lines (where the image is on the
// screen): whatever radius it was drawn with.
void check_box_and_mirror(int64_t x, int64_t y, int64_t w, int64_t h) {
    for (const uint32_t i : covered) {
        const int64_t px = i % LCD_WIDTH, py = i / LCD_WIDTH;
        if (px < x || px >= x + w || py < y || py >= y + h)
            fail("pixel (%" PRId64 ", %" PRId64 ") is outside the box", px, py);
        const int64_t mx = 2 * x + w - 1 - px, my = 2 * y + h - 1 - py;
        for (const auto &[qx, qy] : {std::pair{mx, py}, std::pair{px, my}})
            if (qx >= 0 && qy >= 0 && qx < LCD_WIDTH && qy < LCD_HEIGHT && !is_covered(qx, qy))
                fail("pixel (%" PRId64 ", %" PRId64 ") is drawn but not its mirror image (%" PRId64
                     ", %" PRId64 ")",
                     px, py, qx, qy);
    }
}

// A filled shape covers its outline: every screen pixel of `c` and `points`
// is among the gathered ones.
void check_covers_outline(const Cover &c, const Points &points) {
    for (const Run &r : c.shown_runs)
        for (int64_t y = r.y0; y < r.y1; ++y)
            for (int64_t x = r.x0; x < r.x1; ++x)
                if (!is_covered(x, y))
                    fail("outline pixel (%" PRId64 ", %" PRId64 ") is not filled", x, y);
    for (const auto &[x, y] : points)
        if (on_screen(x, y) && !is_covered(x, y))
            fail("outline pixel (%u, %u) is not filled", x, y);
}

void check_windows(const Mark &m, const Win *want, size_t n) {
    const auto &got = rec::windows();
    if (got.size() - m.windows != n)
        fail("opened %zu windows, wanted %zu", got.size() - m.windows, n);
    for (size_t i = 0; i < n; ++i) {
        const rec::Window &g = got[m.windows + i];
        const Win &w = want[i];
        if (g.x0 != w.x0 || g.y0 != w.y0 || g.x1 != w.x1 || g.y1 != w.y1 || g.pixels != w.pixels)
            fail("window %zu is (%u, %u)-(%u, %u) with %" PRIu32
                 " pixels, wanted (%u, %u)-(%u, %u) with %" PRIu32,
                 i, g.x0, g.y0, g.x1, g.y1, g.pixels, w.x0, w.y0, w.x1, w.y1, w.pixels);
    }
}

void check_windows(const Mark &m, const std::vector<Win> &want) {
    check_windows(m, want.data(), want.size());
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
void glyph(const FONT_DEF &f, char c, std::vector<bool> &cells) {
    const int code = static_cast<signed char>(c);
    const bool in = code >= f.first_char && code <= f.last_char;
    cells.clear();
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
    static std::vector<bool> cells;
    glyph(f, c, cells);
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

// A line plots one point per step along its longer extent, and a filled
// triangle opens a window per row: calls that cannot fit are known before
// their points or spans are worked out.
int64_t line_length(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
}

bool fits(int64_t least) {
    if (least <= budget) return true;
    if (trace) std::fprintf(stderr, "  skipped: needs %" PRId64 " or more\n", least);
    return false;
}

// What the checks want, kept from call to call.
Points points, outline_points;
std::vector<Win> spans;
Cover cover, outline;

// Each call reads its arguments, makes its call and checks it against the
// mark taken before; false when it was skipped.
using Call = bool (*)(Input &, const Mark &);

// ---- straight lines and rectangles

bool vline_call(Input &in, const Mark &m) {
    const int16_t x = in.i16(), y = in.i16(), h = in.i16();
    const uint16_t c = in.u16();
    describe("drawFastVLine(%d, %d, %d, %04X)", x, y, h, c);
    const Win w = vline(x, y, h);
    if (!afford(w.pixels + 1)) return false;
    drawFastVLine(x, y, h, c);
    check_windows(m, &w, 1);
    check_counts(m, w.pixels, 0, 1);
    return true;
}

bool hline_call(Input &in, const Mark &m) {
    const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), c = in.u16();
    describe("drawFastHLine(%u, %u, %u, %04X)", x, y, w, c);
    if (!afford(w + 1)) return false;
    drawFastHLine(x, y, w, c);
    const Win want = hline(x, y, w);
    check_windows(m, &want, 1);
    check_counts(m, w, 0, 1);
    return true;
}

bool rect_call(Input &in, const Mark &m) {
    const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), c = in.u16();
    describe("LCD_DrawRect(%u, %u, %u, %u, %04X)", x, y, w, h, c);
    const int16_t sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
    const int16_t sh = static_cast<int16_t>(h), sx1 = static_cast<int16_t>(x + w - 1);
    // An empty box has no edges.
    const Win want[] = {hline(x, y, w), hline(x, cut(y + h - 1), w), vline(sx, sy, sh),
                        vline(sx1, sy, sh)};
    const size_t n = w && h ? 4 : 0;
    const int64_t pixels = n ? 2 * int64_t(w) + 2 * int64_t(want[2].pixels) : 0;
    if (!afford(pixels + 4)) return false;
    LCD_DrawRect(x, y, w, h, c);
    check_windows(m, want, n);
    check_counts(m, pixels, 0, static_cast<int64_t>(n));
    return true;
}

bool fill_rect_call(Input &in, const Mark &m) {
    const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), c = in.u16();
    describe("LCD_FillRect(%u, %u, %u, %u, %04X)", x, y, w, h, c);
    const int64_t pixels = int64_t(w) * h;
    if (!afford(pixels + 1)) return false;
    LCD_FillRect(x, y, w, h, c);
    const Win want{x, y, cut(x + w - 1), cut(y + h - 1), static_cast<uint32_t>(pixels)};
    check_windows(m, &want, 1);
    check_counts(m, pixels, 0, 1);
    return true;
}

// ---- general lines and triangles

bool line_call(Input &in, const Mark &m) {
    const uint16_t x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16(), c = in.u16();
    describe("LCD_DrawLine(%u, %u, %u, %u, %04X)", x0, y0, x1, y1, c);
    if (!fits(line_length(x0, y0, x1, y1))) return false;
    points.clear();
    line_points(x0, y0, x1, y1, points);
    if (!afford(static_cast<int64_t>(points.size()))) return false;
    LCD_DrawLine(x0, y0, x1, y1, c);
    check_points(m, points, c);
    check_counts(m, 0, static_cast<int64_t>(points.size()), 0);
    return true;
}

bool triangle_call(Input &in, const Mark &m) {
    const uint16_t x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16();
    const uint16_t x2 = in.u16(), y2 = in.u16(), c = in.u16();
    describe("LCD_DrawTriangle(%u, %u, %u, %u, %u, %u, %04X)", x0, y0, x1, y1, x2, y2, c);
    if (!fits(line_length(x0, y0, x1, y1) + line_length(x1, y1, x2, y2) +
              line_length(x2, y2, x0, y0)))
        return false;
    points.clear();
    line_points(x0, y0, x1, y1, points);
    line_points(x1, y1, x2, y2, points);
    line_points(x2, y2, x0, y0, points);
    if (!afford(static_cast<int64_t>(points.size()))) return false;
    LCD_DrawTriangle(x0, y0, x1, y1, x2, y2, c);
    check_points(m, points, c);
    check_counts(m, 0, static_cast<int64_t>(points.size()), 0);
    return true;
}

bool fill_triangle_call(Input &in, const Mark &m) {
    const uint16_t x0 = in.u16(), y0 = in.u16(), x1 = in.u16(), y1 = in.u16();
    const uint16_t x2 = in.u16(), y2 = in.u16(), c = in.u16();
    describe("LCD_FillTriangle(%u, %u, %u, %u, %u, %u, %04X)", x0, y0, x1, y1, x2, y2, c);
    if (!fits(std::max({y0, y1, y2}) - std::min({y0, y1, y2}) + 1)) return false;
    spans.clear();
    triangle_spans(x0, y0, x1, y1, x2, y2, spans);
    int64_t pixels = 0;
    for (const Win &w : spans)
        pixels += w.pixels;
    if (!afford(pixels + static_cast<int64_t>(spans.size()))) return false;
    LCD_FillTriangle(x0, y0, x1, y1, x2, y2, c);
    check_windows(m, spans);
    check_counts(m, pixels, 0, static_cast<int64_t>(spans.size()));
    return true;
}

// ---- circles and corner arcs

// Every step of a walk from r plots at least one point per octant drawn and
// a walk takes more than r / 2 steps: a call that cannot fit in the budget
// is known before its points are worked out.
bool walk_within(int64_t r, int64_t octants) { return r / 2 * octants <= budget; }

bool walk_fits(int64_t r, int64_t octants) {
    if (walk_within(r, octants)) return true;
    if (trace)
        std::fprintf(stderr, "  skipped: a walk from %" PRId64 " needs more than is left\n", r);
    return false;
}

bool circle_call(Input &in, const Mark &m) {
    const uint16_t x = in.u16(), y = in.u16(), r = in.u16(), c = in.u16();
    describe("LCD_DrawCircle(%u, %u, %u, %04X)", x, y, r, c);
    if (!walk_fits(r, 8)) return false;
    points.clear();
    circle_points(x, y, r, points);
    if (!afford(static_cast<int64_t>(points.size()))) return false;
    LCD_DrawCircle(x, y, r, c);
    check_counts(m, 0, static_cast<int64_t>(points.size()), 0);
    check_points(m, points, c);
    return true;
}

bool arc_call(Input &in, const Mark &m) {
    const int16_t x = in.i16(), y = in.i16(), r = in.i16();
    const uint8_t corners = in.u8();
    const uint16_t c = in.u16();
    describe("drawCircleHelper(%d, %d, %d, %u, %04X)", x, y, r, corners, c);
    const unsigned bits = corners & 15u;
    if (!walk_fits(r, 2 * __builtin_popcount(bits))) return false;
    points.clear();
    arc_points(x, y, r, bits, points);
    if (!afford(static_cast<int64_t>(points.size()))) return false;
    drawCircleHelper(x, y, r, corners, c);
    check_counts(m, 0, static_cast<int64_t>(points.size()), 0);
    check_points(m, points, c);
    return true;
}

// ---- discs and half discs

bool fill_circle_call(Input &in, const Mark &m) {
    const uint16_t x = in.u16(), y = in.u16(), r = in.u16(), c = in.u16();
    describe("LCD_FillCircle(%u, %u, %u, %04X)", x, y, r, c);
    cover.clear();
    points.clear();
    cover_run(cover, x, int64_t(y) - r, 1, 2 * int64_t(r) + 1);
    const int64_t centre = cover.pixels;
    half_discs(cover, x, y, r, 3, 0);
    if (!afford(cover.pixels + cover.shown)) return false;
    gather(cover, points);
    LCD_FillCircle(x, y, r, c);
    check_streams(m);
    check_cover(m, cover, points, c);
    const auto &wins = rec::windows();
    if (centre && (wins[m.windows].x0 != x || wins[m.windows].pixels != centre))
        fail("the centre column is not the first window");
    check_box_and_mirror(int64_t(x) - r, int64_t(y) - r, 2 * int64_t(r) + 1, 2 * int64_t(r) + 1);
    // The outline check, when its points would fit in what is left.
    if (walk_within(r, 8)) {
        outline.clear();
        outline_points.clear();
        circle_points(x, y, r, outline_points);
        check_covers_outline(outline, outline_points);
    }
    return true;
}

bool half_disc_call(Input &in, const Mark &m) {
    const int16_t x = in.i16(), y = in.i16(), r = in.i16();
    const uint8_t corners = in.u8();
    const int16_t delta = in.i16();
    const uint16_t c = in.u16();
    describe("fillCircleHelper(%d, %d, %d, %u, %d, %04X)", x, y, r, corners, delta, c);
    cover.clear();
    points.clear();
    half_discs(cover, x, y, r, corners, delta);
    if (!afford(cover.pixels + cover.shown)) return false;
    gather(cover, points);
    fillCircleHelper(x, y, r, corners, delta, c);
    check_streams(m);
    check_cover(m, cover, points, c);
    return true;
}

// ---- rounded rectangles

bool round_rect_call(Input &in, const Mark &m) {
    const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), r = in.u16();
    const uint16_t c = in.u16();
    describe("LCD_DrawRoundRect(%u, %u, %u, %u, %u, %04X)", x, y, w, h, r, c);
    cover.clear();
    points.clear();
    const int64_t f = drawn_radius(w, h, r);
    if (w && h) { // an empty box has no outline
        if (!walk_fits(f, 8)) return false;
        round_outline(cover, points, x, y, w, h, f);
    }
    const int64_t plots = static_cast<int64_t>(points.size());
    if (!afford(cover.pixels + cover.shown + plots)) return false;
    gather(cover, points);
    LCD_DrawRoundRect(x, y, w, h, r, c);
    check_streams(m);
    check_cover(m, cover, points, c);
    check_points(m, points, c);
    check_box_and_mirror(x, y, w, h);
    return true;
}

bool fill_round_rect_call(Input &in, const Mark &m) {
    const uint16_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16(), r = in.u16();
    const uint16_t c = in.u16();
    describe("LCD_FillRoundRect(%u, %u, %u, %u, %u, %04X)", x, y, w, h, r, c);
    const int64_t f = drawn_radius(w, h, r);
    cover.clear();
    points.clear();
    cover_run(cover, x + f, y, w - 2 * f, h);
    const int64_t band = cover.pixels;
    half_discs(cover, x + w - f - 1, y + f, f, 1, h - 2 * f - 1);
    half_discs(cover, x + f, y + f, f, 2, h - 2 * f - 1);
    if (!afford(cover.pixels + cover.shown)) return false;
    gather(cover, points);
    LCD_FillRoundRect(x, y, w, h, r, c);
    check_streams(m);
    check_cover(m, cover, points, c);
    const auto &wins = rec::windows();
    if (band && wins[m.windows].pixels != band) fail("the centre band is not the first window");
    check_box_and_mirror(x, y, w, h);
    // With the radius at half an even height the half discs shrink by a row
    // and leave out outline corners: only fuller boxes must cover theirs.
    if (w && h > 2 * f && walk_within(f, 8)) {
        outline.clear();
        outline_points.clear();
        round_outline(outline, outline_points, x, y, w, h, f);
        check_covers_outline(outline, outline_points);
    }
    return true;
}

// ---- the whole screen

bool clear_call(Input &in, const Mark &m) {
    const uint32_t c = in.u32();
    describe("LCD_Clear(%08" PRIX32 ")", c);
    // A clear's pixels go to the canvas with no check of their own (its
    // four calls are checked): a quarter of a shape's pixel each.
    if (!afford(LCD_WIDTH * LCD_HEIGHT / 4 + 1)) return false;
    LCD_Clear(c);
    const auto &log = rec::log();
    const rec::Call want[] = {{rec::Op::SetDrawArea, 0, 0, 319, 239},
                              {rec::Op::DrawStart, 0, 0, 0, 0},
                              {rec::Op::DrawPixel, c & 0xFFFF, LCD_WIDTH * LCD_HEIGHT, 0, 0},
                              {rec::Op::DrawStop, 0, 0, 0, 0}};
    if (log.size() - m.log != 4) fail("%zu calls, wanted 4", log.size() - m.log);
    for (size_t i = 0; i < 4; ++i)
        if (!(log[m.log + i] == want[i]))
            fail("call %zu is %s, wanted %s", i, rec::describe(log[m.log + i]).c_str(),
                 rec::describe(want[i]).c_str());
    return true;
}

// ---- text

bool set_font_call(Input &in, const Mark &m) {
    // Mostly indices near the table's end; sometimes any 32-bit value.
    const uint8_t small = in.u8();
    const uint32_t idx = small < 0xF0 ? small % 10u : in.u32();
    describe("LCD_SetFont(%" PRIu32 ")", idx);
    LCD_SetFont(idx);
    if (idx < 7) model.font = idx;
    expect_end(m.log);
    return true;
}

bool set_xy_call(Input &in, const Mark &m) {
    const uint32_t x = in.u32(), y = in.u32();
    describe("LCD_SetXY(%" PRIu32 ", %" PRIu32 ")", x, y);
    LCD_SetXY(x, y);
    model.x_start = model.x = x;
    model.y = y;
    expect_end(m.log);
    return true;
}

bool print_char_call(Input &in, const Mark &m) {
    const char c = static_cast<char>(in.u8());
    describe("LCD_PrintChar(%02X) at (%" PRIu32 ", %" PRIu32 ") in font %u", c & 0xFF, model.x,
             model.y, model.font);
    if (!afford(200)) return false;
    LCD_PrintChar(c);
    size_t at = m.log;
    expect_char(at, c);
    expect_end(at);
    return true;
}

bool print_string(Input &in, const Mark &m, bool xy) {
    const uint32_t x = xy ? in.u32() : 0, y = xy ? in.u32() : 0;
    char s[48];
    read_string(in, s, sizeof s);
    describe("LCD_PrintString%s(%" PRIu32 ", %" PRIu32 ", \"%s\")", xy ? "XY" : "", x, y, s);
    if (!afford(200 * int64_t(sizeof s))) return false;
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
    return true;
}

bool print_string_call(Input &in, const Mark &m) { return print_string(in, m, false); }
bool print_string_xy_call(Input &in, const Mark &m) { return print_string(in, m, true); }

bool print_char_xy_call(Input &in, const Mark &m) {
    const uint32_t x = in.u32(), y = in.u32();
    const char c = static_cast<char>(in.u8());
    describe("LCD_PrintCharXY(%" PRIu32 ", %" PRIu32 ", %02X)", x, y, c & 0xFF);
    if (!afford(200)) return false;
    LCD_PrintCharXY(x, y, c);
    size_t at = m.log;
    expect_glyph(at, x, y, c);
    expect_end(at);
    return true;
}

// The first byte of a call picks its entry; the order is the corpus's.
constexpr Call kCalls[] = {
    vline_call,
    hline_call,
    line_call,
    rect_call,
    fill_rect_call,
    triangle_call,
    fill_triangle_call,
    circle_call,
    fill_circle_call,
    arc_call,
    half_disc_call,
    round_rect_call,
    fill_round_rect_call,
    clear_call,
    set_font_call,
    set_xy_call,
    print_char_call,
    print_string_call,
    print_string_xy_call,
    print_char_xy_call,
};
constexpr unsigned kOps = sizeof kCalls / sizeof kCalls[0];

void one_call(Input &in, int n) {
    const unsigned op = in.u8() % kOps;
    const Mark m = mark();
    if (!kCalls[op](in, m)) return;
    check_streams(m);
    // Nothing but text output moves the cursor or changes the font.
    if (!afford(200)) return;
    describe("probe glyph after call %d (op %u)", n, op);
    probe(n);
}

// The input's display calls again, from the log, onto the headless
// runner's screen: a pixel the canvas holds, or black where it has none.
void frame_agrees() {
    frame::reset();
    for (const rec::Call &c : rec::log()) {
        if (c.op == rec::Op::SetDrawArea) frame::draw_area(c.a, c.b, c.c, c.d);
        if (c.op == rec::Op::DrawPixelXY) frame::plot(c.a, c.b, c.c);
        if (c.op == rec::Op::DrawPixel)
            for (unsigned i = 0; i < c.b; ++i)
                frame::stream(c.a);
    }
    const uint16_t *got = frame::pixels();
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            const rec::Pixel &p = rec::at(x, y);
            const unsigned want = p.writes ? p.color : 0, g = got[y * LCD_WIDTH + x];
            if (g != want)
                fail("frame: (%d, %d) is 0x%04X, the canvas holds 0x%04X", x, y, g, want);
        }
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
    describe("the headless screen after the input");
    frame_agrees();
    return 0;
}
