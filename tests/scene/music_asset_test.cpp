// music_asset_test.cpp — the embedded soundtrack decodes, with the decoder the
// player uses, to the stream the timeline is laid out for: stereo 44,100 Hz,
// exactly 7,338,240 frames, peaks under -1 dBFS, music in the middle and
// silence at the end of the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "content/embedded_assets.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace {

constexpr int kExpectedFrames = 7338240;  // 166.4 s
constexpr int kPeakLimit = 29204;         // -1 dBFS of full scale 32768

struct DecodedSong {
  int frames = 0;
  int channels = 0;
  int sampleRate = 0;
  std::unique_ptr<short, decltype(&std::free)> pcm{nullptr, &std::free};
};

const DecodedSong& Song() {
  static const DecodedSong* song = [] {
    auto* d = new DecodedSong;
    const orbit::EmbeddedAsset asset = orbit::EmbeddedSong();
    short* pcm = nullptr;
    d->frames = stb_vorbis_decode_memory(asset.data, static_cast<int>(asset.size), &d->channels,
                                         &d->sampleRate, &pcm);
    d->pcm.reset(pcm);
    return d;
  }();
  return *song;
}

// Mean square of both channels over [from, to) seconds, full scale = 1.
double MeanSquare(const DecodedSong& s, double from, double to) {
  const std::int64_t a = static_cast<std::int64_t>(from * 44100.0);
  const std::int64_t b = std::min<std::int64_t>(s.frames, static_cast<std::int64_t>(to * 44100.0));
  double sum = 0.0;
  for (std::int64_t i = a * 2; i < b * 2; ++i) {
    const double v = s.pcm.get()[i] / 32768.0;
    sum += v * v;
  }
  return sum / static_cast<double>(2 * (b - a));
}

TEST(MusicAsset, DecodesToStereoOfExactLength) {
  const DecodedSong& s = Song();
  ASSERT_NE(s.pcm.get(), nullptr);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_EQ(s.frames, kExpectedFrames);
}

TEST(MusicAsset, PeaksStayUnderMinusOneDbfs) {
  const DecodedSong& s = Song();
  ASSERT_EQ(s.channels, 2);
  int peak = 0;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(s.frames) * 2; ++i)
    peak = std::max(peak, std::abs(static_cast<int>(s.pcm.get()[i])));
  EXPECT_LE(peak, kPeakLimit);
  EXPECT_GT(peak, kPeakLimit / 2);  // mastered near the ceiling, not a quiet or empty stream
}

TEST(MusicAsset, PlaysMusicAndFadesToSilence) {
  const DecodedSong& s = Song();
  ASSERT_EQ(s.channels, 2);
  ASSERT_EQ(s.frames, kExpectedFrames);
  // The main theme (from 25.9 s) is loud, the break at 49.8 s quieter, the
  // climax (from 115.4 s) at least as loud as the main theme.
  const double mainTheme = MeanSquare(s, 26.0, 49.0);
  const double brk = MeanSquare(s, 49.9, 51.4);
  const double climax = MeanSquare(s, 116.0, 155.0);
  EXPECT_GT(10.0 * std::log10(mainTheme), -20.0);
  EXPECT_LT(brk, mainTheme);
  EXPECT_GE(climax, mainTheme);
  // The last 50 ms are silent: the fade reaches zero at the end.
  EXPECT_LT(10.0 * std::log10(MeanSquare(s, 166.35, 166.4) + 1e-12), -70.0);
}

}  // namespace
