// A picture of 8-bit RGB pixels as a PNG file; shared by the targets that
// save what their screen shows.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes width x height pixels, three bytes each, row by row from the
// top-left, to an open file (left open). False when libpng or the file fails.
bool write_rgb_png(std::FILE *f, const uint8_t *rgb, int width, int height);
