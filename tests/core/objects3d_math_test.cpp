// Integer math of the 3D side: every shift and rounding is part of the picture.
#include <gtest/gtest.h>

#include "gfx2d/gfx2d.h"
#include "objects3d/math3d.h"

namespace orbit {
namespace {

// The cosine table is built once for the suite; SinCos and MatrixRotation read it through
// CosineTable().
class Math3d : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::int32_t table[kCosineTableSize];
    BuildCosineTable(table);
  }
};

TEST_F(Math3d, SafeDivAndISqrt) {
  // Division by zero returns the dividend, quotients truncate toward zero, and INT32_MIN / −1
  // returns INT32_MIN instead of overflowing.
  EXPECT_EQ(SafeDiv(7, 0), 7);
  EXPECT_EQ(SafeDiv(-7, 2), -3);
  EXPECT_EQ(SafeDiv(INT32_MIN, -1), INT32_MIN);
  // ISqrt floors: 15 gives 3, 2^29 gives 23170 (√ ≈ 23170.5), and 2^30 − 1 gives 32767.
  const std::pair<std::int32_t, std::int32_t> roots[] = {
      {0, 0}, {1, 1}, {15, 3}, {16, 4}, {536870912, 23170}, {1073741823, 32767}};
  for (const auto& [a, r] : roots) EXPECT_EQ(ISqrt(a), r) << "a = " << a;
}

TEST_F(Math3d, SinCosReadsTheDriftedTableByQuadrant) {
  const std::int32_t* t = CosineTable();
  struct Case {
    AngleUnit angle;
    std::int32_t c, s;
  };
  // A turn is 1024 units. The sine at angle 0 reads table entry 256, which carries the drift
  // (−19937), and each later quadrant swaps and negates entries: at 64, c = t[64] and s = t[192].
  const Case cases[] = {
      {0, 16777216, -19937},   {256, 19937, 16777216},    {512, -16777216, 19937},
      {768, -19937, -16777216}, {1024, 16777216, -19937}, {64, t[64], t[192]},
      {320, -t[192], t[64]},    {576, -t[64], -t[192]},   {832, t[192], -t[64]},
  };
  for (const Case& k : cases) {
    const SinCosPair p = SinCos(k.angle);
    EXPECT_EQ(p.c, k.c) << "angle " << k.angle;
    EXPECT_EQ(p.s, k.s) << "angle " << k.angle;
  }
  // Negative angles wrap modulo 1024.
  EXPECT_EQ(SinCos(-1).s, SinCos(1023).s);
}

TEST_F(Math3d, RotationOfZeroAnglesIsNotQuiteTheIdentity) {
  Matrix4 m;
  MatrixRotation(&m, 0, 0, 0);
  // Matrices are 8.8 fixed point (256 = 1). The drifted sine of 0 (−19937) floors to −1 after >>
  // 16, which leaves ±1 off the diagonal.
  const std::int32_t expected[16] = {256, 1, -1, 0, -1, 256, 1, 0, 1, -1, 256, 0, 0, 0, 0, 256};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], expected[i]) << "entry " << i;
}

TEST_F(Math3d, RotationQuarterTurnAboutY) {
  // A = 256: cA = 0 (19937 >> 16), sA = 256; B = C = 0 as above.
  Matrix4 m;
  MatrixRotation(&m, 256, 0, 0);
  // A quarter turn moves ±256 into entries 2 and 8, while the ±1 drift terms remain.
  const std::int32_t expected[16] = {0, -1, 256, 0, -1, 256, 1, 0, -256, -1, 0, 0, 0, 0, 0, 256};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], expected[i]) << "entry " << i;
}

