// object_a.cpp — builds the cube, its uv table and edge flags, and checks
// them against the renderer's projection.
#include "object_a.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "direction/direction.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace tools::earthcube {
namespace {

[[noreturn]] void Die(const char* what, int detail) {
  std::fprintf(stderr, "cube check failed: %s (%d)\n", what, detail);
  std::exit(1);
}

IVec3 Add(IVec3 a, IVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
IVec3 Scale(IVec3 a, int s) { return {a.x * s, a.y * s, a.z * s}; }
// The content build's scaling: c -> (c * s) >> 8.
IVec3 Shrink(IVec3 a, int s) { return {(a.x * s) >> 8, (a.y * s) >> 8, (a.z * s) >> 8}; }

// The renderer's projection of one vertex through a 256 = 1.0 matrix (rows
// m[0..2], m[4..6], m[8..10]) at the emblem scene's centre and scale.
orbit::ScreenPoint Project(const std::array<int, 9>& m, IVec3 v) {
  const auto row = [&](int r) {
    return static_cast<std::int32_t>(
        (std::int64_t{m[3 * r]} * v.x + std::int64_t{m[3 * r + 1]} * v.y + std::int64_t{m[3 * r + 2]} * v.z) >> 8);
  };
  return orbit::ProjectPoint({row(0), row(1), row(2)}, orbit::kSceneProjectionScale, orbit::kSceneCentreX,
                             orbit::kSceneCentreY, orbit::kSceneScaleShift);
}

// The renderer's winding test: 1 when i, j, k run clockwise on the screen.
int Clockwise(const orbit::ScreenPoint& i, const orbit::ScreenPoint& j, const orbit::ScreenPoint& k) {
  const orbit::ScreenPoint p[3] = {i, j, k};
  return orbit::IsClockwise(p, 0, 1, 2);
}

}  // namespace

std::uint8_t StoredV(int vShown) { return static_cast<std::uint8_t>((-vShown - 2) & 0xFF); }
int ShownV(std::uint8_t stored) { return ((-static_cast<int>(stored)) - 2) & 0xFF; }

CubeObject BuildCube() {
  CubeObject cube;
  std::map<std::tuple<int, int, int>, int> index;
  auto vertexOf = [&](IVec3 p) {
    auto key = std::make_tuple(p.x, p.y, p.z);
    auto it = index.find(key);
    if (it != index.end()) return it->second;
    int n = static_cast<int>(cube.vertices.size());
    index.emplace(key, n);
    cube.vertices.push_back(p);
    return n;
  };

  for (int s = 0; s < 6; ++s) {
    const Side& side = kSides[s];
    IVec3 right = side.Right();
    // Grid point (i, j): i counts along `right` from the left edge, j counts
    // down from the top edge, both 0..3, as the side is seen from outside.
    auto point = [&](int i, int j) {
      return Add(Add(Scale(side.normal, kHalf), Scale(right, kCoord[i])), Scale(side.up, kCoord[3 - j]));
    };
    int u0 = side.column * kCell, v0 = side.row * kCell;
    Knots ku = side.KnotsU(), kv = side.KnotsV();
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        int tl = vertexOf(point(i, j)), tr = vertexOf(point(i + 1, j));
        int bl = vertexOf(point(i, j + 1)), br = vertexOf(point(i + 1, j + 1));
        int uL = u0 + ku[i], uR = u0 + ku[i + 1];
        int vT = v0 + kv[j], vB = v0 + kv[j + 1];
        // Clockwise as seen from outside: top-left, top-right, bottom-right,
        // then top-left, bottom-right, bottom-left. The diagonal tl-br is the
        // only inner edge.
        cube.faces.push_back({{tl, tr, br}, {uL, uR, uR}, {vT, vT, vB}, {1, 1, 0}, s});
        cube.faces.push_back({{tl, br, bl}, {uL, uR, uL}, {vT, vB, vB}, {0, 1, 1}, s});
      }
    }
  }
  return cube;
}

Bytes ObjectFileBytes(const CubeObject& cube) {
  Bytes out;
  for (char c : std::string("ZENCAD3D")) out.push_back(static_cast<std::uint8_t>(c));
  std::uint16_t n = static_cast<std::uint16_t>(cube.vertices.size() + 1);
  PutBE32(out, 8u * n);
  PutBE16(out, n);
  for (const IVec3& v : cube.vertices) {
    PutBE16(out, static_cast<std::uint16_t>(v.x));
    PutBE16(out, static_cast<std::uint16_t>(v.y));
    PutBE16(out, static_cast<std::uint16_t>(v.z));
    PutBE16(out, 0);  // tag
  }
  for (int i = 0; i < 4; ++i) PutBE16(out, 0);  // terminating entry
  PutBE32(out, static_cast<std::uint32_t>(cube.faces.size()));
  for (const CubeFace& f : cube.faces) {
    for (int c : f.corner) PutBE16(out, static_cast<std::uint16_t>(c));
    PutBE16(out, 0);  // material
  }
  return out;
}

Bytes UVTableBytes(const CubeObject& cube) {
  Bytes out;
  for (const CubeFace& f : cube.faces) {
    for (int k = 0; k < 3; ++k) {
      out.push_back(static_cast<std::uint8_t>(f.u[k]));
      out.push_back(StoredV(f.vShown[k]));
    }
  }
  return out;
}

Bytes EdgeFlagBytes(const CubeObject& cube) {
  Bytes out;
  for (const CubeFace& f : cube.faces) out.insert(out.end(), f.edge.begin(), f.edge.end());
  return out;
}

