#pragma once

#include "cvmath/matrix.h"

// Quaternions serve only to blend two transforms. FromMatrix returns the
// conjugate of the usual right-handed quaternion and ToMatrix reads it back
// the same way, so a rotation survives the round trip; nothing else sees the
// sign convention.

struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 1.0f, w = 0.0f;

  Quaternion() = default;
  Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  // Sets this quaternion from the rotation in the 3x3 part of m and returns it.
  Quaternion FromMatrix(const Matrix& m);
  // Writes the nine rotation elements of *m; the rest of *m is left as it was.
  // The quaternion is not normalised first.
  void ToMatrix(Matrix* m) const;
};

struct DQuaternion {
  double x = 0.0, y = 0.0, z = 1.0, w = 0.0;

  DQuaternion() = default;
  DQuaternion(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

  DQuaternion FromMatrix(const DMatrix& m);
  void ToMatrix(DMatrix* m) const;
};

// Blends a (t = 0) and b (t = 1) into *out: rotation through the linear blend
// of the quaternions (not renormalised), scale and translation linearly.
// *out must hold an affine matrix on entry; it may be a or b.
void InterpolateMatrix(const Matrix* a, const Matrix* b, Matrix* out, float t);
void InterpolateDMatrix(const DMatrix* a, const DMatrix* b, DMatrix* out, double t);

// Moves each Euler angle (degrees) by a multiple of 360, at most turns x 360,
// to the value nearest the reference, so a sequence of angles stays continuous.
void UnwrapEuler(Vector* angles, const Vector* reference, int turns);
