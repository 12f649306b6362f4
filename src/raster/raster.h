// raster.h — the integer rasterizer: flat and texture-mapped triangles, depth
// clipping and anti-aliased lines into a 16-bit RGB565 render target.
//
// Interface first:
//   Raster (the state record), ProjectionScaleFor
//   SetScreenSize, SetRenderTarget, SetDrawColour, SetShadeRamp,
//   SetMaterialMode, SetTexture, SetDepthLimits, SetReciprocalTable, MaterialModeOf
//   BuildShadeRamp, OutcodeXY, OutcodeXYZ, IsClockwise
//   FillTriangle, FillTriangleClipped, DrawTriangle
//   DrawLineSmooth, DrawLineSmoothClipped, DrawLineSmooth3D
//
// Formats:
//   pixel      RGB565: red bits 15-11, green 10-5, blue 4-0
//   texture    256 x 256 RGB565 texels, texel (u, v) at v * 256 + u; u and v wrap
//   edges      Fixed24_8 with a half-pixel offset (x * 256 + 128), see fixed_point.h
//   u, v       Fixed16_16 while walking a textured triangle
//   depth z    larger is nearer; farLimit is the smallest accepted z
//
// Limits: there is one rasterizer, its state is the global `Raster` record and
// no call is reentrant. Whatever the caller hands in, nothing is ever written
// outside the render target's width x height pixels.
#pragma once

#include <cstdint>

namespace orbit {

using Colour565 = std::uint16_t;

inline constexpr int kShadeRampSize = 64;
inline constexpr int kMaterialModeCount = 256;   // material numbers 0..255 have a mode
inline constexpr int kReciprocalTableSize = 2048;
inline constexpr int kTextureSize = 256;          // texels per side of a texture

// Material modes the fill dispatch knows; any other mode draws nothing.
inline constexpr std::int32_t kModeTextured = 0;  // textured copy from texture
inline constexpr std::int32_t kModeFlat = 6;      // flat fill, ramp entry 63
inline constexpr std::int32_t kModeOutlined = 8;  // flat fill, ramp entry 3, edges drawn
inline constexpr std::int32_t kModeNone = -1;     // reported for materials outside the table

// One corner of a triangle: screen column and row in whole pixels, view depth,
// texture column and row in whole texels.
struct RasterVertex {
  std::int32_t x, y, z, u, v;
};

// The triangle hand-over record, also working storage: a flat fill leaves the
// corners' x and y sorted by row in the 24.8 walking form (z, u, v stay in
// their slots), a textured fill leaves it as it was, and DrawTriangle may
// leave one of its cut pieces in it.
struct RasterTriangle {
  RasterVertex p[3];
};
static_assert(sizeof(RasterVertex) == 20);
static_assert(sizeof(RasterTriangle) == 60);

// A projected point of the 3D pipeline's point table: what IsClockwise reads.
struct ScreenPoint {
  std::int32_t x, y, z;
};
static_assert(sizeof(ScreenPoint) == 12);

// 64 RGB565 colours from one colour towards another; entry 63 stands for full
// coverage of an anti-aliased line and entry 0 for none.
struct ShadeRamp {
  Colour565 entry[kShadeRampSize];
};
static_assert(sizeof(ShadeRamp) == 128);

// Outcode bits: where a point lies relative to the clip rectangle and depth limits.
enum Outcode : std::int32_t {
  kOutAbove = 1,   // y < clipTop
  kOutBelow = 2,   // y > clipBottom
  kOutLeft = 4,    // x < clipLeft
  kOutRight = 8,   // x > clipRight
  kOutFar = 16,    // z < farLimit
  kOutNear = 32,   // z > nearLimit
};

// The global rasterizer state.
struct RasterState {
  // screen
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pixelCount = 0;
  std::int32_t lastRow = -1;
  std::int32_t lastColumn = -1;
  Colour565* renderTarget = nullptr;
  std::int32_t projectionScale = 0;
  // clip (inclusive rectangle, depth range)
  std::int32_t clipLeft = 0, clipTop = 0, clipRight = -1, clipBottom = -1;
  std::int32_t farLimit = -20000;
  std::int32_t nearLimit = 2000;
  // colour
  std::uint32_t drawColour = 0;
  const ShadeRamp* shadeRamp = nullptr;
  // material
  std::uint16_t currentMaterial = 0;
  std::int32_t materialModes[kMaterialModeCount] = {};
  // texture
  const Colour565* texture = nullptr;
  // 65536 / n for n = 1..2047 and 65536 at 0; filled by the content build
  const std::int32_t* reciprocalTable = nullptr;
};

extern RasterState raster;

// --- state -----------------------------------------------------------------

// The perspective scale of a screen `width` pixels wide: 312 for 400 pixels,
// width * 78 / 100 otherwise.
constexpr std::int32_t ProjectionScaleFor(std::int32_t width) {
  return (width == 400) ? 312 : static_cast<std::int32_t>(static_cast<std::int64_t>(width) * 78 / 100);
}

// Sets width, height, pixelCount, lastRow, lastColumn, the clip rectangle to the
// whole screen, the depth limits to -20000..2000 and projectionScale
// (ProjectionScaleFor(width)).
void SetScreenSize(std::int32_t width, std::int32_t height);
void SetRenderTarget(Colour565* pixels);
void SetDrawColour(Colour565 colour);
void SetShadeRamp(const ShadeRamp* ramp);
void SetMaterialMode(std::int32_t mode, std::int32_t material);  // materials outside the table are ignored
void SetTexture(const Colour565* texture);                       // 256 x 256 texels
void SetDepthLimits(std::int32_t farLimit, std::int32_t nearLimit);
void SetReciprocalTable(const std::int32_t* table);                // kReciprocalTableSize entries

// Mode of a material number; kModeNone outside the table.
std::int32_t MaterialModeOf(std::int32_t material);

// --- helpers ---------------------------------------------------------------

// Fills `ramp` from colour a towards b, 1/64 of the way per entry (b itself is never stored).
void BuildShadeRamp(Colour565 a, Colour565 b, ShadeRamp* ramp);
std::int32_t OutcodeXY(std::int32_t x, std::int32_t y);
std::int32_t OutcodeXYZ(std::int32_t x, std::int32_t y, std::int32_t z);
// Whether points[i], points[j], points[k] run clockwise on the screen (rows
// grow downwards); false for zero area.
bool IsClockwise(const ScreenPoint* points, std::int32_t i, std::int32_t j, std::int32_t k);

// --- triangles ---------------------------------------------------------------

// Fill by the current material's mode. FillTriangle is meant for triangles wholly
// on screen; FillTriangleClipped clips every span. DrawTriangle cuts the triangle
// at the depth limits and hands the pieces to one of the two.
void FillTriangle(RasterTriangle* triangle);
void FillTriangleClipped(RasterTriangle* triangle);
void DrawTriangle(RasterTriangle* triangle);

// --- anti-aliased lines ------------------------------------------------------

// Two-pixel-wide lines with intensities from the current shade ramp. The end
// points are working storage: they come back exchanged and/or clipped.
void DrawLineSmooth(std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);
void DrawLineSmoothClipped(std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);
void DrawLineSmooth3D(std::int32_t* x0, std::int32_t* y0, std::int32_t* z0,
                      std::int32_t* x1, std::int32_t* y1, std::int32_t* z1);

}  // namespace orbit
