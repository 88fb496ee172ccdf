#pragma once

#include "cvmath/matrix.h"

// Quaternions serve only to blend two transforms. FromMatrix returns the
// conjugate of the usual right-handed quaternion and ToMatrix reads it back
// the same way, so a rotation survives the round trip; nothing else sees the
// sign convention.

namespace cv {

// Shared by Quaternion and DQuaternion: T the component type, M the matrix
// type, Q the derived quaternion type.
template <class T, class M, class Q>
struct Quat {
  T x = T(0), y = T(0), z = T(1), w = T(0);

  Quat() = default;
  Quat(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

  // Sets this quaternion from the rotation in the 3x3 part of m and returns it.
  Q FromMatrix(const M& m);
  // Writes the nine rotation elements of *m; the rest of *m is left as it was.
  // The quaternion is not normalised first.
  void ToMatrix(M* m) const;
};

}  // namespace cv

struct Quaternion : cv::Quat<float, Matrix, Quaternion> {
  using Quat::Quat;
};

struct DQuaternion : cv::Quat<double, DMatrix, DQuaternion> {
  using Quat::Quat;
};

extern template struct cv::Quat<float, Matrix, Quaternion>;
extern template struct cv::Quat<double, DMatrix, DQuaternion>;

// Blends a (t = 0) and b (t = 1) into *out: rotation through the linear blend
// of the quaternions (not renormalised), scale and translation linearly.
// *out must hold an affine matrix on entry; it may be a or b.
void InterpolateMatrix(const Matrix* a, const Matrix* b, Matrix* out, float t);
void InterpolateDMatrix(const DMatrix* a, const DMatrix* b, DMatrix* out, double t);

// Moves each Euler angle (degrees) by a multiple of 360, at most turns x 360,
// to the value nearest the reference, so a sequence of angles stays continuous.
void UnwrapEuler(Vector* angles, const Vector* reference, int turns);
