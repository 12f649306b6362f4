// pipeline.cpp — DrawMesh: transform and project every vertex, cull and
// depth-sort the faces, then hand them far to near to the rasterizer.
#include "objects3d/pipeline.h"

#include <cstring>

#include "raster/fixed_point.h"

namespace orbit {

Pipeline renderPipeline;

namespace {

constexpr std::uint32_t kClipBit = 0x8000;  // in the face-number half of a sort key
constexpr int kOutlineColourIndex = 3;       // ramp entry of outlined (mode 8) faces
constexpr int kFlatColourIndex = 63;         // ramp entry of every other face

void ProjectVertices(const Mesh& mesh, const Matrix4* transformSet, std::int32_t centreX,
                     std::int32_t centreY, std::int32_t scaleShift) {
  ScreenPoint* points = renderPipeline.pointTable;
  const std::int32_t scale = raster.projectionScale;
  const int count = mesh.vertexCount;
  for (int v = 1; v <= count; ++v) {
    const MeshVertex& vertex = mesh.vertices[v];
    const Matrix4& m = transformSet[vertex.tag < kTransformSetSize ? vertex.tag : 0];
    points[v] = ProjectPoint(TransformVector(m, {vertex.x, vertex.y, vertex.z}), scale, centreX, centreY, scaleShift);
  }
}

// Fills the sort table with every face that turns towards the viewer and is
// not wholly beyond one side of the clip volume; returns how many.
int CollectFaces(const Mesh& mesh) {
  const ScreenPoint* points = renderPipeline.pointTable;
  FaceSortEntry* table = renderPipeline.faceSortTable;
  const ShadeRamp& ramp = *raster.shadeRamp;
  const std::uint32_t vertexCount = mesh.vertexCount;
  const int faceCount = mesh.faceCount;
  int n = 0;
  for (int f = 1; f <= faceCount; ++f) {
    const MeshFace& face = mesh.faces[f];
    // Corners must name projected vertices (1..vertexCount); others skip the face.
    if (static_cast<std::uint32_t>(face.a) - 1u >= vertexCount ||
        static_cast<std::uint32_t>(face.b) - 1u >= vertexCount ||
        static_cast<std::uint32_t>(face.c) - 1u >= vertexCount) {
      continue;
    }
    if (!IsClockwise(points, face.a, face.b, face.c)) continue;
    const ScreenPoint& pa = points[face.a];
    const ScreenPoint& pb = points[face.b];
    const ScreenPoint& pc = points[face.c];
    const std::int32_t oa = OutcodeXYZ(pa.x, pa.y, pa.z);
    const std::int32_t ob = OutcodeXYZ(pb.x, pb.y, pb.z);
    const std::int32_t oc = OutcodeXYZ(pc.x, pc.y, pc.z);
    if ((oa & ob & oc) != 0) continue;
    const std::uint32_t key = static_cast<std::uint32_t>(f) | ((oa | ob | oc) != 0 ? kClipBit : 0u);
    const int shade = MaterialModeOf(face.material) == kModeOutlined ? kOutlineColourIndex : kFlatColourIndex;
    const std::int32_t depth = WrapAdd(WrapAdd(pa.z, pb.z), pc.z) >> 3;
    table[n++] = {depth, (key << 16) | ramp.entry[shade]};
  }
  return n;
}

// Stable ascending sort by depth (far to near), by insertion: entry i moves
// down past every earlier entry whose depth is strictly greater, so equal
// depths keep face order. The entries before i are already sorted, so those
// are exactly the ones from the first strictly deeper entry on: a binary
// search (branch-free) finds it and one move shifts them up.
void SortFaces(int n) {
  FaceSortEntry* table = renderPipeline.faceSortTable;
  for (int i = 1; i < n; ++i) {
    const FaceSortEntry entry = table[i];
    if (table[i - 1].depth <= entry.depth) continue;
    const FaceSortEntry* base = table;
    int length = i;
    while (length > 1) {
      const int half = length / 2;
      base = base[half].depth <= entry.depth ? base + half : base;
      length -= half;
    }
    const int position = static_cast<int>(base - table) + (base->depth <= entry.depth ? 1 : 0);
    std::memmove(table + position + 1, table + position,
                 sizeof(FaceSortEntry) * static_cast<std::size_t>(i - position));
    table[position] = entry;
  }
}

void DrawOutline(const ScreenPoint& p0, const ScreenPoint& p1, bool clipped) {
  // The line routines treat their end points as working storage: fresh copies.
  std::int32_t x0 = p0.x, y0 = p0.y, z0 = p0.z;
  std::int32_t x1 = p1.x, y1 = p1.y, z1 = p1.z;
  if (clipped) {
    DrawLineSmooth3D(&x0, &y0, &z0, &x1, &y1, &z1);
  } else {
    DrawLineSmooth(&x0, &y0, &x1, &y1);
  }
}

void DrawFaces(const Mesh& mesh, int n) {
  const ScreenPoint* points = renderPipeline.pointTable;
  const FaceSortEntry* table = renderPipeline.faceSortTable;
  RasterTriangle& triangle = renderPipeline.triangle;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t key = table[i].key >> 16;
    const bool clipped = (key & kClipBit) != 0;
    const MeshFace& face = mesh.faces[key & ~kClipBit];
    const ScreenPoint& pa = points[face.a];
    const ScreenPoint& pb = points[face.b];
    const ScreenPoint& pc = points[face.c];
    triangle.p[0] = {pa.x, pa.y, pa.z, face.ua, face.va};
    triangle.p[1] = {pb.x, pb.y, pb.z, face.ub, face.vb};
    triangle.p[2] = {pc.x, pc.y, pc.z, face.uc, face.vc};
    raster.drawColour = table[i].key & 0xFFFFu;
    raster.currentMaterial = static_cast<std::uint16_t>(face.material);
    if (clipped) {
      DrawTriangle(&triangle);
    } else {
      FillTriangle(&triangle);
    }
    if (MaterialModeOf(face.material) == kModeOutlined) {
      if (face.edgeAB != 0) DrawOutline(pa, pb, clipped);
      if (face.edgeBC != 0) DrawOutline(pb, pc, clipped);
      if (face.edgeCA != 0) DrawOutline(pc, pa, clipped);
    }
  }
}

}  // namespace

void DrawMesh(const Mesh& mesh, const Matrix4* transformSet, std::int32_t centreX,
              std::int32_t centreY, std::int32_t scaleShift) {
  renderPipeline.sortedCount = 0;
  if (mesh.ready == 0 || raster.shadeRamp == nullptr) return;
  if (mesh.vertexCount > kMeshCapacity - 1 || mesh.faceCount > kMeshCapacity) return;
  ProjectVertices(mesh, transformSet, centreX, centreY, scaleShift);
  const int n = CollectFaces(mesh);
  SortFaces(n);
  renderPipeline.sortedCount = n;
  DrawFaces(mesh, n);
}

}  // namespace orbit
