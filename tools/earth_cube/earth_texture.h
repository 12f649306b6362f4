// earth_texture.h — the Earth on the six cells of the unfolded cube, quantised
// to 255 RGB565 colours plus one light-blue background index.
//
// Stored texture: 544-byte stored palette (256 big-endian RGB565 entries, 32
// zero bytes), then 256 x 256 index bytes, byte 544 + v * 256 + u = texel (u, v).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "asset_io.h"
#include "cube_layout.h"

namespace tools::earthcube {

inline constexpr int kTextureSide = 256;
inline constexpr std::uint8_t kBackgroundIndex = 0;
inline constexpr std::uint16_t kBackgroundColour = (17 << 11) | (47 << 5) | 30;  // light blue

// The equirectangular source picture (longitude -180..180 left to right,
// latitude 90..-90 top to bottom), decoded to linear light.
class SourceImage {
 public:
  explicit SourceImage(const std::string& path);
  // Bilinear sample, linear RGB 0..1, longitude wrapping, latitude clamped.
  std::array<double, 3> Sample(double latitude, double longitude) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<float> linear_;  // width * height * 3
};

struct QuantStats {
  int earthTexels = 0;
  int backgroundTexels = 0;
  double meanError = 0, p99Error = 0, maxError = 0;       // OKLab distance x 100, palette
  double meanError565 = 0, p99Error565 = 0;                // same with every RGB565 colour allowed
  int oceanTexels = 0, oceanColours = 0;
  double oceanMeanError = 0, oceanMeanError565 = 0;
};

struct EarthTexture {
  std::array<std::uint16_t, 256> palette{};
  std::vector<std::uint8_t> index;  // 65536, texel (u, v) at v * 256 + u
};

EarthTexture BuildEarthTexture(const SourceImage& source, QuantStats* stats);
Bytes StoredTextureBytes(const EarthTexture& texture);  // 66,080 bytes
EarthTexture ParseStoredTexture(const Bytes& bytes);

// Colour conversions used by the quantiser and the checks.
std::array<double, 3> LinearToOklab(const std::array<double, 3>& rgb);
std::array<double, 3> Rgb565ToLinear(std::uint16_t c);
double OklabDistance(const std::array<double, 3>& a, const std::array<double, 3>& b);

}  // namespace tools::earthcube
