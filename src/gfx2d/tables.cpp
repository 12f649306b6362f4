// tables.cpp — the precomputed cosine and reciprocal tables.
#include <cstdint>

#include "gfx2d/gfx2d.h"

namespace orbit {
namespace {

// 2^24 * cos(2 * pi / 1024), rounded: twice the cosine of one angle step at 2^23 = 1.0.
constexpr std::int32_t kCosineStep = 16776900;
constexpr std::int32_t kCosineOne = 16777216;

const std::int32_t* registeredCosineTable = nullptr;

}  // namespace

void BuildCosineTable(std::int32_t* table) {
  table[0] = kCosineOne;
  table[1] = kCosineStep;
  for (int n = 2; n < kCosineTableSize; ++n) {
    // Exact 64-bit product, arithmetic shift, truncated to 32 bits, then a
    // 32-bit subtraction that wraps. The drift this accumulates is kept as is.
    const std::int64_t product = static_cast<std::int64_t>(table[n - 1]) * kCosineStep;
    const std::uint32_t scaled = static_cast<std::uint32_t>(product >> 23);
    table[n] = static_cast<std::int32_t>(scaled - static_cast<std::uint32_t>(table[n - 2]));
  }
  registeredCosineTable = table;
}

const std::int32_t* CosineTable() { return registeredCosineTable; }

void BuildReciprocalTable(std::int32_t* table) {
  table[0] = 65536;
  for (int n = 1; n < kReciprocalEntries; ++n) table[n] = 65536 / n;
}

}  // namespace orbit
