// Shared start of the benchmarks that run on the emulator's real window.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <chrono>
#include <cstdio>

#include "target.h"

// Opens the emulator's window and waits until it is on the screen, so that
// nothing is measured on a window still on its way there. False when it
// never gets mapped.
inline bool benchOpenWindow() {
    LCD_Init();
    Fl_Window *w = Fl::first_window();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    XWindowAttributes a = {};
    while (std::chrono::steady_clock::now() < end &&
           !(XGetWindowAttributes(fl_display, fl_xid(w), &a) && a.map_state == IsViewable))
        Fl::check();
    if (a.map_state == IsViewable) return true;
    std::fprintf(stderr, "the window was never mapped\n");
    return false;
}
