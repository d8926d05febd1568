// A script file played on a host: the headless runner's, and the window's
// with --play. The whole script is read and checked before the program
// starts (a bad line stops it with status 2); its commands run at the pass
// ends on the script's clock as every display runs them (schedule.h), where
// play shows. Here is what a host adds: `expect` goes to goldens.h, `shot`
// writes its picture, the screens go to the report (report.h).
// What the firmware sends on the serial line goes to standard output and
// is kept for `wait-serial`; a `flash` image at the script's top is laid
// over the flash before the firmware's first flash call.
#pragma once

#include <cstddef>
#include <string>

#include "target/transmitter/picture.h"
#include "target/transmitter/schedule.h"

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

// A pass end, before the display's input_pass: the screen goes to the
// report, and the commands due run (schedule.h).
void runner_pass();

// What CLOCK_ReadMs reads in this pass.
u32 runner_clock();

// Every command left run against the screen as it is (schedule.h).
void runner_to_the_end();

// The power went off: a screen still awaited is compared as it is, and the
// run's status, 0 unless an expect failed, told to the report.
void runner_off();

// Where the run waits, for the watchdog: "waiting at script line 3".
std::string runner_where();

// The script file as named on the command line; "-" for standard input.
const char *runner_script_name();
