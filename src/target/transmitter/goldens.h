// Golden pictures: screens a run expects, kept as PNG files, of the whole
// screen or of a rectangle of it. A golden's fully transparent pixels
// (alpha 0) are left out of the comparison; a golden with no other pixels
// could never fail and stops the run (status 2). A screen that differs
// from its golden (or meets none it can read) fails the run and leaves
// NAME.got.png and NAME.diff.png beside NAME.png: the screen, and the
// differing pixels bright over a dimmed golden, the pixels left out
// checkered. With HWTEST_UPDATE=1 (options.h) a missing or different golden
// is written from the screen instead, its transparent pixels kept, and one
// golden expected of two screens fails. Each failure is told when the
// program ends, a line each, and ends it with status 1; the run's report
// and movie (report.h) are written then, whatever the status.
#pragma once

#include <cstddef>
#include <string>

#include "target/transmitter/picture.h"

// Before the first expect: HWTEST_UPDATE (and the report's variables) read
// now, so that a wrong value stops the program (status 2) before it
// starts; the report names the script `script` (nullptr or "-": standard
// input).
void golden_start(const char *script);

namespace vextu {

// Where in the run an expect is checked: the program's pass and the
// script's clock.
struct GoldenAt {
    unsigned long pass, ms;
};

} // namespace vextu

// The part `in` of the screen `whole` against the golden at `path`, which script line
// `line` named `as_named`; whether it held (or was written). A golden that
// cannot be written stops the program with status 1.
bool golden_expect(size_t line, const std::string &path, const std::string &as_named,
                   const pic::Picture &whole, const pic::Area &in, vextu::GoldenAt at);

// Whether the part `in` of `shown` equals the golden at `path` now, told to
// no one (a golden that cannot be read never does): for a screen awaited.
// The golden is read once for calls in a row on the same file.
bool golden_holds(const std::string &path, const pic::Area &in, const pic::Picture &shown);

// The flash (SPIFLASH_SIZE bytes) against the flash image at `path`
// (flash_file.h), as golden_expect does a screen: a difference fails the
// run, naming the first differing address and how many bytes differ, and
// leaves the flash as NAME.got.bin beside NAME.bin; with HWTEST_UPDATE=1 a
// missing or different image is written instead (one image expected of
// two flashes fails). An image longer than the flash stops the run as a
// script error, status 2.
bool golden_expect_flash(size_t line, const std::string &path, const std::string &as_named,
                         const unsigned char *flash);

// The status the run is about to end with, for the report (-1 until told).
void golden_ending(int status);

// The failures so far on standard error, the report and the movie written,
// and the program ended with status 1 at once (for an end that passes by
// exit's handlers, too); nothing when none failed.
void golden_report_failures();

// A check of the run's that is no picture (expect-tone, wait-serial) failed: told with
// the failed expects when the program ends, which then ends with status 1.
void golden_failed(const std::string &message);
