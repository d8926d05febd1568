// Text through a display: characters per second of one test-screen line in
// the default font. Built twice, once per target, since both define the
// display calls:
//   bench_text_recording  the recording display
//   bench_text_window     the real window (BENCH_TEXT_WINDOW), where each
//                         figure stands beside the bare toolkit calls:
//     PrintLine     emu_ns, bare_ns per character; ratio = emu / bare, the
//                   bare calls being the same points in the same colours
//                   with the same event check and flush per glyph
//     ClearVsImage  clear_ms, image_ms; ratio = LCD_Clear / the same
//                   320 x 240 frame pushed as one image (the machine's limit)
// items_per_second counts characters, or for ClearVsImage pixels.
#include <benchmark/benchmark.h>

#include "screen/qvga/fonts.h"
#include "screen/qvga/lcd_string.h"

namespace {

// A line of the test screen, 29 characters.
const char kLine[] = "Throttle: F005 Elevator: FFFF";
constexpr unsigned kLineX = 10, kLineY = 70;
constexpr int kChars = sizeof kLine - 1;

} // namespace

#ifndef BENCH_TEXT_WINDOW

#include "target/recording/recording.h"

namespace {

void PrintLine(benchmark::State &state) {
    rec::reset();
    LCD_SetFont(4);
    for (auto _ : state) {
        LCD_PrintStringXY(kLineX, kLineY, kLine);
        // The call log and the window list grow with every glyph; clearing
        // them before they outgrow what reset() reserves keeps reallocation
        // out of the timing.
        if (rec::log().size() < (1u << 15) && rec::windows().size() < (1u << 13)) continue;
        state.PauseTiming();
        rec::reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(PrintLine);

} // namespace

BENCHMARK_MAIN();

#else

#include <chrono>
#include <cstdio>

// X last: its macros (None, Status) clash with other headers.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "bench_window.h"

using namespace vextu;

namespace {

// Times a and b in turn, swapping which goes first every iteration, so
// neither always finds the server busy with the other's work.
template <class A, class B>
void alternate(benchmark::State &state, A a, B b, double &a_s, double &b_s) {
    bool a_first = true;
    for (auto _ : state) {
        double ta = 0, tb = 0;
        if (a_first) {
            ta = timed(a);
            tb = timed(b);
        } else {
            tb = timed(b);
            ta = timed(a);
        }
        a_first = !a_first;
        state.SetIterationTime(ta);
        a_s += ta;
        b_s += tb;
    }
}

// The window's colour for an RGB565 value.
using Rgb = Rgb888;
constexpr Rgb (*rgb)(unsigned) = rgb565_to_rgb888;

// The line's pixels in the default font, as the glyph stream sends them:
// per cell, rows top to bottom, columns left to right.
constexpr int kCell = 8;
bool ink[kChars][kCell][kCell];

void decodeLine() {
    const FONT_DEF &f = Fonts[4];
    for (int i = 0; i < kChars; ++i) {
        const int code = kLine[i];
        const u8 *g = f.font_table + (code - f.first_char) * kCell;
        for (int r = 0; r < kCell; ++r)
            for (int c = 0; c < kCell; ++c)
                ink[i][r][c] = (g[c] >> r) & 1;
    }
}

void PrintLine(benchmark::State &state) {
    LCD_SetFont(4);
    decodeLine();
    const Rgb white = rgb(0xFFFF), black = rgb(0x0000);
    double emu_s = 0, bare_s = 0;
    alternate(
        state, [] { LCD_PrintStringXY(kLineX, kLineY, kLine); },
        [&] {
            for (int i = 0; i < kChars; ++i) {
                const int x = int(kLineX) + i * (kCell + 1), y = int(kLineY);
                Fl::check();
                Fl::flush();
                for (int r = 0; r < kCell; ++r)
                    for (int c = 0; c < kCell; ++c) {
                        const Rgb &k = ink[i][r][c] ? white : black;
                        fl_color(fl_rgb_color(k.r, k.g, k.b));
                        fl_point(x + c, y + r);
                    }
                Fl::check();
            }
        },
        emu_s, bare_s);
    const double chars = double(state.iterations()) * kChars;
    state.SetItemsProcessed(state.iterations() * kChars);
    state.counters["emu_ns"] = emu_s * 1e9 / chars;
    state.counters["bare_ns"] = bare_s * 1e9 / chars;
    state.counters["ratio"] = emu_s / bare_s;
}
BENCHMARK(PrintLine)->UseManualTime();

uchar frame[LCD_HEIGHT][LCD_WIDTH][3];

void ClearVsImage(benchmark::State &state) {
    const unsigned color = 0x001F;
    const Rgb k = rgb(color);
    for (auto &row : frame)
        for (auto &p : row) {
            p[0] = k.r;
            p[1] = k.g;
            p[2] = k.b;
        }
    Fl_Window *w = Fl::first_window();
    double clear_s = 0, image_s = 0;
    alternate(
        state, [&] { LCD_Clear(color); },
        [&] {
            w->make_current();
            fl_draw_image(&frame[0][0][0], 0, 0, LCD_WIDTH, LCD_HEIGHT, 3);
            Fl::flush();
        },
        clear_s, image_s);
    const double n = double(state.iterations());
    state.SetItemsProcessed(state.iterations() * LCD_WIDTH * LCD_HEIGHT);
    state.counters["clear_ms"] = clear_s * 1e3 / n;
    state.counters["image_ms"] = image_s * 1e3 / n;
    state.counters["ratio"] = clear_s / image_s;
}
BENCHMARK(ClearVsImage)->UseManualTime();

} // namespace

// The same line again and again: every pixel is sent, as for new text.
int main(int argc, char **argv) { return benchWindowMain(argc, argv, true); }

#endif