void CheckCubeOrDie(const CubeObject& cube) {
  if (cube.vertices.size() != 56) Die("vertex count", static_cast<int>(cube.vertices.size()));
  if (cube.faces.size() != 108) Die("face count", static_cast<int>(cube.faces.size()));
  for (const IVec3& v : cube.vertices) {
    if (CoordIndex(v.x) < 0 || CoordIndex(v.y) < 0 || CoordIndex(v.z) < 0) Die("coordinate", v.x);
  }
  if (ObjectFileBytes(cube).size() != 1338) Die("object size", static_cast<int>(ObjectFileBytes(cube).size()));

  // Closed, consistently wound surface: every directed edge once, its reverse once.
  std::set<std::pair<int, int>> directed;
  for (const CubeFace& f : cube.faces) {
    for (int k = 0; k < 3; ++k) {
      if (!directed.insert({f.corner[k], f.corner[(k + 1) % 3]}).second) Die("edge used twice", f.corner[k]);
    }
  }
  for (auto [a, b] : directed) {
    if (!directed.count({b, a})) Die("open edge", a);
  }

  // Outward winding: turn each side to face the viewer (+z, larger z nearer)
  // and to face away, project as the renderer does, at full size and at the
  // demo's scale 31/256. Facing faces must be clockwise, the others not.
  for (int scale : {256, 31}) {
    for (int s = 0; s < 6; ++s) {
      const Side& side = kSides[s];
      IVec3 e1 = Cross(side.up, side.normal);  // rows e1, up, n: det +1, n -> +z
      IVec3 e1Away = Cross(side.normal, side.up);  // rows e1', up, -n: det +1, n -> -z
      for (int away = 0; away < 2; ++away) {
        IVec3 r0 = away ? e1Away : e1, r2 = away ? Scale(side.normal, -1) : side.normal;
        std::array<int, 9> m = {r0.x * 256, r0.y * 256, r0.z * 256, side.up.x * 256, side.up.y * 256,
                                side.up.z * 256, r2.x * 256, r2.y * 256, r2.z * 256};
        for (const CubeFace& f : cube.faces) {
          if (f.side != s) continue;
          orbit::ScreenPoint p[3];
          for (int k = 0; k < 3; ++k) p[k] = Project(m, Shrink(cube.vertices[f.corner[k]], scale));
          int cw = Clockwise(p[0], p[1], p[2]);
          if (cw != (away ? 0 : 1)) Die(away ? "back face drawn" : "front face culled", s);
        }
      }
    }
    // Tumbled views: rotations about two axes; every face whose outward
    // normal points towards the eye (clearly, not edge-on) must be clockwise
    // and every face pointing away must not be.
    for (int step = 0; step < 24; ++step) {
      double a = 0.37 + step * 0.61, b = 0.21 + step * 0.43;
      double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
      // Ry(a) * Rx(b)
      double r[9] = {ca, sa * sb, sa * cb, 0, cb, -sb, -sa, ca * sb, ca * cb};
      std::array<int, 9> m;
      for (int k = 0; k < 9; ++k) m[k] = static_cast<int>(std::lround(r[k] * 256));
      for (const CubeFace& f : cube.faces) {
        IVec3 n = kSides[f.side].normal;
        IVec3 c = Shrink(cube.vertices[f.corner[0]], scale);
        double nz = r[6] * n.x + r[7] * n.y + r[8] * n.z;
        double nx = r[0] * n.x + r[1] * n.y + r[2] * n.z;
        double ny = r[3] * n.x + r[4] * n.y + r[5] * n.z;
        double px = (r[0] * c.x + r[1] * c.y + r[2] * c.z);
        double py = (r[3] * c.x + r[4] * c.y + r[5] * c.z);
        double pz = (r[6] * c.x + r[7] * c.y + r[8] * c.z);
        // Eye at the projection centre (0, 0, 2578.75) in transformed units.
        double towardsEye = (-px) * nx + (-py) * ny + (2578.75 - pz) * nz;
        double len = std::sqrt(px * px + py * py + (2578.75 - pz) * (2578.75 - pz));
        if (std::fabs(towardsEye) < 0.05 * len) continue;  // nearly edge-on
        orbit::ScreenPoint p[3];
        for (int k = 0; k < 3; ++k) p[k] = Project(m, Shrink(cube.vertices[f.corner[k]], scale));
        int cw = Clockwise(p[0], p[1], p[2]);
        if (cw != (towardsEye > 0 ? 1 : 0)) {
          std::fprintf(stderr, "side %d scale %d towards %f len %f cw %d\n", f.side, scale, towardsEye, len, cw);
          Die("winding under rotation", step);
        }
      }
    }
  }

  // uv inside each side's cell, margins kept; stored bytes reproduce them.
  for (const CubeFace& f : cube.faces) {
    const Side& side = kSides[f.side];
    for (int k = 0; k < 3; ++k) {
      int cu = f.u[k] - side.column * kCell, cv = f.vShown[k] - side.row * kCell;
      if (cu < 1 || cu > kCell - 1 || cv < 1 || cv > kCell - 1) Die("uv outside its cell", f.side);
      if (ShownV(StoredV(f.vShown[k])) != f.vShown[k]) Die("stored v", f.vShown[k]);
      // The uv of a corner names the texel that shows that corner's direction.
      IVec3 p = cube.vertices[f.corner[k]];
      direction d = CellDirection(side, cu, cv);
      double scale = 1280.0 / std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
      if (std::lround(d.x * scale) != p.x || std::lround(d.y * scale) != p.y || std::lround(d.z * scale) != p.z)
        Die("uv does not name the corner's direction", f.side);
    }
  }
  std::printf("cube: %zu vertices, %zu faces, winding and uv checked\n", cube.vertices.size(), cube.faces.size());
}

}  // namespace tools::earthcube
