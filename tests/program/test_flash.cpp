// The SPI flash on the window and headless: its rules as a table of cases
// run by a firmware of its own (flash/flash_table.c), the ranges past the
// end that end a program, a flash kept in a file (HWTEST_FLASH) by a
// program that counts its starts (flash/flash_count.c), flash images in
// scripts, and a session recorded with a flash file replayed headless.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "screen/qvga/lcd_string.h"
#include "target.h"
#include "target/recording/recording.h"
#include "test_folder.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait
const std::vector<std::string> kUnset = {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_WATCHDOG",
                                         "HWTEST_FLASH", "HWTEST_SCALE"};

std::string window_build(const std::string &firmware) { return FLASH_DIR "/" + firmware; }
std::string headless_build(const std::string &firmware) {
    return window_build(firmware) + "-headless";
}

struct Ran {
    int status; // exit status; -1 when it did not end by itself
    std::string out, err;
};

// A program run to its end (bounded) in `dir`, on the private X server, a
// script on its standard input (headless); its output kept in the folder.
Ran run(const std::vector<std::string> &args, const std::string &dir,
        const std::vector<std::string> &env = {}, const std::string &script = "") {
    Spawn s;
    s.args = args;
    std::vector<std::string> set = env;
    set.push_back(std::string("DISPLAY=") + DisplayString(private_display()));
    s.env = environment(set, kUnset);
    s.dir = dir;
    s.in = dir + "/script.txt";
    std::ofstream(s.in) << script;
    s.out = dir + "/stdout.txt";
    s.err = dir + "/stderr.txt";
    const Ended e = harness::run(s, kWait);
    if (!e.why.empty()) return {-1, "", e.why};
    return {e.code(), file_text(s.out), file_text(s.err)};
}

std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A whole flash: `image` from address 0, erased after.
std::string flash_of(const std::string &image) {
    return image + std::string(SPIFLASH_SIZE - image.size(), '\xFF');
}

// "" when the file holds exactly `want`, else where it first differs (a
// flash is too long to print whole).
std::string differs(const std::string &path, const std::string &want) {
    const std::string got = bytes_of(path);
    if (got == want) return "";
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    char text[160];
    std::snprintf(text, sizeof text, "%s: %zu bytes, %zu wanted; first difference at 0x%06zX",
                  path.c_str(), got.size(), want.size(), at);
    return text;
}

// The start count flash_count keeps at address 0.
std::string count_image(unsigned n) { return {char(n), '\0', '\0', '\0'}; }

// The lines of the table's cases and its summary, from all it printed.
std::string table_lines(const std::string &out) {
    std::istringstream in(out);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ok ", 0) == 0 || line.rfind("FAIL ", 0) == 0 ||
            line.rfind("flash: ", 0) == 0 || line.rfind("fault ", 0) == 0)
            kept += line + "\n";
    return kept;
}

const char kTableHolds[] = "ok starts_erased\n"
                           "ok program_after_erase\n"
                           "ok program_over_programmed_bits\n"
                           "ok erase_sector_holding_address\n"
                           "ok erase_chip\n"
                           "ok ranges_at_the_end\n"
                           "flash: 6 of 6 cases hold\n";

// The firmware's window program on the private display, in `dir`.
std::string start_window(Program &p, const std::string &firmware, const std::string &dir,
                         const std::vector<std::string> &env = {}) {
    Display *d = private_display();
    if (!d) return "no private X server";
    Program::Options o;
    o.path = window_build(firmware);
    o.title = firmware;
    o.env = env;
    o.unset = kUnset;
    o.dir = dir;
    o.out_base = dir + "/window_";
    o.wait = kWait;
    const std::string why = p.start(d, o);
    return why.empty() ? p.focus() : why;
}

// ------------------------------------------------------------ the rules

