// interim.cpp — see interim.h.
#include "web/interim.h"

#include <cstdlib>
#include <vector>

#include "direction/direction.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace orbit {

// Shared by MusicDecode, which sets both cursors, and MusicPull, which advances only cursor;
// decodedInfo keeps the state as it stood right after decoding.
WebSong Song;

namespace {
// The decoded song split into one vector per channel; MusicPull indexes them by the cursor's
// leftPos and rightPos.
std::vector<std::int16_t> left, right;
// Multiplies a sample by 0.97 in long double and truncates toward zero, so 32767 gives 31783
// (32767 × 0.97 ≈ 31783.99).
std::int16_t Scale(std::int16_t s) {
  long double v = static_cast<long double>(s) / 32767.0L;
  v *= static_cast<long double>(0.97f);
  v *= 32767.0L;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}
}  // namespace

void StartDirection() {
  RequestScene(5, 0, 1);
  SetScene(5);
}

void DirectionFrame(std::int32_t elapsedMs, std::int32_t deltaMs) {
  TimelineUpdate(elapsedMs);
  AdvanceAnimation(deltaMs);
  RenderScene(elapsedMs);
}

int MusicDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate) {
  int channels = 0, rate = 0;
  short* pcm = nullptr;
  // On success stb_vorbis returns the frame count per channel and allocates pcm, which this code
  // must free with free(); the loop below reads pcm as two interleaved channels.
  const int frames = stb_vorbis_decode_memory(data, length, &channels, &rate, &pcm);
  if (frames <= 0) return 0;
  left.resize(static_cast<std::size_t>(frames));
  right.resize(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    left[i] = pcm[2 * i];
    right[i] = pcm[2 * i + 1];
  }
  std::free(pcm);
  // Both positions start at 0, and remaining and total are both the decoded frame count; the rate
  // is the one passed in.
  Song.decodedInfo = PlayCursor{0, 0, frames, frames, static_cast<double>(sampleRate)};
  Song.cursor = Song.decodedInfo;
  return 1;
}

void MusicPull(std::int16_t* out, std::int32_t frames) {
  PlayCursor& c = Song.cursor;
  for (std::int32_t i = 0; i < frames; ++i) {
    // Once framesRemaining reaches zero, every further frame is written as silence and the cursor
    // stays where it is.
    const bool live = c.framesRemaining > 0;
    out[2 * i] = live ? Scale(left[c.leftPos]) : 0;
    out[2 * i + 1] = live ? Scale(right[c.rightPos]) : 0;
    if (live) {
      ++c.leftPos;
      ++c.rightPos;
      --c.framesRemaining;
    }
  }
}

}  // namespace orbit
