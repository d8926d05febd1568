// Sessions on the real window recorded as scripts (HWTEST_RECORD) and
// replayed on the headless runner: every picture taken with F12 must come
// back bit for bit, however the input was typed. The program runs on this
// process's private X server (window_harness.h), driven with xdotool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless_run.h"
#include "test_folder.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait

// Runs a program to its end (bounded), with the variables named in `unset`
// left out and those in `set` put in: its exit status, -1 for none.
int run(const std::vector<std::string> &args, const std::string &err,
        const std::vector<std::string> &unset = {}, const std::vector<std::string> &set = {}) {
    Spawn s;
    s.args = args;
    s.env = environment(set, unset);
    s.err = err;
    return harness::run(s, kWait).code();
}

// build/hwtest recording into <dir>/pictures/session.txt, at the zoom
// given as the parameter, driven with xdotool.
class Recording : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        Display *d = private_display();
        ASSERT_NE(d, nullptr) << "no private X server";
        dir_ = test_folder();
        session_ = dir_ + "/pictures/session.txt";
        fs::create_directories(dir_ + "/pictures");
        Program::Options o;
        o.path = HWTEST_PATH;
        o.env = {"HWTEST_RECORD=" + session_, "HWTEST_SCALE=" + std::to_string(GetParam())};
        o.unset = {"HWTEST_UPDATE"};
        o.out_base = dir_ + "/";
        o.scale = GetParam();
        o.wait = kWait;
        ASSERT_EQ(p_.start(d, o), "");
        win_ = std::to_string(p_.window());
    }

    void TearDown() override { p_.stop(); }

    // xdotool on the private server (DISPLAY names it), positions in LCD
    // pixels: each "@N" argument becomes N window pixels at the zoom.
    void xdo(std::vector<std::string> args) {
        for (std::string &a : args)
            if (a[0] == '@') a = std::to_string(std::stoi(a.substr(1)) * GetParam());
        args.insert(args.begin(), {"timeout", "10", "xdotool"});
        const std::string err = dir_ + "/xdotool.txt";
        EXPECT_EQ(run(args, err), 0) << args[3] << ": " << file_text(err);
    }

    std::string session() const { return file_text(session_); }

    // Waits until the recording holds `text`.
    bool recorded(const std::string &text) const {
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(10))
            if (session().find(text) != std::string::npos) return true;
        return false;
    }

    // The recording replayed (from another folder): every picture holds.
    void replays() const {
        const std::string err = dir_ + "/replay_stderr.txt";
        EXPECT_EQ(run({HEADLESS_PATH, session_}, err, {"HWTEST_UPDATE"}), 0)
            << file_text(err) << "the recording:\n"
            << session();
        EXPECT_EQ(file_text(err), "");
    }

    std::string dir_, session_, win_;
    Program p_;
};

INSTANTIATE_TEST_SUITE_P(Zoom, Recording, ::testing::Values(1, 3));

bool same_files(const std::string &a, const std::string &b) {
    const std::vector<rec::Rgb> pa = read_png(a), pb = read_png(b);
    if (pa.empty() || pb.empty()) return false;
    for (size_t i = 0; i < pa.size(); ++i)
        if (pa[i].r != pb[i].r || pa[i].g != pb[i].g || pa[i].b != pb[i].b) return false;
    return true;
}

