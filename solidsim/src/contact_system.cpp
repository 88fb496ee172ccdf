#include "solidsim/contact_system.h"

#include <cmath>
#include <memory>
#include <utility>

#include "solidsim/limits.h"
#include "min_max.h"

namespace {

// Direct solvers work on fixed copies of this size.
constexpr int kMaxSystem = 32;
// Sizes below this get a set of their own; larger systems share the 32 set.
constexpr int kExactSizes = 16;
constexpr int kDefaultSweeps = 10000;
// Sweeps allowed on a singular system; a consistent one converges well before.
constexpr int kSingularSweeps = 200;

struct WorkSet {
  cv::DenseMatrix A;
  cv::DenseVector x, b, y;
  explicit WorkSet(int n) : A(n, n), x(n), b(n), y(n) { Reset(); }
  // Identity matrix, zero vectors: written element by element in one loop,
  // which for the few rows of a pair costs less than a fill call for each.
  void Reset() {
    const int n = A.Rows();
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) A(i, j) = i == j ? 1.0 : 0.0;
      x[i] = 0.0;
      b[i] = 0.0;
      y[i] = 0.0;
    }
  }
};

// Index 0..15 hold sizes 1..16, index 16 the 32 set. They live for the run.
WorkSet& SetFor(int index) {
  static std::unique_ptr<WorkSet> sets[kExactSizes + 1];
  if (!sets[index]) sets[index] = std::make_unique<WorkSet>(index < kExactSizes ? index + 1 : kMaxSystem);
  return *sets[index];
}

bool IsSquareWithin(const cv::DenseMatrix& A, int limit) {
  return A.Rows() == A.Cols() && A.Rows() <= limit;
}

