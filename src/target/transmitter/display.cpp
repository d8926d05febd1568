// The display calls of target.h, once for every display (display.h): the
// draw window and its cursor, the check that LCD_Init came first, and the
// display's sink and hooks behind them.
#include "target/transmitter/display.h"

#include <cstdio>
#include <cstdlib>

#include "target/transmitter/calls.h"
#include "target/transmitter/controls.h"

using namespace vextu;

namespace {

// Draw window and pixel cursor: written only by the display calls.
lcd::DrawWindow gui;

// Where the display calls go: until LCD_Init, the closed sink below, whose
// every entry is taken, so the check costs the display calls nothing; then
// the display's, its pixel sink in LCD_DrawPixelXY's entry where it leaves
// that empty, so that a lone pixel is one load and one jump.
void closed_area(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
void closed_start();
void closed_stop();
void closed_stream(unsigned color);
void closed_xy(unsigned x, unsigned y, unsigned color);
constexpr TargetSink closed = {closed_xy,    closed_xy,   closed_area,
                               closed_start, closed_stop, closed_stream};
TargetSink sink = closed;

// The display's sink, completed.
void open_sink() {
    sink = target_sink;
    if (!sink.pixel_xy) sink.pixel_xy = sink.pixel;
}

// A display call before LCD_Init is a fault of the program: says so under
// the program's name and ends it with status 1; unless the display is there
// from the start, which then takes this call and the rest.
[[gnu::noinline, gnu::cold]] void opening(const char *call) {
    // cppcheck-suppress knownConditionTrueFalse
    if (&target_open_from_start && target_open_from_start) {
        open_sink();
        return;
    }
    std::fprintf(stderr,
                 "%s: %s before LCD_Init: the display must be started with LCD_Init first\n",
                 target_name(), call);
    std::fflush(nullptr);
    std::_Exit(1);
}

void closed_area(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    opening("LCD_SetDrawArea");
    LCD_SetDrawArea(x0, y0, x1, y1);
}
void closed_start() {
    opening("LCD_DrawStart");
    LCD_DrawStart();
}
void closed_stop() {
    opening("LCD_DrawStop");
    LCD_DrawStop();
}
void closed_stream(unsigned color) {
    opening("LCD_DrawPixel");
    LCD_DrawPixel(color);
}
void closed_xy(unsigned x, unsigned y, unsigned color) {
    opening("LCD_DrawPixelXY");
    LCD_DrawPixelXY(x, y, color);
}

} // namespace

void LCD_Init(void) {
    const TargetCall call("LCD_Init");
    gui = {};
    controls_reset();
    target_start();
    open_sink();
}

void LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1) {
    const TargetCall call("LCD_SetDrawArea");
    gui.set(x0, y0, x1, y1);
    if (sink.draw_area) sink.draw_area(x0, y0, x1, y1);
}

void LCD_DrawStart(void) {
    const TargetCall call("LCD_DrawStart");
    if (sink.draw_start) sink.draw_start();
}

namespace {

inline void stream_pixel(unsigned color) {
    if (sink.stream_pixel) return sink.stream_pixel(color);
    const lcd::At at = gui.next();
    sink.pixel(at.x, at.y, color);
}

[[gnu::noinline]] void watched_pixel(unsigned color) {
    const TargetCall call("LCD_DrawPixel");
    stream_pixel(color);
}

} // namespace

void LCD_DrawPixel(unsigned int color) {
    if (calls::watched) return watched_pixel(color);
    stream_pixel(color);
}

void LCD_DrawStop(void) {
    const TargetCall call("LCD_DrawStop");
    if (sink.draw_stop) sink.draw_stop();
}

void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color) {
    const TargetCall call("LCD_DrawPixelXY");
    sink.pixel_xy(x, y, color);
}

void PWR_Shutdown(void) {
    const TargetCall call("PWR_Shutdown");
    target_off();
}

lcd::DrawWindow display_draw_window(void) { return gui; }
