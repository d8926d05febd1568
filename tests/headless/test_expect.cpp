// Golden pictures in scripts: `expect FILE` against the screen, the
// pictures a failing one leaves, and HWTEST_UPDATE writing goldens.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "headless_run.h"
#include "process.h"
#include "target/recording/recording.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "hwtest-headless: script line ";

// The end of a failed expect's line, for the golden NAME.png.
std::string next_steps(const std::string &name) {
    return "; the screen is in " + name + ".got.png, the differing pixels in " + name +
           ".diff.png; HWTEST_UPDATE=1 accepts the screen as the new golden";
}

// A script whose screen after its first pass is known: button 0 held.
const char kHoldOne[] = "down 1\npasses 1\n";

// HWTEST_UPDATE for the runs inside one test.
struct Update {
    explicit Update(const char *value) { setenv("HWTEST_UPDATE", value, 1); }
    ~Update() { unsetenv("HWTEST_UPDATE"); }
};

// The screen of `script` as a golden file, written by the runner's own shot.
std::vector<rec::Rgb> golden_of(const std::string &script, const std::string &file) {
    const Ran r = run_headless(script + "shot " + file + "\n", file + "_make");
    EXPECT_EQ(r.status, 0) << r.err;
    return read_png(file);
}

bool same_rgb(rec::Rgb a, rec::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

bool same_picture(const std::vector<rec::Rgb> &a, const std::vector<rec::Rgb> &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_rgb);
}

std::string mtime(const std::string &file) {
    return std::to_string(fs::last_write_time(file).time_since_epoch().count());
}

// The file's bytes; empty when it cannot be read.
std::string bytes_of(const std::string &file) {
    std::stringstream s;
    s << std::ifstream(file, std::ios::binary).rdbuf();
    return s.str();
}

