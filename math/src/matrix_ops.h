#pragma once

// Algorithms shared by Matrix, DMatrix and DMatrix3, written once over any
// square matrix type M with operator()(row, column), MatrixIdentity(),
// Det(), Adjoint() and multiplication by a scalar.

#include <cmath>
#include <type_traits>
#include <utility>

#include "cvmath/vector.h"

namespace cv::ops {

template <class M>
using Elem = std::remove_cvref_t<decltype(std::declval<const M&>()(0, 0))>;

// Fills a column-major N x N array from elements given row by row.
template <int N, class T>
void FromRows(T* dst, const T (&rows)[N * N]) {
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) dst[N * c + r] = rows[N * r + c];
}

template <int N, class T>
void SetIdentity(T* dst) {
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < N; ++r) dst[N * c + r] = (r == c) ? T(1) : T(0);
}

// out = a * b on column-major N x N arrays; out must not alias a or b.
// Unrolled whole (the sums keep their order): the loops cost more than the
// products in a matrix this small.
template <int N, class T>
void Multiply(const T* a, const T* b, T* out) {
#pragma GCC unroll 4
  for (int c = 0; c < N; ++c)
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
      T sum = a[r] * b[N * c];
#pragma GCC unroll 4
      for (int k = 1; k < N; ++k) sum += a[N * k + r] * b[N * c + k];
      out[N * c + r] = sum;
    }
}

template <int Count, class T, class F>
void ElementWise(const T* a, const T* b, T* out, F op) {
  for (int i = 0; i < Count; ++i) out[i] = op(a[i], b[i]);
}

// Determinant of the minor of an N x N matrix without row `skip_r` and column `skip_c`.
template <int N, class M>
Elem<M> Minor(const M& m, int skip_r, int skip_c) {
  int rows[3], cols[3];
  for (int i = 0, n = 0; i < N; ++i)
    if (i != skip_r) rows[n++] = i;
  for (int i = 0, n = 0; i < N; ++i)
    if (i != skip_c) cols[n++] = i;
  auto a = [&](int r, int c) { return m(rows[r], cols[c]); };
  if constexpr (N == 4) {
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
           a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
           a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
  } else {
    static_assert(N == 3);
    return a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  }
}

// Determinant by cofactor expansion along row 0.
template <int N, class M>
Elem<M> Det(const M& m) {
  Elem<M> det = 0;
  for (int j = 0; j < N; ++j) {
    const Elem<M> term = m(0, j) * Minor<N>(m, 0, j);
    det = (j % 2 == 0) ? det + term : det - term;
  }
  return det;
}

// Transposed matrix of cofactors.
template <int N, class M>
M Adjoint(const M& m) {
  M adj;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const Elem<M> minor = Minor<N>(m, j, i);
      adj(i, j) = ((i + j) % 2 == 0) ? minor : -minor;
    }
  return adj;
}

inline constexpr double kSingular = cv::kZeroLength;

// Inverse that keeps accuracy for small determinants: a matrix with
// |det| < 1e-8 is scaled by s = 1e-8 / |det| (whose determinant is then
// large enough), inverted, and the inverse scaled by s again. A matrix whose
// determinant is 0 (or not a number) is returned unchanged, before any division.
template <class M>
M RescaledInverse(const M& m) {
  using T = Elem<M>;
  const T det = m.Det();
  const double mag = std::fabs(static_cast<double>(det));
  if (mag >= kSingular) return m.Adjoint() * (T(1) / det);
  if (!(mag > 0.0) || !std::isfinite(mag)) return m;
  const T s = static_cast<T>(kSingular / mag);
  if (!std::isfinite(s)) return m;
  const M scaled = m * s;
  const T scaled_det = scaled.Det();
  // Just below the threshold s rounds to 1 (a float determinant of 1e-8f is
  // below the double 1e-8), and rounding may leave the scaled determinant a
  // hair short of 1e-8: it is still a usable divisor, and scaling again would
  // never end. Only overflow or a determinant lost to 0 count as singular.
  if (!(scaled_det != T(0)) || !std::isfinite(scaled_det)) return m;
  return (scaled.Adjoint() * (T(1) / scaled_det)) * s;
}

template <class M>
Elem<M> ColumnLength(const M& m, int c) {
  return std::sqrt(m(0, c) * m(0, c) + m(1, c) * m(1, c) + m(2, c) * m(2, c));
}

// Divides each of the three basis columns by its length; a zero column is left zero.
template <class M>
void RemoveScale(M& m) {
  for (int c = 0; c < 3; ++c) {
    const Elem<M> len = ColumnLength(m, c);
    if (len == 0) continue;
    for (int r = 0; r < 3; ++r) m(r, c) /= len;
  }
}

template <class V, class M>
V ColumnLengths(const M& m) {
  return V(ColumnLength(m, 0), ColumnLength(m, 1), ColumnLength(m, 2));
}

// (d.c0, d.c1, d.c2) with ci the normalised basis columns; a zero column gives 0.
template <class V, class M>
V FrameCoordinates(const M& m, const V& d) {
  V out;
  for (int c = 0; c < 3; ++c) {
    const Elem<M> len = ColumnLength(m, c);
    if (len == 0) {
      out[c] = 0;
      continue;
    }
    out[c] = d.x * (m(0, c) / len) + d.y * (m(1, c) / len) + d.z * (m(2, c) / len);
  }
  return out;
}

// Rotation builders on the 3x3 part; the rest of the matrix becomes identity.
template <class M, class T>
void BuildRotationX(M& m, T a) {
  m.MatrixIdentity();
  const T c = std::cos(a), s = std::sin(a);
  m(1, 1) = c; m(1, 2) = -s; m(2, 1) = s; m(2, 2) = c;
}

template <class M, class T>
void BuildRotationY(M& m, T a) {
  m.MatrixIdentity();
  const T c = std::cos(a), s = std::sin(a);
  m(0, 0) = c; m(0, 2) = s; m(2, 0) = -s; m(2, 2) = c;
}

template <class M, class T>
void BuildRotationZ(M& m, T a) {
  m.MatrixIdentity();
  const T c = std::cos(a), s = std::sin(a);
  m(0, 0) = c; m(0, 1) = -s; m(1, 0) = s; m(1, 1) = c;
}

// Turns the opposite way from the axis builders; the axis is not normalised.
template <class M, class V, class T>
void BuildAroundAxis(M& m, const V& u, T a) {
  m.MatrixIdentity();
  const T c = std::cos(a), s = std::sin(a), k = T(1) - c;
  m(0, 0) = k * u.x * u.x + c;       m(0, 1) = k * u.x * u.y + s * u.z; m(0, 2) = k * u.x * u.z - s * u.y;
  m(1, 0) = k * u.x * u.y - s * u.z; m(1, 1) = k * u.y * u.y + c;       m(1, 2) = k * u.y * u.z + s * u.x;
  m(2, 0) = k * u.x * u.z + s * u.y; m(2, 1) = k * u.y * u.z - s * u.x; m(2, 2) = k * u.z * u.z + c;
}

// Copies the 3x3 part of src into dst.
template <class D, class S>
void Copy3x3(D& dst, const S& src) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) dst(r, c) = static_cast<Elem<D>>(src(r, c));
}

}  // namespace cv::ops
