// cube_layout.h — how the Earth texture and the cube's faces fit together.
//
// The texture holds the six sides of an unfolded cube as a 3 x 2 grid of
// 85 x 85-texel cells (texels 0..254, 0..169); every other texel is one
// light-blue background index. Row 0 is an equatorial strip (+x, +z, -x),
// row 1 holds -z, the north cap (+y) and the south cap (-y).
//
// Each side has an outward normal n, an "up" vector and right = n x up. The
// renderer draws a transformed x to the LEFT of the centre (screen X = -x),
// so n x up is what a viewer sees as "right" when the side faces them. The
// Earth is laid on the cube as seen from outside, north up: the longitude of
// a direction d is atan2(-d.x, d.z) + kCentreLongitude, its latitude
// asin(d.y / |d|). A side's cell shows it as seen from outside: cell column
// grows along `right`, cell row grows along -up.
//
// Cube coordinates along every axis are {-1280, -424, 424, 1280}. Inside a
// cell they sit at the texel positions kKnot = {1, 29, 56, 84}: a one-texel
// margin on each side keeps the affine sampler inside the cell, and the
// texture is generated piecewise-linearly between the same knots, so the
// texel a vertex's uv names shows exactly the direction of that vertex.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace tools::earthcube {

inline constexpr int kCell = 85;             // texels per cell side
inline constexpr int kGridColumns = 3;
inline constexpr int kGridRows = 2;
inline constexpr int kHalf = 1280;           // cube half size in model units
inline constexpr std::array<int, 4> kCoord = {-1280, -424, 424, 1280};
inline constexpr std::array<int, 4> kKnot = {1, 29, 56, 84};
inline constexpr double kCentreLongitude = 0.0;  // degrees east at the +z side's centre

struct IVec3 {
  int x, y, z;
};
inline constexpr IVec3 Cross(IVec3 a, IVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline constexpr int Dot(IVec3 a, IVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Side {
  IVec3 normal;
  IVec3 up;
  int column, row;  // cell in the 3 x 2 grid
  IVec3 Right() const { return Cross(normal, up); }
};

inline constexpr std::array<Side, 6> kSides = {{
    {{1, 0, 0}, {0, 1, 0}, 0, 0},    // +x: longitude centre - 90
    {{0, 0, 1}, {0, 1, 0}, 1, 0},    // +z: longitude centre
    {{-1, 0, 0}, {0, 1, 0}, 2, 0},   // -x: longitude centre + 90
    {{0, 0, -1}, {0, 1, 0}, 0, 1},   // -z: longitude centre + 180
    {{0, 1, 0}, {0, 0, -1}, 1, 1},   // +y: north cap, its bottom edge meets +z
    {{0, -1, 0}, {0, 0, 1}, 2, 1},   // -y: south cap, its top edge meets +z
}};

// Texel position (continuous, within a cell) -> side coordinate in -1..1,
// piecewise linear through the knots and extended linearly beyond them.
inline double CellToSide(double t) {
  int k = t < kKnot[1] ? 0 : (t < kKnot[2] ? 1 : 2);
  double f = (t - kKnot[k]) / (kKnot[k + 1] - kKnot[k]);
  return (kCoord[k] + f * (kCoord[k + 1] - kCoord[k])) / kHalf;
}

// Index 0..3 of a cube coordinate in kCoord.
inline int CoordIndex(int c) {
  for (int i = 0; i < 4; ++i)
    if (kCoord[i] == c) return i;
  return -1;
}

struct Direction {
  double x, y, z;
};

// Direction through the point at continuous texel position (s, t) of a cell.
inline Direction CellDirection(const Side& side, double s, double t) {
  double a = CellToSide(s);   // along right
  double b = -CellToSide(t);  // along up
  IVec3 n = side.normal, u = side.up, r = side.Right();
  return {n.x + a * r.x + b * u.x, n.y + a * r.y + b * u.y, n.z + a * r.z + b * u.z};
}

// Latitude and longitude in degrees of a direction on the globe.
inline void ToLatLong(Direction d, double* latitude, double* longitude) {
  constexpr double kDeg = 180.0 / 3.14159265358979323846;
  double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  *latitude = std::asin(d.y / len) * kDeg;
  double lon = std::atan2(-d.x, d.z) * kDeg + kCentreLongitude;
  while (lon >= 180.0) lon -= 360.0;
  while (lon < -180.0) lon += 360.0;
  *longitude = lon;
}

}  // namespace tools::earthcube
