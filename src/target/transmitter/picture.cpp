// Pictures through libpng: every colour type and depth read as 8-bit RGB,
// written without timestamps or text chunks.
#include "target/transmitter/picture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

namespace pic {
namespace {

static_assert(sizeof(Rgb) == 3, "rows are read and written straight from the pixels");

// A file that is no picture, or cannot be written, is the caller's to
// report: libpng prints nothing.
void quiet(png_structp png) {
    png_set_error_fn(
        png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
}

// The largest chunk held in memory: a palette, or a part of the picture.
constexpr png_alloc_size_t kChunkMax = png_alloc_size_t(1) << 20;

// The reading proper, apart from the caller's state: after a longjmp only
// the structures (destroyed by the caller) are touched.
Read decode(png_structp png, png_infop info, std::FILE *f, Picture &out, int *got_w, int *got_h) {
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    *got_w = int(w > 0x7FFFFFFF ? 0x7FFFFFFF : w);
    *got_h = int(h > 0x7FFFFFFF ? 0x7FFFFFFF : h);
    if (w != png_uint_32(LCD_WIDTH) || h != png_uint_32(LCD_HEIGHT)) return Read::OtherSize;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.px.resize(kPixels);
    for (int p = 0; p < passes; ++p)
        for (int y = 0; y < LCD_HEIGHT; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(&out.at(0, y)), nullptr);
    png_read_end(png, nullptr);
    return Read::Ok;
}

// An image of w x h with its alpha, as `decode` reads a picture.
// `rgba` is the caller's, so that a longjmp leaves nothing to free.
Read decode_image(png_structp png, png_infop info, std::FILE *f, std::vector<png_byte> &rgba,
                  int want_w, int want_h, int *got_w, int *got_h) {
    png_init_io(png, f);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    *got_w = int(w > 0x7FFFFFFF ? 0x7FFFFFFF : w);
    *got_h = int(h > 0x7FFFFFFF ? 0x7FFFFFFF : h);
    if (w != png_uint_32(want_w) || h != png_uint_32(want_h)) return Read::OtherSize;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba.resize(size_t(w) * h * 4);
    for (int p = 0; p < passes; ++p)
        for (png_uint_32 y = 0; y < h; ++y)
            png_read_row(png, &rgba[size_t(y) * w * 4], nullptr);
    png_read_end(png, nullptr);
    return Read::Ok;
}

// The reading's frame around `body` (decode or decode_image).
template <typename Body> Read read_png_with(std::FILE *f, int *got_w, int *got_h, Body body) {
    *got_w = *got_h = 0;
    png_byte sig[8];
    if (std::fread(sig, 1, sizeof sig, f) != sizeof sig || png_sig_cmp(sig, 0, sizeof sig))
        return Read::NotPng;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Read::NotPng;
    }
    png_set_sig_bytes(png, int(sizeof sig));
    quiet(png);
    // Whatever its chunks claim, a golden is read in little memory and time:
    // the chunks besides the picture's own are skipped unread, and none is
    // held larger than a picture's rows could need.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, kChunkMax);
    png_set_chunk_cache_max(png, 8);
    Read result = Read::NotPng;
    if (!setjmp(png_jmpbuf(png))) result = body(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

Read read_png(std::FILE *f, Picture &out, int *got_w, int *got_h) {
    return read_png_with(f, got_w, got_h, [&](png_structp png, png_infop info) {
        return decode(png, info, f, out, got_w, got_h);
    });
}

} // namespace

Read read(std::FILE *f, Picture &out, int *got_w, int *got_h) {
    int w = 0, h = 0;
    const Read r = read_png(f, out, &w, &h);
    if (got_w) *got_w = w;
    if (got_h) *got_h = h;
    return r;
}

Read read_image(std::FILE *f, Image &out, int w, int h, int *got_w, int *got_h) {
    int gw = 0, gh = 0;
    if (w < 1 || h < 1 || w > LCD_WIDTH || h > LCD_HEIGHT) return Read::OtherSize;
    std::vector<png_byte> rgba;
    const Read r = read_png_with(f, &gw, &gh, [&](png_structp png, png_infop info) {
        return decode_image(png, info, f, rgba, w, h, &gw, &gh);
    });
    if (got_w) *got_w = gw;
    if (got_h) *got_h = gh;
    if (r != Read::Ok) return r;
    out.w = w;
    out.h = h;
    out.px.resize(size_t(w) * size_t(h));
    out.alpha.resize(out.px.size());
    for (size_t i = 0; i < out.px.size(); ++i) {
        out.px[i] = Rgb{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]};
        out.alpha[i] = rgba[i * 4 + 3];
    }
    return r;
}

Image crop(const Picture &p, const Area &in) {
    Image part;
    part.w = in.w;
    part.h = in.h;
    part.px.reserve(size_t(in.w) * size_t(in.h));
    for (int y = in.y; y < in.y + in.h; ++y)
        for (int x = in.x; x < in.x + in.w; ++x)
            part.px.push_back(p.at(x, y));
    part.alpha.assign(part.px.size(), 255);
    return part;
}

Read read(const std::string &path, Picture &out, int *got_w, int *got_h) {
    if (got_w) *got_w = 0;
    if (got_h) *got_h = 0;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return Read::CannotOpen;
    const Read r = read(f, out, got_w, got_h);
    std::fclose(f);
    return r;
}

namespace {

// w x h pixels as PNG, RGB or RGBA (`channels` 3 or 4), row y at row(y).
template <typename Row> bool write_rows(std::FILE *f, int w, int h, int channels, Row row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    quiet(png);
    // libpng reports a failure by jumping back here; setjmp stands alone in its if.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f) == 0 && !std::ferror(f);
}

} // namespace

bool write(std::FILE *f, const Picture &p) {
    if (p.px.size() != kPixels) return false;
    return write_rows(f, LCD_WIDTH, LCD_HEIGHT, 3,
                      [&](int y) { return reinterpret_cast<png_const_bytep>(&p.at(0, y)); });
}

namespace {

bool write_image(std::FILE *f, const Image &p) {
    const size_t n = size_t(p.w) * size_t(p.h);
    if (p.w < 1 || p.h < 1 || p.px.size() != n || p.alpha.size() != n) return false;
    bool opaque = true;
    for (const uint8_t a : p.alpha)
        opaque = opaque && a == 255;
    if (opaque)
        return write_rows(f, p.w, p.h, 3,
                          [&](int y) { return reinterpret_cast<png_const_bytep>(&p.at(0, y)); });
    std::vector<png_byte> row(size_t(p.w) * 4);
    return write_rows(f, p.w, p.h, 4, [&](int y) {
        for (int x = 0; x < p.w; ++x) {
            const Rgb c = p.at(x, y);
            png_byte *o = &row[size_t(x) * 4];
            o[0] = c.r;
            o[1] = c.g;
            o[2] = c.b;
            o[3] = p.alpha_at(x, y);
        }
        return static_cast<png_const_bytep>(row.data());
    });
}

} // namespace

namespace {

// The picture in a new file beside `path`, closed; its name, or empty with
// errno telling why (nothing is left then).
std::string write_beside(const std::string &path, const std::function<bool(std::FILE *)> &put) {
    // The same folder, so that the rename stays on one file system; a name
    // of this process's own, so that two runs never write one file.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = path.substr(folder.size());
    std::string temp;
    int fd = -1;
    for (int n = 0; fd < 0; ++n) {
        temp = folder;
        temp += '.';
        temp += base;
        temp += '.';
        temp += std::to_string(getpid());
        temp += '-';
        temp += std::to_string(n);
        temp += ".part";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || n == 100)) return "";
    }
    std::FILE *f = fdopen(fd, "wb");
    if (!f) {
        const int why = errno;
        close(fd);
        unlink(temp.c_str());
        errno = why;
        return "";
    }
    errno = 0;
    bool ok = put(f);
    int why = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = why;
        return "";
    }
    return temp;
}

