// The hardware test's loop on the real window.
//
// LoopPass: the program's own pass (src/test_pass.cpp) with nothing
//   pressed: the voltage, throttle and rudder lines, formatted from the
//   readings, repeated as the loop does, every pixel sent as if the window
//   showed something else, without waiting for the X server:
//   items_per_second is passes per second.
// PassVsBareToolkit: the same pass through the screen library and the
//   target, every pixel sent, and as the bare toolkit calls for the same
//   pixels (fl_color and fl_point per pixel, Fl::check and Fl::flush per
//   glyph as the display calls make them), in turn, the X server caught up
//   around each: lib_us, bare_us per pass and ratio lib / bare (goal: at
//   most 1.15).
// PassUnchangedVsFull: the same pass on a window that already shows it,
//   as the running program's passes are while nothing changes, beside the
//   pass that sends every pixel: unchanged_us, full_us and ratio
//   unchanged / full. Each pass begins where the last ended (the power
//   switch read, untimed), as in the program's loop: the unchanged pass's
//   end, which waits as the pass sent nothing, is in neither. The full
//   pass is timed with its own end, which never waits as the pass drew:
//   longest_full_us, the longest of them, stays far under a frame.
// KeyToDigit: an XTest key press, sent from another connection while the
//   loop runs, until its button digit is on the window: the program's
//   passes as its loop runs them (the power switch read first, with its
//   wait when a pass did nothing) until one drew the changed button lines,
//   then the server synced. Time is that delay (goal: under
//   2 ms on average); passes and max_passes count the passes that read the
//   buttons after the key was sent without showing it (goal: at most one).
//
// Built with BENCH_SCALE = N (bench_loop_scale_N): the window zoomed N
// times, LoopPass and PassVsBareToolkit only, the bare toolkit calls being
// one N x N filled rectangle a pixel.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "screen/qvga/fonts.h"
#include "target.h"
#include "test_pass.h"

#ifndef BENCH_SCALE
#define BENCH_SCALE 1
#endif

