// capture_plan.cpp — which frames and samples a capture holds, and the
// file formats it writes.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "capture/capture.h"
#include "player/player.h"

namespace orbit {

namespace {

// Turns a requested span of visual time into the frames and audio slots a capture holds, cut at a
// live run's end, and maps a file name's extension to one of these container and encoder sets.
constexpr CaptureFormat kFormats[] = {
    {".mp4", "mp4", "libx264", "aac", CapturePicture::kYuv420},
    {".mkv", "matroska", "ffv1", "flac", CapturePicture::kRgbLossless},
};

// Only the last strlen(suffix) characters are compared, ignoring case, so "demo.MKV" matches
// ".mkv"; a name shorter than the suffix never matches.
bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

}  // namespace

bool PlanCapture(std::int32_t fromMs, std::int32_t toMs, std::int32_t runTimeMs, std::int32_t musicFrames,
                 CapturePlan* plan, std::string* error) {
  // Exclusive end: the last frame's time plus 20.
  const std::int32_t liveEnd = LastFrameMs(runTimeMs, musicFrames) + kFrameIntervalMs;
  // A start below 20 becomes 20, then rounds down: 45 gives 40.
  const std::int32_t from = std::max(fromMs, kFrameIntervalMs) / kFrameIntervalMs * kFrameIntervalMs;
  std::int32_t end = toMs == 0 ? liveEnd : toMs / kFrameIntervalMs * kFrameIntervalMs;
  end = std::min(end, liveEnd);
  // Catches both an empty span and a reversed one, such as from 60 to 40.
  if (end <= from) {
    *error = "the span from " + std::to_string(from) + " ms to " + std::to_string(end) +
             " ms holds no frame (the demo's frames run from 20 ms to " + std::to_string(liveEnd) + " ms)";
    return false;
  }
  plan->firstFrameMs = from;
  plan->endMs = end;
  plan->frameCount = (end - from) / kFrameIntervalMs;
  plan->firstSlot = SlotOfMs(from);
  plan->slotCount = std::int64_t{plan->frameCount} * kSlotsPerFrame;
  return true;
}

const CaptureFormat* CaptureFormatFor(const std::string& path) {
  for (const CaptureFormat& format : kFormats) {
    if (EndsWith(path, format.extension)) return &format;
  }
  return nullptr;
}

}  // namespace orbit
