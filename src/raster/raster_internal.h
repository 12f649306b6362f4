// raster_internal.h — what the rasterizer's own files share with each other and
// with its tests: the edge step, the texture gradient and the depth cut with
// its fill entries as parameters.
//
// Not part of the public interface.
#pragma once

#include <cstdint>

#include "raster/raster.h"

namespace orbit::raster_detail {

// Edge step per row in 24.8: (dX * (65536 / dy)) >> 16, the reciprocal read from
// the table for dy < kReciprocalTableSize and divided out beyond it; the product
// is formed in 64 bits, so an edge may move any distance per row. dy >= 1.
std::int32_t EdgeStep(std::int32_t dX, std::uint32_t dy);

// A triangle corner as the walkers use it: pixels and whole texels.
struct Corner {
  std::int32_t x, y, u, v;
};

// Texture coordinate steps over the screen in 16.16, per column (dx) and per
// row (dy); not valid for a triangle of zero area.
struct TextureSteps {
  bool valid = false;
  std::int32_t dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
};
// From the corners sorted by row.
TextureSteps TextureGradient(const Corner& top, const Corner& middle, const Corner& bottom);

// DrawTriangle with the two fill entries it hands the pieces to as parameters
// (DrawTriangle passes FillTriangle and FillTriangleClipped).
using FillEntry = void (*)(RasterTriangle* triangle);
void CutAtDepthLimits(RasterTriangle* triangle, FillEntry fill, FillEntry fillClipped);

}  // namespace orbit::raster_detail
