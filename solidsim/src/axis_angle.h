#pragma once

#include <cmath>
#include <numbers>

#include "cvmath/matrix3.h"
#include "solidsim/limits.h"

namespace cv {

// sin a and 1 - cos a. A body turns by a small angle in a step: there both
// are the first terms of their series, in plain products and sums, which
// give the same bits on every machine (the library's sine does not promise
// that between its variants) and cost less than the library call. The terms
// kept leave an error below 1e-17 of the result up to a quarter radian; the
// series of 1 - cos also spares the cancellation of the subtraction.
inline void SineVersine(double a, double& sine, double& versine) {
  if (!(std::fabs(a) <= 0.25)) {
    sine = std::sin(a);
    versine = 1.0 - std::cos(a);
    return;
  }
  const double a2 = a * a;
  sine = a + a * (a2 * (-1.0 / 6.0 + a2 * (1.0 / 120.0 + a2 * (-1.0 / 5040.0 + a2 * (1.0 / 362880.0 +
                                                                                       a2 * (-1.0 / 39916800.0))))));
  versine = a2 * (0.5 + a2 * (-1.0 / 24.0 + a2 * (1.0 / 720.0 + a2 * (-1.0 / 40320.0 + a2 * (1.0 / 3628800.0 +
                                                                                              a2 * (-1.0 / 479001600.0))))));
}

// The rotation by angle about axis (normalised here when it is not of unit
// length; the identity for a null axis), written inline where a body turns
// every step: the caller then reads the matrix from registers rather than
// element by element just after it was stored.
[[gnu::always_inline]] inline void AxisAngleRotation(DMatrix3& result, const DVector& axis, double angle) {
  double len = 1.0;
  const double squared = axis.CuadModulo();
  if (std::fabs(squared - 1.0) > cv::kTolerance) {
    len = std::sqrt(squared);
    if (len < cv::kTolerance) {
      result.MatrixIdentity();
      return;
    }
  }
  // A unit axis (the usual case: callers normalise it) is used as it is,
  // which is what dividing by 1 gives, without the three divisions.
  const DVector u = len == 1.0 ? axis : axis / len;
  // fmod gives an angle within a turn back unchanged: only a larger one
  // pays for it.
  if (!(std::fabs(angle) < 2.0 * std::numbers::pi)) angle = std::fmod(angle, 2.0 * std::numbers::pi);
  double sine, versine;
  SineVersine(angle, sine, versine);
  // I + K sin + K K (1 - cos), K the cross-product matrix of u, element by
  // element (column by column). The matrix operations' sums are kept but
  // for their terms in K's zero diagonal, which change no element: a
  // diagonal element of K K is then the sum of two squares, one off the
  // diagonal a single product. A term left out is a zero, and no zero's
  // sign reaches the result: 1 + x is 1 for a zero x, and an element off
  // the diagonal starts from 0 + K sin, a zero of positive sign when it is
  // one, to which a zero adds nothing.
  const double x = u.x, y = u.y, z = u.z;
  double* const m = result.d;
  m[0] = 1.0 + ((-z) * z + y * (-y)) * versine;
  m[1] = (0.0 + z * sine) + ((-x) * (-y)) * versine;
  m[2] = (0.0 + (-y) * sine) + (x * z) * versine;
  m[3] = (0.0 + (-z) * sine) + (y * x) * versine;
  m[4] = 1.0 + (z * (-z) + (-x) * x) * versine;
  m[5] = (0.0 + x * sine) + ((-y) * (-z)) * versine;
  m[6] = (0.0 + y * sine) + ((-z) * (-x)) * versine;
  m[7] = (0.0 + (-x) * sine) + (z * y) * versine;
  m[8] = 1.0 + ((-y) * y + x * (-x)) * versine;
}

}  // namespace cv
