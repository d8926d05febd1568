/* The page's clock waits and its watchdog: a hundred 2 ms waits on the
   clock, their time drawn as the row y = 0 in binary (pixel x white for
   bit x, in milliseconds), shown by a pass's end (the second read of the
   buttons), then a spin that makes no pass again. */
#include "target.h"

static void delay_ms(u32 ms) {
    const u32 t = CLOCK_ReadMs();
    while (CLOCK_ReadMs() - t < ms) {}
}

int main(void) {
    LCD_Init();
    const u32 start = CLOCK_ReadMs();
    for (int i = 0; i < 100; ++i)
        delay_ms(2);
    const u32 took = CLOCK_ReadMs() - start;
    for (unsigned x = 0; x < 32; ++x)
        LCD_DrawPixelXY(x, 0, took >> x & 1 ? 0xFFFF : 0x0000);
    LCD_DrawPixelXY(0, 1, 0xF800); /* done */
    ScanButtons();
    ScanButtons();
    for (volatile int spin = 1; spin;) {}
    return 0;
}
