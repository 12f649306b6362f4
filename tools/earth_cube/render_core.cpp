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
#include "core_preview.h"
#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "objects3d/math3d.h"
#include "objects3d/mesh.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace {

orbit::Mesh cube;
tools::CorePreview core;

void DrawCube(orbit::AngleUnit a, orbit::AngleUnit b, orbit::AngleUnit c) {
  using namespace orbit;
  Matrix4 transforms[kTransformSetSize];
  for (Matrix4& m : transforms) MatrixRotation(&m, a, b, c);
  FillRenderTarget(core.frame, kBackgroundColour);
  DrawMesh(cube, transforms, kFrameWidth / 2, kVisibleRows / 2, kSceneScaleShift);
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
  const tools::Bytes stored = tools::ReadFileOrDie("assets/earth_texture.bin");
  tools::InitCorePreview(core, stored);
  ShadeRamp ramp;
  BuildObjectShadeRamp(&ramp);
  ApplySceneRaster(&ramp);

  // Close views at 40/256 and, in the last row, the demo's own size 31/256.
  const std::vector<View> views = {
      {40, 0, 0, 0},     {40, 96, 64, 0},    {40, -160, -80, 40}, {40, 256, 0, 0},   {40, 512, 0, 0},
      {40, -256, 0, 0},  {40, 0, 256, 0},    {40, 0, -256, 0},    {40, 420, 150, 90}, {40, 600, -120, 300},
      {31, 30, 40, 10},  {31, 300, 200, 700}, {31, 700, 900, 100}, {31, 150, 600, 500}, {31, 880, 330, 60},
  };
  tools::PreviewSheet sheet(static_cast<int>(views.size()), 5);
  for (std::size_t n = 0; n < views.size(); ++n) {
    const View& view = views[n];
    tools::PrepareEarthCubeOrDie(&cube, object, uv, view.scale);
    DrawCube(view.a, view.b, view.c);
    sheet.Put(static_cast<int>(n), core.frame);
  }
  sheet.Write(dir + "/earth_cube_render.png");

  // Background bleed: the sampler's overrun on sides seen nearly edge-on.
  tools::PrepareEarthCubeOrDie(&cube, object, uv, kEarthCubeScale);
  std::mt19937 random(565);
  constexpr int kFrames = 2000;
  long pixels = 0, framesWithBleed = 0;
  for (int n = 0; n < kFrames; ++n) {
    AngleUnit a = static_cast<AngleUnit>(random() % 1024), b = static_cast<AngleUnit>(random() % 1024),
              c = static_cast<AngleUnit>(random() % 1024);
    DrawCube(a, b, c);
    long count = 0;
    for (int i = 0; i < kVisiblePixels; ++i) count += core.frame[i] == core.earthPalette.entry[0];
    pixels += count;
    framesWithBleed += count > 0;
  }
  std::printf("background bleed at scale 31: %.2f pixels per frame, in %.1f %% of %d random orientations\n",
              static_cast<double>(pixels) / kFrames, 100.0 * framesWithBleed / kFrames, kFrames);
  return 0;
}
