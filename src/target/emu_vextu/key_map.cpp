// The key map's text, from the controls' keys.
#include "target/emu_vextu/key_map.h"

#include <algorithm>
#include <cstddef>

#include "target/transmitter/controls.h"

using namespace vextu;

namespace {

// A line of the key map: the keys, and what they do on its second column.
std::string key_map_line(const std::string &keys, const std::string &does) {
    std::string line = "  " + keys;
    // The second column starts at character 51, or two spaces past the keys when they reach
    // further: "F12" makes 5 characters and is padded to 51, while 60 characters of keys make 62
    // and are padded to 64. Taking the larger size also keeps resize from cutting long keys short.
    line.resize(std::max(line.size() + 2, size_t(51)), ' ');
    return line + does + "\n";
}

} // namespace

// Reads the lines out of kControlKeys, so a key changed there changes here too. An entry with a
// negative value is only used as the partner of its stick's up key; a stick with no such partner
// is left out.
std::string key_map(const char *title, const char *name, bool controls) {
    int buttons = 0;
    std::string sticks, stick_names, power;
    for (const ControlKey &k : kControlKeys) {
        if (k.control == Control::Button) ++buttons;
        if (k.control == Control::Power) power = k.key;
        if (k.control == Control::Button || k.control == Control::Power || k.value < 0) continue;
        // A stick: its up key, then its down key.
        for (const ControlKey &down : kControlKeys)
            if (down.control == k.control && down.value < 0) {
                // Keys and names grow in the same step, so the pairs and the stick names on the
                // line stay in the same order.
                sticks += std::string(sticks.empty() ? "" : "  ") + k.key + "/" + down.key;
                stick_names +=
                    std::string(stick_names.empty() ? "" : ", ") + controls_name(k.control);
            }
    }
    const std::string last = std::to_string(buttons - 1);
    // The last button's key is named apart from the range, as it need not follow on from the
    // others: with ten buttons, the keys of 0 ... 8, then that of 9. This takes at least two
    // buttons, or the range's end would be a negative index.
    return std::string(title) + ": the keyboard and mouse are the transmitter's controls\n" +
           key_map_line(std::string("keys ") + controls_button_key(0) + " ... " +
                            controls_button_key(buttons - 2) + ", " +
                            controls_button_key(buttons - 1) + " (top row, any layout, or keypad)",
                        "hold buttons 0 ... " + last) +
           key_map_line(sticks, stick_names + " up/down") +
           key_map_line(power + ", or closing the window", "power off (ends the program)") +
           key_map_line("any mouse button on the window", "the touch panel") +
           (controls ? key_map_line("the mouse on the strip beside the LCD",
                                    "sticks, buttons 0 ... 31, power, battery") +
                           key_map_line("a right click or Shift+click on a strip button",
                                        "latches it down, or lets it go")
                     : "") +
           key_map_line("F12", std::string("save the screen as ") + name + "-<N>.png");
}
