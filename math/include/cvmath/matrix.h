#pragma once

#include <type_traits>

#include "cvmath/vector.h"

// 4x4 transforms in float (scene nodes, objects, drawing) and double (rigid
// bodies, wave surface). Elements are column-major as OpenGL takes them: the
// element of row r and column c is e[4c + r]; points are column vectors,
// p' = M p, and the translation is e[12], e[13], e[14].
//
// The constructors that take a list of elements take them row by row
// (m00, m01, m02, m03, m10, ...), the way a matrix is written on paper.
//
// The builders (MatrixTranslation, MatrixScale, MatrixRotation*, MatrixAroundAxis)
// overwrite the matrix they are called on and return a copy of it.
// MatrixAroundAxis turns the opposite way from MatrixRotationX/Y/Z: about
// (1, 0, 0) it equals MatrixRotationX of the negated angle.

struct DMatrix3;

namespace cv {

// Everything Matrix and DMatrix share, written once. T is the element type,
// V the matching vector, M the derived matrix type that operations return.
template <class T, class V, class M>
struct Mat4 {
  T e[16];

  Mat4();  // identity
  Mat4(T m00, T m01, T m02, T m03,
       T m10, T m11, T m12, T m13,
       T m20, T m21, T m22, T m23,
       T m30, T m31, T m32, T m33);

  // Replaces the upper-left 3x3 part; translation and fourth row are kept.
  M& operator=(const DMatrix3& m);

  // Element of row r and column c.
  T& operator()(unsigned r, unsigned c) { return e[4 * c + r]; }
  const T& operator()(unsigned r, unsigned c) const { return e[4 * c + r]; }

  void MatrixIdentity();
  void SetZero();
  void SetTranslation(const V& v) { e[12] = v.x; e[13] = v.y; e[14] = v.z; }
  void AddTranslation(const V& v) { e[12] += v.x; e[13] += v.y; e[14] += v.z; }
  void SetNoTranslation() { e[12] = e[13] = e[14] = T(0); }
  V GetTranslation() const { return V(e[12], e[13], e[14]); }
  // Sets only the diagonal m00, m11, m22.
  void SetScale(const V& v) { e[0] = v.x; e[5] = v.y; e[10] = v.z; }
  // Clears the diagonal m00, m11, m22.
  void SetNoScale() { e[0] = e[5] = e[10] = T(0); }

  M MatrixTranslation(const V& v);
  M MatrixScale(const V& v);
  M MatrixRotationX(T a);
  M MatrixRotationY(T a);
  M MatrixRotationZ(T a);
  M MatrixAroundAxis(const V& axis, T a);

  // Transforms the point p: M (p, 1), fourth row left out.
  V operator*(const V& p) const {
    return V(e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12],
             e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
             e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]);
  }
  // this * b: b acts first.
  M operator*(const M& b) const;
  M operator*(T s) const;
  M operator+(const M& b) const;
  M operator-(const M& b) const;

  // Divides each basis column by its length (a zero column stays zero).
  void Desescala();
  // Lengths of the three basis columns.
  V GetScale() const;
  T Det() const;
  M Adjoint() const;
  // The point p in the frame of this matrix, scale removed.
  V GetComp(const V& p) const;
  // Euler angles in degrees for axis order 1, 2 or 3; (0, 0, 0) for any other.
  V GetEuler(int order) const;

 private:
  M& self() { return static_cast<M&>(*this); }
  const M& self() const { return static_cast<const M&>(*this); }
};

}  // namespace cv

struct DMatrix;

struct Matrix : cv::Mat4<float, Vector, Matrix> {
  using Mat4::Mat4;
  using Mat4::operator=;
  Matrix() = default;
  Matrix(const DMatrix& m);  // element-wise conversion

  // Inverse; a nearly singular matrix is inverted through a rescaled copy,
  // a singular one is returned unchanged.
  Matrix Inverse() const;
};

struct DMatrix : cv::Mat4<double, DVector, DMatrix> {
  using Mat4::Mat4;
  using Mat4::operator=;
  DMatrix() = default;
  DMatrix(const Matrix& m);  // element-wise conversion

  // Inverse; a matrix with |det| < 1e-8 is returned unchanged (no rescaling here).
  DMatrix Inverse() const;
  // Inverse of an affine matrix (rotation/scale plus translation); unchanged
  // when its 3x3 part is singular.
  DMatrix FastInverse() const;
  // Diagnostic message of the label and the four rows, captioned "matrix".
  void Print(const char* label) const;
};

extern template struct cv::Mat4<float, Vector, Matrix>;
extern template struct cv::Mat4<double, DVector, DMatrix>;

static_assert(sizeof(Matrix) == 64, "Matrix is 16 floats in files and for OpenGL");
static_assert(sizeof(DMatrix) == 128, "DMatrix is 16 doubles");
static_assert(std::is_standard_layout_v<Matrix> && std::is_trivially_copyable_v<Matrix>);
static_assert(std::is_standard_layout_v<DMatrix> && std::is_trivially_copyable_v<DMatrix>);

// The direction v turned by the rotation of m alone (scale and translation removed).
Vector TransformaEje(Matrix m, const Vector& v);

namespace cv {
// Rotation from Euler angles in degrees composed in axis order 1, 2 or 3 (any
// other value: order 1), the inverse of GetEuler of the same order:
// 1: Ry(y) Rx(x) Rz(z); 2: Ry(y) Rz(z) Rx(x); 3: Rx(-x) Ry(-y) Rz(-z).
Matrix EulerRotation(const Vector& degrees, int order);
}  // namespace cv
