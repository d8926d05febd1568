// The window target's start for a program of its own: the command line,
// read before main (glibc hands .init_array entries argc, argv and envp).
// Kept out of fltk.cpp so that the tests, which link the window with a
// main and options of their own, do not get it.
#include <cstdio>
#include <cstdlib>

#include "target/emu_vextu/fltk.h"
#include "target/transmitter/flash_file.h"
#include "target/transmitter/options.h"
#include "target/transmitter/session.h"

using namespace vextu;

namespace {

// The text comes in three parts: a format that takes the name, the key map, and a fixed rest. They
// all go to the one stream the caller chose, so the parts stay in this order wherever the help is
// sent.
void help(std::FILE *to, const char *name) {
    // This part is a printf format whose single %s takes the name. A percent sign added to this
    // text has to be doubled, or fprintf would look for an argument that is not there.
    std::fprintf(to,
                 "Usage: %s [--controls] [--play SCRIPT [--paused]] [--help | --version]\n"
                 "Runs the firmware on the emulated Vextu transmitter: a window of 320 x 240\n"
                 "pixels, the keyboard and the mouse, and any joystick.\n\n"
                 "  --controls  a strip of on-screen controls beside the LCD: the two sticks\n"
                 "              (dragged; each stays where let go), the 32 buttons (held\n"
                 "              while the mouse holds them; a right click or Shift+click\n"
                 "              latches one, another lets it go), the power switch and\n"
                 "              the battery (-/+ 0.1 V); at the window's zoom\n"
                 "  --play SCRIPT  plays a script of the headless program on the window: the\n"
                 "              same passes, script clock and screens, paced to real time\n"
                 "              times the speed; its expects checked as headless (a failed\n"
                 "              one pauses the play and names its picture in the title),\n"
                 "              its end or an off line pauses on the last screen. The keys\n"
                 "              steer the play, not the panel:\n"
                 "                Space  pause / play on     Right  one pass (paused)\n"
                 "                Left  one pass back, Home  back to pass 0 (paused; the\n"
                 "                       program's own process keeps a checkpoint, a forked\n"
                 "                       copy, behind the window every 20 ms it runs, at most\n"
                 "                       24 thinned out with age, a few MB together: the\n"
                 "                       newest at or before the pass runs on to it)\n"
                 "                Up / Down  double / halve the speed (1/16 ... 64)\n"
                 "                Enter  take over: the panel to the keyboard, the mouse,\n"
                 "                       the strip and joysticks, the clock to real time\n"
                 "                       (HWTEST_RECORD holds the play up to there, then the\n"
                 "                       session by hand)\n"
                 "                F12 saves the screen, x or closing the window ends it\n"
                 "              The title: NAME: play FILE line L of N, pass P, speed S,\n"
                 "              playing | paused | ended | failed: PICTURE\n"
                 "  --paused    with --play: starts paused before the first pass, at pass 0\n\n",
                 name);
    // The keys are printed by the window's own code between the two texts, so a change of keys is
    // not made here as well.
    emu_print_key_map(to);
    // With no name to fill in, fputs writes this part as it stands, and a percent sign needs no
    // doubling here. The text is kept by hand: a new variable or exit status has to be added to
    // it.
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
               "                 one program at a time; a played flash line's image goes\n"
               "                 into it); unset, it starts erased and is forgotten at\n"
               "                 the end\n"
               "  HWTEST_UPDATE=1, HWTEST_REPORT=DIR, HWTEST_MOVIE=FILE.webp, HWTEST_VERBOSE=1\n"
               "                 with --play: as for the headless program\n"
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
               "     be written whole, the program made no pass for the watchdog's time,\n"
               "     or a check of the played script failed (an expect, an expect-tone,\n"
               "     an expect-flash or a wait-serial; or a picture of it could not be\n"
               "     written)\n"
               "  2  bad usage or environment, a recording that cannot be created, a\n"
               "     played script that cannot be read or is wrong, or a flash file\n"
               "     that cannot be used (another size, not a regular file, not\n"
               "     readable and writable, in use)\n",
               to);
}

// Before --help, which prints the key map: the session started (the
// name, options_program(), is read by then), and the window's own option.
void named(const char *) { session_start(); }
// Wraps the call because a row of kOwn for an option without a value holds a function with no
// parameters.
void show_controls() { emu_show_controls(true); }
// Set from .init_array, before main. The constant initialiser matters: the value is in place when
// the program is loaded, so no initialiser run later puts it back to false.
bool paused = false;
// Only notes the wish. Whether a script is being played is asked after the whole command line is
// read, so --paused may stand before or after --play.
void start_paused() { paused = true; }
// The whole argv, kept for play(), which is handed nothing but the script's name. It is set before
// options_read, since the option functions run from there.
char **command_line = nullptr;
// Hands on the program's full command line together with the script, so command_line must be set
// by then.
void play(const char *script) { emu_play(script, command_line); }
// A row holds the option, then a function for an option that stands alone, or nullptr and a
// function that takes the word after it, as --play does with SCRIPT. The row of nulls ends the
// table, so new options go above it. Being constexpr, it is ready before any initialiser has run.
constexpr ProgramLine::Own kOwn[] = {{"--controls", show_controls},
                                     {"--play", nullptr, play},
                                     {"--paused", start_paused},
                                     {nullptr, nullptr}};

// Runs before main, so what it uses in this file is constant-initialised. The order counts: argv
// is kept first, then the options are read, then the flash file is opened, and the pause comes
// last because it depends on what the options did.
void take_command_line(int argc, char **argv, char **) {
    command_line = argv;
    // The 0 stands where the headless program, whose usage has a bare SCRIPT word, passes 1: here
    // a script comes only through --play.
    options_read(argc, argv, {"hwtest", help, 0, named, kOwn});
    // Opened after the options are read, so a bad command line ends the program before a missing
    // flash file is made.
    flash_file_open();
    if (!paused) return;
    // Reached only with --paused given. Without a play there is nothing to hold at pass 0, so this
    // is bad usage: a line on standard error and status 2, as the help lists, with main never
    // entered.
    if (!emu_playing()) {
        const char *name = options_program();
        std::fprintf(stderr, "%s: --paused needs --play SCRIPT (see %s --help)\n", name, name);
        std::exit(2);
    }
    emu_play_paused();
}

// A pointer placed in .init_array is called by the C library at start. Nothing refers to the
// variable by name, so without gnu::used the compiler could drop it, and the command line would go
// unread.
[[gnu::used, gnu::section(".init_array")]] void (*take)(int, char **, char **) = take_command_line;

} // namespace

// Named by the library's link options, so that a program gets this file
// even though it calls nothing in it.
extern "C" {
// A const at namespace scope has internal linkage in C++ unless declared extern first; without
// this line the linker would not find the name. The extern "C" around it keeps the name unmangled,
// as the link options spell it.
extern const char vextu_window_start;
// The value carries no meaning; the symbol alone draws the file in.
const char vextu_window_start = 0;
}
