// The true pixels of a general line, worked out apart from the library: the
// walk in closed form, in 64 bits, so it holds for any u16 endpoints.
#pragma once

#include <cstdint>
#include <utility>

// Calls emit(x, y) for every pixel from the walk's start to its end. After i
// steps along the walking axis the error term has moved the crossing
// coordinate ceil((i * dy - dx / 2) / dx) times.
template <class Emit> void line_pixels(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Emit emit) {
    auto abs64 = [](int64_t v) { return v < 0 ? -v : v; };
    const bool steep = abs64(y1 - y0) > abs64(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t dx = x1 - x0, dy = abs64(y1 - y0), half = dx / 2;
    const int64_t ystep = y0 < y1 ? 1 : -1;
    for (int64_t i = 0; i <= dx; ++i) {
        const int64_t need = i * dy - half;
        const int64_t k = need <= 0 ? 0 : (need + dx - 1) / dx;
        const int64_t x = x0 + i, y = y0 + ystep * k;
        if (steep)
            emit(y, x);
        else
            emit(x, y);
    }
}
