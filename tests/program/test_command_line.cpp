// The command line of both programs: what --help and --version say, how a
// wrong one is turned down before anything starts (DISPLAY is unset, so a
// window program that went on would fail otherwise), and the headless
// program's script as a file argument.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "headless_run.h"
#include "process.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

struct Out {
    int status; // -1 when ended by a signal
    std::string out, err;
};

// Runs `program` (started by the name `argv0`) with `args`, standard input
// from `in` (a path from the test's folder), in the folder `dir`.
Out run(const std::string &program, const std::string &argv0, const std::vector<std::string> &args,
        const std::string &in, const std::string &dir) {
    harness::Spawn s;
    s.path = program;
    s.args = {argv0};
    s.args.insert(s.args.end(), args.begin(), args.end());
    s.in = in;
    s.out = dir + "/stdout.txt";
    s.err = dir + "/stderr.txt";
    s.dir = dir;
    const harness::Ended e = harness::run(s);
    if (!e.why.empty()) return {-1, "", e.why};
    return {e.code(), harness::file_text(s.out), harness::file_text(s.err)};
}

struct Line {
    const char *name;
    const char *program; // "hwtest" or "hwtest-headless"
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out_has; // each somewhere on standard output
    std::string err;                  // all of standard error
};

const std::string kVersion = " (VextuScreen) " HWTEST_VERSION "\n";

const Line kLines[] = {
    {"WindowHelp",
     "hwtest",
     {"--help"},
     0,
     {"Usage: hwtest [--controls] [--play SCRIPT [--paused]] [--help | --version]\n",
      "--controls  a strip of on-screen", "--play SCRIPT  plays a script", "--paused",
      "hold buttons 0 ... 9", "F12", "save the screen as hwtest-<N>.png", "HWTEST_SCALE",
      "HWTEST_MODE", "HWTEST_WATCHDOG", "joystick", "Exit status:", "0  the power",
      "1  the X display or the window was lost", "2  bad usage"},
     ""},
    {"WindowVersion", "hwtest", {"--version"}, 0, {"hwtest" + kVersion}, ""},
    {"WindowUnknownOption",
     "hwtest",
     {"--frob"},
     2,
     {},
     "hwtest: unknown option '--frob' (see hwtest --help)\n"},
    {"WindowExtraArgument",
     "hwtest",
     {"demo.txt"},
     2,
     {},
     "hwtest: unexpected argument 'demo.txt' (see hwtest --help)\n"},
    {"WindowHelpBeforeABadOptionAnswers", "hwtest", {"--help", "--frob"}, 0, {"Usage:"}, ""},
    // With the strip, the key map has its line.
    {"WindowHelpWithControls",
     "hwtest",
     {"--controls", "--help"},
     0,
     {"the mouse on the strip beside the LCD", "sticks, buttons 0 ... 31, power, battery"},
     ""},
    {"WindowControlsThenUnknownOption",
     "hwtest",
     {"--controls", "--frob"},
     2,
     {},
     "hwtest: unknown option '--frob' (see hwtest --help)\n"},
    {"WindowControlsAfterDashDash",
     "hwtest",
     {"--", "--controls"},
     2,
     {},
     "hwtest: unexpected argument '--controls' (see hwtest --help)\n"},
    // A script to play is opened before the program starts, as headless.
    {"WindowPlayNeedsAScript",
     "hwtest",
     {"--play"},
     2,
     {},
     "hwtest: option '--play' needs a value (see hwtest --help)\n"},
    {"WindowPausedNeedsAPlay",
     "hwtest",
     {"--paused"},
     2,
     {},
     "hwtest: --paused needs --play SCRIPT (see hwtest --help)\n"},
    {"WindowPlayMissingScript",
     "hwtest",
     {"--play", "missing.txt", "--paused"},
     2,
     {},
     "hwtest: missing.txt: No such file or directory\n"},
    {"WindowPlayScriptIsADevice",
     "hwtest",
     {"--play", "/dev/null"},
     2,
     {},
     "hwtest: /dev/null: a device, not a regular file\n"},
    {"HeadlessTakesNoControls",
     "hwtest-headless",
     {"--controls"},
     2,
     {},
     "hwtest-headless: unknown option '--controls' (see hwtest-headless --help)\n"},
    {"HeadlessHelp",
     "hwtest-headless",
     {"--help"},
     0,
     {"Usage: hwtest-headless [SCRIPT]\n", "passes N", "touch X Y", "release", "shot FILE",
      "Environment:", "Exit status:", "1  a picture could not be written"},
     ""},
    {"HeadlessVersion", "hwtest-headless", {"--version"}, 0, {"hwtest-headless" + kVersion}, ""},
    {"HeadlessUnknownOption",
     "hwtest-headless",
     {"-x", "demo.txt"},
     2,
     {},
     "hwtest-headless: unknown option '-x' (see hwtest-headless --help)\n"},
    {"HeadlessSecondScript",
     "hwtest-headless",
     {"a.txt", "b.txt"},
     2,
     {},
     "hwtest-headless: unexpected argument 'b.txt' (see hwtest-headless --help)\n"},
    {"HeadlessMissingScript",
     "hwtest-headless",
     {"missing.txt"},
     2,
     {},
     "hwtest-headless: missing.txt: No such file or directory\n"},
    {"HeadlessScriptIsAFolder",
     "hwtest-headless",
     {"."},
     2,
     {},
     "hwtest-headless: .: Is a directory\n"},
    {"HeadlessScriptIsADevice",
     "hwtest-headless",
     {"/dev/null"},
     2,
     {},
     "hwtest-headless: /dev/null: a device, not a regular file\n"},
    {"HeadlessNameIsEscapedAndWhole",
     "hwtest-headless",
     {"no\x1B[2Jsuch-file-with-a-name-longer-than-forty-characters.txt"},
     2,
     {},
     "hwtest-headless: no\\x1B[2Jsuch-file-with-a-name-longer-than-forty-characters.txt: "
     "No such file or directory\n"},
    {"HeadlessDashDashEndsTheOptions",
     "hwtest-headless",
     {"--", "--help"},
     2,
     {},
     "hwtest-headless: --help: No such file or directory\n"},
};

