// display_layout.h — where the letterboxed viewport lands in the drawable
// that the system really gave us, and how large a window may be. Pure
// arithmetic, no SDL or OpenGL.
//
// Interface first:
//   ViewportRect, PlaceViewport(drawable, mode, viewport)
//   PlaceViewportFromTop(drawable, mode, viewport)
//   WindowSize, FitWithin(size, limit)
#pragma once

#include <cstdint>

namespace orbit {

struct ViewportRect {
  std::int32_t x, y, width, height;  // OpenGL window coordinates: y counts from the bottom
};

struct WindowSize {
  std::int32_t width, height;
};

// The viewport (viewportWidth x viewportHeight) belongs to a display mode of
// windowWidth x windowHeight: inside the mode it sits at the left edge,
// centred vertically, y = (windowHeight - viewportHeight) / 2, or, when it is
// larger than the mode, scaled down to the largest size of its aspect ratio
// that fits and centred both ways. The drawable that really exists
// (drawableWidth x drawableHeight) shows the whole mode as a monitor would
// after a mode switch: scaled by one factor for both axes to fit, and centred.
// All divisions truncate. With a drawable of exactly the mode's size this is
// (0, (windowHeight - viewportHeight) / 2, viewportWidth, viewportHeight).
ViewportRect PlaceViewport(std::int32_t drawableWidth, std::int32_t drawableHeight,
                           std::int32_t windowWidth, std::int32_t windowHeight,
                           std::int32_t viewportWidth, std::int32_t viewportHeight);

// The same viewport with y counted from the top, as window pixels are, and
// clipped to the drawable: the rectangle a CPU presenter writes. Width and
// height 0 when nothing of it lies inside.
ViewportRect PlaceViewportFromTop(std::int32_t drawableWidth, std::int32_t drawableHeight,
                                  std::int32_t windowWidth, std::int32_t windowHeight,
                                  std::int32_t viewportWidth, std::int32_t viewportHeight);

// width x height, or when that exceeds maxWidth x maxHeight, the largest size
// of the same aspect ratio that fits (divisions truncate). Never enlarges.
WindowSize FitWithin(std::int32_t width, std::int32_t height, std::int32_t maxWidth, std::int32_t maxHeight);

}  // namespace orbit
