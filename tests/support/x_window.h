// The real window on an X server: read back as LCD pixels, painted over,
// found by title and process, asked to close. Include it after the other
// headers: Xlib's macros clash with names elsewhere.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "canvas_image.h"
#include "target/recording/recording.h"
#include "x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace harness {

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
inline unsigned long x_pixel(Display *d, Rgb c) {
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
inline std::vector<Rgb> read_window(Display *d, Window win, int x, int y, int w, int h) {
    std::vector<Rgb> px;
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

// The window as LCD pixels, each scale x scale block one pixel, or
// {1, 2, 3} (no colour the LCD has) where a block is not one colour. False
// when the read failed or raised an X error (with count_x_errors as the
// handler).
inline bool grab_window(Display *d, Window win, Image &img, int scale = 1) {
    const int before = x_errors;
    std::vector<Rgb> px = read_window(d, win, 0, 0, LCD_WIDTH * scale, LCD_HEIGHT * scale);
    XSync(d, False);
    if (px.empty() || x_errors != before) return false;
    if (scale == 1) {
        img.px = std::move(px);
        return true;
    }
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            auto at = [&](int i, int j) {
                return px[size_t(y * scale + j) * size_t(LCD_WIDTH * scale) +
                          size_t(x * scale + i)];
            };
            img.at(x, y) = at(0, 0);
            for (int j = 0; j < scale; ++j)
                for (int i = 0; i < scale; ++i)
                    if (!same(at(i, j), at(0, 0))) img.at(x, y) = {1, 2, 3};
        }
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

// What a window manager sends when the user closes the window.
inline void send_close_request(Display *d, Window win) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, win, False, NoEventMask, &e);
    XSync(d, False);
}

inline bool viewable(Display *d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The viewable window with the given title (any, when null) and process
// id, searched from w down (a window manager puts it inside its frame).
inline bool find_window(Display *d, Window w, pid_t pid, const char *title, Window &found) {
    if (viewable(d, w)) {
        bool titled = !title;
        if (title) {
            char *name = nullptr;
            titled = XFetchName(d, w, &name) && name && std::strcmp(name, title) == 0;
            if (name) XFree(name);
        }
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *prop = nullptr;
        bool ours = false;
        if (titled &&
            XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &n, &after, &prop) == Success &&
            prop && n == 1)
            ours = pid_t(*reinterpret_cast<unsigned long *>(prop)) == pid;
        if (prop) XFree(prop);
        if (ours) {
            found = w;
            return true;
        }
    }
    Window root, parent, *kids = nullptr;
    unsigned nkids = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &nkids)) return false;
    bool hit = false;
    for (unsigned i = 0; i < nkids && !hit; ++i)
        hit = find_window(d, kids[i], pid, title, found);
    if (kids) XFree(kids);
    return hit;
}

} // namespace harness
