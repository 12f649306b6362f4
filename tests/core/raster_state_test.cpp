// Rasterizer state, outcodes, winding, shade ramps and the fill dispatch.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "raster/raster.h"
#include "raster_test_support.h"

namespace orbit {
namespace {

using namespace testing_support;
using RasterSetup = RasterFixture;

// Narrows the screen and the depth limits first, so the later checks show that SetScreenSize alone
// restores both.
TEST_F(RasterSetup, ANewScreenSizeOpensTheWholeScreenAndResetsTheDepthLimits) {
  // A smaller screen and narrow depth limits first: the new size undoes both.
  SetScreenSize(100, 50);
  SetDepthLimits(-5, 5);
  SetScreenSize(kWidth, kHeight);
  // After the reset the limits are inclusive: columns 0 to kWidth - 1, rows 0 to kHeight - 1 and
  // depths -20000 to 2000 all give no outcode bits.
  EXPECT_EQ(OutcodeXYZ(0, 0, -20000), 0);
  EXPECT_EQ(OutcodeXYZ(kWidth - 1, kHeight - 1, 2000), 0);
  // One past each limit sets one bit per axis, so the three flags combine.
  EXPECT_EQ(OutcodeXYZ(kWidth, kHeight, 2001), kOutRight | kOutBelow | kOutNear);
  // A clipped fill far larger than the screen covers every pixel once, no more.
  RasterTriangle t = Tri(V(-5000, -5000), V(9000, -5000), V(-5000, 9000));
  FillTriangleClipped(&t);
  // 400 x 227 = 90800 pixels, each written once, with nothing spilling into the guard bands.
  EXPECT_EQ(TouchedCount(), kWidth * kHeight);
  EXPECT_TRUE(GuardsIntact());
  // The perspective follows the width.
  EXPECT_EQ(ProjectionScaleFor(kWidth), 312);
  EXPECT_EQ(ProjectionScaleFor(320), 249);
}

TEST_F(RasterSetup, OutcodesTestEachPairOfLimits) {
  EXPECT_EQ(OutcodeXYZ(-1, 300, 2001), 38);
  // 400 is one column past the last, -1 one row above and -20001 one step beyond the far limit.
  EXPECT_EQ(OutcodeXYZ(400, -1, -20001), kOutRight | kOutAbove | kOutFar);
  EXPECT_EQ(OutcodeXYZ(0, 0, -20000), 0);
  EXPECT_EQ(OutcodeXYZ(399, 226, 2000), 0);
  EXPECT_EQ(OutcodeXY(-1, 300), kOutLeft | kOutBelow);
  EXPECT_EQ(OutcodeXY(200, 100), 0);
}

TEST_F(RasterSetup, ShadeRampMovesOneSixtyFourthPerEntry) {
  ShadeRamp ramp;
  // Each 565 channel moves a sixty-fourth of its span per entry, truncated, so entry 1 is still
  // black and entry 63 stops one step short of the end colour.
  BuildShadeRamp(0x0000, 0xFFFF, &ramp);
  EXPECT_EQ(ramp.entry[0], 0x0000);
  EXPECT_EQ(ramp.entry[1], 0x0000);
  EXPECT_EQ(ramp.entry[32], 0x7BEF);
  EXPECT_EQ(ramp.entry[63], 0xF7DE);
  BuildShadeRamp(0xFCEB, 0xFCEB, &ramp);
  for (Colour565 c : ramp.entry) EXPECT_EQ(c, 0xFCEB);
}

// Rows grow downward, so (0,0), (10,0), (0,10) turns clockwise on screen.
TEST_F(RasterSetup, IsClockwiseOnScreenRowsGrowingDown) {
  const std::array<ScreenPoint, 6> points = {{
      {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 0}, {70000, 0, 0}, {0, 70000, 0}}};
  EXPECT_TRUE(IsClockwise(points.data(), 0, 1, 2));
  EXPECT_FALSE(IsClockwise(points.data(), 0, 2, 1));
  // Zero area counts as not clockwise, whether the corners are collinear or repeated.
  EXPECT_FALSE(IsClockwise(points.data(), 1, 3, 2));  // collinear
  EXPECT_FALSE(IsClockwise(points.data(), 0, 0, 1));
  // The area product wraps in 32 bits: -4.9e9 becomes -605032704, still negative.
  EXPECT_TRUE(IsClockwise(points.data(), 0, 4, 5));
}

TEST_F(RasterSetup, MaterialsOutsideTheTableHaveNoMode) {
  // Material 7 takes mode 6; the out-of-range indexes kMaterialModeCount and -1 are ignored and
  // read back as kModeNone.
  SetMaterialMode(6, 7);
  SetMaterialMode(6, kMaterialModeCount);
  SetMaterialMode(6, -1);
  EXPECT_EQ(MaterialModeOf(7), 6);
  EXPECT_EQ(MaterialModeOf(kMaterialModeCount), kModeNone);
  EXPECT_EQ(MaterialModeOf(-1), kModeNone);
}

// Every fill entry picks its routine by the current material's mode.
TEST_F(RasterSetup, DispatchFillsByMode) {
  struct Case {
    std::int32_t mode;
    std::uint16_t material;
    bool drawn;
    bool textured;
  };
  // Mode 3 and kModeNone draw nothing, and neither does flat mode when the current material is
  // 300.
  const std::array<Case, 6> cases = {{{kModeFlat, 0, true, false},
                                      {kModeOutlined, 0, true, false},
                                      {kModeTextured, 0, true, true},
                                      {3, 0, false, false},
                                      {kModeNone, 0, false, false},
                                      {kModeFlat, 300, false, false}}};
  for (const Case& c : cases) {
    for (bool clipped : {false, true}) {
      Clear();
      SetMaterialMode(c.mode, 0);
      raster.currentMaterial = c.material;
      RasterTriangle t = Tri(V(10, 10, 0, 10, 10), V(20, 10, 0, 20, 10), V(10, 20, 0, 10, 20));
      clipped ? FillTriangleClipped(&t) : FillTriangle(&t);
      SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " clipped " << clipped);
      EXPECT_EQ(Touched(10, 10), c.drawn);
      if (c.drawn) {
        // A texel holds v * 256 + u, so the expected value means v = 10 and u = 11 at column 12.
        EXPECT_EQ(At(12, 10), c.textured ? (10 << 8 | 11) : kInk);
      }
    }
  }
}

}  // namespace
}  // namespace orbit
