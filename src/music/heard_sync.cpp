// heard_sync.cpp — the arithmetic that puts the music's first frame where
// the score expects it on the visual clock: the device's timing of a buffer,
// its pace, the buffers it dropped, and the clock's origin. No audio backend
// here: the device's timing comes from portaudio_output.cpp.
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

namespace {

std::int64_t MedianReportNs(const DevicePace& pace) {
  std::int64_t sorted[kPaceReports];
  std::copy(pace.reportedNs, pace.reportedNs + pace.reportCount, sorted);
  std::nth_element(sorted, sorted + pace.reportCount / 2, sorted + pace.reportCount);
  return sorted[pace.reportCount / 2];
}

}  // namespace

void NotePacedBuffer(DevicePace& pace, std::int64_t nowNs, std::int64_t handed, double sampleRate,
                     std::int64_t reportedNs) {
  const std::int64_t handedNs = std::llround(static_cast<double>(handed) * 1e9 / sampleRate);
  const std::int64_t elapsed = nowNs - pace.windowStartNs;
  if (elapsed >= kPaceWindowNs) {
    // No request for a whole window or more: the device has played out what
    // it held since, and the origin before says nothing any more.
    pace.lastEarliestNs = elapsed >= 2 * kPaceWindowNs ? kNoPace : pace.earliestNs;
    pace.earliestNs = kNoPace;
    pace.windowStartNs = nowNs;
  }
  pace.earliestNs = std::min(pace.earliestNs, nowNs - handedNs);
  if (pace.reportCount >= kPaceReports) return;
  pace.reportedNs[pace.reportCount++] = reportedNs - handedNs;
  if (pace.reportCount == kPaceReports) {
    pace.latencyNs = MedianReportNs(pace) - std::min(pace.earliestNs, pace.lastEarliestNs);
  }
}

std::int64_t DeviceFrameZeroHeardNs(const DevicePace& pace) {
  if (pace.reportCount < kPaceReports) return MedianReportNs(pace);
  return std::min(pace.earliestNs, pace.lastEarliestNs) + pace.latencyNs;
}

std::int64_t TakeDroppedFrames(DropWatch& watch, bool underflow, bool zeroDelay, std::int64_t handed,
                               std::int32_t frame, std::int32_t* replayFrom) {
  if (!underflow) {
    if (zeroDelay) watch = DropWatch{handed, frame};
    return 0;
  }
  const std::int64_t dropped = watch.zeroDelayAt >= 0 ? handed - watch.zeroDelayAt : 0;
  *replayFrom = watch.zeroDelayFrame;
  watch = DropWatch{};
  return dropped > 0 && dropped <= kMostDroppedFrames ? dropped : 0;
}

std::uint32_t AlignedClockOrigin(std::uint32_t nowMs, double heardInMs) {
  // The clock ticks once a millisecond, so the call that read nowMs came on
  // average half a millisecond into that tick: the first frame is heard at
  // nowMs + 0.5 + heardInMs, rounded to the nearest tick.
  const auto heardTick = static_cast<std::int64_t>(std::floor(heardInMs + 1.0));
  return nowMs + static_cast<std::uint32_t>(heardTick - kHeardLagMs);
}

}  // namespace orbit
