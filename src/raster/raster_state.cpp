// raster_state.cpp — the global rasterizer record, its setters, the shade ramp,
// and the clip and winding tests.
#include <algorithm>
#include <cstdint>

#include "raster/fixed_point.h"
#include "raster/raster.h"

namespace orbit {

RasterState Raster;

// --- state -----------------------------------------------------------------

void SetScreenSize(std::int32_t width, std::int32_t height) {
  Raster.width = width;
  Raster.height = height;
  Raster.pixelCount = WrapMul(width, height);
  Raster.lastRow = WrapSub(height, 1);
  Raster.lastColumn = WrapSub(width, 1);
  Raster.clipLeft = 0;
  Raster.clipTop = 0;
  Raster.clipRight = Raster.lastColumn;
  Raster.clipBottom = Raster.lastRow;
  Raster.farLimit = -20000;
  Raster.nearLimit = 2000;
  Raster.projectionScale = ProjectionScaleFor(width);
}

void SetRenderTarget(Colour565* pixels) { Raster.renderTarget = pixels; }
void SetDrawColour(Colour565 colour) { Raster.drawColour = colour; }
void SetShadeRamp(const ShadeRamp* ramp) { Raster.shadeRamp = ramp; }

void SetMaterialMode(std::int32_t mode, std::int32_t material) {
  if (material >= 0 && material < kMaterialModeCount) Raster.materialModes[material] = mode;
}

void SetTexture(const Colour565* texture) { Raster.texture = texture; }

void SetDepthLimits(std::int32_t farLimit, std::int32_t nearLimit) {
  Raster.farLimit = farLimit;
  Raster.nearLimit = nearLimit;
}

void SetReciprocalTable(const std::int32_t* table) { Raster.reciprocalTable = table; }

std::int32_t MaterialModeOf(std::int32_t material) {
  if (material < 0 || material >= kMaterialModeCount) return kModeNone;
  return Raster.materialModes[material];
}

// --- helpers ---------------------------------------------------------------

void BuildShadeRamp(Colour565 a, Colour565 b, ShadeRamp* ramp) {
  const std::int32_t redA = a >> 11, greenA = (a >> 5) & 63, blueA = a & 31;
  const std::int32_t redB = b >> 11, greenB = (b >> 5) & 63, blueB = b & 31;
  // Red and blue carry 7 fraction bits, green 6: each entry moves 1/64 of the way.
  std::int32_t red = redA * 128, green = greenA * 64, blue = blueA * 128;
  const std::int32_t dRed = 2 * (redB - redA), dGreen = greenB - greenA, dBlue = 2 * (blueB - blueA);
  ramp->entry[0] = a;
  for (int n = 1; n < kShadeRampSize; ++n) {
    red = std::clamp(red + dRed, 0, 4095);
    green = std::clamp(green + dGreen, 0, 4095);
    blue = std::clamp(blue + dBlue, 0, 4095);
    ramp->entry[n] =
        static_cast<Colour565>(((red << 4) & 0xF800) | ((green >> 1) & 0x07E0) | (blue >> 7));
  }
}

std::int32_t OutcodeXY(std::int32_t x, std::int32_t y) {
  std::int32_t code = 0;
  if (x < Raster.clipLeft) {
    code |= kOutLeft;
  } else if (x > Raster.clipRight) {
    code |= kOutRight;
  }
  if (y < Raster.clipTop) {
    code |= kOutAbove;
  } else if (y > Raster.clipBottom) {
    code |= kOutBelow;
  }
  return code;
}

std::int32_t OutcodeXYZ(std::int32_t x, std::int32_t y, std::int32_t z) {
  std::int32_t code = OutcodeXY(x, y);
  if (z < Raster.farLimit) {
    code |= kOutFar;
  } else if (z > Raster.nearLimit) {
    code |= kOutNear;
  }
  return code;
}

bool IsClockwise(const ScreenPoint* points, std::int32_t i, std::int32_t j, std::int32_t k) {
  const ScreenPoint& a = points[i];
  const ScreenPoint& b = points[j];
  const ScreenPoint& c = points[k];
  const std::int32_t d = WrapSub(WrapMul(WrapSub(c.y, a.y), WrapSub(a.x, b.x)),
                                 WrapMul(WrapSub(b.y, a.y), WrapSub(a.x, c.x)));
  return d < 0;
}

}  // namespace orbit
