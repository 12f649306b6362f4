// timing_log.cpp — the event record behind ORBIT565_TIMING_LOG.
#include "shell/timing_log.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/output_file.h"

namespace orbit {

namespace {

struct TimingEvent {
  const char* label;
  std::int64_t nanoseconds;  // steady clock: CLOCK_MONOTONIC on Linux
};

// Room for a whole run: 96 black frames, the loading bar, two events a frame
// for 167.4 s at 50 frames a second, with a margin.
constexpr std::size_t kTimingCapacity = 20'000;

struct TimingLogState {
  std::string path;  // empty: not logging
  std::size_t count = 0;
  TimingEvent events[kTimingCapacity];
};
TimingLogState timingLog;

}  // namespace

void StartTimingLog() {
  const char* path = std::getenv("ORBIT565_TIMING_LOG");
  timingLog.path = path != nullptr ? path : "";
  timingLog.count = 0;
}

void TimingMark(const char* label) { TimingMarkFromNow(label, 0.0); }

void TimingMarkFromNow(const char* label, double milliseconds) {
  if (timingLog.path.empty() || timingLog.count == kTimingCapacity) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  timingLog.events[timingLog.count++] = {
      label, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() + std::llround(milliseconds * 1e6)};
}

void WriteTimingLog(const char* presenter, const char* renderer) {
  if (timingLog.path.empty()) return;
  std::string text = std::string("presenter ") + presenter + "\nrenderer " + renderer + "\n";
  char line[96];
  for (std::size_t i = 0; i < timingLog.count; ++i) {
    const TimingEvent& e = timingLog.events[i];
    std::snprintf(line, sizeof line, "%s %lld.%09lld\n", e.label, static_cast<long long>(e.nanoseconds / 1'000'000'000),
                  static_cast<long long>(e.nanoseconds % 1'000'000'000));
    text += line;
  }
  // A side output: its failure is said, and the run's status stays the run's.
  OutputFile file;
  std::string why;
  if (!file.Open(timingLog.path, &why) || !file.Write(text.data(), text.size(), &why) || !file.Commit(&why)) {
    std::fprintf(stderr, "orbit565: cannot write the timing log '%s': %s (the run itself is not affected)\n",
                 timingLog.path.c_str(), why.c_str());
  }
}

}  // namespace orbit
