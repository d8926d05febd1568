// Scripts played on the real window (--play), against the headless
// runner on the same script: the window's screen after each step, and
// where a play at a speed is paused, is the runner's shot at that pass
// (the hardware test, and a loop that draws its clock and a counter); a
// failed expect pauses the play and names its picture; a play taken over
// half-way and recorded on (HWTEST_RECORD) replays headless to the
// window's last screen; the devices' lines (serial, wait-serial,
// expect-tone) as on the runner. On this process's private X server,
// driven over XTest.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_folder.h"
#include "window_harness.h"

namespace fs = std::filesystem;

namespace {

using namespace harness;
constexpr auto kWait = std::chrono::seconds(20); // bound on every wait

// A played program's options: in `dir`, its standard output and error
// there, none of the variables that would change the play.
harness::Program::Options played(const std::string &path, std::vector<std::string> args,
                                 const std::string &dir) {
    harness::Program::Options o;
    o.path = path;
    o.args = std::move(args);
    o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE", "HWTEST_RECORD", "HWTEST_WATCHDOG"};
    o.dir = dir;
    o.out_base = dir + "/";
    o.title = "";
    o.wait = kWait;
    return o;
}

// Waits until the title of the program's window (found again: going back
// opens a new one) holds `part`; the title then.
std::string window_title_with(Display *d, harness::Program &p, const std::string &part) {
    std::string t;
    for (const auto until = harness::Clock::now() + kWait; harness::Clock::now() < until;
         harness::sleep_ms(5)) {
        p.find_window_again();
        char *name = nullptr;
        t = XFetchName(d, p.window(), &name) && name ? name : "";
        if (name) XFree(name);
        if (t.find(part) != std::string::npos) break;
    }
    return t;
}

// A program built for the window and headless.
struct Subject {
    const char *name; // its name, in its title and pictures
    std::string window, headless;
    const char *title; // its window's title, not playing
};

const Subject kHwtest = {"hwtest", HWTEST_PATH, HEADLESS_PATH, "Vextu hardware test"};
const Subject kCounter = {"loop_clock_counter", LOOPS_DIR "/loop_clock_counter",
                          LOOPS_DIR "/loop_clock_counter-headless", "loop_clock_counter"};

std::string name_of(const ::testing::TestParamInfo<Subject> &p) { return p.param.name; }

void write(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// The script with a pass a line, a shot of each pass before it is run:
// `passes N` and `wait MS` as that many `passes 1`, `key K` as its down, a
// pass, its up and a pass, `key K MS` with MS passes held (as the runner
// runs them), so that the headless run leaves p<N>.png, the screen at the
// end of pass N, for each pass (or for pass `only` alone). Its expects are
// left out.
std::string shot_every_pass(const std::string &script, long only = -1) {
    std::istringstream in(script);
    std::string line, out;
    long pass = 1;
    const auto shot = [&] {
        if (only < 0 || only == pass) out += "shot p" + std::to_string(pass) + ".png\n";
    };
    const auto one_pass = [&] {
        shot();
        out += "passes 1\n";
        ++pass;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op, arg, ms;
        words >> op >> arg >> ms;
        if (op == "passes" || op == "wait") {
            for (long n = std::stol(arg); n > 0; --n)
                one_pass();
        } else if (op == "key") {
            out += "down " + arg + "\n";
            for (long n = ms.empty() ? 1 : std::max(1L, std::stol(ms)); n > 0; --n)
                one_pass();
            out += "up " + arg + "\n";
            one_pass();
        } else if (op != "off" && op != "expect") {
            out += line + "\n";
        }
    }
    shot();
    return out;
}

// Runs a program to its end (bounded): its exit status, -1 for none.
int run(const std::vector<std::string> &args, const std::string &err,
        const std::vector<std::string> &env = {}) {
    Spawn s;
    s.args = args;
    s.env = environment(env, {"HWTEST_UPDATE", "HWTEST_RECORD", "HWTEST_REPORT", "HWTEST_MOVIE"});
    s.err = err;
    return harness::run(s, kWait).code();
}

long pass_in(const std::string &title) {
    std::smatch m;
    static const std::regex pass(", pass ([0-9]+),");
    return std::regex_search(title, m, pass) ? std::stol(m[1]) : -1;
}

class Play : public ::testing::TestWithParam<Subject> {
  protected:
    void SetUp() override {
        d_ = private_display();
        ASSERT_NE(d_, nullptr) << "no private X server";
        dir_ = test_folder();
    }
    void TearDown() override { p_.stop(); }

    // The script played on the window from <dir>/play/, with more
    // arguments and variables.
    void start(const std::string &script, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {}) {
        write(dir_ + "/play/s.txt", script);
        Program::Options o;
        o.path = GetParam().window;
        o.args = {"--play", "s.txt"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env = env;
        o.unset = {"HWTEST_UPDATE", "HWTEST_SCALE", "HWTEST_RECORD",
                   "HWTEST_REPORT", "HWTEST_MOVIE", "HWTEST_WATCHDOG"};
        o.dir = dir_ + "/play";
        o.out_base = dir_ + "/";
        o.title = "";
        o.wait = kWait;
        ASSERT_EQ(p_.start(d_, o), "");
        ASSERT_EQ(p_.focus(), "");
    }

    // The headless runner's screen at every pass of the script (or, with
    // `only`, at that pass alone), in <dir>/headless/p<N>.png.
    void headless_shots(const std::string &script, long only = -1) {
        script_ = script;
        const std::string name = dir_ + "/headless/s" + std::to_string(only) + ".txt";
        write(name, shot_every_pass(script, only));
        const std::string err = dir_ + "/headless/stderr.txt";
        ASSERT_EQ(run({GetParam().headless, name}, err), 0) << file_text(err);
    }
    // The runner's screen at the end of that pass, shot if not yet.
    Image headless_at(long pass) {
        if (!fs::exists(dir_ + "/headless/p" + std::to_string(pass) + ".png"))
            headless_shots(script_, pass);
        Image img;
        EXPECT_EQ(pic::read(dir_ + "/headless/p" + std::to_string(pass) + ".png", img),
                  pic::Read::Ok)
            << "no headless shot of pass " << pass;
        return img;
    }

    std::string title() const {
        char *name = nullptr;
        std::string t;
        if (XFetchName(d_, p_.window(), &name) && name) t = name;
        if (name) XFree(name);
        return t;
    }
    // Waits until the title holds `part`; the title then.
    std::string title_with(const std::string &part) const {
        std::string t;
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(5))
            if ((t = title()).find(part) != std::string::npos) break;
        return t;
    }

    // Waits until the play is paused at another pass than `before`; the
    // title then.
    std::string paused_after(long before) const {
        std::string t;
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(5)) {
            t = title();
            if (t.find("paused") != std::string::npos && pass_in(t) != before) break;
        }
        return t;
    }

    // Right, and the title says the next pass, paused.
    void step() {
        const long now = pass_in(title());
        p_.tap("Right");
        const std::string want = ", pass " + std::to_string(now + 1) + ",";
        ASSERT_NE(title_with(want).find(want), std::string::npos) << title();
    }

    // The window now against the headless shot of the title's pass.
    void shows_headless_pass() {
        const long pass = pass_in(title());
        ASSERT_GE(pass, 1) << title();
        Image got;
        ASSERT_TRUE(p_.grab(got));
        EXPECT_EQ(differences(got, headless_at(pass), kWhole,
                              dir_ + "/pass" + std::to_string(pass) + "-"),
                  "")
            << "at pass " << pass << ": " << title();
    }

    Display *d_ = nullptr;
    std::string dir_, script_;
    Program p_;
};

INSTANTIATE_TEST_SUITE_P(Programs, Play, ::testing::Values(kHwtest, kCounter), name_of);

// Keys, the sticks, the touch panel, a clock set and a wait: every kind of
// line that takes passes.
const char kSteps[] = "passes 2\n"
                      "down 1\n"
                      "key q\n"
                      "passes 3\n"
                      "stick rudder 2000\n"
                      "touch 100 120\n"
                      "passes 2\n"
                      "lift\n"
                      "clock 5000\n"
                      "key e 3\n"
                      "up 1\n"
                      "wait 4\n"
                      "off\n";

// Started paused at pass 0 (the screen black, as nothing has been drawn),
// each Right runs one pass: the screen after each is the runner's. F12
// while paused saves that screen, and the play recorded replays.
TEST_P(Play, EachStepShowsTheHeadlessShotOfItsPass) {
    headless_shots(kSteps);
    fs::create_directories(dir_ + "/rec");
    const std::string session = dir_ + "/rec/session.txt";
    start(kSteps, {"--paused"}, {"HWTEST_RECORD=" + session});
    EXPECT_EQ(title_with("pass 0,"),
              std::string(GetParam().name) + ": play s.txt line 1 of 13, pass 0, speed 1, paused");
    Image got;
    ASSERT_TRUE(p_.grab(got));
    EXPECT_EQ(differences(got, Image{}), "") << "pass 0 is before the first pass";
    // A pass past the last line's: the script has ended there.
    const std::string picture = std::string(GetParam().name) + "-1.png";
    for (int pass = 1; pass <= 18; ++pass) {
        step();
        if (HasFatalFailure()) return;
        shows_headless_pass();
        // F12 while paused: the screen of this pass, now.
        if (pass != 5) continue;
        p_.tap("F12");
        EXPECT_NE(p_.wait_for_output(true, picture).find(picture), std::string::npos);
        Image saved;
        ASSERT_EQ(pic::read(dir_ + "/rec/" + picture, saved), pic::Read::Ok);
        EXPECT_EQ(differences(saved, headless_at(5)), "");
    }
    EXPECT_EQ(title(),
              std::string(GetParam().name) + ": play s.txt line 13 of 13, pass 18, speed 1, ended");
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
    // The play recorded, its picture at the pass it was taken: it replays.
    const std::string err = dir_ + "/replay_stderr.txt";
    EXPECT_EQ(run({GetParam().headless, session}, err), 0) << file_text(err) << "the recording:\n"
                                                           << file_text(session);
}

// Back a pass, twice, and back to the start (the checkpoint at pass 0 run
// on, on a new window), then on again: each screen is the straight play's,
// the counter and the clock included, at the speed it had.
TEST_P(Play, BackAPassAndToTheStartThenOnShowsTheStraightPlaysScreens) {
    headless_shots(kSteps);
    start(kSteps, {"--paused"});
    p_.tap("Down");
    for (int pass = 1; pass <= 8; ++pass) {
        step();
        if (HasFatalFailure()) return;
    }
    const auto back = [&](const char *key, long to) {
        p_.tap(key);
        const std::string want = ", pass " + std::to_string(to) + ", speed 1/2, paused";
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(10))
            if (p_.find_window_again() && title().find(want) != std::string::npos) break;
        ASSERT_NE(title().find(want), std::string::npos) << title();
        ASSERT_EQ(p_.focus(), "");
    };
    back("Left", 7);
    shows_headless_pass();
    back("Left", 6);
    shows_headless_pass();
    back("Home", 0);
    Image got;
    ASSERT_TRUE(p_.grab(got));
    EXPECT_EQ(differences(got, Image{}), "") << "pass 0 is before the first pass";
    for (int pass = 1; pass <= 12; ++pass) {
        step();
        if (HasFatalFailure()) return;
        shows_headless_pass();
    }
    p_.tap("space");
    EXPECT_NE(title_with("ended").find("line 13 of 13, pass 18, speed 1/2, ended"),
              std::string::npos)
        << title();
    shows_headless_pass();
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
}

