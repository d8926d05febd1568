// Goldens: read, compared, written, and the pictures of a difference.
#include "target/transmitter/goldens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "target/transmitter/command_line.h"
#include "target/transmitter/flash_file.h"
#include "target/transmitter/options.h"
#include "target/transmitter/outside.h"
#include "target/transmitter/report.h"

using namespace vextu;

namespace {

// One line for each `expect` that failed, reported when the program ends.
std::vector<std::string> failures;

void failed(const std::string &message) {
    if (failures.empty()) std::atexit(golden_report_failures);
    failures.push_back(message);
}

// A picture that cannot be written stops the run: its file and the reason.
void write_or_stop(const std::string &path, const pic::Image &p) {
    errno = 0;
    if (pic::save_image(path, p)) return;
    const char *why = errno ? std::strerror(errno) : "cannot write the picture";
    std::fprintf(stderr, "%s: %s: %s\n", options_program(), cli_shown(path, 0).c_str(), why);
    golden_ending(1);
    std::exit(1);
}

// A FIFO, a device or a folder in a golden's place is no picture: it
// would block, or be replaced.
bool not_picture(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && not_regular(st);
}

// The golden picture at path, `w` x `h`, into `golden` and its bytes into
// `bytes`; empty, or why it cannot be used.
std::string read_golden(const std::string &path, int w, int h, pic::Image &golden,
                        std::string *bytes = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        return std::string("cannot read it: ") + std::strerror(why) +
               (why == ENOENT ? " (HWTEST_UPDATE=1 writes it from the screen)" : "");
    }
    struct stat st;
    const char *why = fstat(fd, &st) != 0 ? std::strerror(errno) : not_regular(st);
    std::FILE *f = why ? nullptr : fdopen(fd, "rb");
    if (!f) {
        if (!why) why = std::strerror(errno);
        close(fd);
        return std::string("cannot read it: ") + why;
    }
    int got_w = 0, got_h = 0;
    const pic::Read r = pic::read_image(f, golden, w, h, &got_w, &got_h);
    // The file as it is, for the report; a golden is small once it reads.
    if (r == pic::Read::Ok && bytes) {
        bytes->clear();
        std::rewind(f);
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes->append(chunk, n);
    }
    std::fclose(f);
    if (r == pic::Read::OtherSize)
        return "the picture is " + std::to_string(got_w) + " x " + std::to_string(got_h) +
               ", not " + std::to_string(w) + " x " + std::to_string(h);
    if (r != pic::Read::Ok) return "not a PNG picture";
    return "";
}

// The screen's pixels against the golden's, leaving out its transparent ones.
pic::Difference compare(const pic::Image &shown, const pic::Image &golden) {
    pic::Difference d;
    for (int y = 0; y < golden.h; ++y)
        for (int x = 0; x < golden.w; ++x) {
            if (golden.alpha_at(x, y) == 0 || shown.at(x, y) == golden.at(x, y)) continue;
            if (d.count++ == 0) {
                d.x = x;
                d.y = y;
            }
        }
    return d;
}

// The differing pixels magenta, the pixels left out a dim checkerboard
// over the screen, every other one the golden's dimmed to a quarter.
pic::Image difference(const pic::Image &shown, const pic::Image &golden) {
    pic::Image marked = shown;
    for (int y = 0; y < golden.h; ++y)
        for (int x = 0; x < golden.w; ++x) {
            const pic::Rgb g = golden.at(x, y), s = shown.at(x, y);
            const uint8_t check = (x / 4 + y / 4) % 2 ? 40 : 24;
            pic::Rgb &m = marked.at(x, y);
            if (golden.alpha_at(x, y) == 0)
                m = {uint8_t(check + s.r / 8), uint8_t(check + s.g / 8),
                     uint8_t(check + 8 + s.b / 8)};
            else if (s != g)
                m = {255, 0, 255};
            else
                m = {uint8_t(g.r / 4), uint8_t(g.g / 4), uint8_t(g.b / 4)};
        }
    return marked;
}

// The golden the screen would become: its pixels where the golden's are
// compared, the golden's transparent ones kept.
pic::Image accepted(const pic::Image &shown, const pic::Image *golden) {
    pic::Image next = shown;
    if (!golden) return next;
    for (size_t i = 0; i < next.px.size(); ++i)
        if (golden->alpha[i] == 0) {
            next.px[i] = golden->px[i];
            next.alpha[i] = 0;
        } else {
            next.alpha[i] = golden->alpha[i];
        }
    return next;
}

