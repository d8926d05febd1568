// The window's inputs on their way to the panel, and the session written
// as a script for the headless runner while HWTEST_RECORD names a file.
//
// While recording, the event handler's inputs wait for the next read of the
// power switch and reach the panel there, where the headless runner runs
// its due commands: between two passes the program reads the same inputs
// in both, however fast they came. Not recording, each input reaches the
// panel at once, as it always has.
#pragma once

#include <string>

#include "target/transmitter/panel.h"

// The program's name for the recording's header and the messages, before
// anything is recorded.
void session_name(const char *program);

// Opens the recording named by HWTEST_RECORD, if set and not open already
// (a program's first pass end or clock read opens it, so that what it does
// before LCD_Init is recorded too); a file that cannot be created, or is no
// regular file, stops the program with status 2. `shoot_into` saves the
// screen into a folder ("" for the current one) and gives the file's name;
// empty when it could not (and has said why).
void session_open(const char *program, std::string (*shoot_into)(const std::string &folder));

bool session_recording();

// A line of the recording could not be written: it stops at the line
// before, and the program's run fails.
bool session_failed();

// The event handler's inputs: as panel.h's calls, and F12's picture.
void session_key_down(int key);
void session_key_up(int key);
void session_touch(int x, int y);
void session_lift();
// The keyboard's keys let go (their key-ups go to another window now);
// the strip's and the joysticks' buttons stay held. Written as their `up`s.
void session_release_all();
void session_turn_off();
void session_shot(); // while recording; else the caller saves it at once
// The power switch turned off by an input that waits for the next pass.
bool session_turning_off();
// Controls beyond the keys (a joystick, the on-screen controls): a stick
// put at a position (clamped to 0 ... kStickMost), any button line held or
// let go, the battery's reading (thousandths past 999 taken as 999, as a
// script writes volts). They wait and are recorded as the inputs above.
void session_stick(Control stick, int position);
void session_button(int line, bool down);
void session_battery(u16 reading);

// The end of a loop pass: the inputs since the last one reach the panel
// and the recording.
void session_pass();

// The program read the clock: the recording carries what it read where the
// runner's clock (a step a pass) would read otherwise.
void session_clock(unsigned long ms);
