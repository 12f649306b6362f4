// pictures.cpp — stored palettes and textures to native RGB565.
#include <cstdint>
#include <cstring>

#include "gfx2d/gfx2d.h"

namespace orbit {

void LoadPalette(const std::uint8_t* source, Palette565* out) {
  for (int i = 0; i < 256; ++i) {
    out->entry[i] = static_cast<std::uint16_t>((source[2 * i] << 8) | source[2 * i + 1]);
  }
}

void SwapPaletteBytes(std::uint16_t* palette) {
  // Reads each entry's two bytes in memory order as a big-endian value, so the
  // result is the native value on any host (a byte swap on little-endian ones).
  for (int i = 0; i < 256; ++i) {
    std::uint8_t bytes[2];
    std::memcpy(bytes, &palette[i], 2);
    palette[i] = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  }
}

void ConvertTexture(const std::uint8_t* indices, const Palette565& palette, Texture565* out) {
  for (int i = 0; i < 65536; ++i) out->texel[i] = palette.entry[indices[i]];
}

}  // namespace orbit
