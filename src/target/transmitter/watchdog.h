// The watchdog, the same on every display that has one: a program that
// makes no loop pass (a loop that reads nothing, controls.h) would hold a run
// or a window for ever; after HWTEST_WATCHDOG's seconds (options.h)
// without one, the program stops with status 1 and a line saying where it
// waited. Its own thread; none when the time is 0.
#pragma once

#include <mutex>
#include <string>

// Starts it, for `unset` seconds where HWTEST_WATCHDOG is not set (the
// runner's 10; the window's 0, so that a program stopped in a debugger is
// left alone). `where` says where the program waits ("waiting at script
// line 3", "last seen in ScanButtons"), `before_end` (nullptr: nothing)
// tells what else the end must (the failed expects); both are called on
// the watchdog's thread while it holds the runner's work.
void watchdog_start(long unset, std::string (*where)(), void (*before_end)());

// The program's passes so far, at each one.
void watchdog_pass(unsigned long passes);

// The program makes no more passes and is alive all the same (in Hang):
// it is never ended from here on.
void watchdog_hanging();

// The runner's own work (reading a script a person may be typing, running
// its commands) is no time of the program's: while this is held, the
// watchdog waits, and it never ends the run in the middle of it.
std::mutex &watchdog_runner_work();
