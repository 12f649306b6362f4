// The embedded Earth texture and the textured cube (object, uv table, outline
// flags): formats, counts, winding under the renderer's projection, and uv
// that keep every side inside its own Earth cell, the right way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "content/embedded_assets.h"
#include "gfx2d/gfx2d.h"
#include "objects3d/math3d.h"
#include "objects3d/mesh.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace orbit {
namespace {

constexpr int kCell = 85;  // the Earth texture's 3 x 2 grid of 85 x 85-texel cells
constexpr int kGridWidth = 3 * kCell, kGridHeight = 2 * kCell;

std::uint32_t BE16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t BE32(const std::uint8_t* p) { return (BE16(p) << 16) | BE16(p + 2); }
bool InCubeCoordinates(std::int32_t c) { return c == -1280 || c == -424 || c == 424 || c == 1280; }

// The outward axis of a face of the cube: the coordinate its three corners
// share at +-1280, as (axis 0..2, sign).
std::pair<int, int> OutwardAxis(const Mesh& mesh, const MeshFace& f) {
  const MeshVertex* v[3] = {&mesh.vertices[f.a], &mesh.vertices[f.b], &mesh.vertices[f.c]};
  for (int axis = 0; axis < 3; ++axis) {
    auto coord = [&](const MeshVertex* p) { return axis == 0 ? p->x : (axis == 1 ? p->y : p->z); };
    if (std::abs(coord(v[0])) == 1280 && coord(v[0]) == coord(v[1]) && coord(v[0]) == coord(v[2]))
      return {axis, coord(v[0]) > 0 ? 1 : -1};
  }
  return {-1, 0};
}

class EarthCubeAssetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cube = std::make_unique<Mesh>().release();
    const EmbeddedAsset file = EarthCubeAsset();
    ASSERT_TRUE(LoadObject(cube, file.data, file.size));
    // As the content build prepares it: v flipped, then scrolled by -2.
    SetFaceUVFlipped(cube, EarthCubeUVTableAsset().data);
    ScrollFaceUV(cube, 0, -2, 1);
    const EmbeddedAsset stored = EarthTextureAsset();
    Palette565 palette;
    LoadPalette(stored.data, &palette);
    texture = std::make_unique<Texture565>().release();
    ConvertTexture(stored.data + kStoredPaletteBytes, palette, texture);
    background = stored.data[kStoredPaletteBytes + 255 * 256 + 255];
    backgroundColour = palette.entry[background];
  }
  static std::uint8_t IndexAt(int u, int v) { return EarthTextureAsset().data[kStoredPaletteBytes + v * 256 + u]; }

  static Mesh* cube;
  static Texture565* texture;
  static std::uint8_t background;
  static std::uint16_t backgroundColour;
};
Mesh* EarthCubeAssetTest::cube = nullptr;
Texture565* EarthCubeAssetTest::texture = nullptr;
std::uint8_t EarthCubeAssetTest::background = 0;
std::uint16_t EarthCubeAssetTest::backgroundColour = 0;

TEST_F(EarthCubeAssetTest, FileSizes) {
  EXPECT_EQ(EarthTextureAsset().size, 66080u);
  EXPECT_EQ(EarthCubeAsset().size, 1338u);
  EXPECT_EQ(EarthCubeUVTableAsset().size, 648u);
  EXPECT_EQ(EarthCubeEdgeFlagsAsset().size, 324u);
}

TEST_F(EarthCubeAssetTest, TexturePaletteAndBackground) {
  const std::uint8_t* stored = EarthTextureAsset().data;
  for (int i = 512; i < 544; ++i) EXPECT_EQ(stored[i], 0) << "palette tail byte " << i;
  // Light blue: blue near full, red below blue, green in between-ish and bright.
  const int red = backgroundColour >> 11, green = (backgroundColour >> 5) & 63, blue = backgroundColour & 31;
  EXPECT_GE(blue, 24);
  EXPECT_LT(red, blue);
  EXPECT_GE(green, 32);
  // Everything outside the 3 x 2 grid is the background, nothing inside is.
  int count = 0;
  for (int v = 0; v < 256; ++v) {
    for (int u = 0; u < 256; ++u) {
      const bool outside = u >= kGridWidth || v >= kGridHeight;
      ASSERT_EQ(IndexAt(u, v) == background, outside) << "texel " << u << ", " << v;
      count += outside;
    }
  }
  EXPECT_EQ(count, 65536 - kGridWidth * kGridHeight);
  EXPECT_NEAR(count / 65536.0, 1.0 / 3, 0.04);
}

