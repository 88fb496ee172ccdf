// 3x3 products on four-number lanes, a whole column at a time, for the AVX2
// forms of the per-body loops (see wide_lanes.h): one four-lane product or
// sum does the work of a two-lane one and a single one. Each element is
// summed over k = 0, 1, 2 in the order DMatrix3's products sum it, with no
// fused multiply-add, so the results are theirs to the bit. Lane 3 of a
// column carries whatever the loads brought and is never stored. The lanes
// pass through references only: a four-lane value handed to or from a
// function built without AVX would change its calling convention (clang
// refuses it).
#pragma once

#include <cstring>

#include <immintrin.h>

#include "cvmath/matrix3.h"

namespace cv {

typedef double MatrixLanes __attribute__((vector_size(32), aligned(32)));

// The three columns of a matrix in lanes 0-2.
struct ColumnLanes {
  MatrixLanes c[3];
};

[[gnu::always_inline]] inline void LoadColumns(const DMatrix3& m, ColumnLanes& out) {
  MatrixLanes tail;
  std::memcpy(&out.c[0], m.d, sizeof(MatrixLanes));
  std::memcpy(&out.c[1], m.d + 3, sizeof(MatrixLanes));
  // The last column ends the matrix: loaded from one element earlier.
  std::memcpy(&tail, m.d + 5, sizeof(MatrixLanes));
  out.c[2] = __builtin_shufflevector(tail, tail, 1, 2, 3, 3);
}

// out = a (b0, b1, b2) summed as (a0 b0 + a1 b1) + a2 b2, as DMatrix3 sums
// a matrix-vector product and each column of a matrix product.
[[gnu::always_inline]] inline void TimesColumn(const ColumnLanes& a, double b0, double b1, double b2,
                                               MatrixLanes& out) {
  out = (a.c[0] * MatrixLanes{b0, b0, b0, b0} + a.c[1] * MatrixLanes{b1, b1, b1, b1}) +
        a.c[2] * MatrixLanes{b2, b2, b2, b2};
}

// out = a b (out must not be a).
[[gnu::always_inline]] inline void Times(const ColumnLanes& a, const DMatrix3& b, ColumnLanes& out) {
  for (int j = 0; j < 3; ++j) TimesColumn(a, b.d[3 * j], b.d[3 * j + 1], b.d[3 * j + 2], out.c[j]);
}

// out = a bᵀ, as a * b.Transpose() gives it (out must not be a).
[[gnu::always_inline]] inline void TimesTransposed(const ColumnLanes& a, const DMatrix3& b, ColumnLanes& out) {
  for (int j = 0; j < 3; ++j) TimesColumn(a, b.d[j], b.d[3 + j], b.d[6 + j], out.c[j]);
}

[[gnu::always_inline]] inline void Store(const ColumnLanes& m, DMatrix3& out) {
  // Each column's lane 3 lands on the next column's first element, which
  // the next store writes over.
  std::memcpy(out.d, &m.c[0], sizeof(MatrixLanes));
  std::memcpy(out.d + 3, &m.c[1], sizeof(MatrixLanes));
  std::memcpy(out.d + 6, &m.c[2], 3 * sizeof(double));
}

[[gnu::always_inline]] inline void Store(const MatrixLanes& v, DVector& out) {
  std::memcpy(&out.x, &v, 3 * sizeof(double));
}

// v in lanes 0-2, lane 3 zero: one masked load.
__attribute__((target("avx2"))) inline void LoadVector(const DVector& v, MatrixLanes& out) {
  out = reinterpret_cast<MatrixLanes>(_mm256_maskload_pd(&v.x, _mm256_setr_epi64x(-1, -1, -1, 0)));
}

// out = a x b, each lane as CrossProduct works it out.
[[gnu::always_inline]] inline void Cross(const MatrixLanes& a, const MatrixLanes& b, MatrixLanes& out) {
  out = __builtin_shufflevector(a, a, 1, 2, 0, 3) * __builtin_shufflevector(b, b, 2, 0, 1, 3) -
        __builtin_shufflevector(a, a, 2, 0, 1, 3) * __builtin_shufflevector(b, b, 1, 2, 0, 3);
}

// a . b summed as DotProduct sums it: (x + y) + z.
[[gnu::always_inline]] inline double Dot(const MatrixLanes& a, const MatrixLanes& b) {
  const MatrixLanes p = a * b;
  return (p[0] + p[1]) + p[2];
}

// out = mᵀ v (the columns' dot products with v), m's columns in lanes.
[[gnu::always_inline]] inline void TransposedTimes(const ColumnLanes& m, const MatrixLanes& v, MatrixLanes& out) {
  out = MatrixLanes{Dot(m.c[0], v), Dot(m.c[1], v), Dot(m.c[2], v), 0.0};
}

// The world inverse inertia R Ib Rᵀ of a body turned to r (orientation),
// stored, and the angular velocity it gives the momentum l.
[[gnu::always_inline]] inline void WorldInertia(const ColumnLanes& r, const DMatrix3& orientation,
                                                const DMatrix3& body_inverse, const DVector& l,
                                                DMatrix3& world_inverse, DVector& angular_velocity) {
  ColumnLanes scaled, world;
  Times(r, body_inverse, scaled);
  TimesTransposed(scaled, orientation, world);
  Store(world, world_inverse);
  MatrixLanes w;
  TimesColumn(world, l.x, l.y, l.z, w);
  Store(w, angular_velocity);
}

}  // namespace cv
