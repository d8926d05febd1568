// Time per shape of the curved primitives: the test screen's radius-40
// circle, a radius-40 disc and a rounded rectangle, outlined and filled.
// The outline pays one single-pixel write per point (236 for radius 40); the
// fills pay one draw window per span (117 for the disc).
#include <benchmark/benchmark.h>

#include "bench_display.h"
#include "screen/qvga/lcd_gfx.h"

namespace {

constexpr u16 kInk = 0xF800;

template <typename Draw> void timeShape(benchmark::State &state, Draw draw) {
    benchDisplayOpen();
    for (auto _ : state) {
        draw();
        benchDisplayTidy(state);
    }
    state.SetItemsProcessed(state.iterations());
}

void circle40(benchmark::State &state) {
    timeShape(state, [] { LCD_DrawCircle(200, 200, 40, kInk); });
}
BENCHMARK(circle40);

void disc40(benchmark::State &state) {
    timeShape(state, [] { LCD_FillCircle(160, 120, 40, kInk); });
}
BENCHMARK(disc40);

void roundRect(benchmark::State &state) {
    timeShape(state, [] { LCD_DrawRoundRect(60, 40, 200, 160, 20, kInk); });
}
BENCHMARK(roundRect);

void fillRoundRect(benchmark::State &state) {
    timeShape(state, [] { LCD_FillRoundRect(60, 40, 200, 160, 20, kInk); });
}
BENCHMARK(fillRoundRect);

} // namespace

BENCHMARK_MAIN();
