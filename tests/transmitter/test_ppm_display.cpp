// The porting guide's example display (examples/ppm-display/) under the
// hardware test: the PPM it writes at power-off is the headless runner's
// picture after the same passes.
#include <gtest/gtest.h>

#include <string>

#include "canvas_image.h"
#include "headless_run.h"
#include "process.h"
#include "test_folder.h"

namespace {

// A PPM of the screen as the example writes it; no pixels when it is not one.
harness::Image read_ppm(const std::string &text) {
    const std::string head = "P6\n320 240\n255\n";
    harness::Image img;
    if (text.compare(0, head.size(), head) != 0 || text.size() != head.size() + img.px.size() * 3) {
        img.px.clear();
        return img;
    }
    for (size_t i = 0; i < img.px.size(); ++i) {
        const char *p = &text[head.size() + i * 3];
        img.px[i] = {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
    }
    return img;
}

} // namespace

TEST(PpmDisplay, WritesTheScreenOfOneWholePass) {
    const std::string folder = test_folder();
    harness::Spawn s;
    s.args = {PPM_PATH};
    s.out = folder + "/screen.ppm";
    s.err = folder + "/stderr.txt";
    const harness::Ended e = harness::run(s);
    ASSERT_EQ(e.code(), 0) << e.describe() << "\n" << harness::file_text(s.err);
    const harness::Image got = read_ppm(harness::file_text(s.out));
    ASSERT_EQ(got.px.size(), size_t(LCD_WIDTH * LCD_HEIGHT)) << "not a 320 x 240 PPM: " << s.out;

    const Ran r =
        run_headless("passes 1\nshot " + folder + "/headless.png\n", folder + "/headless");
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Image want;
    want.px = harness::read_png(folder + "/headless.png");
    ASSERT_EQ(want.px.size(), got.px.size());
    EXPECT_EQ(harness::differences(got, want, harness::kWhole, folder + "/"), "");
}
