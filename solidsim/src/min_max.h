#pragma once

// std::fmin and std::fmax written inline, with their results to the bit
// (a NaN argument gives the other one; of two equal values, zeros of either
// sign included, fmin keeps the second and fmax the second). The library's
// are calls, which in the contact loops cost more than the comparison.
namespace cv {

[[gnu::always_inline]] inline double Fmin(double x, double y) { return y != y ? x : (x < y ? x : y); }
[[gnu::always_inline]] inline double Fmax(double x, double y) { return y != y ? x : (x > y ? x : y); }

}  // namespace cv
