/* What most of a firmware's main loop is: waiting for the clock's next
   millisecond, then reading the buttons, and drawing only when they
   changed. Each pass reads the clock once and the buttons once, so a
   button held shows in the pass after, and a pass with nothing changed
   costs the display's pass end alone (bench_play plays it). */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

static void show(u32 buttons) {
    char line[32];
    snprintf(line, sizeof line, "buttons held: %08lX", (unsigned long)~buttons);
    LCD_PrintStringXY(10, 10, line);
}

int main(void) {
    u32 shown, tick;
    LCD_Init();
    LCD_Clear(0);
    shown = ScanButtons();
    show(shown);
    tick = CLOCK_ReadMs();
    for (;;) {
        /* A second read in a pass ends it: the pass end waits for the
           clock. */
        const u32 now = CLOCK_ReadMs();
        if (now == tick) continue;
        tick = now;
        const u32 buttons = ScanButtons();
        if (buttons != shown) show(shown = buttons);
    }
}