void PrintTo(const Line &l, std::ostream *os) { *os << l.name; }

std::string path_of(const std::string &program) {
    return program == "hwtest" ? HWTEST_PATH : HEADLESS_PATH;
}

class CommandLine : public ::testing::TestWithParam<Line> {};

TEST_P(CommandLine, AnswersBeforeTheProgramStarts) {
    const Line &l = GetParam();
    const std::string dir = test_folder();
    const Out r = run(path_of(l.program), path_of(l.program), l.args, "/dev/null", dir);
    EXPECT_EQ(r.status, l.status) << r.err;
    EXPECT_EQ(r.err, l.err);
    if (l.out_has.empty()) {
        EXPECT_EQ(r.out, "");
    }
    for (const std::string &part : l.out_has)
        EXPECT_NE(r.out.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(kLines),
                         [](const auto &p) { return std::string(p.param.name); });

// A program built on a target speaks with the name it was started by.
TEST(CommandLineName, IsTheBaseNameOfTheProgram) {
    const std::string dir = test_folder();
    for (const char *program : {"hwtest", "hwtest-headless"}) {
        const Out v = run(path_of(program), "/some/where/myprog", {"--version"}, "/dev/null", dir);
        EXPECT_EQ(v.out, "myprog" + kVersion) << program;
        const Out bad = run(path_of(program), "myprog", {"--frob"}, "/dev/null", dir);
        EXPECT_EQ(bad.err, "myprog: unknown option '--frob' (see myprog --help)\n") << program;
    }
}

// With no script named and a terminal on standard input, the program first
// says where its script comes from and how to end it.
TEST(CommandLineTerminal, SaysItReadsTheScriptFromTheTerminal) {
    const std::string dir = test_folder();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Typed ahead: a line, then the end-of-file key at the start of the next.
    const std::string typed = "shot typed.png\n\x04";
    ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
    const Out r = run(HEADLESS_PATH, HEADLESS_PATH, {}, ptsname(master), dir);
    close(master);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hwtest-headless: reading a script from the terminal; end it with Ctrl-D "
                     "(hwtest-headless --help lists the commands)\n");
    EXPECT_TRUE(fs::exists(dir + "/typed.png")) << "the typed script did not run";
}

