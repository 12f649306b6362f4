// depth_clip.cpp — DrawTriangle: cuts a triangle at the far and near depth
// limits and hands the pieces to the fill entries.
//
// A cut point on the plane z = p is interpolated linearly in z for x and y, and
// through 256 * u / z and 256 * v / z for the texture coordinates. The products
// of a cut are formed wide enough never to overflow; where they fit 32 bits the
// result is the 32-bit one. Since the two ends of a cut edge lie on opposite
// sides of the plane (|t| <= |w| below), every interpolated value lies between
// the edge's end values and fits 32 bits again.
#include <cstdint>

#include "raster/raster.h"
#include "raster/raster_internal.h"

namespace orbit {
namespace {

__extension__ using Int128 = __int128;

// 256 * u / z in the form the cut interpolates: ((u * 256) * (65536 / z)) >> 16,
// with 65536 for z = 0; formed in 64 bits and kept as its low 32 bits.
std::int32_t OverDepth(std::int32_t coordinate, std::int32_t z) {
  const std::int64_t rz = (z == 0) ? 65536 : 65536 / static_cast<std::int64_t>(z);
  return static_cast<std::int32_t>((static_cast<std::int64_t>(coordinate) * 256 * rz) >> 16);
}

// a + ((b - a) * t) / w, division truncating toward zero.
std::int64_t Lerp(std::int64_t a, std::int64_t b, std::int64_t t, std::int64_t w) {
  return a + static_cast<std::int64_t>(static_cast<Int128>(b - a) * t / w);
}

// The point where the edge from a to b meets the plane z = p, computed from a.
RasterVertex Cut(const RasterVertex& a, const RasterVertex& b, std::int32_t p) {
  const std::int64_t t = static_cast<std::int64_t>(p) - a.z;
  const std::int64_t w = static_cast<std::int64_t>(b.z) - a.z;
  const std::int64_t uOverZ = Lerp(OverDepth(a.u, a.z), OverDepth(b.u, b.z), t, w);
  const std::int64_t vOverZ = Lerp(OverDepth(a.v, a.z), OverDepth(b.v, b.z), t, w);
  RasterVertex c;
  c.x = static_cast<std::int32_t>(Lerp(a.x, b.x, t, w));
  c.y = static_cast<std::int32_t>(Lerp(a.y, b.y, t, w));
  c.z = p;
  c.u = static_cast<std::int32_t>((uOverZ * p) >> 8);
  c.v = static_cast<std::int32_t>((vOverZ * p) >> 8);
  return c;
}

std::int32_t OutcodeOf(const RasterVertex& c) { return OutcodeXYZ(c.x, c.y, c.z); }

// The depth plane to cut at when every corner in `codes` lies beyond it, or
// false when they do not share one (the triangle then goes to the clipped fill
// as it is).
bool SharedPlane(std::int32_t codes, std::int32_t* plane) {
  if (codes & kOutFar) {
    *plane = raster.farLimit;
    return true;
  }
  if (codes & kOutNear) {
    *plane = raster.nearLimit;
    return true;
  }
  return false;
}

// The corners a pass cuts, from the outcodes of a triangle neither wholly in
// nor wholly out: one corner out (`out` is its index, `in` -1), or two out
// (`in` is the one kept, `out` -1).
struct CutCorners {
  int out, in;
};
CutCorners CornersToCut(std::int32_t o0, std::int32_t o1, std::int32_t o2) {
  if (o1 == 0 && o2 == 0) return {0, -1};
  if (o1 == 0) return o0 == 0 ? CutCorners{2, -1} : CutCorners{-1, 1};  // else P0 and P2 out
  if (o0 != 0) return {-1, 2};  // P0 and P1 out, P2 kept whatever its outcode
  if (o2 != 0) return {-1, 0};  // P1 and P2 out
  return {1, -1};
}

}  // namespace

// Each pass either fills, rejects, or replaces the record by a piece with fewer
// corners beyond a depth limit (a cut corner lies on its plane, which is inside
// the range when farLimit <= nearLimit), so at most three passes are made and the
// recursion, made only for the first piece of a one-corner cut, is one level deep.
void raster_detail::CutAtDepthLimits(RasterTriangle* triangle, FillEntry fill, FillEntry fillClipped) {
  // An empty depth range accepts no corner at all.
  if (raster.farLimit > raster.nearLimit) return;
  RasterVertex* p = triangle->p;
  for (;;) {
    const std::int32_t o0 = OutcodeOf(p[0]), o1 = OutcodeOf(p[1]), o2 = OutcodeOf(p[2]);
    if ((o0 | o1 | o2) == 0) {
      fill(triangle);
      return;
    }
    if ((o0 & o1 & o2) != 0) return;

    std::int32_t plane = 0;
    const auto [out, in] = CornersToCut(o0, o1, o2);
    if (out >= 0) {
      const std::int32_t codes[3] = {o0, o1, o2};
      if (!SharedPlane(codes[out], &plane)) {
        fillClipped(triangle);
        return;
      }
      // Corners in the order the pieces use them: the cut corner, then the two
      // others following it around the triangle.
      const RasterVertex a = p[out], next = p[(out + 1) % 3], prev = p[(out + 2) % 3];
      const RasterVertex toPrev = Cut(a, prev, plane);
      const RasterVertex toNext = Cut(a, next, plane);
      p[0] = toPrev;
      p[1] = next;
      p[2] = prev;
      CutAtDepthLimits(triangle, fill, fillClipped);
      p[0] = toNext;
      p[1] = next;
      p[2] = toPrev;
    } else {
      const std::int32_t codes[3] = {o0, o1, o2};
      const int first = (in + 1) % 3, second = (in + 2) % 3;
      if (!SharedPlane(codes[first] & codes[second] & (kOutFar | kOutNear), &plane)) {
        fillClipped(triangle);
        return;
      }
      // The kept corner, then the cuts towards the two corners following it.
      const RasterVertex a = p[in], b = p[first], c = p[second];
      p[0] = a;
      p[1] = Cut(a, b, plane);
      p[2] = Cut(a, c, plane);
    }
  }
}

void DrawTriangle(RasterTriangle* triangle) {
  raster_detail::CutAtDepthLimits(triangle, FillTriangle, FillTriangleClipped);
}

}  // namespace orbit
