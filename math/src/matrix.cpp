#include "cvmath/matrix.h"

#include <string>

#include "cvmath/matrix3.h"
#include "cvmath/print.h"
#include "euler.h"
#include "format.h"
#include "matrix_ops.h"

namespace ops = cv::ops;

// ---- Matrix ---------------------------------------------------------------

Matrix::Matrix() { ops::SetIdentity<4>(e); }

Matrix::Matrix(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
               float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33) {
  ops::FromRows<4>(e, {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33});
}

Matrix::Matrix(const DMatrix& m) {
  for (int i = 0; i < 16; ++i) e[i] = static_cast<float>(m.e[i]);
}

Matrix& Matrix::operator=(const DMatrix3& m) {
  ops::Copy3x3(*this, m);
  return *this;
}

void Matrix::MatrixIdentity() { ops::SetIdentity<4>(e); }
void Matrix::SetZero() { for (float& v : e) v = 0.0f; }

Matrix Matrix::MatrixTranslation(const Vector& v) {
  MatrixIdentity();
  SetTranslation(v);
  return *this;
}

Matrix Matrix::MatrixScale(const Vector& v) {
  MatrixIdentity();
  SetScale(v);
  return *this;
}

Matrix Matrix::MatrixRotationX(float a) { ops::BuildRotationX(*this, a); return *this; }
Matrix Matrix::MatrixRotationY(float a) { ops::BuildRotationY(*this, a); return *this; }
Matrix Matrix::MatrixRotationZ(float a) { ops::BuildRotationZ(*this, a); return *this; }
Matrix Matrix::MatrixAroundAxis(const Vector& axis, float a) { ops::BuildAroundAxis(*this, axis, a); return *this; }

Matrix Matrix::operator*(const Matrix& b) const {
  Matrix out;
  ops::Multiply<4>(e, b.e, out.e);
  return out;
}

Matrix Matrix::operator*(float s) const {
  Matrix out;
  for (int i = 0; i < 16; ++i) out.e[i] = e[i] * s;
  return out;
}

Matrix Matrix::operator+(const Matrix& b) const {
  Matrix out;
  ops::ElementWise<16>(e, b.e, out.e, [](float p, float q) { return p + q; });
  return out;
}

Matrix Matrix::operator-(const Matrix& b) const {
  Matrix out;
  ops::ElementWise<16>(e, b.e, out.e, [](float p, float q) { return p - q; });
  return out;
}

void Matrix::Desescala() { ops::RemoveScale(*this); }
Vector Matrix::GetScale() const { return ops::ColumnLengths<Vector>(*this); }
float Matrix::Det() const { return ops::Det<4>(*this); }
Matrix Matrix::Adjoint() const { return ops::Adjoint<4>(*this); }
Matrix Matrix::Inverse() const { return ops::RescaledInverse(*this); }
Vector Matrix::GetComp(const Vector& p) const { return ops::FrameCoordinates(*this, p - GetTranslation()); }
Vector Matrix::GetEuler(int order) const { return ops::EulerAngles<Vector>(*this, order, ops::kDegreesF); }

// ---- DMatrix --------------------------------------------------------------

DMatrix::DMatrix() { ops::SetIdentity<4>(e); }

DMatrix::DMatrix(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
                 double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33) {
  ops::FromRows<4>(e, {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33});
}

DMatrix::DMatrix(const Matrix& m) {
  for (int i = 0; i < 16; ++i) e[i] = m.e[i];
}

DMatrix& DMatrix::operator=(const DMatrix3& m) {
  ops::Copy3x3(*this, m);
  return *this;
}

void DMatrix::MatrixIdentity() { ops::SetIdentity<4>(e); }
void DMatrix::SetZero() { for (double& v : e) v = 0.0; }

DMatrix DMatrix::MatrixTranslation(const DVector& v) {
  MatrixIdentity();
  SetTranslation(v);
  return *this;
}

