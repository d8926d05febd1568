// What the emulated target adds to the toolkit calls a changed pixel has to
// make, on the real window. Each benchmark times batches of the emulator's
// call and of the bare toolkit calls in turn (order swapped every
// iteration, the X server caught up between batches) and reports:
//   emu_ns, bare_ns  per pixel
//   ratio            emu / bare (the goal is at most 1.05)
// Every pixel of a batch has another colour than in the batch before, so
// the emulator, which skips pixels the window already shows, sends each.
// Arg: how many colours the pixels cycle through (1: a screen clear,
// 2: text, 64: a picture).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_window.h"
#include "target.h"

using namespace vextu;

namespace {

using Clock = std::chrono::steady_clock;

struct Ink {
    unsigned color;
    uchar r, g, b;
};

// The colour of each pixel of a batch, cycling through n colours; flipped,
// every pixel has the complement, which differs in every channel.
std::vector<Ink> inks(int n, int batch, bool flipped) {
    std::vector<Ink> v;
    for (int i = 0; i < batch; ++i) {
        int k = i % n;
        unsigned c = n == 1 ? 0xFFFFu : n == 2 ? (k ? 0u : 0xFFFFu) : unsigned(k * 0x0A47) & 0xFFFF;
        if (flipped) c ^= 0xFFFFu;
        const Rgb888 shown = rgb565_to_rgb888(c);
        v.push_back({c, shown.r, shown.g, shown.b});
    }
    return v;
}

// Runs `emu` and `bare` over the same pixels, alternating which goes first.
template <class Emu, class Bare>
void compare(benchmark::State &state, int batch, Emu emu, Bare bare) {
    const std::vector<Ink> ink_sets[2] = {inks(int(state.range(0)), batch, false),
                                          inks(int(state.range(0)), batch, true)};
    int set = 0;
    double emu_s = 0, bare_s = 0;
    long pixels = 0;
    bool emu_first = true;
    auto timed = [&](auto &&f) {
        XSync(fl_display, False);
        auto t0 = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        double e = 0, b = 0;
        const std::vector<Ink> &ink = ink_sets[set];
        set ^= 1;
        auto run_emu = [&] { e = timed([&] { emu(ink, batch); }); };
        auto run_bare = [&] { b = timed([&] { bare(ink, batch); }); };
        if (emu_first) {
            run_emu();
            run_bare();
        } else {
            run_bare();
            run_emu();
        }
        emu_first = !emu_first;
        state.SetIterationTime(e);
        emu_s += e;
        bare_s += b;
        pixels += batch;
    }
    XSync(fl_display, False);
    state.SetItemsProcessed(pixels);
    state.counters["emu_ns"] = emu_s * 1e9 / double(pixels);
    state.counters["bare_ns"] = bare_s * 1e9 / double(pixels);
    state.counters["ratio"] = emu_s / bare_s;
}

void StreamedPixel(benchmark::State &state) {
    compare(
        state, 1024,
        [](const std::vector<Ink> &ink, int n) {
            LCD_SetDrawArea(0, 0, 319, 239);
            for (int i = 0; i < n; ++i)
                LCD_DrawPixel(ink[size_t(i)].color);
        },
        [](const std::vector<Ink> &ink, int n) {
            int x = 0, y = 0;
            for (int i = 0; i < n; ++i) {
                const Ink &k = ink[size_t(i)];
                fl_color(fl_rgb_color(k.r, k.g, k.b));
                fl_point(x, y);
                if (++x == LCD_WIDTH) {
                    x = 0;
                    ++y;
                }
            }
        });
}
BENCHMARK(StreamedPixel)->Arg(1)->Arg(2)->Arg(64)->UseManualTime();

void PixelXY(benchmark::State &state) {
    compare(
        state, 256,
        [](const std::vector<Ink> &ink, int n) {
            for (int i = 0; i < n; ++i)
                LCD_DrawPixelXY(unsigned(i % LCD_WIDTH), unsigned(i / LCD_WIDTH),
                                ink[size_t(i)].color);
        },
        [](const std::vector<Ink> &ink, int n) {
            for (int i = 0; i < n; ++i) {
                const Ink &k = ink[size_t(i)];
                fl_color(fl_rgb_color(k.r, k.g, k.b));
                Fl::check();
                Fl::flush();
                fl_point(i % LCD_WIDTH, i / LCD_WIDTH);
            }
        });
}
BENCHMARK(PixelXY)->Arg(1)->Arg(2)->Arg(64)->UseManualTime();

} // namespace

int main(int argc, char **argv) { return benchWindowMain(argc, argv); }
