// raster_state.cpp — the global rasterizer record, its setters, the shade ramp,
// and the clip and winding tests.
#include <algorithm>
#include <cstdint>

#include "raster/fixed_point.h"
#include "raster/raster.h"

namespace orbit {

// Until SetScreenSize runs, the clip rectangle is 0..-1, so OutcodeXY marks every point as
// outside, and the null render target makes the fill entries draw nothing.
RasterState raster;

// --- state -----------------------------------------------------------------

void SetScreenSize(std::int32_t width, std::int32_t height) {
  raster.width = width;
  raster.height = height;
  // lastRow and lastColumn are the inclusive bounds the clip rectangle copies below; for example,
  // a 400 x 225 screen gives columns 0..399 and rows 0..224.
  raster.pixelCount = WrapMul(width, height);
  raster.lastRow = WrapSub(height, 1);
  raster.lastColumn = WrapSub(width, 1);
  raster.clipLeft = 0;
  raster.clipTop = 0;
  raster.clipRight = raster.lastColumn;
  raster.clipBottom = raster.lastRow;
  // Each call resets the depth limits, so a SetDepthLimits made earlier is lost and has to be
  // repeated after this one.
  raster.farLimit = -20000;
  raster.nearLimit = 2000;
  raster.projectionScale = ProjectionScaleFor(width);
}

void SetRenderTarget(Colour565* pixels) { raster.renderTarget = pixels; }
void SetDrawColour(Colour565 colour) { raster.drawColour = colour; }
void SetShadeRamp(const ShadeRamp* ramp) { raster.shadeRamp = ramp; }

void SetMaterialMode(std::int32_t mode, std::int32_t material) {
  // A material number outside 0..255 changes nothing; MaterialModeOf then reports kModeNone for
  // it.
  if (material >= 0 && material < kMaterialModeCount) raster.materialModes[material] = mode;
}

void SetTexture(const Colour565* texture) { raster.texture = texture; }

void SetDepthLimits(std::int32_t farLimit, std::int32_t nearLimit) {
  raster.farLimit = farLimit;
  raster.nearLimit = nearLimit;
}

void SetReciprocalTable(const std::int32_t* table) { raster.reciprocalTable = table; }

std::int32_t MaterialModeOf(std::int32_t material) {
  if (material < 0 || material >= kMaterialModeCount) return kModeNone;
  return raster.materialModes[material];
}

// --- helpers ---------------------------------------------------------------

void BuildShadeRamp(Colour565 a, Colour565 b, ShadeRamp* ramp) {
  const std::int32_t redA = a >> 11, greenA = (a >> 5) & 63, blueA = a & 31;
  const std::int32_t redB = b >> 11, greenB = (b >> 5) & 63, blueB = b & 31;
  // Red and blue carry 7 fraction bits, green 6: each entry moves 1/64 of the way.
  std::int32_t red = redA * 128, green = greenA * 64, blue = blueA * 128;
  // For example, red from 0 towards 31 gives dRed = 62; entry 63 then holds 62 * 63 = 3906, and
  // 3906 >> 7 = 30, which is why colour b itself never appears.
  const std::int32_t dRed = 2 * (redB - redA), dGreen = greenB - greenA, dBlue = 2 * (blueB - blueA);
  ramp->entry[0] = a;
  for (int n = 1; n < kShadeRampSize; ++n) {
    red = std::clamp(red + dRed, 0, 4095);
    green = std::clamp(green + dGreen, 0, 4095);
    blue = std::clamp(blue + dBlue, 0, 4095);
    // red << 4 masked to 0xF800 equals (red >> 7) << 11; green >> 1 masked to 0x07E0 equals (green
    // >> 6) << 5.
    ramp->entry[n] =
        static_cast<Colour565>(((red << 4) & 0xF800) | ((green >> 1) & 0x07E0) | (blue >> 7));
  }
}

std::int32_t OutcodeXY(std::int32_t x, std::int32_t y) {
  std::int32_t code = 0;
  if (x < raster.clipLeft) {
    code |= kOutLeft;
  } else if (x > raster.clipRight) {
    code |= kOutRight;
  }
  if (y < raster.clipTop) {
    code |= kOutAbove;
  } else if (y > raster.clipBottom) {
    code |= kOutBelow;
  }
  return code;
}

std::int32_t OutcodeXYZ(std::int32_t x, std::int32_t y, std::int32_t z) {
  std::int32_t code = OutcodeXY(x, y);
  if (z < raster.farLimit) {
    code |= kOutFar;
  } else if (z > raster.nearLimit) {
    code |= kOutNear;
  }
  return code;
}

bool IsClockwise(const ScreenPoint* points, std::int32_t i, std::int32_t j, std::int32_t k) {
  const ScreenPoint& a = points[i];
  const ScreenPoint& b = points[j];
  const ScreenPoint& c = points[k];
  // d is the cross product of the edges a-b and a-c. For example, a = (0,0), b = (1,0), c = (0,1)
  // gives d = 1 * -1 - 0 * 0 = -1: clockwise with rows growing downwards.
  const std::int32_t d = WrapSub(WrapMul(WrapSub(c.y, a.y), WrapSub(a.x, b.x)),
                                 WrapMul(WrapSub(b.y, a.y), WrapSub(a.x, c.x)));
  return d < 0;
}

}  // namespace orbit
