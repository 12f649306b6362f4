// display_layout.cpp — placing the viewport in the real drawable.
#include "platform/display_layout.h"

#include <algorithm>

namespace orbit {

namespace {

// value * num / den, truncated; display sizes keep every product
// far inside 64 bits.
std::int64_t Scale(std::int64_t value, std::int64_t num, std::int64_t den) { return value * num / den; }

// The largest w x h of the aspect ratio width : height inside maxWidth x maxHeight.
void FitAspect(std::int64_t width, std::int64_t height, std::int64_t maxWidth, std::int64_t maxHeight,
               std::int64_t* w, std::int64_t* h) {
  // Compares the two aspect ratios by cross-multiplying, so no division is needed: when width :
  // height is no wider than the box, the height limits. For 4:3 in 1920 x 1080, 4 * 1080 = 4320 <=
  // 3 * 1920 = 5760, so h = 1080 and w = 4 * 1080 / 3 = 1440.
  if (width * maxHeight <= height * maxWidth) {
    *h = maxHeight;
    *w = Scale(width, maxHeight, height);
  } else {
    *w = maxWidth;
    *h = Scale(height, maxWidth, width);
  }
}

}  // namespace

ViewportRect PlaceViewport(std::int32_t drawableWidth, std::int32_t drawableHeight,
                           std::int32_t windowWidth, std::int32_t windowHeight,
                           std::int32_t viewportWidth, std::int32_t viewportHeight) {
  if (viewportWidth <= 0 || viewportHeight <= 0 || drawableWidth <= 0 || drawableHeight <= 0 ||
      windowWidth <= 0 || windowHeight <= 0) {
    // Any size that is zero or negative gives the whole drawable, with negative sizes clamped to
    // 0.
    return {0, 0, std::max(drawableWidth, 0), std::max(drawableHeight, 0)};
  }
  // The mode as the drawable shows it: one factor num / den for both axes.
  std::int64_t num = drawableWidth, den = windowWidth;
  // When the drawable is wider than the mode's shape, the height limits the scale. For a 1920 x
  // 1080 drawable and a 640 x 480 mode, 921600 > 691200, so the factor is 1080 / 480. The mode
  // becomes 1440 x 1080, with modeX = 240 and modeY = 0.
  if (std::int64_t{drawableWidth} * windowHeight > std::int64_t{drawableHeight} * windowWidth) {
    num = drawableHeight;
    den = windowHeight;
  }
  const std::int64_t modeWidth = Scale(windowWidth, num, den);
  const std::int64_t modeHeight = Scale(windowHeight, num, den);
  const std::int64_t modeX = (drawableWidth - modeWidth) / 2;
  const std::int64_t modeY = (drawableHeight - modeHeight) / 2;

  std::int64_t x, width, height;
  // A viewport inside the mode is scaled by the mode's factor and kept at the mode's left edge;
  // only y is centred.
  if (viewportWidth <= windowWidth && viewportHeight <= windowHeight) {
    width = Scale(viewportWidth, num, den);
    height = Scale(viewportHeight, num, den);
    x = modeX;
  } else {
    // A viewport larger than the mode is shrunk to the mode's aspect-fitted size and centred
    // horizontally as well.
    FitAspect(viewportWidth, viewportHeight, modeWidth, modeHeight, &width, &height);
    x = modeX + (modeWidth - width) / 2;
  }
  const std::int64_t y = modeY + (modeHeight - height) / 2;
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(width),
          static_cast<std::int32_t>(height)};
}

ViewportRect PlaceViewportFromTop(std::int32_t drawableWidth, std::int32_t drawableHeight,
                                  std::int32_t windowWidth, std::int32_t windowHeight,
                                  std::int32_t viewportWidth, std::int32_t viewportHeight) {
  const ViewportRect place =
      PlaceViewport(drawableWidth, drawableHeight, windowWidth, windowHeight, viewportWidth, viewportHeight);
  // Turns the bottom-based y into a top-based y. For a drawable 1080 high with y = 100 and height
  // 880, the top is 100.
  const std::int32_t top = drawableHeight - place.y - place.height;
  const std::int32_t x0 = std::max(place.x, 0), y0 = std::max(top, 0);
  const std::int32_t x1 = std::min(place.x + place.width, drawableWidth);
  const std::int32_t y1 = std::min(top + place.height, drawableHeight);
  // The clipped rectangle is empty when the viewport lies wholly outside the drawable.
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

WindowSize FitWithin(std::int32_t width, std::int32_t height, std::int32_t maxWidth, std::int32_t maxHeight) {
  // Sizes that are not positive, or that already fit, are returned unchanged, so the size is never
  // enlarged.
  if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0 || (width <= maxWidth && height <= maxHeight)) {
    return {width, height};
  }
  std::int64_t w = 0, h = 0;
  FitAspect(width, height, maxWidth, maxHeight, &w, &h);
  return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

}  // namespace orbit
