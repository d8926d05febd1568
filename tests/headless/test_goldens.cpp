// Goldens that scale: a rectangle of the screen, pixels left out of the
// comparison, a screen awaited within a time, the report of a run and its
// movie. The program is late_screen.c: a red box from 300 ms on, under a
// clock at the top right that changes every 100 ms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webp/demux.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "headless_run.h"
#include "process.h"
#include "target/transmitter/picture.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

// The prefix the tests expect before the program's own messages on stderr. Many of them compare
// the whole text, so it has to match to the letter.
const std::string kName = "late_screen-headless";
// The scripts spell the same rectangle out as "100 100 40 30", so a change here has to be made in
// them too, and in the count of 40 x 30 = 1200 differing pixels.
const pic::Area kBox = {100, 100, 40, 30};  // where the box arrives
// Covers x 220 to 319 and y 4 to 19, up to the right edge of the screen. It has to hold all pixels
// that change with the time, or the masked goldens would fail at other times than 400 ms.
const pic::Area kClock = {220, 4, 100, 16}; // the clock's text
const pic::Rgb kRed = {248, 0, 0};

// The program run from `dir` on `script` (dir/script.txt), with `env` set
// (NAME=value) and the goldens' variables unset otherwise.
Ran run_late(const std::string &dir, const std::string &script,
             const std::vector<std::string> &env = {},
             const std::vector<std::string> &starter = {}) {
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the program starts. A second run in the same folder replaces it.
    std::ofstream(dir + "/script.txt") << script;
    harness::Spawn s;
    s.args = starter;
    // The starter's words come first, so the program and its script become arguments of that
    // command; with an empty starter the program itself is run.
    s.args.insert(s.args.end(), {LATE_PATH, "script.txt"});
    // Unsetting these keeps the shell that runs the tests from changing their outcome: an
    // inherited HWTEST_UPDATE=1, for one, would rewrite goldens that are meant to be compared.
    s.env = harness::environment(
        env, {"HWTEST_UPDATE", "HWTEST_REPORT", "HWTEST_MOVIE", "HWTEST_SCALE", "HWTEST_VERBOSE"});
    // Relative names in the scripts and variables, such as box.png or out/report, are looked up
    // from here, which is why the tests find the results under `dir`.
    s.dir = dir;
    s.err = dir + "/stderr.txt";
    const harness::Ended e = harness::run(s, std::chrono::minutes(2));
    // A run that did not end normally gives status -1, which no test expects, with the reason in
    // place of stderr so that the failure message shows it.
    if (!e.why.empty()) return {-1, e.why};
    return {e.code(), harness::file_text(s.err)};
}

// Checks with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value. The caller therefore goes on after a failure, with whatever was read.
pic::Image image(const std::string &path, int w, int h) {
    pic::Image p;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return p;
    EXPECT_EQ(pic::read_image(f, p, w, h), pic::Read::Ok) << path;
    std::fclose(f);
    return p;
}

pic::Image whole(const std::string &path) { return image(path, LCD_WIDTH, LCD_HEIGHT); }

// The crop works on a Picture, so the pixels are put into one first. The alpha of `screen` is not
// carried over; masks are applied to the result afterwards.
pic::Image part(const pic::Image &screen, const pic::Area &in) {
    pic::Picture p;
    p.px = screen.px;
    return pic::crop(p, in);
}

// A missing file gives an empty string without a failure of its own, so the comparison that
// follows has to catch it.
std::string bytes_of(const std::string &file) {
    std::stringstream s;
    s << std::ifstream(file, std::ios::binary).rdbuf();
    return s.str();
}

