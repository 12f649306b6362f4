// song.cpp — decoding the music into the two sample arrays, and the sample
// arithmetic of playing them. No audio backend here: the stream lives in
// portaudio_output.cpp, and outputs that pull samples call MusicPull.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "music/music_internal.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace orbit {

SongState Song;
float MusicVolume = 0.97f;

namespace {

// Frames of `left` and `right` written by earlier decodes: a later, shorter
// decode clears the tail it leaves behind. Storage that was never written is
// still zero and is left untouched, so it never becomes resident memory.
std::int32_t songHighWater = 0;

// Stereo files decode straight into the two channel arrays.
std::int32_t DecodeStereo(stb_vorbis* vorbis) {
  std::int32_t frames = 0;
  while (frames < kSongFrameLimit) {
    short* channels[2] = {Song.left + frames, Song.right + frames};
    const int n = stb_vorbis_get_samples_short(vorbis, 2, channels, kSongFrameLimit - frames);
    if (n <= 0) break;
    frames += n;
  }
  return frames;
}

// Any other channel count: the interleaved samples are dealt out in turn,
// even ones to `left`, odd ones to `right`. Returns the samples kept.
std::int32_t DecodeInterleaved(stb_vorbis* vorbis, int channels) {
  static short chunk[8192];
  std::int32_t samples = 0;
  while (samples < kDecodeSampleLimit) {
    const int frames = stb_vorbis_get_samples_short_interleaved(vorbis, channels, chunk, 8192);
    if (frames <= 0) break;
    const std::int32_t count = std::min(frames * channels, kDecodeSampleLimit - samples);
    for (std::int32_t k = 0; k < count; ++k, ++samples) {
      std::int16_t* channel = (samples & 1) ? Song.right : Song.left;
      channel[samples >> 1] = chunk[k];
    }
  }
  return samples;
}

void EndSong(SongState& song) {
  song.ended.store(1, std::memory_order_relaxed);
  song.finishedFlag.store(1, std::memory_order_release);
}

}  // namespace

std::int16_t ScaleSample(std::int16_t sample) {
  long double value = static_cast<long double>(sample) / static_cast<long double>(kSampleScale);
  value *= static_cast<long double>(MusicVolume);
  value *= static_cast<long double>(kSampleScale);
  return static_cast<std::int16_t>(static_cast<std::int32_t>(value));  // toward zero
}

bool MusicDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate) {
  int error = 0;
  stb_vorbis* vorbis = stb_vorbis_open_memory(data, length, &error, nullptr);
  if (vorbis == nullptr) return false;
  const int channels = stb_vorbis_get_info(vorbis).channels;
  std::int32_t frames = 0;
  std::int32_t written = 0;  // frames of the arrays this decode wrote
  bool decoded = false;
  if (channels == 2) {
    frames = DecodeStereo(vorbis);
    written = frames;
    decoded = frames > 0;
  } else {
    const std::int32_t samples = DecodeInterleaved(vorbis, channels);
    frames = samples / 2;
    written = (samples + 1) / 2;
    decoded = samples > 0;
  }
  stb_vorbis_close(vorbis);
  if (!decoded) return false;

  // Everything from `frames` on reads as silence.
  const std::int32_t dirtyEnd = std::max(songHighWater, written);
  for (std::int32_t i = frames; i < dirtyEnd; ++i) {
    Song.left[i] = 0;
    Song.right[i] = 0;
  }
  songHighWater = frames;

  const PlayCursor info{0, 0, frames, frames, static_cast<double>(sampleRate)};
  Song.decodedInfo = info;
  Song.cursor = info;
  return true;
}

void MusicEnd() { EndSong(Song); }

bool MusicFinished() { return Song.finishedFlag.load(std::memory_order_acquire) != 0; }

void RaiseFinished() { Song.finishedFlag.store(1, std::memory_order_release); }

std::int32_t MusicTotalFrames() { return Song.decodedInfo.totalFrames; }

bool MusicPull(std::int16_t* out, std::int32_t frameCount) {
  return PullFrames(Song, out, frameCount) == PullResult::kContinue;
}

PullResult PullFrames(SongState& song, std::int16_t* out, std::int32_t frameCount) {
  PlayCursor& cursor = song.cursor;

  if (cursor.framesRemaining <= 0 || song.ended.load(std::memory_order_relaxed) == 1) {
    EndSong(song);
    std::fill(out, out + 2 * frameCount, std::int16_t{0});
    return PullResult::kComplete;
  }

  const bool last = cursor.framesRemaining < frameCount;
  const std::int32_t produce = last ? cursor.framesRemaining : frameCount;
  for (std::int32_t i = 0; i < produce; ++i) {
    out[2 * i] = ScaleSample(song.left[cursor.leftPos]);
    out[2 * i + 1] = ScaleSample(song.right[cursor.rightPos]);
    if (++cursor.leftPos == SongCapacity) cursor.leftPos = 0;
    if (++cursor.rightPos == SongCapacity) cursor.rightPos = 0;
  }

  if (last) {
    std::fill(out + 2 * produce, out + 2 * frameCount, std::int16_t{0});
    cursor.framesRemaining = 0;
    song.ended.store(1, std::memory_order_relaxed);
    return PullResult::kComplete;
  }
  cursor.framesRemaining -= frameCount;
  if (cursor.framesRemaining <= 0) song.ended.store(1, std::memory_order_relaxed);
  return PullResult::kContinue;
}

}  // namespace orbit