// Shared search of FindDependentRow and FindDependentColumn; at(p, j) reads
// element j of line p (a row or a column).
template <class At>
bool FindDependentLine(int lines, int length, At at, int* i, int* k, double eps) {
  for (int p = 0; p < lines; ++p) {
    bool null_line = true;
    for (int j = 0; j < length && null_line; ++j) null_line = std::fabs(at(p, j)) <= eps;
    if (null_line) {
      *i = *k = p;
      return true;
    }
    for (int q = p + 1; q < lines; ++q) {
      double c = 1.0;
      for (int j = 0; j < length; ++j) {
        if (std::fabs(at(q, j)) >= eps) {
          c = at(p, j) / at(q, j);
          break;
        }
      }
      bool multiple = true;
      for (int j = 0; j < length && multiple; ++j) multiple = std::fabs(at(p, j) - c * at(q, j)) <= eps;
      if (multiple) {
        *i = p;
        *k = q;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

namespace cv {

void PrepareContactSystems() {
  for (int index = 0; index <= kExactSizes; ++index) SetFor(index).Reset();
}

void RemoveSystemRow(DenseMatrix& A, int r) {
  for (int j = 0; j < A.Cols(); ++j) A(r, j) = 0.0;
  for (int j = 0; j < A.Rows(); ++j) A(j, r) = 0.0;
  A(r, r) = 1.0;
}

bool SolveActiveSet(DenseMatrix& A, DenseVector& x, DenseVector& b, DenseVector& y) {
  const int n = A.Rows();
  if (A.Cols() != n || x.Elts() != n || b.Elts() != n || y.Elts() != n) return false;

  RemoveDependentRows(A, y, kTolerance);
  for (int i = 0; i < n; ++i) {
    if (std::fabs(y[i]) < kTolerance) b[i] = 0.0;
  }

  bool all_solved = true;
  bool removed_any = true;
  while (removed_any) {
    for (int i = 0; i < n; ++i) x[i] = b[i];
    if (IsDiagonallyDominant(A)) {
      if (SolveOverRelax(A, x, b, kTolerance, 1.0, nullptr) > kTolerance) all_solved = false;
    } else if (!SolveGauss(A, x, b)) {
      // Contacts in one plane (a face resting on a face) give a singular
      // system whose pivots are exactly zero, so the dependent rows survive
      // the clean-up. The system is still consistent (its right-hand side
      // comes from the bodies' own velocities), and Gauss-Seidel from zero
      // finds a solution of it; leaving x = b instead would hand out
      // impulses that have nothing to do with the contacts.
      for (int i = 0; i < n; ++i) x[i] = 0.0;
      int sweeps = kSingularSweeps;
      if (SolveOverRelax(A, x, b, kTolerance, 1.0, &sweeps) > kTolerance) all_solved = false;
    }
    // An impulse may push but never pull the bodies together.
    removed_any = false;
    for (int i = 0; i < n; ++i) {
      if (x[i] < -kTolerance) {
        RemoveSystemRow(A, i);
        b[i] = 0.0;
        removed_any = true;
      }
    }
  }
  return all_solved;
}

bool SolveRankOneActiveSet(int m, const double* r, const double* b, int* row, double* value) {
  *row = -1;
  *value = 0.0;
  if (m > kMaxSystem) return false;
  for (int i = 0; i < m; ++i) {
    if (!std::isfinite(r[i]) || !std::isfinite(b[i])) return false;
  }
  // The dependent-row search of the full solve, on one number a row. Its
  // rows stay multiples of each other whatever is removed, and a row found
  // independent of every later one stays so: the search resumes where it
  // found the last pair instead of from the first row.
  bool kept[kMaxSystem];
  for (int i = 0; i < m; ++i) kept[i] = true;
  for (int p = 0; p < m;) {
    if (!kept[p]) {
      ++p;
      continue;
    }
    if (std::fabs(r[p]) <= kTolerance) {  // a null row
      kept[p] = false;
      ++p;
      continue;
    }
    int q = p + 1;
    for (; q < m; ++q) {
      if (!kept[q]) continue;
      // As FindDependentLine: the ratio at the first element of row q that
      // is not null (none: 1), then every element of p against it.
      const double c = std::fabs(r[q]) >= kTolerance ? r[p] / r[q] : 1.0;
      if (std::fabs(r[p] - c * r[q]) <= kTolerance) break;
    }
    if (q == m) {
      ++p;
    } else if (std::fabs(r[q] - r[p]) < kTolerance) {
      kept[q] = false;
    } else {
      kept[p] = false;
      ++p;
    }
  }
  // Every pair of rows left is a pair of multiples, so one row at most is.
  int s = -1;
  for (int i = 0; i < m; ++i) {
    if (!kept[i]) continue;
    if (s >= 0) return false;
    s = i;
  }
  if (s < 0) return true;

  // What is left is diagonal, and Gauss-Seidel from x = b runs on the one
  // row that is not an identity row, with the same operations.
  double x = b[s];
  double sum = 0.0;
  for (int sweep = 0; sweep < kDefaultSweeps; ++sweep) {
    const double residual = b[s] - r[s] * x;
    sum = residual * residual;
    x += residual / r[s];
    if (sum <= kTolerance) break;
  }
  // A pulling row is dropped, which leaves nothing to solve.
  if (x < -kTolerance) return sum <= kTolerance;
  *row = s;
  *value = x;
  return sum <= kTolerance;
}

}  // namespace cv

bool GetContactSystem(int n, cv::DenseMatrix** A, cv::DenseVector** x, cv::DenseVector** b,
                      cv::DenseVector** y) {
  if (n > cv::kMaxSolvedContacts) return false;
  const int index = (n >= 1 && n <= kExactSizes) ? n - 1 : kExactSizes;
  WorkSet& set = SetFor(index);
  // A larger earlier solve leaves its rows behind in the shared objects.
  set.Reset();
  if (A) *A = &set.A;
  if (x) *x = &set.x;
  if (b) *b = &set.b;
  if (y) *y = &set.y;
  return true;
}

bool FindDependentRow(const cv::DenseMatrix& A, int* i, int* k, double eps) {
  return FindDependentLine(
      A.Rows(), A.Cols(), [&A](int line, int j) { return A(line, j); }, i, k, eps);
}

bool FindDependentColumn(const cv::DenseMatrix& A, int* i, int* k, double eps) {
  return FindDependentLine(
      A.Cols(), A.Rows(), [&A](int line, int j) { return A(j, line); }, i, k, eps);
}

bool IsDiagonallyDominant(const cv::DenseMatrix& A) {
  for (int i = 0; i < A.Rows(); ++i) {
    double off = 0.0;
    for (int j = 0; j < A.Cols(); ++j) {
      if (j != i) off += std::fabs(A(i, j));
    }
    if (std::fabs(A(i, i)) < off) return false;
  }
  return true;
}

namespace {

enum class Factor { kDone, kZeroRow, kZeroPivot };

// Crout LU decomposition with implicit scaling and partial pivoting of a
// copy of A. pivot[j] receives the diagonal of the factor at pivoted
// position j, and row_of[j] the row of A that ended there. A zero row or
// pivot stops the decomposition, unless keep_going is set: then the row's
// pivot is recorded as 0 and the decomposition goes on without it.
Factor CroutFactor(const cv::DenseMatrix& A, bool keep_going, double* pivot, int* row_of) {
  const int n = A.Rows();
  double a[kMaxSystem][kMaxSystem];
  double scale[kMaxSystem];
  Factor result = Factor::kDone;
  for (int i = 0; i < n; ++i) {
    row_of[i] = i;
    double big = 0.0;
    for (int j = 0; j < n; ++j) {
      a[i][j] = A(i, j);
      big = cv::Fmax(big, std::fabs(a[i][j]));
    }
    if (big == 0.0) {
      if (!keep_going) return Factor::kZeroRow;
      result = Factor::kZeroRow;
      big = 1.0;
    }
    scale[i] = 1.0 / big;
  }

  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i < n; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double weight = scale[i] * std::fabs(sum);
      if (weight >= big) {
        big = weight;
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 0; k < n; ++k) std::swap(a[imax][k], a[j][k]);
      std::swap(row_of[imax], row_of[j]);
      scale[imax] = scale[j];
    }
    if (a[j][j] == 0.0) {
      if (!keep_going) return Factor::kZeroPivot;
      result = Factor::kZeroPivot;
      // The column is dependent on the earlier ones: it eliminates nothing.
      for (int i = j + 1; i < n; ++i) a[i][j] = 0.0;
      continue;
    }
    if (j != n - 1) {
      const double inv = 1.0 / a[j][j];
      for (int i = j + 1; i < n; ++i) a[i][j] *= inv;
    }
  }
  for (int i = 0; i < n; ++i) pivot[i] = a[i][i];
  return result;
}

}  // namespace

bool LU_dcmp(const cv::DenseMatrix& A, cv::DenseVector& y) {
  if (!IsSquareWithin(A, kMaxSystem) || y.Elts() < A.Rows()) return false;
  double pivot[kMaxSystem];
  int row_of[kMaxSystem];
  switch (CroutFactor(A, false, pivot, row_of)) {
    case Factor::kZeroRow:
      cv::DenseWarning(__LINE__, __FILE__, "(LU_dcmp) Singular Matrix 1");
      return false;
    case Factor::kZeroPivot:
      cv::DenseWarning(__LINE__, __FILE__, "(LU_dcmp) Singular Matrix 2");
      return false;
    case Factor::kDone:
      break;
  }
  for (int i = 0; i < A.Rows(); ++i) y[i] = pivot[i];
  return true;
}

bool SolveGauss(const cv::DenseMatrix& A, cv::DenseVector& x, const cv::DenseVector& b) {
  if (!IsSquareWithin(A, kMaxSystem) || b.Elts() < A.Rows() || x.Elts() < A.Rows()) return false;
  const int n = A.Rows();
  double a[kMaxSystem][kMaxSystem];
  double rhs[kMaxSystem];
  int used[kMaxSystem] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = A(i, j);
    rhs[i] = b[i];
  }

  for (int step = 0; step < n; ++step) {
    double big = -1.0;
    int irow = 0, icol = 0;
    for (int j = 0; j < n; ++j) {
      if (used[j]) continue;
      for (int k = 0; k < n; ++k) {
        if (!used[k] && std::fabs(a[j][k]) >= big) {
          big = std::fabs(a[j][k]);
          irow = j;
          icol = k;
        }
      }
    }
    used[icol] = 1;
    if (irow != icol) {
      for (int k = 0; k < n; ++k) {
        const double t = a[irow][k];
        a[irow][k] = a[icol][k];
        a[icol][k] = t;
      }
      const double t = rhs[irow];
      rhs[irow] = rhs[icol];
      rhs[icol] = t;
    }
    if (a[icol][icol] == 0.0) {
      cv::DenseWarning(__LINE__, __FILE__, "(SolveGauss) Singular Matrix");
      return false;
    }
    const double inv = 1.0 / a[icol][icol];
    a[icol][icol] = 1.0;
    for (int k = 0; k < n; ++k) a[icol][k] *= inv;
    rhs[icol] *= inv;
    for (int row = 0; row < n; ++row) {
      if (row == icol) continue;
      const double factor = a[row][icol];
      a[row][icol] = 0.0;
      for (int k = 0; k < n; ++k) a[row][k] -= a[icol][k] * factor;
      rhs[row] -= rhs[icol] * factor;
    }
  }
  // Column swaps only reorder the inverse; the solution is already in place.
  for (int i = 0; i < n; ++i) x[i] = rhs[i];
  return true;
}

double SolveOverRelax(const cv::DenseMatrix& A, cv::DenseVector& x, const cv::DenseVector& b,
                      double eps, double omega, int* steps) {
  const int n = A.Rows();
  if (A.Cols() != n || x.Elts() < n || b.Elts() < n) return 0.0;
  const int max_sweeps = steps ? *steps : kDefaultSweeps;
  double sum = 0.0;
  int sweep = 0;
  while (sweep < max_sweeps) {
    ++sweep;
    sum = 0.0;
    for (int j = 0; j < n; ++j) {
      double r = b[j];
      for (int k = 0; k < n; ++k) r -= A(j, k) * x[k];
      // A row that cannot be updated still counts against convergence.
      sum += r * r;
      if (A(j, j) == 0.0) {
        cv::DenseWarning(__LINE__, __FILE__, "(SolveOverRelax) diagonal element = 0");
        continue;
      }
      x[j] += omega * (r / A(j, j));
    }
    if (sum <= eps) break;
  }
  if (steps) *steps = sweep;
  return sum;
}

bool RemoveDependentRows(cv::DenseMatrix& A, cv::DenseVector& y, double eps) {
  if (!IsSquareWithin(A, kMaxSystem) || y.Elts() < A.Rows()) return false;
  const int n = A.Rows();
  bool removed[kMaxSystem] = {};
  auto remove = [&](int r) {
    cv::RemoveSystemRow(A, r);
    removed[r] = true;
  };

  // Each report removes a row that was still kept, so n rounds suffice.
  int i = 0, k = 0;
  for (int round = 0; round < n && FindDependentRow(A, &i, &k, eps); ++round) {
    remove(std::fabs(A(k, i) - A(i, i)) < eps ? k : i);
  }
  for (int round = 0; round < n && FindDependentColumn(A, &i, &k, eps); ++round) {
    remove(std::fabs(A(i, k) - A(i, i)) < eps ? k : i);
  }

  // Rows whose pivot vanishes depend on the others. An exactly zero pivot
  // (contacts in one plane give them) counts as vanishing too, rather than
  // ending the clean-up with the dependent rows still in.
  bool regular = false;
  for (int round = 0; round <= n; ++round) {
    double pivot[kMaxSystem];
    int row_of[kMaxSystem];
    CroutFactor(A, true, pivot, row_of);
    bool removed_now = false;
    for (int j = 0; j < n; ++j) {
      const int r = row_of[j];
      if (!removed[r] && std::fabs(pivot[j]) < eps) {
        remove(r);
        removed_now = true;
      }
    }
    if (!removed_now) {
      regular = true;
      break;
    }
  }
  for (int r = 0; r < n; ++r) y[r] = removed[r] ? 0.0 : 1.0;
  return regular;
}
