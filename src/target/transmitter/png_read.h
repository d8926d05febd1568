// A PNG file read back as 8-bit RGB pixels, for comparing a screen with a
// picture saved earlier.
#pragma once

#include <cstdint>
#include <cstdio>

enum class PngRead {
    Ok,
    NotPng,    // not a PNG file, or one libpng cannot decode
    OtherSize, // a picture, but not width x height (its size in *got_w, *got_h)
};

// Reads an open PNG file (left open) of any colour type and depth into
// width x height pixels, three bytes each, row by row from the top-left.
// Transparency is dropped. A picture of another size is not decoded.
PngRead read_rgb_png(std::FILE *f, uint8_t *rgb, int width, int height, int *got_w, int *got_h);
