// Firmware loops of other shapes than the hardware test's (tests/program/loops/,
// a few lines of C each): on the real window (this process's private X
// server), headless on a script, and recorded on the window then replayed
// headless. Each screen they should show is drawn here with the same
// screen library on the recording display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/qvga/lcd_gfx.h"
#include "screen/qvga/lcd_string.h"
#include "target.h"
#include "target/recording/recording.h"
#include "test_folder.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(15); // bound on every wait

std::string program(const std::string &shape) { return LOOPS_DIR "/loop_" + shape; }
std::string headless(const std::string &shape) { return program(shape) + "-headless"; }

struct Ran {
    int status; // exit status; -1 when it did not end by itself
    std::string err;
};

// A program run to its end (bounded), its standard error kept in the folder.
Ran run(const std::vector<std::string> &args, const std::string &dir,
        const std::vector<std::string> &env = {}) {
    Spawn s;
    s.args = args;
    s.env = environment(env, {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_WATCHDOG"});
    s.err = dir + "/stderr.txt";
    const Ended e = harness::run(s, kWait);
    if (!e.why.empty()) return {-1, e.why};
    return {e.code(), file_text(s.err)};
}

// The headless build of a shape on a script (kept as script.txt).
Ran run_script(const std::string &shape, const std::string &script, const std::string &dir,
               const std::vector<std::string> &env = {}) {
    std::ofstream(dir + "/script.txt") << script;
    return run({headless(shape), dir + "/script.txt"}, dir, env);
}

// The screen a drawing leaves on a fresh canvas.
Image screen_of(void (*draw)()) {
    rec::reset();
    draw();
    return canvas_image();
}

// ------------------------------------------------ the screens they show

void presses_2() {
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "presses: 2\n");
}
void touched_centre() {
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "touch the screen\n");
    LCD_PrintStringXY(10, 30, "touched at 128 120\n");
}
void clock_at(const char *text, bool cursor) {
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, text);
    LCD_FillRect(10, 30, 8, 8, cursor ? 0xFFFF : 0x0000);
}
void presses(const char *text) {
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, text);
}
void powered_up(const char *up, const char *since) {
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, up);
    LCD_PrintStringXY(10, 30, since);
}
void error_42() {
    LCD_Clear(0);
    LCD_PrintStringXY(10, 10, "ERROR 42: no radio\n");
}
// The display reset clears what came before, as a fresh canvas.
void after_reset() {
    LCD_Clear(0xFFFF);
    LCD_PrintStringXY(10, 10, "before the reset\n");
    rec::reset();
    LCD_PrintStringXY(10, 30, "after the reset\n");
}

// ------------------------------------------------------------- headless

struct Scripted {
    const char *name;
    const char *shape;
    const char *script; // a shot of the screen follows where `draw` is given
    void (*draw)();
    int status;
    const char *err; // standard error holds this ("" : is empty)
    const char *watchdog = nullptr;
};