TEST(Expect, EqualGoldenPassesAndLeavesNothingBeside) {
    const std::string dir = test_folder(), golden = dir + "/g.png";
    golden_of(kHoldOne, golden);
    const Ran r = run_headless(std::string(kHoldOne) + "expect " + golden + "\n", dir + "/run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir + "/g.got.png"));
    EXPECT_FALSE(fs::exists(dir + "/g.diff.png"));
}

// One pixel of the golden changed: the message names it, the got picture
// is the screen, the diff marks exactly that pixel over the dimmed golden.
TEST(Expect, GoldenChangedInOnePixelFailsWithItsPicturesAndStatusOne) {
    const std::string dir = test_folder(), golden = dir + "/g.png";
    std::vector<rec::Rgb> want = golden_of(kHoldOne, golden);
    ASSERT_FALSE(want.empty());
    const std::vector<rec::Rgb> screen = want;
    const int x = 17, y = 41;
    want[size_t(y * LCD_WIDTH + x)] = {8, 200, 16};
    ASSERT_TRUE(rec::write_rgb_png(golden, want));

    // Screen and golden swap roles in the second expect: every failure is
    // reported at the end, in script order, and the script goes on.
    const std::string script = std::string(kHoldOne) + "expect " + golden + "\nexpect " + dir +
                               "/same.png\nshot " + dir + "/after.png\n";
    golden_of(kHoldOne, dir + "/same.png");
    const Ran r = run_headless(script, dir + "/run");
    EXPECT_EQ(r.status, 1);
    const rec::Rgb got = screen[size_t(y * LCD_WIDTH + x)];
    EXPECT_EQ(r.err, kPrefix + "3: expect " + golden +
                         ": 1 pixel differs, first at (17, 41): wanted (8, 200, 16), got (" +
                         std::to_string(got.r) + ", " + std::to_string(got.g) + ", " +
                         std::to_string(got.b) + ")" + next_steps(dir + "/g") + "\n");
    EXPECT_TRUE(fs::exists(dir + "/after.png")) << "the script went on";

    EXPECT_TRUE(same_picture(read_png(dir + "/g.got.png"), read_png(dir + "/same.png")))
        << "g.got.png is the screen";
    const std::vector<rec::Rgb> diff = read_png(dir + "/g.diff.png");
    ASSERT_EQ(diff.size(), want.size());
    int marked = 0, dimmed = 0;
    for (size_t i = 0; i < diff.size(); ++i) {
        const rec::Rgb dim{uint8_t(want[i].r / 4), uint8_t(want[i].g / 4), uint8_t(want[i].b / 4)};
        if (same_rgb(diff[i], {255, 0, 255}))
            ++marked;
        else if (same_rgb(diff[i], dim))
            ++dimmed;
    }
    EXPECT_TRUE(same_rgb(diff[size_t(y * LCD_WIDTH + x)], {255, 0, 255}));
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(dimmed, int(diff.size()) - 1);
}

TEST(Expect, ManyDifferingPixelsAreCountedAndTheFirstIsInReadingOrder) {
    const std::string dir = test_folder(), golden = dir + "/g.png";
    golden_of("passes 1\n", golden); // no button held
    // The held button shows as a 1 in place of a 0: many pixels differ.
    const Ran r = run_headless(std::string(kHoldOne) + "expect " + golden + "\n", dir + "/run");
    EXPECT_EQ(r.status, 1);
    const std::vector<rec::Rgb> g = read_png(golden), s = read_png(dir + "/g.got.png");
    ASSERT_FALSE(g.empty());
    ASSERT_FALSE(s.empty());
    size_t n = 0, first = 0;
    for (size_t i = 0; i < g.size(); ++i)
        if (!same_rgb(g[i], s[i]) && n++ == 0) first = i;
    ASSERT_GT(n, 1u);
    const auto rgb = [](rec::Rgb c) {
        return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
               ")";
    };
    EXPECT_EQ(r.err, kPrefix + "3: expect " + golden + ": " + std::to_string(n) +
                         " pixels differ, first at (" + std::to_string(first % LCD_WIDTH) + ", " +
                         std::to_string(first / LCD_WIDTH) + "): wanted " + rgb(g[first]) +
                         ", got " + rgb(s[first]) + next_steps(dir + "/g") + "\n");
}

struct Unusable {
    const char *name;
    const char *file;
    void (*make)(const std::string &path);
    const char *reason;
};

const Unusable kUnusable[] = {
    {"Missing", "missing.png", [](const std::string &) {},
     "cannot read it: No such file or directory (HWTEST_UPDATE=1 writes it from the screen)"},
    {"NotAPicture", "text.png", [](const std::string &p) { std::ofstream(p) << "passes 1\n"; },
     "not a PNG picture"},
    {"Truncated", "cut.png",
     [](const std::string &p) {
         golden_of("", p);
         fs::resize_file(p, 100);
     },
     "not a PNG picture"},
    {"OtherSize", "small.png",
     [](const std::string &p) {
         png_image img{};
         img.version = PNG_IMAGE_VERSION;
         img.width = 32;
         img.height = 24;
         img.format = PNG_FORMAT_RGB;
         const std::vector<uint8_t> px(32 * 24 * 3, 0);
         png_image_write_to_file(&img, p.c_str(), 0, px.data(), 0, nullptr);
     },
     "the picture is 32 x 24, not 320 x 240"},
    {"AFolder", "folder.png", [](const std::string &p) { fs::create_directory(p); },
     "cannot read it: Is a directory"},
    // Read as a file, a FIFO with no writer would block the run for ever.
    {"AFifo", "fifo.png", [](const std::string &p) { mkfifo(p.c_str(), 0644); },
     "cannot read it: a FIFO, not a regular file"},
};

void PrintTo(const Unusable &u, std::ostream *os) { *os << u.name; }

class ExpectUnusable : public ::testing::TestWithParam<Unusable> {};

// A golden that cannot be compared fails its expect by name and reason;
// nothing is written in its place or beside it.
TEST_P(ExpectUnusable, FailsNamingTheFileAndWritesNothing) {
    const std::string dir = test_folder() + "/g", path = dir + "/" + GetParam().file;
    fs::create_directories(dir);
    GetParam().make(path);
    const auto before = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    const Ran r = run_headless("passes 1\nexpect " + path + "\n", dir + "/../run");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPrefix + "2: expect " + path + ": " + GetParam().reason + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), before);
}

INSTANTIATE_TEST_SUITE_P(Goldens, ExpectUnusable, ::testing::ValuesIn(kUnusable),
                         [](const auto &p) { return std::string(p.param.name); });

// A PNG chunk: its length (the data's own unless `claimed`), type, data, CRC.
std::string png_chunk(const std::string &type, const std::string &data, uint32_t claimed = 0) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : type + data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    const auto big_endian = [](uint32_t v) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((v >> shift) & 0xFF);
        return out;
    };
    return big_endian(claimed ? claimed : uint32_t(data.size())) + type + data + big_endian(crc);
}

