/* Reads the buttons once, then spins in a library call of its own
   (formatting a number) and never calls the target again. */
#include <stdio.h>

#include "screen/qvga/lcd_string.h"
#include "target.h"

/* Where the text goes, so that it is made. */
volatile char first_digit;

int main(void) {
    char text[16];
    u32 n;
    LCD_Init();
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "thinking\n");
    n = ScanButtons();
    for (;;) {
        snprintf(text, sizeof text, "%lu", (unsigned long)n++);
        first_digit = text[0];
    }
}