// The file a symbolic link at `path` names, through every link on the way
// (a file that may not exist yet); `path` itself when it is no link. Empty,
// with errno ELOOP, for links that never end in a file.
std::string through_links(const std::string &path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char to[4096];
        const ssize_t n = readlink(at.c_str(), to, sizeof to);
        if (n <= 0 || size_t(n) == sizeof to) return at;
        const std::string target(to, size_t(n));
        const size_t slash = at.rfind('/');
        if (target[0] == '/' || slash == std::string::npos)
            at = target;
        else
            at.replace(slash + 1, std::string::npos, target);
    }
    errno = ELOOP;
    return "";
}

} // namespace

namespace {

bool save_with(const std::string &path, const std::function<bool(std::FILE *)> &put) {
    // A link stays a link: the file it names is the one replaced.
    const std::string file = through_links(path);
    if (file.empty()) return false;
    const std::string temp = write_beside(file, put);
    if (temp.empty()) return false;
    if (std::rename(temp.c_str(), file.c_str()) == 0) return true;
    const int why = errno;
    unlink(temp.c_str());
    errno = why;
    return false;
}

} // namespace

bool save_whole(const std::string &path, const std::function<bool(std::FILE *)> &put) {
    return save_with(path, put);
}

bool save(const std::string &path, const Picture &p) {
    return save_with(path, [&](std::FILE *f) { return write(f, p); });
}

bool save_image(const std::string &path, const Image &p) {
    return save_with(path, [&](std::FILE *f) { return write_image(f, p); });
}

bool save_new(std::string &path, const std::function<std::string(int)> &name, const Picture &p) {
    // Bound for the first name free now, which a failure names.
    int first = 1;
    struct stat st;
    for (path = name(first); lstat(path.c_str(), &st) == 0;)
        path = name(++first);
    const std::string temp = write_beside(path, [&](std::FILE *f) { return write(f, p); });
    if (temp.empty()) return false;
    // A link claims the name only where there is no file yet, and the
    // picture is whole when it appears.
    int why = EEXIST;
    for (int n = first; why == EEXIST; ++n) {
        path = name(n);
        why = link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    unlink(temp.c_str());
    errno = why;
    return why == 0;
}

namespace {

bool inside(const Area &in, int x, int y) {
    return x >= in.x && x < in.x + in.w && y >= in.y && y < in.y + in.h;
}

} // namespace

Difference compare(const Picture &got, const Picture &want, const Area &in) {
    Difference d;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            if (!inside(in, x, y) || got.at(x, y) == want.at(x, y)) continue;
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
            }
        }
    return d;
}

Picture difference(const Picture &got, const Picture &want, const Area &in) {
    Picture marked;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            const Rgb w = want.at(x, y);
            marked.at(x, y) = inside(in, x, y) && got.at(x, y) != w
                                  ? Rgb{255, 0, 255}
                                  : Rgb{uint8_t(w.r / 4), uint8_t(w.g / 4), uint8_t(w.b / 4)};
        }
    return marked;
}

} // namespace pic