// A play of thousands of passes, played at 64 to its end (the keeper's
// checkpoints made on the way), gone back a pass three times in a row
// (each from the newest checkpoint, a few hundred passes back), stepped on
// twice, then back to the start and played on to the end again: every
// screen is the straight play's, the counter's included.
TEST_P(Play, LongPlayBackPassesInARowAndToTheStartShowsTheStraightPlaysScreens) {
    const std::string script = "wait 2300\ndown 1\nkey q\npasses 3\nstick rudder 2000\nkey e 3\n"
                               "up 1\npasses 2\n";
    script_ = script;
    start(script, {"--paused"});
    for (int i = 0; i < 6; ++i)
        p_.tap("Up");
    title_with("speed 64, paused");
    p_.tap("space");
    const std::string ended = title_with("ended");
    const long end = pass_in(ended);
    ASSERT_GT(end, 2300) << ended;
    shows_headless_pass();
    const auto back = [&](const char *key, long to) {
        p_.tap(key);
        const std::string want = ", pass " + std::to_string(to) + ", speed 64, paused";
        for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(10))
            if (p_.find_window_again() && title().find(want) != std::string::npos) break;
        ASSERT_NE(title().find(want), std::string::npos) << title();
        ASSERT_EQ(p_.focus(), "");
    };
    for (long to = end - 1; to >= end - 3; --to) {
        back("Left", to);
        if (HasFatalFailure()) return;
        shows_headless_pass();
    }
    for (int i = 0; i < 2; ++i) {
        step();
        if (HasFatalFailure()) return;
        shows_headless_pass();
    }
    back("Home", 0);
    if (HasFatalFailure()) return;
    Image got;
    ASSERT_TRUE(p_.grab(got));
    EXPECT_EQ(differences(got, Image{}), "") << "pass 0 is before the first pass";
    p_.tap("space");
    EXPECT_EQ(pass_in(title_with("ended")), end) << title();
    shows_headless_pass();
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
}