DMatrix DMatrix::MatrixScale(const DVector& v) {
  MatrixIdentity();
  SetScale(v);
  return *this;
}

DMatrix DMatrix::MatrixRotationX(double a) { ops::BuildRotationX(*this, a); return *this; }
DMatrix DMatrix::MatrixRotationY(double a) { ops::BuildRotationY(*this, a); return *this; }
DMatrix DMatrix::MatrixRotationZ(double a) { ops::BuildRotationZ(*this, a); return *this; }
DMatrix DMatrix::MatrixAroundAxis(const DVector& axis, double a) { ops::BuildAroundAxis(*this, axis, a); return *this; }

DMatrix DMatrix::operator*(const DMatrix& b) const {
  DMatrix out;
  ops::Multiply<4>(e, b.e, out.e);
  return out;
}

DMatrix DMatrix::operator*(double s) const {
  DMatrix out;
  for (int i = 0; i < 16; ++i) out.e[i] = e[i] * s;
  return out;
}

DMatrix DMatrix::operator+(const DMatrix& b) const {
  DMatrix out;
  ops::ElementWise<16>(e, b.e, out.e, [](double p, double q) { return p + q; });
  return out;
}

DMatrix DMatrix::operator-(const DMatrix& b) const {
  DMatrix out;
  ops::ElementWise<16>(e, b.e, out.e, [](double p, double q) { return p - q; });
  return out;
}

void DMatrix::Desescala() { ops::RemoveScale(*this); }
DVector DMatrix::GetScale() const { return ops::ColumnLengths<DVector>(*this); }
double DMatrix::Det() const { return ops::Det<4>(*this); }
DMatrix DMatrix::Adjoint() const { return ops::Adjoint<4>(*this); }

DMatrix DMatrix::Inverse() const {
  const double det = Det();
  if (!(std::fabs(det) >= ops::kSingular)) return *this;
  return Adjoint() * (1.0 / det);
}

DMatrix DMatrix::FastInverse() const {
  DMatrix3 r;
  ops::Copy3x3(r, *this);
  const double det = r.Det();
  if (!(std::fabs(det) >= ops::kSingular)) return *this;
  const DMatrix3 r_inv = r.Adjoint() * (1.0 / det);
  DMatrix out;
  out = r_inv;
  out.SetTranslation(-(r_inv * GetTranslation()));
  return out;
}

DVector DMatrix::GetComp(const DVector& p) const { return ops::FrameCoordinates(*this, p - GetTranslation()); }
DVector DMatrix::GetEuler(int order) const { return ops::EulerAngles<DVector>(*this, order, ops::kDegreesD); }

void DMatrix::Print(const char* label) const {
  const std::string text = cv::Format(
      "%s\r\n\r\n%lf %lf %lf %lf\r\n%lf %lf %lf %lf\r\n%lf %lf %lf %lf\r\n%lf %lf %lf %lf", label ? label : "",
      e[0], e[4], e[8], e[12], e[1], e[5], e[9], e[13], e[2], e[6], e[10], e[14], e[3], e[7], e[11], e[15]);
  cv::MathMessageBox("matrix", text.c_str());
}

// ---- free functions -------------------------------------------------------

Vector TransformaEje(Matrix m, const Vector& v) {
  const Vector t = m.GetTranslation();
  m.Desescala();
  return m * v - t;
}

Matrix cv::EulerRotation(const Vector& degrees, int order) {
  constexpr float kRadians = 0.017453292f;
  // Order 3 composes the negated angles.
  const float sign = (order == 3) ? -1.0f : 1.0f;
  Matrix rx, ry, rz;
  rx.MatrixRotationX(sign * degrees.x * kRadians);
  ry.MatrixRotationY(sign * degrees.y * kRadians);
  rz.MatrixRotationZ(sign * degrees.z * kRadians);
  switch (order) {
    case 2: return ry * rz * rx;
    case 3: return rx * ry * rz;
    default: return ry * rx * rz;
  }
}
