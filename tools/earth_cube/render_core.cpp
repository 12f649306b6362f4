// earth_cube_render — draws the committed cube and Earth texture with the
// demo's own renderer, prepared the way the content build prepares them, and
// writes the frames as one PNG sheet. It also counts, over many orientations
// at the demo's size, the pixels that show the texture's background colour.
//
//   earth_cube_render DIR      (run from the project root)
#define ORBIT_TOOLS_PNG_IMPLEMENTATION
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "asset_io.h"
#include "gfx2d/gfx2d.h"
#include "objects3d/math3d.h"
#include "objects3d/mesh.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace {

orbit::Mesh cube;
orbit::Texture565 texture;
std::int32_t reciprocals[orbit::kReciprocalTableSize];
std::int32_t cosines[orbit::kCosineTableSize];
std::uint16_t frame[orbit::kFramePixels];

void PrepareCube(const tools::Bytes& object, const tools::Bytes& uv, std::int32_t scale) {
  using namespace orbit;
  LoadObject(&cube, object.data(), object.size());
  SetFaceUVFlipped(&cube, uv.data());
  ScrollFaceUV(&cube, 0, -2, 1);
  ScaleVertices(&cube, -1, scale);
  for (int f = 1; f <= cube.faceCount; ++f) cube.faces[f].material = cube.faces[f].material > 0 ? 2 : 1;
}

void DrawCube(orbit::AngleUnit a, orbit::AngleUnit b, orbit::AngleUnit c) {
  using namespace orbit;
  Matrix4 transforms[kTransformSetSize];
  for (Matrix4& m : transforms) MatrixRotation(&m, a, b, c);
  FillRenderTarget(frame, 0x0823);
  DrawMesh(cube, transforms, kFrameWidth / 2, kVisibleRows / 2, 10);
}

struct View {
  std::int32_t scale;    // ScaleVertices factor, 31 in the demo
  orbit::AngleUnit a, b, c;  // MatrixRotation angles, 1024 per turn
};

}  // namespace

int main(int argc, char** argv) {
  using namespace orbit;
  if (argc != 2) {
    std::fprintf(stderr, "usage: earth_cube_render DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  tools::Bytes object = tools::ReadFileOrDie("assets/object_a.bin");
  tools::Bytes uv = tools::ReadFileOrDie("assets/object_a_uv.bin");
  tools::Bytes stored = tools::ReadFileOrDie("assets/earth_texture.bin");
  if (uv.size() != 648 || stored.size() != kStoredTextureBytes) {
    std::fprintf(stderr, "unexpected asset sizes\n");
    return 1;
  }

  SetScreenSize(kFrameWidth, kFrameRows);
  SetRenderTarget(frame);
  BuildReciprocalTable(reciprocals);
  SetReciprocalTable(reciprocals);
  BuildCosineTable(cosines);
  Palette565 palette;
  LoadPalette(stored.data(), &palette);
  ConvertTexture(stored.data() + kStoredPaletteBytes, palette, &texture);
  SetTextureB(texture.texel);
  ShadeRamp ramp;
  BuildShadeRamp(0x08A2, 0xEE8B, &ramp);
  SetShadeRamp(&ramp);
  SetDepthLimits(-20000, 2100);
  SetMaterialMode(kModeTextured, 1);

  // Close views at 40/256 and, in the last row, the demo's own size 31/256.
  const std::vector<View> views = {
      {40, 0, 0, 0},     {40, 96, 64, 0},    {40, -160, -80, 40}, {40, 256, 0, 0},   {40, 512, 0, 0},
      {40, -256, 0, 0},  {40, 0, 256, 0},    {40, 0, -256, 0},    {40, 420, 150, 90}, {40, 600, -120, 300},
      {31, 30, 40, 10},  {31, 300, 200, 700}, {31, 700, 900, 100}, {31, 150, 600, 500}, {31, 880, 330, 60},
  };
  constexpr int kColumns = 5;
  const int rows = static_cast<int>((views.size() + kColumns - 1) / kColumns);
  const int sheetW = kColumns * kFrameWidth, sheetH = rows * kVisibleRows;
  std::vector<std::uint8_t> sheet(static_cast<std::size_t>(sheetW) * sheetH * 3, 0);
  std::vector<std::uint8_t> rgba(kFramePixels * 4);

  for (std::size_t n = 0; n < views.size(); ++n) {
    const View& view = views[n];
    PrepareCube(object, uv, view.scale);
    DrawCube(view.a, view.b, view.c);

    ConvertFrame(frame, kFramePixels, rgba.data());
    int x0 = static_cast<int>(n % kColumns) * kFrameWidth, y0 = static_cast<int>(n / kColumns) * kVisibleRows;
    for (int y = 0; y < kVisibleRows; ++y)
      for (int x = 0; x < kFrameWidth; ++x)
        for (int c = 0; c < 3; ++c)
          sheet[(static_cast<std::size_t>(y0 + y) * sheetW + x0 + x) * 3 + c] = rgba[(y * kFrameWidth + x) * 4 + c];
  }
  tools::WritePngOrDie(dir + "/earth_cube_render.png", sheetW, sheetH, sheet.data());

  // Background bleed: the sampler's overrun on sides seen nearly edge-on.
  PrepareCube(object, uv, 31);
  std::mt19937 random(565);
  constexpr int kFrames = 2000;
  long pixels = 0, framesWithBleed = 0;
  for (int n = 0; n < kFrames; ++n) {
    AngleUnit a = static_cast<AngleUnit>(random() % 1024), b = static_cast<AngleUnit>(random() % 1024),
              c = static_cast<AngleUnit>(random() % 1024);
    DrawCube(a, b, c);
    long count = 0;
    for (int i = 0; i < kVisiblePixels; ++i) count += frame[i] == palette.entry[0];
    pixels += count;
    framesWithBleed += count > 0;
  }
  std::printf("background bleed at scale 31: %.2f pixels per frame, in %.1f %% of %d random orientations\n",
              static_cast<double>(pixels) / kFrames, 100.0 * framesWithBleed / kFrames, kFrames);
  return 0;
}