// Recorded (HWTEST_RECORD), played past a checkpoint, gone back a pass and
// taken over, then a key and F12 by hand: the recording, written anew by
// the checkpoint's copy, holds the play up to the pass gone back to, then
// the session, and replays headless with its picture equal.
TEST_P(Play, GoneBackThenTakenOverTheRecordingReplaysHeadless) {
    fs::create_directories(dir_ + "/rec");
    const std::string session = dir_ + "/rec/session.txt";
    start("wait 2100\nkey q\npasses 3\nwait 100000\n", {"--paused"}, {"HWTEST_RECORD=" + session});
    for (int i = 0; i < 6; ++i)
        p_.tap("Up");
    title_with("speed 64, paused");
    p_.tap("space");
    for (const auto until = Clock::now() + kWait; pass_in(title()) < 2200 && Clock::now() < until;)
        sleep_ms(5);
    p_.tap("space");
    const long at = pass_in(paused_after(-1));
    p_.tap("Left");
    const std::string want = ", pass " + std::to_string(at - 1) + ",";
    for (const auto until = Clock::now() + kWait; Clock::now() < until; sleep_ms(10))
        if (p_.find_window_again() && title().find(want) != std::string::npos) break;
    ASSERT_NE(title().find(want), std::string::npos) << title();
    ASSERT_EQ(p_.focus(), "");
    p_.tap("Return");
    for (const auto until = Clock::now() + kWait;
         title() != GetParam().title && Clock::now() < until;)
        sleep_ms(5);
    p_.tap("e");
    sleep_ms(100);
    p_.tap("F12");
    const std::string picture = std::string(GetParam().name) + "-1.png";
    EXPECT_NE(p_.wait_for_output(true, picture).find(picture), std::string::npos);
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
    const std::string s = file_text(session);
    EXPECT_EQ(std::count(s.begin(), s.end(), '#'), 1) << "one header\n" << s;
    EXPECT_NE(s.find("\ndown q\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nexpect " + picture + "\n"), std::string::npos) << s;
    const std::string replay_err = dir_ + "/replay_stderr.txt";
    EXPECT_EQ(run({GetParam().headless, session}, replay_err), 0)
        << file_text(replay_err) << "the recording:\n"
        << s;
}

