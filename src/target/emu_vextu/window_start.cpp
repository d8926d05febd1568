// The window target's start for a program of its own: the command line,
// read before main (glibc hands .init_array entries argc, argv and envp).
// Kept out of fltk.cpp so that the tests, which link the window with a
// main and options of their own, do not get it.
#include <cstdio>

#include "target/emu_vextu/fltk.h"
#include "target/transmitter/flash_file.h"
#include "target/transmitter/options.h"
#include "target/transmitter/session.h"

namespace {

void help(std::FILE *to, const char *name) {
    std::fprintf(to,
                 "Usage: %s [--controls] [--help | --version]\n"
                 "Runs the firmware on the emulated Vextu transmitter: a window of 320 x 240\n"
                 "pixels, the keyboard and the mouse, and any joystick.\n\n"
                 "  --controls  a strip of on-screen controls beside the LCD: the two sticks\n"
                 "              (dragged; each stays where let go), the 32 buttons (held\n"
                 "              while the mouse holds them; a right click or Shift+click\n"
                 "              latches one, another lets it go), the power switch and\n"
                 "              the battery (-/+ 0.1 V); at the window's zoom\n\n",
                 name);
    emu_print_key_map(to);
    std::fputs("\n"
               "The serial line: what comes on standard input (typed on the terminal, a line\n"
               "at a time, or piped in) the firmware receives (UART_Receive); what it sends\n"
               "(UART_Send) is standard output, unchanged, which carries nothing else: the\n"
               "key map, F12's picture names and every message go to standard error. At\n"
               "the end of standard input, or with it closed, the window works as without.\n"
               "\n"
               "Environment:\n"
               "  HWTEST_SCALE   window pixels per LCD pixel each way, 1 ... 8 (default 1)\n"
               "  HWTEST_MODE    the stick mode, 1 ... 4 (default 2), for a joystick's\n"
               "                 sticks: 2 left throttle and rudder, right elevator and\n"
               "                 aileron; 1 left elevator and rudder, right throttle and\n"
               "                 aileron; 3 left elevator and aileron, right throttle and\n"
               "                 rudder; 4 left throttle and aileron, right elevator and rudder\n"
               "  HWTEST_RECORD  a file to write the session to, as a script for the\n"
               "                 headless program; F12 then saves into its folder and\n"
               "                 adds an expect of the picture (a regular file); with\n"
               "                 HWTEST_FLASH it begins with a flash line naming a copy\n"
               "                 of the flash as it was at the start, NAME.flash.bin\n"
               "  HWTEST_FLASH=FILE  the SPI flash is FILE, exactly 4 MiB (4194304 bytes),\n"
               "                 kept as the firmware writes it (made erased if missing;\n"
               "                 one program at a time); unset, it starts erased and is\n"
               "                 forgotten at the end\n"
               "  HWTEST_WATCHDOG=SECONDS  a program that makes no loop pass for this\n"
               "                 long is ended with status 1, naming its last call\n"
               "                 (default 0: never, so a debugger may stop it)\n"
               "  HWTEST_MUTE=1  the buzzer stays silent (SOUND_Start opens no audio\n"
               "                 device); else it plays through SDL's audio, whose own\n"
               "                 variables (SDL_AUDIODRIVER ...) are honoured\n"
               "An empty value counts as unset.\n"
               "\n"
               "Exit status:\n"
               "  0  the power was turned off\n"
               "  1  the X display or the window was lost, the recording could not\n"
               "     be written whole, or the program made no pass for the watchdog's time\n"
               "  2  bad usage or environment, a recording that cannot be created, or a\n"
               "     flash file that cannot be used (another size, not a regular file,\n"
               "     not readable and writable, in use)\n",
               to);
}

// The name its messages, title and key map go under, and its own option:
// both before --help, which prints the key map.
void named(const char *name) {
    emu_set_name(name);
    session_start(name);
}
void show_controls() { emu_show_controls(true); }
constexpr ProgramLine::Own kOwn[] = {{"--controls", show_controls}, {nullptr, nullptr}};

void take_command_line(int argc, char **argv, char **) {
    options_read(argc, argv, {"hwtest", help, 0, named, kOwn});
    flash_file_open();
}

[[gnu::used, gnu::section(".init_array")]] void (*take)(int, char **, char **) = take_command_line;

} // namespace

// Named by the library's link options, so that a program gets this file
// even though it calls nothing in it.
extern "C" {
extern const char vextu_window_start;
const char vextu_window_start = 0;
}
