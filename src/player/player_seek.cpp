// player_seek.cpp — moving a run to any frame: the direction's state kept at
// fixed points of the 20 ms grid, taken back and stepped to the frame asked.
#include <algorithm>

#include "direction/direction.h"
#include "player/player.h"

namespace orbit {

namespace {

// The longest music the player keeps (20,185,087 frames) sets the longest
// run; points beyond it are never reached.
constexpr std::int32_t kLongestRunMs = RunTimeFromFrames(20'185'087);
constexpr std::int32_t kSeekSnapshotCount = kLongestRunMs / kSeekSnapshotIntervalMs + 1;
static_assert(kSeekSnapshotIntervalMs % kFrameIntervalMs == 0);

// Snapshot k holds the run's state right after the frame at k * interval
// (snapshot 0: a fresh run, before its first frame). Snapshots 0..kept-1 are
// there, taken from a run that played every 20 ms.
struct SeekState {
  DirectionRun snapshots[kSeekSnapshotCount];
  std::int32_t kept = 0;
};
SeekState seek;

// Keeps the state of the frame at ms when it is the next point to be kept.
void KeepIfNextPoint(std::int32_t ms) {
  if (ms % kSeekSnapshotIntervalMs != 0) return;
  const std::int32_t k = ms / kSeekSnapshotIntervalMs;
  if (k != seek.kept || k >= kSeekSnapshotCount) return;
  SaveDirectionRun(&seek.snapshots[k]);
  seek.kept = k + 1;
}

}  // namespace

std::int32_t SeekFrameMs(std::int32_t visualMs) {
  const std::int32_t last = LastFrameMs(player.runTimeMs, player.musicFrames);
  const std::int32_t clamped = std::clamp(visualMs, kFrameIntervalMs, last);
  return clamped - clamped % kFrameIntervalMs;
}

std::int32_t SeekRun(std::int32_t visualMs) {
  const std::int32_t target = SeekFrameMs(visualMs);
  if (seek.kept == 0) {
    StartDirection();
    KeepIfNextPoint(0);
  }
  // The last kept point before the frame: the frame itself is then played
  // (and drawn) from the state of the one before it.
  const std::int32_t k = std::min((target - 1) / kSeekSnapshotIntervalMs, seek.kept - 1);
  RestoreDirectionRun(seek.snapshots[k]);
  for (std::int32_t t = k * kSeekSnapshotIntervalMs + kFrameIntervalMs; t < target; t += kFrameIntervalMs) {
    DirectionStep(t, kFrameIntervalMs);
    KeepIfNextPoint(t);
  }
  PlayFrame(target, kFrameIntervalMs);
  KeepIfNextPoint(target);
  return target;
}

void KeepSeekSnapshots() {
  const std::int32_t last = LastFrameMs(player.runTimeMs, player.musicFrames);
  if (seek.kept == 0) {
    StartDirection();
    KeepIfNextPoint(0);
  }
  const std::int32_t from = (seek.kept - 1) * kSeekSnapshotIntervalMs;
  if (from >= last) return;
  RestoreDirectionRun(seek.snapshots[seek.kept - 1]);
  for (std::int32_t t = from + kFrameIntervalMs; t <= last; t += kFrameIntervalMs) {
    DirectionStep(t, kFrameIntervalMs);
    KeepIfNextPoint(t);
  }
}

std::int32_t SeekSnapshotsKept() { return seek.kept; }

std::int64_t SeekSnapshotBytes() { return std::int64_t{seek.kept} * std::int64_t{sizeof(DirectionRun)}; }

void ForgetSeekSnapshots() { seek.kept = 0; }

}  // namespace orbit
