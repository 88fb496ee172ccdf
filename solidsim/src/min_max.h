#pragma once

#include "cvmath/vector.h"

// std::fmin and std::fmax written inline, with their results to the bit
// (a NaN argument gives the other one; of two equal values, zeros of either
// sign included, fmin keeps the second and fmax the second). The library's
// are calls, which in the contact loops cost more than the comparison.
namespace cv {

[[gnu::always_inline]] inline double Fmin(double x, double y) { return y != y ? x : (x < y ? x : y); }
[[gnu::always_inline]] inline double Fmax(double x, double y) { return y != y ? x : (x > y ? x : y); }

// v clamped to the interval between a and b (either may be the larger):
// below the lower end it is that end, else above the upper end that end.
// Written as two selections (the upper end for a value above it, then the
// lower end for a result below it), which give the same number without a
// branch, whose direction is a coin toss for a body pushed back along its
// step.
[[gnu::always_inline]] inline double ClampBetween(double v, double a, double b) {
  const double lo = b < a ? b : a;
  const double hi = b > a ? b : a;
  const double below_hi = hi < v ? hi : v;
  return lo > below_hi ? lo : below_hi;
}

// p clamped, axis by axis, into the box spanned by corners a and b (either
// order). Inline: an extraction clamps both bodies of every pair, and the
// call passed and returned the vectors through memory.
[[gnu::always_inline]] inline DVector ClampToBox(const DVector& p, const DVector& a, const DVector& b) {
  return DVector(ClampBetween(p.x, a.x, b.x), ClampBetween(p.y, a.y, b.y), ClampBetween(p.z, a.z, b.z));
}

}  // namespace cv
