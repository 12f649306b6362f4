// gfx2d.h — the frame, embedded picture formats and their conversion, the
// full-frame operations, and the precomputed cosine and reciprocal tables.
//
// Interface first:
//   Framebuffer, kFrameWidth, kFrameRows, kVisibleRows
//   LoadPalette, SwapPaletteBytes, ConvertTexture
//   FillRenderTarget, DrawOverlayPicture, FadeRenderTarget
//   ConvertFrame                 RGB565 frame -> RGBA bytes (alpha 255)
//   BuildCosineTable, CosineTable (the registered table), BuildReciprocalTable
//
// Stored formats (read-only data inside the executable):
//   stored palette   544 bytes: 256 big-endian RGB565 entries, then 32 zero bytes
//   stored texture   66,080 bytes: stored palette, then 256 x 256 index bytes, row 0 first
//   overlay picture  90,000 index bytes, 400 x 225, top row first, with its own stored palette
#pragma once

#include <cstddef>
#include <cstdint>

namespace orbit {

// --- the frame ---------------------------------------------------------------

inline constexpr int kFrameWidth = 400;     // pixels per row
inline constexpr int kVisibleRows = 225;    // rows shown
inline constexpr int kFrameRows = kVisibleRows + 2;  // two rows below the picture
inline constexpr int kFramePixels = kFrameWidth * kFrameRows;      // 90,800
inline constexpr int kVisiblePixels = kFrameWidth * kVisibleRows;  // 90,000

// The one software frame: 400 x 227 RGB565 pixels, rows top to bottom.
extern std::uint16_t Framebuffer[kFramePixels];

// --- pictures ----------------------------------------------------------------

inline constexpr std::size_t kStoredPaletteBytes = 544;
inline constexpr std::size_t kStoredTextureBytes = kStoredPaletteBytes + 65536;
inline constexpr std::size_t kOverlayPictureBytes = kVisiblePixels;

struct Palette565 {
  std::uint16_t entry[256];
};
struct IndexedTexture {
  std::uint8_t index[65536];
};
struct Texture565 {
  std::uint16_t texel[65536];
};
static_assert(sizeof(Palette565) == 512);
static_assert(sizeof(Texture565) == 131072);

// An overlay picture: its 90,000 index bytes and its palette in native order.
struct OverlayPicture {
  const std::uint8_t* indices;
  const Palette565* palette;
};

// entry i = source[2i] * 256 + source[2i + 1]
void LoadPalette(const std::uint8_t* source, Palette565* out);
// Stored big-endian entries to native order, in place (on a little-endian host a
// byte swap, so a second call undoes it).
void SwapPaletteBytes(std::uint16_t* palette);
// out[i] = palette[indices[i]]
void ConvertTexture(const std::uint8_t* indices, const Palette565& palette, Texture565* out);

// --- full-frame operations on a 400 x 227 frame ---------------------------------

// Every pixel, all 227 rows.
void FillRenderTarget(std::uint16_t* frame, std::uint16_t colour);
// Rows 0..224: pixels whose palette colour is 0x0000 are left as they are.
void DrawOverlayPicture(std::uint16_t* frame, const OverlayPicture& picture);
// Rows 0..224: red and blue lose amount / 2, green loses amount, each clamped at 0.
void FadeRenderTarget(std::uint16_t* frame, std::uint16_t amount);
// pixelCount pixels to RGBA bytes: red = (p >> 11) << 3, green = ((p >> 5) & 63) << 2,
// blue = (p & 31) << 3, alpha 255. `rgba` holds 4 * pixelCount bytes.
void ConvertFrame(const std::uint16_t* frame, int pixelCount, std::uint8_t* rgba);

// --- tables --------------------------------------------------------------------

inline constexpr int kCosineTableSize = 1024;
inline constexpr int kReciprocalEntries = 2048;  // same size as the rasterizer's table

// Fills table (1024 entries, 2^24 = 1.0) by the three-term recurrence, drift
// included, and registers it as the table CosineTable() returns.
void BuildCosineTable(std::int32_t* table);
// The registered cosine table; null before BuildCosineTable.
const std::int32_t* CosineTable();
// Fills table (2048 entries): entry n = 65536 / n, entry 0 = 65536.
void BuildReciprocalTable(std::int32_t* table);

}  // namespace orbit