// A script of a few seconds played at 1/16 and at 64, then paused: the
// screen is the runner's at the pass the title says, and the play never ran
// ahead of its pace.
TEST_P(Play, PausedAtASpeedShowsTheHeadlessShotOfItsPass) {
    const std::string script = std::string(kSteps).substr(0, sizeof kSteps - 5) + "wait 3000\n";
    script_ = script;
    start(script, {"--paused"});
    for (int i = 0; i < 4; ++i)
        p_.tap("Down");
    EXPECT_NE(title_with("speed 1/16, paused").find("pass 0,"), std::string::npos) << title();
    const auto from = Clock::now();
    p_.tap("space");
    sleep_ms(500);
    p_.tap("space");
    const std::string slow = paused_after(0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
    EXPECT_NE(slow.find(", speed 1/16, paused"), std::string::npos) << slow;
    EXPECT_LE(pass_in(slow), ms.count() / 16 + 1) << "16 ms a pass at 1/16: " << slow;
    shows_headless_pass();
    step();
    shows_headless_pass();

    for (int i = 0; i < 10; ++i)
        p_.tap("Up");
    const long before = pass_in(title_with("speed 64, paused"));
    p_.tap("space");
    sleep_ms(20);
    p_.tap("space");
    const std::string fast = paused_after(before);
    EXPECT_NE(fast.find("speed 64, paused"), std::string::npos) << fast;
    EXPECT_GT(pass_in(fast), before + 1) << fast;
    shows_headless_pass();
    // Played on to the end of the script: its last screen, paused there.
    p_.tap("space");
    const std::string end = title_with("ended");
    EXPECT_NE(end.find("line 13 of 13, pass 3018, speed 64, ended"), std::string::npos) << end;
    shows_headless_pass();
    send_close_request(d_, p_.window());
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
}

// Played at 64, faster than the hardware test runs, the play never waits
// between passes: the title still follows it while it plays (one that
// froze said pass 0 for as long as the play ran). How fast the passes go
// depends on the machine: a bound of 10 s, generous even under load.
TEST_P(Play, PlayedFasterThanTheProgramRunsTheTitleFollows) {
    start("wait 100000000\n", {"--paused"});
    for (int i = 0; i < 6; ++i)
        p_.tap("Up");
    title_with("speed 64, paused");
    p_.tap("space");
    std::string t;
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (; Clock::now() < until; sleep_ms(5))
        if ((t = title()).find("playing") != std::string::npos && pass_in(t) > 200) break;
    EXPECT_NE(t.find("speed 64, playing"), std::string::npos) << t;
    EXPECT_GT(pass_in(t), 200) << t;
}

// A failed expect pauses the play there, names its picture and leaves its
// pictures as headless; played on, the script ends, and the program ends
// with the runner's status for the script, 1, its report written.
TEST_P(Play, FailedExpectPausesNamesItsPictureAndTheRunEndsWithStatusOne) {
    const std::string make = "key q\npasses 3\nshot good.png\nkey q\npasses 3\n";
    write(dir_ + "/play/make.txt", make);
    const std::string err = dir_ + "/make_stderr.txt";
    ASSERT_EQ(run({GetParam().headless, dir_ + "/play/make.txt"}, err), 0) << file_text(err);
    fs::copy_file(dir_ + "/play/good.png", dir_ + "/play/bad.png");
    const std::string script =
        "key q\npasses 3\nexpect good.png\nkey q\npasses 3\nexpect bad.png\nwait 20\noff\n";
    headless_shots(script);
    write(dir_ + "/headless/s.txt", script);
    for (const char *golden : {"good.png", "bad.png"})
        fs::copy_file(dir_ + "/play/" + golden, dir_ + "/headless/" + golden);
    EXPECT_EQ(run({GetParam().headless, dir_ + "/headless/s.txt"}, err), 1) << file_text(err);

    start(script, {}, {"HWTEST_REPORT=" + dir_ + "/report"});
    const std::string failed = title_with("failed");
    EXPECT_EQ(failed, std::string(GetParam().name) +
                          ": play s.txt line 6 of 8, pass 11, speed 1, failed: bad.png");
    sleep_ms(200);
    EXPECT_EQ(title(), failed) << "paused at the failure";
    shows_headless_pass();
    Image got, shown;
    ASSERT_EQ(pic::read(dir_ + "/play/bad.got.png", got), pic::Read::Ok);
    ASSERT_TRUE(p_.grab(shown));
    EXPECT_EQ(differences(got, shown), "") << "bad.got.png is the screen";
    EXPECT_TRUE(fs::exists(dir_ + "/play/bad.diff.png"));
    EXPECT_FALSE(fs::exists(dir_ + "/play/good.got.png"));
    p_.tap("space");
    EXPECT_NE(title_with("ended").find("line 8 of 8, pass 31, speed 1, ended"), std::string::npos)
        << title();
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 1);
    EXPECT_NE(p_.stderr_text().find("script line 6: expect bad.png: "), std::string::npos)
        << p_.stderr_text();
    // The run's report, as headless writes it: one expect passed, one failed.
    const std::string summary = file_text(dir_ + "/report/summary.md");
    EXPECT_NE(summary.find("bad.png"), std::string::npos) << summary;
    EXPECT_NE(summary.find("1 passed"), std::string::npos) << summary;
    EXPECT_TRUE(fs::exists(dir_ + "/report/index.html"));
}

