// object_a.h — the cube object: geometry, per-face uv table and edge flags.
//
// 56 distinct vertices (every coordinate one of -1280, -424, 424, 1280), six
// sides of 3 x 3 squares, two triangles each: 108 faces, material 0. Faces
// wind clockwise on the screen when their outward side faces the viewer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "asset_io.h"
#include "cube_layout.h"

namespace tools::earthcube {

struct CubeFace {
  std::array<int, 3> corner;     // 0-based vertex indices a, b, c
  std::array<int, 3> u, vShown;  // texel coordinates as the renderer samples them
  std::array<std::uint8_t, 3> edge;  // outline flags ab, bc, ca
  int side;
};

struct CubeObject {
  std::vector<IVec3> vertices;  // 56
  std::vector<CubeFace> faces;  // 108
};

CubeObject BuildCube();

// The stored uv byte for a v that should reach the renderer as vShown after
// the content build flips it ((-v) & 0xFF) and scrolls it by -2.
std::uint8_t StoredV(int vShown);
int ShownV(std::uint8_t stored);

Bytes ObjectFileBytes(const CubeObject& cube);  // 1,338 bytes
Bytes UVTableBytes(const CubeObject& cube);     // 648 bytes
Bytes EdgeFlagBytes(const CubeObject& cube);    // 324 bytes

// Checks the cube numerically and exits with a message on the first fault:
// counts, coordinates, closed surface, outward winding under the renderer's
// projection (clockwise when facing the viewer, culled when facing away),
// uv inside each side's cell.
void CheckCubeOrDie(const CubeObject& cube);

}  // namespace tools::earthcube
