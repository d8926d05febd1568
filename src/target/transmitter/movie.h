// A run as a moving picture (HWTEST_MOVIE): an animated, lossless WebP
// with a frame for each screen that differs from the one before, each shown
// for the script time it stayed (at least 20 ms, at most 2 s), at the zoom
// HWTEST_SCALE. Frames are encoded as they come, so a long run holds only
// the movie so far.
#pragma once

#include <string>

#include "target/transmitter/picture.h"

// The shortest and longest time a frame is shown, in milliseconds.
constexpr unsigned long kMovieShortestMs = 20, kMovieLongestMs = 2000;

// Starts a movie bound for `path`, each LCD pixel `scale` x `scale`.
void movie_start(const std::string &path, int scale);

// The screen at script time `ms` (the caller passes only changed ones).
void movie_frame(unsigned long ms, const pic::Picture &screen);

// The movie ended at script time `ms`, written whole to its file; "" or
// why it could not be (an earlier file of that name is then kept).
// Nothing is done, and "" returned, when no movie was started.
std::string movie_end(unsigned long ms);