TEST_F(EarthCubeAssetTest, ObjectLoadsAsTheDividedCube) {
  const EmbeddedAsset file = EarthCubeAsset();
  EXPECT_EQ(BE32(file.data + 8), 8u * 57u);
  EXPECT_EQ(BE16(file.data + 12), 57u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(file.data[14 + 8 * 56 + i], 0) << "terminating vertex entry";
  EXPECT_EQ(BE32(file.data + 14 + 8 * 57), 108u);
  for (int f = 0; f < 108; ++f) {
    const std::uint8_t* entry = file.data + 18 + 8 * 57 + 8 * f;
    for (int k = 0; k < 3; ++k) EXPECT_LE(BE16(entry + 2 * k), 55u) << "face " << f;
    EXPECT_EQ(BE16(entry + 6), 0u) << "material of face " << f;
  }

  ASSERT_EQ(cube->vertexCount, 56);
  ASSERT_EQ(cube->faceCount, 108);
  std::set<std::array<std::int32_t, 3>> distinct;
  for (int v = 1; v <= 56; ++v) {
    const MeshVertex& p = cube->vertices[v];
    EXPECT_TRUE(InCubeCoordinates(p.x) && InCubeCoordinates(p.y) && InCubeCoordinates(p.z)) << "vertex " << v;
    EXPECT_TRUE(std::abs(p.x) == 1280 || std::abs(p.y) == 1280 || std::abs(p.z) == 1280) << "vertex " << v;
    EXPECT_EQ(p.tag, 0);
    distinct.insert({p.x, p.y, p.z});
  }
  EXPECT_EQ(distinct.size(), 56u);
  // 18 faces on each side; every directed edge once and its reverse once.
  std::array<int, 6> perSide{};
  std::set<std::pair<int, int>> edges;
  for (int f = 1; f <= 108; ++f) {
    const MeshFace& face = cube->faces[f];
    auto [axis, sign] = OutwardAxis(*cube, face);
    ASSERT_GE(axis, 0) << "face " << f << " does not lie on a side";
    ++perSide[axis * 2 + (sign > 0)];
    const int corner[3] = {face.a, face.b, face.c};
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(edges.insert({corner[k], corner[(k + 1) % 3]}).second);
  }
  for (int n : perSide) EXPECT_EQ(n, 18);
  for (auto [a, b] : edges) EXPECT_TRUE(edges.count({b, a})) << "open edge " << a << "-" << b;
}

TEST_F(EarthCubeAssetTest, OutlineFlagsMarkTheSquaresNotTheDiagonals) {
  const std::uint8_t* flags = EarthCubeEdgeFlagsAsset().data;
  for (int f = 1; f <= 108; ++f) {
    const MeshFace& face = cube->faces[f];
    const int corner[3] = {face.a, face.b, face.c};
    for (int k = 0; k < 3; ++k) {
      const MeshVertex& p = cube->vertices[corner[k]];
      const MeshVertex& q = cube->vertices[corner[(k + 1) % 3]];
      const int differing = (p.x != q.x) + (p.y != q.y) + (p.z != q.z);
      const std::uint8_t flag = flags[3 * (f - 1) + k];
      ASSERT_LE(flag, 1);
      EXPECT_EQ(flag, differing == 1 ? 1 : 0) << "face " << f << " edge " << k;
    }
  }
}

// Every side turned to face the viewer, and a few tumbled views: projected
// by DrawMesh, a face passes IsClockwise exactly when its outside faces the eye.
TEST_F(EarthCubeAssetTest, OutwardFacesAreClockwiseWhenFacingTheViewer) {
  static std::int32_t reciprocals[kReciprocalTableSize];
  static std::int32_t cosines[kCosineTableSize];
  static std::uint16_t frame[kFramePixels];
  SetScreenSize(kFrameWidth, kFrameRows);
  SetRenderTarget(frame);
  BuildReciprocalTable(reciprocals);
  SetReciprocalTable(reciprocals);
  BuildCosineTable(cosines);
  ShadeRamp ramp;
  BuildShadeRamp(0x08A2, 0xEE8B, &ramp);
  SetShadeRamp(&ramp);
  SetTexture(texture->texel);
  SetMaterialMode(kModeTextured, 0);
  SetDepthLimits(-20000, 2100);

  // Drawn at the demo's size, as the content build scales it.
  const std::unique_ptr<Mesh> scaled = std::make_unique<Mesh>(*cube);
  ScaleVertices(scaled.get(), -1, 31);
  const std::array<std::array<AngleUnit, 3>, 10> views = {{
      {0, 0, 0}, {256, 0, 0}, {512, 0, 0}, {768, 0, 0}, {0, 256, 0}, {0, 768, 0},
      {96, 64, 0}, {600, 900, 130}, {333, 444, 555}, {700, 150, 40},
  }};
  for (const auto& angles : views) {
    Matrix4 transforms[kTransformSetSize];
    for (Matrix4& m : transforms) MatrixRotation(&m, angles[0], angles[1], angles[2]);
    FillRenderTarget(frame, 0x0823);
    DrawMesh(*scaled, transforms, 200, 120, 10);
    const ScreenPoint* points = renderPipeline.pointTable;
    int front = 0;
    for (int f = 1; f <= 108; ++f) {
      const MeshFace& face = cube->faces[f];
      auto [axis, sign] = OutwardAxis(*cube, face);
      const Vec3 normal{axis == 0 ? sign * 256 : 0, axis == 1 ? sign * 256 : 0, axis == 2 ? sign * 256 : 0};
      const Vec3 n = TransformVector(transforms[0], normal);
      const MeshVertex& c = scaled->vertices[face.a];
      const Vec3 p = TransformVector(transforms[0], {c.x, c.y, c.z});
      // The projection's eye sits at z = 660160 / 256 in transformed units.
      const double toEye[3] = {-double(p.x), -double(p.y), 660160.0 / 256 - p.z};
      const double facing = (toEye[0] * n.x + toEye[1] * n.y + toEye[2] * n.z) / 256;
      const double distance = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
      if (std::abs(facing) < 0.05 * distance) continue;  // seen nearly edge-on
      EXPECT_EQ(IsClockwise(points, face.a, face.b, face.c), facing > 0)
          << "face " << f << " in view " << angles[0] << "," << angles[1] << "," << angles[2];
      front += facing > 0;
    }
    EXPECT_GE(front, 18);
    // Seen whole, not nearly edge-on, no side shows the texture's background.
    for (int i = 0; i < kVisiblePixels; ++i) ASSERT_NE(frame[i], backgroundColour) << "pixel " << i;
  }
}

// After the flip and the scroll, each side's corners lie in one 85 x 85 cell
// of the grid, a different cell per side, and inside its border.
TEST_F(EarthCubeAssetTest, UVKeepsEachSideInItsOwnCell) {
  std::array<int, 6> cellOfSide;
  cellOfSide.fill(-1);
  for (int f = 1; f <= 108; ++f) {
    const MeshFace& face = cube->faces[f];
    auto [axis, sign] = OutwardAxis(*cube, face);
    const int side = axis * 2 + (sign > 0);
    const int u[3] = {face.ua, face.ub, face.uc}, v[3] = {face.va, face.vb, face.vc};
    const int cell = (v[0] / kCell) * 3 + u[0] / kCell;
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(u[k], kGridWidth) << "face " << f;
      ASSERT_LT(v[k], kGridHeight) << "face " << f;
      EXPECT_EQ((v[k] / kCell) * 3 + u[k] / kCell, cell) << "face " << f << " corner " << k;
      EXPECT_GE(u[k] % kCell, 1) << "face " << f;
      EXPECT_GE(v[k] % kCell, 1) << "face " << f;
    }
    if (cellOfSide[side] < 0) cellOfSide[side] = cell;
    EXPECT_EQ(cellOfSide[side], cell) << "face " << f;
  }
  std::set<int> cells(cellOfSide.begin(), cellOfSide.end());
  EXPECT_EQ(cells.size(), 6u);
}

