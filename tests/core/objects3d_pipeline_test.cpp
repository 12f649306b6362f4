// DrawMesh: projection, culling, depth order and what reaches the rasterizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "gfx2d/gfx2d.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace orbit {
namespace {

constexpr Colour565 kBackground = 0x0823;

class DrawMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::int32_t reciprocals[kReciprocalEntries];
    BuildReciprocalTable(reciprocals);
    SetReciprocalTable(reciprocals);
    SetScreenSize(400, 227);
    SetRenderTarget(Framebuffer);
    BuildShadeRamp(0x0000, 0xFFFF, &ramp_);
    SetShadeRamp(&ramp_);
    SetMaterialMode(6, 0);
    SetMaterialMode(8, 1);
    FillRenderTarget(Framebuffer, kBackground);
    for (Matrix4& m : transforms_) m = Matrix4{{256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256}};
    mesh_ = std::make_unique<Mesh>();
    mesh_->ready = 1;
  }

  void AddVertex(std::int32_t x, std::int32_t y, std::int32_t z, std::uint16_t tag = 0) {
    mesh_->vertices[++mesh_->vertexCount] = {x, y, z, tag};
  }
  void AddFace(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t material,
               std::int32_t ab = 1, std::int32_t bc = 1, std::int32_t ca = 1) {
    mesh_->faces[++mesh_->faceCount] = MeshFace{a, b, c, material, 0, 0, 0, 0, 0, 0, ab, bc, ca};
  }
  // A vertex that lands exactly on screen pixel (x, y) at depth 0 with centre
  // (0, 0) and scale shift 0 (the divisor there is 2116).
  void AddScreenVertex(std::int32_t x, std::int32_t y) { AddVertex(-2116 * x, -2116 * y, 0); }

  ShadeRamp ramp_;
  Matrix4 transforms_[kTransformSetSize];
  std::unique_ptr<Mesh> mesh_;
};

TEST_F(DrawMeshTest, ProjectsWithTheFixedPerspective) {
  transforms_[1].m[0] = 512;                 // tag 1 doubles x
  transforms_[15] = Matrix4{};               // tag 15 collapses to the origin
  AddVertex(0, 0, 0);                        // 1: the centre
  AddVertex(-1000, 0, 0);                    // 2: d = 660160, k = 2116
  AddVertex(0, 1000, 0);                     // 3: above the centre
  AddVertex(-1000, 0, 2000);                 // 4: d = 148160, k = 475
  AddVertex(-500, 0, 0, 1);                  // 5: by entry 1
  AddVertex(-1000, 0, 0, 15);                // 6: by entry 15
  AddVertex(-1000, 0, 0, 16);                // 7: no entry 16: by entry 0
  AddVertex(-1000, 0, 3000);                 // 8: beyond the projection centre: mirrored
  AddVertex(-3000000, 0, 0);                 // 9: X << 10 wraps
  DrawMesh(*mesh_, transforms_, 200, 120, 10);

  const ScreenPoint expected[] = {{200, 120, 0},  {683, 120, 0},   {200, -363, 0},
                                  {2355, 120, 2000}, {683, 120, 0}, {200, 120, 0},
                                  {683, 120, 0},  {200 - 2976, 120, 3000}, {-577761, 120, 0}};
  for (int v = 1; v <= 9; ++v) {
    const ScreenPoint& p = renderPipeline.pointTable[v];
    const ScreenPoint& e = expected[v - 1];
    EXPECT_EQ(p.x, e.x) << "vertex " << v;
    EXPECT_EQ(p.y, e.y) << "vertex " << v;
    EXPECT_EQ(p.z, e.z) << "vertex " << v;
  }
}

TEST_F(DrawMeshTest, CullsAndSortsFarToNearKeepingFaceOrder) {
  AddVertex(0, 0, 0);          // 1
  AddVertex(100, 0, 0);        // 2
  AddVertex(0, 100, 0);        // 3
  AddVertex(0, 0, 400);        // 4
  AddVertex(100, 0, 400);      // 5
  AddVertex(0, 100, 400);      // 6
  AddVertex(-150, -150, 0);    // 7
  AddVertex(-50, -150, 0);     // 8
  AddVertex(-150, -50, 0);     // 9
  AddVertex(200, 0, 0);        // 10: on the line through 1 and 2
  AddVertex(1000, 0, 0);       // 11..13: left of the screen
  AddVertex(1100, 0, 0);
  AddVertex(1000, 100, 0);
  AddFace(1, 2, 3, 0);         // 1: kept, depth 0
  AddFace(4, 5, 6, 1);         // 2: kept, nearest (depth 150)
  AddFace(1, 3, 2, 0);         // 3: counter-clockwise on screen
  AddFace(1, 2, 10, 1);        // 4: no area
  AddFace(11, 12, 13, 0);      // 5: wholly left of the screen
  AddFace(1, 12, 3, 0);        // 6: kept, one corner off screen: clipped
  AddFace(7, 8, 9, 1);         // 7: kept, depth 0 like faces 1 and 6
  AddFace(1, 2, 14, 0);        // 8: names a vertex that does not exist
  AddFace(0, 2, 3, 0);         // 9: vertex numbers start at 1
  DrawMesh(*mesh_, transforms_, 200, 120, 10);

  struct Expected {
    std::int32_t depth;
    std::uint32_t face;
    bool clipped;
    Colour565 colour;
  };
  const Expected expected[] = {{0, 1, false, ramp_.entry[63]},
                               {0, 6, true, ramp_.entry[63]},
                               {0, 7, false, ramp_.entry[3]},
                               {150, 2, false, ramp_.entry[3]}};
  ASSERT_EQ(renderPipeline.sortedCount, 4);
  for (int i = 0; i < 4; ++i) {
    const FaceSortEntry& entry = renderPipeline.faceSortTable[i];
    EXPECT_EQ(entry.depth, expected[i].depth) << "entry " << i;
    EXPECT_EQ(entry.key >> 16 & 0x7FFF, expected[i].face) << "entry " << i;
    EXPECT_EQ((entry.key & 0x80000000u) != 0, expected[i].clipped) << "entry " << i;
    EXPECT_EQ(entry.key & 0xFFFF, expected[i].colour) << "entry " << i;
  }
  EXPECT_EQ(raster.currentMaterial, 1);  // the last face drawn
  EXPECT_EQ(raster.drawColour, ramp_.entry[3]);
}

