// display_layout.h — where the letterboxed viewport lands in the drawable
// that the system really gave us. Pure arithmetic, no SDL or OpenGL.
#pragma once

#include <cstdint>

namespace orbit {

struct ViewportRect {
  std::int32_t x, y, width, height;  // OpenGL window coordinates: y counts from the bottom
};

// The viewport (viewportWidth x viewportHeight) is placed in a drawable of
// drawableWidth x drawableHeight pixels that was meant to be windowWidth x
// windowHeight:
//  - vertically centred: y = (drawableHeight - viewportHeight) / 2;
//  - horizontally at the left edge of the requested window area, which is
//    itself centred when the drawable is wider than requested (so the
//    1750-wide viewport of an 1824-wide mode keeps its strip at the right);
//  - when the viewport does not fit, scaled down to fit, keeping its aspect
//    ratio, and centred both ways.
// With a drawable of exactly the requested size this is
// (0, (windowHeight - viewportHeight) / 2, viewportWidth, viewportHeight).
ViewportRect PlaceViewport(std::int32_t drawableWidth, std::int32_t drawableHeight,
                           std::int32_t windowWidth, std::int32_t windowHeight,
                           std::int32_t viewportWidth, std::int32_t viewportHeight);

}  // namespace orbit
