// core_preview.h — drawing the committed assets with the demo's own renderer,
// for the generators' previews: the core set up as the content build sets it
// up, the cube prepared by the scene's recipe, and a sheet that collects
// frames into one PNG. Header-only; previews only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset_io.h"
#include "direction/direction.h"
#include "gfx2d/gfx2d.h"
#include "objects3d/mesh.h"
#include "raster/raster.h"

namespace tools {

// The renderer's tables, frame and Earth texture for a preview tool.
struct CorePreview {
  std::int32_t reciprocals[orbit::kReciprocalTableSize];
  std::int32_t cosines[orbit::kCosineTableSize];
  std::uint16_t frame[orbit::kFramePixels];
  orbit::Palette565 earthPalette;
  orbit::Texture565 earthTexture;
};

// Screen, tables and texture B as the demo has them after its content build.
inline void InitCorePreview(CorePreview& core, const Bytes& storedTexture) {
  using namespace orbit;
  if (storedTexture.size() != kStoredTextureBytes) {
    std::fprintf(stderr, "unexpected Earth texture size %zu\n", storedTexture.size());
    std::exit(1);
  }
  SetScreenSize(kFrameWidth, kFrameRows);
  SetRenderTarget(core.frame);
  BuildReciprocalTable(core.reciprocals);
  SetReciprocalTable(core.reciprocals);
  BuildCosineTable(core.cosines);
  LoadPalette(storedTexture.data(), &core.earthPalette);
  ConvertTexture(storedTexture.data() + kStoredPaletteBytes, core.earthPalette, &core.earthTexture);
  SetTexture(core.earthTexture.texel);
}

// The Earth cube as the content build makes it, at scale/256 (31 in the demo).
inline void PrepareEarthCubeOrDie(orbit::Mesh* cube, const Bytes& object, const Bytes& uv, std::int32_t scale) {
  if (!orbit::PrepareEarthCube(cube, object, uv, scale) || uv.size() < 6u * cube->faceCount) {
    std::fprintf(stderr, "the cube's object file or uv table does not load\n");
    std::exit(1);
  }
}

// Visible rows of frames laid out left to right, top to bottom, in one RGB image.
class PreviewSheet {
 public:
  PreviewSheet(int frames, int columns)
      : columns_(columns),
        width_(columns * orbit::kFrameWidth),
        height_((frames + columns - 1) / columns * orbit::kVisibleRows),
        rgb_(static_cast<std::size_t>(width_) * height_ * 3, 0),
        rgba_(orbit::kFramePixels * 4) {}

  void Put(int n, const std::uint16_t* frame) {
    using namespace orbit;
    ConvertFrame(frame, kFramePixels, rgba_.data());
    const int x0 = n % columns_ * kFrameWidth, y0 = n / columns_ * kVisibleRows;
    for (int y = 0; y < kVisibleRows; ++y)
      for (int x = 0; x < kFrameWidth; ++x)
        for (int c = 0; c < 3; ++c)
          rgb_[(static_cast<std::size_t>(y0 + y) * width_ + x0 + x) * 3 + c] = rgba_[(y * kFrameWidth + x) * 4 + c];
  }

  void Write(const std::string& path) const { WritePngOrDie(path, width_, height_, rgb_.data()); }

 private:
  int columns_, width_, height_;
  std::vector<std::uint8_t> rgb_, rgba_;
};

}  // namespace tools
