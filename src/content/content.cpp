// content.cpp — the one-time content build.
#include "content/content.h"

#include <cstring>

#include "content/embedded_assets.h"
#include "objects3d/pipeline.h"

namespace orbit {

// The one record the build fills; the scene resources bound at the end of BuildContent point into
// it, so it has to stay alive for as long as scenes are drawn.
ContentState content;

namespace {

constexpr Colour565 kLoadingBackground = 0x0001;
// BuildContent calls `progress` this many times, each a loading-bar step.
constexpr int kLoadingStepsInBuild = 3;
// Each of the four palettes is copied only when its asset holds a whole Palette565; a shorter one
// leaves that palette as it was. The Earth texture is read as a stored palette followed by texels,
// and both are skipped unless the asset holds a whole stored texture.
void ConvertPictures() {
  for (int i = 0; i < 4; ++i) {
    const EmbeddedAsset palette = OverlayPaletteAsset(i);
    if (palette.size >= sizeof(Palette565)) {
      // The stored palettes are read-only data: convert a writable copy.
      std::memcpy(content.overlayPalettes[i].entry, palette.data, sizeof(Palette565));
      SwapPaletteBytes(content.overlayPalettes[i].entry);
    }
  }
  const EmbeddedAsset earth = EarthTextureAsset();
  if (earth.size >= kStoredTextureBytes) {
    LoadPalette(earth.data, &content.earthPalette);
    ConvertTexture(earth.data + kStoredPaletteBytes, content.earthPalette, &content.earthTexture);
  }
}

// The embedded file as bytes.
std::span<const std::uint8_t> Bytes(const EmbeddedAsset& asset) { return {asset.data, asset.size}; }

}  // namespace

// Reads the big-endian pairs, so the bytes 0x02 0x06 give tick 518. It stops at 104 entries or at
// the last whole pair, whichever comes first; ticks past a short asset stay 0, and an odd trailing
// byte is ignored.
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

  // Set up before the Framebuffer is first filled and before anything is drawn with the raster.
  SetScreenSize(kFrameWidth, kVisibleRows + 2);
  SetRenderTarget(Framebuffer);
  BuildReciprocalTable(content.reciprocalTable);
  SetReciprocalTable(content.reciprocalTable);
  BuildCosineTable(content.cosineTable);
  ClearSceneReady();

  FillRenderTarget(Framebuffer, kLoadingBackground);  // the loading bar's background

  ConvertPictures();

  // These calls come after the pictures are converted and before the meshes are prepared.
  for (int step = 0; step < kLoadingStepsInBuild; ++step) {
    if (progress) progress();
  }

  // The cube is prepared first because PrepareEmblemWithCube appends the prepared cube to the
  // emblem.
  PrepareEarthCube(&content.earthCubeMesh, Bytes(EarthCubeAsset()), Bytes(EarthCubeUVTableAsset()));
  PrepareEmblemWithCube(&content.emblemWithCubeMesh, Bytes(EmblemAsset()), Bytes(EmblemEdgeFlagsAsset()),
                        content.earthCubeMesh);

  SceneResources resources;
  resources.emblemWithCube = &content.emblemWithCubeMesh;
  resources.earthTexture = &content.earthTexture;
  for (int i = 0; i < 4; ++i) {
    const EmbeddedAsset indices = OverlayIndicesAsset(i);
    // A picture shorter than a whole index block is bound as null, and DrawEmblemScene then skips
    // that overlay.
    const std::uint8_t* picture = indices.size >= kOverlayPictureBytes ? indices.data : nullptr;
    resources.pictures[i] = OverlayPicture{picture, &content.overlayPalettes[i]};
  }
  BindSceneResources(resources);
}

}  // namespace orbit
