// Unit tests of the music player: sample scaling, the stream callback's
// buffers and flags, and the decode into the two channel arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "content/embedded_assets.h"
#include "music/music_internal.h"

#include <portaudio.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace orbit {
namespace {

TEST(ScaleSampleTest, VolumeAndTruncation) {
  MusicVolume = 0.97f;
  const struct {
    std::int16_t in, out;
  } cases[] = {{32767, 31783}, {-32768, -31784}, {0, 0}, {1, 0}, {-1, 0}, {2, 1},
               {-2, -1},       {100, 97},        {-100, -97}, {10000, 9700}, {-10000, -9700}};
  for (const auto& c : cases) EXPECT_EQ(ScaleSample(c.in), c.out) << c.in;
}

// The table the callback reads gives ScaleSample's answer for every 16-bit
// sample, and follows a change of volume.
TEST(ScaleSampleTest, TableEqualsTheArithmeticForEverySample) {
  for (const float volume : {0.97f, 0.5f, 0.97f}) {
    MusicVolume = volume;
    const std::int16_t* table = ScaledSamples();
    std::int32_t mismatches = 0;
    for (std::int32_t s = -32768; s <= 32767; ++s) {
      const auto sample = static_cast<std::int16_t>(s);
      mismatches += table[static_cast<std::uint16_t>(sample)] != ScaleSample(sample);
    }
    EXPECT_EQ(mismatches, 0) << volume;
  }
  EXPECT_EQ(ScaledSamples()[0x8000], -31784);
  EXPECT_EQ(ScaledSamples()[0x7fff], 31783);
}

// Every sample value through the callback itself: 65,536 frames, left
// counting up from -32768, right counting down from 32767.
TEST(AudioCallbackTest, PlaysScaleSampleForEveryValue) {
  MusicVolume = 0.97f;
  constexpr std::int32_t kFrames = 65536;
  for (std::int32_t i = 0; i < kFrames; ++i) {
    loadedSong.left[i] = static_cast<std::int16_t>(i - 32768);
    loadedSong.right[i] = static_cast<std::int16_t>(32767 - i);
  }
  loadedSong.cursor = PlayCursor{0, 0, kFrames, kFrames, 44100.0};
  loadedSong.ended.store(0);
  loadedSong.finishedFlag.store(0);
  std::vector<std::int16_t> out(2 * kFrames);
  EXPECT_EQ(PullFrames(loadedSong, out.data(), kFrames), PullResult::kContinue);
  std::int32_t mismatches = 0;
  for (std::int32_t i = 0; i < kFrames; ++i) {
    mismatches += out[2 * i] != ScaleSample(static_cast<std::int16_t>(i - 32768));
    mismatches += out[2 * i + 1] != ScaleSample(static_cast<std::int16_t>(32767 - i));
  }
  EXPECT_EQ(mismatches, 0);
}

// A song of `frames` frames whose samples are easy to recognise.
void LoadTestSong(std::int32_t frames) {
  MusicVolume = 0.97f;
  for (std::int32_t i = 0; i < frames; ++i) {
    loadedSong.left[i] = static_cast<std::int16_t>(i + 1);
    loadedSong.right[i] = static_cast<std::int16_t>(-1000 - i);
  }
  loadedSong.cursor = PlayCursor{0, 0, frames, frames, 44100.0};
  loadedSong.ended.store(0);
  loadedSong.finishedFlag.store(0);
  loadedSong.paused.store(0);
  loadedSong.postedMove.store(0);
  loadedSong.leadingSilence = 0;
}

struct Buffer {
  std::vector<std::int16_t> samples = std::vector<std::int16_t>(2 * kFramesPerBuffer, 0x5555);
  PullResult Play() { return PullFrames(loadedSong, samples.data(), kFramesPerBuffer); }
};

TEST(AudioCallbackTest, PartialLastBufferIsPaddedWithSilence) {
  LoadTestSong(1000);
  Buffer buffer;
  std::int32_t frame = 0;
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(buffer.Play(), PullResult::kContinue);
    for (unsigned long i = 0; i < kFramesPerBuffer; ++i, ++frame) {
      ASSERT_EQ(buffer.samples[2 * i], ScaleSample(loadedSong.left[frame]));
      ASSERT_EQ(buffer.samples[2 * i + 1], ScaleSample(loadedSong.right[frame]));
    }
  }
  EXPECT_EQ(loadedSong.cursor.framesRemaining, 232);
  EXPECT_EQ(loadedSong.ended.load(), 0);

