// The screen as a picture of 8-bit RGB pixels, as the window, a screenshot
// or the recording canvas shows it, and how two such pictures differ. No
// display needed.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "target/recording/recording.h"

namespace harness {

using rec::Rgb;
constexpr int kW = rec::kWidth, kH = rec::kHeight;

// A 320 x 240 picture as the window shows it.
struct Image {
    std::vector<Rgb> px = std::vector<Rgb>(size_t(kW) * kH, Rgb{0, 0, 0});
    Rgb &at(int x, int y) { return px[size_t(y) * kW + size_t(x)]; }
    const Rgb &at(int x, int y) const { return px[size_t(y) * kW + size_t(x)]; }
};

inline bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The recording canvas as the window would show it; untouched pixels are
// the window's initial black.
inline Image canvas_image() {
    Image img;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const rec::Pixel &p = rec::at(x, y);
            img.at(x, y) = rec::to_rgb(p.writes ? p.color : 0x0000);
        }
    return img;
}

struct Area {
    int x, y, w, h;
};
constexpr Area kWhole = {0, 0, kW, kH};

// How a picture differs from the wanted one in a region: "" when it does
// not; else the count and the first pixel, and with `base` the pictures
// got, wanted and their difference (magenta) as <base>got.png and so on.
inline std::string differences(const Image &got, const Image &want, const Area &r = kWhole,
                               const std::string &base = "") {
    Image diff;
    int n = 0, fx = -1, fy = -1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb g = got.at(x, y), w = want.at(x, y);
            const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            if (!inside || same(g, w)) {
                diff.at(x, y) = {uint8_t(g.r / 4), uint8_t(g.g / 4), uint8_t(g.b / 4)};
                continue;
            }
            diff.at(x, y) = {255, 0, 255};
            if (n++ == 0) fx = x, fy = y;
        }
    if (n == 0) return "";
    const Rgb g = got.at(fx, fy), w = want.at(fx, fy);
    std::ostringstream out;
    out << n << " pixel(s) differ";
    if (r.x || r.y || r.w != kW || r.h != kH)
        out << " in (" << r.x << ", " << r.y << ") " << r.w << " x " << r.h;
    out << ", first at (" << fx << ", " << fy << "), got (" << int(g.r) << ", " << int(g.g) << ", "
        << int(g.b) << ") wanted (" << int(w.r) << ", " << int(w.g) << ", " << int(w.b) << ")";
    if (!base.empty()) {
        rec::write_rgb_png(base + "got.png", got.px);
        rec::write_rgb_png(base + "want.png", want.px);
        rec::write_rgb_png(base + "diff.png", diff.px);
        out << "\n  got:  " << base << "got.png\n  want: " << base << "want.png\n  diff: " << base
            << "diff.png";
    }
    return out.str();
}

} // namespace harness
