// Small vector and matrix operations shared by the shape code.
#pragma once

#include "cvmath/cvmath.h"

// Scalar on the left: the same result as the vector times the scalar.
inline DVector operator*(double s, const DVector& v) { return v * s; }

// Component-by-component product, as used to apply a body's scale.
inline DVector ScaledBy(const DVector& v, const DVector& s) {
  return DVector(v.x * s.x, v.y * s.y, v.z * s.z);
}

// Column k (0, 1 or 2) of m as a vector.
inline DVector GetMatrixColumn(const DMatrix3& m, int k) { return DVector(m(0, k), m(1, k), m(2, k)); }

inline void SetMatrixColumn(DMatrix3& m, int k, double x, double y, double z) {
  m(0, k) = x;
  m(1, k) = y;
  m(2, k) = z;
}

inline DMatrix3 CopyMatrix3(const DMatrix3& m) { return m; }
