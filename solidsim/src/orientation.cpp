/*
 * Keeps rotation matrices orthonormal, diagonalises symmetric 3x3 matrices, and converts between
 * matrices and axis-angle form. The eigen solver is a chain over one matrix: it enters as the
 * input, is replaced by the basis that makes it tridiagonal, gathers the QL rotations, and ends
 * with eigenvectors in its columns, ordered by ascending value. Each stage works on the previous
 * one's output, so their order is fixed.
 */
#include "solidsim/orientation.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "axis_angle.h"
#include "min_max.h"
#include "solidsim/limits.h"

namespace {

// Orthonormalisation works to a looser tolerance than the rest of the library:
// integration drifts the columns by more than 1e-5 between fixes.
constexpr double kOrthoTolerance = 1e-4;

DVector SnappedUnit(DVector v) {
  v.Normaliza();
  v.Adjust(kOrthoTolerance);
  return v;
}

}  // namespace

DVector ClampToBox(DVector p, DVector a, DVector b) { return cv::ClampToBox(p, a, b); }

namespace {

// Whether the columns of m are of unit length and square to each other
// within the tolerance: after a turn they nearly always are.
[[gnu::always_inline]] inline bool IsOrthonormal(const DMatrix3& m) {
  const DVector c0 = GetMatrixColumn(m, 0), c1 = GetMatrixColumn(m, 1), c2 = GetMatrixColumn(m, 2);
  // A column's product with itself is its squared length, so the length may be off by about half
  // the tolerance: 1.00004 squares to about 1.00008 and passes, 1.00006 to about 1.00012 and
  // fails.
  return std::fabs(DotProduct(c0, c0) - 1.0) < kOrthoTolerance &&
         std::fabs(DotProduct(c1, c1) - 1.0) < kOrthoTolerance &&
         std::fabs(DotProduct(c2, c2) - 1.0) < kOrthoTolerance && std::fabs(DotProduct(c0, c1)) < kOrthoTolerance &&
         std::fabs(DotProduct(c0, c2)) < kOrthoTolerance && std::fabs(DotProduct(c1, c2)) < kOrthoTolerance;
}

// The rebuild, kept apart so that the usual test above runs without its
// registers and stack.
[[gnu::noinline]] void Reorthonormalise(DMatrix3& m) {
  const DVector c[3] = {GetMatrixColumn(m, 0), GetMatrixColumn(m, 1), GetMatrixColumn(m, 2)};
  const double len[3] = {DotProduct(c[0], c[0]), DotProduct(c[1], c[1]), DotProduct(c[2], c[2])};

  // The longest column is the most reliable direction; ties go to column 2.
  int k = 2;
  if (len[0] > len[1] && len[0] > len[2]) {
    k = 0;
  } else if (len[1] > len[0] && len[1] > len[2]) {
    k = 1;
  }
  const int j = (k + 1) % 3;
  const int l = (k + 2) % 3;

  DVector e[3];
  e[k] = SnappedUnit(c[k]);
  // Gram-Schmidt: each later column loses its part along the directions already fixed, so e[k]
  // must come first and e[j] before e[l]. With k = 2 the order is columns 2, 0, 1.
  e[j] = SnappedUnit(c[j] - e[k] * DotProduct(c[j], e[k]));
  e[l] = SnappedUnit((c[l] - e[j] * DotProduct(c[l], e[j])) - e[k] * DotProduct(c[l], e[k]));

  for (int i = 0; i < 3; ++i) SetMatrixColumn(m, i, e[i].x, e[i].y, e[i].z);
}

}  // namespace

void Ortonormaliza(DMatrix3& m) {
  if (!IsOrthonormal(m)) Reorthonormalise(m);
}

void Tridiagonalize3(DMatrix3& m, double diag[3], DVector& sub) {
  const double m00 = m(0, 0), m01 = m(0, 1), m02 = m(0, 2);
  const double m11 = m(1, 1), m12 = m(1, 2), m22 = m(2, 2);
  diag[0] = m00;
  sub.z = 0.0;
  // A Householder reflection folds the corner entry into its neighbour: m01 = 3 and m02 = 4 give
  // ell = 5, b = 0.6, c = 0.8, and the new corner is 0.8 * 3 - 0.6 * 4 = 0. Only the upper
  // triangle is read, so m must be symmetric.
  if (m02 != 0.0) {
    const double ell = std::sqrt(m01 * m01 + m02 * m02);
    const double b = m01 / ell;
    const double c = m02 / ell;
    const double q = 2.0 * b * m12 + c * (m22 - m11);
    diag[1] = m11 + c * q;
    diag[2] = m22 - c * q;
    sub.x = ell;
    sub.y = m12 - b * q;
    m = DMatrix3(1.0, 0.0, 0.0, 0.0, b, c, 0.0, c, -b);
  } else {
    diag[1] = m11;
    diag[2] = m22;
    sub.x = m01;
    sub.y = m12;
    m.MatrixIdentity();
  }
}