// Taken over half-way through a wait, then keys, a held button and a drag
// by hand: the recording holds the play up to there (its expect named from
// the recording's folder), then the session, and replays headless with
// every picture equal, the window's last screen among them.
TEST_P(Play, TakenOverAndRecordedOnReplaysHeadlessToTheWindowsLastScreen) {
    const std::string script = "down 1\nkey q\npasses 5\nexpect mid.png\nkey q\nwait 2000\noff\n";
    write(dir_ + "/play/make.txt", "down 1\nkey q\npasses 5\nshot mid.png\n");
    const std::string err = dir_ + "/make_stderr.txt";
    ASSERT_EQ(run({GetParam().headless, dir_ + "/play/make.txt"}, err), 0) << file_text(err);
    fs::create_directories(dir_ + "/rec");
    const std::string session = dir_ + "/rec/session.txt";
    start(script, {"--paused"}, {"HWTEST_RECORD=" + session});
    for (int pass = 1; pass <= 12; ++pass) {
        step();
        if (HasFatalFailure()) return;
    }
    // A while paused: the clock taken over goes on from the script's time,
    // not from the program's start.
    sleep_ms(1000);
    const auto taken = Clock::now();
    p_.tap("Return");
    for (const auto until = Clock::now() + kWait;
         title() != GetParam().title && Clock::now() < until;)
        sleep_ms(5);
    EXPECT_EQ(title(), GetParam().title);
    const long taking_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taken).count();
    // By hand now: the keys and the mouse are the panel's again.
    p_.tap("e");
    p_.key("5", true);
    sleep_ms(100);
    p_.key("5", false);
    p_.touch(60, 150, true);
    sleep_ms(30);
    p_.move(90, 170);
    sleep_ms(30);
    p_.touch(120, 180, false);
    sleep_ms(100);
    p_.tap("F12");
    const std::string picture = std::string(GetParam().name) + "-1.png";
    EXPECT_NE(p_.wait_for_output(true, picture).find(picture), std::string::npos);
    Image last, saved;
    ASSERT_TRUE(p_.grab(last));
    p_.tap("x");
    EXPECT_EQ(p_.exit_status(), 0) << p_.stderr_text();
    ASSERT_EQ(pic::read(dir_ + "/rec/" + picture, saved), pic::Read::Ok);
    // The counter's screen moves on every pass; the hardware test's stays.
    if (GetParam().name == kHwtest.name) {
        EXPECT_EQ(differences(saved, last), "") << "the picture is the window's last screen";
    }

    const std::string s = file_text(session);
    EXPECT_NE(s.find("\ndown 1\ndown q\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nexpect ../play/mid.png\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nexpect " + picture + "\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\ndown e\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\ntouch 60 150\n"), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - 5), "\noff\n") << s;
    // The counter reads the clock: its first line by hand goes on from the
    // 12 ms the script's clock read in pass 13.
    const size_t clock = s.find("\nclock ");
    if (GetParam().name == kCounter.name && clock != std::string::npos) {
        const long first = std::stol(s.substr(clock + 7));
        EXPECT_GE(first, 12) << s;
        EXPECT_LE(first, 12 + taking_ms + 50) << s;
    } else {
        EXPECT_NE(GetParam().name, kCounter.name) << "no clock line by hand\n" << s;
    }
    const std::string replay_err = dir_ + "/replay_stderr.txt";
    EXPECT_EQ(run({GetParam().headless, session}, replay_err), 0)
        << file_text(replay_err) << "the recording:\n"
        << s;
}

