// Pictures of the screen: how two differ, the difference picture, a picture
// through a file and back, and pngsame's verdicts on files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process.h"
#include "target/transmitter/picture.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

struct Point {
    int x, y;
};

// A picture no two neighbours of which are alike, so that a mixed-up
// pixel shows.
pic::Picture pattern() {
    pic::Picture p;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            p.at(x, y) = {uint8_t(x * 7 + y), uint8_t(y * 5), uint8_t(x ^ y)};
    return p;
}

// The pattern with each of `changed` turned another colour.
pic::Picture changed_at(const std::vector<Point> &changed) {
    pic::Picture p = pattern();
    for (const Point &c : changed) {
        pic::Rgb &px = p.at(c.x, c.y);
        px.g = uint8_t(px.g + 1);
    }
    return p;
}

struct Compared {
    const char *name;
    std::vector<Point> changed;
    pic::Area in;
    long count;
    Point first; // in reading order: by row, then by column
};

const Compared kCompared[] = {
    {"Same", {}, pic::kWhole, 0, {-1, -1}},
    {"OnePixel", {{17, 4}}, pic::kWhole, 1, {17, 4}},
    {"FirstByRowThenColumn", {{5, 10}, {300, 3}, {2, 30}, {301, 3}}, pic::kWhole, 4, {300, 3}},
    {"Corners", {{319, 239}, {0, 0}}, pic::kWhole, 2, {0, 0}},
    {"OutsideTheAreaUncounted", {{5, 5}, {50, 60}}, {40, 40, 20, 30}, 1, {50, 60}},
    {"AreaEndsAreOutside", {{60, 50}, {50, 70}, {39, 50}, {50, 39}}, {40, 40, 20, 30}, 0, {-1, -1}},
    {"AreaAtTheScreensEdge", {{319, 239}}, {300, 200, 20, 40}, 1, {319, 239}},
};

void PrintTo(const Compared &c, std::ostream *os) { *os << c.name; }

class Compare : public ::testing::TestWithParam<Compared> {};

TEST_P(Compare, CountsAndFindsTheFirst) {
    const Compared &c = GetParam();
    const pic::Difference d = pic::compare(changed_at(c.changed), pattern(), c.in);
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.x, c.first.x);
    EXPECT_EQ(d.y, c.first.y);
}

// Magenta where the pixels differ in the area, else the wanted picture a
// quarter as bright, whatever the other picture shows there.
TEST_P(Compare, DifferencePictureMarksThemOverTheDimmedWanted) {
    const Compared &c = GetParam();
    const pic::Picture got = changed_at(c.changed), want = pattern();
    const pic::Picture diff = pic::difference(got, want, c.in);
    ASSERT_EQ(diff.px.size(), pic::kPixels);
    long marked = 0;
    for (int y = 0; y < LCD_HEIGHT; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x) {
            const pic::Rgb w = want.at(x, y), d = diff.at(x, y);
            const bool inside =
                x >= c.in.x && x < c.in.x + c.in.w && y >= c.in.y && y < c.in.y + c.in.h;
            if (inside && got.at(x, y) != w) {
                EXPECT_EQ(d, (pic::Rgb{255, 0, 255})) << x << ", " << y;
                ++marked;
            } else {
                EXPECT_EQ(d, (pic::Rgb{uint8_t(w.r / 4), uint8_t(w.g / 4), uint8_t(w.b / 4)}))
                    << x << ", " << y;
            }
        }
    EXPECT_EQ(marked, c.count);
}

INSTANTIATE_TEST_SUITE_P(Pictures, Compare, ::testing::ValuesIn(kCompared),
                         [](const auto &i) { return std::string(i.param.name); });

