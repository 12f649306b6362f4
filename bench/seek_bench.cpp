// seek_bench.cpp — moving a run to a frame (SeekRun): the first seek to the
// last frame, with no snapshot kept yet; every frame of the run sought once
// with the snapshots kept, the 99th percentile and the slowest reported (on
// a busy machine the slowest is the scheduler's, not the seek's); and the
// snapshots' memory.
#ifdef ORBIT_HAVE_PLAYER

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "player/player.h"

namespace orbit {
namespace {

constexpr std::int32_t kSongFrames = 7'338'240;  // the embedded music

void EnsurePlayer() {
  static bool ready = false;
  if (ready) return;
  BuildPlayerContent(nullptr);
  MusicDecoded(kSongFrames);
  StartRun();
  ready = true;
}

// The worst a first seek can be: to the last frame, every point on the way
// kept as it passes.
void BM_SeekColdToLastFrame(benchmark::State& state) {
  EnsurePlayer();
  const std::int32_t last = LastFrameMs(player.runTimeMs, player.musicFrames);
  for (auto _ : state) {
    state.PauseTiming();
    ForgetSeekSnapshots();
    state.ResumeTiming();
    benchmark::DoNotOptimize(SeekRun(last));
  }
  state.counters["snapshots"] = SeekSnapshotsKept();
  state.counters["snapshot_bytes"] = static_cast<double>(SeekSnapshotBytes());
}
BENCHMARK(BM_SeekColdToLastFrame)->Unit(benchmark::kMillisecond);

// Every frame of the run sought once, out of order, with the snapshots kept:
// the mean per seek is the benchmark's time, the slowest one a counter.
void BM_SeekEveryFrameWarm(benchmark::State& state) {
  EnsurePlayer();
  const std::int32_t last = LastFrameMs(player.runTimeMs, player.musicFrames);
  SeekRun(last);  // every point kept
  double worstMs = 0.0;
  std::int32_t worstAt = 0;
  std::int64_t seeks = 0;
  std::vector<double> times;
  for (auto _ : state) {
    // A stride that is prime to the frame count visits every frame once.
    const std::int32_t frames = last / kFrameIntervalMs;
    for (std::int32_t i = 0, f = 0; i < frames; ++i, f = (f + 4'099) % frames) {
      const std::int32_t ms = (f + 1) * kFrameIntervalMs;
      const auto begin = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(SeekRun(ms));
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      times.push_back(took);
      if (took > worstMs) {
        worstMs = took;
        worstAt = ms;
      }
      ++seeks;
    }
  }
  state.SetItemsProcessed(seeks);
  std::sort(times.begin(), times.end());
  state.counters["p99_ms"] = times.empty() ? 0.0 : times[times.size() * 99 / 100];
  state.counters["worst_ms"] = worstMs;
  state.counters["worst_at_ms"] = worstAt;
  state.counters["snapshot_bytes"] = static_cast<double>(SeekSnapshotBytes());
}
BENCHMARK(BM_SeekEveryFrameWarm)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orbit

#endif  // ORBIT_HAVE_PLAYER
