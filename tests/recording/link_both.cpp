// The recording canvas and the window linked into one program (built in
// both orders, tests/recording/CMakeLists.txt). The canvas defines no
// display call, so the program links and the window is its display: the
// pixel before LCD_Init stops it under its own name, where the recording
// display, which is there from the start, would have let it draw.
#include <cstdio>

#include "target.h"
#include "target/recording/recording.h"

int main() {
    rec::reset();
    LCD_DrawPixelXY(1, 2, 0xFFFF);
    std::printf("drawn, %u pixel(s) on the canvas\n", rec::plots());
    return 0;
}
