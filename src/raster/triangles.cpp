// triangles.cpp — the two triangle edge walkers (flat and affine-textured) and
// their span routines.
//
// Both walkers sort the corners by row, walk a long edge (top to bottom) against
// a short side (top to middle, then middle to bottom) in 24.8 with a half-pixel
// offset, and hand every row yT .. yB-1 to a span routine. Edge positions and
// texture coordinates advance by wrapping 32-bit additions; rows outside the
// render target are not visited but skipped by the equal product
// (n additions of s wrap to n * s), so a huge triangle costs no more than the
// rows it covers on screen.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "raster/fixed_point.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

namespace orbit::raster_detail {

std::int32_t EdgeStep(std::int32_t dX, std::uint32_t dy) {
  const std::int32_t* table = Raster.reciprocalTable;
  const std::int64_t recip = (dy < static_cast<std::uint32_t>(kReciprocalTableSize) && table != nullptr)
                                 ? table[dy]
                                 : static_cast<std::int64_t>(65536u / dy);
  // |dX * recip| < 2^47, and the shifted value always fits 32 bits.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(dX) * recip) >> 16);
}

namespace {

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
template <bool kTextured>
void WalkRows(std::int64_t row, std::uint32_t count, Edge& left, Edge& right, SpanRoutine span) {
  if (count == 0) return;
  const std::int64_t end = row + count;
  const std::int64_t first = std::max<std::int64_t>(row, Window.rowFirst);
  const std::int64_t stop = std::min<std::int64_t>(end, static_cast<std::int64_t>(Window.rowLast) + 1);
  if (first >= stop) {
    Advance<kTextured>(left, count);
    Advance<kTextured>(right, count);
    return;
  }
  Advance<kTextured>(left, static_cast<std::uint32_t>(first - row));
  Advance<kTextured>(right, static_cast<std::uint32_t>(first - row));
  const std::int32_t width = Raster.width;
  auto rowIndex = static_cast<std::int32_t>(first * width);
  for (std::int64_t r = first; r < stop; ++r) {
    Raster.spanLeft = left.x >> Fixed24_8::kShift;
    Raster.spanRight = right.x >> Fixed24_8::kShift;
    if constexpr (kTextured) {
      Raster.spanU = left.u;
      Raster.spanV = left.v;
    }
    span(rowIndex);
    StepRow<kTextured>(left);
    StepRow<kTextured>(right);
    rowIndex = WrapAdd(rowIndex, width);
  }
  Advance<kTextured>(left, static_cast<std::uint32_t>(end - stop));
  Advance<kTextured>(right, static_cast<std::uint32_t>(end - stop));
}

// Row distance between two sorted corners; exact for any pair of int32 rows.
inline std::uint32_t RowSpan(std::int32_t upper, std::int32_t lower) {
  return static_cast<std::uint32_t>(lower) - static_cast<std::uint32_t>(upper);
}

inline std::int32_t StepOrZero(std::int32_t dX, std::uint32_t dy) { return dy > 0 ? EdgeStep(dX, dy) : 0; }

// Whether the middle corner lies left of the long edge, from the walking forms.
inline bool MiddleIsLeft(std::int32_t XT, std::int32_t YT, std::int32_t XM, std::int32_t YM,
                         std::int32_t XB, std::int32_t YB, std::int32_t sTM, std::int32_t sTB) {
  bool middleLeft = (YT == YM) ? (XM < XT) : (sTM < sTB);
  if (YM == YB) middleLeft = (XM < XB);
  return middleLeft;
}

inline void FillRun(std::int32_t rowIndex, std::int32_t left, std::int32_t right) {
  Colour565* out = Raster.renderTarget + rowIndex;
  std::fill(out + left, out + right + 1, static_cast<Colour565>(Raster.drawColour));
}

// Copies texels to columns [left, right] ∩ [first, last]; a left end moved right
// by k columns starts k texel steps further along.
inline void CopyRun(std::int32_t rowIndex, std::int32_t first, std::int32_t last) {
  std::int32_t left = Raster.spanLeft;
  const std::int32_t right = std::min(Raster.spanRight, last);
  auto u = static_cast<std::uint32_t>(Raster.spanU);
  auto v = static_cast<std::uint32_t>(Raster.spanV);
  const auto du = static_cast<std::uint32_t>(Raster.spanDuDx);
  const auto dv = static_cast<std::uint32_t>(Raster.spanDvDx);
  if (left < first) {
    const auto k = static_cast<std::uint32_t>(first) - static_cast<std::uint32_t>(left);
    u += k * du;
    v += k * dv;
    left = first;
  }
  if (right < left) return;
  Colour565* out = Raster.renderTarget + rowIndex;
  const Colour565* texture = Raster.textureB;
  for (std::int32_t x = left; x <= right; ++x) {
    out[x] = texture[((v >> 8) & 0xFF00u) | ((u >> 16) & 0xFFu)];
    u += du;
    v += dv;
  }
}

}  // namespace

// --- flat ------------------------------------------------------------------------

void WalkFlatTriangle(std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1,
                      std::int32_t* x2, std::int32_t* y2, SpanRoutine span) {
  auto order = [](std::int32_t* xa, std::int32_t* ya, std::int32_t* xb, std::int32_t* yb) {
    if (*ya > *yb) {
      std::swap(*xa, *xb);
      std::swap(*ya, *yb);
    }
  };
  order(x0, y0, x1, y1);
  order(x0, y0, x2, y2);
  order(x1, y1, x2, y2);

  const std::int32_t yT = *y0;
  const std::uint32_t dyTM = RowSpan(*y0, *y1), dyMB = RowSpan(*y1, *y2);
  for (std::int32_t* c : {x0, y0, x1, y1, x2, y2}) *c = Fixed24_8::FromPixel(*c);
  const std::int32_t XT = *x0, YT = *y0, XM = *x1, YM = *y1, XB = *x2, YB = *y2;

  const std::int32_t sTM = StepOrZero(WrapSub(XM, XT), dyTM);
  const std::int32_t sMB = StepOrZero(WrapSub(XB, XM), dyMB);
  const std::int32_t sTB = StepOrZero(WrapSub(XB, XT), dyTM + dyMB);
  const bool middleLeft = MiddleIsLeft(XT, YT, XM, YM, XB, YB, sTM, sTB);

  Edge longEdge{XT, sTB};
  Edge shortSide{XT, sTM};
  Edge& left = middleLeft ? shortSide : longEdge;
  Edge& right = middleLeft ? longEdge : shortSide;
  WalkRows<false>(yT, dyTM, left, right, span);
  shortSide = Edge{XM, sMB};
  WalkRows<false>(static_cast<std::int64_t>(yT) + dyTM, dyMB, left, right, span);
}

void SpanFlat(std::int32_t rowIndex) {
  const std::int32_t left = std::max(Raster.spanLeft, Window.bboxFirst);
  const std::int32_t right = std::min(Raster.spanRight, Window.bboxLast);
  if (right < left) return;
  FillRun(rowIndex, left, right);
}

void SpanFlatClipped(std::int32_t rowIndex) {
  Raster.spanLeft = std::max(Raster.spanLeft, Window.clipFirst);
  Raster.spanRight = std::min(Raster.spanRight, Window.clipLast);
  if (Raster.spanRight < Raster.spanLeft) return;
  FillRun(rowIndex, Raster.spanLeft, Raster.spanRight);
}

// --- textured --------------------------------------------------------------------

void WalkTexturedTriangle(const RasterTriangle* triangle, SpanRoutine span) {
  struct Corner {
    std::int32_t x, y, u, v;
  };
  Corner c[3];
  for (int n = 0; n < 3; ++n) {
    const RasterVertex& p = triangle->p[n];
    c[n] = Corner{p.x, p.y, p.u, p.v};
  }
  if ((c[0].x == c[1].x && c[1].x == c[2].x) || (c[0].y == c[1].y && c[1].y == c[2].y)) return;
  if (c[0].y > c[1].y) std::swap(c[0], c[1]);
  if (c[0].y > c[2].y) std::swap(c[0], c[2]);
  if (c[1].y > c[2].y) std::swap(c[1], c[2]);
  const Corner& T = c[0];
  const Corner& M = c[1];
  const Corner& B = c[2];

  // Gradients of u and v over the screen, 16.16: K = 2^21 / (twice the signed area).
  const std::int32_t dyTM = WrapSub(M.y, T.y), dyTB = WrapSub(B.y, T.y);
  const std::int32_t dxTM = WrapSub(M.x, T.x), dxTB = WrapSub(B.x, T.x);
  const std::int32_t duTM = WrapSub(M.u, T.u), duTB = WrapSub(B.u, T.u);
  const std::int32_t dvTM = WrapSub(M.v, T.v), dvTB = WrapSub(B.v, T.v);
  const std::int32_t d = WrapSub(WrapMul(dyTM, dxTB), WrapMul(dyTB, dxTM));
  if (d == 0) return;
  const std::int32_t k = WrapDiv(1 << 21, d);
  const std::int32_t dudx = WrapMul(WrapSub(WrapMul(dyTM, duTB), WrapMul(dyTB, duTM)), k) >> 5;
  const std::int32_t dvdx = WrapMul(WrapSub(WrapMul(dyTM, dvTB), WrapMul(dyTB, dvTM)), k) >> 5;
  const std::int32_t dudy = WrapMul(WrapSub(WrapMul(duTM, dxTB), WrapMul(duTB, dxTM)), k) >> 5;
  const std::int32_t dvdy = WrapMul(WrapSub(WrapMul(dvTM, dxTB), WrapMul(dxTM, dvTB)), k) >> 5;
  Raster.spanDuDx = dudx;
  Raster.spanDvDx = dvdx;

  const std::int32_t XT = Fixed24_8::FromPixel(T.x), YT = Fixed24_8::FromPixel(T.y);
  const std::int32_t XM = Fixed24_8::FromPixel(M.x), YM = Fixed24_8::FromPixel(M.y);
  const std::int32_t XB = Fixed24_8::FromPixel(B.x), YB = Fixed24_8::FromPixel(B.y);
  const std::uint32_t rowsTM = RowSpan(T.y, M.y), rowsMB = RowSpan(M.y, B.y);
  const std::int32_t sTM = StepOrZero(WrapSub(XM, XT), rowsTM);
  const std::int32_t sMB = StepOrZero(WrapSub(XB, XM), rowsMB);
  const std::int32_t sTB = StepOrZero(WrapSub(XB, XT), rowsTM + rowsMB);
  const bool middleLeft = MiddleIsLeft(XT, YT, XM, YM, XB, YB, sTM, sTB);

  // The left edge carries u and v; along an edge of step s they change per row
  // by the screen gradient times s, plus their change down one row.
  auto leftEdge = [&](std::int32_t x, std::int32_t s, const Corner& from) {
    return Edge{x,
                s,
                Fixed16_16::FromInt(from.u),
                Fixed16_16::FromInt(from.v),
                WrapAdd(WrapMul(dudx, s) >> 8, dudy),
                WrapAdd(WrapMul(dvdx, s) >> 8, dvdy)};
  };
  const std::int64_t middleRow = static_cast<std::int64_t>(T.y) + rowsTM;
  if (middleLeft) {
    Edge right{XT, sTB};
    Edge left = leftEdge(XT, sTM, T);
    WalkRows<true>(T.y, rowsTM, left, right, span);
    left = leftEdge(XM, sMB, M);
    WalkRows<true>(middleRow, rowsMB, left, right, span);
  } else {
    Edge left = leftEdge(XT, sTB, T);
    Edge right{XT, sTM};
    WalkRows<true>(T.y, rowsTM, left, right, span);
    right = Edge{XM, sMB};
    WalkRows<true>(middleRow, rowsMB, left, right, span);
  }
}

void SpanCopyB(std::int32_t rowIndex) { CopyRun(rowIndex, Window.bboxFirst, Window.bboxLast); }

void SpanCopyBClipped(std::int32_t rowIndex) { CopyRun(rowIndex, Window.clipFirst, Window.clipLast); }

}  // namespace orbit::raster_detail
