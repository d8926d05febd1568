// Pictures of the screen: 320 x 240 pixels of 8-bit RGB as every target
// shows them, written as PNG files, read back and compared. One module, so
// that the window's screenshots, the headless runner's goldens, the tools
// and the tests agree on what a picture is and how two of them differ.
// libpng stays inside (picture.cpp); the colour conversion alone is
// rgb565.h, for targets with no libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "target.h"
#include "target/transmitter/rgb565.h"

namespace pic {

using Rgb = vextu::Rgb888;

constexpr size_t kPixels = size_t(LCD_WIDTH) * LCD_HEIGHT;

// The screen's pixels row by row from the top-left; black to begin with.
struct Picture {
    std::vector<Rgb> px = std::vector<Rgb>(kPixels, Rgb{0, 0, 0});
    Rgb &at(int x, int y) { return px[size_t(y) * LCD_WIDTH + size_t(x)]; }
    const Rgb &at(int x, int y) const { return px[size_t(y) * LCD_WIDTH + size_t(x)]; }
};

// A region of the screen: top-left corner and size.
struct Area {
    int x, y, w, h;
};
constexpr Area kWhole = {0, 0, LCD_WIDTH, LCD_HEIGHT};

// A picture of any size whose pixels each have an alpha: a golden of a
// part of the screen, or one with pixels left out (alpha 0).
struct Image {
    int w = 0, h = 0;
    std::vector<Rgb> px;        // row by row from the top-left
    std::vector<uint8_t> alpha; // a byte a pixel; 255 is opaque
    Rgb &at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    const Rgb &at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    uint8_t alpha_at(int x, int y) const { return alpha[size_t(y) * size_t(w) + size_t(x)]; }
};

// The part `in` of the screen, opaque.
Image crop(const Picture &p, const Area &in);

// ------------------------------------------------------------- reading

enum class Read {
    Ok,
    CannotOpen, // no file to read (errno tells why); only when read by name
    NotPng,     // not a PNG file, or one libpng cannot decode
    OtherSize,  // a picture, but not 320 x 240 (its size in *got_w, *got_h)
};

// Reads an open PNG file (left open) of any colour type and depth into
// `out`; transparency is dropped. Whatever its chunks claim, it is read in
// little memory and time, and a picture of another size is not decoded.
// `out` is whole only on Ok.
Read read(std::FILE *f, Picture &out, int *got_w = nullptr, int *got_h = nullptr);
// The same from the file `path`.
Read read(const std::string &path, Picture &out, int *got_w = nullptr, int *got_h = nullptr);

// A PNG file of any colour type and depth of exactly w x h pixels (else
// OtherSize, undecoded) with its alpha (255 where it has none), read as
// `read` reads.
Read read_image(std::FILE *f, Image &out, int w, int h, int *got_w = nullptr, int *got_h = nullptr);

// ------------------------------------------------------------- writing

// The picture as PNG to an open file (left open), without timestamps or
// text: the same picture always gives the same bytes. False when libpng or
// the file fails.
bool write(std::FILE *f, const Picture &p);

// The picture as the file `path`, whole or not at all: it is written to a
// new file in the same folder and renamed into place once closed, so that a
// full disk, a killed program or a second writer never leave a partial
// picture, and a failure leaves the file that was there as it was. Nothing
// new is left behind on failure, and errno tells why (0 when the picture
// could not be encoded). A symbolic link at `path` stays: the file it
// names is written so, beside that file.
bool save(const std::string &path, const Picture &p);

// An image as save writes a picture: RGBA where any pixel is not opaque,
// else RGB.
bool save_image(const std::string &path, const Image &p);

// Any file written whole as `save` writes a picture: `put` writes it to an
// open file and says whether it could.
bool save_whole(const std::string &path, const std::function<bool(std::FILE *)> &put);

// The same, never over an existing file: the picture takes the first of
// name(1), name(2), ... that is free, by its name in `path`. On failure
// `path` is the name it was bound for, and errno tells why.
bool save_new(std::string &path, const std::function<std::string(int)> &name, const Picture &p);

// ----------------------------------------------------------- comparing

// How a picture differs from the wanted one in a region.
struct Difference {
    long count = 0;     // pixels that differ
    int x = -1, y = -1; // the first of them in reading order, when any
};
Difference compare(const Picture &got, const Picture &want, const Area &in = kWhole);

// What to look at when they differ: the pixels that differ in the region
// magenta (255, 0, 255), every other one the wanted picture's dimmed to a
// quarter.
Picture difference(const Picture &got, const Picture &want, const Area &in = kWhole);

} // namespace pic
