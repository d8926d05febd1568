// A session as a script for the headless runner: the funnel's inputs and
// pass ends in, the script's lines out. No files: the window's session
// (session.cpp) writes its lines to a file, the page hands them to the
// browser, and both write the same script for the same session.
#pragma once

#include <string>

#include "target/transmitter/input.h"
#include "target/transmitter/script.h"

// A new script, before the program's first pass end: each line goes to
// `write` whole, with its newline, as soon as it is known.
void recorder_start(void (*write)(const std::string &line));

// A comment or any line of its own, as it is (ending in a newline).
void recorder_text(const std::string &line);

// A command, in the runner's words.
void recorder_line(const vextu::ScriptCommand &c);

// A pass end of the program.
void recorder_pass();

// The program read the clock: a clock line where it read other than the
// runner's clock would (a step a pass) in this pass.
void recorder_clock(u32 now);

// An input as it reached the controls (a clock reading goes to
// recorder_clock): the passes since the last line, then its command; a
// picture is no line (recorder_expect writes the one for its file).
void recorder_input(const vextu::Input &in);

// The picture of this pass end (or the part of it), saved as `file`: its
// expect line.
void recorder_expect(const std::string &file, const vextu::ScriptPicture &part = {});
