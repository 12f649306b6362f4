// emblem_design.h — the emblem: "ORBIT" along the top of a ring, "565" along
// the bottom, and two orbit swooshes on the sides, as 14 flat outlines that the
// mesh builder extrudes into a slab.
//
// Interface first:
//   DesignOutlines -> 14 simple polygons (no holes), integer model units,
//                     counter-clockwise in model (x, y), 202 vertices in all
//
// Letters come from a stencil block font: every counter is opened by a gap, so
// each piece is a single hole-free polygon. The ring is laid out as seen through
// the demo's projection (screen X = -x), so the text reads left to right when
// the front cap (+z) faces the viewer.
#pragma once

#include <cstdint>
#include <vector>

namespace emblem {

struct Point {
  std::int64_t x, y;
};
using Polygon = std::vector<Point>;

inline constexpr int kPieceCount = 14;
inline constexpr int kOutlineVertexCount = 202;
inline constexpr std::int64_t kExtentX = 2680;
inline constexpr std::int64_t kExtentY = 2752;
inline constexpr std::int64_t kHalfDepth = 264;
inline constexpr double kClearance = 1800.0;  // nothing nearer the z axis than this

std::vector<Polygon> DesignOutlines();

}  // namespace emblem
