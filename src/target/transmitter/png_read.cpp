// PNG reading through libpng: every colour type and depth becomes 8-bit RGB.
#include "target/transmitter/png_read.h"

#include <png.h>

#include <csetjmp>

namespace {

// The largest chunk held in memory: a palette, or a part of the picture.
constexpr png_alloc_size_t kChunkMax = png_alloc_size_t(1) << 20;

// The reading proper, apart from the caller's state: after a longjmp only
// the structures (destroyed by the caller) are touched.
PngRead decode(png_structp png, png_infop info, std::FILE *f, uint8_t *rgb, int width, int height,
               int *got_w, int *got_h) {
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    *got_w = int(w > 0x7FFFFFFF ? 0x7FFFFFFF : w);
    *got_h = int(h > 0x7FFFFFFF ? 0x7FFFFFFF : h);
    if (w != png_uint_32(width) || h != png_uint_32(height)) return PngRead::OtherSize;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    for (int p = 0; p < passes; ++p)
        for (int y = 0; y < height; ++y)
            png_read_row(png, rgb + size_t(y) * size_t(width) * 3, nullptr);
    png_read_end(png, nullptr);
    return PngRead::Ok;
}

} // namespace

PngRead read_rgb_png(std::FILE *f, uint8_t *rgb, int width, int height, int *got_w, int *got_h) {
    *got_w = *got_h = 0;
    png_byte sig[8];
    if (std::fread(sig, 1, sizeof sig, f) != sizeof sig || png_sig_cmp(sig, 0, sizeof sig))
        return PngRead::NotPng;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngRead::NotPng;
    }
    png_set_sig_bytes(png, int(sizeof sig));
    // A file that is no picture is the caller's to report: libpng prints nothing.
    png_set_error_fn(
        png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    // Whatever its chunks claim, a golden is read in little memory and time:
    // the chunks besides the picture's own are skipped unread, and none is
    // held larger than a picture's rows could need.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, kChunkMax);
    png_set_chunk_cache_max(png, 8);
    PngRead result = PngRead::NotPng;
    if (!setjmp(png_jmpbuf(png))) result = decode(png, info, f, rgb, width, height, got_w, got_h);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}
