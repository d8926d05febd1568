// The shape benchmarks on the real window (a virtual display when there is
// none). Each shape is drawn through the screen library and the emulated
// target, and in turn as the bare toolkit calls for the same pixels: the
// shape's display calls, written down from the recording display at build
// time, replayed as the toolkit calls the emulated target makes for them:
//   window start  Fl::check, Fl::flush
//   each pixel    fl_color(fl_rgb_color(..)), fl_point
//   window stop   Fl::check
//   single pixel  fl_color(fl_rgb_color(..)), Fl::check, Fl::flush, fl_point
// with the X server caught up before and after each (its drawing counts).
// Counters, per shape:
//   lib_us, bare_us                  time of one shape
//   lib_Mpx_per_sec, bare_Mpx_per_sec  millions of pixels per second
//   pixels                           points the shape plots
//   ratio                            lib / bare (at most 1.15 is the goal)
// items_per_second is the library's pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_display.h"
#include "bench_display_script.h"
#include "bench_window.h"
#include "target.h"

// X last: its macros (None, Status) clash with other headers.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

using namespace vextu;

namespace {

// A display call with its colour already in the window's channels and its
// corners cut to 16 bits, as the target takes them.
struct Bare {
    BenchOp op;
    int x, y, xend;
    unsigned n;
    uchar r, g, b;
};

std::vector<Bare> bareCalls(const BenchScript &s, long &pixels) {
    std::vector<Bare> v;
    pixels = 0;
    for (size_t i = 0; i < s.count; ++i) {
        const BenchCall &c = s.calls[i];
        Bare b{c.op, 0, 0, 0, 0, 0, 0, 0};
        auto ink = [&b](unsigned color) {
            const Rgb888 k = rgb565_to_rgb888(color);
            b.r = k.r;
            b.g = k.g;
            b.b = k.b;
        };
        switch (c.op) {
        case BenchOp::Area:
            b.x = int(c.a & 0xFFFF);
            b.y = int(c.b & 0xFFFF);
            b.xend = int(c.c & 0xFFFF);
            break;
        case BenchOp::Pixels:
            ink(c.a);
            b.n = c.b;
            pixels += long(c.b);
            break;
        case BenchOp::PixelXY:
            b.x = int(c.a);
            b.y = int(c.b);
            ink(c.c);
            ++pixels;
            break;
        case BenchOp::Start:
        case BenchOp::Stop: break;
        }
        v.push_back(b);
    }
    return v;
}

// The toolkit calls the display calls make, and nothing else.
void bareDraw(const std::vector<Bare> &calls) {
    int xstart = 0, xend = 0, x = 0, y = 0;
    for (const Bare &c : calls) {
        switch (c.op) {
        case BenchOp::Area:
            xstart = x = c.x;
            y = c.y;
            xend = c.xend;
            break;
        case BenchOp::Start:
            Fl::check();
            Fl::flush();
            break;
        case BenchOp::Pixels:
            for (unsigned k = c.n; k; --k) {
                fl_color(fl_rgb_color(c.r, c.g, c.b));
                fl_point(x, y);
                if (++x > xend) {
                    x = xstart;
                    ++y;
                }
            }
            break;
        case BenchOp::Stop: Fl::check(); break;
        case BenchOp::PixelXY:
            fl_color(fl_rgb_color(c.r, c.g, c.b));
            Fl::check();
            Fl::flush();
            fl_point(c.x, c.y);
            break;
        }
    }
}

// The window's pixels as the server holds them; empty when unreadable.
std::vector<rec::Rgb> windowPixels(Fl_Window *w) {
    XSync(fl_display, False);
    return harness::read_window(fl_display, fl_xid(w), 0, 0, w->w(), w->h());
}

// Whether the bare calls put exactly the library's picture on the window.
bool samePicture(Fl_Window *w, void (*draw)(), const std::vector<Bare> &calls) {
    LCD_Clear(0);
    draw();
    const std::vector<rec::Rgb> lib = windowPixels(w);
    LCD_Clear(0);
    w->make_current();
    bareDraw(calls);
    const std::vector<rec::Rgb> bare = windowPixels(w);
    LCD_Clear(0);
    auto same = [](const rec::Rgb &a, const rec::Rgb &b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    };
    return !lib.empty() && lib.size() == bare.size() &&
           std::equal(lib.begin(), lib.end(), bare.begin(), same);
}

const BenchScript *scriptOf(const char *name) {
    for (size_t i = 0; i < kBenchScriptCount; ++i)
        if (std::strcmp(kBenchScripts[i].name, name) == 0) return &kBenchScripts[i];
    return nullptr;
}

void run(benchmark::State &state, BenchShape shape) {
    const BenchScript *script = scriptOf(shape.name);
    if (!script) {
        state.SkipWithError("no display calls written down for this shape");
        return;
    }
    long pixels = 0;
    const std::vector<Bare> calls = bareCalls(*script, pixels);
    Fl_Window *w = Fl::first_window();
    if (!samePicture(w, shape.draw, calls)) {
        state.SkipWithError("the bare calls draw another picture than the library");
        return;
    }
    double lib_s = 0, bare_s = 0;
    bool lib_first = true;
    // Swapping which goes first every iteration, so that neither always
    // finds the server busy with the other's work.
    for (auto _ : state) {
        double l = 0, b = 0;
        auto lib = [&] { l = timed(shape.draw); };
        auto bare = [&] {
            // The target selects the window when the toolkit has drawn
            // elsewhere; the bare side does it here, untimed.
            w->make_current();
            b = timed([&] { bareDraw(calls); });
        };
        if (lib_first) {
            lib();
            bare();
        } else {
            bare();
            lib();
        }
        lib_first = !lib_first;
        state.SetIterationTime(l);
        lib_s += l;
        bare_s += b;
    }
    const double n = double(state.iterations()), px = n * double(pixels);
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
    state.counters["lib_us"] = lib_s * 1e6 / n;
    state.counters["bare_us"] = bare_s * 1e6 / n;
    state.counters["lib_Mpx_per_sec"] = px / lib_s / 1e6;
    state.counters["bare_Mpx_per_sec"] = px / bare_s / 1e6;
    state.counters["pixels"] = double(pixels);
    state.counters["ratio"] = lib_s / bare_s;
}

} // namespace

int main(int argc, char **argv) {
    for (const BenchListed &l : benchShapes())
        benchmark::RegisterBenchmark(l.shape.name, run, l.shape)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!benchOpenWindow()) return 1;
    // The same shape again and again: every pixel is sent, as for a new one.
    emu_send_every_pixel(true);
    LCD_Clear(0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
