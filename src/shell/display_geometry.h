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
// limits); in each, a few monitor widths pick a fixed mode (viewport in
// brackets), and any other width what the band takes otherwise:
//   1.77..1.78  1024: 1024x600 (1024x576), 1280: 1280x720 (1280x720);
//               otherwise the monitor's size, the viewport all of it
//   1.33..1.34  1024: 1024x768 (1024x576); otherwise 800x600 (800x450)
//   1.49..1.51  720: 720x480 (720x405); otherwise native
//   1.6..1.68   1280: 1280x768 (1280x720); otherwise native
//   1.84..1.86  1824: 1824x984 (1750x984); otherwise 800x600 (800x450)
// Native, and outside every band: the monitor's own size with a 16:9
// viewport of its width ((width / 16) * 9 rows).
DisplayGeometry ChooseDisplayGeometry(const MonitorInfo& monitor);

}  // namespace orbit
