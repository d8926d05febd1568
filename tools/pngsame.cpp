// pngsame A B: exit 0 when two PNGs show the same pixels, 1 when they
// differ, 2 when one cannot be read. Pictures are compared decoded, so a
// different zlib or libpng writing other bytes does not count as a change.
// They are pictures of the screen (320 x 240, read as the headless
// runner reads its goldens, transparency dropped); two of another size
// cannot be compared.
#include <cstdio>

#include "target/transmitter/picture.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pngsame A B\n");
        return 2;
    }
    pic::Picture pictures[2];
    int w[2], h[2];
    bool screen_sized = true;
    for (int i = 0; i < 2; ++i) {
        const pic::Read r = pic::read(argv[i + 1], pictures[i], &w[i], &h[i]);
        if (r != pic::Read::Ok && r != pic::Read::OtherSize) {
            std::fprintf(stderr, "pngsame: cannot read %s\n", argv[i + 1]);
            return 2;
        }
        screen_sized = screen_sized && r == pic::Read::Ok;
    }
    if (w[0] != w[1] || h[0] != h[1]) {
        std::printf("%s is %ux%u, %s is %ux%u\n", argv[1], unsigned(w[0]), unsigned(h[0]), argv[2],
                    unsigned(w[1]), unsigned(h[1]));
        return 1;
    }
    if (!screen_sized) {
        std::fprintf(stderr, "pngsame: %s and %s are %ux%u, not pictures of the screen (%dx%d)\n",
                     argv[1], argv[2], unsigned(w[0]), unsigned(h[0]), LCD_WIDTH, LCD_HEIGHT);
        return 2;
    }
    const pic::Difference d = pic::compare(pictures[0], pictures[1]);
    if (d.count) std::printf("%ld pixel(s) differ\n", d.count);
    return d.count ? 1 : 0;
}
