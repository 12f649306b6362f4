// frame_cache.h — what both CPU presenters (SDL's window surface, the GDI
// bitmap on Windows) keep between frames: the viewport laid out in the
// window's pixels, the scaler sized for it, and the frame stretched last, so
// that a frame equal to it (the black frames at start-up, the black after
// the fade) is neither stretched nor handed to the window system again.
// Plain C++, like the scaler.
//
// Interface first:
//   FrameCache                               the state, one per presenter
//   StartFrameCache(cache, mode, viewport)   the sizes asked for, and the scaler's worker
//   RelayoutFrameCache(cache, width, height) a new or resized target: viewport placed again
//   TakeFrame(cache, staging, order)         true when the frame is to be stretched
#pragma once

#include <cstdint>
#include <memory>

#include "platform/display_layout.h"
#include "platform/scaler/frame_scaler.h"

namespace orbit {

inline constexpr std::int32_t kCachedFrameBytes = kScalerFrameWidth * 4 * kScalerFrameRows;

struct FrameCache {
  std::int32_t windowWidth = 0, windowHeight = 0;      // the display mode the picture is laid out for
  std::int32_t viewportWidth = 0, viewportHeight = 0;  // and the viewport in it
  ViewportRect rect{0, 0, 0, 0};  // the viewport in target pixels from the top left, clipped
  std::unique_ptr<ScalerPool> pool;
  bool rescale = true;      // stretch the next frame even if it is unchanged
  bool wholeWindow = true;  // hand the whole window over next frame, bars included
  std::uint8_t shown[kCachedFrameBytes];  // the frame stretched last
  SourceImage source;
};

// Keeps the sizes and starts the scaler (workerSetUp runs first on its
// worker thread).
void StartFrameCache(FrameCache& cache, std::int32_t windowWidth, std::int32_t windowHeight,
                     std::int32_t viewportWidth, std::int32_t viewportHeight, void (*workerSetUp)());
// Places the viewport in a target of width x height pixels and sizes the
// scaler for it; the next frame is stretched and handed over whole.
void RelayoutFrameCache(FrameCache& cache, std::int32_t width, std::int32_t height);
// True when `staging` (the visible rows, 400 RGBA pixels each) is to be
// stretched: it differs from the frame stretched last, or the layout is new.
// Then it is kept, and cache.source filled from it in the target's `order`.
bool TakeFrame(FrameCache& cache, const std::uint8_t* staging, PixelOrder order);

}  // namespace orbit
