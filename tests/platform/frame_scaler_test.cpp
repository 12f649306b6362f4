// Tests of the CPU presenter's scaler: where each output pixel samples the
// frame, the exact blends, the black border, and the two-thread split.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/scaler/frame_scaler.h"

namespace orbit {
namespace {

constexpr PixelOrder kXrgb{16, 8, 0, 24};  // the usual X11 window surface

std::vector<std::uint8_t> PatternFrame(std::uint32_t seed) {
  std::vector<std::uint8_t> staging(400 * 225 * 4);
  for (std::size_t i = 0; i < staging.size(); ++i) {
    staging[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(((i + seed) * 2654435761u) >> 24);
  }
  return staging;
}

TEST(MapAxisTest, Cases) {
  const struct {
    std::int32_t out, outSize, viewSize, texels;
    AxisSample expected;
  } cases[] = {
      // 400 units of quad over 400 texels: pixel i shows texel i + 1 whole.
      {0, 399, 399, 400, {1, 0}},
      {398, 399, 399, 400, {399, 0}},
      // Twice the size: texel positions i / 2 + 1/4.
      {0, 799, 799, 400, {0, 64}},
      {1, 799, 799, 400, {0, 192}},
      {2, 799, 799, 400, {1, 64}},
      // The first column of a 1920-wide viewport leans on the black border:
      // s = 1.5 * 400 / 1921 - 0.5 = -0.1877.
      {0, 1920, 1920, 400, {-1, 207}},
      // The last one blends texel 399 with the black margin to its right:
      // s = 1920.5 * 400 / 1921 - 0.5 = 399.3959.
      {1919, 1920, 1920, 400, {399, 101}},
      // The top row of 1080 rows over 224 texels, and the bottom one, which
      // reaches into row 224 (in the texture, outside the quad's span).
      {0, 1080, 1080, 224, {-1, 207}},
      {1079, 1080, 1080, 224, {223, 101}},
      // A viewport scaled down to half its size: s = 2 * 400 / 1921 - 0.5.
      {0, 960, 1920, 400, {-1, 234}},
  };
  for (const auto& c : cases) {
    const AxisSample s = MapAxis(c.out, c.outSize, c.viewSize, c.texels);
    EXPECT_EQ(s.index, c.expected.index) << c.out << " of " << c.outSize;
    EXPECT_EQ(s.weight, c.expected.weight) << c.out << " of " << c.outSize;
  }
}

TEST(MapAxisTest, StaysInsideThePaddedSourceAndNeverGoesBack) {
  for (const std::int32_t texels : {400, 224}) {
    for (std::int32_t size = 1; size <= 4400; size += (size < 64 ? 1 : 37)) {
      std::int64_t previous = -1'000'000;
      for (std::int32_t out = 0; out < size; ++out) {
        const AxisSample s = MapAxis(out, size, size, texels);
        ASSERT_GE(s.index, -1);
        ASSERT_LE(s.index, texels - 1);
        ASSERT_GE(s.weight, 0);
        ASSERT_LE(s.weight, 255);
        const std::int64_t position = std::int64_t{s.index} * 256 + s.weight;
        ASSERT_GE(position, previous) << out << " of " << size;
        previous = position;
      }
    }
  }
}

TEST(FillSourceTest, PixelOrderAndBlackBorder) {
  std::vector<std::uint8_t> staging(400 * 225 * 4, 0);
  staging[0] = 1, staging[1] = 2, staging[2] = 3, staging[3] = 255;            // (0, 0)
  const std::size_t last = (224 * 400 + 399) * 4;
  staging[last] = 250, staging[last + 1] = 251, staging[last + 2] = 252, staging[last + 3] = 255;
  static SourceImage source;
  FillSource(staging.data(), kXrgb, source);
  EXPECT_EQ(source[1 * kSourceStride + 1], 0xFF010203u);
  EXPECT_EQ(source[225 * kSourceStride + 400], 0xFFFAFBFCu);
  for (std::int32_t x = 0; x < kSourceStride; ++x) EXPECT_EQ(source[x], 0xFF000000u) << x;
  for (std::int32_t y = 1; y < kSourceRows; ++y) {
    EXPECT_EQ(source[y * kSourceStride], 0xFF000000u) << y;
    EXPECT_EQ(source[y * kSourceStride + 401], 0xFF000000u) << y;
  }
  FillSource(staging.data(), kRgbaOrder, source);
  EXPECT_EQ(source[1 * kSourceStride + 1], 0xFF030201u);  // bytes 1, 2, 3, 255 in memory
}

// The picture by definition, one pixel and one channel at a time: the two
// samples of each axis, blended across, then down.
std::uint32_t ReferencePixel(const std::uint32_t* source, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height, std::int32_t viewWidth, std::int32_t viewHeight) {
  const AxisSample sx = MapAxis(x, width, viewWidth, 400);
  const AxisSample sy = MapAxis(y, height, viewHeight, 224);
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    auto at = [&](std::int32_t column, std::int32_t row) {
      return static_cast<std::int32_t>((source[(row + 1) * kSourceStride + column + 1] >> shift) & 255);
    };
    auto across = [&](std::int32_t row) {
      return (at(sx.index, row) * (256 - sx.weight) + at(sx.index + 1, row) * sx.weight + 128) >> 8;
    };
    const std::int32_t value = (across(sy.index) * (256 - sy.weight) + across(sy.index + 1) * sy.weight + 128) >> 8;
    result |= static_cast<std::uint32_t>(value) << shift;
  }
  return result;
}

TEST(ScaleRowsTest, MatchesThePixelByPixelDefinition) {
  static SourceImage source;
  FillSource(PatternFrame(7).data(), kXrgb, source);
  const struct {
    std::int32_t width, height, viewWidth, viewHeight;
  } sizes[] = {{1280, 720, 1280, 720}, {801, 451, 801, 451}, {1750, 984, 1750, 984},
               {640, 360, 1280, 720}, {300, 170, 300, 170}, {3, 2, 3, 2}};
  for (const auto& size : sizes) {
    ScalerLayout layout;
    SetScalerLayout(layout, size.width, size.height, size.viewWidth, size.viewHeight);
    ScalerScratch scratch;
    ReserveScratch(layout, scratch);
    std::vector<std::uint32_t> dest(static_cast<std::size_t>(size.width) * size.height);
    // In three bands, as threads would split it.
    const std::int32_t a = size.height / 3, b = 2 * size.height / 3;
    ScaleRows(layout, source, 0, a, dest.data(), size.width, scratch);
    ScaleRows(layout, source, a, b, dest.data(), size.width, scratch);
    ScaleRows(layout, source, b, size.height, dest.data(), size.width, scratch);
    std::int32_t wrong = 0;
    for (std::int32_t y = 0; y < size.height; ++y) {
      for (std::int32_t x = 0; x < size.width; ++x) {
        const std::uint32_t want =
            ReferencePixel(source, x, y, size.width, size.height, size.viewWidth, size.viewHeight);
        if (dest[static_cast<std::size_t>(y) * size.width + x] != want && ++wrong <= 3) {
          ADD_FAILURE() << size.width << "x" << size.height << " pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0) << size.width << "x" << size.height;
  }
}

TEST(ScaleRowsTest, OneUnitPerTexelCopiesTheFrame) {
  // A 399 x 223 viewport maps quad units onto texels one to one: output
  // pixel (x, y) is frame pixel (x + 1, y + 1), unblended.
  const std::vector<std::uint8_t> frame = PatternFrame(3);
  static SourceImage source;
  FillSource(frame.data(), kRgbaOrder, source);
  ScalerLayout layout;
  SetScalerLayout(layout, 399, 223, 399, 223);
  ScalerScratch scratch;
  ReserveScratch(layout, scratch);
  std::vector<std::uint32_t> dest(399 * 223);
  ScaleRows(layout, source, 0, 223, dest.data(), 399, scratch);
  for (std::int32_t y = 0; y < 223; ++y) {
    for (std::int32_t x = 0; x < 399; ++x) {
      const std::uint8_t* p = &frame[((y + 1) * 400 + x + 1) * 4];
      const std::uint32_t want = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
      ASSERT_EQ(dest[y * 399 + x], want) << x << ", " << y;
    }
  }
}

TEST(ScaleRowsTest, OneColourStaysExactInsideAndFadesToBlackAtTheEdges) {
  std::vector<std::uint8_t> frame(400 * 225 * 4);
  for (std::size_t i = 0; i < frame.size(); i += 4) frame[i] = 200, frame[i + 1] = 100, frame[i + 2] = 7, frame[i + 3] = 255;
  static SourceImage source;
  FillSource(frame.data(), kXrgb, source);
  ScalerLayout layout;
  SetScalerLayout(layout, 1920, 1080, 1920, 1080);
  ScalerScratch scratch;
  ReserveScratch(layout, scratch);
  std::vector<std::uint32_t> dest(1920 * 1080);
  ScaleRows(layout, source, 0, 1080, dest.data(), 1920, scratch);
  EXPECT_EQ(dest[540 * 1920 + 960], 0xFFC86407u);
  EXPECT_EQ(dest[1079 * 1920 + 960], 0xFFC86407u);  // the bottom row blends two frame rows
  // Top left: weight 207 of 256 on the colour across, then again down; red
  // (200 * 207 + 128) >> 8 = 162, then (162 * 207 + 128) >> 8 = 131.
  EXPECT_EQ(dest[0], 0xFF834105u);
  // The right edge: weight 155 on the colour, 101 on the black margin.
  EXPECT_EQ(dest[540 * 1920 + 1919], 0xFF793D04u);
}

TEST(ScaleRowsTest, ABandWithTooLittleScratchIsNotDrawn) {
  static SourceImage source;
  FillSource(PatternFrame(5).data(), kXrgb, source);
  ScalerLayout layout;
  SetScalerLayout(layout, 300, 200, 300, 200);
  ScalerScratch scratch;
  ReserveScratch(layout, 0, 20, scratch);
  std::vector<std::uint32_t> dest(300 * 200, 0x12345678u);
  ScaleRows(layout, source, 0, 200, dest.data(), 300, scratch);
  EXPECT_EQ(dest[0], 0x12345678u);
  EXPECT_EQ(dest[199 * 300 + 299], 0x12345678u);
  ScaleRows(layout, source, 0, 20, dest.data(), 300, scratch);
  EXPECT_EQ(dest[19 * 300 + 150], ReferencePixel(source, 150, 19, 300, 200, 300, 200));
  EXPECT_EQ(dest[20 * 300 + 150], 0x12345678u);
}

TEST(ScalerPoolTest, TwoThreadsWriteWhatOneDoesAndNothingElse) {
  static SourceImage source;
  FillSource(PatternFrame(11).data(), kXrgb, source);
  const std::int32_t width = 1000, height = 563, pitch = 1024;
  ScalerLayout layout;
  SetScalerLayout(layout, width, height, width, height);
  ScalerScratch scratch;
  ReserveScratch(layout, scratch);
  std::vector<std::uint32_t> one(static_cast<std::size_t>(pitch) * height, 0xDEADBEEFu);
  ScaleRows(layout, source, 0, height, one.data(), pitch, scratch);

  ScalerPool pool;
  pool.Resize(width, height, width, height);
  std::vector<std::uint32_t> two(static_cast<std::size_t>(pitch) * height, 0xDEADBEEFu);
  for (int frame = 0; frame < 3; ++frame) pool.Scale(source, two.data(), pitch);
  EXPECT_EQ(one, two);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = width; x < pitch; ++x) ASSERT_EQ(two[y * pitch + x], 0xDEADBEEFu);
  }
  // A new size, the same pool.
  pool.Resize(17, 5, 17, 5);
  std::vector<std::uint32_t> small(17 * 5, 0);
  pool.Scale(source, small.data(), 17);
  EXPECT_EQ(small[2 * 17 + 8], ReferencePixel(source, 8, 2, 17, 5, 17, 5));
}

}  // namespace
}  // namespace orbit
