#pragma once

#include <type_traits>

#include <emmintrin.h>

#include "cvmath/vector.h"

struct Matrix;

// 3x3 doubles for rigid-body orientations and inertia tensors. Column-major:
// the element of row i and column j is d[3j + i]. The nine-element
// constructor takes the elements row by row.
struct DMatrix3 {
  double d[9];

  DMatrix3();  // identity
  DMatrix3(double m00, double m01, double m02,
           double m10, double m11, double m12,
           double m20, double m21, double m22);

  double& operator()(unsigned r, unsigned c) { return d[3 * c + r]; }
  const double& operator()(unsigned r, unsigned c) const { return d[3 * c + r]; }

  void MatrixIdentity();
  void SetZero();
  // Takes the upper-left 3x3 part of a float matrix.
  void Set(const Matrix& m);

  // Builders as for Matrix: overwrite this matrix and return a copy.
  DMatrix3 MatrixRotationX(double a);
  DMatrix3 MatrixRotationY(double a);
  DMatrix3 MatrixRotationZ(double a);
  DMatrix3 MatrixAroundAxis(const DVector& axis, double a);

  DVector operator*(const DVector& v) const {
    return DVector(d[0] * v.x + d[3] * v.y + d[6] * v.z,
                   d[1] * v.x + d[4] * v.y + d[7] * v.z,
                   d[2] * v.x + d[5] * v.y + d[8] * v.z);
  }
  // Inline: rigid bodies multiply orientations in their innermost loops,
  // where the call cost as much as the products.
  DMatrix3 operator*(const DMatrix3& b) const {
    DMatrix3 out = *this;  // every element is written below
    const double* a = d;
    const double* e = b.d;
    double* o = out.d;
    // Each element of column j summed over k = 0, 1, 2 in turn:
    // o[3j + r] = (a[r] e[3j] + a[3 + r] e[3j + 1]) + a[6 + r] e[3j + 2],
    // rows 0 and 1 side by side, row 2 alone.
    const __m128d a0 = _mm_loadu_pd(a), a3 = _mm_loadu_pd(a + 3), a6 = _mm_loadu_pd(a + 6);
    for (int j = 0; j < 9; j += 3) {
      const __m128d top = _mm_add_pd(
          _mm_add_pd(_mm_mul_pd(a0, _mm_set1_pd(e[j])), _mm_mul_pd(a3, _mm_set1_pd(e[j + 1]))),
          _mm_mul_pd(a6, _mm_set1_pd(e[j + 2])));
      _mm_storeu_pd(o + j, top);
      o[j + 2] = (a[2] * e[j] + a[5] * e[j + 1]) + a[8] * e[j + 2];
    }
    return out;
  }
  DMatrix3 operator*(double s) const;
  DMatrix3 operator+(const DMatrix3& b) const;
  DMatrix3 operator-(const DMatrix3& b) const;
  // Adds in place and returns a copy of the result.
  DMatrix3 operator+=(const DMatrix3& b);

  DMatrix3 Transpose() const {
    DMatrix3 out = *this;  // the diagonal stays
    out.d[1] = d[3];
    out.d[2] = d[6];
    out.d[3] = d[1];
    out.d[5] = d[7];
    out.d[6] = d[2];
    out.d[7] = d[5];
    return out;
  }
  double Det() const;
  DMatrix3 Adjoint() const;
  // Inverse with the rescaling of Matrix::Inverse for small determinants;
  // a singular matrix is returned unchanged.
  DMatrix3 Inverse() const;
  // (v.c0, v.c1, v.c2) with ci the normalised columns.
  DVector GetComp(const DVector& v) const;
  // Euler angles in degrees, as Matrix::GetEuler.
  DVector GetEuler(int order) const;
};

static_assert(sizeof(DMatrix3) == 72, "DMatrix3 is 9 doubles in rigid-body records");
static_assert(std::is_standard_layout_v<DMatrix3> && std::is_trivially_copyable_v<DMatrix3>);

// The cross-product matrix K of v: K w = CrossProduct(v, w).
DMatrix3 SkewSymmetric(const DVector& v);
