/*
 * Implements 4x4 matrix arithmetic once for float and double. The template members pass their
 * column-major array, or the matrix itself, to the cv::ops helpers and return the derived type M;
 * the explicit instantiations then generate them for Matrix and DMatrix. Inversion is kept apart
 * because the two precisions treat small determinants differently. Builders overwrite the object
 * as well as returning a copy, which lets EulerRotation fill three matrices in place before
 * multiplying them.
 */
#include "cvmath/matrix.h"

#include <string>

#include "cvmath/matrix3.h"
#include "cvmath/print.h"
#include "euler.h"
#include "format.h"
#include "matrix_ops.h"

namespace ops = cv::ops;

// ---- operations shared by Matrix and DMatrix -----------------------------

namespace cv {

template <class T, class V, class M>
Mat4<T, V, M>::Mat4() {
  ops::SetIdentity<4>(e);
}

template <class T, class V, class M>
Mat4<T, V, M>::Mat4(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22, T m23, T m30,
                    T m31, T m32, T m33) {
  ops::FromRows<4>(e, {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33});
}

template <class T, class V, class M>
M& Mat4<T, V, M>::operator=(const DMatrix3& m) {
  // Only the 3x3 part is written, so the translation and bottom row keep their values; FastInverse
  // relies on this.
  ops::Copy3x3(*this, m);
  return self();
}

template <class T, class V, class M>
void Mat4<T, V, M>::MatrixIdentity() {
  ops::SetIdentity<4>(e);
}

template <class T, class V, class M>
void Mat4<T, V, M>::SetZero() {
  for (T& v : e) v = T(0);
}

template <class T, class V, class M>
M Mat4<T, V, M>::MatrixTranslation(const V& v) {
  MatrixIdentity();
  SetTranslation(v);
  return self();
}

template <class T, class V, class M>
M Mat4<T, V, M>::MatrixScale(const V& v) {
  MatrixIdentity();
  SetScale(v);
  return self();
}

template <class T, class V, class M>
M Mat4<T, V, M>::MatrixRotationX(T a) {
  ops::BuildRotationX(*this, a);
  return self();
}

template <class T, class V, class M>
M Mat4<T, V, M>::MatrixRotationY(T a) {
  ops::BuildRotationY(*this, a);
  return self();
}

template <class T, class V, class M>
M Mat4<T, V, M>::MatrixRotationZ(T a) {
  ops::BuildRotationZ(*this, a);
  return self();
}

template <class T, class V, class M>
M Mat4<T, V, M>::MatrixAroundAxis(const V& axis, T a) {
  // A positive angle here gives m(1, 2) = +sin a for axis (1, 0, 0), where MatrixRotationX gives
  // -sin a. The axis must have unit length for the result to be a rotation.
  ops::BuildAroundAxis(*this, axis, a);
  return self();
}

template <class T, class V, class M>
M Mat4<T, V, M>::operator*(const M& b) const {
  M out;
  // Multiply must not write over its inputs, so the product goes to a separate matrix.
  ops::Multiply<4>(e, b.e, out.e);
  return out;
}

template <class T, class V, class M>
M Mat4<T, V, M>::operator*(T s) const {
  M out;
  for (int i = 0; i < 16; ++i) out.e[i] = e[i] * s;
  return out;
}

template <class T, class V, class M>
M Mat4<T, V, M>::operator+(const M& b) const {
  M out;
  ops::ElementWise<16>(e, b.e, out.e, [](T p, T q) { return p + q; });
  return out;
}

template <class T, class V, class M>
M Mat4<T, V, M>::operator-(const M& b) const {
  M out;
  ops::ElementWise<16>(e, b.e, out.e, [](T p, T q) { return p - q; });
  return out;
}

template <class T, class V, class M>
void Mat4<T, V, M>::Desescala() {
  ops::RemoveScale(*this);
}

template <class T, class V, class M>
V Mat4<T, V, M>::GetScale() const {
  return ops::ColumnLengths<V>(*this);
}

template <class T, class V, class M>
T Mat4<T, V, M>::Det() const {
  return ops::Det<4>(*this);
}

template <class T, class V, class M>
M Mat4<T, V, M>::Adjoint() const {
  // self() passes the derived type, because the helper builds and returns a matrix of its
  // argument's type.
  return ops::Adjoint<4>(self());
}

template <class T, class V, class M>
V Mat4<T, V, M>::GetComp(const V& p) const {
  // Columns are normalised, so the result is in world lengths: with scale 2 and translation (1, 0,
  // 0), the point (5, 0, 0) gives 4 along x, not 2.
  return ops::FrameCoordinates(*this, p - GetTranslation());
}

template <class T, class V, class M>
V Mat4<T, V, M>::GetEuler(int order) const {
  return ops::EulerAngles<V>(*this, order, ops::DegreesPerRadian<T>());
}

template struct Mat4<float, Vector, Matrix>;
template struct Mat4<double, DVector, DMatrix>;

}  // namespace cv

// ---- Matrix ---------------------------------------------------------------

Matrix::Matrix(const DMatrix& m) {
  for (int i = 0; i < 16; ++i) e[i] = static_cast<float>(m.e[i]);
}

Matrix Matrix::Inverse() const { return ops::RescaledInverse(*this); }

// ---- DMatrix --------------------------------------------------------------

DMatrix::DMatrix(const Matrix& m) {
  for (int i = 0; i < 16; ++i) e[i] = m.e[i];
}

DMatrix DMatrix::Inverse() const {
  const double det = Det();
  // The negated test also catches a NaN determinant. There is no rescaling here: a uniform scale
  // of 0.001 has determinant 1e-9 and comes back unchanged.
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
  // From y = R x + t follows x = R^-1 y - R^-1 t. The bottom row of the source is never read, so
  // it must be 0 0 0 1.
  out.SetTranslation(-(r_inv * GetTranslation()));
  return out;
}

void DMatrix::Print(const char* label) const {
  // The array is column-major, so stepping the index by 4 prints one row per line.
  const std::string text = cv::Format(
      "%s\r\n\r\n%lf %lf %lf %lf\r\n%lf %lf %lf %lf\r\n%lf %lf %lf %lf\r\n%lf %lf %lf %lf", label ? label : "",
      e[0], e[4], e[8], e[12], e[1], e[5], e[9], e[13], e[2], e[6], e[10], e[14], e[3], e[7], e[11], e[15]);
  cv::MathMessageBox("matrix", text.c_str());
}

// ---- free functions -------------------------------------------------------

Vector TransformaEje(Matrix m, const Vector& v) {
  const Vector t = m.GetTranslation();
  // Works on the by-value copy, and touches only the basis columns, so t remains valid.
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
  // The rightmost factor acts first on a column vector. These products match the formulas in
  // EulerAngles: for order 3, 90 degrees about x builds a -90 degree rotation, which GetEuler
  // negates back to 90.
  switch (order) {
    case 2: return ry * rz * rx;
    case 3: return rx * ry * rz;
    default: return ry * rx * rz;
  }
}
