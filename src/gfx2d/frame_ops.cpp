// frame_ops.cpp — the frame storage and the full-frame operations: fill,
// overlay, fade and the conversion to RGBA bytes for presentation.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gfx2d/gfx2d.h"

namespace orbit {

alignas(64) std::uint16_t Framebuffer[kFramePixels];

void FillRenderTarget(std::uint16_t* frame, std::uint16_t colour) {
  std::fill_n(frame, kFramePixels, colour);
}

void DrawOverlayPicture(std::uint16_t* frame, const OverlayPicture& picture) {
  const std::uint8_t* indices = picture.indices;
  const std::uint16_t* palette = picture.palette->entry;
  // Transparency is decided by the looked-up colour, not by the index. Text
  // pictures are mostly index 0, so when that index is transparent a run of
  // eight zero indices is passed over with one test.
  const bool zeroIsTransparent = palette[0] == 0;
  constexpr int kRun = 8;
  static_assert(kVisiblePixels % kRun == 0);
  for (int i = 0; i < kVisiblePixels; i += kRun) {
    std::uint64_t run;
    std::memcpy(&run, indices + i, kRun);
    if (run == 0 && zeroIsTransparent) continue;
    for (int k = i; k < i + kRun; ++k) {
      const std::uint16_t colour = palette[indices[k]];
      const std::uint16_t keep = static_cast<std::uint16_t>(-static_cast<int>(colour == 0));
      frame[k] = static_cast<std::uint16_t>(colour | (frame[k] & keep));
    }
  }
}

void FadeRenderTarget(std::uint16_t* frame, std::uint16_t amount) {
  if (amount == 0) return;
  // Any larger amount empties a channel just as well, so clamping to the
  // channel ranges keeps the arithmetic in 16 bits without changing a result.
  const std::uint16_t green = static_cast<std::uint16_t>(std::min<int>(amount, 63));
  const std::uint16_t half = static_cast<std::uint16_t>(std::min<int>(amount / 2, 31));
  for (int i = 0; i < kVisiblePixels; ++i) {
    const std::uint16_t p = frame[i];
    const std::uint16_t r = static_cast<std::uint16_t>(p >> 11);
    const std::uint16_t g = static_cast<std::uint16_t>((p >> 5) & 63);
    const std::uint16_t b = static_cast<std::uint16_t>(p & 31);
    const std::uint16_t r2 = static_cast<std::uint16_t>(r > half ? r - half : 0);
    const std::uint16_t g2 = static_cast<std::uint16_t>(g > green ? g - green : 0);
    const std::uint16_t b2 = static_cast<std::uint16_t>(b > half ? b - half : 0);
    frame[i] = static_cast<std::uint16_t>((r2 << 11) | (g2 << 5) | b2);
  }
}

void ConvertFrame(const std::uint16_t* frame, int pixelCount, std::uint8_t* rgba) {
  // One 32-bit store per pixel; the word is laid out so that the bytes land in
  // memory as red, green, blue, alpha on either byte order.
  constexpr bool kLittle = std::endian::native == std::endian::little;
  constexpr int kRedShift = kLittle ? 0 : 24;
  constexpr int kGreenShift = kLittle ? 8 : 16;
  constexpr int kBlueShift = kLittle ? 16 : 8;
  constexpr std::uint32_t kAlpha = kLittle ? 0xFF000000u : 0x000000FFu;
  for (int i = 0; i < pixelCount; ++i) {
    const std::uint32_t p = frame[i];
    const std::uint32_t red = (p >> 11) << 3;
    const std::uint32_t green = ((p >> 5) & 63) << 2;
    const std::uint32_t blue = (p & 31) << 3;
    const std::uint32_t word =
        (red << kRedShift) | (green << kGreenShift) | (blue << kBlueShift) | kAlpha;
    std::memcpy(rgba + 4 * static_cast<std::size_t>(i), &word, 4);
  }
}

}  // namespace orbit