// The devices' lines played on the window run as on the runner: serial
// sends, wait-serial waits for what the firmware sends (standard output
// carrying it byte for byte as headless), expect-tone checks the buzzer;
// the one that fails pauses the play, named in the title, and the program
// ends with status 1 (its message as headless where the firmware turns
// the power off).
TEST(PlayDevices, SerialAndToneLinesRunAsHeadlessAndAFailedOnePausesThePlay) {
    Display *d = private_display();
    ASSERT_NE(d, nullptr) << "no private X server";
    const struct {
        const char *loop, *script, *failed, *ended, *message;
    } cases[] = {
        {"serial_echo",
         "wait-serial !\nserial \"ping\\n\"\nwait-serial \"ping\\n\"\nserial ?\n"
         "wait-serial ms=\nwait-serial \\n\nwait-serial never 50\npasses 2\n",
         "line 7 of 8, pass 53, speed 1, failed: wait-serial \"never\"", "line 8 of 8", nullptr},
        {"beep",
         "down 1\npasses 3\nexpect-tone 440\nup 1\npasses 3\nexpect-tone 0\n"
         "expect-tone 1000\nwait 5\noff\n",
         "line 7 of 9, pass 7, speed 1, failed: expect-tone 1000", "line 9 of 9",
         "loop_beep: script line 7: expect-tone 1000: wanted 1000 Hz, the buzzer is silent\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loop);
        const std::string dir = test_folder() + "/" + c.loop;
        write(dir + "/s.txt", c.script);
        const std::string program = std::string(LOOPS_DIR "/loop_") + c.loop;
        Spawn headless;
        headless.args = {program + "-headless", dir + "/s.txt"};
        headless.env = environment({"SDL_AUDIODRIVER=dummy"}, {"HWTEST_UPDATE", "HWTEST_WATCHDOG"});
        headless.out = dir + "/headless_stdout.txt";
        headless.err = dir + "/headless_stderr.txt";
        EXPECT_EQ(harness::run(headless, kWait).code(), 1) << file_text(headless.err);

        Program p;
        Program::Options o = played(program, {"--play", "s.txt"}, dir);
        o.env = {"SDL_AUDIODRIVER=dummy"};
        ASSERT_EQ(p.start(d, o), "");
        ASSERT_EQ(p.focus(), "");
        const auto title_with = [&](const std::string &part) {
            return window_title_with(d, p, part);
        };
        const std::string failed = title_with("failed");
        EXPECT_EQ(failed, std::string("loop_") + c.loop + ": play s.txt " + c.failed);
        sleep_ms(200);
        EXPECT_EQ(title_with("failed"), failed) << "paused at the failure";
        p.tap("space");
        EXPECT_NE(title_with("ended").find(c.ended), std::string::npos);
        EXPECT_EQ(p.stdout_text(), file_text(headless.out)) << "sent as headless";
        if (c.message) {
            p.tap("x");
            EXPECT_EQ(p.exit_status(), 1);
            EXPECT_EQ(p.stderr_text(), c.message);
            EXPECT_EQ(file_text(headless.err),
                      std::regex_replace(c.message, std::regex("loop_beep"), "loop_beep-headless"));
        } else {
            // The echo never reads the power switch: the close button ends it.
            send_close_request(d, p.window());
            EXPECT_EQ(p.exit_status(), 1);
        }
        p.stop();
    }
}

// The program's processes (the keeper's children: the live, its
// checkpoints), by their ids.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> kids;
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
            kids.push_back(pid_t(std::stol(name)));
    }
    return kids;
}