std::string last_line(const std::string &text) {
    // Trailing newlines are skipped first, so "a\nb\n" gives "b", and a text of newlines alone
    // gives "".
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = text.rfind('\n', end);
    // `start` is the newline before the line, so the length is end - start. Without such a newline
    // start is npos, and the unsigned subtraction still comes out right: for "abc\n", 2 - npos
    // wraps to 3.
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// The screen at 400 ms, when the box is there and the clock reads 0.4 s.
pic::Image screen_at_400(const std::string &dir) {
    const Ran r = run_late(dir, "wait 400\nshot at400.png\n");
    EXPECT_EQ(r.status, 0) << r.err;
    return whole(dir + "/at400.png");
}

// The taken rectangles touch the edges exactly, and the refused ones lie one step beyond: 300 + 21
// = 321 passes the width of 320, and 200 + 41 = 241 the height of 240. Both commands must give the
// same answers, apart from their name in the message.
TEST(GoldenRegion, InsideAtTheEdgesOutsideOrEmpty) {
    const struct {
        const char *rect;
        const char *wrong; // "" when it is taken
    } cases[] = {
        {"10 20 30 40", ""},
        {"0 0 320 240", ""},
        {"319 239 1 1", ""},
        {"0 0 1 240", ""},
        {"0 239 320 1", ""},
        {"320 0 1 1", "X 320 is out of range (0 ... 319)"},
        {"-1 0 1 1", "X -1 is out of range (0 ... 319)"},
        {"0 240 1 1", "Y 240 is out of range (0 ... 239)"},
        {"300 0 21 1", "the rectangle 300 0 21 1 is not inside the screen (320 x 240)"},
        {"0 200 1 41", "the rectangle 0 200 1 41 is not inside the screen (320 x 240)"},
        {"0 0 0 5", "W 0 is out of range (1 ... 320)"},
        {"0 0 5 0", "H 0 is out of range (1 ... 240)"},
    };
    const std::string dir = test_folder();
    const pic::Image screen = screen_at_400(dir);
    for (const auto &c : cases)
        for (const std::string command : {"shot", "expect"}) {
            SCOPED_TRACE(command + " " + c.rect);
            // A picture left by the case before would hide a shot that wrote nothing, and would
            // make the check that a refused rectangle writes no file fail.
            fs::remove(dir + "/r.png");
            // The update writes the expect's golden as shot writes the picture.
            const std::string script = "wait 400\n" + command + " r.png " + c.rect + "\n";
            const Ran r = run_late(dir, script, {"HWTEST_UPDATE=1"});
            if (*c.wrong) {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, kName + ": script line 2: " + command + ": " + c.wrong + "\n");
                EXPECT_FALSE(fs::exists(dir + "/r.png"));
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            pic::Area in;
            // The rectangle is read from the same text the script got, so "10 20 30 40" gives x
            // 10, y 20, w 30 and h 40.
            std::istringstream(c.rect) >> in.x >> in.y >> in.w >> in.h;
            const pic::Image got = image(dir + "/r.png", in.w, in.h);
            EXPECT_TRUE(got.px == part(screen, in).px);
            // And the golden written holds for the same screen.
            const Ran again = run_late(dir, "wait 400\nexpect r.png " + std::string(c.rect) + "\n");
            EXPECT_EQ(again.status, 0) << again.err;
        }
}

// A size that does not fit counts as a failed comparison, status 1, and not as a wrong script,
// status 2: the rectangle itself is valid, but the golden is one row short of it.
TEST(GoldenRegion, AGoldenOfAnotherSizeFailsSayingBoth) {
    const std::string dir = test_folder();
    ASSERT_EQ(run_late(dir, "wait 400\nshot box.png 100 100 40 30\n").status, 0);
    const Ran r = run_late(dir, "wait 400\nexpect box.png 100 100 40 31\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("expect box.png: the picture is 40 x 30, not 40 x 31"), std::string::npos)
        << r.err;
}

// A golden of the top right with the clock's pixels made transparent.
pic::Image clock_masked(const pic::Image &screen, const pic::Area &in) {
    pic::Image g = part(screen, in);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            // The mask is given in screen coordinates and the golden starts at in.x, in.y. With a
            // golden from x 200, its column 20 is screen column 220, the first one masked.
            const int sx = x + in.x, sy = y + in.y;
            if (sx >= kClock.x && sx < kClock.x + kClock.w && sy >= kClock.y &&
                sy < kClock.y + kClock.h)
                g.alpha[size_t(y) * size_t(g.w) + size_t(x)] = 0;
        }
    return g;
}

TEST(GoldenMask, MaskedPixelsThatDifferPassUnmaskedOnesFail) {
    const std::string dir = test_folder();
    const pic::Image screen = screen_at_400(dir);
    const pic::Area top = {200, 0, 120, 30};
    // Unmasked, the clock at 0.7 s differs from the one at 0.4 s.
    ASSERT_TRUE(pic::save_image(dir + "/top.png", part(screen, top)));
    // Shows that the clock really differs within this rectangle; without it the masked runs below
    // could pass with nothing to mask.
    const Ran plain = run_late(dir, "wait 700\nexpect top.png 200 0 120 30\n");
    EXPECT_EQ(plain.status, 1) << plain.err;
    // Masked, it passes at any time.
    ASSERT_TRUE(pic::save_image(dir + "/top.png", clock_masked(screen, top)));
    // The box starts at y 100, below the 30 rows compared, so the times before and after its
    // arrival at 300 ms can share one golden.
    for (const char *wait : {"wait 0", "wait 700", "wait 1900"}) {
        const Ran r = run_late(dir, std::string(wait) + "\nexpect top.png 200 0 120 30\n");
        EXPECT_EQ(r.status, 0) << wait << ": " << r.err;
    }
    // A pixel outside the mask that differs fails, told at its place on the screen.
    pic::Image wrong = clock_masked(screen, top);
    // In the golden the mask covers x 20 to 119 and y 4 to 19, so (5, 25) is outside it. On the
    // screen that is (200 + 5, 0 + 25) = (205, 25), the place the message must name.
    wrong.at(5, 25) = {248, 252, 248};
    ASSERT_TRUE(pic::save_image(dir + "/top.png", wrong));
    const Ran r = run_late(dir, "wait 700\nexpect top.png 200 0 120 30\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("expect top.png: 1 pixel differs, first at (205, 25): wanted (248, 252, "
                         "248), got (0, 0, 0)"),
              std::string::npos)
        << r.err;
    // The diff: the differing pixel magenta, the masked ones apart from
    // both it and the dimmed golden.
    const pic::Image diff = image(dir + "/top.diff.png", top.w, top.h);
    EXPECT_EQ(diff.at(5, 25), (pic::Rgb{255, 0, 255}));
    // One pixel inside the mask's corner: 220 - 200 + 1 = 21 across and 4 - 0 + 1 = 5 down.
    const pic::Rgb masked = diff.at(kClock.x - top.x + 1, kClock.y - top.y + 1);
    const pic::Rgb dimmed = diff.at(1, 1); // black golden, compared
    EXPECT_NE(masked, (pic::Rgb{255, 0, 255}));
    EXPECT_NE(masked, dimmed);
    EXPECT_EQ(dimmed, (pic::Rgb{0, 0, 0}));
}

TEST(GoldenMask, UpdatingAMaskedGoldenKeepsItsTransparentPixels) {
    const std::string dir = test_folder();
    const pic::Image screen = screen_at_400(dir);
    const pic::Area top = {200, 0, 120, 30};
    const pic::Image mask = clock_masked(screen, top);
    pic::Image wrong = mask;
    // One compared pixel is made wrong, so the update has something to correct while the mask must
    // stay as it is.
    wrong.at(5, 25) = {248, 252, 248};
    ASSERT_TRUE(pic::save_image(dir + "/top.png", wrong));
    const Ran r = run_late(dir, "wait 700\nexpect top.png 200 0 120 30\n", {"HWTEST_UPDATE=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const pic::Image written = image(dir + "/top.png", top.w, top.h);
    // The whole alpha plane is compared. If the update stored the screen as opaque, the clock at
    // 0.7 s would become part of the golden and the run at 1500 ms below would fail.
    EXPECT_TRUE(written.alpha == mask.alpha) << "the transparent pixels changed";
    EXPECT_EQ(written.at(5, 25), (pic::Rgb{0, 0, 0})) << "the compared pixel is not the screen's";
    EXPECT_EQ(run_late(dir, "wait 1500\nexpect top.png 200 0 120 30\n").status, 0);
}

TEST(GoldenMask, AnAllTransparentGoldenIsRefused) {
    const std::string dir = test_folder();
    pic::Image blank = part(screen_at_400(dir), kBox);
    blank.alpha.assign(blank.alpha.size(), 0);
    ASSERT_TRUE(pic::save_image(dir + "/blank.png", blank));
    // Updating must be refused as well as comparing, and with the same message.
    for (const char *update : {"HWTEST_UPDATE=0", "HWTEST_UPDATE=1"}) {
        const Ran r =
            run_late(dir, "passes 1\nexpect blank.png 100 100 40 30\nwait 100\n", {update});
        EXPECT_EQ(r.status, 2) << update;
        EXPECT_EQ(r.err, kName + ": script line 2: expect blank.png: every pixel of the golden is "
                                 "transparent (alpha 0), so it could not fail\n")
            << update;
        // The golden stays fully transparent on disk, also after the run with HWTEST_UPDATE=1.
        EXPECT_EQ(image(dir + "/blank.png", kBox.w, kBox.h).alpha, blank.alpha);
    }
}

TEST(GoldenWithin, AScreenArrivingAt300MsPassesWithin500AndFailsWithin100) {
    const std::string dir = test_folder();
    ASSERT_EQ(run_late(dir, "wait 400\nshot box.png 100 100 40 30\n").status, 0);
    const Ran passed =
        run_late(dir, "expect box.png 100 100 40 30 within 500\noff\n", {"HWTEST_VERBOSE=1"});
    EXPECT_EQ(passed.status, 0) << passed.err;
    // A pass takes 1 ms and the first is at 0 ms, so the screen at 300 ms belongs to pass 301. The
    // wait ends there and does not use up its 500 ms.
    EXPECT_EQ(passed.err, kName + ": script line 1: expect box.png matched at pass 301, 300 ms\n");
    const Ran failed = run_late(dir, "expect box.png 100 100 40 30 within 100\noff\n");
    EXPECT_EQ(failed.status, 1);
    // All 40 x 30 = 1200 pixels differ, because the place of the box is still black at 100 ms.
    EXPECT_NE(failed.err.find("expect box.png: 1200 pixels differ"), std::string::npos)
        << failed.err;
    // The last screen it saw, at 100 ms: no box yet.
    const pic::Image got = image(dir + "/box.got.png", kBox.w, kBox.h);
    EXPECT_EQ(got.px, std::vector<pic::Rgb>(got.px.size(), pic::Rgb{0, 0, 0}));
    // The whole screen too, with the clock left out.
    pic::Image screen = screen_at_400(dir);
    ASSERT_TRUE(pic::save_image(dir + "/all.png", clock_masked(screen, pic::kWhole)));
    EXPECT_EQ(run_late(dir, "expect all.png within 500\noff\n").status, 0);
    // The mask leaves out the clock but not the box, so the missing box still fails the whole
    // screen.
    EXPECT_EQ(run_late(dir, "expect all.png within 100\noff\n").status, 1);
}

// The movie's frames: each a screen and how long it is shown.
struct Frame {
    // Four bytes a pixel, red, green, blue and alpha, row by row from the top, for the whole
    // canvas.
    std::vector<uint8_t> rgba;
    int ms;
};

// Returns no frames when the file cannot be decoded, and then leaves *w and *h untouched, so
// callers set them to 0 beforehand.
std::vector<Frame> frames_of(const std::string &file, int *w, int *h) {
    const std::string data = bytes_of(file);
    // This points into `data` without owning it, so the string must stay unchanged until the
    // decoder is deleted.
    WebPData webp = {reinterpret_cast<const uint8_t *>(data.data()), data.size()};
    WebPAnimDecoderOptions options;
    EXPECT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&webp, &options);
    EXPECT_NE(decoder, nullptr) << file << " is no animated WebP";
    std::vector<Frame> frames;
    if (!decoder) return frames;
    WebPAnimInfo info;
    EXPECT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
    *w = int(info.canvas_width);
    *h = int(info.canvas_height);
    int before = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t *pixels = nullptr;
        int ends = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &ends)) break;
        // The decoder gives the time at which a frame ends, counted from the start of the movie,
        // so ends of 100 and 200 make two durations of 100 ms. The pixels are copied because its
        // buffer is reused for the next frame.
        frames.push_back(
            {std::vector<uint8_t>(pixels, pixels + size_t(*w) * size_t(*h) * 4), ends - before});
        before = ends;
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

// Whether the frame is the screen at `scale`, pixel for pixel.
std::string frame_differs(const Frame &f, const pic::Image &screen, int scale) {
    // The frame must be LCD_WIDTH * scale wide and LCD_HEIGHT * scale high, as the index below
    // relies on it. An empty string means that it matches.
    const int w = LCD_WIDTH * scale;
    for (int y = 0; y < LCD_HEIGHT * scale; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &f.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Integer division maps a block of scale x scale frame pixels to one screen pixel: at
            // scale 2, (5, 7) is compared with (2, 3).
            const pic::Rgb want = screen.at(x / scale, y / scale);
            if (p[0] != want.r || p[1] != want.g || p[2] != want.b || p[3] != 255)
                return "first differs at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return "";
}

TEST(GoldenMovie, ItsFramesAreTheScreensOfTheRunInOrderWithTheirDurations) {
    const std::string dir = test_folder();
    // The screens, shot halfway through each: the clock at 0.0 ... 0.4 s,
    // the box from 0.3 s.
    ASSERT_EQ(run_late(dir, "wait 50\nshot s0.png\nwait 100\nshot s1.png\nwait 100\nshot "
                            "s2.png\nwait 100\nshot s3.png\nwait 100\nshot s4.png\n")
                  .status,
              0);
    const Ran r = run_late(dir, "wait 450\noff\n", {"HWTEST_MOVIE=run.webp", "HWTEST_SCALE=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    int w = 0, h = 0;
    const std::vector<Frame> frames = frames_of(dir + "/run.webp", &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The box arrives at 300 ms together with a change of the clock, so it adds no frame: 450 ms
    // hold the five readings 0.0 to 0.4 s.
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frame_differs(frames[i], whole(dir + "/s" + std::to_string(i) + ".png"), 2), "");
        // Each clock reading stays 100 ms; the last until the run's last
        // pass, at 450 ms.
        EXPECT_EQ(frames[i].ms, i < 4 ? 100 : 50);
    }
}

TEST(GoldenMovie, AFrameIsShownFor20MsAtLeastAndTwoSecondsAtMost) {
    const std::string dir = test_folder();
    // The hardware test's screen stays while nothing is pressed; a key
    // struck shows for one pass (1 ms).
    harness::Spawn s;
    std::ofstream(dir + "/script.txt") << "passes 5\nkey 1\nwait 5000\noff\n";
    // Another program than in the other tests, hence a Spawn built here and not run_late.
    s.args = {HEADLESS_PATH, "script.txt"};
    // With HWTEST_SCALE unset the movie has the screen's own width, the 320 checked below.
    s.env = harness::environment({"HWTEST_MOVIE=run.webp"}, {"HWTEST_SCALE"});
    s.dir = dir;
    s.err = dir + "/stderr.txt";
    ASSERT_EQ(harness::run(s).code(), 0) << harness::file_text(s.err);
    int w = 0, h = 0;
    const std::vector<Frame> frames = frames_of(dir + "/run.webp", &w, &h);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(w, 320);
    // The last screen stays for about the 5000 ms of the wait, but the movie shows it for 2000.
    EXPECT_EQ(frames.back().ms, 2000);
    int shortest = 2000;
    for (const Frame &f : frames)
        shortest = std::min(shortest, f.ms);
    // The screen of the struck key lasts 1 ms in the run and is lengthened to 20 in the movie.
    EXPECT_EQ(shortest, 20);
}

TEST(GoldenMovie, AMovieThatCannotBeWrittenFailsTheRunAndKeepsTheEarlierFile) {
    const std::string dir = test_folder();
    fs::create_directories(dir + "/kept");
    std::ofstream(dir + "/kept/run.webp") << "an earlier movie";
    // Without write permission no file can be made in the folder, while the earlier movie in it
    // can still be read.
    fs::permissions(dir + "/kept", fs::perms::owner_read | fs::perms::owner_exec);
    const Ran r =
        run_late(dir, "wait 200\noff\n", {"HWTEST_MOVIE=kept/run.webp"}, without_override());
    // Given back before the checks, so that a failing one cannot leave a folder whose contents
    // cannot be removed.
    fs::permissions(dir + "/kept", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kName + ": kept/run.webp: Permission denied\n");
    EXPECT_EQ(bytes_of(dir + "/kept/run.webp"), "an earlier movie");
}

// A wrong value stops the run before the program starts, whatever the script.
TEST(GoldenVariables, AWrongValueStopsTheRunAtOnce) {
    const std::string dir = test_folder();
    const struct {
        const char *set, *said;
    } cases[] = {
        {"HWTEST_VERBOSE=yes", "HWTEST_VERBOSE must be 1 (or 0, or unset), got 'yes'"},
        {"HWTEST_SCALE=9", "HWTEST_SCALE must be an integer from 1 to 8, got '9'"},
        {"HWTEST_SCALE=2x", "HWTEST_SCALE must be an integer from 1 to 8, got '2x'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        // The script would take a picture and a movie is asked for, so the absence of both files
        // shows that the run stopped before doing either.
        const Ran r = run_late(dir, "shot a.png\n", {c.set, "HWTEST_MOVIE=m.webp"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, kName + ": " + c.said + "\n");
        EXPECT_FALSE(fs::exists(dir + "/a.png"));
        EXPECT_FALSE(fs::exists(dir + "/m.webp"));
    }
}

TEST(GoldenReport, EveryRunLeavesOneAndAFailedOneEndsWithItsPath) {
    const std::string dir = test_folder();
    ASSERT_EQ(run_late(dir, "wait 400\nshot box.png 100 100 40 30\n").status, 0);
    // The same golden is awaited twice in one run. The first wait gives up at 100 ms, the script
    // goes on, and the second sees the box arrive at 300 ms, which makes "1 failed, 1 passed".
    const std::string script =
        "expect box.png 100 100 40 30 within 100\nexpect box.png 100 100 40 30 within 500\noff\n";
    const Ran failed = run_late(dir, script, {"HWTEST_REPORT=out/report"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(last_line(failed.err), kName + ": the report of the run: out/report/index.html");
    const std::string summary = harness::file_text(dir + "/out/report/summary.md");
    EXPECT_NE(summary.find("1 failed, 1 passed"), std::string::npos) << summary;
    EXPECT_NE(summary.find("`box.png`"), std::string::npos) << summary;
    EXPECT_NE(summary.find("`box.got.png`"), std::string::npos) << summary;
    EXPECT_TRUE(fs::exists(dir + "/out/report/index.html"));
    // A run that passes has one too, and says nothing.
    fs::remove_all(dir + "/out");
    const Ran passed =
        run_late(dir, "expect box.png 100 100 40 30 within 500\n", {"HWTEST_REPORT=out/report"});
    EXPECT_EQ(passed.status, 0);
    EXPECT_EQ(passed.err, "");
    EXPECT_NE(harness::file_text(dir + "/out/report/summary.md").find("0 failed, 1 passed"),
              std::string::npos);
    // A report that cannot be written fails a run that passed.
    std::ofstream(dir + "/a-file") << "not a folder";
    const Ran unwritten =
        run_late(dir, "expect box.png 100 100 40 30 within 500\n", {"HWTEST_REPORT=a-file/report"});
    EXPECT_EQ(unwritten.status, 1);
    // Finding the text at position 0 means that stderr starts with it. What follows is the
    // system's reason, which is left unchecked.
    EXPECT_EQ(unwritten.err.rfind(kName + ": a-file/report: cannot make the folder: ", 0), 0u)
        << unwritten.err;
    EXPECT_EQ(unwritten.err.find("the report of the run"), std::string::npos) << unwritten.err;
    // And one stopped by a golden that could not fail.
    pic::Image blank = part(screen_at_400(dir), kBox);
    blank.alpha.assign(blank.alpha.size(), 0);
    ASSERT_TRUE(pic::save_image(dir + "/blank.png", blank));
    // The run ends with status 2 at its first command, yet it still leaves a report that gives
    // this status, and its path is the last line on stderr.
    const Ran stopped =
        run_late(dir, "expect blank.png 100 100 40 30\n", {"HWTEST_REPORT=out/report"});
    EXPECT_EQ(stopped.status, 2);
    EXPECT_EQ(last_line(stopped.err), kName + ": the report of the run: out/report/index.html");
    EXPECT_NE(harness::file_text(dir + "/out/report/index.html").find("ended with status 2"),
              std::string::npos);
}

} // namespace
