// The hardware test's screen as the recording display draws it, for the
// tests that compare the running program's window against it.
#pragma once

#include "screen/qvga/lcd_string.h"
#include "target.h"
#include "target/recording/recording.h"

// What start-up leaves on the screen before the first pass: the cleared
// screen, the red circle and the three sign-on lines. Forgets the canvas first.
inline void draw_sign_on() {
    rec::reset();
    LCD_Clear(0);
    LCD_DrawCircle(200, 200, 40, 0xF800);
    LCD_PrintStringXY(10, 10, "BootLoader   : Vextu Emu\n");
    LCD_PrintString("SPI Flash    : 12345678\n");
    LCD_PrintString("CYRF Mfg Data: AABBCCDDEEFF\n");
}
