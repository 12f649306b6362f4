// emblem_design.cpp — glyph outlines, ring layout and the fit to the model box.
#include "emblem_design.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace emblem {
namespace {

// Glyphs are drawn in letter units: 15 high, strokes 3 wide, corners cut by 1.5,
// stencil gaps 1 wide. u runs right, v up; outlines counter-clockwise.
struct UV {
  double u, v;
};
using Outline = std::vector<UV>;

struct Glyph {
  double width;
  std::vector<Outline> pieces;
};

constexpr double kGlyphHeight = 15.0;

Outline Mirrored(const Outline& o, double width) {
  Outline m;
  for (auto it = o.rbegin(); it != o.rend(); ++it) m.push_back({width - it->u, it->v});
  return m;
}

Glyph GlyphO() {
  Outline left = {{1.5, 0},  {4.5, 0},  {4.5, 3},    {3, 3}, {3, 12},
                  {4.5, 12}, {4.5, 15}, {1.5, 15}, {0, 13.5}, {0, 1.5}};
  return {10, {left, Mirrored(left, 10)}};
}

Glyph GlyphR() {
  Outline stem = {{0, 0}, {3, 0}, {3, 15}, {0, 15}};
  // Bowl, middle bar and diagonal leg; the bowl's counter opens to the gap.
  Outline bowl = {{4, 6},    {5.2, 6}, {7, 0},  {10.3, 0}, {8.5, 6}, {10, 7.5}, {10, 13.5},
                  {8.5, 15}, {4, 15},  {4, 12}, {7, 12},   {7, 9},   {4, 9}};
  return {10.3, {stem, bowl}};
}

Glyph GlyphB() {
  Outline stem = {{0, 0}, {3, 0}, {3, 15}, {0, 15}};
  Outline bowls = {{4, 0},  {8.5, 0},  {10, 1.5}, {10, 6}, {9, 7.5}, {10, 9}, {10, 13.5}, {8.5, 15}, {4, 15},
                   {4, 12}, {7, 12},   {7, 9},    {4, 9},  {4, 6},   {7, 6},  {7, 3},      {4, 3}};
  return {10, {stem, bowls}};
}

Glyph GlyphI() { return {3, {{{0, 0}, {3, 0}, {3, 15}, {0, 15}}}}; }

Glyph GlyphT() {
  return {10, {{{3.5, 0}, {6.5, 0}, {6.5, 12}, {10, 12}, {10, 15}, {0, 15}, {0, 12}, {3.5, 12}}}};
}

Glyph GlyphFive() {
  return {10, {{{0, 0}, {8.5, 0}, {10, 1.5}, {10, 7.5}, {8.5, 9}, {3, 9}, {3, 12},
                {10, 12}, {10, 15}, {0, 15}, {0, 6}, {7, 6}, {7, 3}, {0, 3}}}};
}

Glyph GlyphSix() {
  // Stem with top bar, split from the lower bowl by the stencil gap.
  Outline stem = {{1.5, 0}, {4, 0},   {4, 3},   {3, 3},   {3, 6},    {4, 6},    {4, 9},
                  {3, 9},   {3, 12},  {10, 12}, {10, 15}, {1.5, 15}, {0, 13.5}, {0, 1.5}};
  Outline bowl = {{5, 0}, {8.5, 0}, {10, 1.5}, {10, 7.5}, {8.5, 9}, {5, 9}, {5, 6}, {7, 6}, {7, 3}, {5, 3}};
  return {10, {stem, bowl}};
}

constexpr double kLetterSpacing = 2.5;  // letter units between glyphs

// The ring before the fit to the model box, in viewer coordinates (X right, Y up).
constexpr double kInnerRadius = 1880.0;
constexpr double kOuterRadius = 2680.0;
constexpr double kUnit = (kOuterRadius - kInnerRadius) / kGlyphHeight;     // model units per letter unit
constexpr double kTextRadius = kInnerRadius + kUnit * kGlyphHeight / 2;  // where letter widths are true

struct XY {
  double x, y;
};

// A word bent around the ring, centred on angle `centre`. On top the letters
// stand on the inner edge and read clockwise; at the bottom they hang from the
// outer edge and read counter-clockwise, so both read upright.
void LayWord(const std::vector<Glyph>& word, bool top, std::vector<std::vector<XY>>* out, double* halfAngle) {
  double total = 0;
  for (std::size_t i = 0; i < word.size(); ++i) total += word[i].width + (i ? kLetterSpacing : 0);
  const double centre = top ? std::numbers::pi / 2 : 3 * std::numbers::pi / 2;
  double u0 = -total / 2;
  for (const Glyph& g : word) {
    for (const Outline& piece : g.pieces) {
      std::vector<XY> poly;
      for (const UV& p : piece) {
        const double u = u0 + p.u;
        const double theta = top ? centre - u * kUnit / kTextRadius : centre + u * kUnit / kTextRadius;
        const double r = top ? kInnerRadius + p.v * kUnit : kInnerRadius + (kGlyphHeight - p.v) * kUnit;
        poly.push_back({r * std::cos(theta), r * std::sin(theta)});
      }
      out->push_back(poly);
    }
    u0 += g.width + kLetterSpacing;
  }
  *halfAngle = total / 2 * kUnit / kTextRadius;
}

// An orbit swoosh: a crescent-like lens between angles centre +- half, pointed at
// both ends, its middle bowed out to the outer edge of the ring. `segments`
// steps along each long side give 2 * segments vertices.
std::vector<XY> Swoosh(double centre, double half, int segments) {
  constexpr double kThickness = 5.0 * kUnit;
  constexpr double kPeak = kOuterRadius - kThickness / 2;
  auto at = [&](double t, double side) {
    const double bow = 1 - t * t;
    const double r = kTextRadius + (kPeak - kTextRadius) * bow + side * kThickness / 2 * bow;
    const double theta = centre + t * half;
    return XY{r * std::cos(theta), r * std::sin(theta)};
  };
  std::vector<XY> poly;
  for (int k = 0; k <= segments; ++k) poly.push_back(at(-1.0 + 2.0 * k / segments, -1));  // inner side
  for (int k = segments - 1; k >= 1; --k) poly.push_back(at(-1.0 + 2.0 * k / segments, 1));  // outer side
  return poly;
}

double SignedArea(const Polygon& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point& s = p[i];
    const Point& t = p[(i + 1) % p.size()];
    a += static_cast<double>(s.x) * static_cast<double>(t.y) - static_cast<double>(t.x) * static_cast<double>(s.y);
  }
  return a / 2;
}

}  // namespace

