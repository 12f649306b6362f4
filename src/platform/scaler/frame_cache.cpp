// frame_cache.cpp — the CPU presenters' frame cache and layout.
#include "platform/scaler/frame_cache.h"

#include <cstring>

namespace orbit {

// RelayoutFrameCache dereferences the pool created here, so it must follow this call. Until it
// runs, rect stays empty and rescale stays true.
void StartFrameCache(FrameCache& cache, std::int32_t windowWidth, std::int32_t windowHeight,
                     std::int32_t viewportWidth, std::int32_t viewportHeight, void (*workerSetUp)()) {
  cache.windowWidth = windowWidth;
  cache.windowHeight = windowHeight;
  cache.viewportWidth = viewportWidth;
  cache.viewportHeight = viewportHeight;
  cache.pool = std::make_unique<ScalerPool>(workerSetUp);
}

void RelayoutFrameCache(FrameCache& cache, std::int32_t width, std::int32_t height) {
  cache.rect = PlaceViewportFromTop(width, height, cache.windowWidth, cache.windowHeight, cache.viewportWidth,
                                    cache.viewportHeight);
  cache.pool->Resize(cache.rect.width, cache.rect.height, cache.viewportWidth, cache.viewportHeight);
  cache.rescale = true;
  cache.wholeWindow = true;
}

bool TakeFrame(FrameCache& cache, const std::uint8_t* staging, PixelOrder order) {
  // When rescale is set, the comparison of all kCachedFrameBytes (400 * 4 * 225 = 360000 bytes) is
  // skipped. Otherwise an identical frame is neither copied nor converted.
  if (!cache.rescale && std::memcmp(cache.shown, staging, kCachedFrameBytes) == 0) return false;
  std::memcpy(cache.shown, staging, kCachedFrameBytes);
  // source is refilled only when a frame is taken, so it always matches shown.
  FillSource(staging, order, cache.source);
  cache.rescale = false;
  return true;
}

}  // namespace orbit
