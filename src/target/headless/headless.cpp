// The headless target: the transmitter with no display and no toolkit. The
// screen is a frame in memory (frame.h); the user is a script read from
// file named on the command line or standard input, one command a line
// ('#' starts a comment; the commands are script.h's).
//
// At each end of a loop pass (controls.h) the commands that are due run
// (runner.h). Their inputs take the road of the window's (input.h), reaching
// the controls at that pass end, so the program reads what the window would give
// it. The whole script is checked before the program starts. The clock is the
// script's: it moves on a fixed step a pass, so a run is the same on any machine.
//
// A failed `expect` leaves FILE's NAME.got.png and NAME.diff.png beside it
// and the script goes on; the run then ends with status 1 and a line for
// each. With HWTEST_UPDATE=1 a missing or different FILE is written instead
// (goldens.h). `expect ... within MS` lets passes run until the screen
// matches. The screens of the run go to its report and movie (report.h)
// when asked for. A program that makes no pass stops the run (watchdog.h).
//
// What the firmware sends on the serial line goes to standard output as it
// comes, and nothing else does; `wait-serial TEXT` lets passes run until it
// has sent TEXT, failing as an expect fails when it does not come in time.
#include <cstdio>
#include <cstdlib>

#include "target.h"
#include "target/transmitter/controls.h"
#include "target/transmitter/display.h"
#include "target/transmitter/flash_file.h"
#include "target/transmitter/frame.h"
#include "target/transmitter/goldens.h"
#include "target/transmitter/input.h"
#include "target/transmitter/options.h"
#include "target/transmitter/runner.h"
#include "target/transmitter/script.h"
#include "target/transmitter/watchdog.h"

namespace {

// Set before main, so only constant-initialised state here.

const char kHelp[] = "Usage: %s [SCRIPT]\n"
                     "Runs the firmware on the emulated Vextu transmitter with no display: the\n"
                     "user is the script SCRIPT (standard input when it is - or not given), the\n"
                     "screen is kept in memory and written out as PNG pictures.\n"
                     "\n"
                     "Script commands, one a line ('#' starts a comment):\n";

// After the commands (script_help).
const char kHelpEnd[] =
    "A word in double quotes may hold spaces and '#': shot \"before edit.png\". In\n"
    "any word \\n, \\r, \\t, \\\\, \\\" and \\xHH (two hex digits) stand for a line\n"
    "break, a carriage return, a tab, a backslash, a quote and any byte:\n"
    "serial \"set rate 50\\r\\n\". The whole script is checked before the firmware\n"
    "starts. Pictures are named relative to the script's folder (to the current\n"
    "folder for standard input); script and pictures are regular files.\n"
    "\n"
    "Standard output carries what the firmware sends on the serial line, as it\n"
    "sends it, and nothing else.\n"
    "\n"
    "Environment:\n"
    "  HWTEST_UPDATE=1  expect writes FILE from the screen where it is missing\n"
    "                   or differs, lists each file written, and the run passes\n"
    "                   (not when one FILE is expected of two screens);\n"
    "                   expect-flash writes FILE from the flash so, without its\n"
    "                   trailing erased bytes\n"
    "  HWTEST_FLASH=FILE  the SPI flash is FILE, exactly 4 MiB (4194304 bytes),\n"
    "                   kept as the firmware writes it (made erased if missing;\n"
    "                   one program at a time; a flash line's image goes into it);\n"
    "                   unset, the flash starts erased and is forgotten at the end\n"
    "  HWTEST_WATCHDOG=SECONDS  a run in which the program makes no loop pass\n"
    "                   for this long stops with status 1 (default 10; 0: never)\n"
    "  HWTEST_REPORT=DIR  DIR/index.html, a page of every expect (golden, screen\n"
    "                   and difference side by side) and of the screens the run\n"
    "                   went through, and DIR/summary.md, written when it ends\n"
    "  HWTEST_MOVIE=FILE.webp  the run as an animated lossless WebP, a frame for\n"
    "                   each new screen, shown for its script time (20 ms ... 2 s)\n"
    "  HWTEST_SCALE=N   the movie's pixels per LCD pixel each way, 1 ... 8\n"
    "  HWTEST_VERBOSE=1  says at which pass and script time each expect matched\n"
    "An empty value counts as unset.\n"
    "\n"
    "Exit status:\n"
    "  0  the power was turned off (or the script ended)\n"
    "  1  a picture could not be written (a golden, the report, the movie), an\n"
    "     expect, an expect-flash or a wait-serial failed, the program made no\n"
    "     pass for the watchdog's time, it drew before LCD_Init, or it used the\n"
    "     flash past its end\n"
    "  2  bad usage, a script that cannot be read or is wrong, a golden\n"
    "     with every pixel transparent (it could not fail), a flash image\n"
    "     longer than the flash, or a flash file that cannot be used\n"
    "\n"
    "Options:\n"
    "  --help     this text\n"
    "  --version  the version\n";

void help(std::FILE *to, const char *program) {
    std::fprintf(to, kHelp, program);
    std::fputs(script_help().c_str(), to);
    std::fputs(kHelpEnd, to);
}

// The watchdog ends the run with status 1: the report says so.
void stopped_by_watchdog() {
    golden_ending(1);
    golden_report_failures();
}

// Before main (glibc hands .init_array entries the command line): a bad
// command line or script file ends the program before it starts.
void take_command_line(int argc, char **argv, char **) {
    options_read(argc, argv, {"hwtest-headless", help, 1, nullptr, nullptr});
    flash_file_open();
    watchdog_start(10, runner_where, stopped_by_watchdog);
    runner_open(options_operand());
}

[[gnu::used, gnu::section(".init_array")]] void (*take)(int, char **, char **) = take_command_line;

// The screen as the window would show it.
const pic::Picture &frame_screen() {
    static pic::Picture shown;
    const uint16_t *px = frame::pixels();
    for (size_t i = 0; i < pic::kPixels; ++i)
        shown.px[i] = rgb565_to_rgb888(px[i]);
    return shown;
}

} // namespace

const char *target_name(void) { return options_program(); }

// The script is read here, before the screen is first drawn: a bad one
// stops the program before it has done anything.
void target_start(void) {
    golden_start(options_operand());
    runner_start({frame_screen, true});
    runner_read();
    frame::reset();
}

void target_pass(void) {
    runner_read();
    watchdog_pass(controls_passes());
    runner_pass();
    input_pass();
}

// A read before LCD_Init (a power-up wait) reads the script's clock too.
u32 target_clock_ms(void) { return runner_clock(); }

void target_hang(void) {
    runner_to_the_end();
    PWR_Shutdown();
}

void target_off(void) {
    runner_off();
    std::exit(0);
}

// The screen: the frame, which keeps the draw window's cursor itself.
const TargetSink target_sink = {frame::plot, nullptr, frame::draw_area,
                                nullptr,     nullptr, frame::stream};
