#pragma once

#include <cmath>
#include <type_traits>

// Three-component vectors in float (scene, particles, drawing) and double
// (rigid bodies, wave surface). Arrays of Vector are handed between modules
// as packed float triples, so the layout is exactly x, y, z.
//
// Two cross-product conventions live side by side: a ^ b is b x a (the
// historical operator), CrossProduct(a, b) is the right-handed a x b.

struct DVector;

namespace cv {
// Vectors shorter than this normalise to zero; determinants below it count as singular.
inline constexpr double kZeroLength = 1e-8;

// The arithmetic shared by Vector and DVector, written once. V is the derived
// type, so every operation returns a Vector or a DVector.
template <class T, class V>
struct Vec3 {
  T x, y, z;

  Vec3() : x(0), y(0), z(0) {}
  Vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  void Set(T x_, T y_, T z_) { x = x_; y = y_; z = z_; }
  T GetX() const { return x; }
  T GetY() const { return y; }
  T GetZ() const { return z; }
  void SetX(T v) { x = v; }
  void SetY(T v) { y = v; }
  void SetZ(T v) { z = v; }

  // Index 0 is x, 1 is y, anything else z (no range error is reported).
  T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  // Component by value; 0 outside 0..2.
  T Compo(int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : T(0))); }

  V operator+(const V& b) const { return V(x + b.x, y + b.y, z + b.z); }
  V operator-(const V& b) const { return V(x - b.x, y - b.y, z - b.z); }
  V operator-() const { return V(-x, -y, -z); }
  V operator*(T s) const { return V(x * s, y * s, z * s); }
  V& operator*=(T s) { x *= s; y *= s; z *= s; return self(); }
  // Multiplies by 1/s (no test for s = 0: the result is then infinite).
  V operator/(T s) const { const T r = T(1) / s; return V(x * r, y * r, z * r); }
  V& operator/=(T s) { const T r = T(1) / s; x *= r; y *= r; z *= r; return self(); }
  // Dot product.
  T operator*(const V& b) const { return x * b.x + y * b.y + z * b.z; }
  // b x a (see the note at the top of this file).
  V operator^(const V& b) const { return V(z * b.y - y * b.z, x * b.z - z * b.x, y * b.x - x * b.y); }
  // A friend, so that a == b and b == a are the one same function (C++20
  // tries both orders).
  friend bool operator==(const V& a, const V& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

  T Modulo() const { return std::sqrt(x * x + y * y + z * z); }
  T CuadModulo() const { return x * x + y * y + z * z; }
  // In place; a length below 1e-8 gives (0, 0, 0).
  void Normaliza() {
    const T len = Modulo();
    if (len < static_cast<T>(kZeroLength)) {
      x = y = z = T(0);
    } else {
      x /= len; y /= len; z /= len;
    }
  }

 private:
  V& self() { return static_cast<V&>(*this); }
};

}  // namespace cv

struct Vector : cv::Vec3<float, Vector> {
  using Vec3::Vec3;
  Vector() = default;
  Vector(const DVector& v);  // narrows each component

  // Diagnostic message "label (x y z)" captioned "Corvane".
  void Print(const char* label) const;
};

struct DVector : cv::Vec3<double, DVector> {
  using Vec3::Vec3;
  DVector() = default;
  DVector(const Vector& v) : Vec3(v.x, v.y, v.z) {}

  DVector& operator+=(const DVector& b) { x += b.x; y += b.y; z += b.z; return *this; }
  DVector& operator-=(const DVector& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  // Snaps each component within eps of its truncation n, or of n + 1, onto that integer.
  void Adjust(double eps);
  // Diagnostic message "label (x y z)" captioned "Corvane".
  void Print(const char* label) const;
};

inline Vector::Vector(const DVector& v)
    : Vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)) {}

static_assert(sizeof(Vector) == 12, "Vector is a packed float triple in files and between modules");
static_assert(sizeof(DVector) == 24, "DVector is a packed double triple");
static_assert(std::is_standard_layout_v<Vector> && std::is_trivially_copyable_v<Vector>);
static_assert(std::is_standard_layout_v<DVector> && std::is_trivially_copyable_v<DVector>);

namespace cv {
template <class V>
V Cross(const V& a, const V& b) {
  return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
template <class V>
auto Det3(const V& a, const V& b, const V& c) {
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}
}  // namespace cv

// Right-handed cross product a x b.
inline DVector CrossProduct(const DVector& a, const DVector& b) { return cv::Cross(a, b); }
inline Vector CrossProduct(const Vector& a, const Vector& b) { return cv::Cross(a, b); }
inline double DotProduct(const DVector& a, const DVector& b) { return a * b; }
inline float DotProduct(const Vector& a, const Vector& b) { return a * b; }

// Normalised copy (zero for a length below 1e-8).
inline DVector Normaliza(const DVector& v) { DVector r = v; r.Normaliza(); return r; }
inline Vector Normaliza(const Vector& v) { Vector r = v; r.Normaliza(); return r; }

// Determinant of the 3x3 matrix whose rows are a, b and c.
inline float Det3x3(const Vector& a, const Vector& b, const Vector& c) { return cv::Det3(a, b, c); }
inline double Det3x3(const DVector& a, const DVector& b, const DVector& c) { return cv::Det3(a, b, c); }

// Distance from p to the line through a and b (to the segment with clamp).
// The parameter of the closest point c = a + (b - a) t goes to *t, c to *q
// when q is given. With a = b the closest point is a (t = 0).
float minDist(const Vector& p, const Vector& a, const Vector& b, bool clamp, float* t, Vector* q);
double D_minDist(const DVector& p, const DVector& a, const DVector& b, bool clamp, double* t, DVector* q);