  EXPECT_EQ(buffer.Play(), PullResult::kComplete);
  for (unsigned long i = 0; i < 232; ++i, ++frame) {
    ASSERT_EQ(buffer.samples[2 * i], ScaleSample(loadedSong.left[frame]));
    ASSERT_EQ(buffer.samples[2 * i + 1], ScaleSample(loadedSong.right[frame]));
  }
  for (unsigned long i = 232; i < kFramesPerBuffer; ++i) {
    ASSERT_EQ(buffer.samples[2 * i], 0);
    ASSERT_EQ(buffer.samples[2 * i + 1], 0);
  }
  EXPECT_EQ(loadedSong.cursor.framesRemaining, 0);
  EXPECT_EQ(loadedSong.cursor.leftPos, 1000);
  EXPECT_EQ(loadedSong.cursor.rightPos, 1000);
  EXPECT_EQ(loadedSong.ended.load(), 1);
  EXPECT_EQ(loadedSong.finishedFlag.load(), 0);  // only a later call ends the demo
}

TEST(AudioCallbackTest, ExactMultipleEndsOnTheNextCall) {
  LoadTestSong(512);
  Buffer buffer;
  EXPECT_EQ(buffer.Play(), PullResult::kContinue);
  EXPECT_EQ(loadedSong.ended.load(), 0);
  EXPECT_EQ(buffer.Play(), PullResult::kContinue);
  EXPECT_EQ(loadedSong.ended.load(), 1);
  EXPECT_EQ(loadedSong.finishedFlag.load(), 0);
  EXPECT_EQ(buffer.Play(), PullResult::kComplete);
  EXPECT_EQ(loadedSong.finishedFlag.load(), 1);
  EXPECT_EQ(loadedSong.cursor.leftPos, 512);
}

TEST(AudioCallbackTest, MusicEndStopsPlayback) {
  LoadTestSong(4096);
  Buffer buffer;
  EXPECT_EQ(buffer.Play(), PullResult::kContinue);
  MusicEnd();
  EXPECT_EQ(loadedSong.finishedFlag.load(), 1);
  EXPECT_EQ(buffer.Play(), PullResult::kComplete);
  EXPECT_EQ(loadedSong.cursor.leftPos, 256);  // nothing more was read
}

TEST(AudioCallbackTest, PositionsWrapAtCapacity) {
  LoadTestSong(16);
  loadedSong.left[kSongCapacity - 1] = 30000;
  loadedSong.right[kSongCapacity - 1] = -30000;
  loadedSong.cursor = PlayCursor{kSongCapacity - 1, kSongCapacity - 1, 300, 300, 44100.0};
  Buffer buffer;
  EXPECT_EQ(buffer.Play(), PullResult::kContinue);
  EXPECT_EQ(buffer.samples[0], ScaleSample(30000));
  EXPECT_EQ(buffer.samples[1], ScaleSample(-30000));
  EXPECT_EQ(buffer.samples[2], ScaleSample(loadedSong.left[0]));
  EXPECT_EQ(buffer.samples[3], ScaleSample(loadedSong.right[0]));
  EXPECT_EQ(loadedSong.cursor.leftPos, 255);
  EXPECT_EQ(loadedSong.cursor.rightPos, 255);
}

