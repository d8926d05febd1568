// Test helpers over the recording display.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "target/recording/recording.h"

// Passes when the canvas region at (x, y) looks like `want`; on failure the
// message shows the wanted and the got picture side by side.
inline ::testing::AssertionResult LooksLike(int x, int y, const std::vector<std::string> &want,
                                            const rec::Legend &legend = {}) {
    std::string diff = rec::compare(x, y, want, legend);
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << diff;
}

// As LooksLike, and nothing at all written outside the region.
inline ::testing::AssertionResult LooksLikeAlone(int x, int y, const std::vector<std::string> &want,
                                                 const rec::Legend &legend = {}) {
    auto r = LooksLike(x, y, want, legend);
    if (!r) return r;
    int w = want.empty() ? 0 : static_cast<int>(want[0].size());
    int h = static_cast<int>(want.size());
    uint32_t stray = rec::written_outside(x, y, w, h);
    if (stray == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stray << " pixel(s) written outside the picture";
}

// Every streamed window got exactly the pixels it holds, between start and stop.
inline ::testing::AssertionResult StreamsAreWhole() {
    std::string e = rec::protocol_errors();
    if (e.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << e;
}

// Resets the recording display before every test.
class Screen : public ::testing::Test {
  protected:
    void SetUp() override { rec::reset(); }
};