// Waits (bounded) until none of these processes is left; those left.
std::vector<pid_t> left_of(std::vector<pid_t> pids) {
    for (const auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;
         sleep_ms(10)) {
        pids.erase(std::remove_if(pids.begin(), pids.end(),
                                  [](pid_t p) { return kill(p, 0) != 0 && errno == ESRCH; }),
                   pids.end());
        if (pids.empty()) break;
    }
    return pids;
}

// However the program ends, with its status or its signal as the last live
// process ended, nothing of the play is left running: ended by the power,
// after a failed expect, after going back to the start from that failure
// (not played again), killed by a TERM passed on to the live (as USR1,
// the heap report, is), or killed with SIGKILL (the keeper itself, the
// others going with it).
TEST(PlayBack, TheProgramEndsAsItsLastLiveProcessAndLeavesNothingRunning) {
    Display *d = private_display();
    ASSERT_NE(d, nullptr) << "no private X server";
    const std::string dir = test_folder();
    write(dir + "/make.txt", "key q\npasses 3\nshot good.png\n");
    ASSERT_EQ(run({HEADLESS_PATH, dir + "/make.txt"}, dir + "/make_stderr.txt"), 0);
    fs::copy_file(dir + "/good.png", dir + "/bad.png");
    const char *failing = "passes 300\nexpect bad.png\nwait 20\n";
    enum class End { Close, Back, Term, Kill };
    const struct {
        const char *name, *script, *title;
        End end;
        int status, signal; // the exit status, or the signal it died of
    } cases[] = {
        {"closed", "passes 5\n", "ended", End::Close, 0, 0},
        {"closed after a failed expect", failing, "failed", End::Close, 1, 0},
        {"closed after going back to the start", failing, "failed", End::Back, 0, 0},
        {"TERM after going back", failing, "failed", End::Term, -1, SIGTERM},
        {"SIGKILL", failing, "failed", End::Kill, -1, SIGKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(dir + "/s.txt", c.script);
        Program p;
        Program::Options o = played(HWTEST_PATH, {"--play", "s.txt"}, dir);
        ASSERT_EQ(p.start(d, o), "");
        ASSERT_EQ(p.focus(), "");
        const auto title_with = [&](const std::string &part) {
            return window_title_with(d, p, part);
        };
        const std::string stopped = title_with(c.title);
        ASSERT_NE(stopped.find(c.title), std::string::npos) << stopped;
        // Back to the start, closed: the failure is not played again (closed
        // a pass before it, the next pass would).
        if (c.end != End::Close) {
            const bool home = c.end == End::Back;
            const std::string want =
                ", pass " + std::to_string(home ? 0 : pass_in(stopped) - 1) + ",";
            p.tap(home ? "Home" : "Left");
            EXPECT_NE(title_with(want).find("paused"), std::string::npos) << want;
            ASSERT_EQ(p.focus(), "");
        }
        // The live and a checkpoint at pass 0 at least.
        const std::vector<pid_t> play = children_of(p.pid());
        EXPECT_GE(play.size(), 2u);
        if (c.end == End::Term) {
            // USR1 passed on too: the live's heap report.
            kill(p.pid(), SIGUSR1);
            EXPECT_NE(p.wait_for_output(true, "heap in use").find("hwtest: heap in use: "),
                      std::string::npos);
            kill(p.pid(), SIGTERM);
        }
        if (c.end == End::Kill) kill(p.pid(), SIGKILL);
        if (c.end == End::Close || c.end == End::Back) p.tap("x");
        const int status = p.ended();
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        }
        EXPECT_EQ(left_of(play), std::vector<pid_t>{});
        p.stop();
    }
}