TEST_F(DrawMeshTest, ManyFacesComeOutInStableDepthOrder) {
  // 240 small faces on a grid, depths from a handful of values in scrambled
  // order: the table must equal a stable sort of the faces by depth.
  std::vector<std::pair<std::int32_t, std::uint32_t>> expected;
  std::uint32_t seed = 7;
  for (int f = 1; f <= 240; ++f) {
    seed = seed * 1103515245u + 12345u;
    const std::int32_t z = static_cast<std::int32_t>((seed >> 16) % 9) * 80 - 320;
    const std::int32_t x = -300 + (f % 20) * 28, y = -150 + (f / 20) * 22;
    AddVertex(x, y, z);
    AddVertex(x + 25, y, z);
    AddVertex(x, y + 18, z);
    AddFace(3 * f - 2, 3 * f - 1, 3 * f, 0);
    expected.push_back({(3 * z) >> 3, static_cast<std::uint32_t>(f)});
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  DrawMesh(*mesh_, transforms_, 200, 120, 10);
  ASSERT_EQ(renderPipeline.sortedCount, 240);
  for (int i = 0; i < 240; ++i) {
    EXPECT_EQ(renderPipeline.faceSortTable[i].depth, expected[i].first) << "entry " << i;
    EXPECT_EQ(renderPipeline.faceSortTable[i].key >> 16, expected[i].second) << "entry " << i;
  }
}

TEST_F(DrawMeshTest, OutlinedFacesDrawOnlyTheirFlaggedEdges) {
  AddScreenVertex(100, 50);    // a
  AddScreenVertex(150, 50);    // b
  AddScreenVertex(100, 100);   // c
  const Colour565 fill = ramp_.entry[3];
  const auto lineNear = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const Colour565 p = Framebuffer[(y + dy) * 400 + x + dx];
        if (p != fill && p != kBackground) return true;
      }
    }
    return false;
  };
  struct Case {
    std::int32_t ab, bc, ca;
  };
  for (const Case& k : {Case{1, 0, 1}, Case{0, 1, 0}}) {
    FillRenderTarget(Framebuffer, kBackground);
    mesh_->faceCount = 0;
    AddFace(1, 2, 3, 1, k.ab, k.bc, k.ca);
    DrawMesh(*mesh_, transforms_, 0, 0, 0);
    EXPECT_EQ(Framebuffer[75 * 400 + 110], fill);
    EXPECT_EQ(lineNear(125, 50), k.ab != 0) << k.ab << k.bc << k.ca;
    EXPECT_EQ(lineNear(125, 75), k.bc != 0) << k.ab << k.bc << k.ca;
    EXPECT_EQ(lineNear(100, 75), k.ca != 0) << k.ab << k.bc << k.ca;
  }
  // With flags (1, 0, 1): a to b along row 50 (i = 32 on every column) and c to a
  // up column 100 at full coverage.
  FillRenderTarget(Framebuffer, kBackground);
  mesh_->faceCount = 0;
  AddFace(1, 2, 3, 1, 1, 0, 1);
  DrawMesh(*mesh_, transforms_, 0, 0, 0);
  EXPECT_EQ(Framebuffer[50 * 400 + 125], ramp_.entry[31]);
  EXPECT_EQ(Framebuffer[51 * 400 + 125], ramp_.entry[32]);
  EXPECT_EQ(Framebuffer[75 * 400 + 100], ramp_.entry[63]);
}

TEST_F(DrawMeshTest, ClippedOutlineIsCutAtTheScreenEdge) {
  AddScreenVertex(100, 50);
  AddScreenVertex(500, 50);    // right of the screen
  AddScreenVertex(100, 100);
  AddFace(1, 2, 3, 1, 1, 0, 0);
  DrawMesh(*mesh_, transforms_, 0, 0, 0);
  ASSERT_EQ(renderPipeline.sortedCount, 1);
  EXPECT_NE(renderPipeline.faceSortTable[0].key & 0x80000000u, 0u);
  EXPECT_EQ(Framebuffer[50 * 400 + 300], ramp_.entry[31]);
  EXPECT_EQ(Framebuffer[50 * 400 + 399], ramp_.entry[31]);
}

TEST_F(DrawMeshTest, MeshesThatCannotBeDrawnLeaveTheFrameAlone) {
  AddScreenVertex(100, 50);
  AddScreenVertex(150, 50);
  AddScreenVertex(100, 100);
  AddFace(1, 2, 3, 0);
  mesh_->ready = 0;
  DrawMesh(*mesh_, transforms_, 0, 0, 0);
  mesh_->ready = 1;
  mesh_->vertexCount = 8192;  // one more than the point table holds
  DrawMesh(*mesh_, transforms_, 0, 0, 0);
  EXPECT_EQ(renderPipeline.sortedCount, 0);
  EXPECT_TRUE(std::all_of(Framebuffer, Framebuffer + kFramePixels, [](Colour565 p) { return p == kBackground; }));
}

}  // namespace
}  // namespace orbit