TEST(FlashTable, HoldsHeadless) {
    const std::string dir = test_folder();
    const Ran r = run({headless_build("flash_table")}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(table_lines(r.out), kTableHolds);
    EXPECT_EQ(r.err, "");
}

TEST(FlashTable, HoldsOnTheWindow) {
    const std::string dir = test_folder();
    Program p;
    ASSERT_EQ(start_window(p, "flash_table", dir), "");
    p.wait_for_output(false, "cases hold");
    EXPECT_EQ(table_lines(file_text(p.stdout_path())), kTableHolds);
    rec::reset();
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "flash: 6 of 6 cases hold\n");
    EXPECT_EQ(p.shows(canvas_image(), kWhole, dir + "/"), "");
    send_close_request(p.display(), p.window());
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
}

// A range past the end (the sum taken without wrapping round) ends the
// program in the call, status 1, naming the call, address and length.
struct Fault {
    const char *name;
    const char *line; // after "PROGRAM: "
};

const Fault kFaults[] = {
    {"write_past_end", "SPIFlash_WriteBytes at address 0x003FFFFE, length 3"},
    {"read_past_end", "SPIFlash_ReadBytes at address 0x00400000, length 1"},
    {"read_wrapping_round", "SPIFlash_ReadBytes at address 0xFFFFFFF0, length 32"},
    {"write_longer_than_the_flash", "SPIFlash_WriteBytes at address 0x00000000, length 4294967295"},
    {"erase_past_end", "SPIFlash_EraseSector at address 0x00400000, length 4096"},
    {"erase_far_past_end", "SPIFlash_EraseSector at address 0xFFFFFFFF, length 4096"},
};

class FlashFault : public ::testing::TestWithParam<Fault> {};

TEST_P(FlashFault, EndsTheProgramNamingTheCall) {
    ASSERT_NE(private_display(), nullptr);
    const std::string dir = test_folder();
    for (const char *firmware : {"flash_table-headless", "flash_table"}) {
        SCOPED_TRACE(firmware);
        const Ran r = run({FLASH_DIR "/" + std::string(firmware)}, dir,
                          {std::string("FLASH_FAULT=") + GetParam().name});
        EXPECT_EQ(r.status, 1) << r.err;
        // The window's key map comes first on standard error.
        const std::string want = std::string(firmware) + ": " + GetParam().line +
                                 ": past the flash's end (0x400000 bytes)\n";
        ASSERT_GE(r.err.size(), want.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - want.size()), want) << r.err;
        EXPECT_EQ(r.err.find(": past the flash's end"), r.err.rfind(": past the flash's end"));
        EXPECT_EQ(r.out.find("went on"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("6 of 6 cases hold"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, FlashFault, ::testing::ValuesIn(kFaults),
                         [](const auto &p) { return std::string(p.param.name); });

// ---------------------------------------------------- a flash in a file

// Run three times on one file, window and headless taking turns, it
// counts 1, 2, 3: the file is made erased, whole, and kept.
TEST(FlashFile, KeepsTheCountAcrossStarts) {
    const std::string dir = test_folder();
    const std::string file = dir + "/flash.bin";
    const std::vector<std::string> env = {"HWTEST_FLASH=" + file};
    for (unsigned start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        if (start == 2) {
            const Ran r = run({headless_build("flash_count")}, dir, env);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "start 2\n");
        } else {
            Program p;
            ASSERT_EQ(start_window(p, "flash_count", dir, env), "");
            EXPECT_NE(file_text(p.stdout_path()).find("start " + std::to_string(start) + "\n"),
                      std::string::npos)
                << file_text(p.stdout_path());
            p.tap("x");
            EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
        }
        EXPECT_EQ(differs(file, flash_of(count_image(start))), "");
    }
    // Nothing of the making is left beside it.
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"flash.bin", "script.txt", "stderr.txt", "stdout.txt",
                                        "window_stderr.txt", "window_stdout.txt"}));
}

