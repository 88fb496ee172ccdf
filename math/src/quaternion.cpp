/*
 * Turns rotation matrices into quaternions and back, blends two poses, and shifts Euler angles by
 * whole turns towards a reference. A blend takes each pose apart into scale, rotation and
 * translation, mixes these separately and puts them together again; the rotation passes through
 * both conversions. The float and double versions share the same templates.
 */
#include "cvmath/quaternion.h"

#include <cmath>

#include "matrix_ops.h"

namespace {

// Rotation matrix to quaternion (conjugate convention, see the header).
template <class Q, class M>
void QuaternionFromMatrix(Q& q, const M& m) {
  using T = cv::ops::Elem<M>;
  // For a unit q the trace is 4 * w * w - 1, so s is 2w, and a difference such as 4 * x * w times
  // 0.5 / s gives its component.
  const T tr = m(0, 0) + m(1, 1) + m(2, 2);
  if (tr > T(0)) {
    T s = std::sqrt(tr + T(1));
    q.w = s / T(2);
    s = T(0.5) / s;
    q.x = (m(1, 2) - m(2, 1)) * s;
    q.y = (m(2, 0) - m(0, 2)) * s;
    q.z = (m(0, 1) - m(1, 0)) * s;
    return;
  }
  // With w small, dividing by it would magnify rounding, so the largest diagonal element picks the
  // divisor. A half turn about x, diag(1, -1, -1), gives i = 0, s = 2 and x = 1.
  int i = 0;
  if (m(1, 1) > m(0, 0)) i = 1;
  if (m(2, 2) > m(i, i)) i = 2;
  const int j = (i + 1) % 3, k = (j + 1) % 3;
  T s = std::sqrt(m(i, i) - (m(j, j) + m(k, k)) + T(1));
  T v[3];
  v[i] = s / T(2);
  if (s != T(0)) s = T(0.5) / s;
  q.w = (m(j, k) - m(k, j)) * s;
  v[j] = (m(j, i) + m(i, j)) * s;
  v[k] = (m(k, i) + m(i, k)) * s;
  q.x = v[0];
  q.y = v[1];
  q.z = v[2];
}

template <class Q, class M>
void QuaternionToMatrix(const Q& q, M& m) {
  const auto x = q.x, y = q.y, z = q.z, w = q.w;
  m(0, 0) = 1 - (2 * z * z + 2 * y * y); m(0, 1) = 2 * x * y + 2 * z * w;       m(0, 2) = 2 * x * z - 2 * y * w;
  m(1, 0) = 2 * x * y - 2 * z * w;       m(1, 1) = 1 - (2 * z * z + 2 * x * x); m(1, 2) = 2 * y * z + 2 * x * w;
  m(2, 0) = 2 * x * z + 2 * y * w;       m(2, 1) = 2 * y * z - 2 * x * w;       m(2, 2) = 1 - (2 * y * y + 2 * x * x);
}

template <class Q, class M, class T>
void Interpolate(const M& a, const M& b, M* out, T t) {
  const auto sa = a.GetScale(), sb = b.GetScale();
  const auto ta = a.GetTranslation(), tb = b.GetTranslation();
  // Scale is read before Desescala strips it from the copies; left in, it would upset the trace
  // formulas.
  M ra = a, rb = b;
  ra.Desescala();
  rb.Desescala();
  Q qa, qb;
  qa.FromMatrix(ra);
  qb.FromMatrix(rb);
  const T u = T(1) - t;
  // Neither sign-aligned nor renormalised: the object poses placed between two
  // stored steps depend on exactly this blend.
  const Q q(u * qa.x + t * qb.x, u * qa.y + t * qb.y, u * qa.z + t * qb.z, u * qa.w + t * qb.w);
  // Writes just the upper 3x3, so the fourth row comes from what out held before the call.
  q.ToMatrix(out);
  M scale;
  scale.MatrixScale(sa * u + sb * t);
  *out = *out * scale;
  out->SetTranslation(ta * u + tb * t);
}

}  // namespace

namespace cv {

template <class T, class M, class Q>
Q Quat<T, M, Q>::FromMatrix(const M& m) {
  QuaternionFromMatrix(*this, m);
  return static_cast<Q&>(*this);
}

template <class T, class M, class Q>
void Quat<T, M, Q>::ToMatrix(M* m) const {
  QuaternionToMatrix(*this, *m);
}

template struct Quat<float, Matrix, Quaternion>;
template struct Quat<double, DMatrix, DQuaternion>;

}  // namespace cv

void InterpolateMatrix(const Matrix* a, const Matrix* b, Matrix* out, float t) {
  Interpolate<Quaternion>(*a, *b, out, t);
}

void InterpolateDMatrix(const DMatrix* a, const DMatrix* b, DMatrix* out, double t) {
  Interpolate<DQuaternion>(*a, *b, out, t);
}

// An angle of 350 with reference 10 has diff -340; adding 360 to that leaves 20, so the offset is
// -360 and the angle becomes -10.
void UnwrapEuler(Vector* angles, const Vector* reference, int turns) {
  for (int i = 0; i < 3; ++i) {
    const float diff = (*reference)[i] - (*angles)[i];
    float best = std::fabs(diff);
    float offset = 0.0f;
    // Strict comparisons: among equally near candidates the earliest of
    // 0, +360, -360, +720, ... wins.
    for (int n = 1; n <= turns; ++n) {
      const float k = 360.0f * static_cast<float>(n);
      if (std::fabs(diff - k) < best) {
        best = std::fabs(diff - k);
        offset = k;
      }
      if (std::fabs(diff + k) < best) {
        best = std::fabs(diff + k);
        offset = -k;
      }
    }
    (*angles)[i] += offset;
  }
}