// A window of the test's own on the display, to take the keyboard focus.
class FocusThief {
  public:
    explicit FocusThief(const std::string &display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 600, 500, 50, 50, 0, 0, 0);
        XSelectInput(d_, w_, StructureNotifyMask);
        XMapWindow(d_, w_);
        for (XEvent e; XNextEvent(d_, &e), e.type != MapNotify;) {}
    }
    ~FocusThief() {
        if (d_) XCloseDisplay(d_);
    }
    bool take() {
        if (!d_) return false;
        XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
        XSync(d_, False);
        return true;
    }

  private:
    Display *d_;
    ::Window w_ = 0;
};

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One session with every kind of input, then x: the recording replays
// with both pictures equal, and it says what happened in the runner's words.
TEST_P(Recording, SessionOfEveryKindOfInputReplaysWithEveryPictureEqual) {
    // Off the screen's corner, so that the pointer can leave it on every side;
    // with no window manager the keys follow the pointer.
    xdo({"windowmove", "--sync", win_, "100", "100"});
    xdo({"mousemove", "--window", win_, "@160", "@120"});
    xdo({"key", "--delay", "0", "1", "2", "3", "0"});           // quick taps
    xdo({"key", "--delay", "0", "q", "q", "q", "q", "e", "r"}); // stick keys, no delay
    xdo({"keydown", "4"});                                      // a held key ...
    xdo({"keydown", "w"});                                      // ... and a held stick key
    sleep_ms(700);                                              // past the auto-repeat delay
    xdo({"keyup", "w"});
    xdo({"key", "F12"});
    ASSERT_TRUE(recorded("expect "));
    xdo({"keyup", "4"});

    // A drag out of the window's left edge, let go outside it.
    xdo({"mousedown", "1"});
    xdo({"mousemove", "--window", win_, "@40", "@60"});
    xdo({"mousemove", "--window", win_, "--", "-25", "@300"});
    xdo({"mouseup", "1"});
    xdo({"mousemove", "--window", win_, "@100", "@100"});

    // Focus loss with a key held: the window lets go of it.
    xdo({"windowfocus", "--sync", win_});
    xdo({"keydown", "7"});
    sleep_ms(100);
    FocusThief thief(DisplayString(p_.display()));
    ASSERT_TRUE(thief.take());
    sleep_ms(100);
    xdo({"keyup", "7"});
    xdo({"windowfocus", "--sync", win_});
    xdo({"key", "--delay", "0", "a", "F12", "x"});
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();

    const std::string s = session();
    EXPECT_EQ(s.rfind("# recorded by hwtest ", 0), 0u) << s;
    EXPECT_EQ(count(s, "\nexpect hwtest-"), 2u) << s;
    EXPECT_GE(count(s, "\ndown w\n"), 2u) << "auto-repeat steps the stick\n" << s;
    EXPECT_NE(s.find("\ntouch -"), std::string::npos) << "the drag left the window\n" << s;
    EXPECT_NE(s.find("\nup 7\n", s.find("\ndown 7\n")), std::string::npos)
        << "the focus lost lets go of 7\n"
        << s;
    EXPECT_EQ(s.substr(s.size() - 5), "\noff\n") << s;
    EXPECT_FALSE(same_files(dir_ + "/pictures/hwtest-1.png", dir_ + "/pictures/hwtest-2.png"));
    replays();
}

// Killed mid-session, the program leaves a script whole up to its last
// input, which replays with its pictures.
TEST_P(Recording, CutShortBySigkillReplaysUpToItsLastLine) {
    xdo({"mousemove", "--window", win_, "@160", "@120"});
    xdo({"key", "--delay", "0", "q", "q", "5", "F12"});
    ASSERT_TRUE(recorded("expect hwtest-1.png\n"));
    xdo({"keydown", "3"});
    ASSERT_TRUE(recorded("down 3\n"));
    ASSERT_EQ(kill(p_.pid(), SIGKILL), 0);
    EXPECT_TRUE(WIFSIGNALED(p_.ended()));
    const std::string s = session();
    EXPECT_EQ(s.back(), '\n') << "the last line is whole";
    EXPECT_EQ(s.find("off"), std::string::npos) << s;
    replays();
    xdo({"keyup", "3"});
}

// Input that piles up while the program cannot run (a machine too busy
// for it) reaches it all at one pass, and the replay gives it the same.
TEST_P(Recording, InputPiledUpWhileTheProgramWasStoppedReplaysExactly) {
    xdo({"mousemove", "--window", win_, "@160", "@120"});
    xdo({"key", "F12"});
    ASSERT_TRUE(recorded("expect hwtest-1.png\n"));
    ASSERT_EQ(kill(p_.pid(), SIGSTOP), 0);
    xdo({"key", "--delay", "0", "1", "2", "q", "q", "e"});
    xdo({"click", "1"});
    xdo({"key", "F12"});
    ASSERT_EQ(kill(p_.pid(), SIGCONT), 0);
    ASSERT_TRUE(recorded("expect hwtest-2.png\n"));
    xdo({"key", "F12"});
    ASSERT_TRUE(recorded("expect hwtest-3.png\n"));
    xdo({"key", "x"});
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
    // All at one read of the power switch, in order; the F12 that came with
    // them shows the screen before any pass took them, the next one after.
    const std::string s = session();
    EXPECT_NE(s.find("\ndown 1\nup 1\ndown 2\nup 2\ndown q\ndown q\ndown e\n"
                     "touch 160 120\nlift\nexpect hwtest-2.png\n"),
              std::string::npos)
        << s;
    const std::string pictures = dir_ + "/pictures/hwtest-";
    EXPECT_FALSE(same_files(pictures + "2.png", pictures + "3.png"));
    replays();
}

// A recording that cannot be made stops the program before it opens its
// display (there is none here: that would be status 1).
TEST(RecordingFile, ThatCannotBeCreatedStopsWithItsNameAndStatusTwo) {
    const std::string dir = test_folder();
    ASSERT_EQ(mkfifo((dir + "/fifo.txt").c_str(), 0644), 0);
    // A device or a FIFO would lose the script or block; F12 would save beside it.
    const std::string cases[][2] = {
        {dir + "/no/such/folder/s.txt", "No such file or directory"},
        {dir, "Is a directory"},
        {"/dev/full", "a device, not a regular file"},
        {dir + "/fifo.txt", "a FIFO, not a regular file"},
    };
    for (const auto &c : cases) {
        const std::string err = dir + "/err.txt";
        EXPECT_EQ(run({HWTEST_PATH}, err, {"DISPLAY"}, {"HWTEST_RECORD=" + c[0]}), 2) << c[0];
        EXPECT_EQ(file_text(err),
                  "hwtest: cannot create the recording " + c[0] + ": " + c[1] + "\n");
    }
}

