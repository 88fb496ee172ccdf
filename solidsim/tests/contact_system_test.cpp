/*
 * Checks the dense solvers behind contact impulses, from shared work sets and the removal of
 * dependent rows through LU, Gauss and over-relaxation to the active-set solve and its rank-one
 * shortcut. In the vector y, 1 marks a row that is kept and 0 one that is dropped, whose unknown
 * is then zero. Work sets persist between calls, so some tests look for traces of an earlier
 * solve. Warnings go to one global sink, which a test redirects for its own duration.
 */
#include "solidsim/contact_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using cv::DenseMatrix;
using cv::DenseVector;

// Captures the kit's warnings for one test.
class WarningCapture {
 public:
  // The sink lambda captures nothing and so can reach only the static list. That list outlives
  // each capture and has to be emptied here, or a test would see the texts of an earlier one.
  WarningCapture() {
    texts().clear();
    cv::SetWarningSink([](const char* text) { texts().push_back(text); });
  }
  // Resets the sink to null rather than to the previous one, so captures must not be nested: the
  // end of the inner one would silence the outer.
  ~WarningCapture() { cv::SetWarningSink(nullptr); }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
};

// Reads the values row by row without checking the length: the list must hold n * n of them.
DenseMatrix Make(int n, std::initializer_list<double> rows) {
  DenseMatrix m(n, n);
  auto it = rows.begin();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m(i, j) = *it++;
  return m;
}

