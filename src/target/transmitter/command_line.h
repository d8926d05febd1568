// The command line of a program built on a target. The firmware's main
// takes no arguments, so the target reads them before main runs: --help
// and --version answer and end the program, anything it does not know
// ends it with status 2 before a device is touched.
#pragma once

#include <cstdio>
#include <string>

// The name a program's messages go under: the base name it was started
// by, or `fallback` when it was started with none.
const char *cli_program_name(int argc, char **argv, const char *fallback);

// Reads the options and at most `operands` (0 or 1) further arguments;
// returns the operand, or nullptr when there is none. `help` writes the
// text of --help, given the program's name.
const char *cli_read(int argc, char **argv, const char *name,
                     void (*help)(std::FILE *, const char *), int operands);

// What --version says, with no newline: the program's own version where its
// build gave one, and the package's ("hwtest (VextuScreen) 1.1.0").
std::string cli_version(const char *name);

// Text from outside (an argument, a script word) as it may be printed:
// bytes that are not printable ASCII as \xNN, and cut after `most`
// characters with "..." (0 keeps it whole).
std::string cli_shown(const std::string &text, size_t most);
