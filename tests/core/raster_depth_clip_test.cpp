// Depth clipping: which pieces reach which fill entry, corner order and the
// exact cut points.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raster/raster.h"
#include "raster/raster_internal.h"
#include "raster_test_support.h"

namespace orbit {
namespace {

using namespace testing_support;

struct FillCall {
  RasterTriangle triangle;
  bool clipped;
};
std::vector<FillCall> calls;

// The fill entries as the depth cut sees them: each records the piece as
// handed in, then fills it.
void RecordFill(RasterTriangle* t) {
  calls.push_back({*t, false});
  FillTriangle(t);
}
void RecordFillClipped(RasterTriangle* t) {
  calls.push_back({*t, true});
  FillTriangleClipped(t);
}

// DrawTriangle, watched.
void DrawTriangleRecorded(RasterTriangle* t) { raster_detail::CutAtDepthLimits(t, RecordFill, RecordFillClipped); }

class RasterDepthClip : public RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    calls.clear();
  }
  void ExpectCall(std::size_t n, const RasterTriangle& expected, bool clipped) {
    ASSERT_LT(n, calls.size());
    EXPECT_EQ(calls[n].clipped, clipped) << "call " << n;
    for (int c = 0; c < 3; ++c) {
      const RasterVertex& got = calls[n].triangle.p[c];
      const RasterVertex& want = expected.p[c];
      EXPECT_TRUE(SameVertex(got, want)) << "call " << n << " corner " << c << ": got (" << got.x << ", "
                                         << got.y << ", " << got.z << ", " << got.u << ", " << got.v << ")";
    }
  }
};

TEST_F(RasterDepthClip, InsideFillsOnceAndOutsideNotAtAll) {
  RasterTriangle inside = Tri(V(10, 10, -20000), V(60, 10, 2000), V(10, 60, 0));
  const RasterTriangle given = inside;
  DrawTriangleRecorded(&inside);
  ASSERT_EQ(calls.size(), 1u);
  ExpectCall(0, given, false);
  EXPECT_GT(TouchedCount(), 0);

  calls.clear();
  Clear();
  RasterTriangle far = Tri(V(10, 10, -20001), V(60, 10, -30000), V(10, 60, -1 << 30));
  DrawTriangleRecorded(&far);
  RasterTriangle left = Tri(V(-1, 10, 0), V(-60, 10, 0), V(-10, 60, 0));
  DrawTriangleRecorded(&left);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(TouchedCount(), 0);
}

