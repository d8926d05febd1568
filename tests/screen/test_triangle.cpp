// The filled triangle, read back from the display log as its spans.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "picture.h"
#include "screen/qvga/lcd_gfx.h"
#include "shapes.h"

using namespace shapes;

namespace {

constexpr u16 kInk = 0xFFFF;

struct V {
    u16 x, y;
};
using Tri = std::array<V, 3>;

void fill(const Tri &t) { LCD_FillTriangle(t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y, kInk); }

std::vector<Span> spansOf(const Tri &t) {
    rec::reset();
    fill(t);
    std::vector<Span> s;
    EXPECT_TRUE(ReadSpans(s, kInk));
    return s;
}

std::string show(const Tri &t) {
    std::ostringstream o;
    for (const V &v : t)
        o << "(" << v.x << ", " << v.y << ") ";
    return o.str();
}

// The spans straight from the vertices, in 64 bits: each row runs between
// the long edge and the edge beside it, each at its upper vertex's x plus
// dx * rows / dy truncated toward zero. Within the bound where every
// |dx| * dy fits 16 bits this is what the 16-bit running sums give.
std::vector<Span> trueSpans(Tri t) {
    std::stable_sort(t.begin(), t.end(), [](V a, V b) { return a.y < b.y; });
    const int64_t x0 = t[0].x, y0 = t[0].y, x1 = t[1].x, y1 = t[1].y, x2 = t[2].x, y2 = t[2].y;
    auto span = [](int64_t a, int64_t b, int64_t y) {
        if (a > b) std::swap(a, b);
        if (b - a + 1 > 0xFFFF) return Span{0, unsigned(y), 320}; // only the screen's part
        return Span{unsigned(a), unsigned(y), unsigned(b - a + 1)};
    };
    if (y0 == y2) return {span(std::min({x0, x1, x2}), std::max({x0, x1, x2}), y0)};
    std::vector<Span> v;
    for (int64_t y = y0; y <= y2; ++y) {
        int64_t longEdge = x0 + (x2 - x0) * (y - y0) / (y2 - y0);
        int64_t beside = y < y1 || y1 == y2 ? x0 + (x1 - x0) * (y - y0) / (y1 - y0)
                                            : x1 + (x2 - x1) * (y - y1) / (y2 - y1);
        v.push_back(span(longEdge, beside, y));
    }
    return v;
}

// One span per row, top to bottom, and the spans the vertices give.
void checkFill(const Tri &t) {
    SCOPED_TRACE(show(t));
    const std::vector<Span> got = spansOf(t);
    const unsigned top = std::min({t[0].y, t[1].y, t[2].y});
    const unsigned bottom = std::max({t[0].y, t[1].y, t[2].y});
    ASSERT_EQ(got.size(), bottom - top + 1);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].y, top + i) << "span " << i;
    ASSERT_EQ(got, trueSpans(t));
}

using FillTriangle = Screen;

TEST_F(FillTriangle, WorkedExampleSpans) {
    fill({{{2, 0}, {6, 3}, {0, 5}}});
    std::vector<Span> got;
    ASSERT_TRUE(ReadSpans(got, kInk));
    // Row 1 ends at 2 + (-2 / 5) = 2: truncated toward zero, not floored to 1.
    EXPECT_EQ(
        got, (std::vector<Span>{{2, 0, 1}, {2, 1, 2}, {2, 2, 3}, {1, 3, 6}, {1, 4, 3}, {0, 5, 1}}));
    EXPECT_TRUE(
        LooksLikeAlone(0, 0, {"  #    ", "  ##   ", "  ###  ", " ######", " ###   ", "#      "}));
}