// build/hwtest started as `program` on the private display, recording
// into `session`; its keys typed with xdotool, x last. Its exit status.
// Its window's title is its name, but for hwtest's own (`title` when given).
int record_keys(const std::string &program, const std::string &session,
                const std::vector<std::string> &keys, const std::string &out_base, std::string &err,
                const char *title = nullptr) {
    Display *d = private_display();
    if (!d) return -2;
    Program p;
    Program::Options o;
    o.path = program;
    // A program of one's own is titled with its name.
    const std::string base = program.substr(program.rfind('/') + 1);
    o.title = title ? title : base == "hwtest" ? Program::kTitle : base;
    o.env = {"HWTEST_RECORD=" + session};
    o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE"};
    o.out_base = out_base;
    o.wait = kWait;
    err = p.start(d, o);
    if (!err.empty()) return -1;
    const std::string win = std::to_string(p.window());
    std::vector<std::string> args = {"timeout",  "10", "xdotool", "mousemove",
                                     "--window", win,  "160",     "120"};
    run(args, out_base + "xdotool.txt");
    args = {"timeout", "30", "xdotool", "key", "--delay", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    args.push_back("x");
    run(args, out_base + "xdotool.txt");
    const int status = p.exit_status();
    err = p.stderr_text();
    return status;
}

// Whatever the program is called, its F12 pictures are named in the
// recording so that the runner reads them back.
TEST(RecordingName, ProgramNamedWithASpaceOrAHashRecordsASessionThatReplays) {
    for (const std::string program : {"my hwtest", "hw#test"}) {
        SCOPED_TRACE(program);
        const std::string dir = test_folder() + "/" + program;
        fs::create_directories(dir);
        fs::create_symlink(HWTEST_PATH, dir + "/" + program);
        const std::string session = dir + "/session.txt";
        std::string err;
        ASSERT_EQ(
            record_keys(dir + "/" + program, session, {"1", "F12", "q", "F12"}, dir + "/", err), 0)
            << err;
        const std::string s = file_text(session);
        EXPECT_NE(s.find("\nexpect \"" + program + "-2.png\"\n"), std::string::npos) << s;
        EXPECT_TRUE(fs::exists(dir + "/" + program + "-2.png"));
        const std::string replay = dir + "/replay_stderr.txt";
        EXPECT_EQ(run({HEADLESS_PATH, session}, replay, {"HWTEST_UPDATE"}), 0)
            << file_text(replay) << "the recording:\n"
            << s;
        EXPECT_EQ(file_text(replay), "");
    }
}

// A recording that meets a full disk (here a file size limit, as a disk
// that fills part-way) stops at its last whole line and says so at once;
// nothing is written after it, and the run fails.
TEST(RecordingFull, StopsAtItsLastWholeLineAndFailsTheRun) {
    const std::string dir = test_folder(), session = dir + "/session.txt";
    constexpr int kLimit = 1500; // bytes: the header and some lines
    const std::string wrapper = dir + "/limited-hwtest";
    std::ofstream(wrapper) << "#!/bin/sh\ntrap '' XFSZ\nexec prlimit --fsize=" << kLimit << " "
                           << HWTEST_PATH << "\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    // Stick steps and button taps: lines enough to pass the limit.
    std::vector<std::string> keys;
    for (int i = 0; i < 120; ++i)
        keys.insert(keys.end(), {"q", "a", "1"});
    std::string err;
    EXPECT_EQ(record_keys(wrapper, session, keys, dir + "/", err, Program::kTitle), 1) << err;
    const std::string s = file_text(session);
    ASSERT_FALSE(s.empty());
    EXPECT_LE(s.size(), size_t(kLimit));
    EXPECT_GT(s.size(), size_t(kLimit) - 40) << "it went on to the limit";
    EXPECT_EQ(s.back(), '\n') << "the last line is whole";
    EXPECT_EQ(s.find("off"), std::string::npos) << s;
    const size_t lines = size_t(std::count(s.begin(), s.end(), '\n'));
    EXPECT_EQ(err, "hwtest: the recording " + session + " stops after its line " +
                       std::to_string(lines) + ": File too large\n");
    const std::string replay = dir + "/replay_stderr.txt";
    EXPECT_EQ(run({HEADLESS_PATH, session}, replay, {"HWTEST_UPDATE"}), 0) << file_text(replay);
}

} // namespace
