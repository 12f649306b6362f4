// emblem_mesh.h — turns the emblem's outlines into the slab mesh, checks it and
// serialises it as an ObjectFile plus its 3-byte-per-face outline flags.
//
// Interface first:
//   BuildSlab      outlines -> vertices (front cap, then back cap) and faces
//   CheckSlab      every geometric promise the demo relies on; exits on failure
//   ObjectFileBytes, EdgeFlagBytes
//
// Faces: both caps (material 0, no outline flags) first, then for every outline
// edge a side quad of two triangles (material 1) whose four quad edges are
// flagged and whose diagonal is not.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "asset_io.h"
#include "emblem_design.h"
#include "raster/raster.h"

namespace emblem {

struct Vertex {
  std::int64_t x, y, z;
};

enum class FaceKind { kFrontCap, kBackCap, kSide };

struct Face {
  std::array<int, 3> corner;  // vertex indices counted from 0
  int material;
  std::array<std::uint8_t, 3> edge;  // outline flags for a-b, b-c, c-a
  FaceKind kind;
  Vertex outward;  // outward direction the face must be seen from to be drawn
};

struct Slab {
  std::vector<Polygon> outlines;
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
};

Slab BuildSlab(const std::vector<Polygon>& outlines);
void CheckSlab(const Slab& slab);
tools::Bytes ObjectFileBytes(const Slab& slab);
tools::Bytes EdgeFlagBytes(const Slab& slab);

// The demo's projection of a model point after the content build's scaling
// and a rotation (float matrix): the screen position the pipeline computes at
// the emblem scene's centre and scale.
using ScreenXYZ = orbit::ScreenPoint;
using Rotation = std::array<double, 9>;  // row-major 3 x 3
ScreenXYZ ProjectLikeDemo(const Vertex& v, const Rotation& r);
// The pipeline's winding test on three projected points: true when drawn.
bool DrawnClockwise(const ScreenXYZ& i, const ScreenXYZ& j, const ScreenXYZ& k);

}  // namespace emblem
