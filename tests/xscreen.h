// The real window read back over X, for the tests that check what the
// screen shows. Include it after the other headers: Xlib's macros (None,
// Status, Screen) clash with names elsewhere.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "target/recording/recording.h"

// A 320 x 240 picture as the window shows it.
struct Image {
    std::vector<rec::Rgb> px =
        std::vector<rec::Rgb>(size_t(rec::kWidth) * rec::kHeight, rec::Rgb{0, 0, 0});
    rec::Rgb &at(int x, int y) { return px[size_t(y) * rec::kWidth + size_t(x)]; }
    const rec::Rgb &at(int x, int y) const { return px[size_t(y) * rec::kWidth + size_t(x)]; }
};

inline bool same(rec::Rgb a, rec::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The recording canvas as the window would show it; untouched pixels are
// the window's initial black.
inline Image canvas_image() {
    Image img;
    for (int y = 0; y < rec::kHeight; ++y)
        for (int x = 0; x < rec::kWidth; ++x) {
            const rec::Pixel &p = rec::at(x, y);
            img.at(x, y) = rec::to_rgb(p.writes ? p.color : 0x0000);
        }
    return img;
}

// X errors so far, once count_x_errors is the error handler: a window that
// goes away mid-read is a failed read, not the end of the test.
inline int x_errors = 0;
inline int count_x_errors(Display *, XErrorEvent *) {
    ++x_errors;
    return 0;
}

// Where a colour channel sits in a pixel of the visual, from its mask.
struct XChannel {
    int shift = 0, bits = 0;
    explicit XChannel(unsigned long mask) {
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
};

// The 8-bit value of one colour channel of an X pixel, by the visual's mask:
// the channel's bits become the high bits of the byte.
inline uint8_t x_channel(unsigned long pixel, unsigned long mask) {
    const XChannel c(mask);
    return uint8_t(((pixel >> c.shift) & ((1ul << c.bits) - 1)) << (8 - c.bits));
}

// The pixel value of a colour in the screen's default visual.
inline unsigned long x_pixel(Display *d, rec::Rgb c) {
    const Visual *v = DefaultVisual(d, DefaultScreen(d));
    unsigned long p = 0;
    const unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
    const uint8_t values[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        const XChannel ch(masks[i]);
        p |= (unsigned long)(values[i] >> (8 - ch.bits)) << ch.shift;
    }
    return p;
}

// The rectangle (x, y, w, h) of a window, row by row from its top-left.
// Empty when the server has no image of it (a window gone or unmapped).
inline std::vector<rec::Rgb> read_window(Display *d, Window win, int x, int y, int w, int h) {
    std::vector<rec::Rgb> px;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, win, &a)) return px;
    XImage *xi = XGetImage(d, win, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!xi) return px;
    px.reserve(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const unsigned long p = XGetPixel(xi, i, j);
            px.push_back({x_channel(p, a.visual->red_mask), x_channel(p, a.visual->green_mask),
                          x_channel(p, a.visual->blue_mask)});
        }
    XDestroyImage(xi);
    return px;
}

// The whole window into img. False when the read failed or raised an X
// error (with count_x_errors as the handler).
inline bool grab_window(Display *d, Window win, Image &img) {
    const int before = x_errors;
    std::vector<rec::Rgb> px = read_window(d, win, 0, 0, rec::kWidth, rec::kHeight);
    XSync(d, False);
    if (px.empty() || x_errors != before) return false;
    img.px = std::move(px);
    return true;
}

// Paints over part of the window from outside, as the program never would.
inline void paint_window(Display *d, Window win, int x, int y, int w, int h, uint16_t color) {
    GC gc = XCreateGC(d, win, 0, nullptr);
    XSetForeground(d, gc, x_pixel(d, rec::to_rgb(color)));
    XFillRectangle(d, win, gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(d, gc);
    XSync(d, False);
}