TEST_F(FillTriangle, FlatAndDegenerateShapes) {
    struct Case {
        const char *what;
        Tri t;
        std::vector<Span> want;
    } cases[] = {
        {"flat top", {{{1, 1}, {7, 1}, {4, 4}}}, {{1, 1, 7}, {2, 2, 5}, {3, 3, 3}, {4, 4, 1}}},
        {"flat bottom", {{{4, 1}, {1, 4}, {7, 4}}}, {{4, 1, 1}, {3, 2, 3}, {2, 3, 5}, {1, 4, 7}}},
        {"one row", {{{6, 2}, {2, 2}, {4, 2}}}, {{2, 2, 5}}},
        {"one point", {{{9, 8}, {9, 8}, {9, 8}}}, {{9, 8, 1}}},
        {"vertical sliver",
         {{{5, 0}, {5, 3}, {5, 1}}},
         {{5, 0, 1}, {5, 1, 1}, {5, 2, 1}, {5, 3, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(spansOf(c.t), c.want);
    }
}

TEST_F(FillTriangle, AllSixVertexOrdersGiveTheSameSpans) {
    auto g = rng(6);
    std::vector<Tri> tris{{{{2, 0}, {6, 3}, {0, 5}}},
                          {{{1, 1}, {7, 1}, {4, 4}}},
                          {{{4, 1}, {1, 4}, {7, 4}}},
                          {{{6, 2}, {2, 2}, {4, 2}}}};
    // A small box gives many shared rows and columns.
    for (int i = 0; i < 200; ++i)
        tris.push_back({{{pick(g, 0, 11), pick(g, 0, 7)},
                         {pick(g, 0, 11), pick(g, 0, 7)},
                         {pick(g, 0, 11), pick(g, 0, 7)}}});
    for (const Tri &t : tris) {
        SCOPED_TRACE(show(t));
        const std::vector<Span> first = spansOf(t);
        std::array<int, 3> order{0, 1, 2};
        while (std::next_permutation(order.begin(), order.end())) {
            Tri p{t[size_t(order[0])], t[size_t(order[1])], t[size_t(order[2])]};
            ASSERT_EQ(spansOf(p), first) << "order " << order[0] << order[1] << order[2];
        }
    }
}

TEST_F(FillTriangle, RandomTrianglesOneSpanPerRowCoveringEveryVertex) {
    auto g = rng(5);
    for (int i = 0; i < 400; ++i) {
        // Small ones near the origin, then any on the screen.
        Tri t = i < 200 ? Tri{{{pick(g, 0, 11), pick(g, 0, 7)},
                               {pick(g, 0, 11), pick(g, 0, 7)},
                               {pick(g, 0, 11), pick(g, 0, 7)}}}
                        : Tri{{{pick(g, 0, 319), pick(g, 0, 239)},
                               {pick(g, 0, 319), pick(g, 0, 239)},
                               {pick(g, 0, 319), pick(g, 0, 239)}}};
        checkFill(t);
        if (HasFatalFailure()) return;
        for (const V &v : t)
            ASSERT_NE(rec::at(v.x, v.y).writes, 0u) << show(t);
        ASSERT_TRUE(StreamsAreWhole());
    }
}

// The edges (0, 0)-(319, 120) and (319, 120)-(10, 239) measure 319 x 120
// and 309 x 119: in 16 bits their running products wrap past 32767 and the
// spans leave the triangle.
TEST_F(FillTriangle, SixteenBitProductOverflowOnLargeTriangle) {
    const Tri t{{{0, 0}, {319, 120}, {10, 239}}};
    checkFill(t);
    const std::vector<Span> got = spansOf(t);
    ASSERT_EQ(got.size(), 240u);
    // Against the true edges: each end within a pixel of its edge's crossing.
    auto cross = [](double xa, double ya, double xb, double yb, double y) {
        return xa + (xb - xa) * (y - ya) / (yb - ya);
    };
    for (const Span &s : got) {
        const double y = s.y;
        const double longEdge = cross(0, 0, 10, 239, y);
        const double beside = y < 120 ? cross(0, 0, 319, 120, y) : cross(319, 120, 10, 239, y);
        const double lo = std::min(longEdge, beside), hi = std::max(longEdge, beside);
        EXPECT_LT(std::fabs(s.x - lo), 1.0) << "row " << s.y;
        EXPECT_LT(std::fabs(s.x + s.w - 1 - hi), 1.0) << "row " << s.y;
    }
}

// Rows of 32767 and above leave a signed 16-bit row counter: a phase can
// run without end or divide by a zero extent. The spans stay the true ones.
TEST_F(FillTriangle, HugeCoordinatesEndWithTheTrueSpans) {
    const Tri cases[] = {
        {{{32767, 32767}, {32770, 32769}, {32760, 32772}}},
        {{{40000, 32766}, {40005, 32767}, {39990, 32768}}},
        {{{65530, 65530}, {65535, 65535}, {65533, 65535}}}, // flat bottom on the last row
        {{{100, 65535}, {110, 65535}, {105, 65534}}},
        {{{65535, 65535}, {65530, 65535}, {65533, 65535}}}, // one row
        {{{65535, 65535}, {65535, 65535}, {65535, 65535}}},
        // 65535 x 65535 edges: beyond even a signed 32-bit product.
        {{{0, 0}, {2, 0}, {65535, 65535}}},
        {{{65535, 0}, {65533, 65535}, {65535, 65535}}},
    };
    for (const Tri &t : cases)
        checkFill(t);

    auto g = rng(32767);
    for (int i = 0; i < 200; ++i) {
        const int base = i % 2 ? 32740 : 65500;
        const int bx = pick(g, 0, 65500);
        Tri t;
        for (V &v : t)
            v = {u16(bx + pick(g, 0, 35)), u16(base + pick(g, 0, 35))};
        checkFill(t);
        if (HasFatalFailure()) return;
    }
}

// A row from column 0 to 65535 is 65536 pixels wide, one more than a 16-bit
// width holds: cut to 16 bits it was an empty run.
TEST_F(FillTriangle, RowOverAllColumnsIsNotEmpty) {
    const Tri cases[] = {
        {{{0, 10}, {65535, 10}, {300, 10}}}, // one row
        {{{0, 10}, {65535, 10}, {0, 200}}},  // its top row
        {{{0, 0}, {65535, 10}, {0, 20}}},    // its middle row
    };
    for (const Tri &t : cases) {
        checkFill(t);
        unsigned full = 0;
        for (int x = 0; x < LCD_WIDTH; ++x)
            full += rec::at(x, 10).writes != 0;
        EXPECT_EQ(full, 320u) << show(t);
    }
}

TEST_F(FillTriangle, OutlineStraysOutsideTheFill) {
    LCD_FillTriangle(2, 0, 6, 3, 0, 5, kInk);
    const auto filled = touched();
    rec::reset();
    LCD_DrawTriangle(2, 0, 6, 3, 0, 5, kInk);
    std::set<std::pair<int, int>> strays;
    for (auto p : touched())
        if (!filled.count(p)) strays.insert(p);
    EXPECT_EQ(strays,
              (std::set<std::pair<int, int>>{{4, 1}, {5, 2}, {1, 2}, {0, 4}, {4, 4}, {1, 5}}));
}

} // namespace
