// present_bench.cpp — stretching the 400 x 225 frame over the viewport on the
// CPU, at the sizes a screen gives: our integer scaler on one thread and on
// two, against SDL's own software path with linear scaling (the software
// renderer's texture copy, and the SDL_SoftStretchLinear it rests on).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/scaler/frame_scaler.h"

#ifdef ORBIT_HAVE_SDL
#include <SDL.h>
#endif

namespace orbit {
namespace {

// Viewport sizes: 1280 x 720 (a 1280 x 1024 screen), 1920 x 1080, 2560 x
// 1440, 3840 x 2160.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1280, 720})->Args({1920, 1080})->Args({2560, 1440})->Args({3840, 2160});
  b->Unit(benchmark::kMillisecond);
}

// A frame with detail everywhere, so that nothing is uniform.
std::vector<std::uint8_t> TestFrame() {
  std::vector<std::uint8_t> staging(400 * 225 * 4);
  for (std::size_t i = 0; i < staging.size(); ++i) {
    staging[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  }
  return staging;
}

void SetPixels(benchmark::State& state, std::int64_t width, std::int64_t height) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(width * height) * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
}

void BM_FillSource(benchmark::State& state) {
  const std::vector<std::uint8_t> staging = TestFrame();
  static SourceImage source;
  for (auto _ : state) {
    FillSource(staging.data(), PixelOrder{16, 8, 0, 24}, source);
    benchmark::DoNotOptimize(source);
  }
}
BENCHMARK(BM_FillSource)->Unit(benchmark::kMicrosecond);

void BM_CpuScaleOneThread(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const auto height = static_cast<std::int32_t>(state.range(1));
  static SourceImage source;
  FillSource(TestFrame().data(), PixelOrder{16, 8, 0, 24}, source);
  ScalerLayout layout;
  SetScalerLayout(layout, width, height, width, height);
  ScalerScratch scratch;
  ReserveScratch(layout, scratch);
  std::vector<std::uint32_t> dest(static_cast<std::size_t>(width) * height);
  for (auto _ : state) {
    ScaleRows(layout, source, 0, height, dest.data(), width, scratch);
    benchmark::DoNotOptimize(dest.data());
  }
  SetPixels(state, width, height);
}
BENCHMARK(BM_CpuScaleOneThread)->Apply(Sizes);

void BM_CpuScaleTwoThreads(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const auto height = static_cast<std::int32_t>(state.range(1));
  static SourceImage source;
  FillSource(TestFrame().data(), PixelOrder{16, 8, 0, 24}, source);
  ScalerPool pool;
  pool.Resize(width, height, width, height);
  std::vector<std::uint32_t> dest(static_cast<std::size_t>(width) * height);
  for (auto _ : state) {
    pool.Scale(source, dest.data(), width);
    benchmark::DoNotOptimize(dest.data());
  }
  SetPixels(state, width, height);
}
BENCHMARK(BM_CpuScaleTwoThreads)->Apply(Sizes)->UseRealTime();

#ifdef ORBIT_HAVE_SDL

// SDL's software renderer drawing into a surface: the streaming texture
// updated with the frame and copied over the viewport with linear scaling,
// as SDL_RenderCopy does for a window's software renderer.
void BM_SdlSoftwareRenderer(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> staging = TestFrame();
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, 400, 225);
  if (target == nullptr || renderer == nullptr || texture == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  const SDL_Rect whole{0, 0, width, height};
  for (auto _ : state) {
    SDL_UpdateTexture(texture, nullptr, staging.data(), 400 * 4);
    SDL_RenderCopy(renderer, texture, nullptr, &whole);
    SDL_RenderPresent(renderer);
    benchmark::DoNotOptimize(target->pixels);
  }
  SetPixels(state, width, height);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
}
BENCHMARK(BM_SdlSoftwareRenderer)->Apply(Sizes);

// The stretch alone, surface to surface in the destination's format.
void BM_SdlSoftStretchLinear(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  std::vector<std::uint8_t> frame = TestFrame();
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), 400, 225, 32, 400 * 4,
                                                           SDL_PIXELFORMAT_RGB888);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  if (source == nullptr || target == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Rect whole{0, 0, width, height};
  for (auto _ : state) {
    if (SDL_SoftStretchLinear(source, nullptr, target, &whole) != 0) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    benchmark::DoNotOptimize(target->pixels);
  }
  SetPixels(state, width, height);
  SDL_FreeSurface(target);
  SDL_FreeSurface(source);
}
BENCHMARK(BM_SdlSoftStretchLinear)->Apply(Sizes);

#endif  // ORBIT_HAVE_SDL

}  // namespace
}  // namespace orbit
