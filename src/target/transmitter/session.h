// The window's session: its F12 pictures saved, and the session written as
// a script for the headless runner while HWTEST_RECORD names a file. It
// watches the input funnel (input.h): every input reaches the controls and the
// recording at the same pass end, so between two passes the program reads
// the same inputs in the session and in its replay, however fast they came.
#pragma once

#include <string>

#include "target/transmitter/controls.h"
#include "target/transmitter/script.h"

// From here on the session watches the funnel. The recording's header,
// the pictures and the messages go under options_program().
void session_start();

// Opens the recording named by HWTEST_RECORD, if set and not open already
// (a program's first pass end or clock read opens it, so that what it does
// before LCD_Init is recorded too); a file that cannot be created, or is no
// regular file, stops the program with status 2. Starts the session too.
void session_open();

bool session_recording();

// A copy of the program running behind the window's (its keeper of
// checkpoints) keeps the recording's lines in memory from now on, the file
// left to the window's; made the window's program again, it writes the
// recording anew from its start, and on into the file.
void session_keep();
void session_write_again();

// A line of the recording could not be written: it stops at the line
// before, and the program's run fails.
bool session_failed();

// An F12 picture (an input marker with the screen) is saved as the first
// free <program>-<N>.png of the recording's folder, else of the current
// one, never over a file; its name is printed on standard error, and
// while recording it is the script's expect of that file. One that cannot
// be written is said on standard error and is no line.

// A played script's expect of the golden at `picture` (as the player opened
// it), at the pass end now running: while recording, an expect line of
// the same picture, named relative to the recording's folder, among that
// pass end's lines. What it waited for (within MS) is left out: it stands
// where it was checked.
void session_expect(const std::string &picture, const vextu::ScriptPicture &part);
