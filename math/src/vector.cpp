#include "cvmath/vector.h"

#include <cmath>
#include <string>

#include "cvmath/print.h"
#include "format.h"

void Vector::Print(const char* label) const {
  const std::string text = cv::Format("%s (%f %f %f)", label ? label : "", x, y, z);
  cv::MathMessageBox("Corvane", text.c_str());
}

void DVector::Print(const char* label) const {
  const std::string text = cv::Format("%s (%lf %lf %lf)", label ? label : "", x, y, z);
  cv::MathMessageBox("Corvane", text.c_str());
}

namespace {

// std::trunc without the library call where the integer part is exact in a
// 64-bit integer (the sign kept for a zero result, as trunc keeps it).
double Truncated(double c) {
  if (std::fabs(c) < 4503599627370496.0)  // 2^52
    return std::copysign(static_cast<double>(static_cast<long long>(c)), c);
  return std::trunc(c);
}

}  // namespace

void DVector::Adjust(double eps) {
  // Component by component, written out: the world snaps every body's force
  // this way each sub-step.
  auto snap = [eps](double& c) {
    const double n = Truncated(c);
    if (std::fabs(c - n) < eps)
      c = n;
    else if (std::fabs(c - (n + 1.0)) < eps)
      c = n + 1.0;
  };
  snap(x);
  snap(y);
  snap(z);
}

namespace {

template <class V, class T>
T DistanceToLine(const V& p, const V& a, const V& b, bool clamp, T* t, V* q) {
  const V d = b - a;
  const T dd = d * d;
  // A degenerate segment has every point at a: take t = 0 instead of dividing by 0.
  T s = (dd > T(0)) ? ((p - a) * d) / dd : T(0);
  if (clamp) s = (s < T(0)) ? T(0) : (s > T(1) ? T(1) : s);
  if (t) *t = s;
  const V c = a + d * s;
  if (q) *q = c;
  return (p - c).Modulo();
}

}  // namespace

float minDist(const Vector& p, const Vector& a, const Vector& b, bool clamp, float* t, Vector* q) {
  return DistanceToLine(p, a, b, clamp, t, q);
}

double D_minDist(const DVector& p, const DVector& a, const DVector& b, bool clamp, double* t, DVector* q) {
  return DistanceToLine(p, a, b, clamp, t, q);
}
