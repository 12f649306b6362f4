// triangles.cpp — the fill entries, the shared edge set-up, the one edge walker
// and the two span routines (flat fill and texture copy).
//
// A triangle is sorted by row, and a long edge (top to bottom) is walked
// against a short side (top to middle, then middle to bottom) in 24.8 with a
// half-pixel offset; every row yT .. yB-1 becomes a Span handed to the fill
// mode's span routine, chosen at compile time. Edge positions and texture
// coordinates advance by wrapping 32-bit additions; rows outside the render
// target are not visited but skipped by the equal product (n additions of s
// wrap to n * s), so a huge triangle costs no more than the rows it covers on
// screen.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "raster/fixed_point.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

namespace orbit {
namespace raster_detail {

std::int32_t EdgeStep(std::int32_t dX, std::uint32_t dy) {
  const std::int32_t* table = raster.reciprocalTable;
  const std::int64_t recip = (dy < static_cast<std::uint32_t>(kReciprocalTableSize) && table != nullptr)
                                 ? table[dy]
                                 : static_cast<std::int64_t>(65536u / dy);
  // |dX * recip| < 2^47, and the shifted value always fits 32 bits.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(dX) * recip) >> 16);
}

TextureSteps TextureGradient(const Corner& top, const Corner& middle, const Corner& bottom) {
  // Gradients of u and v over the screen, 16.16: K = 2^21 / (twice the signed area).
  const std::int32_t dyTM = WrapSub(middle.y, top.y), dyTB = WrapSub(bottom.y, top.y);
  const std::int32_t dxTM = WrapSub(middle.x, top.x), dxTB = WrapSub(bottom.x, top.x);
  const std::int32_t duTM = WrapSub(middle.u, top.u), duTB = WrapSub(bottom.u, top.u);
  const std::int32_t dvTM = WrapSub(middle.v, top.v), dvTB = WrapSub(bottom.v, top.v);
  const std::int32_t d = WrapSub(WrapMul(dyTM, dxTB), WrapMul(dyTB, dxTM));
  if (d == 0) return TextureSteps{};
  const std::int32_t k = WrapDiv(1 << 21, d);
  TextureSteps s;
  s.valid = true;
  s.dudx = WrapMul(WrapSub(WrapMul(dyTM, duTB), WrapMul(dyTB, duTM)), k) >> 5;
  s.dvdx = WrapMul(WrapSub(WrapMul(dyTM, dvTB), WrapMul(dyTB, dvTM)), k) >> 5;
  s.dudy = WrapMul(WrapSub(WrapMul(duTM, dxTB), WrapMul(duTB, dxTM)), k) >> 5;
  s.dvdy = WrapMul(WrapSub(WrapMul(dvTM, dxTB), WrapMul(dxTM, dvTB)), k) >> 5;
  return s;
}

}  // namespace raster_detail

namespace {

using namespace raster_detail;

// One row to draw: inclusive columns, and for a texture copy the Fixed16_16
// texel position at the left column.
struct Span {
  std::int32_t left, right;
  std::int32_t u, v;
};

// The flat fill: one colour over the span, held to columns first..last.
struct FlatSpans {
  static constexpr bool kTextured = false;
  Colour565* target;
  Colour565 colour;
  std::int32_t first, last;

  void operator()(std::int32_t rowIndex, const Span& span) const {
    const std::int32_t left = std::max(span.left, first);
    const std::int32_t right = std::min(span.right, last);
    if (right < left) return;
    Colour565* out = target + rowIndex;
    std::fill(out + left, out + right + 1, colour);
  }
};

// The texture copy: texels along a constant step per column, held to columns
// first..last; a left end moved right by k columns starts k steps further along.
struct TexturedSpans {
  static constexpr bool kTextured = true;
  Colour565* target;
  const Colour565* texture;
  std::uint32_t du, dv;
  std::int32_t first, last;

