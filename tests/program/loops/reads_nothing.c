/* Draws for ever and reads no device, no clock and no power switch. */
#include "target.h"

int main(void) {
    unsigned i = 0;
    LCD_Init();
    for (;;) {
        LCD_DrawPixelXY(10 + i % 100, 10, i / 100 % 2 ? 0xFFFF : 0xF800);
        ++i;
    }
}