// What the live demo's pause and seek ask of the output, buffer by buffer.
TEST(AudioCallbackTest, PauseHoldsThePositionAndAMovePlaysOnFromItsFrame) {
  LoadTestSong(1000);
  Buffer buffer;
  const auto expectFrames = [&](std::int32_t silent, std::int32_t first, const char* what) {
    for (std::int32_t i = 0; i < kFramesPerBuffer; ++i) {
      const bool quiet = i < silent;
      ASSERT_EQ(buffer.samples[2 * i], quiet ? 0 : ScaleSample(loadedSong.left[first + i - silent])) << what << i;
      ASSERT_EQ(buffer.samples[2 * i + 1], quiet ? 0 : ScaleSample(loadedSong.right[first + i - silent])) << what << i;
    }
  };
  ASSERT_EQ(buffer.Play(), PullResult::kContinue);  // frames 0..255
  MusicPause();
  ASSERT_EQ(buffer.Play(), PullResult::kContinue);
  expectFrames(kFramesPerBuffer, 0, "paused: silence, frame ");
  EXPECT_EQ(PlayPosition(loadedSong), 256);
  // A move plays on from its frame, unpaused, and says it was taken.
  const std::uint32_t move = MusicMoveTo(600);
  ASSERT_EQ(buffer.Play(), PullResult::kContinue);
  expectFrames(0, 600, "moved to 600, frame ");
  EXPECT_EQ(loadedSong.movesTaken.load(), move);
  EXPECT_EQ(loadedSong.paused.load(), 0);
  EXPECT_EQ(PlayPosition(loadedSong), 856);
  // Before the music's start: its silence first, counted as frames before 0.
  MusicMoveTo(-100);
  EXPECT_EQ(PlayPosition(loadedSong), 856);  // not taken before the next buffer
  ASSERT_EQ(buffer.Play(), PullResult::kContinue);
  expectFrames(100, 0, "moved to -100, frame ");
  EXPECT_EQ(PlayPosition(loadedSong), 156);
  MusicMoveTo(-1000);
  ASSERT_EQ(buffer.Play(), PullResult::kContinue);
  EXPECT_EQ(PlayPosition(loadedSong), -1000 + kFramesPerBuffer);
  // Past the end: the music is over at the next buffer.
  MusicMoveTo(5000);
  EXPECT_EQ(buffer.Play(), PullResult::kComplete);
  expectFrames(kFramesPerBuffer, 0, "moved past the end, frame ");
  EXPECT_EQ(loadedSong.finishedFlag.load(), 1);
}

TEST(AudioCallbackTest, AMoveRevivesAnEndingSongButNotAnEndedRun) {
  LoadTestSong(512);
  Buffer buffer;
  buffer.Play();
  buffer.Play();
  ASSERT_EQ(loadedSong.ended.load(), 1);  // the next call would end the music
  MusicMoveTo(100);
  EXPECT_EQ(buffer.Play(), PullResult::kContinue);
  EXPECT_EQ(buffer.samples[0], ScaleSample(loadedSong.left[100]));
  EXPECT_EQ(loadedSong.ended.load(), 0);
  MusicEnd();  // Escape: the run is over
  MusicMoveTo(0);
  EXPECT_EQ(buffer.Play(), PullResult::kComplete);
  EXPECT_EQ(buffer.samples[0], 0);
}