  void operator()(std::int32_t rowIndex, const Span& span) const {
    std::int32_t left = span.left;
    const std::int32_t right = std::min(span.right, last);
    auto u = static_cast<std::uint32_t>(span.u);
    auto v = static_cast<std::uint32_t>(span.v);
    if (left < first) {
      const auto k = static_cast<std::uint32_t>(first) - static_cast<std::uint32_t>(left);
      u += k * du;
      v += k * dv;
      left = first;
    }
    if (right < left) return;
    Colour565* out = target + rowIndex;
    for (std::int32_t x = left; x <= right; ++x) {
      out[x] = texture[((v >> 8) & 0xFF00u) | ((u >> 16) & 0xFFu)];
      u += du;
      v += dv;
    }
  }
};

// One edge while walking: X in 24.8, and for the left edge of a textured
// triangle U and V in 16.16; each with its step per row.
struct Edge {
  std::int32_t x = 0, step = 0;
  std::int32_t u = 0, v = 0, du = 0, dv = 0;
};

// n rows at once: equal to n single steps, since the additions wrap.
template <bool kTextured>
inline void Advance(Edge& e, std::uint32_t n) {
  const auto nn = static_cast<std::int32_t>(n);
  e.x = WrapAdd(e.x, WrapMul(nn, e.step));
  if constexpr (kTextured) {
    e.u = WrapAdd(e.u, WrapMul(nn, e.du));
    e.v = WrapAdd(e.v, WrapMul(nn, e.dv));
  }
}

template <bool kTextured>
inline void StepRow(Edge& e) {
  e.x = WrapAdd(e.x, e.step);
  if constexpr (kTextured) {
    e.u = WrapAdd(e.u, e.du);
    e.v = WrapAdd(e.v, e.dv);
  }
}

// Draws `count` rows starting at `row` between the two edges (given at `row`),
// and leaves both edges advanced past them.
template <class Spans>
void WalkRows(std::int64_t row, std::uint32_t count, Edge& leftEdge, Edge& rightEdge, const Spans& spans) {
  constexpr bool kTextured = Spans::kTextured;
  if (count == 0) return;
  Edge left = leftEdge, right = rightEdge;
  const std::int64_t end = row + count;
  const std::int64_t first = std::max<std::int64_t>(row, 0);
  const std::int64_t stop = std::min<std::int64_t>(end, raster.height);
  if (first >= stop) {
    Advance<kTextured>(left, count);
    Advance<kTextured>(right, count);
  } else {
    Advance<kTextured>(left, static_cast<std::uint32_t>(first - row));
    Advance<kTextured>(right, static_cast<std::uint32_t>(first - row));
    const std::int32_t width = raster.width;
    auto rowIndex = static_cast<std::int32_t>(first * width);
    for (std::int64_t r = first; r < stop; ++r) {
      spans(rowIndex, Span{left.x >> Fixed24_8::kShift, right.x >> Fixed24_8::kShift, left.u, left.v});
      StepRow<kTextured>(left);
      StepRow<kTextured>(right);
      rowIndex = WrapAdd(rowIndex, width);
    }
    Advance<kTextured>(left, static_cast<std::uint32_t>(end - stop));
    Advance<kTextured>(right, static_cast<std::uint32_t>(end - stop));
  }
  leftEdge = left;
  rightEdge = right;
}

// Row distance between two sorted corners; exact for any pair of int32 rows.
inline std::uint32_t RowSpan(std::int32_t upper, std::int32_t lower) {
  return static_cast<std::uint32_t>(lower) - static_cast<std::uint32_t>(upper);
}

inline std::int32_t StepOrZero(std::int32_t dX, std::uint32_t dy) { return dy > 0 ? EdgeStep(dX, dy) : 0; }

// What both fills need from a triangle: its corners sorted by row (stable), the
// walking forms, the row counts of the two halves, the edge steps and which
// side the middle corner lies on.
struct EdgeSetup {
  Corner c[3];                       // top, middle, bottom, in pixels
  std::int32_t X[3], Y[3];           // the same in 24.8
  std::uint32_t rowsTM, rowsMB;
  std::int32_t sTM, sMB, sTB;
  bool middleLeft;
};

EdgeSetup SetUpEdges(const Corner& a, const Corner& b, const Corner& c) {
  EdgeSetup s;
  s.c[0] = a;
  s.c[1] = b;
  s.c[2] = c;
  if (s.c[0].y > s.c[1].y) std::swap(s.c[0], s.c[1]);
  if (s.c[0].y > s.c[2].y) std::swap(s.c[0], s.c[2]);
  if (s.c[1].y > s.c[2].y) std::swap(s.c[1], s.c[2]);
  for (int n = 0; n < 3; ++n) {
    s.X[n] = Fixed24_8::FromPixel(s.c[n].x);
    s.Y[n] = Fixed24_8::FromPixel(s.c[n].y);
  }
  s.rowsTM = RowSpan(s.c[0].y, s.c[1].y);
  s.rowsMB = RowSpan(s.c[1].y, s.c[2].y);
  s.sTM = StepOrZero(WrapSub(s.X[1], s.X[0]), s.rowsTM);
  s.sMB = StepOrZero(WrapSub(s.X[2], s.X[1]), s.rowsMB);
  s.sTB = StepOrZero(WrapSub(s.X[2], s.X[0]), s.rowsTM + s.rowsMB);
  // Whether the middle corner lies left of the long edge.
  bool middleLeft = (s.Y[0] == s.Y[1]) ? (s.X[1] < s.X[0]) : (s.sTM < s.sTB);
  if (s.Y[1] == s.Y[2]) middleLeft = (s.X[1] < s.X[2]);
  s.middleLeft = middleLeft;
  return s;
}

// Walks both halves of the triangle. `leftEdge(x, step, corner)` makes the edge
// that runs on the left from `corner` (it carries the texture coordinates);
// the right edge carries positions only.
template <class Spans, class LeftEdge>
void WalkTriangle(const EdgeSetup& s, const Spans& spans, LeftEdge leftEdge) {
  auto edge = [&](std::int32_t x, std::int32_t step, const Corner& from, bool onLeft) {
    return onLeft ? leftEdge(x, step, from) : Edge{x, step};
  };
  Edge longEdge = edge(s.X[0], s.sTB, s.c[0], !s.middleLeft);
  Edge shortSide = edge(s.X[0], s.sTM, s.c[0], s.middleLeft);
  Edge& left = s.middleLeft ? shortSide : longEdge;
  Edge& right = s.middleLeft ? longEdge : shortSide;
  WalkRows(s.c[0].y, s.rowsTM, left, right, spans);
  shortSide = edge(s.X[1], s.sMB, s.c[1], s.middleLeft);
  WalkRows(static_cast<std::int64_t>(s.c[0].y) + s.rowsTM, s.rowsMB, left, right, spans);
}

// The flat fill leaves the corners' x and y in the record sorted by row and in
// the 24.8 walking form (z, u and v stay where they were).
void FillFlat(RasterTriangle* t, std::int32_t first, std::int32_t last) {
  RasterVertex* p = t->p;
  const EdgeSetup s = SetUpEdges(Corner{p[0].x, p[0].y, 0, 0}, Corner{p[1].x, p[1].y, 0, 0},
                                 Corner{p[2].x, p[2].y, 0, 0});
  for (int n = 0; n < 3; ++n) {
    p[n].x = s.X[n];
    p[n].y = s.Y[n];
  }
  const FlatSpans spans{raster.renderTarget, static_cast<Colour565>(raster.drawColour), first, last};
  WalkTriangle(s, spans, [](std::int32_t x, std::int32_t step, const Corner&) { return Edge{x, step}; });
}

// The affine texture copy; the record is only read.
void FillTextured(const RasterTriangle* t, std::int32_t first, std::int32_t last) {
  const RasterVertex* p = t->p;
  if ((p[0].x == p[1].x && p[1].x == p[2].x) || (p[0].y == p[1].y && p[1].y == p[2].y)) return;
  const EdgeSetup s = SetUpEdges(Corner{p[0].x, p[0].y, p[0].u, p[0].v}, Corner{p[1].x, p[1].y, p[1].u, p[1].v},
                                 Corner{p[2].x, p[2].y, p[2].u, p[2].v});
  const TextureSteps g = TextureGradient(s.c[0], s.c[1], s.c[2]);
  if (!g.valid) return;
  const TexturedSpans spans{raster.renderTarget, raster.texture, static_cast<std::uint32_t>(g.dudx),
                            static_cast<std::uint32_t>(g.dvdx), first, last};
  // Along a left edge of step s, u and v change per row by the screen gradient
  // times s, plus their change down one row.
  WalkTriangle(s, spans, [&g](std::int32_t x, std::int32_t step, const Corner& from) {
    return Edge{x,
                step,
                Fixed16_16::FromInt(from.u),
                Fixed16_16::FromInt(from.v),
                WrapAdd(WrapMul(g.dudx, step) >> 8, g.dudy),
                WrapAdd(WrapMul(g.dvdx, step) >> 8, g.dvdy)};
  });
}

// Fills by the current material's mode, writing only columns first..last.
void FillByMode(RasterTriangle* t, std::int32_t first, std::int32_t last) {
  const std::int32_t mode = MaterialModeOf(raster.currentMaterial);
  if (mode == kModeTextured) {
    if (raster.texture == nullptr) return;
    FillTextured(t, first, last);
  } else if (mode == kModeFlat || mode == kModeOutlined) {
    FillFlat(t, first, last);
  }
}

bool HasTarget() { return raster.renderTarget != nullptr && raster.width > 0 && raster.height > 0; }

}  // namespace

void FillTriangle(RasterTriangle* triangle) {
  if (!HasTarget()) return;
  // Edge-step rounding can carry a span past the triangle's own columns; the
  // unclipped spans are held to the bounding box (and so to the target).
  const RasterVertex* p = triangle->p;
  const std::int32_t left = std::min({p[0].x, p[1].x, p[2].x});
  const std::int32_t right = std::max({p[0].x, p[1].x, p[2].x});
  FillByMode(triangle, std::max(left, 0), std::min(right, raster.width - 1));
}

void FillTriangleClipped(RasterTriangle* triangle) {
  if (!HasTarget()) return;
  FillByMode(triangle, std::max(raster.clipLeft, 0), std::min(raster.clipRight, raster.width - 1));
}

}  // namespace orbit
