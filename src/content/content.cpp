// content.cpp — the one-time content build.
#include "content/content.h"

#include <cstring>

#include "content/embedded_assets.h"
#include "objects3d/pipeline.h"

namespace orbit {

ContentState Content;

namespace {

constexpr Colour565 kLoadingColour = 0xFCEB;
constexpr Colour565 kLoadingBackground = 0x0001;
constexpr int kLoadingStepsInBuild = 3;
constexpr std::int32_t kCubeScale = 31;    // 1280 -> 155
constexpr std::int32_t kEmblemScale = 39;  // 2680 -> 408
constexpr std::uint16_t kCubeTag = 1;      // the cube follows TransformSet entry 1

// A face table applies only when it covers every face of the mesh.
bool CoversFaces(const EmbeddedAsset& table, const Mesh& mesh, std::size_t bytesPerFace) {
  return table.size >= bytesPerFace * mesh.faceCount;
}

void ConvertPictures() {
  for (int i = 0; i < 4; ++i) {
    const EmbeddedAsset palette = OverlayPaletteAsset(i);
    if (palette.size >= sizeof(Palette565)) {
      // The stored palettes are read-only data: convert a writable copy.
      std::memcpy(Content.overlayPalettes[i].entry, palette.data, sizeof(Palette565));
      SwapPaletteBytes(Content.overlayPalettes[i].entry);
    }
  }
  const EmbeddedAsset earth = EarthTextureAsset();
  if (earth.size >= kStoredTextureBytes) {
    LoadPalette(earth.data, &Content.earthPalette);
    ConvertTexture(earth.data + kStoredPaletteBytes, Content.earthPalette, &Content.earthTexture);
  }
}

void BuildEarthCube() {
  Mesh& cube = Content.earthCubeMesh;
  const EmbeddedAsset object = ObjectAAsset();
  if (!LoadObject(&cube, object.data, object.size)) return;
  const EmbeddedAsset uv = ObjectAUVTableAsset();
  if (CoversFaces(uv, cube, 6)) SetFaceUVFlipped(&cube, uv.data);
  ScrollFaceUV(&cube, 0, -2, 1);
  ScaleVertices(&cube, -1, kCubeScale);
  // Material 1 is drawn textured in the scene.
  for (int f = 1; f <= cube.faceCount; ++f) cube.faces[f].material = cube.faces[f].material > 0 ? 2 : 1;
}

void BuildSceneObject() {
  Mesh& object = Content.sceneObjectMesh;
  const EmbeddedAsset emblem = ObjectBAsset();
  if (!LoadObject(&object, emblem.data, emblem.size)) return;
  // Caps become material 6, sides material 7; in this order, so no face is renamed twice.
  ReplaceMaterial(&object, 0, 6);
  ReplaceMaterial(&object, 1, 7);
  ScaleVertices(&object, -1, kEmblemScale);
  const EmbeddedAsset edges = ObjectBEdgeFlagsAsset();
  if (CoversFaces(edges, object, 3)) SetFaceEdgeFlags(&object, edges.data);
  // Last, so the cube keeps its own scale, materials and texture coordinates.
  AppendMesh(&object, Content.earthCubeMesh, kCubeTag);
}

}  // namespace

std::array<std::uint16_t, kCueTickCount> CueTicks() {
  std::array<std::uint16_t, kCueTickCount> ticks{};
  const EmbeddedAsset asset = CueTicksAsset();
  for (std::size_t i = 0; i < ticks.size() && 2 * i + 1 < asset.size; ++i) {
    ticks[i] = static_cast<std::uint16_t>(asset.data[2 * i] << 8 | asset.data[2 * i + 1]);
  }
  return ticks;
}

void BuildContent(ProgressCallback progress) {
  const auto ticks = CueTicks();
  BuildCueLookup(ticks.data(), kCueTickCount);

  SetScreenSize(kFrameWidth, kVisibleRows + 2);
  SetRenderTarget(Framebuffer);
  BuildReciprocalTable(Content.reciprocalTable);
  SetReciprocalTable(Content.reciprocalTable);
  BuildCosineTable(Content.cosineTable);
  ClearSceneReady();

  FillRenderTarget(Framebuffer, kLoadingBackground);
  BuildShadeRamp(kLoadingColour, kLoadingColour, &Content.loadingRamp);
  SetShadeRamp(&Content.loadingRamp);
  SetDrawColour(kLoadingColour);

  ConvertPictures();

  for (int step = 0; step < kLoadingStepsInBuild; ++step) {
    if (progress) progress();
  }

  BuildEarthCube();
  BuildSceneObject();

  SceneResources resources;
  resources.object = &Content.sceneObjectMesh;
  resources.earthTexture = &Content.earthTexture;
  for (int i = 0; i < 4; ++i) {
    const EmbeddedAsset indices = OverlayIndicesAsset(i);
    const std::uint8_t* picture = indices.size >= kOverlayPictureBytes ? indices.data : nullptr;
    resources.pictures[i] = OverlayPicture{picture, &Content.overlayPalettes[i]};
  }
  BindSceneResources(resources);
}

}  // namespace orbit
