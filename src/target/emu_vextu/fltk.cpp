// The emulated target: the transmitter's devices on one FLTK window.
#include "target/emu_vextu/fltk.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "target.h"

namespace {

struct Gui {
    // Draw window and pixel cursor: written only by the display calls.
    u16 xstart, xend, ystart, yend, x, y;
    // Inputs: written only by the event handler.
    u32 buttons;
    int throttle, rudder, elevator, aileron;
    u8 powerdown;
    u8 mouse;
    u16 mousex, mousey;
};

Gui gui;

// Toolkit key code of each button; a zero byte ends the table.
const u8 keymap[32] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

Fl_Window *window;

// Every on-screen pixel the display calls plotted, so an exposure can be
// repainted instead of wiping the picture.
constexpr int kW = 320, kH = 240;
uchar shadow[kH][kW][3];

// The toolkit leaves its own clip and current window behind after it
// repaints; the next plot must make our window current again.
bool repainted = true;

void stick_up(int &s) {
    if (++s > 10) s = 10;
}
void stick_down(int &s) {
    if (--s < 0) s = 0;
}

u16 stick_reading(int step) { return u16(~(409 * step)); }

// Without its display the transmitter is dead: say so and stop, instead of
// the toolkit's bare "X I/O error".
int display_lost(Display *) {
    std::fputs("hwtest: lost the connection to the X display; stopping\n", stderr);
    std::_Exit(1);
}

// The window manager's close button turns the power off.
void close_request(Fl_Widget *, void *) { gui.powerdown = 1; }

struct Rgb {
    uchar r, g, b;
};

inline Rgb rgb(unsigned c) {
    return {uchar((c >> 8) & 0xF8), uchar((c >> 3) & 0xFC), uchar((c << 3) & 0xFF)};
}

inline void plot(unsigned x, unsigned y, Rgb c) {
    if (repainted) {
        window->make_current();
        repainted = false;
    }
    fl_color(fl_rgb_color(c.r, c.g, c.b));
    fl_point(int(x), int(y));
    if (x < unsigned(kW) && y < unsigned(kH)) {
        uchar *s = shadow[y][x];
        s[0] = c.r;
        s[1] = c.g;
        s[2] = c.b;
    }
}

} // namespace

mywin::mywin(int W, int H) : Fl_Window(W, H) {}

int mywin::get_button(int key) {
    for (int b = 0; keymap[b]; ++b)
        if (keymap[b] == key) return b;
    return -1;
}

int mywin::handle(int event) {
    switch (event) {
    case FL_PUSH:
    case FL_DRAG:
        gui.mouse = 1;
        gui.mousex = u16(Fl::event_x());
        gui.mousey = u16(Fl::event_y());
        return 1;
    case FL_RELEASE: gui.mouse = 0; return 1;
    case FL_FOCUS: return 1;
    case FL_UNFOCUS:
        // Key-ups now go to another window: let go of every button.
        gui.buttons = 0;
        return 1;
    case FL_KEYDOWN: {
        int key = Fl::event_key();
        int b = get_button(key);
        if (b >= 0) {
            gui.buttons |= u32(1) << b;
            return 1;
        }
        switch (key) {
        case 'q': stick_up(gui.throttle); break;
        case 'a': stick_down(gui.throttle); break;
        case 'w': stick_up(gui.rudder); break;
        case 's': stick_down(gui.rudder); break;
        case 'e': stick_up(gui.elevator); break;
        case 'd': stick_down(gui.elevator); break;
        case 'r': stick_up(gui.aileron); break;
        case 'f': stick_down(gui.aileron); break;
        case 'x': gui.powerdown = 1; break;
        default: break;
        }
        return 1;
    }
    case FL_KEYUP: {
        int b = get_button(Fl::event_key());
        if (b >= 0) gui.buttons &= ~(u32(1) << b);
        return 1;
    }
    default: return Fl_Window::handle(event);
    }
}

void mywin::draw() {
    fl_draw_image(&shadow[0][0][0], 0, 0, kW, kH, 3);
    repainted = true;
}

void PWR_Init(void) {}
void Initialize_ButtonMatrix(void) {}
void Initialize_Channels(void) {}
void SPIFlash_Init(void) {}
void CYRF_Initialize(void) {}
void UART_Initialize(void) {}
void SPITouch_Init(void) {}
void SignOn(void) {}

void LCD_Init(void) {
    window = new mywin(kW, kH);
    window->end();
    window->label("Vextu hardware test");
    window->callback(close_request);
    window->show();
    XSetIOErrorHandler(display_lost);
    std::memset(&gui, 0, sizeof gui);
    Fl::wait();
}

u32 ScanButtons(void) { return ~gui.buttons; }
int PWR_CheckPowerSwitch(void) { return gui.powerdown; }
void PWR_Shutdown(void) { std::exit(0); }
u16 PWR_ReadVoltage(void) { return 0x51F4; }

u16 ReadThrottle(void) { return stick_reading(gui.throttle); }
u16 ReadRudder(void) { return stick_reading(gui.rudder); }
u16 ReadElevator(void) { return stick_reading(gui.elevator); }
u16 ReadAileron(void) { return stick_reading(gui.aileron); }

int SPITouch_IRQ(void) { return gui.mouse; }

struct touch SPITouch_GetCoords(void) {
    struct touch t = {0, 0, 0, 0};
    t.x = u8((gui.mousex * 256) / 320);
    t.y = u8(gui.mousey);
    return t;
}

u8 *BOOTLOADER_Read(int idx) {
    static u8 str[3][80] = {{0}, {'V', 'e', 'x', 't', 'u', ' ', 'E', 'm', 'u'}, {0}};
    return str[idx == BL_ID ? 1 : 0];
}

u32 SPIFlash_ReadID(void) { return 0x12345678; }
u32 ReadFlashID(void) { return 0; }

void CYRF_GetMfgData(u8 *data) {
    static const u8 mfg[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    std::memcpy(data, mfg, sizeof mfg);
}

// ---- Display controller ----

void LCD_SetDrawArea(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1) {
    gui.xstart = u16(x0);
    gui.ystart = u16(y0);
    gui.xend = u16(x1);
    gui.yend = u16(y1);
    gui.x = u16(x0);
    gui.y = u16(y0);
}

void LCD_DrawStart(void) {
    Fl::check();
    Fl::flush();
}

void LCD_DrawPixel(unsigned int color) {
    plot(gui.x, gui.y, rgb(color));
    if (++gui.x > gui.xend) {
        gui.x = gui.xstart;
        ++gui.y;
    }
}

void LCD_DrawStop(void) { Fl::check(); }

void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color) {
    Rgb c = rgb(color);
    fl_color(fl_rgb_color(c.r, c.g, c.b));
    Fl::check();
    Fl::flush();
    // The toolkit may have repainted in between: set the colour again.
    plot(x, y, c);
}
