// One display call before LCD_Init, the one FIRST_CALL names, then the
// canvas's log: a display that must be started stops the program at the
// call, the recording display (there from the start) takes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "target.h"
#include "target/recording/recording.h"

int main() {
    const char *call = std::getenv("FIRST_CALL");
    if (!call) return 2;
    if (std::strcmp(call, "LCD_SetDrawArea") == 0) LCD_SetDrawArea(1, 2, 3, 4);
    if (std::strcmp(call, "LCD_DrawStart") == 0) LCD_DrawStart();
    if (std::strcmp(call, "LCD_DrawPixel") == 0) LCD_DrawPixel(0xF800);
    if (std::strcmp(call, "LCD_DrawStop") == 0) LCD_DrawStop();
    if (std::strcmp(call, "LCD_DrawPixelXY") == 0) LCD_DrawPixelXY(5, 6, 0x07E0);
    std::fputs(rec::log_text().c_str(), stdout);
    return 0;
}
