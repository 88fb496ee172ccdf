/*
 * Implements the 3x3 double matrix by handing its nine-element column-major array, or the matrix
 * itself, to the same cv::ops helpers the 4x4 types use. Arithmetic operators build a separate
 * result, while the rotation builders and += change the object and also return a copy of it.
 */
#include "cvmath/matrix3.h"

#include "cvmath/matrix.h"
#include "euler.h"
#include "matrix_ops.h"

namespace ops = cv::ops;

// Written out: matrices are built very often, and the identity loop costs
// several times the nine stores.
DMatrix3::DMatrix3() : d{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0} {}

DMatrix3::DMatrix3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                   double m21, double m22) {
  ops::FromRows<3>(d, {m00, m01, m02, m10, m11, m12, m20, m21, m22});
}

void DMatrix3::MatrixIdentity() { ops::SetIdentity<3>(d); }
void DMatrix3::SetZero() { for (double& v : d) v = 0.0; }
void DMatrix3::Set(const Matrix& m) { ops::Copy3x3(*this, m); }

DMatrix3 DMatrix3::MatrixRotationX(double a) { ops::BuildRotationX(*this, a); return *this; }
DMatrix3 DMatrix3::MatrixRotationY(double a) { ops::BuildRotationY(*this, a); return *this; }
DMatrix3 DMatrix3::MatrixRotationZ(double a) { ops::BuildRotationZ(*this, a); return *this; }
// The axis is used as given, so its length must be 1 to yield a rotation.
DMatrix3 DMatrix3::MatrixAroundAxis(const DVector& axis, double a) { ops::BuildAroundAxis(*this, axis, a); return *this; }

DMatrix3 DMatrix3::operator*(double s) const {
  DMatrix3 out = *this;  // every element is written below
  for (int i = 0; i < 9; ++i) out.d[i] = d[i] * s;
  return out;
}

DMatrix3 DMatrix3::operator+(const DMatrix3& b) const {
  DMatrix3 out = *this;  // every element is written below
  // Works on the raw arrays, since the storage order does not matter element by element.
  ops::ElementWise<9>(d, b.d, out.d, [](double p, double q) { return p + q; });
  return out;
}

DMatrix3 DMatrix3::operator-(const DMatrix3& b) const {
  DMatrix3 out = *this;  // every element is written below
  ops::ElementWise<9>(d, b.d, out.d, [](double p, double q) { return p - q; });
  return out;
}

DMatrix3 DMatrix3::operator+=(const DMatrix3& b) {
  *this = *this + b;
  return *this;
}

double DMatrix3::Det() const { return ops::Det<3>(*this); }
DMatrix3 DMatrix3::Adjoint() const { return ops::Adjoint<3>(*this); }
// Determinants between 0 and 1e-8 in magnitude go through a scaled copy, unlike DMatrix::Inverse,
// which gives up on them.
DMatrix3 DMatrix3::Inverse() const { return ops::RescaledInverse(*this); }
// There is no translation to subtract, so v is taken as a direction or an offset already relative
// to the origin.
DVector DMatrix3::GetComp(const DVector& v) const { return ops::FrameCoordinates(*this, v); }
DVector DMatrix3::GetEuler(int order) const { return ops::EulerAngles<DVector>(*this, order, ops::DegreesPerRadian<double>()); }

// The arguments run row by row. For v = (1, 2, 3) the first column is (0, 3, -2), which equals v x
// (1, 0, 0).
DMatrix3 SkewSymmetric(const DVector& v) {
  return DMatrix3(0.0, -v.z, v.y,
                  v.z, 0.0, -v.x,
                  -v.y, v.x, 0.0);
}