// Where two sides meet, the texels their uv name at the shared corners show
// the same place on the globe: their colours are far closer than those of
// the same corners with one side's cell mirrored.
TEST_F(EarthCubeAssetTest, NeighbouringSidesAgreeAlongSharedEdges) {
  auto colourDistance = [](std::uint16_t a, std::uint16_t b) {
    const int dr = (a >> 11) - (b >> 11), dg = ((a >> 5) & 63) / 2 - ((b >> 5) & 63) / 2, db = (a & 31) - (b & 31);
    return std::abs(dr) + std::abs(dg) + std::abs(db);
  };
  auto texel = [&](int u, int v) { return texture->texel[(v & 255) * 256 + (u & 255)]; };
  // (vertex, side) -> uv of that corner on that side
  std::vector<std::array<int, 4>> corners;  // vertex, side, u, v
  for (int f = 1; f <= 108; ++f) {
    const MeshFace& face = cube->faces[f];
    auto [axis, sign] = OutwardAxis(*cube, face);
    const int side = axis * 2 + (sign > 0);
    corners.push_back({face.a, side, face.ua, face.va});
    corners.push_back({face.b, side, face.ub, face.vb});
    corners.push_back({face.c, side, face.uc, face.vc});
  }
  long same = 0, mirrored = 0;
  int pairs = 0;
  for (const auto& p : corners) {
    for (const auto& q : corners) {
      if (p[0] != q[0] || p[1] >= q[1]) continue;
      // The corner's uv on a side is the same for every face there.
      const int cellU = (q[2] / kCell) * kCell, cellV = (q[3] / kCell) * kCell;
      const int mu = 2 * cellU + kCell - 1 - q[2], mv = 2 * cellV + kCell - 1 - q[3];
      same += colourDistance(texel(p[2], p[3]), texel(q[2], q[3]));
      mirrored += colourDistance(texel(p[2], p[3]), texel(mu, q[3])) + colourDistance(texel(p[2], p[3]), texel(q[2], mv));
      ++pairs;
    }
  }
  ASSERT_GT(pairs, 0);
  EXPECT_LT(2.0 * same / pairs, 0.5 * mirrored / pairs) << "same " << same << " mirrored " << mirrored;
}

}  // namespace
}  // namespace orbit
