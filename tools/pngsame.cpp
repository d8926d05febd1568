// pngsame A B: exit 0 when two PNGs show the same pixels, 1 when they
// differ, 2 when one cannot be read. Pictures are compared decoded, so a
// different zlib or libpng writing other bytes does not count as a change.
#include <png.h>

#include <cstdio>
#include <vector>

namespace {

struct Picture {
    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgba;
};

bool load(const char *path, Picture &pic) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) return false;
    img.format = PNG_FORMAT_RGBA;
    pic.width = img.width;
    pic.height = img.height;
    pic.rgba.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, pic.rgba.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pngsame A B\n");
        return 2;
    }
    Picture a, b;
    for (int i = 1; i <= 2; ++i)
        if (!load(argv[i], i == 1 ? a : b)) {
            std::fprintf(stderr, "pngsame: cannot read %s\n", argv[i]);
            return 2;
        }
    if (a.width != b.width || a.height != b.height) {
        std::printf("%s is %ux%u, %s is %ux%u\n", argv[1], unsigned(a.width), unsigned(a.height),
                    argv[2], unsigned(b.width), unsigned(b.height));
        return 1;
    }
    size_t differ = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ||
            a.rgba[i + 2] != b.rgba[i + 2] || a.rgba[i + 3] != b.rgba[i + 3])
            ++differ;
    if (differ) std::printf("%zu pixel(s) differ\n", differ);
    return differ ? 1 : 0;
}
