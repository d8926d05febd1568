// The recording canvas: a 320 x 240 canvas in memory that remembers which
// pixels were written, in what colour and how often, with a log of the
// display calls that wrote them and a check of each draw window's stream.
//
// It defines no display call. Link screen code against the recording
// display (`recording`, recording_display.cpp: a display over this canvas)
// instead of the emulated window and every display call lands here; a
// program on another display may feed the canvas itself (rec::set_draw_area
// ... below), as the tests that compare the window with it do.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "target.h"
#include "target/transmitter/picture.h"

namespace rec {

enum class Op : uint8_t { SetDrawArea, DrawStart, DrawPixel, DrawStop, DrawPixelXY };

// One display call as it was made. A run of LCD_DrawPixel calls in one
// colour is kept as one entry: a = colour, b = how many.
//   SetDrawArea: a b c d = x0 y0 x1 y1 (as given, before the cut to 16 bits)
//   DrawPixelXY: a b c   = x y colour
struct Call {
    Op op;
    unsigned a, b, c, d;
    bool operator==(const Call &o) const {
        return op == o.op && a == o.a && b == o.b && c == o.c && d == o.d;
    }
};

// One draw window, from its LCD_SetDrawArea to the next one.
struct Window {
    uint16_t x0, y0, x1, y1; // corners, cut to 16 bits like the controller does
    uint32_t holds;          // width * height, each taken modulo 65536
    uint32_t pixels;         // pixels streamed into it
    uint32_t starts, stops;  // LCD_DrawStart / LCD_DrawStop calls seen
    bool pixel_outside;      // a pixel came before its start or after its stop
};

struct Pixel {
    uint16_t color;  // last colour written
    uint32_t writes; // 0 = untouched
};

// Forget everything: canvas, log, windows, controller state (as at power-up).
void reset();

// Whether the display calls are logged and their windows checked (on at
// first). A long run that wants only the pixels turns it off, as the log
// grows with every call; reset() leaves it as it is.
void keep_log(bool on);

// The five display calls as the canvas takes them, with a draw window and
// cursor of its own: the recording display forwards the program's calls
// here, and a program on another display may make them itself.
void set_draw_area(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
void draw_start();
void draw_pixel(unsigned color);
void draw_stop();
void draw_pixel_xy(unsigned x, unsigned y, unsigned color);

const std::vector<Call> &log();
const std::vector<Window> &windows();
std::string describe(const Call &c); // e.g. "SetDrawArea(10, 20, 12, 21)"
std::string log_text();              // every call, one line each

// Empty when every window was started, got exactly the pixels it holds and
// was stopped, in that order; else one line per offending window.
std::string protocol_errors();

const Pixel &at(int x, int y);
uint32_t outside(); // writes that fell off the screen
// Canvas pixels written outside the region, plus every write off the screen.
uint32_t written_outside(int x, int y, int w, int h);
uint32_t plots();    // LCD_DrawPixelXY calls
uint32_t streamed(); // LCD_DrawPixel calls

// Letters for colours in pictures. ' ' is always "untouched";
// '#' white (0xFFFF) and '.' black (0x0000) unless the legend says otherwise.
using Legend = std::map<char, uint16_t>;

// The canvas region as a picture: one string per row. Colours without a
// letter show as '?'.
std::vector<std::string> picture(int x, int y, int w, int h, const Legend &legend = {});

// Compare the region with (x, y) at its top-left and the picture's size.
// Empty when equal; else the wanted and the got picture side by side.
std::string compare(int x, int y, const std::vector<std::string> &want, const Legend &legend = {});

// RGB888 as the emulated window shows a colour: low bits of each channel zero.
using Rgb = pic::Rgb;
Rgb to_rgb(uint16_t color);

// The canvas as the window shows it; untouched pixels in `untouched`.
pic::Picture canvas_picture(uint16_t untouched = 0x0000);

// The canvas as a 320 x 240 PNG; untouched pixels in `untouched`. The file
// is written whole or not at all (a new file renamed into place): false,
// with errno telling why, when it cannot be written, and any earlier file
// at `path` is left as it was.
bool write_png(const std::string &path, uint16_t untouched = 0x0000);

// Any 320 x 240 picture as a PNG, row by row from the top-left (for
// instance a window read back from the screen). Both are pic::save.
bool write_rgb_png(const std::string &path, const std::vector<Rgb> &pixels);

} // namespace rec
