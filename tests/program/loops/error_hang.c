/* An error screen, and the firmware's stop for good. */
#include "screen/qvga/lcd_string.h"
#include "target.h"

int main(void) {
    LCD_Init();
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "ERROR 42: no radio\n");
    Hang();
}
