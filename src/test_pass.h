// One pass of the hardware test's loop, after the power switch was read:
// the button lines when the scan differs from *last_buttons (which then
// takes it), the battery and the sticks, and while the panel is pressed
// the touch position and pressure.
#pragma once

#include "target.h"

void TestPass(u32 *last_buttons);
