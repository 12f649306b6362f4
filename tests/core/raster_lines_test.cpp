// Anti-aliased lines: exact pixel pairs, end points, clipping, frame edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raster/raster.h"
#include "raster_test_support.h"

namespace orbit {
namespace {

using namespace testing_support;

struct Pixel {
  std::int32_t x, y, entry;
};

class RasterLines : public RasterFixture {
 protected:
  Colour565 R(int n) const { return ramp_.entry[n]; }
  // Exactly these pixels are touched, each with its ramp entry.
  void ExpectPixels(const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels) EXPECT_EQ(At(p.x, p.y), R(p.entry)) << p.x << "," << p.y;
    EXPECT_EQ(TouchedCount(), static_cast<std::int32_t>(pixels.size()));
  }
  void Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) { DrawLineSmooth(&x0, &y0, &x1, &y1); }
};

TEST_F(RasterLines, PointAndVerticalLines) {
  Line(10, 10, 10, 10);
  ExpectPixels({{10, 10, 63}});
  Clear();
  Line(5, 10, 5, 14);  // row 10 itself is not drawn
  ExpectPixels({{5, 11, 63}, {5, 12, 63}, {5, 13, 63}, {5, 14, 63}});
  Clear();
  Line(5, 14, 5, 10);
  ExpectPixels({{5, 13, 63}, {5, 12, 63}, {5, 11, 63}, {5, 10, 63}});
}

TEST_F(RasterLines, MostlyHorizontalPairsOneAboveTheOther) {
  Line(0, 5, 3, 5);
  ExpectPixels({{0, 5, 31}, {0, 6, 32}, {1, 5, 31}, {1, 6, 32}, {2, 5, 31}, {2, 6, 32}, {3, 5, 31}, {3, 6, 32}});
  // Slope 1/4: step 1024, f starting at 3072; the first two columns share an index.
  Clear();
  Line(0, 0, 4, 1);
  ExpectPixels({{0, 0, 15}, {0, 1, 48}, {1, 0, 15}, {1, 1, 48}, {2, 1, 63}, {2, 2, 0},
                {3, 1, 47}, {3, 2, 16}, {4, 1, 31}, {4, 2, 32}});
  // Rising: the lower pixel of each pair takes 63 - i.
  Clear();
  Line(0, 1, 4, 0);
  ExpectPixels({{0, 1, 48}, {0, 2, 15}, {1, 1, 48}, {1, 2, 15}, {2, 0, 0}, {2, 1, 63},
                {3, 0, 16}, {3, 1, 47}, {4, 0, 32}, {4, 1, 31}});
}

TEST_F(RasterLines, MostlyVerticalPairsSideBySide) {
  Line(10, 10, 20, 20);  // diagonal: step 4096, i = 32 on every row
  std::vector<Pixel> diagonal;
  for (std::int32_t r = 10; r <= 20; ++r) {
    diagonal.push_back({r, r, 31});
    diagonal.push_back({r + 1, r, 32});
  }
  ExpectPixels(diagonal);
  Clear();
  Line(0, 0, 1, 4);
  ExpectPixels({{0, 0, 15}, {1, 0, 48}, {0, 1, 15}, {1, 1, 48}, {1, 2, 63}, {2, 2, 0},
                {1, 3, 47}, {2, 3, 16}, {1, 4, 31}, {2, 4, 32}});
}

TEST_F(RasterLines, EndPointsComeBackExchanged) {
  Line(0, 0, 4, 1);
  const std::vector<Colour565> forward = Frame();
  Clear();
  std::int32_t x0 = 4, y0 = 1, x1 = 0, y1 = 0;
  DrawLineSmooth(&x0, &y0, &x1, &y1);
  EXPECT_EQ(Frame(), forward);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(x1, 4);
  EXPECT_EQ(y1, 1);
}

// Neither the pixel right of the last column (which would wrap onto the next
// row) nor the one below the last row is ever written.
TEST_F(RasterLines, PairsNeverLeaveTheFrame) {
  Line(398, 0, 399, 10);
  for (std::int32_t y = 0; y < kHeight; ++y) EXPECT_FALSE(Touched(0, y)) << y;
  EXPECT_EQ(At(399, 10), R(32));  // i = 31 on the last row
  Clear();
  Line(0, 226, 10, 226);
  for (std::int32_t x = 0; x <= 10; ++x) EXPECT_EQ(At(x, 226), R(31));
  EXPECT_EQ(TouchedCount(), 11);
  EXPECT_TRUE(GuardsIntact());
}

// A slope of 2000 rows over 3000 columns needs more than 32 bits; the part
// crossing the screen is exact.
TEST_F(RasterLines, LongSegmentSlopeIsExact) {
  Line(-1000, -500, 2000, 1500);
  EXPECT_EQ(At(0, 167), R(63));
  EXPECT_EQ(At(0, 168), R(0));
  EXPECT_EQ(At(50, 200), R(42));
  EXPECT_EQ(At(50, 201), R(21));
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(RasterLines, ClippedEntriesCutAtTheRectangleAndDepthLimits) {
  std::int32_t x0 = -50, y0 = 10, x1 = -1, y1 = 100;
  DrawLineSmoothClipped(&x0, &y0, &x1, &y1);
  EXPECT_EQ(TouchedCount(), 0);

  // Crossing the left edge: drawn from (0, 45) as if given from there.
  Line(0, 45, 30, 60);
  const std::vector<Colour565> expected = Frame();
  Clear();
  x0 = -10, y0 = 40, x1 = 30, y1 = 60;
  DrawLineSmoothClipped(&x0, &y0, &x1, &y1);
  EXPECT_EQ(Frame(), expected);
  EXPECT_EQ(y0, 45);

  // Beyond the far limit at half its length: cut at (60, 10, -20000).
  Clear();
  Line(10, 10, 60, 10);
  const std::vector<Colour565> halfway = Frame();
  Clear();
  std::int32_t z0 = -10000, z1 = -30000;
  x0 = 10, y0 = 10, x1 = 110, y1 = 10;
  DrawLineSmooth3D(&x0, &y0, &z0, &x1, &y1, &z1);
  EXPECT_EQ(Frame(), halfway);
  EXPECT_EQ(z1, -20000);

  Clear();
  z0 = 3000, z1 = 2500;
  x0 = 10, y0 = 10, x1 = 50, y1 = 50;
  DrawLineSmooth3D(&x0, &y0, &z0, &x1, &y1, &z1);
  EXPECT_EQ(TouchedCount(), 0);
}

}  // namespace
}  // namespace orbit