const Scripted kScripted[] = {
    // Two strokes are two presses, and the end of the script ends a
    // program that never reads the power switch.
    {"TwoKeyStrokesAreTwoPresses", "wait_button", "key 1\nkey 1\n", presses_2, 0, ""},
    {"TouchWaitedForBetweenRests", "wait_touch", "touch 160 120\nlift\npasses 2\n", touched_centre,
     0, ""},
    {"ClockHalfASecondOnCursorOff", "clock_blink", "wait 500\n",
     [] { clock_at("    0.5 s\n", false); }, 0, ""},
    {"ClockASecondOnCursorOn", "clock_blink", "wait 500\nwait 500\n",
     [] { clock_at("    1.0 s\n", true); }, 0, ""},
    {"ClockSetByTheScriptMovesOnAStepAPass", "clock_blink", "clock 2998\npasses 2\n",
     [] { clock_at("    3.0 s\n", true); }, 0, ""},
    {"ClockAtTheTopOfTheScriptFromTheStart", "clock_blink", "clock 61234\npasses 0\n",
     [] { clock_at("   61.2 s\n", true); }, 0, ""},
    // A firmware that debounces (two scans in a row) never sees a key of
    // one pass, and sees a key held for a time.
    {"KeyOfOnePassIsNoDebouncedPress", "debounce", "key 1\nkey 1\npasses 2\n",
     [] { presses("presses: 0\n"); }, 0, ""},
    {"KeyHeldForATimeIsADebouncedPress", "debounce", "key 1 2\nkey 1 50\npasses 2\n",
     [] { presses("presses: 2\n"); }, 0, ""},
    // The runner's clock (with the script's top clock) holds from the
    // program's first read, before LCD_Init: a power-up wait.
    {"ClockBeforeLcdInitIsTheScripts", "power_up", "passes 400\n",
     [] { powered_up("up at 0 ms, 300 reads\n", "   400 ms since\n"); }, 0, ""},
    {"TopClockInForceBeforeLcdInit", "power_up", "clock 5000\npasses 400\n",
     [] { powered_up("up at 5000 ms, 300 reads\n", "   400 ms since\n"); }, 0, ""},
    // The passes and keys after Hang count as done, the screen stays.
    {"ErrorScreenCheckedAfterHang", "error_hang", "passes 5\nkey 1\nwait 100\n", error_42, 0, ""},
    {"SecondLcdInitResetsTheDisplay", "display_reset", "key 1\npasses 2\n", after_reset, 0, ""},
    {"DrawingBeforeLcdInitStops", "before_init", "passes 1\n", nullptr, 1,
     "loop_before_init-headless: LCD_SetDrawArea before LCD_Init: the display must be started "
     "with LCD_Init first\n"},
    {"NoPassStopsTheRunNamingItsLine", "reads_nothing",
     "# the program draws and reads nothing\n"
     "passes 1\n",
     nullptr, 1,
     "loop_reads_nothing-headless: the program made no loop pass for 1 s (it reads no device, "
     "clock or power switch), waiting at script line 2; HWTEST_WATCHDOG=SECONDS sets another "
     "limit (0: none)\n",
     "1"},
    // A hang that the watchdog ends still tells the expects that failed.
    {"WatchdogTellsTheFailedExpects", "debounce", "expect missing.png\nkey 2 5\npasses 1\n",
     nullptr, 1,
     "loop_debounce-headless: the program made no loop pass for 1 s (it reads no device, clock "
     "or power switch), waiting at script line 2; HWTEST_WATCHDOG=SECONDS sets another limit "
     "(0: none)\n"
     "loop_debounce-headless: script line 1: expect missing.png: cannot read it: No such file or "
     "directory (HWTEST_UPDATE=1 writes it from the screen)\n",
     "1"},
};

void PrintTo(const Scripted &s, std::ostream *os) { *os << s.name; }

class Headless : public ::testing::TestWithParam<Scripted> {};

TEST_P(Headless, ScriptDrivesTheLoop) {
    const Scripted &c = GetParam();
    const std::string dir = test_folder();
    std::string script = c.script;
    if (c.draw) script += "shot screen.png\n";
    std::vector<std::string> env;
    if (c.watchdog) env.push_back(std::string("HWTEST_WATCHDOG=") + c.watchdog);
    const Ran r = run_script(c.shape, script, dir, env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (!c.draw) return;
    Image got;
    got.px = read_png(dir + "/screen.png");
    ASSERT_EQ(got.px.size(), size_t(LCD_WIDTH) * LCD_HEIGHT) << "no shot";
    EXPECT_EQ(differences(got, screen_of(c.draw), kWhole, dir + "/"), "");
}

INSTANTIATE_TEST_SUITE_P(Loops, Headless, ::testing::ValuesIn(kScripted),
                         [](const auto &p) { return std::string(p.param.name); });

// ------------------------------------------------- the serial line

// loop_serial_echo's greeting: a NUL in it, and no line break.
const std::string kGreeting("hi\0\xFF!", 5);

struct Talked {
    int status;
    std::string err, out; // standard error and output
};

// The serial echo headless on a script: standard output is what it sent.
Talked talk(const std::string &script, const std::string &dir) {
    std::ofstream(dir + "/script.txt") << script;
    Spawn s;
    s.args = {headless("serial_echo"), dir + "/script.txt"};
    s.env = environment({}, {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_WATCHDOG"});
    s.out = dir + "/stdout.txt";
    s.err = dir + "/stderr.txt";
    const Ended e = harness::run(s, kWait);
    return {e.why.empty() ? e.code() : -1, e.why + file_text(s.err), file_text(s.out)};
}

// The clock the echo sent when asked ("ms=N\n"); -1 when it sent none.
long clock_sent(const std::string &out) {
    const size_t at = out.find("ms=");
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + 3, nullptr, 10);
}

// A firmware that waits in UART_Receive alone ends with its script; what
// it sends, a NUL and no line break included, is standard output exactly.
TEST(HeadlessSerial, StandardOutputIsExactlyWhatTheFirmwareSent) {
    const std::string dir = test_folder();
    const Talked t = talk("passes 3\n", dir);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.out, kGreeting);
}

TEST(HeadlessSerial, ReceivedBytesAreTheScriptsWithTheirEscapes) {
    const std::string dir = test_folder();
    const Talked t = talk("serial \"a b\\x00#\\r\\n\"\n"
                          "wait-serial \\n\n"
                          "serial \\\\\\t\\xC3\\xA9\n"
                          "wait-serial \\xA9\n"
                          "shot screen.png\n",
                          dir);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.out, kGreeting + std::string("a b\0#\r\n", 7) + "\\\t\xC3\xA9");
    Image got;
    got.px = read_png(dir + "/screen.png");
    ASSERT_EQ(got.px.size(), size_t(LCD_WIDTH) * LCD_HEIGHT) << "no shot";
    EXPECT_EQ(differences(got, screen_of([] { presses("received: 11\n"); }), kWhole, dir + "/"),
              "");
}