namespace {

constexpr int kScale = BENCH_SCALE;

using Clock = std::chrono::steady_clock;

// The buttons as the last pass saw them: after the first pass, which
// draws the button lines, a pass with nothing pressed draws only the
// voltage and stick lines.
u32 last_buttons = 0;

void loop_pass() { TestPass(&last_buttons); }

// What those lines read with nothing pressed.
const char *const kLines[3] = {"Voltage:  5.500\n", "Throttle: FFFF Elevator: FFFF\n",
                               "Rudder  : FFFF Aileron : FFFF\n"};

// The pixels of the three lines, glyph by glyph, as the toolkit gets them.
struct Glyph {
    int x, y;
    bool ink[64];
};

std::vector<Glyph> pass_glyphs() {
    const FONT_DEF &f = Fonts[4];
    std::vector<Glyph> v;
    for (int l = 0; l < 3; ++l) {
        int x = 10;
        for (const char *p = kLines[l]; *p && *p != '\n'; ++p, x += 9) {
            Glyph g{x, 60 + 10 * l, {}};
            const u8 *col = f.font_table + (*p - f.first_char) * f.width;
            for (int r = 0; r < 8; ++r)
                for (int i = 0; i < 8; ++i)
                    g.ink[r * 8 + i] = (col[i] >> r) & 1;
            v.push_back(g);
        }
    }
    return v;
}

void bare_pass(const std::vector<Glyph> &glyphs) {
    for (const Glyph &g : glyphs) {
        Fl::check(); // LCD_DrawStart
        Fl::flush();
        for (int k = 0; k < 64; ++k) {
            fl_color(g.ink[k] ? fl_rgb_color(248, 252, 248) : fl_rgb_color(0, 0, 0));
            if (kScale == 1)
                fl_point(g.x + k % 8, g.y + k / 8);
            else
                fl_rectf((g.x + k % 8) * kScale, (g.y + k / 8) * kScale, kScale, kScale);
        }
        Fl::check(); // LCD_DrawStop
    }
}

void LoopPass(benchmark::State &state) {
    emu_send_every_pixel(true);
    for (auto _ : state)
        loop_pass();
    XSync(fl_display, False);
    emu_send_every_pixel(false);
    benchRepaint();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LoopPass);

void PassVsBareToolkit(benchmark::State &state) {
    const std::vector<Glyph> glyphs = pass_glyphs();
    auto timed = [](auto &&f) {
        XSync(fl_display, False);
        auto t0 = Clock::now();
        f();
        XSync(fl_display, False);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double lib_s = 0, bare_s = 0;
    bool lib_first = true;
    emu_send_every_pixel(true);
    for (auto _ : state) {
        double l = 0, b = 0;
        if (lib_first) {
            l = timed(loop_pass);
            b = timed([&] { bare_pass(glyphs); });
        } else {
            b = timed([&] { bare_pass(glyphs); });
            l = timed(loop_pass);
        }
        lib_first = !lib_first;
        state.SetIterationTime(l);
        lib_s += l;
        bare_s += b;
    }
    emu_send_every_pixel(false);
    benchRepaint();
    const double n = double(state.iterations());
    state.counters["lib_us"] = lib_s * 1e6 / n;
    state.counters["bare_us"] = bare_s * 1e6 / n;
    state.counters["ratio"] = lib_s / bare_s;
}
BENCHMARK(PassVsBareToolkit)->UseManualTime();

#if BENCH_SCALE == 1

void PassUnchangedVsFull(benchmark::State &state) {
    double unchanged_s = 0, full_s = 0, longest_full_s = 0;
    PWR_CheckPowerSwitch();
    for (auto _ : state) {
        benchRepaint(); // untimed: the window shows the emulator's picture
        const double u = timed(loop_pass);
        // The unchanged pass ends here, untimed; the repaint before it
        // counts as the window's work, so that its end does not wait.
        PWR_CheckPowerSwitch();
        emu_send_every_pixel(true);
        const double f = timed([] {
            loop_pass();
            PWR_CheckPowerSwitch();
        });
        emu_send_every_pixel(false);
        state.SetIterationTime(u);
        unchanged_s += u;
        full_s += f;
        longest_full_s = std::max(longest_full_s, f);
    }
    benchRepaint();
    const double n = double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["unchanged_us"] = unchanged_s * 1e6 / n;
    state.counters["full_us"] = full_s * 1e6 / n;
    state.counters["longest_full_us"] = longest_full_s * 1e6;
    state.counters["ratio"] = unchanged_s / full_s;
}
BENCHMARK(PassUnchangedVsFull)->UseManualTime();

// Runs passes as the program does until one draws changed button lines:
// the passes that read the scan after the key was sent (`sent`) and did
// not show it, or -1 when the key never arrived.
long passes_until_change(const std::atomic<bool> &sent) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    for (long missed = 0; Clock::now() < end;) {
        if (PWR_CheckPowerSwitch()) return -1;
        const bool after = sent.load();
        const u32 before = last_buttons;
        loop_pass();
        if (last_buttons != before) return missed;
        missed += after;
    }
    return -1;
}

void KeyToDigit(benchmark::State &state) {
    // Keys come from a connection of their own, from another thread, while
    // the loop runs and waits as it does when the user presses a key.
    static Display *keyboard = XOpenDisplay(nullptr);
    if (!keyboard) {
        state.SkipWithError("no second connection to the display");
        return;
    }
    const KeyCode key = XKeysymToKeycode(keyboard, XStringToKeysym("1"));
    long total = 0, most = 0;
    for (auto _ : state) {
        for (bool down : {true, false}) {
            std::atomic<bool> sent{false};
            Clock::time_point t0;
            std::thread press([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(2500));
                XTestFakeKeyEvent(keyboard, key, down, CurrentTime);
                t0 = Clock::now();
                sent = true;
                XFlush(keyboard);
            });
            const long passes = passes_until_change(sent);
            press.join();
            XSync(fl_display, False);
            if (passes < 0) {
                state.SkipWithError("the key never reached the window");
                return;
            }
            if (!down) continue;
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
            total += passes;
            if (passes > most) most = passes;
        }
    }
    state.counters["passes"] = double(total) / double(state.iterations());
    state.counters["max_passes"] = double(most);
}
BENCHMARK(KeyToDigit)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!benchOpenWindow(kScale)) return 1;
    // Keys go to the window, as when the user has clicked on it.
    XSetInputFocus(fl_display, fl_xid(Fl::first_window()), RevertToParent, CurrentTime);
    XSync(fl_display, False);
    LCD_Clear(0);
    loop_pass();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
