// math3d.cpp — integer scalars, angles, vectors, matrices and quaternions.
// Every product and sum wraps at 32 bits; >> is an arithmetic shift.
#include "objects3d/math3d.h"

#include "gfx2d/gfx2d.h"
#include "raster/fixed_point.h"

namespace orbit {

std::int32_t SafeDiv(std::int32_t a, std::int32_t b) { return b != 0 ? WrapDiv(a, b) : a; }

// Bit-by-bit square root: each bit from 2^15 down to 1 is kept only if the square stays at most a.
// For a = 10, bits 8 and 4 fail, 2 gives 4 and is kept, then 3 * 3 = 9 is kept, so the result is
// 3. A negative a keeps no bit and gives 0.
std::int32_t ISqrt(std::int32_t a) {
  std::int32_t r = 0;
  for (std::int32_t bit = 32768; bit != 0; bit >>= 1) {
    const std::int32_t trial = r | bit;
    if (WrapMul(trial, trial) <= a) r = trial;
  }
  return r;
}

SinCosPair SinCos(AngleUnit angle) {
  const std::int32_t* t = CosineTable();
  if (t == nullptr) return {0, 0};  // no table registered yet
  // Each quadrant spans 256 steps. The table is read as cosine at i and, through t[256 - i], sine
  // at i, so t[256] is read when i is 0.
  const int i = angle & 255;
  const int quadrant = (angle >> 8) & 3;
  const std::int32_t a = t[i];
  const std::int32_t b = t[256 - i];
  // The quadrant rotates the pair by multiples of 90 degrees. For angle 300, i is 44 and the
  // quadrant is 1, giving cosine -t[212] and sine t[44].
  switch (quadrant) {
    case 0: return {a, b};
    case 1: return {-b, a};
    case 2: return {-a, -b};
    default: return {b, -a};
  }
}

Vec3 Vec3Scale(Vec3 v, std::int32_t s) {
  // An s of 256 keeps v unchanged and 512 doubles it.
  return {WrapMul(v.x, s) >> 8, WrapMul(v.y, s) >> 8, WrapMul(v.z, s) >> 8};
}

namespace {

// A sine or cosine of the cosine table's scale reduced to 256 = 1.0.
struct Reduced {
  std::int32_t c, s;
};
Reduced ReducedSinCos(AngleUnit angle) {
  const SinCosPair p = SinCos(angle);
  // Shifting by 16 takes the 2^24 scale down to 256 = 1.0.
  return {p.c >> 16, p.s >> 16};
}

// Zeroes the translation column and the bottom row and puts 1.0 in the corner, so only the
// upper-left 3 x 3 holds the rotation.
void ClearAffineRest(Matrix4* m) {
  m->m[3] = m->m[7] = m->m[11] = 0;
  m->m[12] = m->m[13] = m->m[14] = 0;
  m->m[15] = 256;
}

}  // namespace

void MatrixRotation(Matrix4* m, AngleUnit a, AngleUnit b, AngleUnit c) {
  const Reduced ra = ReducedSinCos(a), rb = ReducedSinCos(b), rc = ReducedSinCos(c);
  const std::int32_t cA = ra.c, sA = ra.s, cB = rb.c, sB = rb.s, cC = rc.c, sC = rc.s;
  std::int32_t* e = m->m;
  // Every product of two 256-scale values is shifted by 8 once, so triple products are shifted
  // twice. e[6] has a single factor and needs no shift.
  e[0] = WrapAdd(WrapMul(WrapMul(sA, sC) >> 8, sB), WrapMul(cC, cA)) >> 8;
  e[1] = WrapSub(WrapMul(WrapMul(sA, sB) >> 8, cC), WrapMul(cA, sC)) >> 8;
  e[2] = WrapMul(cB, sA) >> 8;
  e[4] = WrapMul(cB, sC) >> 8;
  e[5] = WrapMul(cB, cC) >> 8;
  e[6] = WrapNeg(sB);
  e[8] = WrapSub(WrapMul(sC, WrapMul(cA, sB) >> 8), WrapMul(cC, sA)) >> 8;
  e[9] = WrapAdd(WrapMul(sB, WrapMul(cC, cA) >> 8), WrapMul(sA, sC)) >> 8;
  e[10] = WrapMul(cB, cA) >> 8;
  ClearAffineRest(m);
}

void MatrixMultiply(Matrix4* out, const Matrix4& a, const Matrix4& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      std::int32_t sum = WrapMul(a.m[4 * r], b.m[c]);
      sum = WrapAdd(sum, WrapMul(a.m[4 * r + 1], b.m[4 + c]));
      sum = WrapAdd(sum, WrapMul(a.m[4 * r + 2], b.m[8 + c]));
      sum = WrapAdd(sum, WrapMul(a.m[4 * r + 3], b.m[12 + c]));
      // All four products are summed at the 65536 scale before the single shift, so rounding
      // happens once per element.
      out->m[4 * r + c] = sum >> 8;
    }
  }
}

