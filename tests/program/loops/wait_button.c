/* Waits for button 0 in its own loop, drawing nothing meanwhile, and
   counts its presses. Never reads the power switch. */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    char line[32];
    unsigned presses = 0;
    LCD_Init();
    LCD_Clear(0);
    for (;;) {
        snprintf(line, sizeof line, "presses: %u\n", presses);
        LCD_PrintStringXY(10, 10, line);
        while (ScanButtons() & 1u) {}
        while (!(ScanButtons() & 1u)) {}
        ++presses;
    }
}
