#include "solidsim/orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "solidsim/src/axis_angle.h"
#include "solidsim/src/wide_lanes.h"
#include "solidsim/src/wide_matrix.h"
#include "test_bodies.h"

namespace {

constexpr double kPi = std::numbers::pi;

using cvtest::ExpectMatrixNear;

void ExpectExactly(const DMatrix3& a, const DMatrix3& b) {
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) EXPECT_EQ(a(i, j), b(i, j)) << "element " << i << "," << j;
  }
}

void ExpectOrthonormal(const DMatrix3& m, double tol) {
  ExpectMatrixNear(m.Transpose() * m, DMatrix3(), tol);
  EXPECT_NEAR(m.Det(), 1.0, tol);
}

TEST(Ortonormaliza, LeavesAnOrthonormalMatrixBitForBit) {
  DMatrix3 r;
  AxisAngleToMatrix(r, DVector(1, 2, 3), 0.7);
  const DMatrix3 before = r;
  Ortonormaliza(r);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST(Ortonormaliza, TwiceIdentityStartsFromTheThirdColumnAndBecomesIdentity) {
  DMatrix3 m = DMatrix3() * 2.0;
  Ortonormaliza(m);
  ExpectExactly(m, DMatrix3());
}

TEST(Ortonormaliza, SnapsNearIntegerComponentsExactly) {
  // Longest column normalises to (1, 0.00003, 0) and must come out as (1, 0, 0).
  DMatrix3 m(2.0, 0.0, 0.0,
             0.00006, 1.5, 0.0,
             0.0, 0.0, 1.2);
  Ortonormaliza(m);
  ExpectExactly(m, DMatrix3());
}

TEST(Ortonormaliza, RepairsADriftedRotation) {
  DMatrix3 r;
  AxisAngleToMatrix(r, DVector(0.3, -1, 0.5), 1.1);
  DMatrix3 drifted = r * DMatrix3(1.01, 0.002, 0, 0, 0.99, 0, 0.001, 0, 1.0);
  Ortonormaliza(drifted);
  ExpectOrthonormal(drifted, 1e-12);
  ExpectMatrixNear(drifted, r, 0.02);
}

TEST(SymmetricEigen3, DiagonalMatrixIsSortedWithItsAxes) {
  DMatrix3 m(3, 0, 0, 0, 1, 0, 0, 0, 2);
  double values[3];
  SymmetricEigen3(m, values);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[1], 2.0);
  EXPECT_EQ(values[2], 3.0);
  // Columns e1, e2, e0.
  ExpectExactly(m, DMatrix3(0, 0, 1, 1, 0, 0, 0, 1, 0));
}

TEST(SymmetricEigen3, ZeroCornerSkipsTheReduction) {
  DMatrix3 m(1, 2, 0, 2, 5, 3, 0, 3, 7);
  double diag[3];
  DVector sub;
  Tridiagonalize3(m, diag, sub);
  ExpectExactly(m, DMatrix3());
  EXPECT_EQ(diag[1], 5.0);
  EXPECT_EQ(sub.x, 2.0);
  EXPECT_EQ(sub.y, 3.0);
  EXPECT_EQ(sub.z, 0.0);
}

TEST(SymmetricEigen3, GeneralMatrixGivesAscendingOrthonormalEigenpairs) {
  const DMatrix3 a(4, 1, 2, 1, 3, 0.5, 2, 0.5, 5);
  DMatrix3 v = a;
  double values[3];
  SymmetricEigen3(v, values);
  EXPECT_LE(values[0], values[1]);
  EXPECT_LE(values[1], values[2]);
  EXPECT_NEAR(values[0] + values[1] + values[2], 12.0, 1e-12);  // trace
  EXPECT_NEAR(values[0] * values[1] * values[2], a.Det(), 1e-10);
  ExpectMatrixNear(v.Transpose() * v, DMatrix3(), 1e-12);
  for (int i = 0; i < 3; ++i) {
    const DVector e = GetMatrixColumn(v, i);
    const DVector residual = a * e - e * values[i];
    EXPECT_LT(residual.Modulo(), 1e-12) << "eigenpair " << i;
  }
}

TEST(AxisAngleToMatrix, QuarterTurnAboutZ) {
  DMatrix3 r;
  AxisAngleToMatrix(r, DVector(0, 0, 1), kPi / 2);
  const DVector v = r * DVector(1, 0, 0);
  EXPECT_NEAR(v.x, 0.0, 1e-15);
  EXPECT_NEAR(v.y, 1.0, 1e-15);
  EXPECT_NEAR(v.z, 0.0, 1e-15);
}