bool all_transparent(const pic::Image &golden) {
    for (const uint8_t a : golden.alpha)
        if (a != 0) return false;
    return true;
}

std::string rgb_text(pic::Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// NAME.got.png or NAME.diff.png beside NAME.png.
std::string beside(const std::string &path, const char *what) {
    const size_t dot = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0
                           ? path.size() - 4
                           : path.size();
    return path.substr(0, dot) + what;
}

// An earlier failure's pictures would speak of a screen that is gone.
void remove_difference(const std::string &path) {
    std::remove(beside(path, ".got.png").c_str());
    std::remove(beside(path, ".diff.png").c_str());
}

// NAME.got.png and NAME.diff.png beside NAME.png: the screen, and the
// differing pixels bright over a dimmed golden.
void write_difference(const std::string &path, const std::string &as_named, const pic::Image &shown,
                      const pic::Image &diff, std::string &message, ReportExpect &row) {
    const std::string got = beside(path, ".got.png"), diff_file = beside(path, ".diff.png");
    bool both = true;
    for (const std::string &file : {got, diff_file}) {
        errno = 0;
        const bool ok = pic::save_image(file, file == got ? shown : diff);
        if (ok) (file == got ? row.got_path : row.diff_path) = file;
        if (!ok)
            message += "; cannot write " + cli_shown(file, 0) + ": " +
                       (errno ? std::strerror(errno) : "cannot write the picture");
        both = both && ok;
    }
    // What to look at, and the way to accept the change.
    if (both)
        message += "; the screen is in " + cli_shown(beside(as_named, ".got.png"), 0) +
                   ", the differing pixels in " + cli_shown(beside(as_named, ".diff.png"), 0);
    message += "; HWTEST_UPDATE=1 accepts the screen as the new golden";
}

// A golden file in this run, however the script spells it: its device and
// inode once it exists, and its full name with no `.`, `..` or links.
std::vector<std::string> golden_keys(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code e;
    fs::path full = fs::weakly_canonical(fs::absolute(path, e), e);
    if (e) full = fs::absolute(path, e).lexically_normal();
    std::vector<std::string> keys = {"name " + full.string()};
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        keys.push_back("file " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino));
    return keys;
}

bool any_of_keys(const std::set<std::string> &in, const std::vector<std::string> &keys) {
    for (const std::string &k : keys)
        if (in.count(k)) return true;
    return false;
}

// While updating: the screen each golden was expected of in this run,
// held or written, and the line that expected it.
struct Expected {
    size_t line;
    std::string file;
    pic::Image screen;
};
std::vector<Expected> expected;
std::map<std::string, size_t> expected_at; // by golden_keys

// Goldens an expect failed in this run: their got and diff pictures stay.
std::set<std::string> failed_goldens;

int ending_status = -1;

// The report and the movie, once, as the run ends; a line for each that
// could not be written, and then the run fails.
bool write_report(int status) {
    static bool done = false;
    if (done) return true;
    done = true;
    const std::string trouble = report_end(status);
    if (!trouble.empty()) std::fprintf(stderr, "%s", trouble.c_str());
    const std::string page = report_page();
    if (!page.empty() && (status != 0 || !trouble.empty()))
        std::fprintf(stderr, "%s: the report of the run: %s\n", options_program(),
                     cli_shown(page, 0).c_str());
    return trouble.empty();
}

// An end through exit (the power off, a stop): the report, and a movie or
// report that could not be written fails the run.
void end_of_run() {
    if (!failures.empty()) return; // golden_report_failures' own
    if (!write_report(ending_status)) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

// The golden read for golden_holds, by its path and size.
std::string held_path;
pic::Area held_area;
pic::Image held_golden;
bool held_usable;

// While updating: the flash each image was expected of, as written.
struct ExpectedFlash {
    size_t line;
    std::string file, image;
};
std::vector<ExpectedFlash> expected_flashes;
std::map<std::string, size_t> expected_flash_at; // by golden_keys

// NAME.got.bin beside NAME.bin.
std::string got_bin(const std::string &path) {
    const size_t n = path.size();
    return path.substr(0, n >= 4 && path.compare(n - 4, 4, ".bin") == 0 ? n - 4 : n) + ".got.bin";
}

std::string hex(unsigned long v, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, v);
    return text;
}

} // namespace

