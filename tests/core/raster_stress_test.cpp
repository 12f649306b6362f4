// Randomized inputs, from tidy to absurd: nothing is ever written outside the
// frame, unclipped fills keep to their triangle's columns and lines to their
// segment's pixels. Fixed seeds, so every run is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "raster/fixed_point.h"
#include "raster/raster.h"
#include "raster_test_support.h"

namespace orbit {
namespace {

using namespace testing_support;

class RasterStress : public RasterFixture {
 protected:
  std::mt19937 rng_{20261213};

  std::int32_t Uniform(std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng_);
  }
  std::int32_t Any() { return Uniform(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()); }

  // A screen coordinate: near the screen, well off it, huge, or extreme.
  std::int32_t Coordinate(std::int32_t size) {
    switch (Uniform(0, 5)) {
      case 0:
      case 1: return Uniform(-40, size + 40);
      case 2: return Uniform(-5000, 5000);
      case 3: return Uniform(-(1 << 30), 1 << 30);
      case 4: return Any();
      default: {
        const std::int32_t special[] = {0, -1, size - 1, size, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max()};
        return special[Uniform(0, 5)];
      }
    }
  }
  // A depth: in range, on or just past a limit, around zero, huge or extreme.
  std::int32_t Depth() {
    switch (Uniform(0, 4)) {
      case 0: return Uniform(-25000, 5000);
      case 1: {
        const std::int32_t special[] = {-20000, -20001, 2000, 2001, 0, 1, -1};
        return special[Uniform(0, 6)];
      }
      case 2: return Uniform(-3, 3);
      case 3: return Uniform(-(1 << 30), 1 << 30);
      default: return Any();
    }
  }
  std::int32_t Texture() { return Uniform(0, 1) ? Uniform(-300, 300) : Any(); }

  RasterVertex Corner() { return V(Coordinate(kWidth), Coordinate(kHeight), Depth(), Texture(), Texture()); }

  RasterTriangle Triangle() {
    RasterTriangle t = Tri(Corner(), Corner(), Corner());
    switch (Uniform(0, 5)) {
      case 0: t.p[2] = t.p[0]; break;             // two corners alike
      case 1: t.p[1].z = t.p[0].z; break;          // an edge of equal depth
      case 2:                                      // collinear
        t.p[2].x = WrapAdd(t.p[1].x, WrapSub(t.p[1].x, t.p[0].x));
        t.p[2].y = WrapAdd(t.p[1].y, WrapSub(t.p[1].y, t.p[0].y));
        break;
      default: break;
    }
    return t;
  }

  void PickMaterial() {
    const std::int32_t modes[] = {kModeTextured, kModeFlat, kModeOutlined, 3};
    SetMaterialMode(modes[Uniform(0, 3)], 0);
    raster.currentMaterial = Uniform(0, 20) == 0 ? 300 : 0;
  }
};

TEST_F(RasterStress, TrianglesNeverWriteOutsideTheFrame) {
  for (int n = 0; n < 12000; ++n) {
    PickMaterial();
    if (Uniform(0, 9) == 0) SetDepthLimits(Depth(), Depth());
    else SetDepthLimits(-20000, 2000);
    RasterTriangle t = Triangle();
    switch (n % 3) {
      case 0: DrawTriangle(&t); break;
      case 1: FillTriangleClipped(&t); break;
      default: FillTriangle(&t); break;  // meant for triangles on screen, safe for any
    }
    ASSERT_TRUE(GuardsIntact()) << "triangle " << n;
  }
}

TEST_F(RasterStress, LinesNeverWriteOutsideTheFrame) {
  for (int n = 0; n < 30000; ++n) {
    if (Uniform(0, 9) == 0) SetDepthLimits(Depth(), Depth());
    else SetDepthLimits(-20000, 2000);
    std::int32_t x0 = Coordinate(kWidth), y0 = Coordinate(kHeight), z0 = Depth();
    std::int32_t x1 = Coordinate(kWidth), y1 = Coordinate(kHeight), z1 = Depth();
    if (Uniform(0, 9) == 0) z1 = z0;
    switch (n % 3) {
      case 0: DrawLineSmooth3D(&x0, &y0, &z0, &x1, &y1, &z1); break;
      case 1: DrawLineSmoothClipped(&x0, &y0, &x1, &y1); break;
      default: DrawLineSmooth(&x0, &y0, &x1, &y1); break;
    }
    ASSERT_TRUE(GuardsIntact()) << "segment " << n;
  }
}

// Every pixel is checked after every call; edges of more than a hundred rows
// are needed for the step rounding to reach past the box.
TEST_F(RasterStress, UnclippedFillsKeepToTheirBoundingBox) {
  constexpr std::int32_t kW = kWidth, kH = kHeight;
  for (int n = 0; n < 3000; ++n) {
    UseMode(n % 2 ? kModeTextured : kModeFlat);
    RasterTriangle t = Tri(V(Uniform(0, kW - 1), Uniform(0, kH - 1), 0, Texture(), Texture()),
                           V(Uniform(0, kW - 1), Uniform(0, kH - 1), 0, Texture(), Texture()),
                           V(Uniform(0, kW - 1), Uniform(0, kH - 1), 0, Texture(), Texture()));
    const RasterVertex* p = t.p;
    const std::int32_t left = std::min({p[0].x, p[1].x, p[2].x}), right = std::max({p[0].x, p[1].x, p[2].x});
    const std::int32_t top = std::min({p[0].y, p[1].y, p[2].y}), bottom = std::max({p[0].y, p[1].y, p[2].y});
    FillTriangle(&t);
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        if (Touched(x, y)) {
          ASSERT_TRUE(x >= left && x <= right && y >= top && y < bottom) << "triangle " << n << " at " << x << "," << y;
        }
      }
    }
    Clear();
  }
  EXPECT_TRUE(GuardsIntact());
}

// A line on screen touches only its segment's box, widened by the pair's
// second pixel one column right or one row down.
TEST_F(RasterStress, LinesOnScreenKeepToTheirSegment) {
  constexpr std::int32_t kW = 64, kH = 48;
  Reset(kW, kH);
  for (int n = 0; n < 20000; ++n) {
    std::int32_t x0 = Uniform(0, kW - 1), y0 = Uniform(0, kH - 1), x1 = Uniform(0, kW - 1), y1 = Uniform(0, kH - 1);
    const std::int32_t left = std::min(x0, x1), right = std::max(x0, x1);
    const std::int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    DrawLineSmooth(&x0, &y0, &x1, &y1);
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        if (Touched(x, y)) {
          ASSERT_TRUE(x >= left && x <= right + 1 && y >= top && y <= bottom + 1) << "segment " << n;
        }
      }
    }
    Clear();
  }
  EXPECT_TRUE(GuardsIntact());
}

}  // namespace
}  // namespace orbit
