// The movie through libwebp's animation encoder.
#include "target/transmitter/movie.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

WebPAnimEncoder *encoder;
WebPConfig config;
WebPPicture frame;
std::string bound_for;
int zoom = 1;
// The script time of the last frame, and where it starts in the movie.
unsigned long last_ms, movie_ms;
bool any_frame;
std::string trouble; // why the movie cannot be made, once it cannot

unsigned long shown_for(unsigned long from, unsigned long to) {
    return std::clamp(to - from, kMovieShortestMs, kMovieLongestMs);
}

} // namespace

void movie_start(const std::string &path, int scale) {
    bound_for = path;
    zoom = scale;
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config) ||
        !WebPPictureInit(&frame)) {
        trouble = "libwebp is not the version built against";
        return;
    }
    options.anim_params.loop_count = 0;
    options.allow_mixed = 0;
    // Every frame whole in the movie would be large; the encoder's own
    // key frames suffice for a player to seek.
    config.lossless = 1;
    config.method = 1; // fast: a movie is for looking at, not for keeping small
    config.quality = 50;
    frame.use_argb = 1;
    frame.width = LCD_WIDTH * zoom;
    frame.height = LCD_HEIGHT * zoom;
    encoder = WebPAnimEncoderNew(frame.width, frame.height, &options);
    if (!encoder || !WebPPictureAlloc(&frame)) trouble = "out of memory for the movie";
}

void movie_frame(unsigned long ms, const pic::Picture &screen) {
    if (!encoder || !trouble.empty()) return;
    if (any_frame) movie_ms += shown_for(last_ms, ms);
    for (int y = 0; y < frame.height; ++y) {
        uint32_t *row = frame.argb + size_t(y) * size_t(frame.argb_stride);
        for (int x = 0; x < frame.width; ++x) {
            const pic::Rgb c = screen.at(x / zoom, y / zoom);
            row[x] = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        }
    }
    if (!WebPAnimEncoderAdd(encoder, &frame, int(movie_ms), &config)) {
        trouble = std::string("cannot encode a frame: ") + WebPAnimEncoderGetError(encoder);
        return;
    }
    last_ms = ms;
    any_frame = true;
}

std::string movie_end(unsigned long ms) {
    if (bound_for.empty()) return "";
    WebPData data;
    WebPDataInit(&data);
    if (trouble.empty() && !any_frame) trouble = "the run showed no screen";
    if (trouble.empty() &&
        (!WebPAnimEncoderAdd(encoder, nullptr, int(movie_ms + shown_for(last_ms, ms)), nullptr) ||
         !WebPAnimEncoderAssemble(encoder, &data)))
        trouble = std::string("cannot encode the movie: ") + WebPAnimEncoderGetError(encoder);
    if (trouble.empty()) {
        errno = 0;
        const bool ok = pic::save_whole(bound_for, [&](std::FILE *f) {
            return std::fwrite(data.bytes, 1, data.size, f) == data.size && std::fflush(f) == 0;
        });
        if (!ok) trouble = errno ? std::strerror(errno) : "cannot write it";
    }
    WebPDataClear(&data);
    WebPPictureFree(&frame);
    WebPAnimEncoderDelete(encoder);
    encoder = nullptr;
    bound_for.clear();
    return trouble;
}