void golden_start(const char *script) {
    options_update();
    options_verbose();
    report_start(script);
    std::atexit(end_of_run);
}

void golden_ending(int status) { ending_status = status; }

void golden_failed(const std::string &message) { failed(message); }

bool golden_holds(const std::string &path, const pic::Area &in, const pic::Picture &shown) {
    if (path != held_path || in.x != held_area.x || in.y != held_area.y || in.w != held_area.w ||
        in.h != held_area.h) {
        held_path = path;
        held_area = in;
        held_usable =
            read_golden(path, in.w, in.h, held_golden).empty() && !all_transparent(held_golden);
    }
    return held_usable && compare(pic::crop(shown, in), held_golden).count == 0;
}

bool golden_expect(size_t line, const std::string &path, const std::string &as_named,
                   const pic::Picture &whole, const pic::Area &in, GoldenAt at) {
    held_path.clear(); // the golden may be written now
    const bool updating = options_update();
    const pic::Image shown = pic::crop(whole, in);
    static pic::Image golden;
    std::vector<std::string> keys = golden_keys(path);
    ReportExpect row;
    row.line = line;
    row.file = as_named;
    row.path = path;
    row.pass = at.pass;
    row.ms = at.ms;
    row.screen = shown;
    std::string message =
        "script line " + std::to_string(line) + ": expect " + cli_shown(as_named, 0) + ": ";
    auto fail = [&](const std::string &why) {
        row.message = why;
        report_expect(row);
        failed(why);
        return false;
    };
    // One golden for two screens cannot pass: say so rather than keep the last.
    if (updating)
        for (const std::string &k : keys) {
            const auto at_key = expected_at.find(k);
            if (at_key == expected_at.end()) continue;
            const Expected &before = expected[at_key->second];
            if (before.screen.w == shown.w && before.screen.h == shown.h &&
                before.screen.px == shown.px)
                break;
            failed_goldens.insert(keys.begin(), keys.end());
            row.accept = shown;
            return fail(message + "script line " + std::to_string(before.line) +
                        " expected the same file (" + cli_shown(before.file, 0) +
                        ") of another screen; one golden cannot hold both");
        }
    const std::string unusable = read_golden(path, in.w, in.h, golden, &row.golden_png);
    // A golden with every pixel left out would pass whatever the screen.
    if (unusable.empty() && all_transparent(golden)) {
        std::fprintf(stderr,
                     "%s: %severy pixel of the golden is transparent (alpha 0), so it could not "
                     "fail\n",
                     options_program(), message.c_str());
        golden_ending(2);
        std::exit(2);
    }
    const pic::Difference differ = unusable.empty() ? compare(shown, golden) : pic::Difference{};
    const bool held = unusable.empty() && differ.count == 0;
    row.accept = accepted(shown, unusable.empty() ? &golden : nullptr);
    if (unusable.empty()) row.diff = difference(shown, golden);
    // A FIFO, device or folder in its place is never written over.
    const bool writes = updating && !held && !not_picture(path);
    if (writes) {
        write_or_stop(path, row.accept);
        std::fprintf(stderr, "%s: wrote %s\n", options_program(), cli_shown(path, 0).c_str());
        keys = golden_keys(path); // written, it has an inode (a new one if replaced)
        row.message = "written from the screen (HWTEST_UPDATE=1)";
    }
    if (held || writes) {
        if (!any_of_keys(failed_goldens, keys)) remove_difference(path);
        if (updating) {
            expected.push_back({line, as_named, shown});
            for (const std::string &k : keys)
                expected_at.emplace(k, expected.size() - 1);
        }
        if (held && options_verbose())
            std::fprintf(stderr, "%s: script line %zu: expect %s matched at pass %lu, %lu ms\n",
                         options_program(), line, cli_shown(as_named, 0).c_str(), at.pass, at.ms);
        row.passed = true;
        report_expect(row);
        return true;
    }
    failed_goldens.insert(keys.begin(), keys.end());
    if (!unusable.empty()) return fail(message + unusable);
    // Where on the screen, whatever the part compared.
    const int x = differ.x, y = differ.y;
    message += std::to_string(differ.count) +
               (differ.count == 1 ? " pixel differs" : " pixels differ") + ", first at (" +
               std::to_string(x + in.x) + ", " + std::to_string(y + in.y) + "): wanted " +
               rgb_text(golden.at(x, y)) + ", got " + rgb_text(shown.at(x, y));
    write_difference(path, as_named, shown, row.diff, message, row);
    return fail(message);
}