// Corners a, b, c on screen; the corners marked out lie at z = 3000, nearer
// than the near limit 2000, the others at z = 1000, so every cut is an exact
// midpoint at z = 2000.
TEST_F(RasterDepthClip, PiecesAndCornerOrderOfEveryCase) {
  const RasterVertex a = V(100, 40), b = V(300, 60), c = V(200, 180);
  auto at = [](RasterVertex p, bool out) {
    p.z = out ? 3000 : 1000;
    return p;
  };
  auto mid = [](const RasterVertex& p, const RasterVertex& q) {
    return V((p.x + q.x) / 2, (p.y + q.y) / 2, 2000);
  };
  struct Case {
    bool out0, out1, out2;
    std::vector<RasterTriangle> pieces;
  };
  const RasterVertex ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
  const RasterVertex A = at(a, false), B = at(b, false), C = at(c, false);
  const std::vector<Case> cases = {
      {true, false, false, {Tri(ca, B, C), Tri(ab, B, ca)}},
      {false, true, false, {Tri(ab, C, A), Tri(bc, C, ab)}},
      {false, false, true, {Tri(bc, A, B), Tri(ca, A, bc)}},
      {true, true, false, {Tri(C, ca, bc)}},
      {false, true, true, {Tri(A, ab, ca)}},
      {true, false, true, {Tri(B, bc, ab)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "out " << k.out0 << k.out1 << k.out2);
    calls.clear();
    RasterTriangle t = Tri(at(a, k.out0), at(b, k.out1), at(c, k.out2));
    DrawTriangleRecorded(&t);
    ASSERT_EQ(calls.size(), k.pieces.size());
    for (std::size_t n = 0; n < calls.size(); ++n) ExpectCall(n, k.pieces[n], false);
  }
}

// u and v are interpolated through 256 * u / z; the exact integers below follow
// from the truncations of 65536 / z, of the interpolation and of the final >> 8.
TEST_F(RasterDepthClip, CutPointsCarryTextureCoordinatesOverDepth) {
  RasterTriangle t = Tri(V(100, 20, 3000, 0, 50), V(40, 200, 1000, 0, 0), V(300, 120, 1000, 100, 200));
  DrawTriangleRecorded(&t);
  const RasterVertex toP2 = V(200, 70, 2000, 93, 210), toP1 = V(70, 110, 2000, 0, 15);
  ASSERT_EQ(calls.size(), 2u);
  ExpectCall(0, Tri(toP2, V(40, 200, 1000, 0, 0), V(300, 120, 1000, 100, 200)), false);
  ExpectCall(1, Tri(toP1, V(40, 200, 1000, 0, 0), toP2), false);

  // A kept corner at z = 1 with u = 1000: 256 * u * 65536 needs more than 32 bits.
  calls.clear();
  RasterTriangle nearZ = Tri(V(100, 20, 3000, 0, 0), V(300, 40, 3000, 64, 0), V(200, 200, 1, 1000, -700));
  DrawTriangleRecorded(&nearZ);
  ASSERT_EQ(calls.size(), 1u);
  ExpectCall(0,
             Tri(V(200, 200, 1, 1000, -700), V(134, 81, 2000, 666890, -466829),
                 V(266, 94, 2000, 666921, -466829)),
             false);
}

// A cut on the kept corner's own plane gives its u and v back up to rounding.
TEST_F(RasterDepthClip, CutThroughTheKeptCorner) {
  SetDepthLimits(200, 2000);
  RasterTriangle t = Tri(V(10, 10, 100, 0, 0), V(90, 10, 100, 0, 0), V(50, 60, 200, 100, 37));
  DrawTriangleRecorded(&t);
  ASSERT_EQ(calls.size(), 1u);
  const RasterVertex kept = V(50, 60, 200, 99, 36);
  ExpectCall(0, Tri(V(50, 60, 200, 100, 37), kept, kept), false);
}

TEST_F(RasterDepthClip, UncutTrianglesGoToTheClippedFill) {
  const RasterTriangle cases[] = {
      Tri(V(10, 10, -30000), V(60, 10, 3000), V(10, 60, 0)),  // far and near corners
      Tri(V(-10, 10, 0), V(60, 10, 0), V(10, 60, 0)),         // beside the screen only
      Tri(V(-10, 10, 0), V(60, 10, 0), V(10, 60, 3000)),      // one beside, one near
      Tri(V(-10, 10, 0), V(60, 10, 3000), V(10, 60, 0)),
  };
  for (const RasterTriangle& given : cases) {
    calls.clear();
    RasterTriangle t = given;
    DrawTriangleRecorded(&t);
    ASSERT_EQ(calls.size(), 1u);
    ExpectCall(0, given, true);
  }
}

// Two corners beyond the far limit, the third nearer than the near limit: the
// far cut leaves a piece whose kept corner is then cut at the near limit.
TEST_F(RasterDepthClip, FarThenNearCut) {
  RasterTriangle t = Tri(V(0, 0, -40000), V(400, 0, -40000), V(200, 200, 4000));
  DrawTriangleRecorded(&t);
  ASSERT_EQ(calls.size(), 2u);
  for (const FillCall& call : calls) {
    for (const RasterVertex& p : call.triangle.p) {
      EXPECT_GE(p.z, -20000);
      EXPECT_LE(p.z, 2000);
    }
  }
  EXPECT_GT(TouchedCount(), 0);
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(RasterDepthClip, EmptyDepthRangeDrawsNothing) {
  SetDepthLimits(100, 50);
  RasterTriangle t = Tri(V(10, 10, 75), V(60, 10, 100), V(10, 60, 50));
  DrawTriangleRecorded(&t);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace orbit
