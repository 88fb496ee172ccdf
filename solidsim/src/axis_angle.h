#pragma once

#include <cmath>
#include <numbers>

#include "cvmath/matrix3.h"
#include "solidsim/limits.h"

namespace cv {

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
  const DVector u = axis / len;
  // fmod gives an angle within a turn back unchanged: only a larger one
  // pays for it.
  if (!(std::fabs(angle) < 2.0 * std::numbers::pi)) angle = std::fmod(angle, 2.0 * std::numbers::pi);
  // I + K sin + K K (1 - cos), K the cross-product matrix of u, element by
  // element (column by column) and summed in the order the matrix
  // operations sum them, without their calls and copies.
  const double k[9] = {0.0, u.z, -u.y, -u.z, 0.0, u.x, u.y, -u.x, 0.0};
  const double sine = std::sin(angle), versine = 1.0 - std::cos(angle);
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
