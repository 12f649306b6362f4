// heard_sync.cpp — the arithmetic that puts the music's first frame where
// the score expects it on the visual clock. No audio backend here: the
// device's timing comes from portaudio_output.cpp.
#include <algorithm>
#include <cmath>

#include "music/music_internal.h"

namespace orbit {

std::int64_t FirstFrameHeardNs(std::int64_t nowNs, double dacDelaySeconds, std::int32_t frame, double sampleRate) {
  const double aheadSeconds = dacDelaySeconds - static_cast<double>(frame) / sampleRate;
  return nowNs + std::llround(aheadSeconds * 1e9);
}

double HeardFramesAt(std::int64_t nowNs, std::int64_t firstHeardNs, std::int32_t handedOver, double sampleRate) {
  const double frames = static_cast<double>(nowNs - firstHeardNs) * sampleRate / 1e9;
  return std::min(frames, static_cast<double>(handedOver));
}

std::uint32_t AlignedClockOrigin(std::uint32_t nowMs, double heardInMs) {
  // The clock ticks once a millisecond, so the call that read nowMs came on
  // average half a millisecond into that tick: the first frame is heard at
  // nowMs + 0.5 + heardInMs, rounded to the nearest tick.
  const auto heardTick = static_cast<std::int64_t>(std::floor(heardInMs + 1.0));
  return nowMs + static_cast<std::uint32_t>(heardTick - kHeardLagMs);
}

}  // namespace orbit
