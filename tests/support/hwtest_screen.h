// The hardware test's screen as the recording display draws it, for the
// tests that compare the running program's window against it.
#pragma once

#include <initializer_list>
#include <string>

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

// The buttons line's digits, one a button in scan order (the script's and
// the keyboard's button 1 is index 0, its 0 index 9): 1 at each held one.
constexpr int kButtons = 32;
inline std::string buttons_held(std::initializer_list<int> held = {}) {
    std::string digits(kButtons, '0');
    for (const int b : held)
        digits.at(size_t(b)) = '1';
    return digits;
}
inline const std::string kNoKey = buttons_held();
const char *const kRestThrottle = "Throttle: FFFF Elevator: FFFF\n";

// The lines every pass draws: the buttons as printed, the battery, the sticks.
inline void draw_pass_lines(const std::string &buttons, const char *throttle = kRestThrottle) {
    LCD_PrintStringXY(10, 40, "Buttons:\n");
    LCD_PrintString(buttons.c_str());
    LCD_PrintStringXY(10, 60, "Voltage:  5.500\n");
    LCD_PrintString(throttle);
    LCD_PrintString("Rudder  : FFFF Aileron : FFFF\n");
}

// The sign-on and one pass.
inline void draw_pass(const std::string &buttons, const char *throttle = kRestThrottle) {
    draw_sign_on();
    draw_pass_lines(buttons, throttle);
}

// A rectangle of one colour, streamed pixel by pixel through the display calls.
inline void fill(int x, int y, int w, int h, unsigned color) {
    LCD_SetDrawArea(unsigned(x), unsigned(y), unsigned(x + w - 1), unsigned(y + h - 1));
    LCD_DrawStart();
    for (int i = 0; i < w * h; ++i)
        LCD_DrawPixel(color);
    LCD_DrawStop();
}