// Saved and read back, a picture is the same pixel for pixel, and no
// file but the picture is left in the folder.
TEST(Picture, SavedIsReadBackAsItWas) {
    const std::string dir = test_folder(), path = dir + "/p.png";
    ASSERT_TRUE(pic::save(path, pattern()));
    pic::Picture back;
    back.px.clear();
    int w = 0, h = 0;
    ASSERT_EQ(pic::read(path, back, &w, &h), pic::Read::Ok);
    EXPECT_EQ(w, LCD_WIDTH);
    EXPECT_EQ(h, LCD_HEIGHT);
    EXPECT_TRUE(back.px == pattern().px);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// The never-overwrite save takes the first free name and leaves the
// files there as they were.
TEST(Picture, SavedNewTakesTheFirstFreeName) {
    const std::string dir = test_folder();
    const auto name = [&dir](int n) { return dir + "/shot-" + std::to_string(n) + ".png"; };
    for (int n : {1, 2})
        std::ofstream(name(n)) << "kept " << n;
    std::string path;
    ASSERT_TRUE(pic::save_new(path, name, pattern()));
    EXPECT_EQ(path, name(3));
    pic::Picture back;
    EXPECT_EQ(pic::read(path, back), pic::Read::Ok);
    for (int n : {1, 2}) {
        std::ifstream in(name(n));
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "kept " + std::to_string(n));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

// A save that fails (here a file size limit of 0, which binds root too)
// names the file it was writing, the first free one, not the first name.
TEST(Picture, SaveNewThatFailsNamesTheFileItWasWriting) {
    const std::string dir = test_folder();
    const auto name = [&dir](int n) { return dir + "/shot-" + std::to_string(n) + ".png"; };
    for (int n : {1, 2})
        std::ofstream(name(n)) << "kept " << n;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit none = old;
    none.rlim_cur = 0;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    std::string path;
    errno = 0;
    const bool saved = pic::save_new(path, name, pattern());
    const int why = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(saved);
    EXPECT_EQ(path, name(3));
    EXPECT_EQ(why, EFBIG) << std::strerror(why);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2)
        << "nothing is left beside the files that were there";
}

TEST(Picture, WhatIsNoPictureIsToldApart) {
    const std::string dir = test_folder();
    std::ofstream(dir + "/text.png") << "passes 1\n";
    pic::Picture p;
    EXPECT_EQ(pic::read(dir + "/missing.png", p), pic::Read::CannotOpen);
    EXPECT_EQ(pic::read(dir + "/text.png", p), pic::Read::NotPng);
}

// pngsame on two files: 0 the same pixels, 1 they differ, 2 one unreadable.
struct Verdict {
    const char *name;
    const char *a, *b;
    int status;
    const char *says; // after the folder's name, where it is given
};

const Verdict kVerdicts[] = {
    {"SamePixels", "pattern.png", "again.png", 0, ""},
    {"OnePixelDiffers", "pattern.png", "changed.png", 1, "1 pixel(s) differ\n"},
    {"Missing", "pattern.png", "missing.png", 2, "missing.png\n"},
    {"NoPicture", "text.png", "pattern.png", 2, "text.png\n"},
};

void PrintTo(const Verdict &v, std::ostream *os) { *os << v.name; }

class Pngsame : public ::testing::TestWithParam<Verdict> {};

TEST_P(Pngsame, Says) {
    const std::string dir = test_folder() + "/";
    ASSERT_TRUE(pic::save(dir + "pattern.png", pattern()));
    ASSERT_TRUE(pic::save(dir + "again.png", pattern()));
    ASSERT_TRUE(pic::save(dir + "changed.png", changed_at({{100, 100}})));
    std::ofstream(dir + "text.png") << "passes 1\n";
    harness::Spawn s;
    s.args = {PNGSAME, dir + GetParam().a, dir + GetParam().b};
    s.out = dir + "out.txt";
    s.err_with_out = true;
    const harness::Ended e = harness::run(s);
    ASSERT_TRUE(e.exited()) << e.describe();
    EXPECT_EQ(e.code(), GetParam().status);
    std::ifstream in(dir + "out.txt");
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string says = GetParam().says;
    if (GetParam().status == 2)
        EXPECT_EQ(said, "pngsame: cannot read " + dir + says);
    else
        EXPECT_EQ(said, says);
}

INSTANTIATE_TEST_SUITE_P(Files, Pngsame, ::testing::ValuesIn(kVerdicts),
                         [](const auto &i) { return std::string(i.param.name); });

} // namespace
