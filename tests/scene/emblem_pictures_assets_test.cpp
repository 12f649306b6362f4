// The embedded emblem, its outline flags, the four text pictures and the cue
// table: formats, counts and the geometric promises the scene relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "content/embedded_assets.h"
#include "objects3d/mesh.h"
#include "raster/raster.h"

namespace orbit {
namespace {

std::uint32_t BE16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t BE32(const std::uint8_t* p) { return (BE16(p) << 16) | BE16(p + 2); }

struct P3 {
  std::int64_t x, y, z;
};

class EmblemAssetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static Mesh loaded;
    const EmbeddedAsset file = EmblemAsset();
    ASSERT_TRUE(LoadObject(&loaded, file.data, file.size));
    mesh = &loaded;
  }
  static P3 V(int n) { return {mesh->vertices[n].x, mesh->vertices[n].y, mesh->vertices[n].z}; }
  static const MeshFace& F(int f) { return mesh->faces[f]; }
  static bool IsCap(int f) { return F(f).material == 0; }
  // Inside (or on) the front cap of the emblem, in the plane.
  static bool InsideOutline(double x, double y) {
    for (int f = 1; f <= mesh->faceCount; ++f) {
      if (!IsCap(f) || V(F(f).a).z < 0) continue;
      const P3 a = V(F(f).a), b = V(F(f).b), c = V(F(f).c);
      auto side = [&](const P3& p, const P3& q) {
        return (double(q.x) - double(p.x)) * (y - double(p.y)) - (double(q.y) - double(p.y)) * (x - double(p.x));
      };
      if (side(a, b) >= 0 && side(b, c) >= 0 && side(c, a) >= 0) return true;
    }
    return false;
  }
  static Mesh* mesh;
};
Mesh* EmblemAssetTest::mesh = nullptr;

TEST_F(EmblemAssetTest, FileLayoutAndCounts) {
  const EmbeddedAsset file = EmblemAsset();
  ASSERT_EQ(file.size, 9274u);
  EXPECT_EQ(BE32(file.data + 8), 8u * 405u);
  EXPECT_EQ(BE16(file.data + 12), 405u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(file.data[14 + 8 * 404 + i], 0) << "terminating vertex entry";
  EXPECT_EQ(BE32(file.data + 14 + 8 * 405), 752u);
  EXPECT_EQ(mesh->vertexCount, 404);
  EXPECT_EQ(mesh->faceCount, 752);
  int caps = 0, sides = 0;
  for (int f = 1; f <= mesh->faceCount; ++f) {
    EXPECT_TRUE(F(f).material == 0 || F(f).material == 1);
    (F(f).material == 0 ? caps : sides)++;
    for (int c : {F(f).a, F(f).b, F(f).c}) ASSERT_TRUE(c >= 1 && c <= 404);
  }
  EXPECT_EQ(caps, 348);
  EXPECT_EQ(sides, 404);
  for (int v = 1; v <= mesh->vertexCount; ++v) EXPECT_EQ(mesh->vertices[v].tag, 0);
}

TEST_F(EmblemAssetTest, ExtentsAreReachedExactly) {
  std::int64_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int v = 1; v <= mesh->vertexCount; ++v) {
    const P3 p = V(v);
    const std::int64_t c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
    EXPECT_TRUE(p.z == 264 || p.z == -264);
  }
  EXPECT_EQ(lo[0], -2680);
  EXPECT_EQ(hi[0], 2680);
  EXPECT_EQ(lo[1], -2752);
  EXPECT_EQ(hi[1], 2752);
  EXPECT_EQ(lo[2], -264);
  EXPECT_EQ(hi[2], 264);
}

// The cube turns inside the ring: no edge of any face comes nearer the z axis
// than 1800 units, and no cap spans the axis.
TEST_F(EmblemAssetTest, CentreStaysClear) {
  double nearest = 1e9;
  for (int f = 1; f <= mesh->faceCount; ++f) {
    const int c[3] = {F(f).a, F(f).b, F(f).c};
    for (int e = 0; e < 3; ++e) {
      const P3 p = V(c[e]), q = V(c[(e + 1) % 3]);
      const double dx = double(q.x - p.x), dy = double(q.y - p.y), len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::clamp(-(double(p.x) * dx + double(p.y) * dy) / len2, 0.0, 1.0) : 0.0;
      nearest = std::min(nearest, std::hypot(double(p.x) + t * dx, double(p.y) + t * dy));
    }
  }
  EXPECT_GE(nearest, 1800.0);
  EXPECT_FALSE(InsideOutline(0, 0));
}

// Every face's right-handed normal points out of the slab: caps along +-z, and
// each side face away from the outline (just outside along the normal, just
// inside against it).
TEST_F(EmblemAssetTest, EveryFaceWindsOutward) {
  for (int f = 1; f <= mesh->faceCount; ++f) {
    const P3 a = V(F(f).a), b = V(F(f).b), c = V(F(f).c);
    const P3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, w = {c.x - a.x, c.y - a.y, c.z - a.z};
    const P3 n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    if (IsCap(f)) {
      ASSERT_TRUE(a.z == b.z && b.z == c.z) << "face " << f;
      EXPECT_EQ(n.x, 0) << "face " << f;
      EXPECT_EQ(n.y, 0) << "face " << f;
      EXPECT_GT(n.z * a.z, 0) << "cap face " << f << " winds inward";
    } else {
      ASSERT_EQ(n.z, 0) << "side face " << f << " is not vertical";
      const double len = std::hypot(double(n.x), double(n.y));
      ASSERT_GT(len, 0) << "side face " << f << " has no area";
      const double mx = double(a.x + b.x + c.x) / 3, my = double(a.y + b.y + c.y) / 3;
      const double ox = 4 * double(n.x) / len, oy = 4 * double(n.y) / len;
      EXPECT_FALSE(InsideOutline(mx + ox, my + oy)) << "side face " << f << " winds inward";
      EXPECT_TRUE(InsideOutline(mx - ox, my - oy)) << "side face " << f;
    }
  }
}

