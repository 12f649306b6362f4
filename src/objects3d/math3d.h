// math3d.h — fixed-point math and rotations of the 3D side. All integer, all
// 32-bit two's complement with wrap-around (see raster/fixed_point.h).
//
// Interface first:
//   SafeDiv, ISqrt, SinCos, Vec3Scale
//   MatrixRotation, MatrixMultiply, TransformVector
//   QuatNormalize, QuatToMatrix, QuatToMatrixTransposed
//
// Formats: matrices and quaternions 256 = 1.0; SinCos results 2^24 = 1.0 (from
// the registered cosine table, drift included); angles in AngleUnit, 1024 per
// turn, only bits 0..9 used.
#pragma once

#include <cstdint>

namespace orbit {

struct Vec3 {
  std::int32_t x, y, z;
};

// Row-major 4 x 4, element (r, c) at m[4r + c]; 256 = 1.0.
struct Matrix4 {
  std::int32_t m[16];
};
static_assert(sizeof(Matrix4) == 64);

struct Quat {
  std::int32_t w, x, y, z;
};

using AngleUnit = std::int32_t;  // 1024 per full turn

struct SinCosPair {
  std::int32_t c, s;  // cosine, sine at 2^24 = 1.0
};

std::int32_t SafeDiv(std::int32_t a, std::int32_t b);   // a / b, or a when b is 0
std::int32_t ISqrt(std::int32_t a);                      // floor(sqrt(a)) for 0 <= a < 2^30
SinCosPair SinCos(AngleUnit angle);                      // (0, 0) until BuildCosineTable has run
Vec3 Vec3Scale(Vec3 v, std::int32_t s);                  // each c -> (c * s) >> 8

// Ry(aboutY) * Rx(aboutX) * Rz(aboutZ) at 256 = 1.0 (not exactly the
// identity for 0, 0, 0).
void MatrixRotation(Matrix4* m, AngleUnit aboutY, AngleUnit aboutX, AngleUnit aboutZ);
// out = a * b; out must not alias a or b.
void MatrixMultiply(Matrix4* out, const Matrix4& a, const Matrix4& b);
// Upper-left 3 x 3 only; the translation column is not applied.
Vec3 TransformVector(const Matrix4& m, Vec3 v);

void QuatNormalize(Quat* q);                              // to length 256; zero stays zero
void QuatToMatrix(Matrix4* m, const Quat& q);
void QuatToMatrixTransposed(Matrix4* m, Quat* q);         // normalises q in place first

}  // namespace orbit