// Gone back with HWTEST_FLASH, the file holds the flash as it was at that
// pass: the counter the firmware keeps there at each press of a button,
// gone back across presses made after the newest checkpoint (the keeper
// and its checkpoints keep flashes of their own), against the headless
// runner's file at the same pass; back at the start, the count the
// program's start wrote.
TEST(PlayBack, WithAFlashFileTheFileHoldsTheFlashAsAtThePassGoneBackTo) {
    Display *d = private_display();
    ASSERT_NE(d, nullptr) << "no private X server";
    const std::string dir = test_folder();
    const std::string script = "wait 2100\nkey 1\nkey 1\nkey 1\n";
    write(dir + "/s.txt", script);
    // The count at address 0 of a flash file.
    const auto count_in = [](const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        unsigned char b[4] = {};
        in.read(reinterpret_cast<char *>(b), 4);
        return unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
    };
    const auto headless_count = [&](long pass) {
        const std::string name = dir + "/headless" + std::to_string(pass);
        // The script up to that pass's end.
        const std::string whole = shot_every_pass(script, pass);
        const std::string shot = "shot p" + std::to_string(pass) + ".png\n";
        write(name + ".txt", whole.substr(0, whole.find(shot)));
        const std::string flash = name + ".bin";
        EXPECT_EQ(run({FLASH_DIR "/flash_count-headless", name + ".txt"}, name + ".err",
                      {"HWTEST_FLASH=" + flash}),
                  0)
            << file_text(name + ".err");
        return count_in(flash);
    };
    Program p;
    Program::Options o = played(FLASH_DIR "/flash_count", {"--play", "s.txt", "--paused"}, dir);
    o.env = {"HWTEST_FLASH=" + dir + "/flash.bin"};
    o.out_base.clear();
    ASSERT_EQ(p.start(d, o), "");
    ASSERT_EQ(p.focus(), "");
    const auto title_with = [&](const std::string &part) { return window_title_with(d, p, part); };
    for (int i = 0; i < 6; ++i)
        p.tap("Up");
    title_with("speed 64, paused");
    p.tap("space");
    const long end = pass_in(title_with("ended"));
    ASSERT_GT(end, 2100);
    EXPECT_EQ(count_in(dir + "/flash.bin"), 4u) << "a start and three presses";
    for (long to = end - 1; to >= end - 5; --to) {
        p.tap("Left");
        const std::string want = ", pass " + std::to_string(to) + ",";
        EXPECT_NE(title_with(want).find(want), std::string::npos) << want;
        ASSERT_EQ(p.focus(), "");
        EXPECT_EQ(count_in(dir + "/flash.bin"), headless_count(to)) << "at pass " << to;
    }
    p.tap("Home");
    EXPECT_NE(title_with(", pass 0,").find("paused"), std::string::npos);
    EXPECT_EQ(count_in(dir + "/flash.bin"), 1u) << "the start's count";
    ASSERT_EQ(p.focus(), "");
    p.tap("x");
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
}

// A wrong line stops the program with the line, status 2, before its
// window opens, as headless.
TEST(PlayScript, WithAWrongLineStopsBeforeTheWindowOpens) {
    const std::string dir = test_folder();
    write(dir + "/s.txt", "passes 1\nfrob 3\n");
    const std::string err = dir + "/stderr.txt";
    EXPECT_EQ(run({HWTEST_PATH, "--play", dir + "/s.txt"}, err, {"DISPLAY=:98765"}), 2);
    EXPECT_EQ(file_text(err), "hwtest: script line 2: unknown command \"frob\"\n");
}

// Recorded into the script it plays, the script would be lost: the
// program stops first.
TEST(PlayScript, RecordedOverItselfStopsBeforeTheWindowOpens) {
    const std::string dir = test_folder();
    write(dir + "/s.txt", "passes 1\n");
    const std::string err = dir + "/stderr.txt";
    EXPECT_EQ(run({HWTEST_PATH, "--play", dir + "/s.txt"}, err,
                  {"DISPLAY=:98765", "HWTEST_RECORD=" + dir + "/./s.txt"}),
              2);
    EXPECT_EQ(file_text(err),
              "hwtest: HWTEST_RECORD names the script it plays, " + dir + "/s.txt\n");
    EXPECT_EQ(file_text(dir + "/s.txt"), "passes 1\n");
}

} // namespace
