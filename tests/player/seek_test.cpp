// Seeking: a run moved to any frame is indistinguishable from one that played
// every 20 ms up to it: the direction's state, the whole frame and the frame
// as shown, at the cue times, around them and through the fade; and the run
// goes on from there as the straight one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "direction/direction.h"
#include "player/player.h"

namespace orbit {
namespace {

constexpr std::int32_t kSongFrames = 7'338'240;  // the embedded music's length
constexpr std::int32_t kLastFrameMs = 166'900;

// FNV-1a, 64 bits, over 32-bit words.
struct Digest {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void Word(std::uint32_t word) { value = (value ^ word) * 0x100000001b3ull; }
  void Words(const std::int32_t* words, int count) {
    for (int i = 0; i < count; ++i) Word(static_cast<std::uint32_t>(words[i]));
  }
};

// What a frame of the run is: the direction's whole run state (read from
// Direction itself, not through the snapshot record), all 227 rows of the
// Framebuffer and the shown frame.
struct Moment {
  std::uint64_t state = 0, framebuffer = 0, shown = 0;
  bool operator==(const Moment&) const = default;
};

Moment Observe() {
  const DirectionState& d = direction;
  Digest state;
  state.Words(&d.elapsedMs, 1);
  state.Words(&d.tick, 1);
  state.Words(&d.sceneIndex, 1);
  state.Words(&d.subMode, 1);
  state.Words(d.sceneReady, kSceneCount);
  state.Word(d.fadeActive);
  state.Words(&d.fadeLevel, 1);
  for (const std::int32_t* a : {d.angleY, d.angleX, d.angleZ, d.speedY, d.speedX, d.speedZ}) {
    state.Words(a, kAnimatedObjects);
  }
  for (const Matrix4& m : d.transformSet) state.Words(m.m, 16);
  for (Colour565 c : d.objectShadeRamp.entry) state.Word(c);
  Digest framebuffer;
  for (int i = 0; i < kFramePixels; ++i) framebuffer.Word(Framebuffer[i]);
  Digest shown;
  for (int i = 0; i < kShownFrameBytes; i += 4) {
    shown.Word(std::uint32_t{player.frame[i]} | std::uint32_t{player.frame[i + 1]} << 8 |
               std::uint32_t{player.frame[i + 2]} << 16 | std::uint32_t{player.frame[i + 3]} << 24);
  }
  return {state.value, framebuffer.value, shown.value};
}

// The frames sought: the first and the last, a snapshot point and its
// neighbours, the frames on both sides of every cue event (25.9, 49.8, 51.5,
// 67.5, 70.2, 115.4, 155.45 and 162 s; the greetings' first picture is held
// from tick 1404 to 1411 only), and the fade.
constexpr std::int32_t kSought[] = {
    20,     40,     980,    1'000,  1'020,  25'880, 25'900, 49'780, 49'800, 51'480, 51'500,
    67'480, 67'500, 70'180, 70'200, 70'580, 70'600, 115'380, 115'400, 155'440, 155'460,
    161'980, 162'000, 162'020, 164'000, 166'000, 166'880, kLastFrameMs,
};
constexpr std::int32_t kPlayedOn = 3;  // frames played after each seek and compared too

class SeekTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildPlayerContent(nullptr);
    MusicDecoded(kSongFrames);
    ASSERT_EQ(LastFrameMs(player.runTimeMs, player.musicFrames), kLastFrameMs);
    // The straight run, every frame from the start.
    std::vector<std::int32_t> wanted;
    for (std::int32_t ms : kSought) {
      for (std::int32_t i = 0; i <= kPlayedOn; ++i) wanted.push_back(ms + i * kFrameIntervalMs);
    }
    StartRun();
    for (std::int32_t t = kFrameIntervalMs; t <= kLastFrameMs + kPlayedOn * kFrameIntervalMs; t += kFrameIntervalMs) {
      PlayFrame(t, kFrameIntervalMs);
      if (std::find(wanted.begin(), wanted.end(), t) != wanted.end()) straight[t] = Observe();
    }
  }
  static std::map<std::int32_t, Moment> straight;

  // Seeks to ms, compares, plays on and compares again.
  static void SeekAndCompare(std::int32_t ms) {
    ASSERT_EQ(SeekRun(ms), ms);
    EXPECT_TRUE(Observe() == straight.at(ms)) << "after a seek to " << ms;
    for (std::int32_t i = 1; i <= kPlayedOn; ++i) {
      const std::int32_t t = ms + i * kFrameIntervalMs;
      PlayFrame(t, kFrameIntervalMs);
      EXPECT_TRUE(Observe() == straight.at(t)) << "at " << t << ", played on after a seek to " << ms;
    }
  }
};
std::map<std::int32_t, Moment> SeekTest::straight;

TEST_F(SeekTest, EverySnapshotIsKeptOnceTheRunTimeIsKnown) {
  ForgetSeekSnapshots();
  BuildPlayerContent(nullptr);  // a new start-up, its music's length known once more
  ASSERT_TRUE(MusicDecoded(kSongFrames));
  EXPECT_EQ(SeekSnapshotsKept(), kLastFrameMs / kSeekSnapshotIntervalMs + 1);
  EXPECT_EQ(SeekSnapshotBytes(), std::int64_t{SeekSnapshotsKept()} * std::int64_t{sizeof(DirectionRun)});
  for (std::int32_t ms : {kLastFrameMs, 20, 115'400}) SeekAndCompare(ms);
}

TEST_F(SeekTest, FirstSeekToTheEndThenBackAndForth) {
  ForgetSeekSnapshots();
  SeekAndCompare(kLastFrameMs);  // cold: stepped from the start, every point kept on the way
  EXPECT_EQ(SeekSnapshotsKept(), kLastFrameMs / kSeekSnapshotIntervalMs + 1);
  for (auto it = std::rbegin(kSought); it != std::rend(kSought); ++it) SeekAndCompare(*it);
  for (std::int32_t ms : kSought) SeekAndCompare(ms);
}

TEST_F(SeekTest, ColdSeeksForwardKeepPointsAsTheyPass) {
  ForgetSeekSnapshots();
  for (std::int32_t ms : kSought) {
    SeekAndCompare(ms);
    EXPECT_EQ(SeekSnapshotsKept(), ms / kSeekSnapshotIntervalMs + 1) << ms;
  }
}

TEST_F(SeekTest, FromTheMiddleOfARun) {
  // A run played to some frame, then moved: nothing of where it was remains.
  StartRun();
  for (std::int32_t t = kFrameIntervalMs; t <= 163'000; t += kFrameIntervalMs) DirectionStep(t, kFrameIntervalMs);
  SeekAndCompare(25'880);
  SeekAndCompare(162'000);
}

TEST(SeekFrame, RoundedDownToTheGridAndClampedToTheRun) {
  SetMusicLength(kSongFrames);
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {-5, 20}, {0, 20}, {19, 20}, {20, 20}, {39, 20}, {40, 40}, {25'919, 25'900},
      {166'899, 166'880}, {166'900, 166'900}, {166'919, 166'900}, {2'000'000'000, 166'900},
  };
  for (auto [ms, frame] : cases) EXPECT_EQ(SeekFrameMs(ms), frame) << ms;
  SetMusicLength(0);  // no music: 100 ms of run, frames 20 to 100
  EXPECT_EQ(SeekFrameMs(5'000), 100);
  EXPECT_EQ(SeekFrameMs(0), 20);
  SetMusicLength(kSongFrames);
}

}  // namespace
}  // namespace orbit