TEST_F(Math3d, MultiplyShiftsOnceAfterTheSum) {
  // The entries are filled so that shifting each product separately would give different results
  // from one shift after the sum.
  Matrix4 a{}, b{}, out;
  for (int i = 0; i < 16; ++i) {
    a.m[i] = i + 1;
    b.m[i] = 128 - i;
  }
  MatrixMultiply(&out, a, b);
  // Row 0, column 0: (1*128 + 2*124 + 3*120 + 4*116) >> 8 = 1200 >> 8 = 4; one
  // shift per term would give 2.
  EXPECT_EQ(out.m[0], 4);
  // Row 3, column 3: (13*125 + 14*121 + 15*117 + 16*113) >> 8 = 6882 >> 8 = 26 (not 25).
  EXPECT_EQ(out.m[15], 26);
}

TEST_F(Math3d, TransformVectorIgnoresTranslationAndFloorsNegative) {
  Matrix4 m{};
  m.m[0] = 256;
  m.m[5] = 128;
  m.m[10] = 256;
  // Entries 3, 7 and 11 hold the translation; the 9999 values prove TransformVector ignores them.
  m.m[3] = m.m[7] = m.m[11] = 9999;
  const Vec3 p = TransformVector(m, {-1000, -3, 7});
  EXPECT_EQ(p.x, -1000);
  // −3 × 128 = −384, and −384 >> 8 floors to −2, not −1.
  EXPECT_EQ(p.y, -2);  // -384 >> 8
  EXPECT_EQ(p.z, 7);
  // Sums wrap rather than overflow.
  Matrix4 big{};
  // 2 × 2^30 + 2 × 2^30 = 2^32 wraps to 0 in 32 bits before the shift.
  big.m[0] = big.m[1] = 1 << 30;
  EXPECT_EQ(TransformVector(big, {2, 2, 0}).x, 0);
}

TEST_F(Math3d, Vec3ScaleRoundsTowardMinusInfinity) {
  // −2680 × 39 = −104,520, and >> 8 floors that to −409; 5 × 39 = 195 gives 0; on the other side
  // 2680 gives 408 and −5 gives −1.
  const Vec3 v = Vec3Scale({-2680, 5, 0}, 39);
  EXPECT_EQ(v.x, -409);
  EXPECT_EQ(v.y, 0);
  EXPECT_EQ(v.z, 0);
  EXPECT_EQ(Vec3Scale({2680, -5, 1}, 39).x, 408);
  EXPECT_EQ(Vec3Scale({2680, -5, 1}, 39).y, -1);
}

TEST_F(Math3d, QuaternionNormalisationAndMatrices) {
  Quat zero{0, 0, 0, 0};
  // A zero quaternion stays zero instead of being divided by its zero length.
  QuatNormalize(&zero);
  EXPECT_EQ(zero.w, 0);
  EXPECT_EQ(zero.x, 0);

  Matrix4 m;
  // w = 256 alone gives 256 at indices 0, 5, 10 and 15 and 0 everywhere else.
  QuatToMatrix(&m, {256, 0, 0, 0});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 256 : 0) << "entry " << i;

  // The scene's camera tilt: a quarter turn about x.
  Quat q{-16384, 16384, 0, 0};
  Matrix4 t;
  // The call normalises q in place: (−16384, 16384, 0, 0) becomes (−181, 181, 0, 0), since 181 ≈
  // 256/√2.
  QuatToMatrixTransposed(&t, &q);
  EXPECT_EQ(q.w, -181);
  EXPECT_EQ(q.x, 181);
  EXPECT_EQ(q.y, 0);
  EXPECT_EQ(q.z, 0);
  // x*x = w*x magnitude = 32761; 32761 >> 7 = 255, -32761 >> 7 = -256.
  Matrix4 built;
  QuatToMatrix(&built, q);
  EXPECT_EQ(built.m[0], 256);
  EXPECT_EQ(built.m[5], 256 - 255);
  EXPECT_EQ(built.m[6], 255);   // (0 - (-181 * 181)) >> 7
  EXPECT_EQ(built.m[9], -256);  // (0 + (-181 * 181)) >> 7
  EXPECT_EQ(built.m[10], 1);
  for (int r = 0; r < 4; ++r) {
    // The transposed build must equal QuatToMatrix's result with rows and columns swapped.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[4 * r + c], built.m[4 * c + r]);
  }
}

}  // namespace
}  // namespace orbit
