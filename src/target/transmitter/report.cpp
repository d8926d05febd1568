// The report: each row's pictures written as its expect runs, the page,
// the strip and the summary when the run ends.
#include "target/transmitter/report.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "target/transmitter/command_line.h"
#include "target/transmitter/movie.h"
#include "target/transmitter/options.h"

using namespace vextu;

namespace {

// Empty means no report: report_screen, report_expect and report_end each test for that before
// anything reaches in_report.
std::string folder;       // DIR, as given; "" for no report
const char *script = "-"; // the script's file as the runner was given it
bool movie;

// The screens the run went through: each that differs from the one before.
struct Seen {
    // When the screen first showed. An unchanged screen on later passes adds no entry.
    unsigned long pass, ms;
    pic::Picture screen;
};
// The last of them for the strip, a ring from seen_first; the ones
// before are counted.
constexpr size_t kMostSeen = 120;
std::vector<Seen> seen;
// Index of the oldest entry. It stays 0 until the ring is full, so the same modulo walk in
// write_report serves a part-filled ring too.
size_t seen_first;
unsigned long seen_before; // left out of the strip
std::vector<pic::Rgb> last_screen;
// Needed beside last_screen, which starts empty and so cannot tell "nothing seen yet" from a
// screen without pixels.
bool any_screen;
unsigned long now_ms; // the script time of the last pass

// An expect's row, its pictures written into the folder as it ran so
// that a long run holds none of them.
struct Row {
    ReportExpect e; // without its pictures
    // Whether those files were written for the row. The page needs this later, when the bytes
    // themselves are gone.
    bool golden, diff;
};
std::vector<Row> rows;
// The first failure stays: later rows write no pictures, and write_report returns it in place of
// making a page.
std::string trouble_so_far; // why a row's pictures could not be written
bool written;               // the page is in place

// Escapes the double quote too, because img puts the result inside double-quoted attributes.
std::string html(const std::string &text) {
    std::string out;
    for (const char c : text)
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    return out;
}

// A word for a POSIX shell: bare where it can be, else in single quotes.
std::string shell(const std::string &word) {
    // An empty word must come out as '' or the shell would drop the argument.
    bool bare = !word.empty();
    for (const char c : word)
        bare = bare && (std::isalnum(static_cast<unsigned char>(c)) ||
                        (c != '\0' && std::strchr("/._-+,:=@", c)));
    if (bare) return word;
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Needs a non-empty folder, since it looks at the last character. Both "out" and "out/" give
// "out/index.html".
std::string in_report(const std::string &name) {
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

// At least three digits, so that names sort in order: "expect", 7, "golden" gives
// expect-007-golden.png. clear_pictures knows a report's pictures by these prefixes and the
// ending, so a new prefix must be added there too.
std::string numbered(const char *what, size_t n, const char *kind) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%03zu-%s.png", what, n, kind);
    return name;
}

// Whole-number zoom: the screen twice, a small part more, none past 8.
int zoom_for(const pic::Image &p) {
    // An empty picture would divide by zero below.
    if (p.w < 1 || p.h < 1) return 2;
    // A 320 x 240 screen gives min(8, 2, 2) = 2 and a 40 x 30 part min(8, 16, 16) = 8. An 800 x
    // 600 one gives 0, which max raises to 1.
    return std::max(1, std::min({8, 640 / p.w, 480 / p.h}));
}

// Only the size of p is used, so a row whose pixels were dropped still works. The alt text goes in
// unescaped: callers pass plain literals.
std::string img(const std::string &file, const pic::Image &p, int zoom, const char *alt) {
    return "<img src=\"" + html(file) + "\" width=\"" + std::to_string(p.w * zoom) +
           "\" height=\"" + std::to_string(p.h * zoom) + "\" alt=\"" + alt + "\">";
}

const char kStyle[] = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
h2 { font-size: 1.1em; margin: 0 0 .4em; }
.status.failed, .expect.failed h2 .result { color: #b00020; }
.status.passed, .expect.passed h2 .result { color: #1b6e20; }
.expect { border: 1px solid #ccc; border-left: 6px solid #1b6e20; background: #fff;
  padding: .8em 1em; margin: 1em 0; }
.expect.failed { border-left-color: #b00020; }
.pictures { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
figure { margin: 0; }
figcaption { font-size: .85em; color: #555; }
img { image-rendering: crisp-edges; image-rendering: pixelated; display: block;
  /* transparent pixels (left out of the comparison) show as a checkerboard */
  background: repeating-conic-gradient(#bbb 0 25%, #eee 0 50%) 0 0 / 16px 16px; }
.over .stack { position: relative; }
.over .stack img + img { position: absolute; left: 0; top: 0; }
.over input { width: 100%; }
pre { background: #f0f0f0; padding: .5em; overflow-x: auto; white-space: pre-wrap; }
.strip { display: flex; flex-wrap: wrap; gap: .6em; }
)";

// Lays the screen over the golden: the slider shows as much of the screen,
// from the left, as it is turned.
const char kScript[] = R"(
document.querySelectorAll('.over').forEach(function (over) {
  var slider = over.querySelector('input'), top = over.querySelector('.stack img + img');
  function show() { top.style.clipPath = 'inset(0 ' + (100 - slider.value) + '% 0 0)'; }
  slider.addEventListener('input', show);
  show();
});
)";

// The flush is part of the result because fwrite may only fill the buffer, and a full disk would
// show first when that is written out.
bool write_text(const std::string &path, const std::string &text) {
    return pic::save_whole(path, [&](std::FILE *f) {
        return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    });
}

// A picture into the report; false when it could not be written.
bool put(const std::string &name, const pic::Image &p, std::string &trouble) {
    // Cleared first, so that an errno left by some earlier call is not given as the reason. If it
    // is still 0 after a failure, the general text stands in.
    errno = 0;
    if (pic::save_image(in_report(name), p)) return true;
    trouble =
        cli_shown(in_report(name), 0) + ": " + (errno ? std::strerror(errno) : "cannot write it");
    return false;
}

// The pictures of an earlier report in the folder would be taken for this run's.
void clear_pictures() {
    namespace fs = std::filesystem;
    std::error_code e;
    // The error_code forms do not throw. A folder that cannot be listed ends the loop, while a
    // failed remove does not, as increment sets e anew.
    for (fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e)) {
        const std::string name = it->path().filename().string();
        // rfind with position 0 matches only at the start of the name. Other files in the folder
        // are left alone.
        const bool ours = (name.rfind("expect-", 0) == 0 || name.rfind("screen-", 0) == 0) &&
                          name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
        if (ours) fs::remove(it->path(), e);
    }
}

std::string status_text(int status) {
    if (status == 0) return "ended with status 0";
    if (status < 0) return "stopped early";
    return "ended with status " + std::to_string(status);
}

// The folder made, once, and an earlier report's pictures taken out; ""
// or why it cannot be.
bool ready_done = false;
std::string ready_folder() {
    static std::string why;
    // Asked by report_expect and again by write_report, which covers a run without expects. The
    // folder must be cleared only once, or the second call would delete the pictures this run has
    // written; a failure is remembered in why and given again.
    if (ready_done) return why;
    ready_done = true;
    namespace fs = std::filesystem;
    std::error_code e;
    fs::create_directories(folder, e);
    // The error code is tested and not the return value, which is false for a folder that already
    // exists.
    if (e) return why = cli_shown(folder, 0) + ": cannot make the folder: " + e.message();
    clear_pictures();
    return why;
}

// The pictures of row n into the folder; "" or why they could not be.
std::string row_pictures(const ReportExpect &r, size_t n) {
    std::string trouble;
    // The golden goes in byte for byte, not decoded and encoded again.
    if (!r.golden_png.empty()) {
        const std::string golden = in_report(numbered("expect", n, "golden"));
        errno = 0;
        if (!write_text(golden, r.golden_png))
            return cli_shown(golden, 0) + ": " + (errno ? std::strerror(errno) : "cannot write it");
    }
    if (!put(numbered("expect", n, "screen"), r.screen, trouble)) return trouble;
    if (r.diff.w > 0 && !put(numbered("expect", n, "diff"), r.diff, trouble)) return trouble;
    // Only a failed row has this file; the cp command on the page copies from it.
    if (!r.passed && !put(numbered("expect", n, "accept"), r.accept, trouble)) return trouble;
    return "";
}

std::string write_report(int status) {
    // Rows whose pictures are missing would make a page with broken images, so no page is made at
    // all.
    if (!trouble_so_far.empty()) return trouble_so_far;
    std::string unready = ready_folder();
    if (!unready.empty()) return unready;
    size_t failed = 0;
    for (const Row &r : rows)
        failed += !r.e.passed;
    // Both are needed: a run can end badly with every expect passed, or with status 0 and a failed
    // expect.
    const bool passed = status == 0 && failed == 0;
    const std::string counts =
        std::to_string(failed) + " failed, " + std::to_string(rows.size() - failed) + " passed";
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>" +
                       html(options_program()) + ": " + html(script) + ": " + counts +
                       "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>" + html(options_program()) + " " + html(script) + "</h1>\n";
    page += "<p class=\"status " + std::string(passed ? "passed" : "failed") + "\" id=\"status\">" +
            (passed ? "Passed" : "Failed") + ": " + counts + " of its expects; the run " +
            status_text(status) + ".</p>\n";
    std::string trouble;
    std::string summary = "### " + std::string(passed ? "Passed" : "Failed") + ": " +
                          options_program() + " " + script + ": " + counts + "\n\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const ReportExpect &r = rows[i].e;
        // Must equal the rows.size() + 1 that report_expect used when it wrote the row's pictures,
        // since the file names are made again here from the number.
        const size_t n = i + 1;
        const int zoom = zoom_for(r.screen);
        const std::string golden = numbered("expect", n, "golden"),
                          screen = numbered("expect", n, "screen"),
                          diff = numbered("expect", n, "diff"),
                          accept = numbered("expect", n, "accept");
        page += "<section class=\"expect " + std::string(r.passed ? "passed" : "failed") +
                "\" id=\"expect-" + std::to_string(n) + "\">\n<h2><span class=\"result\">" +
                (r.passed ? "passed" : "FAILED") + "</span> " + html(script) + ":" +
                std::to_string(r.line) + " <code>expect " + html(r.file) + "</code> at pass " +
                std::to_string(r.pass) + ", " + std::to_string(r.ms) + " ms</h2>\n";
        if (!r.message.empty()) page += "<p class=\"why\">" + html(r.message) + "</p>\n";
        page += "<div class=\"pictures\">\n";
        // The golden and the difference are shown at the screen's size, so that the two layers of
        // the slider cover each other exactly.
        if (rows[i].golden)
            page += "<figure class=\"golden\">" + img(golden, r.screen, zoom, "the golden") +
                    "<figcaption>golden " + html(r.file) + "</figcaption></figure>\n";
        page += "<figure class=\"screen\">" + img(screen, r.screen, zoom, "the screen") +
                "<figcaption>screen</figcaption></figure>\n";
        if (rows[i].diff)
            page += "<figure class=\"diff\">" + img(diff, r.screen, zoom, "the difference") +
                    "<figcaption>difference (magenta: differs; checkered: left out)</figcaption>"
                    "</figure>\n";
        if (rows[i].golden)
            page += "<figure class=\"over\"><div class=\"stack\">" +
                    img(golden, r.screen, zoom, "the golden") +
                    img(screen, r.screen, zoom, "the screen") +
                    "</div><input type=\"range\" min=\"0\" max=\"100\" value=\"50\" "
                    "aria-label=\"the screen over the golden\"><figcaption>the screen (left of "
                    "the slider) over the golden</figcaption></figure>\n";
        page += "</div>\n";
        if (!r.passed) {
            // Written whole, as the runner writes a golden.
            const std::string part = r.path + ".new";
            // The "--" keeps a path that begins with a dash from being read as an option. Each
            // word is quoted for the shell here, and the whole is escaped for HTML only when it
            // goes on the page.
            const std::string command = "cp -- " + shell(in_report(accept)) + " " + shell(part) +
                                        " && mv -- " + shell(part) + " " + shell(r.path);
            page += "<p>To accept this screen as the golden, from the folder the run was "
                    "started in:</p>\n<pre class=\"accept\">" +
                    html(command) + "</pre>\n";
            summary += "- failed: `" + r.file + "` (line " + std::to_string(r.line) + ")" +
                       (r.got_path.empty() ? "" : ", screen `" + r.got_path + "`") +
                       (r.diff_path.empty() ? "" : ", difference `" + r.diff_path + "`") + "\n";
        }
        page += "</section>\n";
    }
    page += "<h2 id=\"screens\">The screens of the run</h2>\n<p>Each screen that differs from "
            "the one before, with the pass and script time it first showed at" +
            (seen_before ? "; the " + std::to_string(seen_before) + " before these are left out"
                         : std::string()) +
            ".</p>\n<div class=\"strip\">\n";
    size_t n = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Oldest first. After 123 different screens seen_first and seen_before are both 3, so the
        // strip starts at seen[3], the fourth screen, named screen-004-shown.png. With nothing
        // seen the loop does not run and there is no modulo by zero.
        const Seen &s = seen[(seen_first + i) % seen.size()];
        const std::string name = numbered("screen", ++n + seen_before, "shown");
        pic::Image whole = pic::crop(s.screen, pic::kWhole);
        if (!put(name, whole, trouble)) return trouble;
        page += "<figure>" + img(name, whole, 1, "a screen") + "<figcaption>pass " +
                std::to_string(s.pass) + ", " + std::to_string(s.ms) +
                " ms</figcaption></figure>\n";
    }
    page += std::string("</div>\n<script>") + kScript + "</script>\n</body>\n</html>\n";
    // No failed expect is listed in this case, so the summary would otherwise say "Failed" without
    // a reason.
    if (failed == 0 && !passed) summary += "- the run " + status_text(status) + "\n";
    summary += "\nThe report: " + in_report("index.html") + "\n";
    // The page comes last, after the pictures it shows and the summary; a failure at the summary
    // leaves it unwritten.
    for (const auto &[file, text] : {std::pair{"summary.md", summary}, {"index.html", page}}) {
        errno = 0;
        if (!write_text(in_report(file), text))
            return cli_shown(in_report(file), 0) + ": " +
                   (errno ? std::strerror(errno) : "cannot write it");
    }
    return "";
}

} // namespace

void report_start(const char *script_name) {
    // The pointer is kept, not the text, so the caller's string must last until report_end.
    // nullptr leaves "-".
    if (script_name) script = script_name;
    if (const char *dir = options_report()) folder = dir;
    if (const char *file = options_movie()) {
        movie = true;
        movie_start(file, options_scale());
    }
}

bool report_wanted() { return !folder.empty() || movie; }

void report_screen(unsigned long pass, unsigned long ms, const pic::Picture &screen) {
    // Set before the early return, so that it moves on while the screen stands still: movie_end
    // gets the time of the last pass, not of the last change.
    now_ms = ms;
    if (any_screen && screen.px == last_screen) return;
    any_screen = true;
    last_screen = screen.px;
    if (movie) movie_frame(ms, screen);
    if (folder.empty()) return;
    if (seen.size() < kMostSeen) {
        seen.push_back({pass, ms, screen});
        return;
    }
    // The ring is full: the newest screen takes the oldest one's place, and the next entry becomes
    // the oldest.
    seen[seen_first] = {pass, ms, screen};
    seen_first = (seen_first + 1) % kMostSeen;
    ++seen_before;
}

// A copy of the program running behind another (the window's keeper of
// checkpoints) writes no pictures: the other has written the same ones,
// and its folder must not be cleared again.
bool quiet = false;

void report_quiet(bool on) { quiet = on; }

void report_expect(const ReportExpect &row) {
    if (folder.empty()) return;
    // Counts the folder as ready, so that a later ready_folder, even after quiet is turned off,
    // does not clear the other copy's pictures.
    if (quiet) ready_done = true;
    if (!quiet && trouble_so_far.empty()) trouble_so_far = ready_folder();
    // The row is not in rows yet, hence the + 1. Rows are numbered from 1.
    if (!quiet && trouble_so_far.empty()) trouble_so_far = row_pictures(row, rows.size() + 1);
    ReportExpect light = row;
    light.golden_png = {};
    // Only the pixels go; the width and height stay, because write_report takes the zoom and the
    // image sizes from them.
    light.screen.px = {};
    light.screen.alpha = {};
    light.diff = {};
    light.accept = {};
    // The flags come from row, as light has already lost its golden and difference. A row is added
    // even when quiet or after trouble, so the counts stay complete.
    rows.push_back({light, !row.golden_png.empty(), row.diff.w > 0});
}

std::string report_end(int status) {
    std::string trouble;
    if (movie) {
        // Cleared before the movie is ended, so a second call does not end it again.
        movie = false;
        const std::string why = movie_end(now_ms);
        if (!why.empty())
            trouble += std::string(options_program()) + ": " + cli_shown(options_movie(), 0) +
                       ": " + why + "\n";
    }
    // Runs even when the movie failed: the two are independent, and each adds its own line to
    // trouble.
    if (!folder.empty()) {
        const std::string why = write_report(status);
        written = why.empty();
        if (!written) trouble += std::string(options_program()) + ": " + why + "\n";
    }
    return trouble;
}

// Empty until report_end has written the whole report, so a caller does not point to a page that
// failed.
std::string report_page() { return written ? in_report("index.html") : ""; }