DenseVector Vec(std::initializer_list<double> values) {
  DenseVector v(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v[i++] = x;
  return v;
}

TEST(GetContactSystem, PicksTheWorkSetBySize) {
  struct Case {
    int n;
    bool ok;
    int size;
  };
  // Sizes 1 to 16 get a set of exactly that size, while 17 to 30 share one of 32. Zero and
  // negative sizes get the large set too. 31 and 32 are refused although the set has 32 rows.
  const Case cases[] = {{1, true, 1},   {5, true, 5},   {16, true, 16}, {17, true, 32},
                        {30, true, 32}, {0, true, 32},  {-4, true, 32}, {31, false, 0},
                        {32, false, 0}, {1000, false, 0}};
  for (const Case& c : cases) {
    DenseMatrix* A = nullptr;
    DenseVector *x = nullptr, *b = nullptr, *y = nullptr;
    EXPECT_EQ(GetContactSystem(c.n, &A, &x, &b, &y), c.ok) << "n = " << c.n;
    if (!c.ok) continue;
    EXPECT_EQ(A->Rows(), c.size) << "n = " << c.n;
    EXPECT_EQ(A->Cols(), c.size);
    EXPECT_EQ(x->Elts(), c.size);
    EXPECT_EQ(b->Elts(), c.size);
    EXPECT_EQ(y->Elts(), c.size);
  }
}

TEST(GetContactSystem, HandsOutResetObjects) {
  DenseMatrix* A;
  DenseVector *x, *b, *y;
  // Asking again for the same size returns the same matrix, reset to identity, with zeroed
  // vectors. A system must therefore be filled after this call, and its results read before the
  // next one.
  ASSERT_TRUE(GetContactSystem(3, &A, &x, &b, &y));
  (*A)(0, 1) = 5.0;
  (*b)[2] = 1.0;
  DenseMatrix* again;
  DenseVector* b2;
  ASSERT_TRUE(GetContactSystem(3, &again, &x, &b2, &y));
  EXPECT_EQ(again, A);
  EXPECT_EQ((*again)(0, 1), 0.0);
  EXPECT_EQ((*again)(1, 1), 1.0);
  EXPECT_EQ((*b2)[2], 0.0);
}

TEST(DependentRows, FindsNullRowsAndMultiples) {
  int i = -1, k = -1;
  // A null row is reported as depending on itself, with i equal to k. In the next matrix row 0 is
  // twice row 2, which gives the pair 0 and 2.
  EXPECT_TRUE(FindDependentRow(Make(3, {1, 2, 0, 0, 0, 0, 0, 0, 3}), &i, &k, 1e-5));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(k, 1);
  EXPECT_TRUE(FindDependentRow(Make(3, {2, 4, 6, 0, 1, 0, 1, 2, 3}), &i, &k, 1e-5));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(k, 2);
  EXPECT_FALSE(FindDependentRow(Make(2, {2, 1, 1, 2}), &i, &k, 1e-5));
  EXPECT_TRUE(FindDependentColumn(Make(2, {1, 3, 2, 6}), &i, &k, 1e-5));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(k, 1);
}

TEST(DependentRows, OneOfTwoIdenticalRowsIsRemovedAndTheRestSolved) {
  DenseMatrix A = Make(3, {1, 1, 0, 1, 1, 0, 0, 0, 2});
  DenseVector x(3), b = Vec({1, 1, 4}), y(3);
  // Rows 0 and 1 are both (1, 1, 0), and the first survives. With x[1] held at zero, row 0 gives
  // x[0] = 1 and row 2 gives x[2] = 4 / 2 = 2.
  cv::SolveActiveSet(A, x, b, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[2], 1.0);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_NEAR(x[2], 2.0, 1e-6);
}

TEST(DependentRows, SmallPivotIsRemovedAfterTheDecomposition) {
  // Row 2 is nearly row 0 + row 1: no row is a multiple of another, yet one
  // pivot of the decomposition is tiny.
  DenseMatrix A = Make(3, {2, 1, 3, 1, 2, 3, 3, 3, 6 + 1e-7});
  DenseVector y(3);
  EXPECT_TRUE(RemoveDependentRows(A, y, 1e-5));
  // A sum of 2 means that exactly one of three rows was removed, without fixing which one.
  EXPECT_EQ(y[0] + y[1] + y[2], 2.0);
  DenseVector pivots(3);
  EXPECT_TRUE(LU_dcmp(A, pivots));
  for (int r = 0; r < 3; ++r) EXPECT_GT(std::fabs(pivots[r]), 1e-5);
}

TEST(DependentRows, AnExactlyZeroPivotMarksADependentRowToo) {
  // Row 2 is exactly row 0 + row 1: the decomposition meets a zero pivot.
  // LU_dcmp reports it; the clean-up removes the row it belongs to and
  // leaves a regular system, quietly (contacts in one plane do this every
  // step).
  WarningCapture capture;
  const DenseMatrix singular = Make(3, {2, 1, 3, 1, 2, 3, 3, 3, 6});
  DenseVector pivots(3);
  EXPECT_FALSE(LU_dcmp(singular, pivots));
  ASSERT_EQ(WarningCapture::texts().size(), 1u);
  EXPECT_NE(WarningCapture::texts()[0].find("(LU_dcmp) Singular Matrix 2"), std::string::npos);

  DenseMatrix A = singular;
  DenseVector y(3);
  EXPECT_TRUE(RemoveDependentRows(A, y, 1e-5));
  EXPECT_EQ(y[0] + y[1] + y[2], 2.0);
  EXPECT_TRUE(LU_dcmp(A, pivots));
  // Still the single warning from the direct LU_dcmp call above: neither the clean-up nor the
  // second decomposition added one.
  EXPECT_EQ(WarningCapture::texts().size(), 1u);
}

TEST(IsDiagonallyDominant, RowByRow) {
  // Equality is enough for dominance, and absolute values count: 2 against 2 passes, as does 1
  // against -1. Below, 2 against 2.5 fails.
  EXPECT_TRUE(IsDiagonallyDominant(Make(2, {2, 2, -1, 1})));
  EXPECT_FALSE(IsDiagonallyDominant(Make(2, {2, 2.5, 0, 1})));
}

TEST(SolveOverRelax, GaussSeidelStopsOnTheResidualSum) {
  const DenseMatrix A = Make(2, {4, 1, 1, 3});
  const DenseVector b = Vec({1, 2});
  DenseVector x(2);
  // Goes in as the cap on sweeps and comes back as the number done, so a value between 1 and 100
  // shows that the residual test ended the loop. The exact solution is (1/11, 7/11).
  int steps = 100;
  const double sum = SolveOverRelax(A, x, b, 1e-5, 1.0, &steps);
  EXPECT_LE(sum, 1e-5);
  EXPECT_GT(steps, 1);
  EXPECT_LT(steps, 100);
  EXPECT_NEAR(x[0], 1.0 / 11, 2e-3);
  EXPECT_NEAR(x[1], 7.0 / 11, 2e-3);

  // A sweep cap stops it early and reports the last sum.
  DenseVector x1(2);
  // One Gauss-Seidel sweep from zero gives x = (0.25, 0.583). Row 1 is then met, but row 0 is
  // still off by 0.583, far above the tolerance.
  int one = 1;
  EXPECT_GT(SolveOverRelax(A, x1, b, 1e-5, 1.0, &one), 1e-5);
  EXPECT_EQ(one, 1);
}

TEST(SolveGauss, SolvesANonDominantSystem) {
  // In every row the off-diagonal entries outweigh the diagonal, for example 1 against 2 in row 0,
  // so the direct solver cannot lean on dominance here.
  const DenseMatrix A = Make(3, {1, 2, 0, 3, 1, 1, 0, 2, 1});
  const DenseVector b = Vec({5, 8, 7});  // x = (1, 2, 3)
  DenseVector x(3);
  ASSERT_TRUE(SolveGauss(A, x, b));
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 2.0, 1e-14);
  EXPECT_NEAR(x[2], 3.0, 1e-14);
}