// Killed (SIGKILL) right after its write, the next start finds it.
TEST(FlashFile, KillRightAfterAWriteLosesNothing) {
    ASSERT_NE(private_display(), nullptr);
    const std::string dir = test_folder();
    const std::string file = dir + "/flash.bin";
    write_bytes(file, flash_of(count_image(6)));
    const std::vector<std::string> env = {"HWTEST_FLASH=" + file};
    // The window's program, killed.
    {
        Program p;
        ASSERT_EQ(start_window(p, "flash_count", dir, env), "");
        ASSERT_NE(file_text(p.stdout_path()).find("start 7\n"), std::string::npos);
        kill(p.pid(), SIGKILL);
        EXPECT_EQ(p.ended(), SIGKILL) << "not killed";
    }
    // The headless one, killed in a long script as soon as it has written.
    {
        Spawn s;
        s.args = {headless_build("flash_count")};
        s.env = environment({"HWTEST_FLASH=" + file}, kUnset);
        s.in = dir + "/long.txt";
        std::ofstream(s.in) << "passes 2147483647\n";
        s.out = dir + "/killed_stdout.txt";
        pid_t pid = spawn(s);
        ASSERT_GT(pid, 0);
        for (auto until = Clock::now() + kWait; file_text(s.out).empty() && Clock::now() < until;)
            sleep_ms(2);
        EXPECT_EQ(file_text(s.out), "start 8\n");
        kill_and_reap(pid);
    }
    const Ran r = run({headless_build("flash_count")}, dir, env);
    EXPECT_EQ(r.out, "start 9\n") << r.err;
}

// A file that cannot be the flash stops the program before its first
// line, status 2, naming the file and why; the file stays as it was.
struct BadFile {
    const char *name;
    std::function<std::string(const std::string &dir)> make; // the file's path
    const char *why;
    bool unprivileged = false; // run without root's way past permissions
};

const BadFile kBadFiles[] = {
    {"Short",
     [](const std::string &dir) {
         write_bytes(dir + "/f.bin", "0123456789");
         return dir + "/f.bin";
     },
     "it is 10 bytes, not the flash's 4194304"},
    {"Longer",
     [](const std::string &dir) {
         write_bytes(dir + "/f.bin", flash_of(count_image(3)) + "x");
         return dir + "/f.bin";
     },
     "it is 4194305 bytes, not the flash's 4194304"},
    {"Folder",
     [](const std::string &dir) {
         fs::create_directory(dir + "/f.bin");
         return dir + "/f.bin";
     },
     "cannot open it to read and write: Is a directory"},
    {"Fifo",
     [](const std::string &dir) {
         mkfifo((dir + "/f.bin").c_str(), 0644);
         return dir + "/f.bin";
     },
     "a FIFO, not a regular file"},
    {"ReadOnly",
     [](const std::string &dir) {
         write_bytes(dir + "/f.bin", flash_of(count_image(3)));
         chmod((dir + "/f.bin").c_str(), 0444);
         return dir + "/f.bin";
     },
     "cannot open it to read and write: Permission denied", true},
    {"MissingInAFolderNotWritable",
     [](const std::string &dir) {
         fs::create_directory(dir + "/locked");
         chmod((dir + "/locked").c_str(), 0555);
         return dir + "/locked/f.bin";
     },
     "cannot make it: Permission denied", true},
    {"MissingFolder", [](const std::string &dir) { return dir + "/none/f.bin"; },
     "cannot make it: No such file or directory"},
};

void PrintTo(const BadFile &b, std::ostream *os) { *os << b.name; }

class FlashBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(FlashBadFile, RefusedByNameAndLeftAsItWas) {
    ASSERT_NE(private_display(), nullptr);
    const std::string dir = test_folder();
    const BadFile &b = GetParam();
    const std::string file = b.make(dir);
    struct stat before {};
    const bool there = lstat(file.c_str(), &before) == 0;
    const std::string bytes = there && S_ISREG(before.st_mode) ? bytes_of(file) : "";
    for (const char *firmware : {"flash_count-headless", "flash_count"}) {
        SCOPED_TRACE(firmware);
        std::vector<std::string> args;
        if (b.unprivileged) {
            args = {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                    "--bounding-set=-dac_override,-dac_read_search", "--"};
        }
        args.push_back(FLASH_DIR "/" + std::string(firmware));
        const Ran r = run(args, dir, {"HWTEST_FLASH=" + file});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(firmware) + ": the flash file " + file + ": " + b.why + "\n");
        EXPECT_EQ(r.out, "") << "the firmware ran";
        struct stat after {};
        EXPECT_EQ(lstat(file.c_str(), &after) == 0, there);
        if (there) {
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(differs(file, bytes), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FlashBadFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto &p) { return std::string(p.param.name); });

// A second program on the file while the first runs is refused; once the
// first has ended, the file is free.
TEST(FlashFile, SecondProgramOnItIsRefusedAsInUse) {
    const std::string dir = test_folder();
    const std::string file = dir + "/flash.bin";
    const std::vector<std::string> env = {"HWTEST_FLASH=" + file};
    Program first;
    ASSERT_EQ(start_window(first, "flash_count", dir, env), "");
    for (const char *firmware : {"flash_count-headless", "flash_count"}) {
        SCOPED_TRACE(firmware);
        const Ran r = run({FLASH_DIR "/" + std::string(firmware)}, dir, env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(firmware) + ": the flash file " + file +
                             ": in use by another program\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(differs(file, flash_of(count_image(1))), "");
    first.tap("x");
    EXPECT_EQ(first.exit_status(), 0) << first.stderr_text();
    const Ran r = run({headless_build("flash_count")}, dir, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "start 2\n");
}

// ------------------------------------------------------ flash in scripts

struct Scripted {
    const char *name;
    const char *script;
    std::vector<std::pair<std::string, std::string>> files; // made first: name, bytes
    int status;
    std::string out, err; // err after "flash_count-headless: "; "" for none
    std::vector<std::pair<std::string, std::string>> after = {}; // files then: name, bytes
    bool update = false;
};

void PrintTo(const Scripted &s, std::ostream *os) { *os << s.name; }

const std::string kBig(SPIFLASH_SIZE + 1, '\0');

const Scripted kScripts[] = {
    // The image is there before the firmware's first flash call (before
    // LCD_Init), shorter images are erased after, and flash leaves its file.
    {"ImageStartsTheFlash",
     "flash start41.bin\nexpect-flash want42.bin\n",
     {{"start41.bin", count_image(41)}, {"want42.bin", count_image(42)}},
     0,
     "start 42\n",
     "",
     {{"start41.bin", count_image(41)}}},
    {"NoImageStartsErased",
     "expect-flash want1.bin\n",
     {{"want1.bin", count_image(1)}},
     0,
     "start 1\n",
     ""},
    {"DifferenceFailsNamingTheFirstAddressAndTheCount",
     "flash start41.bin\nexpect-flash want.bin\npasses 1\n",
     {{"start41.bin", count_image(41)},
      {"want.bin", count_image(43) + std::string(0x1000 - 4, '\xFF') + '\x7F'}},
     1,
     "start 42\n",
     "script line 2: expect-flash want.bin: 2 bytes differ, first at 0x000000: wanted 0x2B, got "
     "0x2A; the flash is in want.got.bin; HWTEST_UPDATE=1 accepts the flash as the new image\n",
     {{"want.got.bin", count_image(42)}}},
    {"MissingImageFails",
     "expect-flash none.bin\n",
     {},
     1,
     "start 1\n",
     "script line 1: expect-flash none.bin: cannot read it: No such file or directory "
     "(HWTEST_UPDATE=1 writes it from the flash); the flash is in none.got.bin; HWTEST_UPDATE=1 "
     "accepts the flash as the new image\n",
     {{"none.got.bin", count_image(1)}}},
    // Written without the trailing erased bytes; a difference's leftovers go.
    {"UpdateWritesTheImage",
     "flash start41.bin\nexpect-flash want.bin\nexpect-flash new.bin\n",
     {{"start41.bin", count_image(41)}, {"want.bin", count_image(40)}, {"want.got.bin", "old"}},
     0,
     "start 42\n",
     "wrote want.bin\nflash_count-headless: wrote new.bin\n",
     {{"want.bin", count_image(42)}, {"new.bin", count_image(42)}},
     true},
    // Writes between passes are there at the expect after them.
    {"WritesBetweenPassesAreChecked",
     "expect-flash one.bin\nkey 1\nexpect-flash two.bin\n",
     {{"one.bin", count_image(1)}, {"two.bin", count_image(2)}},
     0,
     "start 1\ncount 2\n",
     ""},
    {"UpdateOfOneImageFromTwoFlashesFails",
     "expect-flash a.bin\nkey 1\nexpect-flash a.bin\n",
     {},
     1,
     "start 1\ncount 2\n",
     "wrote a.bin\nflash_count-headless: script line 3: expect-flash a.bin: script line 1 "
     "expected the same file (a.bin) of another flash; one image cannot hold both\n",
     {{"a.bin", count_image(1)}},
     true},
    {"ImageLongerThanTheFlashIsAScriptError",
     "flash big.bin\n",
     {{"big.bin", kBig}},
     2,
     "",
     "script line 1: flash big.bin: it is 4194305 bytes, more than the flash's 4194304\n"},
    {"ExpectedImageLongerThanTheFlashIsAScriptError",
     "passes 1\nexpect-flash big.bin\n",
     {{"big.bin", kBig}},
     2,
     "start 1\n",
     "script line 2: expect-flash big.bin: it is 4194305 bytes, more than the flash's 4194304\n"},
    {"FlashAfterAPassIsAScriptError",
     "clock 5\nflash a.bin\ndown 1\nflash a.bin\n",
     {{"a.bin", "x"}},
     2,
     "",
     "script line 4: flash: only at the script's top, before any pass (among its clock lines)\n"},
    {"MissingImageToStartIsAScriptError",
     "flash none.bin\n",
     {},
     2,
     "",
     "script line 1: flash none.bin: cannot read it: No such file or directory\n"},
};

class FlashScript : public ::testing::TestWithParam<Scripted> {};

TEST_P(FlashScript, SetsAndChecksTheFlash) {
    const Scripted &c = GetParam();
    const std::string dir = test_folder();
    for (const auto &[name, bytes] : c.files)
        write_bytes(dir + "/" + name, bytes);
    std::vector<std::string> env;
    if (c.update) env.push_back("HWTEST_UPDATE=1");
    std::ofstream(dir + "/flash.txt") << c.script;
    const Ran ran = run({headless_build("flash_count"), "flash.txt"}, dir, env);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err.empty() ? "" : "flash_count-headless: " + c.err);
    for (const auto &[name, bytes] : c.after)
        EXPECT_EQ(differs(dir + "/" + name, bytes), "");
    if (c.update) {
        EXPECT_FALSE(fs::exists(dir + "/want.got.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FlashScript, ::testing::ValuesIn(kScripts),
                         [](const auto &p) { return std::string(p.param.name); });

// ------------------------------------------------ recorded and replayed

// A session on the window with a flash file begins with a flash line, a
// copy of the flash as the program found it, so that its replay sees the
// same count; the window's own file has moved on meanwhile.
TEST(FlashSession, RecordedWithAFlashFileReplaysExactly) {
    const std::string dir = test_folder();
    const std::string file = dir + "/flash.bin", session = dir + "/session.txt";
    // Beyond the sector the count is kept in, a word the program leaves.
    const std::string kept = std::string(SPIFLASH_SECTOR - 4, '\xFF') + "kept";
    write_bytes(file, flash_of(count_image(6) + kept));
    {
        Program p;
        ASSERT_EQ(start_window(p, "flash_count", dir,
                               {"HWTEST_FLASH=" + file, "HWTEST_RECORD=" + session}),
                  "");
        p.tap("F12");
        for (auto until = Clock::now() + kWait;
             !fs::exists(dir + "/flash_count-1.png") && Clock::now() < until;)
            sleep_ms(10);
        sleep_ms(100);
        p.tap("x");
        ASSERT_EQ(p.exit_status(), 0) << p.stderr_text();
    }
    std::istringstream lines(file_text(session));
    std::string header, first;
    std::getline(lines, header);
    std::getline(lines, first);
    EXPECT_EQ(first, "flash session.flash.bin") << file_text(session);
    // The flash at the start, without its erased end.
    EXPECT_EQ(differs(dir + "/session.flash.bin", count_image(6) + kept), "");
    EXPECT_EQ(differs(file, flash_of(count_image(7) + kept)), "");
    ASSERT_NE(file_text(session).find("expect flash_count-1.png"), std::string::npos)
        << file_text(session);
    const Ran r = run({headless_build("flash_count"), "session.txt"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "start 7\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
