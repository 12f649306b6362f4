// pipeline.h — the render pipeline: transform, project, cull, depth-sort and
// hand every face of a Mesh to the rasterizer.
//
// Interface first:
//   DrawMesh, Pipeline (its working tables), ProjectPoint
//
// Projection: p = TransformVector(transformSet[tag], vertex); X = -p.x, Y = -p.y,
// Z = p.z; d = 660160 - (Z << 8); k = SafeDiv(d, projectionScale) + 1;
// screen = (SafeDiv(X << scaleShift, k) + centreX, SafeDiv(Y << scaleShift, k) + centreY).
// Faces are drawn far to near (ascending depth, stable); no depth buffer.
#pragma once

#include <cstdint>

#include "objects3d/math3d.h"
#include "objects3d/mesh.h"
#include "raster/fixed_point.h"
#include "raster/raster.h"

namespace orbit {

inline constexpr std::int32_t kProjectionCentreZ = 660160;  // 2578.75 units * 256
inline constexpr int kTransformSetSize = 16;

// A face ready to draw: depth, then face number (bit 15: needs clipping) in the
// upper 16 bits and its RGB565 colour in the lower 16.
struct FaceSortEntry {
  std::int32_t depth;
  std::uint32_t key;
};

// The pipeline's working tables, rebuilt by every DrawMesh call.
struct Pipeline {
  ScreenPoint pointTable[kMeshCapacity];       // indexed by vertex number; entry 0 unused
  FaceSortEntry faceSortTable[kMeshCapacity];
  std::int32_t sortedCount;                    // entries of faceSortTable the last call drew
  RasterTriangle triangle;                     // the record handed to the rasterizer
};
extern Pipeline renderPipeline;

// Screen position and depth of a transformed point, by the projection above.
inline ScreenPoint ProjectPoint(Vec3 p, std::int32_t projectionScale, std::int32_t centreX,
                               std::int32_t centreY, std::int32_t scaleShift) {
  const int shift = scaleShift & 31;
  // Positive transformed x lands left of the centre, positive y above it.
  const std::int32_t x = WrapNeg(p.x);
  const std::int32_t y = WrapNeg(p.y);
  const std::int32_t d = WrapSub(kProjectionCentreZ, WrapShl(p.z, 8));
  const std::int32_t k = WrapAdd(SafeDiv(d, projectionScale), 1);
  return {WrapAdd(SafeDiv(WrapShl(x, shift), k), centreX), WrapAdd(SafeDiv(WrapShl(y, shift), k), centreY), p.z};
}

// Draws a ready mesh. transformSet has kTransformSetSize entries; vertices whose
// tag is outside it are transformed by entry 0. Meshes beyond the tables'
// capacity (8191 vertices, 8192 faces) draw nothing, and so does every mesh
// while no shade ramp is set. A face whose corners are not all in
// 1..vertexCount is skipped.
void DrawMesh(const Mesh& mesh, const Matrix4* transformSet, std::int32_t centreX,
              std::int32_t centreY, std::int32_t scaleShift);

}  // namespace orbit
