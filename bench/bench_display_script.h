// The display calls a shape makes, written down at build time from the
// recording display (bench_display_script.cpp), so that the window's bare
// side makes the toolkit calls for exactly the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

enum class BenchOp : uint8_t { Area, Start, Pixels, Stop, PixelXY };

// As the recording display logs a call:
//   Area     a b c d = x0 y0 x1 y1
//   Pixels   a b     = colour, how many (a run in one colour)
//   PixelXY  a b c   = x y colour
struct BenchCall {
    BenchOp op;
    unsigned a, b, c, d;
};

struct BenchScript {
    const char *name; // the shape's benchmark name
    const BenchCall *calls;
    size_t count;
};

extern const BenchScript kBenchScripts[];
extern const size_t kBenchScriptCount;