std::vector<Polygon> DesignOutlines() {
  std::vector<std::vector<XY>> pieces;
  double topHalf = 0, bottomHalf = 0;
  LayWord({GlyphO(), GlyphR(), GlyphB(), GlyphI(), GlyphT()}, true, &pieces, &topHalf);
  LayWord({GlyphFive(), GlyphSix(), GlyphFive()}, false, &pieces, &bottomHalf);

  // The swooshes fill the two gaps between the words, leaving a letter gap at
  // each end; the left one is the mirror image of the right one.
  std::size_t letterVertices = 0;
  for (const auto& p : pieces) letterVertices += p.size();
  const int segments = static_cast<int>(kOutlineVertexCount - letterVertices) / 4;
  const double gapAngle = 3.0 * kUnit / kTextRadius;
  const double rightCentre = (bottomHalf - topHalf) / 2;
  const double half = (std::numbers::pi - topHalf - bottomHalf) / 2 - gapAngle;
  std::vector<XY> right = Swoosh(rightCentre, half, segments);
  std::vector<XY> left;
  for (auto it = right.rbegin(); it != right.rend(); ++it) left.push_back({-it->x, it->y});
  pieces.push_back(right);
  pieces.push_back(left);

  // Fit to the model box: each axis scaled and centred so the extremes land
  // exactly on +-kExtentX and +-kExtentY.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& p : pieces)
    for (const XY& q : p) {
      minX = std::fmin(minX, q.x), maxX = std::fmax(maxX, q.x);
      minY = std::fmin(minY, q.y), maxY = std::fmax(maxY, q.y);
    }
  const double sx = kExtentX / ((maxX - minX) / 2), cx = (maxX + minX) / 2;
  const double sy = kExtentY / ((maxY - minY) / 2), cy = (maxY + minY) / 2;

  std::vector<Polygon> out;
  for (const auto& p : pieces) {
    Polygon poly;
    for (const XY& q : p) {
      // Model x runs opposite to screen X in the demo's projection.
      const std::int64_t x = -std::llround((q.x - cx) * sx);
      const std::int64_t y = std::llround((q.y - cy) * sy);
      poly.push_back({x, y});
    }
    if (SignedArea(poly) < 0) poly = Polygon(poly.rbegin(), poly.rend());
    out.push_back(poly);
  }
  std::size_t total = 0;
  for (const auto& p : out) total += p.size();
  if (out.size() != kPieceCount || total != kOutlineVertexCount) {
    std::fprintf(stderr, "emblem design: %zu pieces, %zu vertices\n", out.size(), total);
    std::exit(1);
  }
  return out;
}

}  // namespace emblem
