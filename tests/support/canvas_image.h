// The screen as a picture of 8-bit RGB pixels, as the window, a screenshot
// or the recording canvas shows it, and how two such pictures differ. No
// display needed.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "target/recording/recording.h"
#include "target/transmitter/picture.h"

namespace harness {

using rec::Rgb;

// A 320 x 240 picture as the window shows it.
using Image = pic::Picture;

inline bool same(Rgb a, Rgb b) { return a == b; }

// The recording canvas as the window would show it; untouched pixels are
// the window's initial black.
inline Image canvas_image() { return rec::canvas_picture(); }

// A 320 x 240 PNG's pixels row by row from the top-left; empty when it
// cannot be read or has another size.
inline std::vector<Rgb> read_png(const std::string &path) {
    Image img;
    if (pic::read(path, img) != pic::Read::Ok) return {};
    return std::move(img.px);
}

using pic::Area;
using pic::kWhole;

// How a picture differs from the wanted one in a region: "" when it does
// not; else the count and the first pixel, and with `base` the pictures
// got, wanted and their difference (magenta) as <base>got.png and so on.
inline std::string differences(const Image &got, const Image &want, const Area &r = kWhole,
                               const std::string &base = "") {
    const pic::Difference d = pic::compare(got, want, r);
    if (d.count == 0) return "";
    const Rgb g = got.at(d.x, d.y), w = want.at(d.x, d.y);
    std::ostringstream out;
    out << d.count << " pixel(s) differ";
    if (r.x || r.y || r.w != LCD_WIDTH || r.h != LCD_HEIGHT)
        out << " in (" << r.x << ", " << r.y << ") " << r.w << " x " << r.h;
    out << ", first at (" << d.x << ", " << d.y << "), got (" << int(g.r) << ", " << int(g.g)
        << ", " << int(g.b) << ") wanted (" << int(w.r) << ", " << int(w.g) << ", " << int(w.b)
        << ")";
    if (!base.empty()) {
        const Image diff = pic::difference(got, want, r);
        const struct {
            const char *label, *name;
            const Image &picture;
        } files[] = {
            {"got:  ", "got.png", got}, {"want: ", "want.png", want}, {"diff: ", "diff.png", diff}};
        for (const auto &f : files)
            out << "\n  " << f.label << base << f.name
                << (pic::save(base + f.name, f.picture) ? "" : " (cannot be written)");
    }
    return out.str();
}

} // namespace harness
