// visual_clock.cpp — the live run's visual clock and the moves that keep it
// on the music as it is heard.
#include "player/visual_clock.h"

#include <cmath>

#include "music/music.h"
#include "player/player.h"

namespace orbit {

std::int32_t MoveClock(VisualClock& clock, std::uint32_t nowMs, std::int32_t visualMs) {
  const std::int32_t before = VisualTimeAt(clock, nowMs);
  clock.originMs = nowMs - static_cast<std::uint32_t>(visualMs);
  const std::int32_t move = visualMs - before;
  if (move != 0) ++clock.moves;
  return move;
}

double HeardVisualMs(double heardFrames) {
  return kHeardLagMs + heardFrames * 1000.0 / kSampleRate;
}

std::int32_t FollowHeardMusic(VisualClock& clock, std::uint32_t nowMs, double heardVisualMs) {
  const double shown = VisualTimeAt(clock, nowMs) + 0.5;
  if (std::fabs(heardVisualMs - shown) <= kFollowToleranceMs) return 0;
  return MoveClock(clock, nowMs, static_cast<std::int32_t>(std::llround(heardVisualMs - 0.5)));
}

}  // namespace orbit
