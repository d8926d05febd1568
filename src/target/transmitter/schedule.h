// A script's commands at the pass ends, the same for the headless runner,
// the window's --play and the page's play: at each pass end the commands
// that are due run, their inputs into the funnel (input.h) to reach the
// controls at that pass end; the clock is the script's, a step a pass. What
// needs files or a screen (a picture compared or written, a flash image, a
// failure told) is the display's, through its hooks.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "target/transmitter/script.h"

namespace vextu {

// A command where it is in the script.
struct ScheduledCommand : ScriptCommand {
    size_t line;
};

// The display's part. A hook left nullptr does nothing (and a check it
// would make passes).
struct ScheduleHooks {
    // The script's end (or `off`) turns the power off (headless) or only
    // ends the play (the window, the page).
    bool end_powers_off;
    // shot: the screen as shown, written.
    void (*shot)(const ScheduledCommand &c);
    // expect ... within: whether the wait is over, the screen showing the
    // picture (or the display having nothing to wait for).
    bool (*holds)(const ScheduledCommand &c);
    // expect and expect-flash checked; false when it failed. shown_ms: the
    // script time the screen was drawn at.
    bool (*expect)(const ScheduledCommand &c, u32 shown_ms);
    bool (*expect_flash)(const ScheduledCommand &c);
    // A flash line at the script's top, laid over the flash: "" or why not.
    std::string (*flash)(const ScheduledCommand &c);
    // A check failed: what it checked, as the script names it, and what a
    // report says of it ("" for expect and expect-flash, whose hooks said it).
    void (*failed)(size_t line, const std::string &what, const std::string &message);
    // The play waits at this line now; the play has ended.
    void (*at)(size_t line);
    void (*ended)();
    // Held while the commands run (the watchdog's runner work), if any.
    std::mutex *work;
    // What the firmware sent, kept for wait-serial: past this, the newest
    // half only.
    size_t most_sent;
};

} // namespace vextu

// The display's hooks, before the script's first line (and again to change them).
void schedule_start(const vextu::ScheduleHooks &display);

// The script, a command at a time in its order, then whole: `lines` lines.
// Whole, the clock and flash lines at its top run, before any pass; ""
// when it can play, else why not at *wrong_line (a flash line below the top,
// an image the hook refused).
void schedule_add(const vextu::ScriptCommand &command, size_t line);
std::string schedule_ready(size_t lines, size_t *wrong_line);

// A pass end: the clock moves on, and the commands due run.
void schedule_pass();

// What CLOCK_ReadMs reads in this pass.
u32 schedule_clock();

// What the firmware sent on the serial line, for wait-serial.
void schedule_sent(const u8 *data, u32 length);

// A stroke in progress (key, hold) lets go now: the play is taken over.
void schedule_let_go();

// Every command left run against the screen as it is: the program makes
// no more passes (it hangs), so each `passes`, `wait` and key counts as
// done. The inputs reach the controls here.
void schedule_to_the_end();

// The program ends: a screen or text still awaited is checked as it is.
void schedule_finish();

// Where the run waits, for the watchdog: "waiting at script line 3".
std::string schedule_where();

// The script's line the play waits at (the next command's; the last line
// once it has ended), and the script's lines.
size_t schedule_line();
size_t schedule_lines();

// Past the last command, or at `off`.
bool schedule_ended();

// Checks that failed so far (expect, expect-tone, expect-flash,
// wait-serial), and what the last one checked as the script names it (its
// picture, flash image, "expect-tone HZ" or "wait-serial \"TEXT\""), and
// its line.
size_t schedule_failures();
const std::string &schedule_failed_picture();
size_t schedule_failed_line();
