// scene_bench.cpp — the scene's whole frame (RenderEmblemScene + ConvertFrame)
// at representative times, and the start-up work: the content build, the
// music decode and the making of the song's output samples.
#ifdef ORBIT_HAVE_SCENE

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "content/content.h"
#include "content/embedded_assets.h"
#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "raster/raster.h"
#include "music/music.h"
#include "music/music_internal.h"

namespace orbit {
namespace {

constexpr std::int32_t kStepMs = 20;

bool contentBuilt = false;
std::int32_t sceneTime = -1;  // visual time the direction state stands at; -1: not started
std::uint8_t staging[kFramePixels * 4];

void NoProgress() {}

void EnsureContent() {
  if (contentBuilt) return;
  BuildContent(NoProgress);
  contentBuilt = true;
}

// Brings the timeline to `ms` the way the live demo gets there when it
// renders every 20 ms: StartDirection, then one DirectionFrame per 20 ms.
void AdvanceTo(std::int32_t ms) {
  EnsureContent();
  if (sceneTime < 0 || ms < sceneTime) {
    StartDirection();
    sceneTime = 0;
  }
  for (std::int32_t t = sceneTime + kStepMs; t <= ms; t += kStepMs) {
    DirectionFrame(t, kStepMs);
    sceneTime = t;
  }
}

// The content build of the start-up. A build also clears the scenes' set-up,
// so the frame benchmarks start their run afresh afterwards.
void BM_StartUpBuildContent(benchmark::State& state) {
  for (auto _ : state) BuildContent(NoProgress);
  contentBuilt = true;
  sceneTime = -1;
}
BENCHMARK(BM_StartUpBuildContent)->Unit(benchmark::kMillisecond);

// The music decode of the start-up: the whole embedded song into the player.
void BM_StartUpMusicDecode(benchmark::State& state) {
  const EmbeddedAsset song = EmbeddedSong();
  for (auto _ : state) {
    if (!MusicDecode(song.data, static_cast<std::int32_t>(song.size), 44100)) {
      state.SkipWithError("the embedded music does not decode");
      break;
    }
  }
  state.counters["frames"] = MusicTotalFrames();
}
BENCHMARK(BM_StartUpMusicDecode)->Unit(benchmark::kMillisecond);

bool songDecoded = false;
void EnsureSong() {
  if (songDecoded && loadedSong.decodedInfo.totalFrames > 0) return;
  const EmbeddedAsset song = EmbeddedSong();
  songDecoded = MusicDecode(song.data, static_cast<std::int32_t>(song.size), 44100);
}

// Every output sample of the song, as the stream's callback makes them (the
// scaling table), 256 frames a call.
void BM_SongSamplesTable(benchmark::State& state) {
  EnsureSong();
  std::vector<std::int16_t> out(2 * kFramesPerBuffer);
  for (auto _ : state) {
    loadedSong.cursor = loadedSong.decodedInfo;
    loadedSong.ended.store(0);
    while (MusicPull(out.data(), kFramesPerBuffer)) benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames"] = loadedSong.decodedInfo.totalFrames;
}
BENCHMARK(BM_SongSamplesTable)->Unit(benchmark::kMillisecond);

// The same samples from ScaleSample's extended-precision arithmetic, one at
// a time: what the table replaces.
void BM_SongSamplesArithmetic(benchmark::State& state) {
  EnsureSong();
  const std::int32_t frames = loadedSong.decodedInfo.totalFrames;
  std::vector<std::int16_t> out(2 * kFramesPerBuffer);
  for (auto _ : state) {
    for (std::int32_t i = 0; i < frames; ++i) {
      const std::int32_t k = i % kFramesPerBuffer;
      out[2 * k] = ScaleSample(loadedSong.left[i]);
      out[2 * k + 1] = ScaleSample(loadedSong.right[i]);
      if (k == kFramesPerBuffer - 1) benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["frames"] = frames;
}
BENCHMARK(BM_SongSamplesArithmetic)->Unit(benchmark::kMillisecond);

// The scene's whole frame at a visual time: 10 s object only, 30 s with the
// title picture, 90 s with the first greetings picture, 165 s in the fade.
void BM_SceneFrame(benchmark::State& state) {
  const auto ms = static_cast<std::int32_t>(state.range(0));
  AdvanceTo(ms);
  // The frame turns the transform set by the camera in place: start every
  // iteration from the same matrices.
  Matrix4 saved[kTransformSetSize];
  std::memcpy(saved, direction.transformSet, sizeof(saved));
  for (auto _ : state) {
    std::memcpy(direction.transformSet, saved, sizeof(saved));
    RenderEmblemScene(ms);
    ConvertFrame(Framebuffer, raster.pixelCount, staging);
    benchmark::DoNotOptimize(staging);
    benchmark::ClobberMemory();
  }
  std::memcpy(direction.transformSet, saved, sizeof(saved));
}
BENCHMARK(BM_SceneFrame)->ArgName("ms")->Arg(10000)->Arg(30000)->Arg(90000)->Arg(165000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orbit

#endif  // ORBIT_HAVE_SCENE
