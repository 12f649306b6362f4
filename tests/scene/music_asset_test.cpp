// music_asset_test.cpp — the embedded soundtrack decodes, with the decoder the
// player uses, to the stream the timeline is laid out for: stereo 44,100 Hz,
// exactly 7,338,240 frames, peaks under -1 dBFS, a quiet breakdown, a louder
// climax and silence at the end of the fade. Its score opens a section on
// every picture change as heard, that is with the stream's start-up lag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "content/embedded_assets.h"
#include "score.h"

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

// Mean square of both channels over [from, to) seconds of the file, full scale = 1.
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

// The same, for [from, to) seconds of the visual clock: the sound heard then.
double HeardDb(const DecodedSong& s, double from, double to) {
  return 10.0 * std::log10(MeanSquare(s, from - music::kHeardLagSeconds, to - music::kHeardLagSeconds) + 1e-20);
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
  // Heard on the visual clock: the main theme (from 25.9 s) is loud, the
  // break at 49.8 s quieter, the breakdown (bars 60..67, about 96..109 s) well
  // under the main section (about 5 LU, 4 dB unweighted) and the climax (from 115.4 s) well over it.
  const double mainTheme = HeardDb(s, 26.0, 49.6);
  const double brk = HeardDb(s, 49.9, 51.4);
  const double mainSection = HeardDb(s, 70.3, 95.8);
  const double breakdown = HeardDb(s, 96.3, 108.8);
  const double climax = HeardDb(s, 115.5, 155.3);
  EXPECT_GT(mainTheme, -20.0);
  EXPECT_LT(brk, mainTheme);
  EXPECT_LT(breakdown, mainSection - 3.0);  // unweighted: the sub stays in the breakdown
  EXPECT_GT(climax, mainSection + 2.0);
  // The last 50 ms are silent: the fade reaches zero at the end.
  EXPECT_LT(10.0 * std::log10(MeanSquare(s, 166.35, 166.4) + 1e-12), -70.0);
}

// Every picture change opens a section or phrase, heard within 30 ms, for
// output devices with 15 to 25 ms of latency; an error of the size the
// stream's start-up lag would cause is caught.
TEST(MusicScore, PictureChangesOpenSectionsAsHeard) {
  const music::Song song = music::ComposeSong();
  for (double latency : {0.015, 0.020, 0.025}) {
    const std::vector<music::HeardError> errors = music::HeardTimeErrors(song, latency);
    ASSERT_EQ(errors.size(), 8u);
    for (const music::HeardError& e : errors) {
      EXPECT_NE(e.opens, nullptr) << "picture change at " << e.visualSeconds << " s";
      EXPECT_LE(std::fabs(e.error), 0.030) << "picture change at " << e.visualSeconds << " s";
    }
    EXPECT_TRUE(music::HeardTimeOk(errors));
  }
  // 29.5 ms late still passes, 30.5 ms late fails, and music aligned in file
  // time (no lag at all) fails by half a second.
  EXPECT_TRUE(music::HeardTimeOk(music::HeardTimeErrors(song, 0.0495)));
  EXPECT_FALSE(music::HeardTimeOk(music::HeardTimeErrors(song, 0.0505)));
  EXPECT_FALSE(music::HeardTimeOk(music::HeardTimeErrors(song, -music::kStreamStartWaitSeconds)));
}

// The fade of the picture and the last section of the music start together.
TEST(MusicScore, FadeOpensOnTheLastPictureChange) {
  const music::Song song = music::ComposeSong();
  const music::HeardError fade = music::HeardTimeErrors(song, music::kDeviceLatencySeconds).back();
  EXPECT_DOUBLE_EQ(fade.visualSeconds, 162.0);
  ASSERT_NE(fade.opens, nullptr);
  EXPECT_STREQ(fade.opens, "fade");
}

TEST(MusicScore, MostPhrasesDiffer) {
  const music::Song song = music::ComposeSong();
  std::vector<int> classes;
  EXPECT_GE(music::DistinctPhrases(song, &classes), 9);
  EXPECT_EQ(song.phrases.size(), 12u);
}

}  // namespace
