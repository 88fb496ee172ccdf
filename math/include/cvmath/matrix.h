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

struct DMatrix;
struct DMatrix3;

struct Matrix {
  float e[16];

  Matrix();  // identity
  Matrix(float m00, float m01, float m02, float m03,
         float m10, float m11, float m12, float m13,
         float m20, float m21, float m22, float m23,
         float m30, float m31, float m32, float m33);
  Matrix(const DMatrix& m);  // element-wise conversion

  // Replaces the upper-left 3x3 part; translation and fourth row are kept.
  Matrix& operator=(const DMatrix3& m);

  // Element of row r and column c.
  float& operator()(unsigned r, unsigned c) { return e[4 * c + r]; }
  const float& operator()(unsigned r, unsigned c) const { return e[4 * c + r]; }

  void MatrixIdentity();
  void SetZero();
  void SetTranslation(const Vector& v) { e[12] = v.x; e[13] = v.y; e[14] = v.z; }
  void AddTranslation(const Vector& v) { e[12] += v.x; e[13] += v.y; e[14] += v.z; }
  void SetNoTranslation() { e[12] = e[13] = e[14] = 0.0f; }
  Vector GetTranslation() const { return Vector(e[12], e[13], e[14]); }
  // Sets only the diagonal m00, m11, m22.
  void SetScale(const Vector& v) { e[0] = v.x; e[5] = v.y; e[10] = v.z; }
  // Clears the diagonal m00, m11, m22.
  void SetNoScale() { e[0] = e[5] = e[10] = 0.0f; }

  Matrix MatrixTranslation(const Vector& v);
  Matrix MatrixScale(const Vector& v);
  Matrix MatrixRotationX(float a);
  Matrix MatrixRotationY(float a);
  Matrix MatrixRotationZ(float a);
  Matrix MatrixAroundAxis(const Vector& axis, float a);

  // Transforms the point p: M (p, 1), fourth row left out.
  Vector operator*(const Vector& p) const {
    return Vector(e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12],
                  e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
                  e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]);
  }
  // this * b: b acts first.
  Matrix operator*(const Matrix& b) const;
  Matrix operator*(float s) const;
  Matrix operator+(const Matrix& b) const;
  Matrix operator-(const Matrix& b) const;

  // Divides each basis column by its length (a zero column stays zero).
  void Desescala();
  // Lengths of the three basis columns.
  Vector GetScale() const;
  float Det() const;
  Matrix Adjoint() const;
  // Inverse; a nearly singular matrix is inverted through a rescaled copy,
  // a singular one is returned unchanged.
  Matrix Inverse() const;
  // The point p in the frame of this matrix, scale removed.
  Vector GetComp(const Vector& p) const;
  // Euler angles in degrees for axis order 1, 2 or 3; (0, 0, 0) for any other.
  Vector GetEuler(int order) const;
};

struct DMatrix {
  double e[16];

  DMatrix();  // identity
  DMatrix(double m00, double m01, double m02, double m03,
          double m10, double m11, double m12, double m13,
          double m20, double m21, double m22, double m23,
          double m30, double m31, double m32, double m33);
  DMatrix(const Matrix& m);  // element-wise conversion

  DMatrix& operator=(const DMatrix3& m);

  double& operator()(unsigned r, unsigned c) { return e[4 * c + r]; }
  const double& operator()(unsigned r, unsigned c) const { return e[4 * c + r]; }

  void MatrixIdentity();
  void SetZero();
  void SetTranslation(const DVector& v) { e[12] = v.x; e[13] = v.y; e[14] = v.z; }
  void AddTranslation(const DVector& v) { e[12] += v.x; e[13] += v.y; e[14] += v.z; }
  void SetNoTranslation() { e[12] = e[13] = e[14] = 0.0; }
  DVector GetTranslation() const { return DVector(e[12], e[13], e[14]); }
  void SetScale(const DVector& v) { e[0] = v.x; e[5] = v.y; e[10] = v.z; }
  void SetNoScale() { e[0] = e[5] = e[10] = 0.0; }

  DMatrix MatrixTranslation(const DVector& v);
  DMatrix MatrixScale(const DVector& v);
  DMatrix MatrixRotationX(double a);
  DMatrix MatrixRotationY(double a);
  DMatrix MatrixRotationZ(double a);
  DMatrix MatrixAroundAxis(const DVector& axis, double a);

  DVector operator*(const DVector& p) const {
    return DVector(e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12],
                   e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
                   e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]);
  }
  DMatrix operator*(const DMatrix& b) const;
  DMatrix operator*(double s) const;
  DMatrix operator+(const DMatrix& b) const;
  DMatrix operator-(const DMatrix& b) const;

  void Desescala();
  DVector GetScale() const;
  double Det() const;
  DMatrix Adjoint() const;
  // Inverse; a matrix with |det| < 1e-8 is returned unchanged (no rescaling here).
  DMatrix Inverse() const;
  // Inverse of an affine matrix (rotation/scale plus translation); unchanged
  // when its 3x3 part is singular.
  DMatrix FastInverse() const;
  DVector GetComp(const DVector& p) const;
  DVector GetEuler(int order) const;
  // Diagnostic message of the label and the four rows, captioned "matrix".
  void Print(const char* label) const;
};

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