// sub needs n slots although only n - 1 hold couplings, since a sweep also writes sub[i1] with i1
// up to n - 1. False means one value used up its 32 sweeps; diag and m then hold a partial result.
bool TridiagonalQL(int n, double* diag, double* sub, DMatrix3& m) {
  constexpr int kMaxIterations = 32;
  for (int i0 = 0; i0 < n; ++i0) {
    int iteration = 0;
    for (; iteration < kMaxIterations; ++iteration) {
      int i1 = i0;
      for (; i1 <= n - 2; ++i1) {
        const double sum = std::fabs(diag[i1]) + std::fabs(diag[i1 + 1]);
        // A coupling too small to change the sum in double precision counts as zero and splits the
        // matrix here.
        if (std::fabs(sub[i1]) + sum == sum) break;
      }
      if (i1 == i0) break;

      // sub[i0] is not zero here, or the scan would have stopped at i0.
      double g = (diag[i0 + 1] - diag[i0]) / (2.0 * sub[i0]);
      double r = std::sqrt(g * g + 1.0);
      if (g < 0.0) {
        g = diag[i1] - diag[i0] + sub[i0] / (g - r);
      } else {
        g = diag[i1] - diag[i0] + sub[i0] / (g + r);
      }
      double s = 1.0, c = 1.0, p = 0.0;
      for (int i2 = i1 - 1; i2 >= i0; --i2) {
        const double f = s * sub[i2];
        const double b = c * sub[i2];
        if (std::fabs(f) >= std::fabs(g)) {
          c = g / f;
          r = std::sqrt(c * c + 1.0);
          sub[i2 + 1] = f * r;
          s = 1.0 / r;
          c *= s;
        } else {
          s = f / g;
          r = std::sqrt(s * s + 1.0);
          sub[i2 + 1] = g * r;
          c = 1.0 / r;
          s *= c;
        }
        g = diag[i2 + 1] - p;
        r = (diag[i2] - g) * s + 2.0 * b * c;
        p = s * r;
        diag[i2 + 1] = g + p;
        g = c * r - b;
        // The columns turn along with the values, which keeps column i paired with diag[i].
        for (unsigned row = 0; row < 3; ++row) {
          const double right = m(row, i2 + 1);
          m(row, i2 + 1) = s * m(row, i2) + c * right;
          m(row, i2) = c * m(row, i2) - s * right;
        }
      }
      diag[i0] -= p;
      sub[i0] = g;
      sub[i1] = 0.0;
    }
    if (iteration == kMaxIterations) return false;
  }
  return true;
}

void SortEigenpairs(int n, double* values, DMatrix3& m) {
  // Whole columns move with their values: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3. Each swap
  // flips the sign of m's determinant, so the eigenvectors may form a left-handed set.
  for (int i = 0; i + 1 < n; ++i) {
    int smallest = i;
    for (int k = i + 1; k < n; ++k) {
      if (values[k] < values[smallest]) smallest = k;
    }
    if (smallest == i) continue;
    std::swap(values[i], values[smallest]);
    for (unsigned row = 0; row < 3; ++row) std::swap(m(row, i), m(row, smallest));
  }
}

void SymmetricEigen3(DMatrix3& m, double values[3]) {
  DVector sub_vector;
  Tridiagonalize3(m, values, sub_vector);
  double sub[3] = {sub_vector.x, sub_vector.y, sub_vector.z};
  // A non-converged decomposition is still the best estimate available.
  (void)TridiagonalQL(3, values, sub, m);
  SortEigenpairs(3, values, m);
}

void AxisAngleToMatrix(DMatrix3& result, DVector axis, double angle) { cv::AxisAngleRotation(result, axis, angle); }

void MatrixToAxisAngle(DVector& axis, double& angle, DMatrix3 r) {
  double q[3] = {0.0, 0.0, 0.0};
  double w = 0.0;
  const double trace = r(2, 2) + r(1, 1) + r(0, 0);
  // A positive trace puts w above 0.5, which keeps s well away from zero. Otherwise the largest
  // diagonal entry picks the divisor: a half turn about x has diagonal 1, -1, -1, giving s = 2,
  // q[0] = 1, w = 0 and an angle of pi.
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0);
    w = s / 2.0;
    const double f = 0.5 / s;
    q[0] = (r(1, 2) - r(2, 1)) * f;
    q[1] = (r(2, 0) - r(0, 2)) * f;
    q[2] = (r(0, 1) - r(1, 0)) * f;
  } else {
    static constexpr unsigned kNext[3] = {1, 2, 0};
    unsigned i = 0;
    if (r(1, 1) > r(0, 0)) i = 1;
    if (r(2, 2) > r(i, i)) i = 2;
    const unsigned j = kNext[i];
    const unsigned k = kNext[j];
    const double s = std::sqrt(r(i, i) - (r(j, j) + r(k, k)) + 1.0);
    q[i] = s / 2.0;
    const double f = s != 0.0 ? 0.5 / s : 0.0;
    w = (r(j, k) - r(k, j)) * f;
    q[j] = (r(i, j) + r(j, i)) * f;
    q[k] = (r(i, k) + r(k, i)) * f;
  }
  const double x = q[0], y = q[1], z = q[2];
  axis = Normaliza(DVector(x, y, z));
  // Rounding can carry w just past 1, where acos would return NaN.
  if (w > 1.0) w = 1.0;
  if (w < -1.0) w = -1.0;
  angle = 2.0 * std::acos(w);

  // The branches above give the quaternion of the transposed rotation; the
  // product with R tells which way the axis must point.
  const DMatrix3 quat(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                      2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                      2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y));
  if ((quat * r).Det() > cv::kTolerance) axis = -axis;
}