// Through the pipeline's projection (after the content build's 39/256 scaling)
// the front cap is drawn when it faces the viewer, and the back cap after a
// half turn about y; the opposite cap is culled in each case.
TEST_F(EmblemAssetTest, CapsPassTheWindingTestFacingTheViewer) {
  static Mesh scaled;
  const EmbeddedAsset file = EmblemAsset();
  ASSERT_TRUE(LoadObject(&scaled, file.data, file.size));
  ScaleVertices(&scaled, -1, 39);
  for (int turn = 0; turn < 2; ++turn) {
    std::vector<ScreenPoint> points(scaled.vertexCount + 1);
    for (int v = 1; v <= scaled.vertexCount; ++v) {
      const MeshVertex& m = scaled.vertices[v];
      const std::int32_t px = turn ? -m.x : m.x, py = m.y, pz = turn ? -m.z : m.z;
      const std::int32_t k = (660160 - pz * 256) / 312 + 1;
      points[v] = {(-px * 1024) / k + 200, (-py * 1024) / k + 120, pz};
    }
    for (int f = 1; f <= scaled.faceCount; ++f) {
      if (scaled.faces[f].material != 0) continue;
      const bool facing = (scaled.vertices[scaled.faces[f].a].z > 0) == (turn == 0);
      EXPECT_EQ(IsClockwise(points.data(), scaled.faces[f].a, scaled.faces[f].b, scaled.faces[f].c), facing)
          << "face " << f << " turn " << turn;
    }
  }
}

// Caps carry no outline flags; every side face outlines the edges of its quad
// (along z and along a cap) and never the diagonal across the quad.
TEST_F(EmblemAssetTest, OutlineFlagsSkipCapsAndDiagonals) {
  const EmbeddedAsset flags = EmblemEdgeFlagsAsset();
  ASSERT_EQ(flags.size, 2256u);
  for (int f = 1; f <= mesh->faceCount; ++f) {
    const std::uint8_t* t = flags.data + 3 * (f - 1);
    const int c[3] = {F(f).a, F(f).b, F(f).c};
    for (int e = 0; e < 3; ++e) {
      ASSERT_LE(t[e], 1);
      const P3 p = V(c[e]), q = V(c[(e + 1) % 3]);
      const bool diagonal = p.z != q.z && (p.x != q.x || p.y != q.y);
      const int expected = IsCap(f) || diagonal ? 0 : 1;
      EXPECT_EQ(t[e], expected) << "face " << f << " edge " << e;
    }
  }
}

TEST(PictureAssetTest, IndicesPalettesAndMargins) {
  constexpr int kW = 400, kH = 225, kMargin = 8;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const EmbeddedAsset idx = OverlayIndicesAsset(i), pal = OverlayPaletteAsset(i);
    ASSERT_EQ(idx.size, 90000u);
    ASSERT_EQ(pal.size, 544u);
    int ink = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t v = idx.data[y * kW + x];
        ASSERT_LE(v, 14) << "at " << x << "," << y;
        if (v) ++ink;
        if (x < kMargin || y < kMargin || x >= kW - kMargin || y >= kH - kMargin) {
          ASSERT_EQ(v, 0) << "ink in the margin at " << x << "," << y;
        }
      }
    EXPECT_GT(ink, 2000);
    EXPECT_EQ(BE16(pal.data), 0u) << "entry 0 is the transparent colour";
    for (int e = 1; e <= 14; ++e) EXPECT_NE(BE16(pal.data + 2 * e), 0u) << "entry " << e << " would be transparent";
    for (int e = 15; e < 256; ++e) EXPECT_EQ(BE16(pal.data + 2 * e), 0u) << "entry " << e;
    for (int b = 512; b < 544; ++b) EXPECT_EQ(pal.data[b], 0) << "palette tail";
    // The outline (entry 1) is dark: each channel under a quarter of its range.
    const std::uint32_t outline = BE16(pal.data + 2);
    EXPECT_LT(outline >> 11, 8u);
    EXPECT_LT((outline >> 5) & 63, 16u);
    EXPECT_LT(outline & 31, 8u);
  }
}

TEST(CueAssetTest, TickPositionsStrictlyIncrease) {
  const EmbeddedAsset cues = CueTicksAsset();
  ASSERT_EQ(cues.size, 208u);
  std::vector<std::uint32_t> ticks;
  for (std::size_t i = 0; i < 104; ++i) ticks.push_back(BE16(cues.data + 2 * i));
  EXPECT_EQ(ticks.front(), 37u);
  EXPECT_EQ(ticks.back(), 3321u);
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_LT(ticks[i - 1], ticks[i]) << "at " << i;
  // The positions that switch the scene's pictures and start the fade.
  for (std::uint32_t event : {518u, 996u, 1030u, 1350u, 1404u, 2308u, 3109u, 3240u})
    EXPECT_TRUE(std::binary_search(ticks.begin(), ticks.end(), event)) << event;
}

}  // namespace
}  // namespace orbit
