/*
 * Pins down the conventions of the matrix classes with small hand-checked cases: storage layout,
 * rotation direction, factor order, and what an inverse returns for tiny or zero determinants.
 * Exact comparisons serve where the result has no rounding or where the rounding itself is fixed,
 * tolerances elsewhere. SampleAffine supplies the same scaled, turned and shifted matrix to the
 * inverse and decomposition tests, and the identity expected from a product with an inverse is a
 * default-constructed matrix.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "cvmath/cvmath.h"
#include "test_util.h"

namespace {

constexpr float kPiF = std::numbers::pi_v<float>;

// The tolerance is absolute and per element; 0 asks for equality, and a NaN fails.
template <class M>
void ExpectMatrixNear(const M& a, const M& b, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.e[i], b.e[i], tol) << "element " << i;
}

void ExpectVectorNear(const Vector& a, const Vector& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Arguments are given row by row, but element (r, c) sits at e[4 * c + r], or d[3 * c + r] in a
// 3x3: the 5 that starts the second row is e[1], and the translation 4, 8, 12 is the last column.
TEST(MatrixTest, ElementListIsRowByRowStorageColumnMajor) {
  const Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(m.e[0], 1);
  EXPECT_EQ(m.e[1], 5);
  EXPECT_EQ(m.e[2], 9);
  EXPECT_EQ(m.e[3], 13);
  EXPECT_EQ(m.e[4], 2);
  EXPECT_EQ(m(0, 3), 4);
  EXPECT_EQ(m(3, 0), 13);
  EXPECT_EQ(m.GetTranslation(), Vector(4, 8, 12));

  const DMatrix d(m);
  EXPECT_EQ(d.e[1], 5.0);
  EXPECT_EQ(d.GetTranslation(), DVector(4, 8, 12));

  const DMatrix3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(m3.d[0], 1);
  EXPECT_EQ(m3.d[1], 4);
  EXPECT_EQ(m3.d[2], 7);
  EXPECT_EQ(m3.d[3], 2);
  EXPECT_EQ(m3(1, 2), 6);
}

TEST(MatrixTest, Matrix3ProductSumsEachElementOverKInTurn) {
  // Elements whose products round differently when summed in another order.
  const DMatrix3 a(0.1, -0.7, 1.3, 2.9, 0.3, -1.1, -0.5, 1.7, 0.9);
  const DMatrix3 b(1.9, 0.2, -0.6, -0.4, 1.1, 0.8, 0.7, -1.3, 0.35);
  const DMatrix3 p = a * b;
  // Compared exactly: the product must add k = 0, 1, 2 from left to right, since regrouping can
  // change the last bit.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(p(r, c), (a(r, 0) * b(0, c) + a(r, 1) * b(1, c)) + a(r, 2) * b(2, c)) << r << c;
}

TEST(MatrixTest, DefaultsAreIdentity) {
  const Matrix m;
  const DMatrix d;
  const DMatrix3 d3;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(m(r, c), r == c ? 1.0f : 0.0f);
      EXPECT_EQ(d(r, c), r == c ? 1.0 : 0.0);
      if (r < 3 && c < 3) {
        EXPECT_EQ(d3(r, c), r == c ? 1.0 : 0.0);
      }
    }
}

TEST(MatrixTest, AxisBuildersAgainstAroundAxis) {
  Matrix m;
  // Axis builders turn counter-clockwise, the axis rotation the other way.
  ExpectVectorNear(m.MatrixRotationZ(kPiF / 2) * Vector(1, 0, 0), Vector(0, 1, 0), 1e-6f);
  ExpectVectorNear(m.MatrixAroundAxis(Vector(0, 0, 1), kPiF / 2) * Vector(1, 0, 0), Vector(0, -1, 0), 1e-6f);
  ExpectVectorNear(m.MatrixRotationX(kPiF / 2) * Vector(0, 1, 0), Vector(0, 0, 1), 1e-6f);
  ExpectVectorNear(m.MatrixRotationY(kPiF / 2) * Vector(0, 0, 1), Vector(1, 0, 0), 1e-6f);

  struct Case {
    Vector axis;
    Matrix (Matrix::*builder)(float);
  } cases[] = {
      {{1, 0, 0}, &Matrix::MatrixRotationX},
      {{0, 1, 0}, &Matrix::MatrixRotationY},
      {{0, 0, 1}, &Matrix::MatrixRotationZ},
  };
  for (const Case& c : cases) {
    for (float a : {0.3f, -1.2f, 2.5f}) {
      Matrix axis_built, builder_built;
      // The builder's returned copy is dropped, because the call also fills builder_built itself;
      // the negated angle makes up for the opposite turning directions.
      axis_built.MatrixAroundAxis(c.axis, a);
      (builder_built.*c.builder)(-a);
      ExpectMatrixNear(axis_built, builder_built, 1e-6);
    }
  }

  DMatrix d;
  const DVector r = d.MatrixAroundAxis(DVector(0, 0, 1), std::numbers::pi / 2) * DVector(1, 0, 0);
  EXPECT_NEAR(r.y, -1.0, 1e-15);
  DMatrix3 d3;
  const DVector r3 = d3.MatrixRotationZ(std::numbers::pi / 2) * DVector(1, 0, 0);
  EXPECT_NEAR(r3.y, 1.0, 1e-15);
}

TEST(MatrixTest, BuildersReplaceTheMatrix) {
  // No element starts at zero, so one that a builder failed to overwrite would show.
  Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const Matrix copy = m.MatrixScale(Vector(2, 3, 4));
  EXPECT_EQ(copy.e[0], 2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.e[i], copy.e[i]);
  const Matrix expected(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1);
  ExpectMatrixNear(m, expected, 0);

  m.MatrixTranslation(Vector(1, 2, 3));
  ExpectMatrixNear(m, Matrix(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1), 0);
}

TEST(MatrixTest, ProductAppliesTheRightFactorFirst) {
  Matrix t, s;
  t.MatrixTranslation(Vector(10, 0, 0));
  s.MatrixScale(Vector(2, 2, 2));
  // Scale first gives 1 * 2 + 10 = 12; translation first gives (1 + 10) * 2 = 22.
  EXPECT_EQ((t * s) * Vector(1, 1, 1), Vector(12, 2, 2));
  EXPECT_EQ((s * t) * Vector(1, 1, 1), Vector(22, 2, 2));
  DMatrix dt(t), ds(s);
  EXPECT_EQ((dt * ds) * DVector(1, 1, 1), DVector(12, 2, 2));
}

TEST(MatrixTest, TranslationAndScaleSetters) {
  Matrix m;
  // Zeroes the three scale elements of the diagonal rather than setting them to 1, so SetScale
  // below has to write them afresh.
  m.SetNoScale();
  EXPECT_EQ(m(0, 0), 0);
  EXPECT_EQ(m(1, 1), 0);
  EXPECT_EQ(m(2, 2), 0);
  EXPECT_EQ(m(3, 3), 1);
  m.SetScale(Vector(1, 2, 3));
  m.SetTranslation(Vector(1, 1, 1));
  m.AddTranslation(Vector(0, 1, 2));
  EXPECT_EQ(m.GetTranslation(), Vector(1, 2, 3));
  EXPECT_EQ(m(1, 1), 2);
  m.SetNoTranslation();
  EXPECT_EQ(m.GetTranslation(), Vector(0, 0, 0));
}

TEST(MatrixTest, AssignFrom3x3KeepsTranslationAndFourthRow) {
  Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  m = DMatrix3(-1, -2, -3, -4, -5, -6, -7, -8, -9);
  // Listed in storage order: 13, 14, 15 at every fourth place belong to the kept fourth row, and
  // the closing 4, 8, 12, 16 are the kept last column.
  const float expected[16] = {-1, -4, -7, 13, -2, -5, -8, 14, -3, -6, -9, 15, 4, 8, 12, 16};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.e[i], expected[i]) << i;

  DMatrix3 back;
  back.Set(m);
  EXPECT_EQ(back(2, 1), -8);
}

// A rotation, a non-uniform scale and a translation.
Matrix SampleAffine() {
  Matrix r, s, t;
  r.MatrixAroundAxis(Normaliza(Vector(1, 2, 3)), 0.7f);
  s.MatrixScale(Vector(2, 0.5f, 3));
  t.MatrixTranslation(Vector(4, -5, 6));
  // Scale acts first, so the columns of the 3x3 part are the rotation's columns times 2, 0.5 and
  // 3, which is what GetScale reads back; the determinant is their product, 3.
  return t * r * s;
}

// Multiplying back on both sides avoids storing expected inverses. The determinants run from 53
// for the general matrix and 3 for the affine one down to 8e-9, which is below the 1e-8 threshold.
TEST(MatrixTest, InverseCases) {
  struct Case {
    const char* name;
    Matrix m;
  } cases[] = {
      {"affine", SampleAffine()},
      {"general", Matrix(2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 2, 1, 0, 1, 0, 4)},
      {"small determinant", Matrix(2e-3f, 0, 0, 0, 0, 1e-3f, 0, 1, 0, 0, 4e-3f, 0, 0, 0, 0, 1)},
      // The float 1e-8 lies just below the double threshold: the rescale factor rounds to 1.
      {"determinant 1e-8f", Matrix(1e-8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
      {"determinant a hair below 1e-8",
       Matrix(0x1.fdbbe4p-10f, 0x1.23edcp-10f, 0x1.91405cp-10f, 0, 0x1.07ee74p-9f, -0x1.f54c16p-10f,
              0x1.c72e0cp-11f, 0, -0x1.574dfap-11f, -0x1.7686cap-12f, -0x1.1ee6e4p-9f, 0, 0, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix inv = c.m.Inverse();
    ExpectMatrixNear(c.m * inv, Matrix(), 1e-4);
    ExpectMatrixNear(inv * c.m, Matrix(), 1e-4);
  }
}

TEST(MatrixTest, InverseRescalesSmallDeterminants) {
  const Matrix m(1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1);
  // The determinant is 1e-9; the assertion stops the test if the matrix no longer falls in the
  // rescaling range.
  ASSERT_LT(std::fabs(m.Det()), 1e-8f);
  const Matrix inv = m.Inverse();
  const Matrix expected(1000, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1);
  ExpectMatrixNear(inv, expected, 1e-2);

  DMatrix3 d3(1e-3, 0, 0, 0, 1e-3, 0, 0, 0, 1e-3);
  const DMatrix3 d3inv = d3.Inverse();
  EXPECT_NEAR(d3inv(0, 0), 1000, 1e-9);
  EXPECT_NEAR(d3inv(2, 2), 1000, 1e-9);
  EXPECT_EQ(d3inv(0, 1), 0);
}

// A singular input comes back as the result with no other signal, so a caller who needs to know
// has to compare the two or look at the determinant.
TEST(MatrixTest, SingularMatricesComeBackUnchanged) {
  const Matrix zero_col(0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 1);
  Matrix zero;
  zero.SetZero();
  for (const Matrix& m : {zero_col, zero}) {
    const Matrix inv = m.Inverse();
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(inv.e[i], m.e[i]);
      EXPECT_FALSE(std::isnan(inv.e[i]));
    }
  }
  DMatrix3 z3;
  z3.SetZero();
  EXPECT_EQ(z3.Inverse().d[0], 0.0);

  // The double 4x4 inverse does not rescale: |det| = 1e-9 counts as singular.
  const DMatrix tiny(1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1);
  const DMatrix tiny_inv = tiny.Inverse();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tiny_inv.e[i], tiny.e[i]);
  const DMatrix big(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1);
  EXPECT_DOUBLE_EQ(big.Inverse()(2, 2), 0.125);
}

TEST(MatrixTest, FastInverseOfAffineMatrices) {
  const DMatrix m(SampleAffine());
  const DMatrix inv = m.FastInverse();
  ExpectMatrixNear(m * inv, DMatrix(), 1e-12);
  ExpectMatrixNear(inv, m.Inverse(), 1e-12);
  EXPECT_EQ(inv(3, 0), 0.0);
  EXPECT_EQ(inv(3, 3), 1.0);

  // With y scaled to 0 the 3x3 part has no inverse, and the whole matrix, translation included, is
  // returned as it was.
  DMatrix flat;
  flat.MatrixScale(DVector(1, 0, 1));
  flat.SetTranslation(DVector(1, 2, 3));
  const DMatrix same = flat.FastInverse();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(same.e[i], flat.e[i]);
}

TEST(MatrixTest, DetAndAdjoint) {
  const Matrix m(2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 2, 1, 0, 1, 0, 4);
  // Expanded by hand along the first column.
  EXPECT_FLOAT_EQ(m.Det(), 53.0f);
  // A matrix times its adjoint is the determinant times the identity, so 53 is expected on the
  // diagonal and 0 elsewhere, with no division involved.
  const Matrix adj_product = m * m.Adjoint();
  ExpectMatrixNear(adj_product, Matrix() * m.Det(), 1e-4);
  const DMatrix3 m3(1, 2, 3, 0, 1, 4, 5, 6, 0);
  EXPECT_DOUBLE_EQ(m3.Det(), 1.0);
  const DMatrix3 t = m3.Transpose();
  EXPECT_EQ(t(0, 2), 5);
  EXPECT_EQ(m3(0, 2), 3);  // unchanged
}

TEST(MatrixTest, DesescalaGetScaleGetCompTransformaEje) {
  const Matrix m = SampleAffine();
  const Vector scale = m.GetScale();
  ExpectVectorNear(scale, Vector(2, 0.5f, 3), 1e-5f);

  Matrix unit = m;
  unit.Desescala();
  ExpectVectorNear(unit.GetScale(), Vector(1, 1, 1), 1e-6f);
  EXPECT_EQ(unit.GetTranslation(), m.GetTranslation());

  // GetComp undoes translation and rotation but not the scale.
  const Vector local(1, -2, 0.5f);
  ExpectVectorNear(m.GetComp(m * local), Vector(2 * 1, 0.5f * -2, 3 * 0.5f), 1e-5f);

  // TransformaEje turns a direction by the rotation only.
  Matrix r;
  r.MatrixAroundAxis(Normaliza(Vector(1, 2, 3)), 0.7f);
  ExpectVectorNear(TransformaEje(m, Vector(0, 0, 1)), r * Vector(0, 0, 1), 1e-6f);

  // A zero basis column neither divides by zero nor spreads NaN.
  Matrix flat;
  flat.MatrixScale(Vector(0, 2, 1));
  flat.Desescala();
  EXPECT_EQ(flat(0, 0), 0.0f);
  EXPECT_EQ(flat(1, 1), 1.0f);
  const Vector comp = flat.GetComp(Vector(5, 5, 5));
  EXPECT_EQ(comp, Vector(0, 5, 5));

  // The columns are (2, 0, 0), (0, 0, 1) and (0, -3, 0). Measured along each at unit length, the
  // vector gives 1, 3 and -2; without dividing by the lengths it would be 2, 3 and -6.
  const DMatrix3 d3(2, 0, 0, 0, 0, -3, 0, 1, 0);
  const DVector c3 = d3.GetComp(DVector(1, 2, 3));
  EXPECT_DOUBLE_EQ(c3.x, 1);
  EXPECT_DOUBLE_EQ(c3.y, 3);
  EXPECT_DOUBLE_EQ(c3.z, -2);
}

TEST(MatrixTest, ElementWiseOperators) {
  const Matrix a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const Matrix sum = a + a, diff = a - a, twice = a * 2.0f;
  for (int i = 0; i < 16; ++i) {
    // Doubling a float is exact here, so a + a and a * 2 match without a tolerance.
    EXPECT_EQ(sum.e[i], twice.e[i]);
    EXPECT_EQ(diff.e[i], 0);
  }
  DMatrix3 b(1, 2, 3, 4, 5, 6, 7, 8, 9);
  // The operator returns the updated value: the identity adds 1 to the diagonal, so 9 becomes 10
  // in r as well as in b.
  const DMatrix3 r = (b += DMatrix3());
  EXPECT_EQ(b(0, 0), 2);
  EXPECT_EQ(r(2, 2), 10);
  EXPECT_EQ((b - b)(1, 1), 0);
  EXPECT_EQ((b * 0.5)(1, 2), 3);
}

}  // namespace
