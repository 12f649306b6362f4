// split_test.cpp — the one rule that splits the song's decode into parts
// (DecodePartOf), shared by the native decode and the web page's workers:
// where each part starts and ends, at the boundaries of splitting and of the
// song's length.
#include <gtest/gtest.h>

#include <cstdint>

#include "music/decode_parts.h"

namespace orbit {
namespace {

constexpr std::int32_t kAll = kSongFrameLimit;

struct SplitCase {
  std::int64_t streamFrames;
  std::int32_t part, parts;
  std::int32_t start, end;
};

TEST(MusicDecodeParts, Table) {
  const SplitCase cases[] = {
      // The embedded music: two halves at its middle.
      {7'338'240, 0, 2, 0, 3'669'120},
      {7'338'240, 1, 2, 3'669'120, kAll},
      // The shortest song that is split, and an odd length (the first half
      // is the shorter).
      {65'536, 0, 2, 0, 32'768},
      {65'536, 1, 2, 32'768, kAll},
      {65'537, 0, 2, 0, 32'768},
      {65'537, 1, 2, 32'768, kAll},
      // One frame shorter, and none: one part, the second has nothing to do.
      {65'535, 0, 2, 0, kAll},
      {65'535, 1, 2, 0, 0},
      {0, 0, 2, 0, kAll},
      {0, 1, 2, 0, 0},
      // A stream stating more than a song keeps: split within what is kept.
      {kSongFrameLimit, 1, 2, kSongFrameLimit / 2, kAll},
      {std::int64_t{4'294'967'295}, 0, 2, 0, kSongFrameLimit / 2},
      {std::int64_t{4'294'967'295}, 1, 2, kSongFrameLimit / 2, kAll},
      // Only two parts split a song.
      {7'338'240, 0, 1, 0, kAll},
      {7'338'240, 0, 3, 0, kAll},
      {7'338'240, 1, 3, 0, 0},
  };
  for (const SplitCase& c : cases) {
    const DecodePart got = DecodePartOf(c.streamFrames, c.part, c.parts);
    EXPECT_EQ(got.start, c.start) << c.streamFrames << " part " << c.part << " of " << c.parts;
    EXPECT_EQ(got.end, c.end) << c.streamFrames << " part " << c.part << " of " << c.parts;
  }
}

// The two halves of a split song join with neither a gap nor an overlap.
TEST(MusicDecodeParts, HalvesJoin) {
  for (const std::int64_t frames : {65'536, 65'537, 1'000'001, 7'338'240, 20'185'087}) {
    EXPECT_EQ(DecodePartOf(frames, 0, 2).end, DecodePartOf(frames, 1, 2).start) << frames;
  }
}

}  // namespace
}  // namespace orbit
