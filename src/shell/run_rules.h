// run_rules.h — what every front end that plays the demo shares with the
// live shell (the video capture and the web page included): the run time
// that follows from the music's length, and the loading bar's geometry and
// drawing. Header only, no devices: it needs the raster and gfx2d headers.
#pragma once

#include <cstdint>

#include "gfx2d/gfx2d.h"
#include "raster/raster.h"

namespace orbit {

inline constexpr std::int32_t kFrameIntervalMs = 20;
inline constexpr std::int32_t kSongSampleRate = 44100;
inline constexpr std::int32_t kFallbackRunTimeMs = 100;   // when the music cannot be decoded

// (frames / 44100 + 1) * 1000 in double precision, truncated; frames count
// as an unsigned number.
constexpr std::int32_t RunTimeFromFrames(std::int32_t frames) {
  const double seconds = static_cast<double>(static_cast<std::uint32_t>(frames)) / kSongSampleRate;
  return static_cast<std::int32_t>((seconds + 1.0) * 1000.0);
}
static_assert(RunTimeFromFrames(7'338'240) == 167'400);

// Loading bar: three rows from x = 50, 25 pixels per step, at most 13 steps.
inline constexpr std::int32_t kBarLeft = kFrameWidth / 8;
inline constexpr std::int32_t kBarTopRow = kVisibleRows / 2;
inline constexpr std::int32_t kBarStepLength = (kFrameWidth - 2 * kBarLeft) / 12;
inline constexpr std::int32_t kBarMaxSteps = 13;

// Draws the bar's three lines out to `step` steps, over what the frame holds,
// in the current shade ramp's colour.
inline void DrawLoadingBar(std::int32_t step) {
  for (std::int32_t i = 0; i < 3; ++i) {
    // Fresh end points for every line: the line routine may rewrite them.
    std::int32_t x0 = kBarLeft, y0 = kBarTopRow + i;
    std::int32_t x1 = kBarLeft + kBarStepLength * step, y1 = kBarTopRow + i;
    DrawLineSmoothClipped(&x0, &y0, &x1, &y1);
  }
}

}  // namespace orbit