bool golden_expect_flash(size_t line, const std::string &path, const std::string &as_named,
                         const unsigned char *flash) {
    const bool updating = options_update();
    const std::string message =
        "script line " + std::to_string(line) + ": expect-flash " + cli_shown(as_named, 0) + ": ";
    const std::string now(reinterpret_cast<const char *>(flash),
                          flash_image_length(flash, SPIFLASH_SIZE));
    std::vector<std::string> keys = golden_keys(path);
    // One image for two flashes cannot pass: say so rather than keep the last.
    if (updating)
        for (const std::string &k : keys) {
            const auto at_key = expected_flash_at.find(k);
            if (at_key == expected_flash_at.end()) continue;
            const ExpectedFlash &before = expected_flashes[at_key->second];
            if (before.image == now) break;
            failed(message + "script line " + std::to_string(before.line) +
                   " expected the same file (" + cli_shown(before.file, 0) +
                   ") of another flash; one image cannot hold both");
            return false;
        }
    std::string image;
    bool too_long = false;
    struct stat st;
    const bool missing = stat(path.c_str(), &st) != 0 && errno == ENOENT;
    const std::string unusable = flash_image_read(path, image, &too_long);
    // A longer image can never be the flash: the script is wrong.
    if (too_long) {
        std::fprintf(stderr, "%s: %s%s\n", options_program(), message.c_str(), unusable.c_str());
        golden_ending(2);
        std::exit(2);
    }
    // Every byte of the flash against the image's, erased past its end.
    size_t count = 0, first = 0;
    if (unusable.empty())
        for (size_t at = 0; at < SPIFLASH_SIZE; ++at) {
            const unsigned char want = at < image.size() ? u8(image[at]) : 0xFF;
            if (flash[at] == want) continue;
            if (count++ == 0) first = at;
        }
    const bool held = unusable.empty() && count == 0;
    const std::string got = got_bin(path);
    const bool writes = updating && !held && !not_picture(path);
    if (writes) {
        errno = 0;
        if (!flash_image_write(path, flash)) {
            std::fprintf(stderr, "%s: %s: %s\n", options_program(), cli_shown(path, 0).c_str(),
                         errno ? std::strerror(errno) : "cannot write the image");
            golden_ending(1);
            std::exit(1);
        }
        std::fprintf(stderr, "%s: wrote %s\n", options_program(), cli_shown(path, 0).c_str());
        keys = golden_keys(path);
    }
    if (held || writes) {
        if (!any_of_keys(failed_goldens, keys)) std::remove(got.c_str());
        if (updating) {
            expected_flashes.push_back({line, as_named, now});
            for (const std::string &k : keys)
                expected_flash_at.emplace(k, expected_flashes.size() - 1);
        }
        if (held && options_verbose())
            std::fprintf(stderr, "%s: script line %zu: expect-flash %s matched\n",
                         options_program(), line, cli_shown(as_named, 0).c_str());
        return true;
    }
    failed_goldens.insert(keys.begin(), keys.end());
    std::string why = message;
    if (!unusable.empty())
        why += unusable + (missing ? " (HWTEST_UPDATE=1 writes it from the flash)" : "");
    else
        why += std::to_string(count) + (count == 1 ? " byte differs" : " bytes differ") +
               ", first at " + hex(first, 6) + ": wanted " +
               hex(first < image.size() ? u8(image[first]) : 0xFF, 2) + ", got " +
               hex(flash[first], 2);
    errno = 0;
    if (flash_image_write(got, flash))
        why += "; the flash is in " + cli_shown(got_bin(as_named), 0);
    else
        why += "; cannot write " + cli_shown(got, 0) + ": " +
               (errno ? std::strerror(errno) : "cannot write the image");
    failed(why + "; HWTEST_UPDATE=1 accepts the flash as the new image");
    return false;
}

void golden_report_failures() {
    if (failures.empty()) return;
    for (const std::string &f : failures)
        std::fprintf(stderr, "%s: %s\n", options_program(), f.c_str());
    write_report(1);
    std::fflush(nullptr);
    std::_Exit(1);
}