// A golden is read in little memory whatever its chunks claim: a chunk
// claiming 2 GB in a file of a few bytes fails as no picture, at once;
// chunks besides the picture's are passed over in a good golden.
TEST(Expect, GoldenWhoseChunkClaimsGigabytesIsReadInLittleMemory) {
    const std::string dir = test_folder(), good = dir + "/good.png";
    golden_of(kHoldOne, good);
    const std::string picture = bytes_of(good);
    ASSERT_GT(picture.size(), 33u);
    const std::string head = picture.substr(0, 33); // signature and IHDR
    const std::string text = std::string("Comment\0", 8) + std::string(80, 'x');
    struct Case {
        const char *name;
        std::string bytes;
        const char *reason; // null when the golden holds
    } const cases[] = {
        {"tEXt", head + png_chunk("tEXt", text, 0x7FFFFFFF), "not a PNG picture"},
        {"zTXt", head + png_chunk("zTXt", text, 0x7FFFFFFF), "not a PNG picture"},
        {"iTXt", head + png_chunk("iTXt", text, 0x7FFFFFFF), "not a PNG picture"},
        {"iCCP", head + png_chunk("iCCP", text, 0x7FFFFFFF), "not a PNG picture"},
        {"private", head + png_chunk("prIv", text, 0x7FFFFFFF), "not a PNG picture"},
        {"text and private chunks in a good golden",
         head + png_chunk("tEXt", text) + png_chunk("prIv", text) + picture.substr(33), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string golden = dir + "/g.png";
        std::ofstream(golden, std::ios::binary) << c.bytes;
        long max_kb = 0;
        const Ran r =
            run_headless(std::string(kHoldOne) + "expect " + golden + "\n", dir + "/run", &max_kb);
        if (c.reason) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, kPrefix + "3: expect " + golden + ": " + c.reason + "\n");
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        }
        EXPECT_LT(max_kb, 256 * 1024) << "KB held";
    }
}

// HWTEST_UPDATE=1: a missing golden is created, a different one refreshed,
// an equal one left alone; each file written is listed, and the run passes.
TEST(Expect, UpdateCreatesAndRefreshesGoldensAndListsThem) {
    const std::string dir = test_folder();
    const std::string missing = dir + "/new.png", stale = dir + "/stale.png",
                      fresh = dir + "/fresh.png";
    golden_of("passes 1\n", stale);
    golden_of(kHoldOne, fresh);
    const std::string fresh_time = mtime(fresh);
    const std::string script = std::string(kHoldOne) + "expect " + missing + "\nexpect " + stale +
                               "\nexpect " + fresh + "\n";
    {
        const Update update("1");
        const Ran r = run_headless(script, dir + "/run");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err,
                  "hwtest-headless: wrote " + missing + "\nhwtest-headless: wrote " + stale + "\n");
    }
    EXPECT_EQ(mtime(fresh), fresh_time) << "an equal golden is not rewritten";
    EXPECT_FALSE(fs::exists(dir + "/stale.got.png"));
    const Ran again = run_headless(script, dir + "/again");
    EXPECT_EQ(again.status, 0) << "the written goldens hold:\n" << again.err;
    EXPECT_EQ(again.err, "");
}

// A failure's got and diff pictures go once the golden holds again, by an
// update or by a passing run, so no stale picture sits beside a good golden.
TEST(Expect, StalePicturesOfAFailureGoWhenTheGoldenHolds) {
    const std::string dir = test_folder(), golden = dir + "/g.png";
    golden_of("passes 1\n", golden);
    const std::string script = std::string(kHoldOne) + "expect " + golden + "\n";
    for (const char *mend : {"update", "pass"}) {
        SCOPED_TRACE(mend);
        if (std::string(mend) == "pass") golden_of("passes 1\n", golden);
        ASSERT_EQ(run_headless(script, dir + "/fail").status, 1);
        ASSERT_TRUE(fs::exists(dir + "/g.got.png") && fs::exists(dir + "/g.diff.png"));
        if (std::string(mend) == "update") {
            const Update update("1");
            EXPECT_EQ(run_headless(script, dir + "/update").status, 0);
        } else {
            golden_of(kHoldOne, golden);
            EXPECT_EQ(run_headless(script, dir + "/pass").status, 0);
        }
        EXPECT_FALSE(fs::exists(dir + "/g.got.png"));
        EXPECT_FALSE(fs::exists(dir + "/g.diff.png"));
    }
}

