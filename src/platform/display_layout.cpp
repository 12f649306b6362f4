// display_layout.cpp — placing the viewport in the real drawable.
#include "platform/display_layout.h"

#include <algorithm>

namespace orbit {

ViewportRect PlaceViewport(std::int32_t drawableWidth, std::int32_t drawableHeight,
                           std::int32_t windowWidth, std::int32_t /*windowHeight*/,
                           std::int32_t viewportWidth, std::int32_t viewportHeight) {
  if (viewportWidth <= 0 || viewportHeight <= 0 || drawableWidth <= 0 || drawableHeight <= 0) {
    return {0, 0, std::max(drawableWidth, 0), std::max(drawableHeight, 0)};
  }
  if (viewportWidth <= drawableWidth && viewportHeight <= drawableHeight) {
    const std::int32_t x =
        std::clamp<std::int32_t>((drawableWidth - windowWidth) / 2, 0, drawableWidth - viewportWidth);
    return {x, (drawableHeight - viewportHeight) / 2, viewportWidth, viewportHeight};
  }
  // Too large: the largest size of the same aspect ratio that fits.
  std::int64_t width = drawableWidth;
  std::int64_t height = std::int64_t{viewportHeight} * drawableWidth / viewportWidth;
  if (height > drawableHeight) {
    height = drawableHeight;
    width = std::int64_t{viewportWidth} * drawableHeight / viewportHeight;
  }
  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  return {(drawableWidth - w) / 2, (drawableHeight - h) / 2, w, h};
}

}  // namespace orbit
