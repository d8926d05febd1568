/* Redraws one pixel in the colour it has already, for ever, and reads
   nothing: the window has nothing new to show. */
#include "target.h"

int main(void) {
    LCD_Init();
    for (;;)
        LCD_DrawPixelXY(10, 10, 0xFFFF);
}
