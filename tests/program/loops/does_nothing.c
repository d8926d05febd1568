/* Starts the display, then neither reads nor draws: a loop of its own. */
#include "target.h"

int main(void) {
    volatile unsigned spins = 0;
    LCD_Init();
    for (;;)
        spins = spins + 1;
}
