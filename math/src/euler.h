#pragma once

// Euler angles out of a rotation matrix, shared by the float and double matrices.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "matrix_ops.h"

namespace cv::ops {

// asin with its argument clamped to [-1, 1]: at the gimbal lock rounding can
// push an element just past 1, which would otherwise give NaN angles.
template <class T>
T ClampedAsin(T v) {
  return std::asin(std::clamp(v, T(-1), T(1)));
}

// k converts radians to degrees in the element type's own precision.
template <class V, class M, class T>
V EulerAngles(const M& m, int order, T k) {
  switch (order) {
    case 1:
      return V(-ClampedAsin(m(1, 2)) * k, -std::atan2(-m(0, 2), m(2, 2)) * k, -std::atan2(-m(1, 0), m(1, 1)) * k);
    case 2:
      return V(std::atan2(-m(1, 2), m(1, 1)) * k, std::atan2(-m(2, 0), m(0, 0)) * k, ClampedAsin(m(1, 0)) * k);
    case 3:
      return V(-std::atan2(-m(1, 2), m(2, 2)) * k, -ClampedAsin(m(0, 2)) * k, -std::atan2(-m(0, 1), m(0, 0)) * k);
    default:
      return V();
  }
}

// Radians to degrees: the float constant for float matrices, the double one otherwise.
template <class T>
constexpr T DegreesPerRadian() {
  if constexpr (std::is_same_v<T, float>)
    return 57.29578f;
  else
    return 57.29577951308232;
}

}  // namespace cv::ops
