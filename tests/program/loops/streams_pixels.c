/* Opens one pixel stream and sends the same colour into it for ever,
   never stopping it: display calls, but no event looked for. */
#include "target.h"

int main(void) {
    LCD_Init();
    LCD_SetDrawArea(0, 0, 9, 9);
    LCD_DrawStart();
    for (;;)
        LCD_DrawPixel(0xFFFF);
}
