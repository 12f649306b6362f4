// display_geometry.h — the display mode and the letterboxed viewport chosen
// from the primary monitor's size and aspect ratio.
//
// Interface first:
//   DisplayGeometry, ChooseDisplayGeometry(monitor)
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace orbit {

struct DisplayGeometry {
  std::int32_t windowWidth = 800;     // the display mode asked for
  std::int32_t windowHeight = 600;
  std::int32_t viewportWidth = 800;   // the part of it the picture is drawn into
  std::int32_t viewportHeight = 450;
};

// Aspect-ratio bands, tested in order (low <= aspect < high, single-precision
// limits): 1.77..1.78, 1.33..1.34, 1.49..1.51, 1.6..1.68, 1.84..1.86. Inside a
// band the monitor's width picks a fixed mode for a few well-known sizes;
// otherwise the monitor's own size is kept with a 16:9 viewport of its width.
DisplayGeometry ChooseDisplayGeometry(const MonitorInfo& monitor);

}  // namespace orbit