// Small turns take sine and versine from their series, larger ones from the
// library: on both sides of the switch (a quarter radian) the turn about z
// holds sin a and cos a to within a few units of the last place.
TEST(AxisAngleToMatrix, SmallAndLargeTurnsHoldSineAndCosine) {
  for (double a : {1e-12, 1e-5, 0.003, 0.05, 0.2, 0.2499999, 0.25, 0.2500001, 0.3, 1.0}) {
    for (double angle : {a, -a}) {
      DMatrix3 r;
      AxisAngleToMatrix(r, DVector(0, 0, 1), angle);
      EXPECT_NEAR(r(1, 0), std::sin(angle), 3e-16 * std::fabs(std::sin(angle))) << angle;
      EXPECT_NEAR(r(0, 0), std::cos(angle), 2.3e-16) << angle;
    }
  }
}

TEST(AxisAngleToMatrix, ReducesTheAngleAndNormalisesTheAxis) {
  DMatrix3 small, wrapped, long_axis, unit_axis, zero;
  AxisAngleToMatrix(small, DVector(0, 1, 0), 0.1);
  AxisAngleToMatrix(wrapped, DVector(0, 1, 0), 2 * kPi + 0.1);
  ExpectMatrixNear(wrapped, small, 1e-14);

  AxisAngleToMatrix(long_axis, DVector(0, 0, 2), 0.4);
  AxisAngleToMatrix(unit_axis, DVector(0, 0, 1), 0.4);
  ExpectMatrixNear(long_axis, unit_axis, 1e-15);

  zero.SetZero();
  AxisAngleToMatrix(zero, DVector(), 1.0);
  ExpectExactly(zero, DMatrix3());
}

// The rotation is written element by element with the terms of K's zero
// diagonal left out; it must give, to the bit and to the sign of a zero,
// what I + K sin + K K (1 - cos) gives through the matrix operations, also
// for axes along the coordinate axes and with zero (or negative zero)
// components, where the terms left out are zeros themselves.
TEST(AxisAngleToMatrix, EqualsTheMatrixFormulaToTheBit) {
  const DVector axes[] = {Normaliza(DVector(1, 2, 3)), Normaliza(DVector(-0.3, 0.8, -0.2)), DVector(0, 0, 1),
                          DVector(0, -1, 0),           DVector(-1, 0, 0),                   DVector(-0.0, 0.6, -0.8),
                          DVector(0.6, -0.0, 0.8),     DVector(-0.0, -0.0, -1.0),           Normaliza(DVector(1e-170, 1, 0))};
  for (const DVector& u : axes) {
    for (double angle : {0.1, -0.2, 1e-9, -0.0, 0.7, -2.5}) {
      double sine, versine;
      cv::SineVersine(angle, sine, versine);
      const DMatrix3 k(0.0, -u.z, u.y, u.z, 0.0, -u.x, -u.y, u.x, 0.0);
      const DMatrix3 expected = (DMatrix3() + k * sine) + (k * k) * versine;
      DMatrix3 r;
      cv::AxisAngleRotation(r, u, angle);
      EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << u.x << " " << u.y << " " << u.z << " angle " << angle;
    }
  }
}

// The four-lane forms of a turn's product and of a body's world inverse
// inertia and angular velocity (R Ib Rᵀ and its product with the momentum).
__attribute__((target("avx2"))) void WideTurnAndInertia(const DMatrix3& turn, const DMatrix3& r0,
                                                        const DMatrix3& ib, const DVector& l, DMatrix3& r,
                                                        DMatrix3& world, DVector& w) {
  cv::ColumnLanes t, turned;
  cv::LoadColumns(turn, t);
  cv::Times(t, r0, turned);
  cv::Store(turned, r);
  cv::WorldInertia(turned, r, ib, l, world, w);
}

