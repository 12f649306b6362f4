// Unit tests of the heard-sync arithmetic: where the device's timing puts
// the music's first frame, the device's pace, the buffers an underrun
// dropped, and the visual clock's origin that follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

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

// A device that asks for 1,024 frames every 1,024 / 44,100 s, its frame 0
// heard at 1 s plus its latency of 90 ms; `late` holds a request up, `shift`
// moves every request from `from` on (the device stood still or played
// silence of its own: positive; it dropped frames: negative).
struct PacedDevice {
  DevicePace pace;
  std::int64_t handed = 0;
  std::int64_t shiftNs = 0;

  std::int64_t RequestNs() const { return 1'000'000'000 + handed * 1'000'000'000 / 44100 + shiftNs; }
  // One request, its report `wanderNs` off; returns its time.
  std::int64_t Ask(std::int64_t lateNs = 0, std::int64_t wanderNs = 0) {
    const std::int64_t now = RequestNs() + lateNs;
    const std::int64_t heard = RequestNs() + 90'000'000;
    NotePacedBuffer(pace, now, handed, 44100.0, heard + wanderNs);
    handed += 1024;
    return now;
  }
  std::int64_t Heard() const { return DeviceFrameZeroHeardNs(pace); }
};

constexpr std::int64_t kHeardNs = 1'090'000'000;  // the device's frame 0, heard

TEST(DevicePaceTest, MedianReportUntilAllAreInThenThePace) {
  PacedDevice device;
  const std::int64_t wander[] = {20'000'000, -20'000'000, 5'000'000, -3'000'000, 1'000'000};
  for (std::int32_t i = 0; i < kPaceReports; ++i) {
    device.Ask(0, wander[i % 5]);
    if (i == 0) {
      EXPECT_EQ(device.Heard(), kHeardNs + 20'000'000);  // one report: its word
    } else if (i == 2) {
      EXPECT_EQ(device.Heard(), kHeardNs + 5'000'000);  // the middle of three
    }
  }
  EXPECT_NEAR(static_cast<double>(device.Heard()), kHeardNs + 1'000'000, 1e3);
  // Reports wander on; the requests keep time, and so does the heard time.
  for (std::int32_t i = 0; i < 200; ++i) device.Ask(0, (i % 2 != 0 ? 25'000'000 : -25'000'000));
  EXPECT_NEAR(static_cast<double>(device.Heard()), kHeardNs + 1'000'000, 1e3);
}

TEST(DevicePaceTest, LateRequestsMoveNothing) {
  PacedDevice device;
  for (std::int32_t i = 0; i < 100; ++i) device.Ask();
  for (std::int32_t i = 0; i < 100; ++i) device.Ask(i % 3 == 0 ? 0 : 12'000'000);  // two in three late
  EXPECT_NEAR(static_cast<double>(device.Heard()), kHeardNs, 1e3);
}

TEST(DevicePaceTest, AShiftIsTakenWithinTwoWindows) {
  struct Case {
    std::int64_t shiftNs;
    std::int64_t takenWithinNs;  // after the first shifted request
  };
  const Case cases[] = {
      {2'902'494, 2 * kPaceWindowNs},    // 128 frames of silence the server played
      {300'000'000, 2 * kPaceWindowNs},  // a server stopped for 300 ms
      {-23'219'954, 0},                  // a buffer the device dropped: earlier at once
  };
  for (const Case& c : cases) {
    PacedDevice device;
    for (std::int32_t i = 0; i < 100; ++i) device.Ask();
    device.shiftNs = c.shiftNs;
    const std::int64_t from = device.RequestNs();
    std::int64_t taken = -1;
    for (std::int32_t i = 0; i < 100 && taken < 0; ++i) {
      const std::int64_t now = device.Ask();
      if (std::llabs(device.Heard() - (kHeardNs + c.shiftNs)) < 1000) {
        taken = now - from;
      } else {
        EXPECT_NEAR(static_cast<double>(device.Heard()), kHeardNs, 1e3) << c.shiftNs;  // nothing between
      }
    }
    EXPECT_GE(taken, 0) << c.shiftNs;
    EXPECT_LE(taken, c.takenWithinNs) << c.shiftNs;
    if (c.shiftNs > 0) {
      EXPECT_GE(taken, kPaceWindowNs - 30'000'000) << c.shiftNs;  // not before a window
    }
  }
}

TEST(DropWatchTest, ReplaysOnlyABufferThatBeganWithNothingQueued) {
  struct Step {
    bool underflow, zeroDelay;
    std::int64_t handed;
    std::int32_t frame;
    std::int64_t dropped;  // expected
    std::int32_t replayFrom;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"dropped: a zero-delay buffer, then the flag",
       {{false, false, 0, 0, 0, 0},
        {false, true, 1024, 1024, 0, 0},
        {false, false, 1280, 1280, 0, 0},
        {true, true, 2048, 2048, 1024, 1024}}},
      {"found before a buffer was made: the flagged one has the zero delay",
       {{false, false, 1024, 1024, 0, 0}, {true, true, 2048, 2048, 0, 0}, {false, false, 2304, 2304, 0, 0}}},
      {"a flag with no zero delay before it", {{false, false, 0, 0, 0, 0}, {true, false, 1024, 1024, 0, 0}}},
      {"a zero delay long before the flag",
       {{false, true, 0, -16384, 0, 0}, {false, false, 4096, -12288, 0, 0}, {true, false, 8192, -8192, 0, 0}}},
      {"one flag replays once",
       {{false, true, 1024, 512, 0, 0}, {true, false, 2048, 1536, 1024, 512}, {true, false, 2304, 1792, 0, 0}}},
  };
  for (const Case& c : cases) {
    DropWatch watch;
    for (const Step& step : c.steps) {
      std::int32_t replayFrom = -1;
      const std::int64_t dropped =
          TakeDroppedFrames(watch, step.underflow, step.zeroDelay, step.handed, step.frame, &replayFrom);
      EXPECT_EQ(dropped, step.dropped) << c.what << ", at " << step.handed;
      if (dropped > 0) {
        EXPECT_EQ(replayFrom, step.replayFrom) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace orbit
