// display_geometry.cpp — the band table from aspect ratio to mode and viewport.
#include "shell/display_geometry.h"

namespace orbit {

namespace {

bool InBand(float aspect, float low, float high) { return low <= aspect && aspect < high; }

// The monitor's own size, with the widest 16:9 viewport of its width.
DisplayGeometry Native(std::int32_t w, std::int32_t h) { return {w, h, w, (w / 16) * 9}; }

}  // namespace

DisplayGeometry ChooseDisplayGeometry(const MonitorInfo& monitor) {
  const std::int32_t w = monitor.primaryWidth;
  const std::int32_t h = monitor.primaryHeight;
  const float aspect = monitor.aspect;

  if (InBand(aspect, 1.77f, 1.78f)) {
    if (w == 1024) return {1024, 600, 1024, 576};
    if (w == 1280) return {1280, 720, 1280, 720};
    return {w, h, w, h};
  }
  if (InBand(aspect, 1.33f, 1.34f)) {
    if (w == 1024) return {1024, 768, 1024, 576};
    return {800, 600, 800, 450};
  }
  if (InBand(aspect, 1.49f, 1.51f)) {
    if (w == 720) return {720, 480, 720, 405};
    return Native(w, h);
  }
  if (InBand(aspect, 1.6f, 1.68f)) {
    if (w == 1280) return {1280, 768, 1280, 720};
    return Native(w, h);
  }
  if (InBand(aspect, 1.84f, 1.86f)) {
    if (w == 1824) return {1824, 984, 1750, 984};
    return {800, 600, 800, 450};
  }
  return Native(w, h);
}

}  // namespace orbit