// The script read from a file, from `-` and from standard input: one picture.
TEST(CommandLineScript, FileDashAndStandardInputGiveTheSamePicture) {
    const std::string dir = test_folder();
    const std::string script = "key 1\ntouch 400 -3\npasses 2\nshot shot.png\n";
    std::ofstream(dir + "/script.txt") << script;
    struct Way {
        const char *name;
        std::vector<std::string> args;
        std::string in;
    };
    const Way ways[] = {{"file", {"script.txt"}, "/dev/null"},
                        {"dash", {"-"}, dir + "/script.txt"},
                        {"stdin", {}, dir + "/script.txt"}};
    std::vector<std::vector<rec::Rgb>> pictures;
    for (const Way &w : ways) {
        const std::string sub = dir + "/" + w.name;
        fs::create_directories(sub);
        if (w.args.size() == 1 && w.args[0] == "script.txt")
            fs::copy_file(dir + "/script.txt", sub + "/script.txt");
        const Out r = run(HEADLESS_PATH, HEADLESS_PATH, w.args, w.in, sub);
        ASSERT_EQ(r.status, 0) << w.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << w.name;
        pictures.push_back(read_png(sub + "/shot.png"));
        ASSERT_FALSE(pictures.back().empty()) << w.name << ": no picture";
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_TRUE(std::equal(
            pictures[0].begin(), pictures[0].end(), pictures[i].begin(),
            [](rec::Rgb a, rec::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }))
            << ways[i].name << " differs from " << ways[0].name;
}

// A script file that is a FIFO is turned down at once, not waited on for
// a writer that may never come.
TEST(CommandLineScript, FifoIsTurnedDownWithoutWaiting) {
    const std::string dir = test_folder();
    ASSERT_EQ(mkfifo((dir + "/script.txt").c_str(), 0644), 0);
    const Out r = run(HEADLESS_PATH, HEADLESS_PATH, {"script.txt"}, "/dev/null", dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hwtest-headless: script.txt: a FIFO, not a regular file\n");
}

// An empty value is an unset variable for both programs: the same end, the
// same words.
TEST(CommandLineEnvironment, EmptyValueCountsAsUnset) {
    const std::string dir = test_folder();
    // With no display here the window program goes as far as opening it; the
    // headless one compares with a missing golden.
    const char *const cases[][2] = {{"HWTEST_SCALE", "hwtest"},
                                    {"HWTEST_RECORD", "hwtest"},
                                    {"HWTEST_UPDATE", "hwtest-headless"}};
    std::ofstream(dir + "/s.txt") << "passes 1\nexpect g.png\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        const std::string program = path_of(c[1]);
        unsetenv(c[0]);
        const Out unset = run(program, program, {}, dir + "/s.txt", dir);
        setenv(c[0], "", 1);
        const Out empty = run(program, program, {}, dir + "/s.txt", dir);
        unsetenv(c[0]);
        EXPECT_EQ(empty.status, unset.status) << empty.err;
        EXPECT_NE(empty.status, 2) << empty.err;
        EXPECT_EQ(empty.err, unset.err);
        EXPECT_FALSE(fs::exists(dir + "/g.png"));
    }
}

} // namespace