// One golden expected of two different screens can never pass: updating
// says so instead of keeping the last and passing.
TEST(Expect, UpdateOfOneGoldenFromTwoScreensFails) {
    const std::string dir = test_folder(), golden = dir + "/g.png";
    const Update update("1");
    const Ran r = run_headless("expect " + golden + "\n" + kHoldOne + "expect " + golden + "\n",
                               dir + "/run");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hwtest-headless: wrote " + golden + "\n" + kPrefix + "4: expect " + golden +
                         ": script line 1 expected the same file (" + golden +
                         ") of another screen; one golden cannot hold both\n");
}

// A failed expect's pictures stay when a later expect of the same file
// holds in the same run: that run did not hold throughout.
TEST(Expect, FailurePicturesStayWhenALaterExpectOfTheSameFileHolds) {
    const std::string dir = test_folder(), golden = dir + "/g.png";
    golden_of("passes 1\n", golden);
    const Ran r = run_headless(std::string(kHoldOne) + "expect " + golden + "\nup 1\npasses 1\n" +
                                   "expect " + dir + "/./g.png\n",
                               dir + "/run");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(kPrefix + "3: expect " + golden + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/g.got.png"));
    EXPECT_TRUE(fs::exists(dir + "/g.diff.png"));
}

TEST(Expect, UpdateOtherThanOneOrZeroIsTurnedDown) {
    const std::string dir = test_folder();
    for (const char *value : {"yes", "2", " 1"}) {
        const Update update(value);
        const Ran r = run_headless("expect " + dir + "/g.png\n", dir + "/run");
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(r.err, std::string("hwtest-headless: HWTEST_UPDATE must be 1 (or 0, or unset), "
                                     "got '") +
                             value + "'\n");
    }
    const Update off("0");
    const Ran r = run_headless("expect " + dir + "/g.png\n", dir + "/run");
    EXPECT_EQ(r.status, 1) << "0 compares as when unset";
    EXPECT_FALSE(fs::exists(dir + "/g.png"));
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files written beyond this size fail as on a full disk (EFBIG, the
// signal ignored), for the runs inside one test; 1 KB is less than any
// picture of the screen.
struct FullDisk {
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit full = old;
        full.rlim_cur = 1024;
        setrlimit(RLIMIT_FSIZE, &full);
        signal(SIGXFSZ, SIG_IGN);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, SIG_DFL);
    }
    rlimit old{};
};

// A picture's target, and what writing it leaves: the old file, if any, as
// it was on failure; the new screen whole on success; nothing else beside.
struct Target {
    const char *name;
    bool old_file;  // a picture of another screen is there before
    bool full_disk; // writes fail with EFBIG
    void (*make)(const std::string &dir, const std::string &path);
    const char *why; // the failure's reason; null when the picture is written
};

const Target kTargets[] = {
    {"ExistingFileIsReplaced", true, false, nullptr, nullptr},
    {"NewFile", false, false, nullptr, nullptr},
    {"FullDiskKeepsTheOldFile", true, true, nullptr, "File too large"},
    {"FullDiskLeavesNoFile", false, true, nullptr, "File too large"},
    {"ReadOnlyFolderKeepsTheOldFile", true, false,
     [](const std::string &dir, const std::string &) { chmod(dir.c_str(), 0555); },
     "Permission denied"},
    {"FolderAsTarget", false, false,
     [](const std::string &, const std::string &path) { fs::create_directory(path); },
     "Is a directory"},
};

void PrintTo(const Target &t, std::ostream *os) { *os << t.name; }

class PictureTarget : public ::testing::TestWithParam<Target> {};

// `shot` and an updated golden are written whole or not at all: a failure
// stops the run naming the file and why, and leaves the folder as it was.
TEST_P(PictureTarget, IsWrittenWholeOrNotAtAllByShotAndUpdate) {
    const Target &t = GetParam();
    const std::string top = test_folder();
    for (const char *command : {"shot", "expect"}) {
        SCOPED_TRACE(command);
        const std::string dir = top + "/" + command, path = dir + "/g.png";
        fs::create_directories(dir);
        if (t.old_file) golden_of("passes 1\n", path);
        if (t.make) t.make(dir, path);
        // Root writes into a read-only folder: the program runs without that
        // privilege then.
        const bool as_root = t.make && t.old_file && geteuid() == 0;
        if (t.make && t.old_file && !as_root && access(dir.c_str(), W_OK) == 0) {
            chmod(dir.c_str(), 0755);
            GTEST_SKIP() << "a read-only folder keeps no file out for this user";
        }
        const std::string before = bytes_of(path);
        const std::vector<std::string> names = names_in(dir);
        Ran r{};
        {
            const Update update("1");
            std::optional<FullDisk> full;
            if (t.full_disk) full.emplace();
            r = run_headless(std::string(kHoldOne) + command + " " + path + "\n", top + "/run",
                             nullptr, as_root ? without_override() : std::vector<std::string>{});
        }
        chmod(dir.c_str(), 0755);
        if (t.why) {
            EXPECT_EQ(r.status, 1);
            // A folder is no golden to compare with or to write over.
            const bool unreadable = std::string(command) == "expect" && t.make && !t.old_file;
            EXPECT_EQ(r.err, unreadable ? kPrefix + "3: expect " + path +
                                              ": cannot read it: " + t.why + "\n"
                                        : "hwtest-headless: " + path + ": " + t.why + "\n");
            EXPECT_EQ(bytes_of(path), before) << "the file there is as it was";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, std::string(command) == "shot"
                                 ? ""
                                 : "hwtest-headless: wrote " + path + "\n");
            EXPECT_TRUE(same_picture(read_png(path), golden_of(kHoldOne, top + "/want_" + command)))
                << "the new screen, whole";
        }
        EXPECT_EQ(names_in(dir), t.why || t.old_file ? names : std::vector<std::string>{"g.png"})
            << "nothing left beside";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureTarget, ::testing::ValuesIn(kTargets),
                         [](const auto &p) { return std::string(p.param.name); });

// A golden that is a symbolic link (relative, through a second link) is
// updated where the links lead: the links stay, and the target is
// replaced whole, beside itself.
TEST(Expect, UpdateOfALinkedGoldenWritesItsTargetAndKeepsTheLinks) {
    const std::string dir = test_folder();
    fs::create_directories(dir + "/goldens");
    const std::string target = dir + "/goldens/real.png", link = dir + "/link.png",
                      hop = dir + "/goldens/hop.png";
    golden_of("passes 1\n", dir + "/old.png");
    fs::rename(dir + "/old.png", target);
    fs::create_symlink("real.png", hop);
    fs::create_symlink("goldens/hop.png", link);
    {
        const Update update("1");
        const Ran r = run_headless(std::string(kHoldOne) + "expect " + link + "\n", dir + "/run");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "hwtest-headless: wrote " + link + "\n");
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(hop));
    EXPECT_EQ(fs::read_symlink(link), "goldens/hop.png");
    EXPECT_TRUE(same_picture(read_png(target), golden_of(kHoldOne, dir + "/want.png")))
        << "the target holds the new screen";
    EXPECT_EQ(names_in(dir + "/goldens"), (std::vector<std::string>{"hop.png", "real.png"}))
        << "nothing left beside the target";
    const Ran again = run_headless(std::string(kHoldOne) + "expect " + link + "\n", dir + "/again");
    EXPECT_EQ(again.status, 0) << again.err;
}