TEST(MusicDecodeTest, SamplesMatchTheOneCallDecoder) {
  const EmbeddedAsset song = EmbeddedSong();
  ASSERT_TRUE(MusicDecode(song.data, static_cast<std::int32_t>(song.size), 44100));

  int channels = 0, rate = 0;
  short* pcm = nullptr;
  const int frames = stb_vorbis_decode_memory(song.data, static_cast<int>(song.size), &channels, &rate, &pcm);
  ASSERT_GT(frames, 0);
  ASSERT_EQ(channels, 2);
  EXPECT_EQ(loadedSong.decodedInfo.totalFrames, frames);
  EXPECT_EQ(loadedSong.decodedInfo.framesRemaining, frames);
  EXPECT_EQ(loadedSong.decodedInfo.leftPos, 0);
  EXPECT_EQ(loadedSong.decodedInfo.sampleRate, 44100.0);
  EXPECT_EQ(std::memcmp(&loadedSong.cursor, &loadedSong.decodedInfo, sizeof(PlayCursor)), 0);
  std::int32_t mismatches = 0;
  for (int i = 0; i < frames; ++i) {
    mismatches += (loadedSong.left[i] != pcm[2 * i]) + (loadedSong.right[i] != pcm[2 * i + 1]);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(loadedSong.left[frames], 0);
  EXPECT_EQ(loadedSong.right[frames], 0);
  std::free(pcm);
}

TEST(MusicDecodeTest, TheEmbeddedSongIsAWholeNumberOfBuffers) {
  // 7,338,240 frames (166.4 s): the last buffer is full, so the music's end
  // is what ends the demo.
  const EmbeddedAsset song = EmbeddedSong();
  ASSERT_TRUE(MusicDecode(song.data, static_cast<std::int32_t>(song.size), 44100));
  EXPECT_EQ(loadedSong.decodedInfo.totalFrames, 7'338'240);
  EXPECT_EQ(loadedSong.decodedInfo.totalFrames % static_cast<std::int32_t>(kFramesPerBuffer), 0);
}

TEST(MusicDecodeTest, ShorterSecondDecodeLeavesSilenceBehindIt) {
  const EmbeddedAsset song = EmbeddedSong();
  ASSERT_TRUE(MusicDecode(song.data, static_cast<std::int32_t>(song.size), 44100));
  const std::int32_t full = loadedSong.decodedInfo.totalFrames;
  // The first quarter of the file decodes to a shorter song.
  ASSERT_TRUE(MusicDecode(song.data, static_cast<std::int32_t>(song.size / 4), 22050));
  const std::int32_t part = loadedSong.decodedInfo.totalFrames;
  ASSERT_GT(part, 0);
  ASSERT_LT(part, full);
  EXPECT_EQ(loadedSong.decodedInfo.sampleRate, 22050.0);
  std::int32_t nonZero = 0;
  for (std::int32_t i = part; i < full; ++i) nonZero += (loadedSong.left[i] != 0) + (loadedSong.right[i] != 0);
  EXPECT_EQ(nonZero, 0);
}

// The decode split over two threads (the second half seeking to the middle)
// writes the arrays exactly as one pass does: the whole song, and files cut
// short at places that are not page or packet boundaries.
TEST(MusicDecodeTest, TwoThreadsWriteWhatOnePassWrites) {
  const EmbeddedAsset song = EmbeddedSong();
  const std::int32_t size = static_cast<std::int32_t>(song.size);
  for (const std::int32_t length : {size, size / 4, size / 3 + 7}) {
    StartDecode(song.data, length, 44100, 1);
    ASSERT_TRUE(MusicDecodeFinish()) << length;
    EXPECT_EQ(DecodeSplitFrame(), 0);
    const std::int32_t frames = loadedSong.decodedInfo.totalFrames;
    const std::vector<std::int16_t> left(loadedSong.left, loadedSong.left + frames + 64);
    const std::vector<std::int16_t> right(loadedSong.right, loadedSong.right + frames + 64);

    StartDecode(song.data, length, 44100, 2);
    ASSERT_TRUE(MusicDecodeFinish()) << length;
    EXPECT_GT(DecodeSplitFrame(), frames / 4) << length;
    ASSERT_EQ(loadedSong.decodedInfo.totalFrames, frames) << length;
    EXPECT_EQ(std::memcmp(left.data(), loadedSong.left, left.size() * 2), 0) << length;
    EXPECT_EQ(std::memcmp(right.data(), loadedSong.right, right.size() * 2), 0) << length;
  }
}

TEST(MusicDecodeTest, FinishWithoutBeginFails) {
  EXPECT_FALSE(MusicDecodeFinish());
}

TEST(MusicDecodeTest, GarbageIsRefused) {
  loadedSong.cursor = PlayCursor{1, 2, 3, 4, 5.0};
  const std::uint8_t garbage[64] = {'O', 'g', 'g', 'S', 1, 2, 3};
  EXPECT_FALSE(MusicDecode(garbage, sizeof(garbage), 44100));
  EXPECT_FALSE(MusicDecode(garbage, 0, 44100));
  EXPECT_EQ(loadedSong.cursor.framesRemaining, 3);  // untouched
}

TEST(MusicStartTest, NoOutputDeviceMeansASilentRun) {
  // With an audio configuration that offers no device, the stream is not
  // opened and the demo keeps running.
  const std::string config = testing::TempDir() + "orbit565_no_audio.conf";
  {
    std::ofstream out(config);
    out << "pcm.!default {\n  type hw\n  card 31\n}\n";  // a card that does not exist
  }
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  MusicInit();
  const EmbeddedAsset song = EmbeddedSong();
  ASSERT_TRUE(MusicDecode(song.data, static_cast<std::int32_t>(song.size), 44100));
  loadedSong.finishedFlag.store(0);
  if (Pa_GetDefaultOutputDevice() != paNoDevice) GTEST_SKIP() << "this machine has an audio device";
  EXPECT_TRUE(MusicStart());
  EXPECT_EQ(loadedSong.finishedFlag.load(), 0);
  double heardInMs = 0.0;
  EXPECT_FALSE(MusicFirstFrameHeardIn(&heardInMs));  // nothing plays: the clock stays where it is
  MusicClose();
}

}  // namespace
}  // namespace orbit
