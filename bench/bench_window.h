// Shared start of the benchmarks that run on the emulator's real window,
// each on an X server of its own (the window harness), whatever DISPLAY says.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "target.h"
#include "target/emu_vextu/fltk.h"
#include "target/transmitter/rgb565.h"
#include "window_harness.h"

// Repaints the whole window from the emulator's picture and lets the
// server catch up: from here on the emulator knows what the window shows,
// and sends only pixels that change.
inline void benchRepaint() {
    Fl::first_window()->redraw();
    Fl::flush();
    XSync(fl_display, False);
}

// Opens the emulator's window on a private X server, zoomed `scale` times
// whatever HWTEST_SCALE the user has set, and waits until it is on the
// screen, so that nothing is measured on a window still on its way there.
// False when there is no server or the window never gets mapped.
inline bool benchOpenWindow(int scale = 1) {
    if (!harness::private_display()) return false;
    setenv("HWTEST_SCALE", std::to_string(scale).c_str(), 1);
    LCD_Init();
    Fl_Window *w = Fl::first_window();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    XWindowAttributes a = {};
    while (std::chrono::steady_clock::now() < end &&
           !(XGetWindowAttributes(fl_display, fl_xid(w), &a) && a.map_state == IsViewable))
        Fl::check();
    if (a.map_state != IsViewable) {
        std::fprintf(stderr, "the window was never mapped\n");
        return false;
    }
    benchRepaint();
    return true;
}

// Seconds for f(), the X server's share of the work included.
template <class F> double timed(F f) {
    XSync(fl_display, False);
    const auto t0 = std::chrono::steady_clock::now();
    f();
    XSync(fl_display, False);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// main() of a benchmark on the window: the registered benchmarks, once it
// is on the screen. every_pixel: each pixel goes out even where the window
// already shows its colour, so that a benchmark drawing the same picture
// again measures the drawing of all of it.
inline int benchWindowMain(int argc, char **argv, bool every_pixel = false) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!benchOpenWindow()) return 1;
    if (every_pixel) emu_send_every_pixel(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
