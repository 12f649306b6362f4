// Tables, picture conversion and the full-frame operations, exact to the value.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "gfx2d/gfx2d.h"

namespace orbit {
namespace {

// Entries come from a recurrence whose rounding drift is kept on purpose: entry 256 is −19937, not
// 0.
TEST(CosineTable, KeepsTheRecurrenceDriftExactly) {
  static std::int32_t table[kCosineTableSize];
  BuildCosineTable(table);
  // Building the table also registers it, so CosineTable() returns this same array.
  EXPECT_EQ(CosineTable(), table);
  // Values carry 24 fraction bits: 16,777,216 (2^24) stands for 1.0.
  const std::array<std::pair<int, std::int32_t>, 7> expected = {{
      {0, 16777216}, {1, 16776900}, {2, 16775952}, {64, 15498523},
      {128, 11857122}, {255, 83115}, {256, -19937}}};
  for (const auto& [n, value] : expected) EXPECT_EQ(table[n], value) << "n = " << n;

  static std::int32_t again[kCosineTableSize];
  BuildCosineTable(again);
  // A second build must match byte for byte, so the recurrence is deterministic.
  EXPECT_EQ(std::memcmp(table, again, sizeof table), 0);
}

// Entry n holds 65536 / n truncated, with entry 0 treated as n = 1: for example 7 gives 9362 and
// 2047 gives 32.
TEST(ReciprocalTable, TruncatedQuotientsWithEntryZeroAsOne) {
  static std::int32_t table[kReciprocalEntries];
  BuildReciprocalTable(table);
  const std::array<std::pair<int, std::int32_t>, 6> expected = {{
      {0, 65536}, {1, 65536}, {2, 32768}, {3, 21845}, {7, 9362}, {2047, 32}}};
  for (const auto& [n, value] : expected) EXPECT_EQ(table[n], value) << "n = " << n;
}

TEST(Pictures, PaletteIsReadBigEndian) {
  std::array<std::uint8_t, kStoredPaletteBytes> stored{};
  // Each stored entry is two bytes, high byte first: bytes 0 and 1 give 0xF800, and bytes 2 and 3
  // give 0x001F.
  stored[0] = 0xF8;  // entry 0: pure red
  stored[3] = 0x1F;  // entry 1: pure blue
  stored[510] = 0x12;
  stored[511] = 0x34;
  Palette565 palette;
  LoadPalette(stored.data(), &palette);
  EXPECT_EQ(palette.entry[0], 0xF800);
  EXPECT_EQ(palette.entry[1], 0x001F);
  EXPECT_EQ(palette.entry[2], 0x0000);
  EXPECT_EQ(palette.entry[255], 0x1234);

  // The same stored bytes converted in place give the same native values.
  std::uint16_t inPlace[256];
  // The raw bytes are copied into native 16-bit words, so a swap in place must yield what
  // LoadPalette produced.
  std::memcpy(inPlace, stored.data(), sizeof inPlace);
  SwapPaletteBytes(inPlace);
  EXPECT_EQ(std::memcmp(inPlace, palette.entry, sizeof inPlace), 0);
  // Only on little-endian hosts does a second swap have to restore the stored bytes.
  if constexpr (std::endian::native == std::endian::little) {
    SwapPaletteBytes(inPlace);
    EXPECT_EQ(std::memcmp(inPlace, stored.data(), sizeof inPlace), 0);
  }
}

TEST(Pictures, TextureTakesEachTexelFromThePalette) {
  static IndexedTexture indices;
  static Texture565 texture;
  Palette565 palette{};
  palette.entry[7] = 0x07E0;
  palette.entry[200] = 0xABCD;
  // The 65,536 texels (256 × 256) alternate between indices 7 and 200, decided by i % 3.
  for (int i = 0; i < 65536; ++i) indices.index[i] = (i % 3 == 0) ? 7 : 200;
  ConvertTexture(indices.index, palette, &texture);
  // The samples include the last row (255 × 256 + 254) and the last texel.
  for (int i : {0, 1, 2, 3, 255 * 256 + 254, 65535}) {
    EXPECT_EQ(texture.texel[i], i % 3 == 0 ? 0x07E0 : 0xABCD) << "texel " << i;
  }
}

// A whole render target of kFramePixels, which includes the rows below the 225 visible ones.
std::vector<std::uint16_t> Frame(std::uint16_t colour) { return std::vector<std::uint16_t>(kFramePixels, colour); }

TEST(FrameOps, FillCoversAllRowsIncludingTheTwoBelowThePicture) {
  auto frame = Frame(0xBEEF);
  // Fill writes every pixel, including those past kVisiblePixels.
  FillRenderTarget(frame.data(), 0x0001);
  for (std::uint16_t p : frame) ASSERT_EQ(p, 0x0001);
}

TEST(FrameOps, OverlayTransparencyIsDecidedByColourNotIndex) {
  auto frame = Frame(0xFFFF);
  std::vector<std::uint8_t> indices(kOverlayPictureBytes, 0);
  Palette565 palette{};
  // Transparency is decided by the colour 0x0000, so index 3 (and index 0) both leave the frame
  // untouched.
  palette.entry[5] = 0xF800;  // index 3 stays 0x0000: transparent although non-zero
  indices[0] = 5;
  indices[1] = 3;
  indices[kVisiblePixels - 1] = 5;
  DrawOverlayPicture(frame.data(), {indices.data(), &palette});
  EXPECT_EQ(frame[0], 0xF800);
  EXPECT_EQ(frame[1], 0xFFFF);
  EXPECT_EQ(frame[2], 0xFFFF);
  EXPECT_EQ(frame[kVisiblePixels - 1], 0xF800);
  // kVisiblePixels is the first pixel of row 225, which the overlay never reaches.
  EXPECT_EQ(frame[kVisiblePixels], 0xFFFF);  // row 225 is never written

  // A picture whose palette is all black changes nothing.
  auto untouched = Frame(0x1234);
  std::vector<std::uint8_t> busy(kOverlayPictureBytes, 9);
  const Palette565 black{};
  DrawOverlayPicture(untouched.data(), {busy.data(), &black});
  for (std::uint16_t p : untouched) ASSERT_EQ(p, 0x1234);
}

std::uint16_t Rgb(int r, int g, int b) { return static_cast<std::uint16_t>((r << 11) | (g << 5) | b); }

// An amount a subtracts a from the 6-bit green and a >> 1 from the 5-bit red and blue, stopping at
// 0: with 10, white goes to red 26, green 53, blue 26, and Rgb(3,12,31) goes to (0, 2, 26).
TEST(FrameOps, FadeSubtractsPerChannelAndClampsAtZero) {
  struct Case {
    std::uint16_t amount, before, after;
  };
  const Case cases[] = {
      {0, 0xFFFF, 0xFFFF},
      {1, Rgb(5, 10, 7), Rgb(5, 9, 7)},   // half is 0: only green moves
      {1, Rgb(5, 0, 7), Rgb(5, 0, 7)},
      {10, 0xFFFF, 0xD6BA},               // red 26, green 53, blue 26
      {10, Rgb(3, 12, 31), Rgb(0, 2, 26)},
      {63, 0xFFFF, 0x0000},
      {65535, 0xFFFF, 0x0000},
  };
  for (const Case& c : cases) {
    auto frame = Frame(c.before);
    FadeRenderTarget(frame.data(), c.amount);
    EXPECT_EQ(frame[0], c.after) << "amount " << c.amount;
    EXPECT_EQ(frame[kVisiblePixels - 1], c.after) << "amount " << c.amount;
    // Unlike Fill, Fade leaves the two rows below the picture alone.
    EXPECT_EQ(frame[kVisiblePixels], c.before) << "row 225, amount " << c.amount;
    EXPECT_EQ(frame[kFramePixels - 1], c.before) << "row 226, amount " << c.amount;
  }
}

// Each channel is shifted up without copying its top bits into the low ones: 31 becomes 248 and 63
// becomes 252; 0x0823 is (1, 1, 3), which gives (8, 4, 24); alpha is always 255.
TEST(FrameOps, ConvertFrameWidensWithoutBitReplication) {
  const std::uint16_t pixels[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0823, 0x0000};
  const std::uint8_t expected[][4] = {{248, 252, 248, 255}, {248, 0, 0, 255}, {0, 252, 0, 255},
                                      {0, 0, 248, 255},     {8, 4, 24, 255},  {0, 0, 0, 255}};
  std::array<std::uint8_t, 4 * 7> rgba;
  // The buffer has room for one pixel more than is converted, and the 0x55 fill shows any write
  // past pixelCount.
  rgba.fill(0x55);
  ConvertFrame(pixels, 6, rgba.data());
  for (int i = 0; i < 6; ++i) {
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(rgba[4 * i + ch], expected[i][ch]) << "pixel " << i;
  }
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(rgba[24 + ch], 0x55);  // past pixelCount
}

}  // namespace
}  // namespace orbit
