// decode_parts.h — where the song's decode is split into parts, and the
// output value of each decoded sample. One rule for every decode: the native
// player's (song.cpp, two threads) and the web page's (decode_main.cpp, two
// workers), so both write the same samples to the bit.
//
//   DecodePartOf(streamFrames, part, parts)   the frames part `part` of `parts` decodes
//   ScaledSamples()                           each 16-bit sample as the output plays it
#pragma once

#include <algorithm>
#include <cstdint>

namespace orbit {

// The most frames a song keeps; longer music is cut.
inline constexpr std::int32_t kSongFrameLimit = 20'185'087;
// Below this length a song is decoded in one part: a second decoder's
// set-up and seek would cost more than it saves.
inline constexpr std::int32_t kSplitMinimumFrames = 1 << 16;

// The frames [start, end) one part decodes; `end` may lie past where the
// stream really ends (the decode stops there). An empty part (start == end)
// has nothing to do.
struct DecodePart {
  std::int32_t start;
  std::int32_t end;
};

// Part `part` (0 or 1) of a stereo song whose stream states streamFrames
// frames, decoded in `parts` parts. Only two parts split a song, at the
// middle of its stated length cut to kSongFrameLimit: the first from the
// start up to the middle, the second from a seek to the middle on to
// wherever the stream ends. Any other count, or a song under
// kSplitMinimumFrames, is one part: part 0 has it all, the others nothing.
constexpr DecodePart DecodePartOf(std::int64_t streamFrames, std::int32_t part, std::int32_t parts) {
  const auto frames = static_cast<std::int32_t>(std::clamp<std::int64_t>(streamFrames, 0, kSongFrameLimit));
  if (parts != 2 || frames < kSplitMinimumFrames) {
    return part == 0 ? DecodePart{0, kSongFrameLimit} : DecodePart{0, 0};
  }
  const std::int32_t middle = frames / 2;
  return part == 0 ? DecodePart{0, middle} : DecodePart{middle, kSongFrameLimit};
}

// trunc(s / 32767 * volume * 32767) in extended precision for all 65,536
// samples at the current volume (0.97), indexed by
// static_cast<std::uint16_t>(sample); remade when the volume has changed.
// Made on the calling thread: a decode makes it before any output reads it.
const std::int16_t* ScaledSamples();

}  // namespace orbit
