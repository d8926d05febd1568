// Golden pictures: screens a run expects, kept as PNG files. A screen that
// differs from its golden (or meets none it can read) fails the run and
// leaves NAME.got.png and NAME.diff.png beside NAME.png: the screen, and
// the differing pixels bright over a dimmed golden. With HWTEST_UPDATE=1
// (options.h) a missing or different golden is written from the screen
// instead, and one golden expected of two screens fails. Each failure is
// told when the program ends, a line each, and ends it with status 1.
#pragma once

#include <cstddef>
#include <string>

#include "target/transmitter/picture.h"

// Before the first expect: HWTEST_UPDATE read now, so that a wrong value
// stops the program (status 2) before it starts.
void golden_start();

// `shown` against the golden at `path`, which script line `line` named
// `as_named`. A golden that cannot be written stops the program with
// status 1.
void golden_expect(size_t line, const std::string &path, const std::string &as_named,
                   const pic::Picture &shown);

// The failures so far on standard error and the program ended with status
// 1 at once (for an end that passes by exit's handlers, too); nothing when
// none failed.
void golden_report_failures();
