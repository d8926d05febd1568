// PNG writing through libpng, without timestamps or text chunks: the same
// picture always gives the same bytes.
#include "target/transmitter/rgb_png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

bool write_rgb_png(std::FILE *f, const uint8_t *rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // A file that cannot be written is the caller's to report: libpng
    // prints nothing.
    png_set_error_fn(
        png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    // libpng reports a failure by jumping back here; setjmp stands alone in its if.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb + size_t(y) * size_t(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f) == 0 && !std::ferror(f);
}

namespace {

// The picture in a new file beside `path`, closed; its name, or empty with
// errno telling why (nothing is left then).
std::string write_beside(const std::string &path, const uint8_t *rgb, int width, int height) {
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
    bool ok = write_rgb_png(f, rgb, width, height);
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

} // namespace

bool save_rgb_png(const std::string &path, const uint8_t *rgb, int width, int height) {
    const std::string temp = write_beside(path, rgb, width, height);
    if (temp.empty()) return false;
    if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
    const int why = errno;
    unlink(temp.c_str());
    errno = why;
    return false;
}

bool save_new_rgb_png(std::string &path, const std::function<std::string(int)> &name,
                      const uint8_t *rgb, int width, int height) {
    path = name(1);
    const std::string temp = write_beside(path, rgb, width, height);
    if (temp.empty()) return false;
    // A link claims the name only where there is no file yet, and the
    // picture is whole when it appears.
    int why = EEXIST;
    for (int n = 1; why == EEXIST; ++n) {
        path = name(n);
        why = link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    unlink(temp.c_str());
    errno = why;
    return why == 0;
}
