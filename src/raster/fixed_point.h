// fixed_point.h — the fixed-point formats of the renderer, named in one place,
// and 32-bit two's-complement arithmetic that wraps instead of overflowing.
//
// The picture depends on exact 32-bit integers: sums and products wrap modulo
// 2^32, >> is an arithmetic shift, / truncates toward zero. Signed overflow is
// undefined in C++, so every operation that can leave 32 bits goes through the
// helpers below, which wrap explicitly through unsigned arithmetic.
#pragma once

#include <cstdint>

namespace orbit {

// --- wrap-around arithmetic ------------------------------------------------

constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapNeg(std::int32_t a) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
// a << s with the bits shifted out dropped (defined for negative a too).
constexpr std::int32_t WrapShl(std::int32_t a, int s) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << s);
}
// Division truncating toward zero; INT32_MIN / -1 wraps to INT32_MIN.
constexpr std::int32_t WrapDiv(std::int32_t a, std::int32_t b) {
  return (b == -1) ? WrapNeg(a) : a / b;
}

// --- fixed-point formats -----------------------------------------------------

// Fixed24_8: triangle edge positions. A pixel coordinate p becomes p * 256 + 128,
// the half-pixel offset making "drop the fraction" round to the nearest pixel.
struct Fixed24_8 {
  static constexpr int kShift = 8;
  static constexpr std::int32_t kOne = 1 << kShift;
  static constexpr std::int32_t kHalf = kOne / 2;
  static constexpr std::int32_t FromPixel(std::int32_t p) { return WrapAdd(WrapShl(p, kShift), kHalf); }
  static constexpr std::int32_t ToPixel(std::int32_t f) { return f >> kShift; }
};

// Fixed16_16: texture coordinates and their steps while walking a triangle.
struct Fixed16_16 {
  static constexpr int kShift = 16;
  static constexpr std::int32_t kOne = 1 << kShift;
  static constexpr std::int32_t FromInt(std::int32_t v) { return WrapShl(v, kShift); }
  static constexpr std::int32_t ToInt(std::int32_t f) { return f >> kShift; }
};

// Fixed8_8: matrices and quaternions (256 = 1.0).
struct Fixed8_8 {
  static constexpr int kShift = 8;
  static constexpr std::int32_t kOne = 1 << kShift;
};

// The cosine table's scale (2^24 = 1.0).
struct Fixed8_24 {
  static constexpr int kShift = 24;
  static constexpr std::int32_t kOne = 1 << kShift;
};

}  // namespace orbit
