// Loading ObjectFile images and the mesh operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "objects3d/mesh.h"

namespace orbit {
namespace {

// One ObjectFile vertex entry: four 16-bit fields, 8 bytes in the image.
struct FileVertex {
  std::int16_t x, y, z;
  std::uint16_t tag;
};
// One ObjectFile face: three zero-based corner indices and a material, 8 bytes.
struct FileFace {
  std::int16_t a, b, c, material;
};

// Writes the low 16 bits of v high byte first.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// Writes v big-endian as its high half, then its low half.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

// A big-endian ObjectFile image; `entries` includes the terminating entry.
std::vector<std::uint8_t> ObjectImage(const std::vector<FileVertex>& entries,
                                      const std::vector<FileFace>& faces,
                                      std::uint32_t storedFaceCount) {
  // Layout: the 8-byte tag, a 32-bit vertex-block length L = 8N, a 16-bit entry count N (14 header
  // bytes so far), N entries, a 32-bit face count, then the faces.
  std::vector<std::uint8_t> out = {'Z', 'E', 'N', 'C', 'A', 'D', '3', 'D'};
  Put32(out, static_cast<std::uint32_t>(8 * entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  for (const FileVertex& v : entries) {
    Put16(out, static_cast<std::uint16_t>(v.x));
    Put16(out, static_cast<std::uint16_t>(v.y));
    Put16(out, static_cast<std::uint16_t>(v.z));
    Put16(out, v.tag);
  }
  Put32(out, storedFaceCount);
  for (const FileFace& f : faces) {
    for (std::int16_t value : {f.a, f.b, f.c, f.material}) Put16(out, static_cast<std::uint16_t>(value));
  }
  return out;
}

// Shaped like the cube object: 57 entries (56 vertices and a terminator), 108 faces.
std::vector<std::uint8_t> CubeSizedImage() {
  std::vector<FileVertex> entries;
  for (int i = 0; i < 56; ++i) {
    // x runs from −280 in steps of 10, y is −i, z is 2i and the tag is i % 3, so each field can be
    // traced back to its entry.
    entries.push_back({static_cast<std::int16_t>(i * 10 - 280), static_cast<std::int16_t>(-i),
                       static_cast<std::int16_t>(2 * i), static_cast<std::uint16_t>(i % 3)});
  }
  // The distinctive values show whether the terminator was ever copied into the mesh.
  entries.push_back({0x7777, 0x7777, 0x7777, 0x7777});  // terminator, never loaded
  std::vector<FileFace> faces;
  for (int f = 0; f < 108; ++f) {
    // Corners are zero-based file indices; only file face 5 gets a negative material (−3).
    faces.push_back({static_cast<std::int16_t>(f % 56), static_cast<std::int16_t>((f + 1) % 56),
                     static_cast<std::int16_t>((f + 7) % 56), static_cast<std::int16_t>(f == 5 ? -3 : f % 2)});
  }
  // Size: 14 + 57 × 8 + 4 + 108 × 8 = 1338 bytes.
  return ObjectImage(entries, faces, 108);
}

// Mesh is heap-allocated; its arrays are indexed up to 8192.
std::unique_ptr<Mesh> NewMesh() { return std::make_unique<Mesh>(); }

TEST(LoadObject, LoadsVerticesFacesAndDefaults) {
  const auto image = CubeSizedImage();
  ASSERT_EQ(image.size(), 1338u);
  auto mesh = NewMesh();
  // Values placed beforehand show that loading overwrites face defaults and leaves entries past
  // vertexCount alone.
  mesh->vertices[57] = {1, 2, 3, 4};
  mesh->faces[1].ua = 99;
  mesh->faces[1].edgeBC = 0;
  ASSERT_TRUE(LoadObject(mesh.get(), image.data(), image.size()));

  EXPECT_EQ(mesh->vertexCount, 56);
  EXPECT_EQ(mesh->faceCount, 108);
  EXPECT_EQ(mesh->ready, 1);
  // Mesh arrays start at 1: file entry 0 lands in vertices[1], and entry 55 lands in vertices[56]
  // (x = 550 − 280 = 270, y = −55, z = 110, tag 55 % 3 = 1).
  EXPECT_EQ(mesh->vertices[1].x, -280);
  EXPECT_EQ(mesh->vertices[56].x, 270);
  EXPECT_EQ(mesh->vertices[56].y, -55);
  EXPECT_EQ(mesh->vertices[56].z, 110);
  EXPECT_EQ(mesh->vertices[56].tag, 1);
  EXPECT_EQ(mesh->vertices[57].x, 1);  // the terminator stays out
  // Each corner gains 1: file face 0's corners (0, 1, 7) become (1, 2, 8).
  EXPECT_EQ(mesh->faces[1].a, 1);
  EXPECT_EQ(mesh->faces[1].b, 2);
  EXPECT_EQ(mesh->faces[1].c, 8);
  EXPECT_EQ(mesh->faces[56].a, 56);    // stored 55
  // Mesh face 6 is file face 5, and the negative material is kept as it is.
  EXPECT_EQ(mesh->faces[6].material, -3);
  EXPECT_EQ(mesh->faces[2].material, 1);
  // Every loaded face gets all three edge flags set and zero UVs, overwriting the 99 and 0 placed
  // on face 1.
  for (int f = 1; f <= 108; ++f) {
    const MeshFace& face = mesh->faces[f];
    ASSERT_EQ(face.edgeAB & face.edgeBC & face.edgeCA, 1) << "face " << f;
    ASSERT_EQ(face.ua | face.va | face.ub | face.vb | face.uc | face.vc, 0) << "face " << f;
  }
}

TEST(LoadObject, KeepsTheLow16BitsOfTheFaceCount) {
  // The stored count 0x00010002 keeps only its low 16 bits, which give 2 faces.
  const auto image = ObjectImage({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 0}},
                                 {{0, 1, 2, 0}, {2, 1, 0, 0}}, 0x00010002);
  auto mesh = NewMesh();
  ASSERT_TRUE(LoadObject(mesh.get(), image.data(), image.size()));
  EXPECT_EQ(mesh->faceCount, 2);
}

TEST(LoadObject, RefusesTruncatedOversizedAndOutOfRangeImages) {
  const std::vector<FileVertex> three = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 0}};
  // Three vertices plus the terminator and one face: the base that each broken case below alters.
  const auto good = ObjectImage(three, {{0, 1, 2, 0}}, 1);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
  };
  std::vector<Case> cases;
  // The header is 14 bytes, so 13 bytes cannot hold it.
  cases.push_back({"shorter than the header", {good.begin(), good.begin() + 13}});
  cases.push_back({"face block cut short", {good.begin(), good.end() - 1}});
  // 14 + 16 bytes holds only two of the four entries.
  cases.push_back({"vertex block cut short", {good.begin(), good.begin() + 14 + 8 * 2}});
  // N = 0 leaves no room for the terminating entry.
  cases.push_back({"no terminating entry (N = 0)", ObjectImage({}, {}, 0)});
  // Only the first N − 1 entries become vertices, so file index 3 (the terminator) is out of
  // range.
  cases.push_back({"face corner names the terminator", ObjectImage(three, {{0, 1, 3, 0}}, 1)});
  cases.push_back({"negative face corner", ObjectImage(three, {{0, -1, 2, 0}}, 1)});
  {
    auto farL = good;
    // Bytes 8 to 11 hold L, and byte 10 set to 0x10 adds 4096: 32 becomes 4128.
    farL[10] = 0x10;  // L = 8N + 4096: the face count would lie past the end
    cases.push_back({"vertex block length past the end", farL});
  }
  {
    // 8194 entries are 8193 vertices plus the terminator, one more than the 8192 allowed.
    std::vector<FileVertex> tooMany(8194, FileVertex{1, 1, 1, 0});
    cases.push_back({"8193 vertices", ObjectImage(tooMany, {}, 0)});
  }
  cases.push_back({"8193 faces", ObjectImage(three, std::vector<FileFace>(8193, FileFace{0, 1, 2, 0}), 8193)});

