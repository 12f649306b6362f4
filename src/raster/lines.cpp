// lines.cpp — anti-aliased two-pixel-wide lines and their clipping.
//
// Along the major axis every step draws a pair of neighbouring pixels sharing
// the line's coverage: ramp entry 63 - i on one, entry i on the other, where i is
// the line's position across the minor axis in a 12-bit fraction (4096 = one
// pixel) shifted down to 6 bits. The fraction starts half a pixel (2048) into
// the pair. The position at step k >= 1 is g = 2048 + k * step: g >> 12 whole
// pixels moved across, (g & 4095) >> 6 the index; the first step uses the index
// of 2048 + step and no move. Computing it from k lets the loop visit only the
// steps that land in the frame, and every pixel is tested against the frame, so
// nothing outside it is ever written (a pair's lower pixel below the last row is
// dropped).
#include <algorithm>
#include <cstdint>
#include <utility>

#include "raster/fixed_point.h"
#include "raster/raster.h"

namespace orbit {
namespace {

constexpr std::int64_t kHalf = 2048;
constexpr int kFractionBits = 12;
constexpr std::int64_t kFractionMask = 4095;
constexpr int kIndexShift = 6;

struct Plotter {
  Colour565* target;
  std::int64_t width, height;
  void operator()(std::int64_t x, std::int64_t y, Colour565 colour) const {
    if (static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(width) &&
        static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(height)) {
      target[y * width + x] = colour;
    }
  }
};

// Slope across the minor axis per major step, in the 12-bit fraction; computed
// in 64 bits, so any length is exact.
inline std::int64_t MinorStep(std::int64_t minor, std::int64_t major) {
  return 2 * ((minor << 23) / (major << 12));
}

inline int IndexOf(std::int64_t g) { return static_cast<int>((g & kFractionMask) >> kIndexShift); }

// Steps k in [1, count] whose position first + direction * k lies in [0, limit).
inline void VisibleSteps(std::int64_t first, std::int64_t direction, std::int64_t count, std::int64_t limit,
                         std::int64_t* kFirst, std::int64_t* kLast) {
  if (direction > 0) {
    *kFirst = std::max<std::int64_t>(1, -first);
    *kLast = std::min(count, limit - 1 - first);
  } else {
    *kFirst = std::max<std::int64_t>(1, first - (limit - 1));
    *kLast = std::min(count, first);
  }
}

constexpr int kMaxClipPasses = 64;

// Cohen-Sutherland clipping against the clip rectangle and, with kDepth, the
// depth limits; draws what is left with DrawLineSmooth. Depth planes are cut
// first, then top, bottom, left, right; new values are computed from endpoint 0
// in wrapping 32-bit arithmetic. With exact arithmetic every cut settles one
// plane for good, so a handful of passes suffice; the pass limit only guards
// against wrapped products sending a segment round in circles.
template <bool kDepth>
void ClipAndDraw(std::int32_t* x0, std::int32_t* y0, std::int32_t* z0, std::int32_t* x1, std::int32_t* y1,
                 std::int32_t* z1) {
  std::int32_t o0 = kDepth ? OutcodeXYZ(*x0, *y0, *z0) : OutcodeXY(*x0, *y0);
  std::int32_t o1 = kDepth ? OutcodeXYZ(*x1, *y1, *z1) : OutcodeXY(*x1, *y1);
  for (int pass = 0; pass < kMaxClipPasses; ++pass) {
    if ((o0 | o1) == 0) {
      DrawLineSmooth(x0, y0, x1, y1);
      return;
    }
    if ((o0 & o1) != 0) return;
    const bool second = (o1 != 0);
    const std::int32_t code = second ? o1 : o0;
    const std::int32_t dx = WrapSub(*x1, *x0), dy = WrapSub(*y1, *y0);
    std::int32_t x = 0, y = 0, z = 0;
    bool depthCut = false;
    if (kDepth && (code & (kOutFar | kOutNear)) != 0) {
      const std::int32_t plane = (code & kOutFar) ? raster.farLimit : raster.nearLimit;
      const std::int32_t t = WrapSub(plane, *z0), w = WrapSub(*z1, *z0);
      x = WrapAdd(*x0, WrapDiv(WrapMul(dx, t), w));
      y = WrapAdd(*y0, WrapDiv(WrapMul(dy, t), w));
      z = plane;
      depthCut = true;
    } else if (code & (kOutAbove | kOutBelow)) {
      y = (code & kOutAbove) ? raster.clipTop : raster.clipBottom;
      x = WrapAdd(*x0, WrapDiv(WrapMul(dx, WrapSub(y, *y0)), dy));
    } else {
      x = (code & kOutLeft) ? raster.clipLeft : raster.clipRight;
      y = WrapAdd(*y0, WrapDiv(WrapMul(dy, WrapSub(x, *x0)), dx));
    }
    std::int32_t* ex = second ? x1 : x0;
    std::int32_t* ey = second ? y1 : y0;
    *ex = x;
    *ey = y;
    std::int32_t newCode = OutcodeXY(x, y);
    if constexpr (kDepth) {
      if (depthCut) {
        *(second ? z1 : z0) = z;
        newCode = OutcodeXYZ(x, y, z);
      }
    }
    (second ? o1 : o0) = newCode;
  }
}

// A line from (startX, startY), dx >= 0 across and ady >= 0 down or up
// (direction +1 or -1), with the plotter and the shade ramp it is drawn in.
struct SmoothLine {
  Plotter put;
  const Colour565* ramp;
  std::int64_t startX, startY, dx, ady, direction;
};

// Vertical: the rows after y0 up to y1.
void DrawVerticalRun(const SmoothLine& line) {
  std::int64_t kFirst = 0, kLast = 0;
  VisibleSteps(line.startY, line.direction, line.ady, raster.height, &kFirst, &kLast);
  for (std::int64_t k = kFirst; k <= kLast; ++k) line.put(line.startX, line.startY + line.direction * k, line.ramp[63]);
}

// Mostly horizontal: pairs one above the other, the second always below.
void DrawMostlyHorizontal(const SmoothLine& line) {
  const std::int64_t step = MinorStep(line.ady, line.dx);
  const Colour565* ramp = line.ramp;
  const bool down = line.direction > 0;
  auto pair = [&](std::int64_t x, std::int64_t r, int i) {
    line.put(x, r, down ? ramp[63 - i] : ramp[i]);
    line.put(x, r + 1, down ? ramp[i] : ramp[63 - i]);
  };
  pair(line.startX, line.startY, IndexOf(kHalf + step));
  std::int64_t kFirst = 0, kLast = 0;
  VisibleSteps(line.startX, 1, line.dx, raster.width, &kFirst, &kLast);
  for (std::int64_t k = kFirst; k <= kLast; ++k) {
    const std::int64_t g = kHalf + k * step;
    pair(line.startX + k, line.startY + line.direction * (g >> kFractionBits), IndexOf(g));
  }
}

// Mostly vertical: pairs side by side; the right one only left of clipRight.
// Returns the column the line ends in.
std::int64_t DrawMostlyVertical(const SmoothLine& line) {
  const std::int64_t step = MinorStep(line.dx, line.ady);
  const std::int64_t clipRight = raster.clipRight;
  const Colour565* ramp = line.ramp;
  auto pair = [&](std::int64_t x, std::int64_t r, int i) {
    line.put(x, r, ramp[63 - i]);
    if (x < clipRight) line.put(x + 1, r, ramp[i]);
  };
  pair(line.startX, line.startY, IndexOf(kHalf + step));
  std::int64_t kFirst = 0, kLast = 0;
  VisibleSteps(line.startY, line.direction, line.ady, raster.height, &kFirst, &kLast);
  for (std::int64_t k = kFirst; k <= kLast; ++k) {
    const std::int64_t g = kHalf + k * step;
    pair(line.startX + (g >> kFractionBits), line.startY + line.direction * k, IndexOf(g));
  }
  return line.startX + ((kHalf + line.ady * step) >> kFractionBits);
}

}  // namespace

void DrawLineSmooth(std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  if (*x1 < *x0) {
    std::swap(*x0, *x1);
    std::swap(*y0, *y1);
  }
  if (raster.shadeRamp == nullptr || raster.renderTarget == nullptr || raster.width <= 0 ||
      raster.height <= 0) {
    return;
  }
  const std::int64_t dy = static_cast<std::int64_t>(*y1) - *y0;
  const std::int64_t direction = (dy >= 0) ? 1 : -1;
  const SmoothLine line{Plotter{raster.renderTarget, raster.width, raster.height},
                        raster.shadeRamp->entry,
                        *x0,
                        *y0,
                        static_cast<std::int64_t>(*x1) - *x0,
                        dy * direction,
                        direction};
  if (line.dx == 0 && line.ady == 0) {
    line.put(line.startX, line.startY, line.ramp[63]);
  } else if (line.dx == 0) {
    DrawVerticalRun(line);
  } else if (line.dx > line.ady) {
    DrawMostlyHorizontal(line);
    *x0 = *x1;
  } else {
    *x0 = static_cast<std::int32_t>(DrawMostlyVertical(line));
  }
}

void DrawLineSmoothClipped(std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  std::int32_t z0 = 0, z1 = 0;
  ClipAndDraw<false>(x0, y0, &z0, x1, y1, &z1);
}

void DrawLineSmooth3D(std::int32_t* x0, std::int32_t* y0, std::int32_t* z0, std::int32_t* x1,
                      std::int32_t* y1, std::int32_t* z1) {
  // An empty depth range accepts no point at all.
  if (raster.farLimit > raster.nearLimit) return;
  ClipAndDraw<true>(x0, y0, z0, x1, y1, z1);
}

}  // namespace orbit
