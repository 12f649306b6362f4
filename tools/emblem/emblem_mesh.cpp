// emblem_mesh.cpp — ear clipping, extrusion, checks and serialisation.
#include "emblem_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "direction/direction.h"
#include "objects3d/pipeline.h"

namespace emblem {
namespace {

// Prints the check name and two diagnostic numbers, then exits with status 1.
[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "emblem check failed: %s (%ld, %ld)\n", what, a, b);
  std::exit(1);
}

// z component of (a - o) x (b - o). It is positive when o, a, b turn counter-clockwise: o = (0,0),
// a = (1,0), b = (0,1) gives 1.
std::int64_t Cross(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Inside or on the boundary of the counter-clockwise triangle abc.
bool InTriangle(const Point& p, const Point& a, const Point& b, const Point& c) {
  // Points on an edge count as inside, so a vertex touching a candidate ear's edge also blocks
  // that ear.
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

double MinAngle(const Point& a, const Point& b, const Point& c) {
  auto angle = [](const Point& o, const Point& p, const Point& q) {
    const double ux = double(p.x - o.x), uy = double(p.y - o.y);
    const double vx = double(q.x - o.x), vy = double(q.y - o.y);
    // The cosine is clamped to [-1, 1] so rounding cannot push acos out of its domain.
    return std::acos(std::fmax(-1.0, std::fmin(1.0, (ux * vx + uy * vy) / std::hypot(ux, uy) / std::hypot(vx, vy))));
  };
  return std::fmin(angle(a, b, c), std::fmin(angle(b, c, a), angle(c, a, b)));
}

// Ear clipping of a simple counter-clockwise polygon without holes. Of all
// valid ears the one with the widest smallest angle goes first, which keeps the
// caps free of needle triangles. Returns n - 2 triangles of local indices.
std::vector<std::array<int, 3>> Triangulate(const Polygon& poly) {
  // ring holds the indices of the vertices not yet clipped, in polygon order.
  std::vector<int> ring(poly.size());
  for (std::size_t i = 0; i < poly.size(); ++i) ring[i] = static_cast<int>(i);
  std::vector<std::array<int, 3>> tris;
  while (ring.size() > 3) {
    int best = -1;
    double bestAngle = -1;
    const int n = static_cast<int>(ring.size());
    for (int i = 0; i < n; ++i) {
      const int ia = ring[(i + n - 1) % n], ib = ring[i], ic = ring[(i + 1) % n];
      const Point &a = poly[ia], &b = poly[ib], &c = poly[ic];
      // Only a strictly convex corner of a counter-clockwise polygon can be an ear.
      if (Cross(a, b, c) <= 0) continue;  // reflex or straight: no ear
      bool empty = true;
      for (int j = 0; j < n && empty; ++j) {
        const int iv = ring[j];
        if (iv == ia || iv == ib || iv == ic) continue;
        // Any other remaining vertex inside or on the candidate triangle rules it out.
        if (InTriangle(poly[iv], a, b, c)) empty = false;
      }
      if (!empty) continue;
      const double m = MinAngle(a, b, c);
      // The strict comparison means that, on equal angles, the earliest ring position wins.
      if (m > bestAngle) bestAngle = m, best = i;
    }
    // Exits rather than returning a partial cap.
    if (best < 0) Fail("no ear found", static_cast<long>(ring.size()));
    // Keeping the order previous, ear, next keeps the triangle counter-clockwise like the polygon.
    // A square clips one ear here and leaves the last triangle, giving n - 2 = 2 triangles.
    tris.push_back({ring[(best + n - 1) % n], ring[best], ring[(best + 1) % n]});
    ring.erase(ring.begin() + best);
  }
  // The final three vertices must also turn strictly counter-clockwise.
  if (Cross(poly[ring[0]], poly[ring[1]], poly[ring[2]]) <= 0) Fail("degenerate last triangle");
  tris.push_back({ring[0], ring[1], ring[2]});
  return tris;
}

// Shoelace sum taken through Cross about the origin; it is positive for counter-clockwise
// polygons. The square (0,0), (1,0), (1,1), (0,1) gives 2.
std::int64_t TwiceArea(const Polygon& p) {
  std::int64_t a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) a += Cross({0, 0}, p[i], p[(i + 1) % p.size()]);
  return a;
}

// Closest distance from the origin to the segment ab in the plane.
double SegmentDistance(const Point& a, const Point& b) {
  const double ax = double(a.x), ay = double(a.y), dx = double(b.x - a.x), dy = double(b.y - a.y);
  const double len2 = dx * dx + dy * dy;
  // t is the origin's projection onto the segment, clamped to its ends. A zero-length segment
  // gives the distance to a.
  double t = len2 > 0 ? -(ax * dx + ay * dy) / len2 : 0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(ax + t * dx, ay + t * dy);
}

int Sign(std::int64_t v) { return (v > 0) - (v < 0); }

// Proper or touching intersection of two closed segments.
bool SegmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d) {
  const int d1 = Sign(Cross(a, b, c)), d2 = Sign(Cross(a, b, d));
  const int d3 = Sign(Cross(c, d, a)), d4 = Sign(Cross(c, d, b));
  // The segments cross when each one's endpoints lie strictly on opposite sides of the other.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  auto on = [](const Point& p, const Point& q, const Point& r) {  // r on segment pq, given collinear
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  // Otherwise they meet only where an endpoint is collinear with, and within, the other segment.
  // This includes a shared corner, which is why CheckSlab skips neighbouring edges.
  return (d1 == 0 && on(a, b, c)) || (d2 == 0 && on(a, b, d)) || (d3 == 0 && on(c, d, a)) ||
         (d4 == 0 && on(c, d, b));
}

Vertex Sub(const Vertex& a, const Vertex& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vertex CrossV(const Vertex& a, const Vertex& b) {
  // Right-handed integer cross product, so (b - a) x (c - a) follows the face's corner order.
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
std::int64_t Dot(const Vertex& a, const Vertex& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A rotation that turns direction n towards the viewer (+z).
Rotation FacingViewer(const Vertex& n) {
  const double len = std::sqrt(double(Dot(n, n)));
  // Normalises n; n must not be the zero vector.
  const double nx = double(n.x) / len, ny = double(n.y) / len, nz = double(n.z) / len;
  // Rodrigues' rotation taking n onto (0, 0, 1).
  const double c = nz;
  // Near n = -z, 1 + c approaches zero and the formula breaks down. A half turn about y maps (0,
  // 0, -1) onto (0, 0, 1) instead.
  if (c < -0.999999) return {-1, 0, 0, 0, 1, 0, 0, 0, -1};  // half turn about y
  const double kx = ny, ky = -nx;  // axis n x z (unnormalised, length = sin)
  const double f = 1 / (1 + c);
  // This is R = cI + [k]x + k k^T / (1 + c), with k = n x z = (ny, -nx, 0). For n = (1, 0, 0), it
  // gives rows {0,0,-1}, {0,1,0}, {1,0,0}, which send n to (0, 0, 1).
  return {c + kx * kx * f, kx * ky * f, ky, kx * ky * f, c + ky * ky * f, -kx, -ky, kx, c};
}

}  // namespace

ScreenXYZ ProjectLikeDemo(const Vertex& v, const Rotation& r) {
  const std::int32_t k = orbit::kEmblemScale;
  // Scales by kEmblemScale / 256 with an integer shift. The rotated result is rounded back to
  // integers before ProjectPoint, which gives the integer input the projection takes.
  const double x = double((v.x * k) >> 8), y = double((v.y * k) >> 8), z = double((v.z * k) >> 8);
  const auto px = static_cast<std::int32_t>(std::lround(r[0] * x + r[1] * y + r[2] * z));
  const auto py = static_cast<std::int32_t>(std::lround(r[3] * x + r[4] * y + r[5] * z));
  const auto pz = static_cast<std::int32_t>(std::lround(r[6] * x + r[7] * y + r[8] * z));
  return orbit::ProjectPoint({px, py, pz}, orbit::kSceneProjectionScale, orbit::kSceneCentreX, orbit::kSceneCentreY,
                             orbit::kSceneScaleShift);
}

bool DrawnClockwise(const ScreenXYZ& i, const ScreenXYZ& j, const ScreenXYZ& k) {
  const ScreenXYZ p[3] = {i, j, k};
  // A nonzero result from the pipeline's own winding test means the demo draws the face.
  return orbit::IsClockwise(p, 0, 1, 2) != 0;
}

Slab BuildSlab(const std::vector<Polygon>& outlines) {
  Slab s;
  s.outlines = outlines;
  std::vector<int> first;
  for (const Polygon& p : outlines) {
    first.push_back(static_cast<int>(s.vertices.size()));
    // Front vertices come piece by piece in outline order at z = +kHalfDepth, and first[p] records
    // where each piece starts.
    for (const Point& q : p) s.vertices.push_back({q.x, q.y, kHalfDepth});
  }
  const int back = static_cast<int>(s.vertices.size());
  // Each back vertex sits exactly `back` indices after its front twin, at z = -kHalfDepth.
  for (int i = 0; i < back; ++i) s.vertices.push_back({s.vertices[i].x, s.vertices[i].y, -kHalfDepth});

  std::vector<std::vector<std::array<int, 3>>> caps;
  // Each outline is triangulated once, and the result serves both caps.
  for (const Polygon& p : outlines) caps.push_back(Triangulate(p));
  for (std::size_t p = 0; p < outlines.size(); ++p)
    for (const auto& t : caps[p])
      s.faces.push_back({{first[p] + t[0], first[p] + t[1], first[p] + t[2]}, 0, {0, 0, 0}, FaceKind::kFrontCap,
                         {0, 0, 1}});
  for (std::size_t p = 0; p < outlines.size(); ++p)
    for (const auto& t : caps[p])
      s.faces.push_back({{back + first[p] + t[0], back + first[p] + t[2], back + first[p] + t[1]}, 0, {0, 0, 0},
                         FaceKind::kBackCap, {0, 0, -1}});
  // Side quads: front i, front i+1, back i+1, back i. The diagonal runs from
  // front i to back i+1 and is never outlined.
  for (std::size_t p = 0; p < outlines.size(); ++p) {
    const int n = static_cast<int>(outlines[p].size());
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      const int fi = first[p] + i, fj = first[p] + j, bi = back + fi, bj = back + fj;
      const Point &a = outlines[p][i], &b = outlines[p][j];
      // For a counter-clockwise outline, the direction (dy, -dx) points out of the piece. The edge
      // (0,0) to (1,0) along a square's bottom gives (0, -1).
      const Vertex out = {b.y - a.y, a.x - b.x, 0};  // right of a counter-clockwise edge
      // Flags follow the corner order. The first triangle flags front i to back i and back i to
      // back i+1; the second flags back i+1 to front i+1 and front i+1 to front i. The diagonal
      // edge in each is unflagged.
      s.faces.push_back({{fi, bi, bj}, 1, {1, 1, 0}, FaceKind::kSide, out});
      s.faces.push_back({{fi, bj, fj}, 1, {0, 1, 1}, FaceKind::kSide, out});
    }
  }
  return s;
}

void CheckSlab(const Slab& s) {
  // Counts.
  std::size_t outlineVertices = 0;
  for (const Polygon& p : s.outlines) outlineVertices += p.size();
  if (s.outlines.size() != kPieceCount || outlineVertices != kOutlineVertexCount) Fail("piece count");
  // 404 vertices is twice 202. The faces are 2 x (202 - 2 x 14) = 348 cap triangles plus 2 x 202 =
  // 404 side triangles, 752 in all.
  if (s.vertices.size() != 404 || s.faces.size() != 752) Fail("mesh size", long(s.vertices.size()), long(s.faces.size()));
  int caps = 0, sides = 0;
  for (const Face& f : s.faces) (f.material == 0 ? caps : sides)++;
  if (caps != 348 || sides != 404) Fail("materials", caps, sides);

  // Extents, reached exactly.
  std::int64_t minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
  for (const Vertex& v : s.vertices) {
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
  }
  if (minX != -kExtentX || maxX != kExtentX || minY != -kExtentY || maxY != kExtentY || minZ != -kHalfDepth ||
      maxZ != kHalfDepth)
    Fail("extents", long(minX), long(maxY));

  // Simple, disjoint outlines: no two edges meet except neighbours at their
  // shared corner.
  struct Edge {
    Point a, b;
    int piece, index;
  };
  std::vector<Edge> edges;
  for (std::size_t p = 0; p < s.outlines.size(); ++p) {
    const Polygon& poly = s.outlines[p];
    if (TwiceArea(poly) <= 0) Fail("outline not counter-clockwise", long(p));
    for (std::size_t i = 0; i < poly.size(); ++i)
      edges.push_back({poly[i], poly[(i + 1) % poly.size()], int(p), int(i)});
  }
  // Every pair of edges is tested. Neighbours within a piece are skipped because their shared
  // corner counts as a meeting; any other contact, including one between pieces, fails.
  for (std::size_t e = 0; e < edges.size(); ++e)
    for (std::size_t f = e + 1; f < edges.size(); ++f) {
      const Edge &a = edges[e], &b = edges[f];
      if (a.piece == b.piece) {
        const int n = int(s.outlines[a.piece].size());
        if ((a.index + 1) % n == b.index || (b.index + 1) % n == a.index) continue;
      }
      if (SegmentsMeet(a.a, a.b, b.a, b.b)) Fail("outline edges meet", a.piece, b.piece);
    }

  // Caps tile their outlines exactly; every face keeps clear of the z axis.
  double nearest = 1e9;
  // Each front cap triangle is credited to the piece whose outline holds a vertex at its first
  // corner's (x, y). The summed twice-areas must equal the outline's own, which also catches a
  // reversed triangle.
  for (std::size_t p = 0; p < s.outlines.size(); ++p) {
    std::int64_t sum = 0;
    for (const Face& f : s.faces) {
      if (f.kind != FaceKind::kFrontCap) continue;
      const Vertex &a = s.vertices[f.corner[0]], &b = s.vertices[f.corner[1]], &c = s.vertices[f.corner[2]];
      for (const Point& q : s.outlines[p])
        if (q.x == a.x && q.y == a.y) sum += Cross({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
    }
    if (sum != TwiceArea(s.outlines[p])) Fail("cap area", long(p));
  }
  for (const Face& f : s.faces) {
    Point q[3];
    for (int i = 0; i < 3; ++i) q[i] = {s.vertices[f.corner[i]].x, s.vertices[f.corner[i]].y};
    // nearest tracks the closest that any face edge comes to the z axis in the (x, y) plane.
    for (int i = 0; i < 3; ++i) nearest = std::fmin(nearest, SegmentDistance(q[i], q[(i + 1) % 3]));
    // Edge distance alone would pass a cap triangle that surrounds the axis, so caps are also
    // tested for containing the origin. Back caps have their corners reordered back to
    // counter-clockwise for InTriangle.
    if (f.kind != FaceKind::kSide) {
      const Point o = {0, 0};
      const Point& a = q[0];
      const Point& b = f.kind == FaceKind::kFrontCap ? q[1] : q[2];
      const Point& c = f.kind == FaceKind::kFrontCap ? q[2] : q[1];
      if (InTriangle(o, a, b, c)) Fail("cap covers the axis");
    }
  }
  if (nearest < kClearance) Fail("clearance", long(nearest));

  // Winding: the right-handed normal of every face points outward, and the
  // demo's projection draws the face when it is turned towards the viewer and
  // culls it when turned away.
  for (std::size_t i = 0; i < s.faces.size(); ++i) {
    const Face& f = s.faces[i];
    const Vertex &a = s.vertices[f.corner[0]], &b = s.vertices[f.corner[1]], &c = s.vertices[f.corner[2]];
    // n must point along outward (positive dot product) and be parallel to it in x and y. Cap
    // normals must have no x or y part.
    const Vertex n = CrossV(Sub(b, a), Sub(c, a));
    if (Dot(n, f.outward) <= 0 || std::llabs(n.x * f.outward.y - n.y * f.outward.x) != 0 ||
        (f.kind != FaceKind::kSide && (n.x != 0 || n.y != 0)))
      Fail("normal not outward", long(i));
    // Each face is turned straight towards the viewer and then straight away, then projected like
    // the demo. It must be drawn in the first case and culled in the second.
    const Rotation toward = FacingViewer(f.outward);
    const Rotation away = FacingViewer({-f.outward.x, -f.outward.y, -f.outward.z});
    const ScreenXYZ pa = ProjectLikeDemo(a, toward), pb = ProjectLikeDemo(b, toward), pc = ProjectLikeDemo(c, toward);
    const ScreenXYZ qa = ProjectLikeDemo(a, away), qb = ProjectLikeDemo(b, away), qc = ProjectLikeDemo(c, away);
    if (!DrawnClockwise(pa, pb, pc)) Fail("face not drawn when facing the viewer", long(i));
    if (DrawnClockwise(qa, qb, qc)) Fail("face drawn when facing away", long(i));
  }

  // Outline flags: caps none; side quads their four edges, never the diagonal.
  for (const Face& f : s.faces) {
    if (f.kind != FaceKind::kSide) {
      if (f.edge[0] || f.edge[1] || f.edge[2]) Fail("cap with outline flags");
      continue;
    }
    for (int e = 0; e < 3; ++e) {
      const Vertex& p = s.vertices[f.corner[e]];
      const Vertex& q = s.vertices[f.corner[(e + 1) % 3]];
      // Vertical edges keep x and y, and front or back edges keep z. Only the quad diagonal
      // changes both, and that is the one edge that must stay unflagged.
      const bool diagonal = p.z != q.z && (p.x != q.x || p.y != q.y);
      if (f.edge[e] != (diagonal ? 0 : 1)) Fail("side outline flags");
    }
  }
  std::printf("emblem: %zu vertices, %zu faces, nearest approach to the axis %.1f\n", s.vertices.size(),
              s.faces.size(), nearest);
}

tools::Bytes ObjectFileBytes(const Slab& s) {
  tools::Bytes out = {'Z', 'E', 'N', 'C', 'A', 'D', '3', 'D'};
  // The vertex count plus one terminating entry, each 8 bytes. For 404 vertices, that is 405
  // entries, and the size field is 3240.
  const auto entries = static_cast<std::uint32_t>(s.vertices.size() + 1);
  tools::PutBE32(out, 8 * entries);
  tools::PutBE16(out, static_cast<std::uint16_t>(entries));
  for (const Vertex& v : s.vertices) {
    // Negative coordinates are written as 16-bit two's complement through the unsigned cast.
    tools::PutBE16(out, static_cast<std::uint16_t>(v.x));
    tools::PutBE16(out, static_cast<std::uint16_t>(v.y));
    tools::PutBE16(out, static_cast<std::uint16_t>(v.z));
    tools::PutBE16(out, 0);  // tag
  }
  for (int i = 0; i < 8; ++i) out.push_back(0);  // terminating entry
  // A face count, then three BE16 corner indices and a BE16 material per face.
  tools::PutBE32(out, static_cast<std::uint32_t>(s.faces.size()));
  for (const Face& f : s.faces) {
    for (int c : f.corner) tools::PutBE16(out, static_cast<std::uint16_t>(c));
    tools::PutBE16(out, static_cast<std::uint16_t>(f.material));
  }
  return out;
}

// Three bytes per face; byte k flags the edge from corner k to corner k+1. For 752 faces, that is
// 2256 bytes.
tools::Bytes EdgeFlagBytes(const Slab& s) {
  tools::Bytes out;
  for (const Face& f : s.faces)
    for (std::uint8_t e : f.edge) out.push_back(e);
  return out;
}

}  // namespace emblem