  // Each case first loads this valid mesh; the failing load must then clear ready and leave the
  // counts and data as they were.
  const auto before = ObjectImage({{-5, -6, -7, 2}, {0, 0, 0, 0}}, {{0, 0, 0, 4}}, 1);
  for (const Case& c : cases) {
    auto mesh = NewMesh();
    ASSERT_TRUE(LoadObject(mesh.get(), before.data(), before.size()));
    EXPECT_FALSE(LoadObject(mesh.get(), c.image.data(), c.image.size())) << c.name;
    EXPECT_EQ(mesh->ready, 0) << c.name;
    EXPECT_EQ(mesh->vertexCount, 1) << c.name;
    EXPECT_EQ(mesh->faceCount, 1) << c.name;
    EXPECT_EQ(mesh->vertices[1].x, -5) << c.name;
    EXPECT_EQ(mesh->faces[1].material, 4) << c.name;
  }
}

TEST(MeshOps, FlippedUVAndEdgeFlagsFromTables) {
  auto mesh = NewMesh();
  mesh->faceCount = 2;
  // Six bytes per face give u and v for corners a, b and c; each v becomes (256 − v) mod 256, so
  // 85 becomes 171, 0 stays 0, 128 stays 128 and 200 becomes 56.
  const std::uint8_t uv[12] = {10, 85, 20, 0, 30, 128, 255, 1, 0, 255, 7, 200};
  SetFaceUVFlipped(mesh.get(), uv);
  const MeshFace& f1 = mesh->faces[1];
  EXPECT_EQ(f1.ua, 10);
  EXPECT_EQ(f1.va, 171);
  EXPECT_EQ(f1.ub, 20);
  EXPECT_EQ(f1.vb, 0);
  EXPECT_EQ(f1.uc, 30);
  EXPECT_EQ(f1.vc, 128);
  const MeshFace& f2 = mesh->faces[2];
  EXPECT_EQ(f2.ua, 255);
  EXPECT_EQ(f2.va, 255);
  EXPECT_EQ(f2.vb, 1);
  EXPECT_EQ(f2.vc, 56);

  // Three flags per face, in the order AB, BC, CA: (1, 0, 1) for face 1 and (0, 1, 0) for face 2.
  const std::uint8_t flags[6] = {1, 0, 1, 0, 1, 0};
  SetFaceEdgeFlags(mesh.get(), flags);
  EXPECT_EQ(f1.edgeAB, 1);
  EXPECT_EQ(f1.edgeBC, 0);
  EXPECT_EQ(f1.edgeCA, 1);
  EXPECT_EQ(f2.edgeBC, 1);
}

