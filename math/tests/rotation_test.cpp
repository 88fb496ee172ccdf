/*
 * Checks the rotation half of the math library: Euler angles, quaternions and matrix
 * interpolation, in float and double. Expected matrices come from single-axis rotations multiplied
 * here, so a library result is compared with an independent product rather than with itself. The
 * double types are filled by widening the float matrices, so their tolerances are often set by
 * float rounding and not by double precision. Tables of cases are walked in loops, with a trace or
 * message naming the case where one is given.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "cvmath/cvmath.h"
#include "test_util.h"

namespace {

// Degrees to radians, in float. The exact comparison with cv::EulerRotation depends on the
// rounding of this product, so changing the constant's precision can break it.
constexpr float kRad = 0.017453292f;

// The three axis orders composed from the axis builders, independently of
// cv::EulerRotation.
Matrix Compose(const Vector& deg, int order) {
  // Order 3 negates all three angles as well as changing the product. Pass only 1, 2 or 3: another
  // value would fall through to the last product with positive signs, which matches none of the
  // library's orders.
  Matrix rx, ry, rz;
  const float sign = order == 3 ? -1.0f : 1.0f;
  rx.MatrixRotationX(sign * deg.x * kRad);
  ry.MatrixRotationY(sign * deg.y * kRad);
  rz.MatrixRotationZ(sign * deg.z * kRad);
  if (order == 1) return ry * rx * rz;
  if (order == 2) return ry * rz * rx;
  return rx * ry * rz;
}

void ExpectAnglesNear(const Vector& a, const Vector& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(EulerTest, GetEulerRecoversTheComposedAngles) {
  // The angle read back through asin (x for order 1, z for 2, y for 3) lies
  // within +-90 degrees; the other two may take any angle in (-180, 180].
  const struct {
    int order;
    Vector deg;
  } cases[] = {
      {1, {20, 35, -50}}, {2, {20, 35, -50}}, {3, {20, 35, -50}},
      {1, {0, 0, 0}},     {2, {0, 0, 0}},     {3, {0, 0, 0}},
      {1, {-60, 10, 85}}, {2, {-60, 10, 85}}, {3, {-60, 10, 85}},
      {1, {30, 170, -150}}, {2, {-150, 170, 30}}, {3, {170, 30, -150}},
      {1, {-89, -100, 120}}, {2, {120, -100, 89}}, {3, {-100, -89, 120}},
  };
  for (const auto& [order, deg] : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << order << " angles " << deg.x << " " << deg.y << " " << deg.z);
    const Matrix m = Compose(deg, order);
    ExpectAnglesNear(m.GetEuler(order), deg, 5e-3f);
    const Matrix built = cv::EulerRotation(deg, order);
    // Exact equality, so the library must multiply in the same sequence as Compose; a regrouped
    // but mathematically equal product could differ in the last bit.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(built.e[i], m.e[i]);

    const DMatrix dm(m);
    const DVector dd = dm.GetEuler(order);
    EXPECT_NEAR(dd.x, deg.x, 5e-3);
    EXPECT_NEAR(dd.y, deg.y, 5e-3);
    EXPECT_NEAR(dd.z, deg.z, 5e-3);
    DMatrix3 m3;
    m3.Set(m);
    const DVector d3 = m3.GetEuler(order);
    // Both double readings start from the same widened floats, so they agree far more closely than
    // either agrees with the original degrees.
    EXPECT_NEAR(d3.x, dd.x, 1e-12);
    EXPECT_NEAR(d3.y, dd.y, 1e-12);
    EXPECT_NEAR(d3.z, dd.z, 1e-12);
  }
  // Any other order composes as order 1.
  const Matrix other = cv::EulerRotation(Vector(20, 35, -50), 0);
  const Matrix first = Compose(Vector(20, 35, -50), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(other.e[i], first.e[i]);
}

TEST(EulerTest, UnknownOrderGivesZeroAngles) {
  const Matrix m = Compose(Vector(20, 35, -50), 1);
  // Reading and composing treat an unknown order differently: EulerRotation falls back to order 1,
  // while GetEuler returns zeros.
  for (int order : {0, 4, -1}) {
    EXPECT_EQ(m.GetEuler(order), Vector(0, 0, 0));
    EXPECT_EQ(DMatrix(m).GetEuler(order), DVector(0, 0, 0));
  }
}

TEST(EulerTest, GimbalLockGivesFiniteAngles) {
  // Rounding can push the sine of the middle angle just past 1.
  Matrix m = Compose(Vector(90, 0, 0), 1);
  // In the order 1 product this element is minus the sine of x. An unclamped asin of 1.0000001
  // would be NaN; clamped, it gives 90 degrees. There y and z turn about one axis, so only x has a
  // definite value.
  m(1, 2) = -1.0000001f;
  const Vector a = m.GetEuler(1);
  EXPECT_FALSE(std::isnan(a.x));
  EXPECT_NEAR(a.x, 90.0f, 1e-3f);
}

TEST(EulerTest, UnwrapEulerPicksTheNearestTurn) {
  struct Case {
    float angle, reference;
    int turns;
    float expected;
  } cases[] = {
      {170, -170, 5, -190},
      {10, 730, 5, 730},
      {10, 2000, 5, 1810},  // the largest offset is 5 turns
      {10, 2000, 1, 370},
      {0, 180, 5, 0},       // a tie keeps the earlier candidate
      {0, -180, 5, 0},
      {-170, 170, 5, 190},
      {30, 40, 5, 30},
      {10, 730, 0, 10},
  };
  for (const Case& c : cases) {
    Vector angles(c.angle, c.angle, 0);
    const Vector ref(c.reference, c.reference, 0);
    // The result is the angle plus 360 * k, with k limited to turns either way. For 170 near -170,
    // staying put is 340 away and k = -1 gives -190, only 20 away.
    UnwrapEuler(&angles, &ref, c.turns);
    EXPECT_FLOAT_EQ(angles.x, c.expected) << c.angle << " near " << c.reference;
    EXPECT_FLOAT_EQ(angles.y, c.expected);
    EXPECT_EQ(angles.z, 0.0f);
  }
  // Components are unwrapped independently.
  Vector angles(170, 10, 10);
  const Vector ref(-170, 730, 0);
  UnwrapEuler(&angles, &ref, 5);
  EXPECT_EQ(angles, Vector(-190, 730, 10));
}

TEST(QuaternionTest, FromMatrixCases) {
  struct Case {
    const char* name;
    Matrix m;
    Quaternion q;
  } cases[] = {
      {"identity", Matrix(), {0, 0, 0, 1}},
      {"180 about X", Matrix().MatrixRotationX(std::numbers::pi_v<float>), {1, 0, 0, 0}},
      {"180 about Y", Matrix().MatrixRotationY(std::numbers::pi_v<float>), {0, 1, 0, 0}},
      {"180 about Z", Matrix().MatrixRotationZ(std::numbers::pi_v<float>), {0, 0, 1, 0}},
      // Conjugate of the usual quaternion: z is negative for a positive turn about Z.
      {"90 about Z", Matrix().MatrixRotationZ(std::numbers::pi_v<float> / 2),
       {0, 0, -std::sqrt(0.5f), std::sqrt(0.5f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion q;
    // A half turn has trace -1, so w comes out near 0 and the axis must come from the diagonal.
    // Both q and -q describe that turn; the table expects the positive one.
    q.FromMatrix(c.m);
    EXPECT_NEAR(q.x, c.q.x, 1e-6f);
    EXPECT_NEAR(q.y, c.q.y, 1e-6f);
    EXPECT_NEAR(q.z, c.q.z, 1e-6f);
    EXPECT_NEAR(q.w, c.q.w, 1e-6f);

    DQuaternion dq;
    dq.FromMatrix(DMatrix(c.m));
    EXPECT_NEAR(dq.w, c.q.w, 1e-6);
  }
  // A default quaternion is not the identity, which would need w = 1, so fill it before using it
  // as a rotation.
  const Quaternion fresh;
  EXPECT_EQ(fresh.z, 1.0f);
  EXPECT_EQ(fresh.w, 0.0f);
}

TEST(QuaternionTest, MatrixRoundTripForEveryBranch) {
  // Trace above 0, and each of the three largest-diagonal branches.
  const Matrix rotations[] = {
      Compose(Vector(20, 35, -50), 1),
      Matrix().MatrixAroundAxis(Normaliza(Vector(1, 0.1f, 0.2f)), 3.0f),
      Matrix().MatrixAroundAxis(Normaliza(Vector(0.1f, 1, 0.2f)), 3.0f),
      Matrix().MatrixAroundAxis(Normaliza(Vector(0.2f, 0.1f, 1)), 3.0f),
  };
  for (const Matrix& r : rotations) {
    Quaternion q;
    q.FromMatrix(r);
    Matrix back(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1);
    // ToMatrix must use the same conjugate convention as FromMatrix, or the transposed rotation
    // would come back.
    q.ToMatrix(&back);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(back(row, col), r(row, col), 2e-6f);
    // Only the 3x3 part is written.
    EXPECT_EQ(back.GetTranslation(), Vector(4, 8, 12));

    DQuaternion dq;
    dq.FromMatrix(DMatrix(r));
    DMatrix dback;
    dq.ToMatrix(&dback);
    EXPECT_NEAR(dback(0, 1), r(0, 1), 1e-6);
  }
}

TEST(InterpolateTest, EndPointsGiveTheInputs) {
  // The scale stands on the right, so it stretches the columns of the rotation by different
  // amounts; the end points come back only if scale and rotation are separated and recombined in
  // that order.
  Matrix a = Compose(Vector(20, 35, -50), 1) * Matrix().MatrixScale(Vector(1, 2, 3));
  a.SetTranslation(Vector(1, 2, 3));
  Matrix b = Compose(Vector(-60, 10, 100), 1) * Matrix().MatrixScale(Vector(0.5f, 0.5f, 4));
  b.SetTranslation(Vector(-4, 0, 9));
  for (float t : {0.0f, 1.0f}) {
    const Matrix& expected = t == 0.0f ? a : b;
    Matrix out;
    InterpolateMatrix(&a, &b, &out, t);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.e[i], expected.e[i], 1e-5f) << "t " << t << " element " << i;

    const DMatrix da(a), db(b);
    DMatrix dout;
    InterpolateDMatrix(&da, &db, &dout, t);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(dout.e[i], expected.e[i], 1e-5);
  }
}

TEST(InterpolateTest, HalfWayIsTheUnnormalisedBlend) {
  const Matrix a;
  Matrix b;
  b.MatrixRotationZ(std::numbers::pi_v<float> / 2);
  b.SetTranslation(Vector(2, 4, 6));
  Matrix out;
  InterpolateMatrix(&a, &b, &out, 0.5f);
  // The quaternions (0, 0, 0, 1) and (0, 0, -0.7071, 0.7071) average to z = -0.3536, w = 0.8536.
  // Without normalising, the diagonal is 1 - 2 * 0.125 = 0.75 and the off-diagonal 2 * 0.3536 *
  // 0.8536 = 0.6036; a true 45 degree turn would give 0.7071 for both.
  EXPECT_NEAR(out(0, 0), 0.75f, 1e-4f);
  EXPECT_NEAR(out(1, 1), 0.75f, 1e-4f);
  EXPECT_NEAR(out(1, 0), 0.6036f, 1e-4f);
  EXPECT_NEAR(out(0, 1), -0.6036f, 1e-4f);
  EXPECT_NEAR(out(2, 2), 1.0f, 1e-6f);
  EXPECT_EQ(out.GetTranslation(), Vector(1, 2, 3));
  EXPECT_EQ(out(3, 3), 1.0f);

  // Output may be one of the inputs.
  Matrix in_place = a;
  // Needs every input element read before the output overwrites it.
  InterpolateMatrix(&in_place, &b, &in_place, 0.5f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(in_place.e[i], out.e[i]);

  const DMatrix da(a), db(b);
  DMatrix dout;
  InterpolateDMatrix(&da, &db, &dout, 0.5);
  EXPECT_NEAR(dout(1, 0), 0.6036, 1e-4);
}

TEST(InterpolateTest, ScaleBlendsLinearly) {
  Matrix a, b;
  a.MatrixScale(Vector(1, 1, 1));
  b.MatrixScale(Vector(3, 5, 9));
  Matrix out;
  InterpolateMatrix(&a, &b, &out, 0.25f);
  // Both rotations are the identity, so the diagonal shows the scale alone: 1 + 0.25 * (3 - 1) =
  // 1.5, and likewise 2 and 3.
  EXPECT_NEAR(out(0, 0), 1.5f, 1e-6f);
  EXPECT_NEAR(out(1, 1), 2.0f, 1e-6f);
  EXPECT_NEAR(out(2, 2), 3.0f, 1e-6f);
}

}  // namespace