// A failed expect's got and diff pictures on a full disk: the failure says
// it could not write them, and no part of them is left.
TEST(Expect, DifferencePicturesOnAFullDiskAreNamedAndLeaveNothing) {
    const std::string dir = test_folder(), golden = dir + "/g.png";
    golden_of("passes 1\n", golden);
    const std::string before = bytes_of(golden);
    const std::vector<std::string> names = names_in(dir);
    Ran r{};
    {
        const FullDisk full;
        r = run_headless(std::string(kHoldOne) + "expect " + golden + "\n", dir + "/run");
    }
    EXPECT_EQ(r.status, 1);
    const std::string tail = "; cannot write " + dir + "/g.got.png: File too large; cannot write " +
                             dir + "/g.diff.png: File too large" +
                             "; HWTEST_UPDATE=1 accepts the screen as the new golden\n";
    ASSERT_GE(r.err.size(), tail.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    std::vector<std::string> after = names_in(dir);
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string &n) { return n.rfind("run_", 0) == 0; }),
                after.end());
    EXPECT_EQ(after, names);
    EXPECT_EQ(bytes_of(golden), before);
}

// Runs the program in the folder `dir` with the argument `arg` and the
// file `script_file` on its standard input, its standard error to `err`;
// its exit status.
int run_in(const std::string &dir, const std::string &arg, const std::string &script_file,
           const std::string &err = "/dev/null") {
    harness::Spawn s;
    s.args = {HEADLESS_PATH, arg};
    s.in = script_file;
    s.out = "";
    s.err = err;
    s.dir = dir;
    return harness::run(s).code();
}