TEST(MeshOps, ScrollWrapsEachCoordinateFromTheFirstFace) {
  auto mesh = NewMesh();
  mesh->faceCount = 3;
  // Field order: a, b, c, material, ua, va, ub, vb, uc, vc, then the three edge flags, so ua =
  // 254, va = 1, ub = vb = 0, uc = 5 and vc = 200.
  for (int f = 1; f <= 3; ++f) mesh->faces[f] = MeshFace{1, 2, 3, 0, 254, 1, 0, 0, 5, 200, 1, 1, 1};
  // Adds 3 to u and −2 to v from face 2 on, each wrapping modulo 256: 254 + 3 gives 1 and 1 − 2
  // gives 255.
  ScrollFaceUV(mesh.get(), 3, -2, 2);
  EXPECT_EQ(mesh->faces[1].ua, 254);  // before firstFace: untouched
  EXPECT_EQ(mesh->faces[2].ua, 1);
  EXPECT_EQ(mesh->faces[2].va, 255);
  EXPECT_EQ(mesh->faces[2].ub, 3);
  EXPECT_EQ(mesh->faces[2].vb, 254);
  EXPECT_EQ(mesh->faces[3].uc, 8);
  EXPECT_EQ(mesh->faces[3].vc, 198);
  ScrollFaceUV(mesh.get(), 1, 0, 0);  // first face 0 means 1
  EXPECT_EQ(mesh->faces[1].ua, 255);
}

