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
#include "target/transmitter/options.h"
#include "target/transmitter/outside.h"

namespace {

// One line for each `expect` that failed, reported when the program ends.
std::vector<std::string> failures;

void failed(const std::string &message) {
    if (failures.empty()) std::atexit(golden_report_failures);
    failures.push_back(message);
}

// A picture that cannot be written stops the run: its file and the reason.
void write_or_stop(const std::string &path, const pic::Picture &p) {
    errno = 0;
    if (pic::save(path, p)) return;
    const char *why = errno ? std::strerror(errno) : "cannot write the picture";
    std::fprintf(stderr, "%s: %s: %s\n", options_program(), cli_shown(path, 0).c_str(), why);
    std::exit(1);
}

// A FIFO, a device or a folder in a golden's place is no picture: it
// would block, or be replaced.
bool not_picture(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && not_regular(st);
}

// The golden picture at path into `golden`; empty, or why it cannot be used.
std::string read_golden(const std::string &path, pic::Picture &golden) {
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
    int w = 0, h = 0;
    const pic::Read r = pic::read(f, golden, &w, &h);
    std::fclose(f);
    if (r == pic::Read::OtherSize)
        return "the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", not " +
               std::to_string(pic::kWidth) + " x " + std::to_string(pic::kHeight);
    if (r != pic::Read::Ok) return "not a PNG picture";
    return "";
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
void write_difference(const std::string &path, const std::string &as_named,
                      const pic::Picture &golden, const pic::Picture &shown, std::string &message) {
    const std::string got = beside(path, ".got.png"), diff = beside(path, ".diff.png");
    bool both = true;
    for (const std::string &file : {got, diff}) {
        errno = 0;
        const bool ok = pic::save(file, file == got ? shown : pic::difference(shown, golden));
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
    pic::Picture screen;
};
std::vector<Expected> expected;
std::map<std::string, size_t> expected_at; // by golden_keys

// Goldens an expect failed in this run: their got and diff pictures stay.
std::set<std::string> failed_goldens;

} // namespace

void golden_start() { options_update(); }

void golden_expect(size_t line, const std::string &path, const std::string &as_named,
                   const pic::Picture &shown) {
    const bool updating = options_update();
    static pic::Picture golden;
    std::vector<std::string> keys = golden_keys(path);
    std::string message =
        "script line " + std::to_string(line) + ": expect " + cli_shown(as_named, 0) + ": ";
    // One golden for two screens cannot pass: say so rather than keep the last.
    if (updating)
        for (const std::string &k : keys) {
            const auto at = expected_at.find(k);
            if (at == expected_at.end()) continue;
            const Expected &before = expected[at->second];
            if (before.screen.px == shown.px) break;
            failed_goldens.insert(keys.begin(), keys.end());
            failed(message + "script line " + std::to_string(before.line) +
                   " expected the same file (" + cli_shown(before.file, 0) +
                   ") of another screen; one golden cannot hold both");
            return;
        }
    const std::string unusable = read_golden(path, golden);
    const pic::Difference differ =
        unusable.empty() ? pic::compare(shown, golden) : pic::Difference{};
    const bool held = unusable.empty() && differ.count == 0;
    // A FIFO, device or folder in its place is never written over.
    const bool writes = updating && !held && !not_picture(path);
    if (writes) {
        write_or_stop(path, shown);
        std::fprintf(stderr, "%s: wrote %s\n", options_program(), cli_shown(path, 0).c_str());
        keys = golden_keys(path); // written, it has an inode (a new one if replaced)
    }
    if (held || writes) {
        if (!any_of_keys(failed_goldens, keys)) remove_difference(path);
        if (updating) {
            expected.push_back({line, as_named, shown});
            for (const std::string &k : keys)
                expected_at.emplace(k, expected.size() - 1);
        }
        return;
    }
    failed_goldens.insert(keys.begin(), keys.end());
    if (!unusable.empty()) {
        failed(message + unusable);
        return;
    }
    const int x = differ.x, y = differ.y;
    message += std::to_string(differ.count) +
               (differ.count == 1 ? " pixel differs" : " pixels differ") + ", first at (" +
               std::to_string(x) + ", " + std::to_string(y) + "): wanted " +
               rgb_text(golden.at(x, y)) + ", got " + rgb_text(shown.at(x, y));
    write_difference(path, as_named, golden, shown, message);
    failed(message);
}

void golden_report_failures() {
    if (failures.empty()) return;
    for (const std::string &f : failures)
        std::fprintf(stderr, "%s: %s\n", options_program(), f.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}
