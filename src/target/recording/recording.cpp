// The recording canvas: pixels, a call log and a stream check.
#include "target/recording/recording.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "target/transmitter/controller.h"
#include "target/transmitter/picture.h"

namespace rec {
namespace {

// The controller's own state, as every display keeps it.
lcd::DrawWindow ctl;
// Indexed row first, [y][x]. A pixel with writes at 0 is untouched since reset(), whatever its
// color says.
Pixel canvas[LCD_HEIGHT][LCD_WIDTH];
uint32_t off_screen;
uint32_t xy_plots;
uint32_t stream_pixels;
bool streaming; // between a window's LCD_DrawStart and its LCD_DrawStop
// Not touched by reset(), so a choice made with keep_log() lasts from one drawing to the next.
bool logging = true;
std::vector<Call> calls;
std::vector<Window> wins;

// Joins a run of stream pixels of one color into one entry, with the color in a and the count in
// b. Three of 0xFFFF and then one of 0x0000 give two entries, with counts 3 and 1. Any other call
// in between starts a new entry.
void record(const Call &c) {
    if (c.op == Op::DrawPixel && !calls.empty()) {
        Call &last = calls.back();
        if (last.op == Op::DrawPixel && last.a == c.a) {
            ++last.b;
            return;
        }
    }
    calls.push_back(c);
}

// Both ways of drawing end here. An off-screen pixel is counted and dropped, so the canvas is
// never indexed out of range.
void put(lcd::At at, unsigned color) {
    if (!at.on_screen()) {
        ++off_screen;
        return;
    }
    Pixel &p = canvas[at.y][at.x];
    p.color = uint16_t(color);
    ++p.writes;
}

// The legend goes first. White and black fall back to '#' and '.' only while the legend does not
// use those letters itself, so a letter never means two colors; a color without a name gives '?'.
char letter(uint16_t color, const Legend &legend) {
    for (const auto &[ch, c] : legend)
        if (c == color) return ch;
    if (color == 0xFFFF && !legend.count('#')) return '#';
    if (color == 0x0000 && !legend.count('.')) return '.';
    return '?';
}

} // namespace

void reset() {
    ctl = {};
    for (auto &row : canvas)
        for (auto &p : row)
            p = {};
    off_screen = xy_plots = stream_pixels = 0;
    streaming = false;
    calls.clear();
    wins.clear();
    // Keep logging allocation-free for ordinary shapes.
    calls.reserve(1 << 16);
    // Room for 16384 windows, and 65536 calls above; clear() leaves the capacity in place.
    wins.reserve(1 << 14);
}

// With the log off, the canvas and the counters still follow the drawing. Switch it between
// windows: turned off after a start, it misses the stop, and protocol_errors() reports that
// window.
void keep_log(bool on) { logging = on; }

void set_draw_area(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    // Moves the controller's window even with the log off, since pixels are placed by it.
    ctl.set(x0, y0, x1, y1);
    if (!logging) return;
    record({Op::SetDrawArea, x0, y0, x1, y1});
    Window w{};
    w.x0 = uint16_t(x0);
    w.y0 = uint16_t(y0);
    w.x1 = uint16_t(x1);
    w.y1 = uint16_t(y1);
    // Taken in 16 bits, so corners the wrong way round wrap: 0 to 319 gives 320, 10 to 9 gives 0,
    // and 10 to 8 gives 65535.
    uint32_t width = uint16_t(w.x1 - w.x0 + 1);
    uint32_t height = uint16_t(w.y1 - w.y0 + 1);
    w.holds = width * height;
    wins.push_back(w);
    // A start belongs to one window; pixels sent to the new one before its own start count as
    // outside.
    streaming = false;
}

void draw_start() {
    if (!logging) return;
    record({Op::DrawStart, 0, 0, 0, 0});
    if (!wins.empty()) ++wins.back().starts;
    streaming = true;
}

void draw_pixel(unsigned color) {
    ++stream_pixels;
    if (logging) {
        // Cut to 16 bits as the canvas stores it, so equal colors join in record().
        record({Op::DrawPixel, color & 0xFFFF, 1, 0, 0});
        if (wins.empty()) {
            // A pixel with no window at all: the controller's power-up window.
            wins.push_back(Window{0, 0, 0, 0, 1, 0, 0, 0, true});
        }
        Window &w = wins.back();
        ++w.pixels;
        if (!streaming) w.pixel_outside = true;
    }
    // Outside the logging block, because next() has to move the cursor for each pixel either way.
    put(ctl.next(), color);
}

void draw_stop() {
    if (!logging) return;
    record({Op::DrawStop, 0, 0, 0, 0});
    if (!wins.empty()) ++wins.back().stops;
    streaming = false;
}

// Leaves the controller's cursor and the window's pixel count alone, so a plot between stream
// pixels does not disturb them.
void draw_pixel_xy(unsigned x, unsigned y, unsigned color) {
    if (logging) record({Op::DrawPixelXY, x, y, color & 0xFFFF, 0});
    ++xy_plots;
    put({x, y}, color);
}

const std::vector<Call> &log() { return calls; }
const std::vector<Window> &windows() { return wins; }

std::string describe(const Call &c) {
    char buf[96];
    switch (c.op) {
    case Op::SetDrawArea:
        std::snprintf(buf, sizeof buf, "SetDrawArea(%u, %u, %u, %u)", c.a, c.b, c.c, c.d);
        break;
    case Op::DrawStart: std::snprintf(buf, sizeof buf, "DrawStart()"); break;
    case Op::DrawPixel: std::snprintf(buf, sizeof buf, "DrawPixel(0x%04X) x %u", c.a, c.b); break;
    case Op::DrawStop: std::snprintf(buf, sizeof buf, "DrawStop()"); break;
    case Op::DrawPixelXY:
        // Printed as signed, so a coordinate of -1, held as 4294967295, reads as -1.
        std::snprintf(buf, sizeof buf, "DrawPixelXY(%d, %d, 0x%04X)", int(c.a), int(c.b), c.c);
        break;
    }
    return buf;
}

std::string log_text() {
    std::string s;
    for (const Call &c : calls)
        s += describe(c) + "\n";
    return s;
}

// An empty result means each logged window got exactly one start, one stop and as many pixels as
// it holds. A window (0, 0)-(9, 1) holds 20, so 19 pixels are reported.
std::string protocol_errors() {
    std::ostringstream out;
    for (size_t i = 0; i < wins.size(); ++i) {
        const Window &w = wins[i];
        bool bad = w.pixels != w.holds || w.starts != 1 || w.stops != 1 || w.pixel_outside;
        if (!bad) continue;
        out << "window " << i << " (" << w.x0 << ", " << w.y0 << ")-(" << w.x1 << ", " << w.y1
            << "): holds " << w.holds << ", got " << w.pixels << " pixel(s), " << w.starts
            << " start(s), " << w.stops << " stop(s)"
            << (w.pixel_outside ? ", pixels outside start/stop" : "") << "\n";
    }
    return out.str();
}

// Off the screen it gives a pixel with no writes, so picture() may reach past the edges and shows
// blanks there.
const Pixel &at(int x, int y) {
    static const Pixel none{};
    if (x < 0 || y < 0 || x >= LCD_WIDTH || y >= LCD_HEIGHT) return none;
    return canvas[y][x];
}

uint32_t outside() { return off_screen; }
uint32_t plots() { return xy_plots; }
uint32_t streamed() { return stream_pixels; }

uint32_t written_outside(int x, int y, int w, int h) {
    // Off-screen pixels count once a write, those on the canvas once however often written.
    uint32_t n = off_screen;
    for (int py = 0; py < LCD_HEIGHT; ++py)
        for (int px = 0; px < LCD_WIDTH; ++px)
            if (canvas[py][px].writes && (px < x || px >= x + w || py < y || py >= y + h)) ++n;
    return n;
}

std::vector<std::string> picture(int x, int y, int w, int h, const Legend &legend) {
    std::vector<std::string> rows;
    for (int py = y; py < y + h; ++py) {
        std::string row;
        for (int px = x; px < x + w; ++px) {
            const Pixel &p = at(px, py);
            row += p.writes ? letter(p.color, legend) : ' ';
        }
        rows.push_back(row);
    }
    return rows;
}

// Returns an empty string on a match. Short rows are padded with spaces to the longest, and a
// space matches only an untouched pixel, so the padding is checked too.
std::string compare(int x, int y, const std::vector<std::string> &want, const Legend &legend) {
    int h = int(want.size());
    int w = 0;
    for (const auto &r : want)
        w = std::max(w, int(r.size()));
    std::vector<std::string> got = picture(x, y, w, h, legend);
    bool same = true;
    for (int i = 0; i < h; ++i) {
        std::string padded = want[size_t(i)];
        padded.resize(size_t(w), ' ');
        if (padded != got[size_t(i)]) same = false;
    }
    if (same) return "";
    std::ostringstream out;
    out << "at (" << x << ", " << y << "), " << w << " x " << h << ":\n";
    // Puts "got" over the second column's bar: at w = 10, 4 spaces are added. Below 6 the
    // difference would be negative, hence the 0.
    out << "  wanted" << std::string(size_t(w > 6 ? w - 6 : 0), ' ') << "    got\n";
    for (int i = 0; i < h; ++i) {
        std::string padded = want[size_t(i)];
        padded.resize(size_t(w), ' ');
        bool differs = padded != got[size_t(i)];
        out << "  |" << padded << "|  |" << got[size_t(i)] << "|" << (differs ? "  <" : "") << "\n";
    }
    return out.str();
}

Rgb to_rgb(uint16_t c) { return rgb565_to_rgb888(c); }

pic::Picture canvas_picture(uint16_t untouched) {
    pic::Picture shown;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            const Pixel &p = canvas[y][x];
            shown.at(x, y) = to_rgb(p.writes ? p.color : untouched);
        }
    return shown;
}

bool write_png(const std::string &path, uint16_t untouched) {
    return pic::save(path, canvas_picture(untouched));
}

bool write_rgb_png(const std::string &path, const std::vector<Rgb> &pixels) {
    // Any other number of pixels than a full screen is refused before a file is touched.
    if (pixels.size() != pic::kPixels) return false;
    pic::Picture p;
    p.px = pixels;
    return pic::save(path, p);
}

} // namespace rec