TEST(MeshOps, ScaleVerticesByTagFlooring) {
  auto mesh = NewMesh();
  mesh->vertexCount = 3;
  mesh->vertices[1] = {-2680, 2680, 7, 0};
  mesh->vertices[2] = {-2680, 2680, 7, 1};
  mesh->vertices[3] = {100, 100, 100, 1};
  // Only vertices tagged 1 are scaled, by 128/256 with floor: −2680 becomes −1340 and 100 becomes
  // 50.
  ScaleVertices(mesh.get(), 1, 128);
  EXPECT_EQ(mesh->vertices[1].x, -2680);
  EXPECT_EQ(mesh->vertices[2].x, -1340);
  EXPECT_EQ(mesh->vertices[3].z, 50);
  // Tag −1 scales every vertex: −2680 × 39 >> 8 = −409, 2680 gives 408 and 7 gives 1.
  ScaleVertices(mesh.get(), -1, 39);
  EXPECT_EQ(mesh->vertices[1].x, -409);
  EXPECT_EQ(mesh->vertices[1].y, 408);
  EXPECT_EQ(mesh->vertices[1].z, 1);

  // A vertexCount of 8192 is refused, so even a factor of 0 leaves the vertices unchanged.
  mesh->vertexCount = 8192;  // beyond what may be scaled: nothing changes
  ScaleVertices(mesh.get(), -1, 0);
  EXPECT_EQ(mesh->vertices[1].x, -409);
}

TEST(MeshOps, AppendCopiesWithOffsetsAndTags) {
  auto big = NewMesh();
  auto small = NewMesh();
  big->vertexCount = 404;
  big->faceCount = 752;
  small->vertexCount = 56;
  small->faceCount = 108;
  for (int i = 1; i <= 56; ++i) small->vertices[i] = {i, -i, 3 * i, 0};
  for (int f = 1; f <= 108; ++f) {
    // Corners (f % 56 + 1, 56, 1), material 9, UVs 1 to 6 and edge flags (0, 1, 0), so every
    // copied field can be checked.
    small->faces[f] = MeshFace{f % 56 + 1, 56, 1, 9, 1, 2, 3, 4, 5, 6, 0, 1, 0};
  }
  // Copied vertices follow big's 404 and take tag 1, and face corners gain 404: small face 1's
  // corners (2, 56, 1) become (406, 460, 405) in face 753.
  ASSERT_TRUE(AppendMesh(big.get(), *small, 1));
  EXPECT_EQ(big->vertexCount, 460);
  EXPECT_EQ(big->faceCount, 860);
  EXPECT_EQ(big->ready, 1);
  EXPECT_EQ(big->vertices[405].x, 1);
  EXPECT_EQ(big->vertices[460].z, 168);
  for (int i = 405; i <= 460; ++i) ASSERT_EQ(big->vertices[i].tag, 1);
  const MeshFace& f = big->faces[753];
  EXPECT_EQ(f.a, 406);
  EXPECT_EQ(f.b, 460);
  EXPECT_EQ(f.c, 405);
  EXPECT_EQ(f.material, 9);
  EXPECT_EQ(f.vc, 6);
  EXPECT_EQ(f.edgeBC, 1);
  EXPECT_EQ(small->vertices[1].tag, 0);  // the source is not changed
  EXPECT_EQ(small->faces[1].a, 2);

  // Past the capacity nothing changes.
  big->vertexCount = 8192 - 55;
  EXPECT_FALSE(AppendMesh(big.get(), *small, 2));
  EXPECT_EQ(big->vertexCount, 8192 - 55);
  EXPECT_EQ(big->faceCount, 860);
  EXPECT_EQ(big->vertices[8192].tag, 0);
  big->vertexCount = 460;
  // 8192 − 107 + 108 = 8193 faces, one over the capacity.
  big->faceCount = 8192 - 107;
  EXPECT_FALSE(AppendMesh(big.get(), *small, 2));
  EXPECT_EQ(big->faceCount, 8192 - 107);
}

}  // namespace
}  // namespace orbit
