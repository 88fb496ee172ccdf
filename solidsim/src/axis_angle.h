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
  // I + K sin + K K (1 - cos), K the cross-product matrix of u, element by
  // element (column by column) and summed in the order the matrix
  // operations sum them, without their calls and copies.
  const double k[9] = {0.0, u.z, -u.y, -u.z, 0.0, u.x, u.y, -u.x, 0.0};
  double sine, versine;
  SineVersine(angle, sine, versine);
  // Unrolled: the nine elements then read k at known places.
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
      const double kk = (k[r] * k[3 * c] + k[3 + r] * k[3 * c + 1]) + k[6 + r] * k[3 * c + 2];
      result.d[3 * c + r] = ((r == c ? 1.0 : 0.0) + k[3 * c + r] * sine) + kk * versine;
    }
  }
}

}  // namespace cv
