// A picture of 8-bit RGB pixels as a PNG file; shared by the targets that
// save what their screen shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Writes width x height pixels, three bytes each, row by row from the
// top-left, to an open file (left open). False when libpng or the file fails.
bool write_rgb_png(std::FILE *f, const uint8_t *rgb, int width, int height);

// The picture as the file `path`, whole or not at all: it is written to a
// new file in the same folder and renamed into place once closed, so that a
// full disk, a killed program or a second writer never leave a partial
// picture, and a failure leaves the file that was there as it was. Nothing
// new is left behind on failure, and errno tells why (0 when the picture
// could not be encoded).
bool save_rgb_png(const std::string &path, const uint8_t *rgb, int width, int height);

// The same, never over an existing file: the picture takes the first of
// name(1), name(2), ... that is free, by its name in `path`. On failure
// `path` is the name it was bound for, and errno tells why.
bool save_new_rgb_png(std::string &path, const std::function<std::string(int)> &name,
                      const uint8_t *rgb, int width, int height);
