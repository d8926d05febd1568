// A report of a run (HWTEST_REPORT=DIR): DIR/index.html, a page that opens
// from disk with nothing fetched from outside DIR, with a row for each
// expect (where in the script, at which pass and script time, passed or
// failed, the golden, the screen and their difference side by side and laid
// over one another, and the command that accepts a failed one), a strip of
// the screens the run went through, and DIR/summary.md, a few lines for a
// CI job's summary. Written when the run ends, whatever its status, and the
// movie (movie.h) with it. The headless runner feeds it; so can any display
// that plays a script.
#pragma once

#include <cstddef>
#include <string>

#include "target/transmitter/picture.h"

namespace vextu {

// One expect as it came out.
struct ReportExpect {
    size_t line = 0;
    std::string file; // as the script names it
    std::string path; // the golden as named from the run's folder
    unsigned long pass = 0, ms = 0;
    bool passed = false;
    std::string message;             // why it failed
    std::string golden_png;          // the golden file's bytes; empty when it has none
    pic::Image screen, diff;         // diff.w == 0: none
    pic::Image accept;               // what the golden becomes if accepted
    std::string got_path, diff_path; // the pictures written beside it; "" none
};

} // namespace vextu

// Before the first pass: HWTEST_REPORT, HWTEST_MOVIE and HWTEST_SCALE read,
// and `script` (nullptr: standard input) named in the report.
void report_start(const char *script);

// On: the report's pictures are left to another copy of the program, which
// has written them already (its folder as that one made it); off, they
// are written again from the next expect on.
void report_quiet(bool on);

// Whether screens are wanted: a report or a movie is asked for.
bool report_wanted();

// The screen at the end of a pass; kept when it differs from the last.
void report_screen(unsigned long pass, unsigned long ms, const pic::Picture &screen);

// An expect's outcome, as it ran.
void report_expect(const vextu::ReportExpect &row);

// The run ended with `status` (-1: stopped early, its status unknown):
// the report and the movie written. "" or a line for each that could not
// be written (the run has then failed).
std::string report_end(int status);

// The report's page once written, for the last line of a failed run; ""
// when none was.
std::string report_page();
