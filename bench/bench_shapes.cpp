// Pixels per second of the streamed fill, the triangle fill and the general
// line. items_per_second in the output is pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "bench_display.h"
#include "screen/qvga/lcd_gfx.h"

namespace {

constexpr u16 kInk = 0xF800;

void fillRect(benchmark::State &state) {
    const u16 w = static_cast<u16>(state.range(0)), h = static_cast<u16>(state.range(1));
    benchDisplayOpen();
    for (auto _ : state) {
        LCD_FillRect(0, 0, w, h, kInk);
        benchDisplayTidy(state);
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(fillRect)->Args({320, 240})->Args({40, 30})->Args({4, 4});

// Pixels the fill streams: per row, between the two edges, each at its
// upper vertex's x plus dx * rows / dy truncated toward zero.
int64_t trianglePixels(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    auto order = [](int64_t &xa, int64_t &ya, int64_t &xb, int64_t &yb) {
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
    };
    order(x0, y0, x1, y1);
    order(x1, y1, x2, y2);
    order(x0, y0, x1, y1);
    if (y0 == y2) return std::max({x0, x1, x2}) - std::min({x0, x1, x2}) + 1;
    int64_t n = 0;
    for (int64_t y = y0; y <= y2; ++y) {
        int64_t a = x0 + (x2 - x0) * (y - y0) / (y2 - y0);
        int64_t b = y < y1 || y1 == y2 ? x0 + (x1 - x0) * (y - y0) / (y1 - y0)
                                       : x1 + (x2 - x1) * (y - y1) / (y2 - y1);
        n += std::abs(b - a) + 1;
    }
    return n;
}

void fillTriangle(benchmark::State &state) {
    const u16 x0 = 0, y0 = 0, x2 = 10, y2 = static_cast<u16>(state.range(1));
    const u16 x1 = static_cast<u16>(state.range(0)), y1 = static_cast<u16>(y2 / 2);
    benchDisplayOpen();
    for (auto _ : state) {
        LCD_FillTriangle(x0, y0, x1, y1, x2, y2, kInk);
        benchDisplayTidy(state);
    }
    state.SetItemsProcessed(state.iterations() * trianglePixels(x0, y0, x1, y1, x2, y2));
}
// The large one has edges past the old 16-bit product bound.
BENCHMARK(fillTriangle)->Args({319, 239})->Args({30, 20});

void drawLine(benchmark::State &state) {
    const u16 x1 = static_cast<u16>(state.range(0)), y1 = static_cast<u16>(state.range(1));
    benchDisplayOpen();
    for (auto _ : state) {
        LCD_DrawLine(0, 0, x1, y1, kInk);
        benchDisplayTidy(state);
    }
    state.SetItemsProcessed(state.iterations() * (std::max(x1, y1) + 1));
}
BENCHMARK(drawLine)->Args({319, 239})->Args({40, 239})->Args({319, 0});

} // namespace

BENCHMARK_MAIN();
