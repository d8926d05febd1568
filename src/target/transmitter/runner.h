// A script played on the transmitter: the headless runner's user, and the
// window's with --play. The whole script is read and checked before the
// program starts (a bad line stops it with status 2). At each pass end the
// commands that are due run, their inputs into the funnel (input.h) to
// reach the controls at that pass end; the clock is the script's, a step a
// pass. `expect` goes to goldens.h, the screens to the report (report.h).
// What the firmware sends on the serial line goes to standard output and
// is kept for `wait-serial`; a `flash` image at the script's top is laid
// over the flash before the firmware's first flash call.
#pragma once

#include <cstddef>
#include <string>

#include "target/transmitter/picture.h"
#include "target/transmitter/script.h"

// Before main: the script file named (nullptr or "-": standard input)
// opened; one that cannot be, or is no regular file, stops the program
// with its name, why, and status 2. The serial line's output and the
// flash's first call are the runner's from here on.
void runner_open(const char *file);

namespace vextu {

// The display's part, given once before the first pass: the screen as it
// shows it now (shot, expect), and whether the script's end (or `off`)
// turns the power off (headless) or only ends the play (the window).
struct RunnerDisplay {
    const pic::Picture &(*screen)();
    bool end_powers_off;
};

} // namespace vextu

void runner_start(const vextu::RunnerDisplay &display);

// The script read and checked, once; later calls change nothing. A read
// before the first pass (a power-up wait) does it too.
void runner_read();

// A pass end, before the display's input_pass: the clock moves on, the
// screen goes to the report, and the commands due run.
void runner_pass();

// What CLOCK_ReadMs reads in this pass.
u32 runner_clock();

// Every command left run against the screen as it is: the program makes
// no more passes (it hangs), so each `passes`, `wait` and key counts as
// done. The inputs reach the controls here.
void runner_to_the_end();

// The power went off: a screen still awaited is compared as it is, and the
// run's status, 0 unless an expect failed, told to the report.
void runner_off();

// Where the run waits, for the watchdog: "waiting at script line 3".
std::string runner_where();

// ---- Where the play is, for a display that shows it ----

// The script's line the play waits at (the next command's; the last line
// once it has ended), and the script's lines.
size_t runner_line();
size_t runner_lines();

// Past the last command, or at `off`.
bool runner_ended();

// Checks that failed so far (expect, expect-tone, expect-flash,
// wait-serial), and what the last one checked as the script names it (its
// picture, flash image, "expect-tone HZ" or "wait-serial \"TEXT\""), and
// its line.
size_t runner_failures();
const std::string &runner_failed_picture();
size_t runner_failed_line();

// The script file as named on the command line; "-" for standard input.
const char *runner_script_name();
