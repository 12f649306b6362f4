// Unit tests of the heard-sync arithmetic: where the device's timing puts
// the music's first frame, and the visual clock's origin that follows.
#include <gtest/gtest.h>

#include <cstdint>

#include "music/music_internal.h"

namespace orbit {
namespace {

TEST(HeardSyncTest, LagIsTheStreamWaitPlusTwentyMilliseconds) { EXPECT_EQ(kHeardLagMs, 534); }

TEST(HeardSyncTest, FirstFrameFromABufferTiming) {
  struct Case {
    std::int64_t nowNs;
    double delaySeconds;
    std::int32_t frame;
    double rate;
    std::int64_t heardNs;
  };
  const Case cases[] = {
      {1'000'000'000, 0.050, 0, 44100.0, 1'050'000'000},    // the first buffer itself
      {1'000'000'000, 0.050, 44100, 44100.0, 50'000'000},   // a second into the music
      {1'000'000'000, 0.0, 441, 44100.0, 990'000'000},      // heard already
      {5'000'000'000, 0.020, 480, 48000.0, 5'010'000'000},  // another rate
      {0, 0.1225, 256, 44100.0, 116'695'011},               // 122.5 ms less 256 frames, rounded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstFrameHeardNs(c.nowNs, c.delaySeconds, c.frame, c.rate), c.heardNs)
        << c.delaySeconds << " s, frame " << c.frame;
  }
}

TEST(HeardSyncTest, FramesHeardByNowNeverMoreThanHandedOver) {
  struct Case {
    std::int64_t nowNs, firstHeardNs;
    std::int32_t handedOver;
    double frames;
  };
  const Case cases[] = {
      {1'000'000'000, 1'000'000'000, 4096, 0.0},       // the first frame now
      {1'000'000'000, 1'050'000'000, 4096, -2205.0},   // 50 ms before it
      {2'000'000'000, 1'000'000'000, 88200, 44100.0},  // a second in
      {2'000'000'000, 1'000'000'000, 40000, 40000.0},  // a starved stream stops where its data ends
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(HeardFramesAt(c.nowNs, c.firstHeardNs, c.handedOver, 44100.0), c.frames) << c.nowNs;
  }
}

TEST(HeardSyncTest, OriginPutsTheFirstFrameAtTheLag) {
  struct Case {
    std::uint32_t nowMs;
    double heardInMs;
    std::uint32_t origin;
  };
  // The call came on average half a millisecond into the tick that read
  // nowMs; the heard moment is rounded to the nearest tick.
  const Case cases[] = {
      {10'000, 24.0, 10'000 + 25 - 534},
      {10'000, 24.49, 10'000 + 25 - 534},
      {10'000, 24.5, 10'000 + 25 - 534},
      {10'000, 23.49, 10'000 + 24 - 534},
      {10'000, 328.0, 10'000 + 329 - 534},  // a slow device: the origin moves later
      {5'000, -30.2, 5'000 - 30 - 534},     // heard before the call
      {100, 20.0, 4'294'966'883u},          // wraps around as the clock does
  };
  for (const Case& c : cases) {
    const std::uint32_t origin = AlignedClockOrigin(c.nowMs, c.heardInMs);
    EXPECT_EQ(origin, c.origin) << c.nowMs << " + " << c.heardInMs;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(100 + 21 - AlignedClockOrigin(100, 20.0)), 534u);
}

}  // namespace
}  // namespace orbit
