// Flat and textured triangle filling: coverage, texel positions, clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raster/raster.h"
#include "raster/raster_internal.h"
#include "raster_test_support.h"

namespace orbit {
namespace {

using namespace testing_support;

class RasterTriangles : public RasterFixture {
 protected:
  // Exactly columns first..last of row y are touched (first > last: none).
  void ExpectRow(std::int32_t y, std::int32_t first, std::int32_t last) {
    for (std::int32_t x = 0; x < width_; ++x) {
      ASSERT_EQ(Touched(x, y), x >= first && x <= last) << "x " << x << " y " << y;
    }
  }
  // Rows other than first..last are untouched.
  void ExpectOnlyRows(std::int32_t first, std::int32_t last) {
    for (std::int32_t y = 0; y < height_; ++y) {
      if (y < first || y > last) ExpectRow(y, 0, -1);
    }
  }
};

TEST_F(RasterTriangles, FlatCoverageStopsAboveTheBottomRow) {
  for (bool clipped : {false, true}) {
    Clear();
    RasterTriangle t = Tri(V(10, 10, 7, 8, 9), V(20, 10), V(10, 20));
    clipped ? FillTriangleClipped(&t) : FillTriangle(&t);
    for (std::int32_t y = 10; y <= 19; ++y) ExpectRow(y, 10, 30 - y);
    ExpectOnlyRows(10, 19);
    // The record now holds the corners sorted by row in the 24.8 walking form.
    EXPECT_TRUE(SameVertex(t.p[0], V(2688, 2688, 7, 8, 9)));
    EXPECT_TRUE(SameVertex(t.p[1], V(5248, 2688)));
    EXPECT_TRUE(SameVertex(t.p[2], V(2688, 5248)));
  }
}

TEST_F(RasterTriangles, ClippedScreenSizedTriangleStopsAtTheLastColumn) {
  RasterTriangle t = Tri(V(0, 0), V(400, 0), V(0, 227));
  FillTriangleClipped(&t);
  // Right edge from x = 400 at 450/256 pixel per row to the left.
  for (std::int32_t y = 0; y < kHeight; ++y) ExpectRow(y, 0, std::min(399, (102528 - 450 * y) >> 8));
  EXPECT_TRUE(SameVertex(t.p[0], V(128, 128)));
  EXPECT_TRUE(SameVertex(t.p[1], V(102528, 128)));
  EXPECT_TRUE(SameVertex(t.p[2], V(128, 58240)));
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(RasterTriangles, FlatDegenerateShapes) {
  RasterTriangle row = Tri(V(5, 7), V(50, 7), V(20, 7));
  FillTriangle(&row);
  EXPECT_EQ(TouchedCount(), 0);
  RasterTriangle column = Tri(V(5, 5), V(5, 9), V(5, 7));
  FillTriangle(&column);
  for (std::int32_t y = 5; y <= 8; ++y) ExpectRow(y, 5, 5);
  ExpectOnlyRows(5, 8);
}

// Rounding of an edge step can carry the long edge past the triangle's own
// columns (here to column 98 on row 209); the unclipped fill keeps to them.
TEST_F(RasterTriangles, UnclippedSpansStayInTheBoundingBox) {
  for (std::int32_t mode : {kModeFlat, kModeTextured}) {
    UseMode(mode);
    Clear();
    RasterTriangle clipped = Tri(V(100, 10), V(150, 110), V(99, 210));
    FillTriangleClipped(&clipped);
    EXPECT_TRUE(Touched(98, 209));
    Clear();
    RasterTriangle unclipped = Tri(V(100, 10), V(150, 110), V(99, 210));
    FillTriangle(&unclipped);
    EXPECT_TRUE(Touched(99, 209));
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        if (Touched(x, y)) {
          ASSERT_TRUE(x >= 99 && x <= 150 && y >= 10 && y < 210) << x << "," << y;
        }
      }
    }
  }
}

// A 3000-row triangle: the long edge's step comes from 65536 / 3000 = 21, and
// the walk enters the screen 1500 rows down that edge.
TEST_F(RasterTriangles, TallTriangleUsesTheDividedReciprocal) {
  RasterTriangle t = Tri(V(0, -1500), V(300, 1500), V(-200, 0));
  FillTriangleClipped(&t);
  for (std::int32_t y = 0; y < kHeight; ++y) ExpectRow(y, 0, (128 + (y + 1500) * 24) >> 8);
  EXPECT_TRUE(GuardsIntact());
}

// An edge moving 145 pixels per row: its step 37120 is formed without wrapping.
TEST_F(RasterTriangles, WideEdgeStepsAreExact) {
  RasterTriangle t = Tri(V(10, 100), V(300, 102), V(0, 103));
  FillTriangle(&t);
  ExpectRow(100, 10, 10);
  ExpectRow(101, 7, 155);
  ExpectRow(102, 3, 300);
  ExpectOnlyRows(100, 102);
}

class RasterTextured : public RasterTriangles {
 protected:
  void SetUp() override {
    RasterTriangles::SetUp();
    UseMode(kModeTextured);
  }
  static Colour565 Texel(std::int32_t u, std::int32_t v) { return static_cast<Colour565>((v & 255) << 8 | (u & 255)); }
};

TEST_F(RasterTextured, AffineExampleSamplesOneColumnLeft) {
  RasterTriangle t = Tri(V(10, 10, 0, 10, 10), V(20, 10, 0, 20, 10), V(10, 20, 0, 10, 20));
  const RasterTriangle before = t;
  FillTriangle(&t);
  const raster_detail::TextureSteps steps =
      raster_detail::TextureGradient({10, 10, 10, 10}, {20, 10, 20, 10}, {10, 20, 10, 20});
  ASSERT_TRUE(steps.valid);
  EXPECT_EQ(steps.dudx, 65534);  // ((-100) * K) >> 5 with K = 2^21 / -100 = -20971
  EXPECT_EQ(steps.dvdx, 0);
  EXPECT_EQ(steps.dvdy, 65534);
  EXPECT_EQ(At(10, 10), Texel(10, 10));
  for (std::int32_t x = 11; x <= 20; ++x) EXPECT_EQ(At(x, 10), Texel(x - 1, 10)) << x;
  // Down the left edge v grows by dv/dy = 65534 per row.
  EXPECT_EQ(At(10, 11), Texel(10, 10));
  EXPECT_EQ(At(10, 19), Texel(10, 18));
  for (std::int32_t y = 10; y <= 19; ++y) ExpectRow(y, 10, 30 - y);
  ExpectOnlyRows(10, 19);
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(SameVertex(t.p[n], before.p[n]));
}

TEST_F(RasterTextured, TextureCoordinatesWrap) {
  auto draw = [&](std::int32_t du, std::int32_t dv) {
    Clear();
    RasterTriangle t = Tri(V(30, 40, 0, 30 + du, 40 + dv), V(90, 60, 0, 150 + du, 60 + dv),
                           V(50, 120, 0, 50 + du, 250 + dv));
    FillTriangle(&t);
    return Frame();
  };
  const std::vector<Colour565> base = draw(0, 0);
  EXPECT_EQ(draw(256, -256), base);
  EXPECT_EQ(draw(-512, 768), base);

  Clear();
  RasterTriangle constant = Tri(V(30, 40, 0, -1, 256), V(90, 60, 0, -1, 256), V(50, 120, 0, -1, 256));
  FillTriangle(&constant);
  EXPECT_EQ(At(50, 60), Texel(255, 0));
}

TEST_F(RasterTextured, DegenerateTrianglesDrawNothing) {
  const RasterTriangle cases[] = {
      Tri(V(5, 5, 0, 0, 0), V(5, 50, 0, 90, 3), V(5, 20, 0, 7, 70)),     // one column
      Tri(V(5, 5, 0, 0, 0), V(60, 5, 0, 90, 3), V(30, 5, 0, 7, 70)),     // one row
      Tri(V(10, 10, 0, 0, 0), V(20, 20, 0, 90, 3), V(30, 30, 0, 7, 70)),  // collinear
  };
  for (RasterTriangle t : cases) {
    FillTriangle(&t);
    FillTriangleClipped(&t);
  }
  EXPECT_EQ(TouchedCount(), 0);
}

// Past the left edge the clipped span starts its texels as far along as the
// columns it skipped: the visible part equals the unclipped triangle drawn
// 100 columns further right on a wider target.
TEST_F(RasterTextured, ClippedSpansSampleTheSameTexelsAsUnclipped) {
  auto corners = [](std::int32_t shift) {
    return Tri(V(-50 + shift, 20, 0, 0, 5), V(60 + shift, 30, 0, 200, 40), V(10 + shift, 120, 0, 37, 300));
  };
  RasterTriangle narrow = corners(0);
  FillTriangleClipped(&narrow);
  std::vector<Colour565> clipped(static_cast<std::size_t>(kWidth * kHeight));
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) clipped[y * kWidth + x] = At(x, y);
  }
  EXPECT_TRUE(Touched(0, 40));

  Reset(600, kHeight);
  UseMode(kModeTextured);
  RasterTriangle wide = corners(100);
  FillTriangle(&wide);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) ASSERT_EQ(clipped[y * kWidth + x], At(x + 100, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace orbit