// They must give DMatrix3's products to the bit, zero signs included: the
// motion and the extraction of the AVX2 forms use them, and the results may
// not depend on the processor.
TEST(WideMatrixProducts, EqualThePlainProductsToTheBit) {
  if (!cv::WideLanes()) GTEST_SKIP() << "no AVX2";
  DMatrix3 tilted;
  cv::AxisAngleRotation(tilted, Normaliza(DVector(1, -2, 3)), 0.7);
  const DMatrix3 rotations[] = {tilted, DMatrix3(), DMatrix3(0, -1, 0, 1, 0, 0, 0, 0, 1),
                                DMatrix3(-0.0, 1, 0, -1, -0.0, 0, 0, 0, -1), DMatrix3(1e-300, 1, 0, 0, 0, 1, 1, 0, 0)};
  const DMatrix3 inertias[] = {DMatrix3(6, 0, 0, 0, 3, 0, 0, 0, 1.5), DMatrix3(2, 0.25, -0.5, 0.25, 4, 0, -0.5, 0, 8),
                               DMatrix3(0, 0, 0, 0, 0, 0, 0, 0, 0)};
  const DVector momenta[] = {DVector(0.3, -1.2, 2.5), DVector(), DVector(-0.0, 1e-310, -4)};
  for (const DMatrix3& turn : rotations) {
    for (const DMatrix3& r0 : rotations) {
      for (const DMatrix3& ib : inertias) {
        for (const DVector& l : momenta) {
          const DMatrix3 r = turn * r0;
          const DMatrix3 world = r * ib * r.Transpose();
          const DVector w = world * l;
          DMatrix3 wide_r, wide_world;
          DVector wide_w;
          WideTurnAndInertia(turn, r0, ib, l, wide_r, wide_world, wide_w);
          EXPECT_EQ(std::memcmp(&wide_r, &r, sizeof r), 0);
          EXPECT_EQ(std::memcmp(&wide_world, &world, sizeof world), 0);
          EXPECT_EQ(std::memcmp(&wide_w, &w, sizeof w), 0);
        }
      }
    }
  }
}

TEST(MatrixToAxisAngle, WorkedCases) {
  DVector axis;
  double angle = -1;
  MatrixToAxisAngle(axis, angle, DMatrix3());
  EXPECT_EQ(angle, 0.0);

  DMatrix3 r;
  AxisAngleToMatrix(r, DVector(0, 0, 1), 0.3);
  MatrixToAxisAngle(axis, angle, r);
  EXPECT_NEAR(angle, 0.3, 1e-14);
  EXPECT_NEAR(axis.x, 0.0, 1e-15);
  EXPECT_NEAR(axis.y, 0.0, 1e-15);
  EXPECT_NEAR(axis.z, 1.0, 1e-15);

  // Half turn about x: trace -1 takes the second branch.
  MatrixToAxisAngle(axis, angle, DMatrix3(1, 0, 0, 0, -1, 0, 0, 0, -1));
  EXPECT_DOUBLE_EQ(angle, kPi);
  EXPECT_EQ(axis.x, -1.0);
  EXPECT_EQ(axis.y, 0.0);
  EXPECT_EQ(axis.z, 0.0);
}

TEST(MatrixToAxisAngle, RoundTripsThroughAxisAngleToMatrix) {
  struct Case {
    DVector axis;
    double angle;
  };
  const Case cases[] = {{DVector(1, 0, 0), 0.5},    {DVector(0, 1, 0), 2.0},
                        {DVector(1, 1, 1), 1.2},    {DVector(-0.3, 0.8, 0.2), 3.0},
                        {DVector(0.2, -0.1, 1), 3.1}, {DVector(2, -5, 1), 0.01}};
  for (const Case& c : cases) {
    DMatrix3 r, back;
    AxisAngleToMatrix(r, c.axis, c.angle);
    DVector axis;
    double angle;
    MatrixToAxisAngle(axis, angle, r);
    // Past a half turn the same rotation may come back about the opposite axis.
    DVector expected = Normaliza(c.axis);
    double expected_angle = c.angle;
    if (angle > kPi) {
      expected = -expected;
      expected_angle = 2 * kPi - c.angle;
    }
    EXPECT_NEAR(angle, expected_angle, 1e-7);
    EXPECT_NEAR((axis - expected).Modulo(), 0.0, 1e-7);
    AxisAngleToMatrix(back, axis, angle);
    ExpectMatrixNear(back, r, 1e-12);
  }
}

TEST(ClampToBox, EitherCornerOrderAndInsidePoints) {
  const DVector a(0, 2, -1), b(1, -2, 1);
  const DVector outside(5, -3, 0.5);
  const DVector c1 = ClampToBox(outside, a, b);
  const DVector c2 = ClampToBox(outside, b, a);
  EXPECT_EQ(c1, DVector(1, -2, 0.5));
  EXPECT_EQ(c2, c1);
  const DVector inside(0.5, 0.1, -0.2);
  EXPECT_EQ(ClampToBox(inside, a, b), inside);
}

}  // namespace
