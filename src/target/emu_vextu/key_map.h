// The key map: what the keyboard and mouse do on the window, in a few
// lines, as printed when the window opens and in --help.
#pragma once

#include <string>

// Headed by `title` (the window's); `name` names the screenshot files;
// `controls`: the strip of on-screen controls is beside the LCD.
std::string key_map(const char *title, const char *name, bool controls);