TEST(DenseSolvers, RefuseNonSquareAndOversizedMatrices) {
  WarningCapture capture;
  // One element more than the largest size accepted, 32, to match the oversized matrices. Refusal
  // by shape is reported only through the return value, without a warning.
  DenseVector v(33);
  EXPECT_FALSE(LU_dcmp(DenseMatrix(2, 3), v));
  EXPECT_FALSE(LU_dcmp(DenseMatrix(33, 33), v));
  EXPECT_FALSE(SolveGauss(DenseMatrix(33, 33), v, v));
  DenseMatrix big(33, 33);
  EXPECT_FALSE(RemoveDependentRows(big, v, 1e-5));
  EXPECT_TRUE(WarningCapture::texts().empty());
}

TEST(DenseSolvers, WarningTexts) {
  WarningCapture capture;
  DenseVector y(2), x = Vec({7, 8});
  // A null row gives message 1. Message 2 comes from a zero pivot met during elimination: in the
  // next matrix, row 1 minus row 0 leaves nothing.
  EXPECT_FALSE(LU_dcmp(Make(2, {1, 2, 0, 0}), y));
  EXPECT_FALSE(LU_dcmp(Make(2, {1, 1, 1, 1}), y));
  EXPECT_FALSE(SolveGauss(Make(2, {1, 1, 1, 1}), x, Vec({1, 1})));
  EXPECT_EQ(x[0], 7.0);  // untouched by a failed solve
  EXPECT_EQ(x[1], 8.0);
  DenseVector z(2);
  int steps = 3;
  SolveOverRelax(Make(2, {0, 0, 0, 1}), z, Vec({0, 1}), 1e-5, 1.0, &steps);

  const std::vector<std::string> expected = {"(LU_dcmp) Singular Matrix 1", "(LU_dcmp) Singular Matrix 2",
                                             "(SolveGauss) Singular Matrix",
                                             "(SolveOverRelax) diagonal element = 0"};
  const auto& texts = WarningCapture::texts();
  // At least, not exactly: the last solver may sweep up to three times and could repeat its
  // warning. Only the first four texts are compared.
  ASSERT_GE(texts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The whole text: head, line number, file name and message, nothing after.
    const std::string& t = texts[i];
    const std::string head = "\n*** Warning (line ";
    const std::string tail = " in contact_system.cpp): " + expected[i];
    // Strictly longer, so at least one character is left for the line number and the lengths
    // subtracted below cannot wrap around.
    ASSERT_GT(t.size(), head.size() + tail.size()) << t;
    EXPECT_EQ(t.substr(0, head.size()), head);
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
    // Only checked to be digits, so moving code within contact_system.cpp does not break the test.
    const std::string line = t.substr(head.size(), t.size() - head.size() - tail.size());
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << t;
  }
}

