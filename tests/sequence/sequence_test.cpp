// The whole sequence, frame by frame: every frame the player renders at
// 20 ms steps, from the first to the last one a live run shows, folded into
// one digest. Any change to any pixel of any frame changes it.
#include <gtest/gtest.h>

#include <cstdint>

#include "player/player.h"

namespace orbit {
namespace {

constexpr std::int32_t kSongFrames = 7'338'240;  // the embedded music's length
constexpr std::int32_t kLastFrameMs = 166'900;
constexpr std::int32_t kFrameCount = 8'345;
constexpr std::uint64_t kSequenceDigest = 0x74ef'dfcc'87ce'9c6dull;

// FNV-1a, 64 bits, over one 32-bit word per pixel (red, green, blue, alpha
// from the low byte up), the same on every byte order.
struct Digest {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void Add(const std::uint8_t* rgba, int pixels) {
    for (int i = 0; i < pixels; ++i, rgba += 4) {
      const std::uint32_t word = std::uint32_t{rgba[0]} | std::uint32_t{rgba[1]} << 8 |
                                 std::uint32_t{rgba[2]} << 16 | std::uint32_t{rgba[3]} << 24;
      value = (value ^ word) * 0x100000001b3ull;
    }
  }
};

TEST(Sequence, EveryFrameOfTheRunHasTheStoredDigest) {
  BuildPlayerContent(nullptr);
  MusicDecoded(kSongFrames);  // the run time, as after the decode
  const std::int32_t last = LastFrameMs(player.runTimeMs, player.musicFrames);
  ASSERT_EQ(last, kLastFrameMs);
  StartRun();
  Digest digest;
  std::int32_t frames = 0;
  for (std::int32_t t = kFrameIntervalMs; t <= last; t += kFrameIntervalMs, ++frames) {
    digest.Add(PlayFrame(t, kFrameIntervalMs), kVisiblePixels);
  }
  EXPECT_EQ(frames, kFrameCount);
  EXPECT_EQ(digest.value, kSequenceDigest) << std::hex << "0x" << digest.value;
}

}  // namespace
}  // namespace orbit
