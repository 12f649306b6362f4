// emblem_render — draws the committed emblem, with the textured cube at its
// centre, through the demo's own renderer: prepared and drawn by the emblem
// scene's recipe (camera tilt, material modes, shade ramp, centre, scale).
// Two of the frames carry a text picture. Writes one PNG sheet.
//
//   emblem_render DIR      (run from the project root)
#define ORBIT_TOOLS_PNG_IMPLEMENTATION
#include <cstdio>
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

orbit::Mesh scene;
orbit::Mesh cube;
tools::CorePreview core;

struct View {
  orbit::AngleUnit a, b, c;  // object 0's MatrixRotation angles, 1024 per turn
  const char* overlay;       // picture pasted on top, or null
};

tools::Bytes Read(const std::string& name) { return tools::ReadFileOrDie("assets/" + name); }

}  // namespace

int main(int argc, char** argv) {
  using namespace orbit;
  if (argc != 2) {
    std::fprintf(stderr, "usage: emblem_render DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const tools::Bytes objectB = Read("object_b.bin"), edgesB = Read("object_b_edges.bin");
  const tools::Bytes objectA = Read("object_a.bin"), uvA = Read("object_a_uv.bin");
  const tools::Bytes stored = Read("earth_texture.bin");

  tools::InitCorePreview(core, stored);
  tools::PrepareEarthCubeOrDie(&cube, objectA, uvA, kEarthCubeScale);
  if (!PrepareEmblemWithCube(&scene, objectB, edgesB, cube)) {
    std::fprintf(stderr, "the emblem's object file does not load\n");
    return 1;
  }

  ShadeRamp ramp;
  BuildObjectShadeRamp(&ramp);

  const std::vector<View> views = {
      {0, 256, 0, nullptr},   {0, 0, 0, nullptr},       {100, 200, 40, nullptr}, {-150, 300, 60, nullptr},
      {300, 180, 700, nullptr}, {512, 256, 0, nullptr}, {620, 330, 150, "title"}, {900, 120, 400, "greetings1"},
      {40, 420, 900, nullptr},
  };
  tools::PreviewSheet sheet(static_cast<int>(views.size()), 3);
  for (std::size_t n = 0; n < views.size(); ++n) {
    const View& view = views[n];
    Matrix4 transforms[kTransformSetSize];
    for (Matrix4& m : transforms) MatrixRotation(&m, 0, 0, 0);
    MatrixRotation(&transforms[0], view.a, view.b, view.c);
    Matrix4 spin, carried;
    MatrixRotation(&spin, view.c * 3, view.a * 2, view.b);
    MatrixMultiply(&carried, transforms[0], spin);
    transforms[1] = carried;
    TiltByCamera(transforms, 2);
    FillRenderTarget(core.frame, kBackgroundColour);
    ApplySceneRaster(&ramp);
    DrawSceneMesh(scene, transforms);
    if (view.overlay) {
      const tools::Bytes idx = Read(std::string(view.overlay) + ".idx");
      const tools::Bytes pal = Read(std::string(view.overlay) + ".pal");
      Palette565 overlayPalette;
      LoadPalette(pal.data(), &overlayPalette);
      DrawOverlayPicture(core.frame, {idx.data(), &overlayPalette});
    }

    sheet.Put(static_cast<int>(n), core.frame);
  }
  sheet.Write(dir + "/emblem_render.png");
  return 0;
}