TEST(ActiveSet, PullingImpulsesAreDroppedAndTheRestSolvedAgain) {
  // Unconstrained solution (2, -1): the second contact would pull.
  DenseMatrix A = Make(2, {2, 1, 1, 2});
  DenseVector x(2), b = Vec({3, 0}), y(2);
  // Dropping the second contact leaves 2 * x[0] = 3, hence 1.5. Clipping the -1 to zero without
  // solving again would have left 2.
  EXPECT_TRUE(cv::SolveActiveSet(A, x, b, y));
  EXPECT_NEAR(x[0], 1.5, 1e-9);
  EXPECT_EQ(x[1], 0.0);

  // Not diagonally dominant: the direct solver; two of three pull at first.
  DenseMatrix B = Make(3, {1, 2, 0, 2, 5, 1, 0, 1, 3});
  DenseVector xb(3), bb = Vec({1, -1, 2}), yb(3);
  EXPECT_TRUE(cv::SolveActiveSet(B, xb, bb, yb));
  for (int i = 0; i < 3; ++i) EXPECT_GE(xb[i], -1e-5) << i;
}

// A contact-like system of n points: normals spread over a cone, so that
// every row couples to every other.
void FillSystem(DenseMatrix& A, DenseVector& b, int n) {
  std::vector<double> d(3 * n);
  for (int i = 0; i < n; ++i) {
    const double a = 0.7 * i;
    const double nx = 0.3 * std::cos(a), ny = 0.3 * std::sin(a), nz = 1.0;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    d[3 * i] = nx / len;
    d[3 * i + 1] = ny / len;
    d[3 * i + 2] = nz / len;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // The normals have unit length, so the diagonal is 1.5 while the other entries lie between
      // about 0.83 and 1: from three points on, no row is diagonally dominant. The added 0.5 keeps
      // the matrix regular, as dot products of 3D vectors alone have rank 3 at most.
      A(i, j) = d[3 * i] * d[3 * j] + d[3 * i + 1] * d[3 * j + 1] + d[3 * i + 2] * d[3 * j + 2] +
                (i == j ? 0.5 : 0.0);
    }
    b[i] = 1.0 + 0.1 * (i % 4);
  }
}

std::vector<double> SharedSolve(int n) {
  DenseMatrix* A;
  DenseVector *x, *b, *y;
  EXPECT_TRUE(GetContactSystem(n, &A, &x, &b, &y));
  // Fills only the leading n rows and columns. The rest stays as the reset left it, identity rows
  // with a zero right-hand side, so their unknowns come out as zero.
  FillSystem(*A, *b, n);
  cv::SolveActiveSet(*A, *x, *b, *y);
  // Copies the whole vector, 32 values for n = 20, because the next request for this set resets
  // it.
  std::vector<double> out(x->Elts());
  for (int i = 0; i < x->Elts(); ++i) out[i] = (*x)[i];
  return out;
}

TEST(ActiveSet, LargerEarlierSolveLeavesNothingBehind) {
  const std::vector<double> first = SharedSolve(20);
  // 30 points use the same set of 32 and fill rows 20 to 29, which the following 20-point solve
  // must not see. Equality is then required to the last bit.
  SharedSolve(30);
  const std::vector<double> after = SharedSolve(20);
  ASSERT_EQ(after.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(after[i], first[i]) << "row " << i;

  // And it is the solution of the 20-row system alone.
  DenseMatrix A(20, 20);
  DenseVector x(20), b(20), y(20);
  FillSystem(A, b, 20);
  cv::SolveActiveSet(A, x, b, y);
  // A tolerance here, unlike above: the matrix has 20 rows instead of 32, so rounding may differ.
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(after[i], x[i], 1e-9) << "row " << i;
  for (size_t i = 20; i < after.size(); ++i) EXPECT_EQ(after[i], 0.0);
}

}  // namespace

