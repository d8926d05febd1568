// Going back in a script played on the window, by checkpoints. The firmware
// is deterministic under a played script, so a forked copy of the process
// at a pass end is the program as it was there. Only a process that never
// opened the display and has one thread may fork soundly: at LCD_Init the
// program's own process becomes the keeper, which forks the live process
// (the window's) and then runs the same firmware on the same script with no
// display, never further than the live has got, forking a stopped
// checkpoint at kKeeperEvery-th passes (the first few, then once the
// firmware has run 20 ms since the last). Going back wakes the newest
// checkpoint at or before the pass; its copy runs on to it and becomes the
// live, the old live ending. The keeper ends with the last live's status.
#pragma once

#include "target.h"

enum class KeeperRole {
    None,      // no keeper: the program alone
    Live,      // the window's process, a keeper behind it
    Keeper,    // the program's own process, running behind the live
    RunningOn, // a checkpoint's copy on its way to the pass gone back to
};

// Passes between two checkpoints.
constexpr u32 kKeeperEvery = 2048;

KeeperRole keeper_role();

// At LCD_Init while playing, before anything of the window exists: this
// process the keeper, and the live forked; the role returned is this
// process's (None when it has threads, or a fork fails).
KeeperRole keeper_begin();

// The keeper at the end of `pass` (0: LCD_Init): a checkpoint forked at
// kKeeperEvery-th passes as above, then the live's news served until it has got further.
// Returns in the keeper, to run the next pass, or in a woken checkpoint's
// copy (role RunningOn) on its way to keeper_going().
void keeper_at(u32 pass);

// Where a copy running on goes: the pass, the speed's power of two, and
// where the old live's window was (x < 0: anywhere).
struct KeeperBack {
    u32 pass;
    int speed, x, y;
};
const KeeperBack &keeper_going();

// The copy running on, at its pass: the old live ended, the flash file and
// the recording as this copy has them, standard output and error back.
// The process is the live from here on; its window is still to open.
void keeper_arrived();

// The process whose id the shell and the window manager know: the keeper's
// while there is one, else this one's.
int keeper_program_pid();

// In the live, at a pass end: the keeper told at checkpoint boundaries.
void keeper_reached(u32 pass);
// In the live: back to `pass` at that speed; false without a keeper.
bool keeper_back(u32 pass, int speed, int x, int y);
// In the live: taken over; no going back from here on.
void keeper_taken_over();

// In the keeper: no pass comes any more (a hang, the power off); it waits
// for the live to end, and ends as it did.
[[noreturn]] void keeper_wait();