Vec3 TransformVector(const Matrix4& m, Vec3 v) {
  const std::int32_t* e = m.m;
  const auto row = [&](int r) {
    return WrapAdd(WrapAdd(WrapMul(e[4 * r], v.x), WrapMul(e[4 * r + 1], v.y)),
                   WrapMul(e[4 * r + 2], v.z)) >> 8;
  };
  return {row(0), row(1), row(2)};
}

void QuatNormalize(Quat* q) {
  const std::int32_t lengthSquared =
      WrapAdd(WrapAdd(WrapMul(q->w, q->w), WrapMul(q->x, q->x)),
              WrapAdd(WrapMul(q->y, q->y), WrapMul(q->z, q->z)));
  const std::int32_t length = ISqrt(lengthSquared);
  // A zero quaternion would divide by zero, so it is left as it is.
  if (length == 0) return;
  // Shifting by 8 before dividing keeps the result at 256 = 1.0. For w = 512 alone, the length is
  // 512 and w becomes 256.
  q->w = SafeDiv(WrapShl(q->w, 8), length);
  q->x = SafeDiv(WrapShl(q->x, 8), length);
  q->y = SafeDiv(WrapShl(q->y, 8), length);
  q->z = SafeDiv(WrapShl(q->z, 8), length);
}

void QuatToMatrix(Matrix4* m, const Quat& q) {
  const std::int32_t w = q.w, x = q.x, y = q.y, z = q.z;
  // Each sum of two products is formed first and shifted once.
  const auto sum = [](std::int32_t p, std::int32_t r) { return WrapAdd(p, r) >> 7; };
  const auto diff = [](std::int32_t p, std::int32_t r) { return WrapSub(p, r) >> 7; };
  std::int32_t* e = m->m;
  // For the identity quaternion (w = 256), this gives 256 and the off-diagonal entries give 0.
  e[0] = WrapSub(256, sum(WrapMul(y, y), WrapMul(z, z)));
  e[1] = diff(WrapMul(x, y), WrapMul(w, z));
  e[2] = sum(WrapMul(x, z), WrapMul(w, y));
  e[4] = sum(WrapMul(x, y), WrapMul(w, z));
  e[5] = WrapSub(256, sum(WrapMul(x, x), WrapMul(z, z)));
  e[6] = diff(WrapMul(y, z), WrapMul(w, x));
  e[8] = diff(WrapMul(x, z), WrapMul(w, y));
  e[9] = sum(WrapMul(y, z), WrapMul(w, x));
  e[10] = WrapSub(256, sum(WrapMul(x, x), WrapMul(y, y)));
  ClearAffineRest(m);
}

void QuatToMatrixTransposed(Matrix4* m, Quat* q) {
  QuatNormalize(q);
  // The matrix is built into a separate local first, so every element of m is written from it
  // while transposing.
  Matrix4 built;
  QuatToMatrix(&built, *q);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m->m[4 * r + c] = built.m[4 * c + r];
  }
}

}  // namespace orbit