namespace {

// The rank-one shortcut against the full solve of the same system, laid out
// as the extraction lays it out: row i of the points in use holds r[i] in
// every column in use; the other rows are identity rows with a zero
// right-hand side.
TEST(ActiveSet, RankOneShortcutGivesTheFullSolution) {
  struct Case {
    const char* what;
    std::vector<double> r, b;
    std::vector<bool> in;  // empty: all in
  };
  // All rows in use are multiples of one another, so at most one unknown is nonzero, with the
  // value b[i] / r[i]. For the four equal rows the first is kept, giving 0.1 / 1.5.
  const Case cases[] = {
      {"one row", {2.0}, {0.3}, {}},
      {"one pulling row", {-2.0}, {0.3}, {}},
      {"one null row", {1e-6}, {0.3}, {}},
      {"one barely pulling row", {-2.0e5}, {1.0}, {}},
      {"equal rows keep the first", {1.5, 1.5, 1.5, 1.5}, {0.1, 0.2, 0.05, 0.3}, {}},
      {"the later of two unequal rows", {1.0, 2.0}, {0.1, 0.3}, {}},
      {"nearly equal rows", {0.8, 1.2, 0.8 + 5e-6, 3.0}, {0.01, 0.02, 0.03, 0.04}, {}},
      {"a null row between", {1.0, 0.0, 2.0}, {0.2, 0.4, 0.1}, {}},
      {"a small row within reach of a null one", {1.5e-5, 8e-6}, {1e-3, 2e-3}, {}},
      {"a null row after a full one", {1.0, 5e-6}, {1e-3, 2e-3}, {}},
      {"mixed signs", {-1.0, 2.0, -3.0, 0.5}, {0.02, 0.01, 0.03, 0.04}, {}},
      {"last row pulls", {1.0, 2.0, -0.5}, {0.02, 0.01, 0.03}, {}},
      {"points not in use", {0.7, 9.0, 1.3, 9.0, 2.1}, {0.01, 0.0, 0.02, 0.0, 0.005},
       {true, false, true, false, true}},
      {"one point in use of three", {9.0, 0.9, 9.0}, {0.0, 0.004, 0.0}, {false, true, false}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.r.size());
    std::vector<bool> in = c.in.empty() ? std::vector<bool>(n, true) : c.in;
    DenseMatrix A(n, n);
    DenseVector x(n), b(n), y(n);
    std::vector<double> r, rhs;
    std::vector<int> at;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) A(i, j) = in[i] && in[j] ? c.r[i] : (i == j ? 1.0 : 0.0);
      b[i] = in[i] ? c.b[i] : 0.0;
      if (!in[i]) continue;
      r.push_back(c.r[i]);
      rhs.push_back(c.b[i]);
      // Maps the shortcut's compact index back to the full system: with points 0, 2 and 4 in use,
      // its row 2 is row 4 there.
      at.push_back(i);
    }
    const bool full = cv::SolveActiveSet(A, x, b, y);
    // Neither start value is a valid answer: -1 means that no row carries an impulse, so -2
    // reveals a row that was never written.
    int row = -2;
    double value = -1.0;
    EXPECT_EQ(cv::SolveRankOneActiveSet(static_cast<int>(r.size()), r.data(), rhs.data(), &row, &value), full)
        << c.what;
    ASSERT_GE(row, -1) << c.what;
    for (int i = 0; i < n; ++i) {
      const double expected = row >= 0 && at[row] == i ? value : 0.0;
      // The tolerance is absolute for values up to 1 and relative above that.
      EXPECT_NEAR(x[i], expected, 1e-12 * std::fmax(1.0, std::fabs(expected))) << c.what << ", row " << i;
    }
  }
}

TEST(ActiveSet, RankOneShortcutRefusesValuesNotFinite) {
  const double r[] = {1.0, NAN}, b[] = {0.1, 0.1};
  // Nonzero start values show that a refusal still writes both outputs: no row, and a value of
  // zero.
  int row = 5;
  double value = 5.0;
  EXPECT_FALSE(cv::SolveRankOneActiveSet(2, r, b, &row, &value));
  EXPECT_EQ(row, -1);
  EXPECT_EQ(value, 0.0);
}

}  // namespace
