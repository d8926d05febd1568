// The shapes the shape benchmarks draw, and the seam to the display they
// draw on. bench_shapes.cpp and bench_curves.cpp only list shapes; each
// display supplies main() in its own source file, so the same lists build
// against any of them:
//   bench_display_recording.cpp  the recording display: the library's own cost
//   bench_display_window.cpp     the real window, beside the bare toolkit calls
//   bench_display_script.cpp     not a benchmark: writes down the display calls
//                                of every shape, for the window's bare side
#pragma once

#include <initializer_list>
#include <vector>

struct BenchShape {
    const char *name; // the benchmark's name, and the key of its display calls
    void (*draw)();   // one shape through the screen library
};

// What items_per_second counts on the recording display; on the window it
// is always pixels, the shape's time and rate standing in the counters.
enum class BenchRate { Pixels, Shapes };

struct BenchListed {
    BenchShape shape;
    BenchRate rate;
};

// Every shape listed in this executable, in the order listed.
inline std::vector<BenchListed> &benchShapes() {
    static std::vector<BenchListed> all;
    return all;
}

// Lists a source file's shapes at static initialisation.
struct BenchShapeList {
    BenchShapeList(BenchRate rate, std::initializer_list<BenchShape> shapes) {
        for (const BenchShape &s : shapes)
            benchShapes().push_back({s, rate});
    }
};