// wait-serial waits its time of the script's clock, a second unless its
// line says; what it waited for, and the last 80 bytes sent, in the
// message of the run that fails.
TEST(HeadlessSerial, WaitSerialWaitsItsTimeThenFailsTheRunNamingTheText) {
    const std::string dir = test_folder();
    const std::string long_text =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnop"
        "qrstuvwxyz";
    const struct {
        std::string script;
        long least, most; // the clock the echo sent after the wait
        std::string err;
    } cases[] = {
        {"wait-serial \"never #\\n\" 300\nserial ?\nwait-serial \\n\n", 300, 305,
         "loop_serial_echo-headless: script line 1: wait-serial \"never #\\n\": not sent within "
         "300 ms; the last bytes sent: \"hi\\x00\\xFF!\"\n"},
        {"wait-serial never\nserial ?\nwait-serial \\n\n", 1000, 1005,
         "loop_serial_echo-headless: script line 1: wait-serial \"never\": not sent within 1000 "
         "ms; the last bytes sent: \"hi\\x00\\xFF!\"\n"},
        {"wait-serial never 0\nserial ?\nwait-serial \\n\n", 0, 5,
         "loop_serial_echo-headless: script line 1: wait-serial \"never\": not sent within 0 ms; "
         "the last bytes sent: \"hi\\x00\\xFF!\"\n"},
        // Met as soon as it is sent: the clock has hardly moved.
        {"wait-serial ! 300\nserial ?\nwait-serial \\n\n", 0, 5, ""},
        // Only what came after an earlier match counts.
        {"wait-serial hi\nwait-serial hi 30\nserial ?\nwait-serial \\n\n", 30, 35,
         "loop_serial_echo-headless: script line 2: wait-serial \"hi\": not sent within 30 ms; "
         "the last bytes sent: \"hi\\x00\\xFF!\"\n"},
        {("serial " + long_text + "\nwait-serial " + long_text + "\nwait-serial ! 10\nserial ?\n" +
          "wait-serial \\n\n"),
         10, 20,
         "loop_serial_echo-headless: script line 3: wait-serial \"!\": not sent within 10 ms; the "
         "last bytes sent: \"" +
             long_text.substr(long_text.size() - 80) + "\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const Talked t = talk(c.script, dir);
        EXPECT_EQ(t.status, c.err.empty() ? 0 : 1) << t.err;
        EXPECT_EQ(t.err, c.err);
        const long ms = clock_sent(t.out);
        EXPECT_GE(ms, c.least) << t.out;
        EXPECT_LE(ms, c.most) << t.out;
    }
}

TEST(HeadlessWatchdog, BadLimitIsUsage) {
    const std::string dir = test_folder();
    for (const char *bad : {"ten", "-1", "1.5", "99999999999999999999", " 3"}) {
        const Ran r = run_script("wait_button", "", dir, {std::string("HWTEST_WATCHDOG=") + bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("HWTEST_WATCHDOG must be"), std::string::npos) << r.err;
    }
    // 0: no limit; the script's end still ends the program.
    EXPECT_EQ(run_script("wait_button", "key 1\n", dir, {"HWTEST_WATCHDOG=0"}).status, 0);
}

// ---------------------------------------------------------- the window

// CPU seconds the process has used, from /proc.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(text.substr(paren + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) {
            stime = std::stol(f);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

class OnTheWindow : public ::testing::Test {
  protected:
    // The shape's window program on the private display, running in the
    // test's folder.
    void start(const std::string &shape, const std::vector<std::string> &env = {},
               const std::string &path = "") {
        Display *d = private_display();
        ASSERT_NE(d, nullptr) << "no private X server";
        if (dir_.empty()) dir_ = test_folder();
        Program::Options o;
        o.path = path.empty() ? program(shape) : path;
        o.title = "loop_" + shape;
        o.env = env;
        o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE", "HWTEST_RECORD", "HWTEST_WATCHDOG"};
        o.dir = dir_;
        o.out_base = dir_ + "/";
        o.input = input_;
        o.wait = kWait;
        ASSERT_EQ(p_.start(d, o), "");
        ASSERT_EQ(p_.focus(), "");
    }
    void TearDown() override {
        p_.stop();
        if (pipe_ >= 0) close(pipe_);
    }

    // The program's standard input a pipe (a FIFO in the folder), written
    // through pipe_; it ends when pipe_ is closed. Opened for both ends
    // here, so that the program's open finds a writer at once.
    void input_pipe() {
        if (dir_.empty()) dir_ = test_folder();
        input_ = dir_ + "/stdin";
        ASSERT_EQ(mkfifo(input_.c_str(), 0600), 0);
        pipe_ = open(input_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(pipe_, 0);
    }
    // Standard input a terminal: the far side of a pseudo-terminal, whose
    // near side pipe_ is.
    void input_terminal() {
        pipe_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(pipe_, 0);
        ASSERT_EQ(grantpt(pipe_), 0);
        ASSERT_EQ(unlockpt(pipe_), 0);
        input_ = ptsname(pipe_);
    }
    void type(const std::string &bytes) {
        ASSERT_EQ(write(pipe_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    std::string shows(void (*draw)()) { return p_.shows(screen_of(draw), kWhole, dir_ + "/"); }

    // The close button ends it, whatever its loop, as the power switch does.
    void closes() {
        send_close_request(p_.display(), p_.window());
        EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
    }

    // Waiting, it takes a small share of a core, not a whole one.
    void rests() {
        const double before = cpu_seconds(p_.pid());
        sleep_ms(1000);
        const double used = cpu_seconds(p_.pid()) - before;
        EXPECT_LT(used, 0.3) << "CPU seconds in one second of waiting";
    }

    std::string dir_, input_;
    int pipe_ = -1;
    Program p_;
};

TEST_F(OnTheWindow, WaitingForAButtonGetsItsPresses) {
    start("wait_button");
    // Its own name heads its key map, as it titles its window.
    const std::string map = p_.start_text();
    EXPECT_EQ(map.substr(0, map.find('\n')),
              "loop_wait_button: the keyboard and mouse are the transmitter's controls");
    for (int i = 0; i < 2; ++i) {
        p_.key("1", true);
        sleep_ms(100);
        p_.key("1", false);
        sleep_ms(100);
    }
    EXPECT_EQ(shows(presses_2), "");
    rests();
    closes();
}

TEST_F(OnTheWindow, WaitingForATouchGetsIt) {
    start("wait_touch");
    p_.touch(160, 120, true);
    sleep_ms(100);
    p_.touch(160, 120, false);
    EXPECT_EQ(shows(touched_centre), "");
    rests();
    closes();
}

TEST_F(OnTheWindow, ClockMovesInRealTime) {
    start("clock_blink");
    Image first, later;
    ASSERT_TRUE(p_.grab(first));
    sleep_ms(300);
    ASSERT_TRUE(p_.grab(later));
    EXPECT_NE(differences(first, later, {10, 10, 9 * 9, 8}), "") << "the clock stood still";
    closes();
}

TEST_F(OnTheWindow, ErrorScreenInHangRepaintsSavesAndEndsByX) {
    start("error_hang");
    EXPECT_EQ(shows(error_42), "");
    rests();
    p_.tap("F12");
    const std::string saved = dir_ + "/loop_error_hang-1.png";
    for (auto until = Clock::now() + kWait; !fs::exists(saved) && Clock::now() < until;)
        sleep_ms(10);
    sleep_ms(100);
    Image got;
    got.px = read_png(saved);
    ASSERT_EQ(got.px.size(), size_t(LCD_WIDTH) * LCD_HEIGHT) << "F12 saved no picture";
    EXPECT_EQ(differences(got, screen_of(error_42)), "");
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
}

TEST_F(OnTheWindow, ErrorScreenInHangEndsByTheCloseButton) {
    start("error_hang");
    EXPECT_EQ(shows(error_42), "");
    closes();
}

// ------------------------------------------- nothing hangs the window

// Whatever its loop does, x and the close button end the program with
// status 0 soon (half a second of grace, a generous bound here).
struct Ending {
    const char *shape;
    bool by_x;              // else the close button
    bool recording = false; // the power-off then waits for a pass to reach the controls
};

void PrintTo(const Ending &e, std::ostream *os) {
    *os << e.shape << (e.by_x ? " x" : " close") << (e.recording ? " recording" : "");
}

class Ends : public OnTheWindow, public ::testing::WithParamInterface<Ending> {};

TEST_P(Ends, ByXAndTheCloseButtonWhateverItsLoop) {
    dir_ = test_folder();
    std::vector<std::string> env;
    if (GetParam().recording) env.push_back("HWTEST_RECORD=" + dir_ + "/session.txt");
    start(GetParam().shape, env);
    sleep_ms(200); // in its loop by now
    const auto asked = Clock::now();
    if (GetParam().by_x)
        p_.tap("x");
    else
        send_close_request(p_.display(), p_.window());
    const int status = p_.ended();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ASSERT_NE(status, -1) << "still running long after the request";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe_status(status) << "\n"
                                                               << p_.stderr_text();
    EXPECT_EQ(p_.stderr_text(), "");
    EXPECT_LT(took.count(), 5000) << "ms from the request to the end";
}

const char *const kEndingShapes[] = {
    "reads_nothing",  // draws, reads nothing
    "redraws_pixel",  // draws what the window shows already
    "does_nothing",   // reads nothing, draws nothing
    "streams_pixels", // display calls, but never an event looked for
    "own_code",       // spins in a library call of its own
    "wait_button",    // reads, draws nothing meanwhile
    "clock_blink",    // reads the clock and the power switch
    "error_hang",     // in Hang
};

std::vector<Ending> endings() {
    std::vector<Ending> all;
    for (const char *shape : kEndingShapes)
        for (bool by_x : {true, false})
            all.push_back({shape, by_x});
    for (const char *shape : {"redraws_pixel", "own_code"})
        all.push_back({shape, true, true});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Loops, Ends, ::testing::ValuesIn(endings()), [](const auto &p) {
    return std::string(p.param.shape) + (p.param.by_x ? "_ByX" : "_ByTheCloseButton") +
           (p.param.recording ? "_Recording" : "");
});

// The window's watchdog names the last call the program made.
TEST_F(OnTheWindow, WatchdogEndsAProgramThatMakesNoPassNamingItsLastCall) {
    start("own_code", {"HWTEST_WATCHDOG=1"});
    const int status = p_.ended();
    ASSERT_NE(status, -1) << "still running long after its limit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << describe_status(status);
    EXPECT_EQ(p_.stderr_text(),
              "loop_own_code: the program made no loop pass for 1 s (it reads no device, clock "
              "or power switch), last seen in ScanButtons; HWTEST_WATCHDOG=SECONDS sets another "
              "limit (0: none)\n");
}

// Off unless set (a program stopped in a debugger is left alone), and a
// program that comes round, or waits in Hang, is never ended by it.
TEST_F(OnTheWindow, WatchdogLeavesAliveWhatItShould) {
    struct Case {
        const char *shape;
        const char *watchdog; // nullptr: unset
    };
    for (const Case c :
         {Case{"own_code", nullptr}, Case{"own_code", "HWTEST_WATCHDOG="},
          Case{"own_code", "HWTEST_WATCHDOG=0"}, Case{"wait_button", "HWTEST_WATCHDOG=1"},
          Case{"error_hang", "HWTEST_WATCHDOG=1"}}) {
        SCOPED_TRACE(std::string(c.shape) + " " + (c.watchdog ? c.watchdog : "unset"));
        std::vector<std::string> env;
        if (c.watchdog) env.push_back(c.watchdog);
        start(c.shape, env);
        sleep_ms(2500);
        EXPECT_TRUE(p_.running()) << p_.stderr_text();
        closes();
    }
}

TEST(WindowStart, BadWatchdogIsUsage) {
    ASSERT_NE(private_display(), nullptr);
    const std::string dir = test_folder();
    for (const char *bad : {"ten", "-1", "1.5", "99999999999999999999", " 3", "86401"}) {
        const Ran r = run({program("wait_button")}, dir, {std::string("HWTEST_WATCHDOG=") + bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err.rfind("loop_wait_button: HWTEST_WATCHDOG must be a whole number of seconds "
                              "from 0 (none) to 86400, got '",
                              0),
                  0u)
            << r.err;
    }
}

// ------------------------------------------------------ a display reset

int windows_titled(Display *d, const char *title) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    int found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return -1;
    for (unsigned i = 0; i < n; ++i) {
        char *name = nullptr;
        if (viewable(d, kids[i]) && XFetchName(d, kids[i], &name) && name &&
            std::string(name) == title)
            ++found;
        if (name) XFree(name);
    }
    if (kids) XFree(kids);
    return found;
}

// A second LCD_Init resets the display on the same window: the screen
// headless shows, one window, one key map.
TEST_F(OnTheWindow, SecondLcdInitResetsTheDisplayOnTheSameWindow) {
    start("display_reset");
    p_.tap("1");
    EXPECT_EQ(shows(after_reset), "");
    sleep_ms(300);
    EXPECT_EQ(windows_titled(p_.display(), "loop_display_reset"), 1);
    const std::string out = file_text(p_.stderr_path());
    size_t maps = 0;
    for (size_t at = 0; (at = out.find("the keyboard and mouse are", at)) != std::string::npos;
         ++at)
        ++maps;
    EXPECT_EQ(maps, 1u) << out;
    closes();
}

// ------------------------------------------------ waiting on the clock

// tests/loops/delay.c writes the length of each round of a long_text
// delay_ms(2) in clock milliseconds: 200 when every millisecond is seen,
// 3,000 and more when a wait on the clock sleeps a frame a read.
constexpr long kRoundLeast = 200, kRoundMost = 1000;

std::vector<long> rounds_in(const std::string &out) {
    std::vector<long> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            v.push_back(std::stol(line));
    return v;
}

TEST(ClockWait, HeadlessDelaysTakeTheirTime) {
    const std::string dir = test_folder();
    std::ofstream(dir + "/script.txt") << "wait 1000\n";
    Spawn s;
    s.args = {headless("delay"), dir + "/script.txt"};
    s.env = environment({}, {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_WATCHDOG"});
    s.out = dir + "/stdout.txt";
    s.err = dir + "/stderr.txt";
    const Ended e = harness::run(s, kWait);
    ASSERT_EQ(e.why, "");
    EXPECT_EQ(e.code(), 0) << file_text(s.err);
    const std::vector<long> rounds = rounds_in(file_text(s.out));
    ASSERT_GE(rounds.size(), 2u) << file_text(s.out);
    for (long ms : rounds) {
        EXPECT_GE(ms, kRoundLeast);
        EXPECT_LE(ms, kRoundMost);
    }
}

TEST_F(OnTheWindow, ClockWaitsTakeTheirTimeAsleep) {
    start("delay");
    // Two more rounds after one seen to end: on the machine's clock, they
    // take their time too.
    const size_t before = rounds_in(file_text(p_.stdout_path())).size();
    std::vector<long> rounds;
    size_t first = 0;
    Clock::time_point first_at;
    for (auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(5)) {
        rounds = rounds_in(file_text(p_.stdout_path()));
        if (!first && rounds.size() > before) {
            first = rounds.size();
            first_at = Clock::now();
        }
        if (first && rounds.size() >= first + 2) break;
    }
    ASSERT_TRUE(first && rounds.size() >= first + 2)
        << "rounds of a long_text 2 ms delays in " << kWait.count() << " s: " << rounds.size();
    EXPECT_GE(Clock::now() - first_at, std::chrono::milliseconds(2 * kRoundLeast - 20));
    for (long ms : rounds) {
        EXPECT_GE(ms, kRoundLeast);
        EXPECT_LE(ms, kRoundMost) << "ms for a long_text delay_ms(2)";
    }
    // It sleeps while it waits.
    rests();
    closes();
}

// ------------------------------------------- the serial line, window

// What comes on standard input (a pipe) is received, and what the firmware
// sends is standard output exactly; at the input's end the window goes on,
// resting, and the close button still ends it.
TEST_F(OnTheWindow, SerialLineIsStandardInputAndOutput) {
    input_pipe();
    start("serial_echo");
    EXPECT_EQ(p_.wait_for_output(false, kGreeting), kGreeting);
    type(std::string("ab\0\n", 4));
    EXPECT_EQ(shows([] { presses("received: 4\n"); }), "");
    type("c");
    EXPECT_EQ(shows([] { presses("received: 5\n"); }), "");
    const std::string sent = kGreeting + std::string("ab\0\nc", 5);
    EXPECT_EQ(p_.wait_for_output(false, sent), sent);
    close(pipe_);
    pipe_ = -1;
    rests();
    closes();
    EXPECT_EQ(p_.stdout_text(), sent);
    EXPECT_EQ(p_.stderr_text(), "");
}

// On a terminal the firmware receives what is typed a line at a time, as
// the terminal hands it over; Ctrl-D ends it, and the window goes on.
TEST_F(OnTheWindow, SerialLineIsTheTerminalTypedOn) {
    input_terminal();
    start("serial_echo");
    EXPECT_EQ(p_.wait_for_output(false, kGreeting), kGreeting);
    type("ab");
    sleep_ms(200);
    EXPECT_EQ(shows([] { presses("received: 0\n"); }), "") << "before the line's end";
    type("\n");
    EXPECT_EQ(shows([] { presses("received: 3\n"); }), "");
    type("\x04");
    rests();
    closes();
    EXPECT_EQ(p_.stdout_text(), kGreeting + "ab\n");
    EXPECT_EQ(p_.stderr_text(), "");
}

// A session with serial input, recorded on the window (its standard input
// a pipe) and replayed headless: the same screens, and the same bytes sent,
// its clock reading too. What came in one pass is one `serial` line.
TEST_F(OnTheWindow, SerialSessionRecordedReplaysExactly) {
    input_pipe();
    const std::string session = dir_ + "/session.txt";
    start("serial_echo", {"HWTEST_RECORD=" + session});
    EXPECT_EQ(p_.wait_for_output(false, kGreeting), kGreeting);
    type("ab");
    EXPECT_EQ(shows([] { presses("received: 2\n"); }), "");
    p_.tap("F12");
    EXPECT_NE(p_.wait_for_output(true, "-1.png\n").find("/loop_serial_echo-1.png\n"),
              std::string::npos);
    const std::string odd("c\0 #\"\\\r\n?", 9);
    type(odd);
    EXPECT_EQ(shows([] { presses("received: 11\n"); }), "");
    p_.tap("F12");
    EXPECT_NE(p_.wait_for_output(true, "-2.png\n").find("/loop_serial_echo-2.png\n"),
              std::string::npos);
    close(pipe_);
    pipe_ = -1;
    closes();
    const std::string sent = p_.stdout_text();
    EXPECT_NE(sent.find("ms="), std::string::npos) << sent;
    const std::string recorded = file_text(session);
    EXPECT_NE(recorded.find("\nserial ab\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\nserial \"c\\x00 #\\\"\\\\\\r\\n?\"\n"), std::string::npos)
        << recorded;
    Spawn s;
    s.args = {headless("serial_echo"), session};
    s.env = environment({}, {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_WATCHDOG"});
    s.out = dir_ + "/replay_stdout.txt";
    s.err = dir_ + "/replay_stderr.txt";
    const Ended e = harness::run(s, kWait);
    ASSERT_EQ(e.why, "");
    EXPECT_EQ(e.code(), 0) << file_text(s.err) << "the recording:\n" << recorded;
    EXPECT_EQ(file_text(s.err), "");
    EXPECT_EQ(file_text(s.out), sent) << "the recording:\n" << recorded;
}

// --------------------------------------------- a recording that failed

// A firmware that returns from main after its recording met a full disk
// (a file size limit here) fails, as at power off.
TEST_F(OnTheWindow, ReturnFromMainAfterAFailedRecordingFails) {
    dir_ = test_folder();
    const std::string wrapper = dir_ + "/limited", session = dir_ + "/session.txt";
    // Above what standard error takes (the key map, then the message), so
    // that the recording meets it first.
    std::ofstream(wrapper) << "#!/bin/sh\ntrap '' XFSZ\nexec prlimit --fsize=1500 "
                           << program("returns_at_power_off") << "\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    start("returns_at_power_off", {"HWTEST_RECORD=" + session}, wrapper);
    for (int i = 0; i < 200 && p_.stderr_text().empty(); ++i) {
        p_.tap("1");
        sleep_ms(20);
    }
    ASSERT_NE(p_.wait_for_output(true, "stops after its line").find("stops after its line"),
              std::string::npos);
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 1) << p_.stderr_text();
    EXPECT_EQ(p_.stderr_text().find("loop_returns_at_power_off: the recording " + session +
                                    " stops after its line "),
              0u)
        << p_.stderr_text();
}

TEST(WindowStart, DrawingBeforeLcdInitStopsBeforeTheWindow) {
    ASSERT_NE(private_display(), nullptr);
    const std::string dir = test_folder();
    const Ran r = run({program("before_init")}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "loop_before_init: LCD_SetDrawArea before LCD_Init: the display must be "
                     "started with LCD_Init first\n");
}

// ------------------------------------------------ recorded and replayed

struct Session {
    const char *shape;
    void (*work)(Program &); // the user's part, F12 where it matters
};

void f12(Program &p) {
    p.tap("F12");
    sleep_ms(150);
}

const Session kSessions[] = {
    {"wait_button",
     [](Program &p) {
         f12(p);
         for (int i = 0; i < 3; ++i) {
             p.tap("1");
             sleep_ms(60);
             f12(p);
         }
     }},
    {"wait_touch",
     [](Program &p) {
         p.touch(40, 200, true);
         sleep_ms(80);
         p.touch(300, 20, false);
         sleep_ms(80);
         f12(p);
         p.quick_click(7, 9);
         sleep_ms(80);
         f12(p);
     }},
    {"clock_blink",
     [](Program &p) {
         for (int i = 0; i < 4; ++i) {
             sleep_ms(250);
             f12(p);
         }
     }},
    {"delay",
     [](Program &p) {
         for (int i = 0; i < 2; ++i) {
             sleep_ms(300);
             f12(p);
         }
     }},
    {"error_hang",
     [](Program &p) {
         f12(p);
         p.tap("1");
         f12(p);
     }},
    // Its clock reads before LCD_Init are in the recording.
    {"power_up",
     [](Program &p) {
         for (int i = 0; i < 3; ++i) {
             sleep_ms(200);
             f12(p);
         }
     }},
    // The inputs before a display reset stay in the recording.
    {"display_reset",
     [](Program &p) {
         f12(p);
         sleep_ms(100);
         p.tap("1");
         sleep_ms(100);
         f12(p);
     }},
};

void PrintTo(const Session &s, std::ostream *os) { *os << s.shape; }

class Replay : public ::testing::TestWithParam<Session> {};

TEST_P(Replay, RecordedOnTheWindowReplaysExactly) {
    Display *d = private_display();
    ASSERT_NE(d, nullptr) << "no private X server";
    const std::string dir = test_folder(), session = dir + "/session.txt";
    Program p;
    Program::Options o;
    o.path = program(GetParam().shape);
    o.title = std::string("loop_") + GetParam().shape;
    o.env = {"HWTEST_RECORD=" + session};
    o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE"};
    o.out_base = dir + "/";
    o.wait = kWait;
    // The recording then takes the descriptor 0.
    o.input_closed = true;
    ASSERT_EQ(p.start(d, o), "");
    ASSERT_EQ(p.focus(), "");
    GetParam().work(p);
    send_close_request(d, p.window());
    ASSERT_EQ(p.exit_status(), 0) << p.stderr_text();
    const std::string recorded = file_text(session);
    EXPECT_NE(recorded.find("expect "), std::string::npos) << recorded;
    const Ran r = run({headless(GetParam().shape), session}, dir);
    EXPECT_EQ(r.status, 0) << r.err << "the recording:\n" << recorded;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Loops, Replay, ::testing::ValuesIn(kSessions),
                         [](const auto &p) { return std::string(p.param.shape); });

} // namespace