// Updating, one golden expected of two screens fails naming both lines
// however the second expect spells the file, whether it was there before
// (and held for the first) or was written by the first.
TEST(Expect, UpdateOfOneGoldenFromTwoScreensFailsHoweverItIsSpelt) {
    const std::string dir = test_folder();
    fs::create_directories(dir + "/sub");
    const std::string spellings[] = {"g.png", "./g.png", "sub/../g.png", dir + "/g.png",
                                     dir + "/sub/.././g.png"};
    for (const bool existed : {false, true})
        for (const std::string &second : spellings) {
            SCOPED_TRACE(second + (existed ? ", the golden there before" : ", no golden before"));
            fs::remove(dir + "/g.png");
            if (existed) golden_of("passes 1\n", dir + "/g.png");
            std::ofstream(dir + "/s.txt") << "passes 1\nexpect g.png\n"
                                          << kHoldOne << "expect " << second << "\n";
            const Update update("1");
            const std::string err = dir + "/err.txt";
            EXPECT_EQ(run_in(dir, dir + "/s.txt", "/dev/null", err), 1);
            const std::string wrote = existed ? "" : "hwtest-headless: wrote " + dir + "/g.png\n";
            std::stringstream got;
            got << std::ifstream(err).rdbuf();
            EXPECT_EQ(got.str(), wrote + kPrefix + "5: expect " + second +
                                     ": script line 2 expected the same file (g.png) of "
                                     "another screen; one golden cannot hold both\n");
            const Ran plain = run_headless("passes 1\nexpect " + dir + "/g.png\n", dir + "/plain");
            EXPECT_EQ(plain.status, 0) << "the golden is still the first screen\n" << plain.err;
        }
}

// A script file names its pictures from its own folder, wherever it is run
// from; a script on standard input, from the current folder.
TEST(Expect, PicturesAreNamedFromTheScriptFilesFolderOrTheCurrentOne) {
    const std::string dir = test_folder(), scripts = dir + "/scripts",
                      elsewhere = dir + "/elsewhere";
    fs::create_directories(scripts + "/pictures");
    fs::create_directories(elsewhere + "/pictures");
    const std::string script = scripts + "/s.txt";
    std::ofstream(script) << kHoldOne << "shot pictures/shot.png\nexpect pictures/g.png\n";
    struct Case {
        const char *how;
        std::string arg, folder; // the argument; where the pictures are
    } const cases[] = {
        {"the file by its full name", script, scripts},
        {"the file by a name with a folder", "../scripts/s.txt", scripts},
        {"standard input", "-", elsewhere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const std::string other = c.folder == scripts ? elsewhere : scripts;
        for (const char *f : {"/pictures/shot.png", "/pictures/g.png"}) {
            fs::remove(c.folder + f);
            fs::remove(other + f);
        }
        golden_of(kHoldOne, c.folder + "/pictures/g.png");
        EXPECT_EQ(run_in(elsewhere, c.arg, script), 0) << "its expect found its golden";
        EXPECT_TRUE(fs::exists(c.folder + "/pictures/shot.png"));
        EXPECT_FALSE(fs::exists(other + "/pictures/shot.png"));
    }
}

// A firmware that returns from main instead of calling PWR_Shutdown still
// has its failed expect told, and the run fails.
TEST(Expect, FailureFailsTheRunOfAFirmwareReturningFromMain) {
    const std::string dir = test_folder(), script = dir + "/s.txt";
    std::ofstream(script) << "passes 1\nexpect missing.png\ndown 1\npasses 1\n";
    const std::string err = dir + "/err.txt";
    harness::Spawn s;
    s.args = {RETURNING_PATH, script};
    s.out = "";
    s.err = err;
    const harness::Ended e = harness::run(s);
    ASSERT_EQ(e.why, "");
    EXPECT_EQ(e.code(), 1) << e.describe();
    const std::string got = harness::file_text(err);
    EXPECT_EQ(got, "returning_firmware: script line 2: expect missing.png: cannot read it: No "
                   "such file or directory (HWTEST_UPDATE=1 writes it from the screen)\n");
}

} // namespace
