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
// cell they sit at four texel positions, the knots. The texture is generated
// piecewise-linearly between the same knots, so the texel a vertex's uv names
// shows exactly the direction of that vertex, and the texels outside the
// outer knots (the margin) continue the globe beyond the side's edge.
//
// The affine sampler can run past a triangle's right-hand screen edge by up
// to one pixel's worth of texels: a fraction of a texel on a side seen face
// on, tens of texels on one seen nearly edge-on. Where a cell borders another
// cell the overrun picks up Earth colours (along row 0 even the right ones:
// +x, +z and -x meet there as on the cube), so a one-texel margin does. Where
// a cell borders the background (the grid's outer border; past row 0's top
// and column 0's left the coordinates wrap to row 255 and column 255) the
// margin is kOuterMargin texels: over random orientations at the demo's size
// that leaves background pixels in about 5 % of frames instead of about 28 %.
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
inline constexpr int kInnerMargin = 1;
inline constexpr int kOuterMargin = 6;
inline constexpr double kCentreLongitude = 0.0;  // degrees east at the +z side's centre

struct IVec3 {
  int x, y, z;
};
inline constexpr IVec3 Cross(IVec3 a, IVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline constexpr int Dot(IVec3 a, IVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

using Knots = std::array<int, 4>;

// Knots of one cell axis with the given margins before the first and after the last.
inline constexpr Knots MakeKnots(int low, int high) {
  int span = kCell - low - high;
  auto at = [&](int coord) { return low + (span * (coord + kHalf) + kHalf) / (2 * kHalf); };
  return {low, at(kCoord[1]), at(kCoord[2]), kCell - high};
}

struct Side {
  IVec3 normal;
  IVec3 up;
  int column, row;  // cell in the 3 x 2 grid
  IVec3 Right() const { return Cross(normal, up); }
  // Knots along the cell's columns (u, following `right`) and rows (v, following -up).
  Knots KnotsU() const {
    return MakeKnots(column == 0 ? kOuterMargin : kInnerMargin, column == kGridColumns - 1 ? kOuterMargin : kInnerMargin);
  }
  Knots KnotsV() const {
    return MakeKnots(row == 0 ? kOuterMargin : kInnerMargin, row == kGridRows - 1 ? kOuterMargin : kInnerMargin);
  }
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
inline double CellToSide(const Knots& knot, double t) {
  int k = t < knot[1] ? 0 : (t < knot[2] ? 1 : 2);
  double f = (t - knot[k]) / (knot[k + 1] - knot[k]);
  return (kCoord[k] + f * (kCoord[k + 1] - kCoord[k])) / kHalf;
}

// Index 0..3 of a cube coordinate in kCoord.
inline int CoordIndex(int c) {
  for (int i = 0; i < 4; ++i)
    if (kCoord[i] == c) return i;
  return -1;
}

struct direction {
  double x, y, z;
};

// Direction through the point at continuous texel position (s, t) of a cell.
inline direction CellDirection(const Side& side, double s, double t) {
  double a = CellToSide(side.KnotsU(), s);   // along right
  double b = -CellToSide(side.KnotsV(), t);  // along up
  IVec3 n = side.normal, u = side.up, r = side.Right();
  return {n.x + a * r.x + b * u.x, n.y + a * r.y + b * u.y, n.z + a * r.z + b * u.z};
}

// Latitude and longitude in degrees of a direction on the globe.
inline void ToLatLong(direction d, double* latitude, double* longitude) {
  constexpr double kDeg = 180.0 / 3.14159265358979323846;
  double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  *latitude = std::asin(d.y / len) * kDeg;
  double lon = std::atan2(-d.x, d.z) * kDeg + kCentreLongitude;
  while (lon >= 180.0) lon -= 360.0;
  while (lon < -180.0) lon += 360.0;
  *longitude = lon;
}

}  // namespace tools::earthcube
