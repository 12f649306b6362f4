// Shared set-up of the rasterizer tests: a 400 x 227 target embedded in a larger
// buffer whose guard bands above and below must never change, a reciprocal
// table, a ramp whose entries are all distinct and a texture whose texel (u, v)
// holds v * 256 + u.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace orbit::testing_support {

inline constexpr std::int32_t kWidth = 400;
inline constexpr std::int32_t kHeight = 227;
inline constexpr std::int32_t kGuardPixels = 4096;
inline constexpr Colour565 kUntouched = 0xDEAD;
inline constexpr Colour565 kInk = 0x07E0;

inline RasterVertex V(std::int32_t x, std::int32_t y, std::int32_t z = 0, std::int32_t u = 0,
                      std::int32_t v = 0) {
  return RasterVertex{x, y, z, u, v};
}

inline RasterTriangle Tri(RasterVertex a, RasterVertex b, RasterVertex c) { return RasterTriangle{{a, b, c}}; }

inline bool SameVertex(const RasterVertex& a, const RasterVertex& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v;
}

class RasterFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(kWidth, kHeight); }

  // A fresh target of the given size, every rasterizer setting back to its start.
  void Reset(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    buffer_.assign(static_cast<std::size_t>(width * height + 2 * kGuardPixels), kUntouched);
    for (std::int32_t n = 0; n < kReciprocalTableSize; ++n) reciprocals_[n] = 65536 / (n == 0 ? 1 : n);
    for (int n = 0; n < kShadeRampSize; ++n) ramp_.entry[n] = static_cast<Colour565>(0x1000 + n);
    texture_.resize(kTextureSize * kTextureSize);
    for (std::size_t n = 0; n < texture_.size(); ++n) texture_[n] = static_cast<Colour565>(n);
    raster = RasterState{};
    SetScreenSize(width, height);
    SetRenderTarget(buffer_.data() + kGuardPixels);
    SetReciprocalTable(reciprocals_);
    SetShadeRamp(&ramp_);
    SetTexture(texture_.data());
    SetDrawColour(kInk);
    UseMode(kModeFlat);
  }

  // Material 0 gets `mode` and becomes the current material.
  void UseMode(std::int32_t mode) {
    SetMaterialMode(mode, 0);
    raster.currentMaterial = 0;
  }

  Colour565 At(std::int32_t x, std::int32_t y) const {
    return buffer_[static_cast<std::size_t>(kGuardPixels + y * width_ + x)];
  }
  bool Touched(std::int32_t x, std::int32_t y) const { return At(x, y) != kUntouched; }
  std::int32_t TouchedCount() const {
    return static_cast<std::int32_t>(std::count_if(buffer_.begin() + kGuardPixels, buffer_.end() - kGuardPixels,
                                                   [](Colour565 p) { return p != kUntouched; }));
  }
  void Clear() { std::fill(buffer_.begin() + kGuardPixels, buffer_.end() - kGuardPixels, kUntouched); }
  bool GuardsIntact() const {
    auto untouched = [](Colour565 p) { return p == kUntouched; };
    return std::all_of(buffer_.begin(), buffer_.begin() + kGuardPixels, untouched) &&
           std::all_of(buffer_.end() - kGuardPixels, buffer_.end(), untouched);
  }
  std::vector<Colour565> Frame() const {
    return std::vector<Colour565>(buffer_.begin() + kGuardPixels, buffer_.end() - kGuardPixels);
  }

  std::int32_t width_ = kWidth, height_ = kHeight;
  std::vector<Colour565> buffer_;
  std::int32_t reciprocals_[kReciprocalTableSize] = {};
  ShadeRamp ramp_{};
  std::vector<Colour565> texture_;
};

}  // namespace orbit::testing_support
