// emblem_render — draws the committed emblem, with the textured cube at its
// centre, through the demo's own renderer: prepared as the content build
// prepares the scene object and drawn as the scene draws it (camera quarter
// turn, material modes, shade ramp, centre (200, 120), scale shift 10). Two of
// the frames carry a text picture. Writes one PNG sheet.
//
//   emblem_render DIR      (run from the project root)
#define ORBIT_TOOLS_PNG_IMPLEMENTATION
#include <cstdio>
#include <string>
#include <vector>

#include "asset_io.h"
#include "gfx2d/gfx2d.h"
#include "objects3d/math3d.h"
#include "objects3d/mesh.h"
#include "objects3d/pipeline.h"
#include "raster/raster.h"

namespace {

orbit::Mesh scene;
orbit::Mesh cube;
orbit::Texture565 texture;
std::int32_t reciprocals[orbit::kReciprocalTableSize];
std::int32_t cosines[orbit::kCosineTableSize];
std::uint16_t frame[orbit::kFramePixels];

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

  SetScreenSize(kFrameWidth, kFrameRows);
  SetRenderTarget(frame);
  BuildReciprocalTable(reciprocals);
  SetReciprocalTable(reciprocals);
  BuildCosineTable(cosines);
  Palette565 palette;
  LoadPalette(stored.data(), &palette);
  ConvertTexture(stored.data() + kStoredPaletteBytes, palette, &texture);
  SetTextureB(texture.texel);

  LoadObject(&cube, objectA.data(), objectA.size());
  SetFaceUVFlipped(&cube, uvA.data());
  ScrollFaceUV(&cube, 0, -2, 1);
  ScaleVertices(&cube, -1, 31);
  for (int f = 1; f <= cube.faceCount; ++f) cube.faces[f].material = cube.faces[f].material > 0 ? 2 : 1;
  LoadObject(&scene, objectB.data(), objectB.size());
  ReplaceMaterial(&scene, 0, 6);
  ReplaceMaterial(&scene, 1, 7);
  ScaleVertices(&scene, -1, 39);
  SetFaceEdgeFlags(&scene, edgesB.data());
  AppendMesh(&scene, cube, 1);

  ShadeRamp ramp;
  BuildShadeRamp(0x08A2, 0xEE8B, &ramp);

  const std::vector<View> views = {
      {0, 256, 0, nullptr},   {0, 0, 0, nullptr},       {100, 200, 40, nullptr}, {-150, 300, 60, nullptr},
      {300, 180, 700, nullptr}, {512, 256, 0, nullptr}, {620, 330, 150, "title"}, {900, 120, 400, "greetings1"},
      {40, 420, 900, nullptr},
  };
  constexpr int kColumns = 3;
  const int rows = static_cast<int>((views.size() + kColumns - 1) / kColumns);
  const int sheetW = kColumns * kFrameWidth, sheetH = rows * kVisibleRows;
  std::vector<std::uint8_t> sheet(static_cast<std::size_t>(sheetW) * sheetH * 3, 0);
  std::vector<std::uint8_t> rgba(kFramePixels * 4);

  for (std::size_t n = 0; n < views.size(); ++n) {
    const View& view = views[n];
    Matrix4 transforms[kTransformSetSize];
    for (Matrix4& m : transforms) MatrixRotation(&m, 0, 0, 0);
    MatrixRotation(&transforms[0], view.a, view.b, view.c);
    Matrix4 spin, carried;
    MatrixRotation(&spin, view.c * 3, view.a * 2, view.b);
    MatrixMultiply(&carried, transforms[0], spin);
    transforms[1] = carried;
    // The camera: a quarter turn about x in front of both objects.
    for (int i = 0; i < 2; ++i) {
      Quat q = {-16384, 16384, 0, 0};
      Matrix4 camera, product;
      QuatToMatrixTransposed(&camera, &q);
      MatrixMultiply(&product, camera, transforms[i]);
      transforms[i] = product;
    }
    FillRenderTarget(frame, 0x0823);
    SetDepthLimits(-20000, 2100);
    for (int material = 0; material < 8; ++material) SetMaterialMode(kModeOutlined, material);
    SetMaterialMode(kModeTextured, 1);
    SetMaterialMode(kModeFlat, 6);
    SetShadeRamp(&ramp);
    DrawMesh(scene, transforms, 200, 120, 10);
    if (view.overlay) {
      const tools::Bytes idx = Read(std::string(view.overlay) + ".idx");
      const tools::Bytes pal = Read(std::string(view.overlay) + ".pal");
      Palette565 overlayPalette;
      LoadPalette(pal.data(), &overlayPalette);
      DrawOverlayPicture(frame, {idx.data(), &overlayPalette});
    }

    ConvertFrame(frame, kFramePixels, rgba.data());
    const int x0 = static_cast<int>(n % kColumns) * kFrameWidth, y0 = static_cast<int>(n / kColumns) * kVisibleRows;
    for (int y = 0; y < kVisibleRows; ++y)
      for (int x = 0; x < kFrameWidth; ++x)
        for (int c = 0; c < 3; ++c)
          sheet[(static_cast<std::size_t>(y0 + y) * sheetW + x0 + x) * 3 + c] = rgba[(y * kFrameWidth + x) * 4 + c];
  }
  tools::WritePngOrDie(dir + "/emblem_render.png", sheetW, sheetH, sheet.data());
  return 0;
}
