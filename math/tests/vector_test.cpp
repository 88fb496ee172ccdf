/*
 * Checks the vector half of the math library: products, normalising, component access, snapping to
 * integers, determinants, and distance to a line or segment. Most tests run the float and double
 * versions on the same inputs, with looser tolerances where a float value is involved. Several pin
 * conventions that callers rely on, such as the sign of the caret operator and the results for
 * degenerate input.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "cvmath/cvmath.h"
#include "test_util.h"

namespace {

// The two products are opposite in sign: a ^ b equals b x a. For (1, 2, 3) and (4, 5, 6)
// CrossProduct gives (-3, 6, -3) and the caret (3, -6, 3).
struct CrossCase {
  Vector a, b, caret, cross;  // expected a ^ b and CrossProduct(a, b)
};

TEST(VectorTest, CaretIsReversedCrossProductIsRightHanded) {
  const CrossCase cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}},
      {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}},
      {{1, 2, 3}, {4, 5, 6}, {3, -6, 3}, {-3, 6, -3}},
  };
  for (const CrossCase& c : cases) {
    EXPECT_EQ(c.a ^ c.b, c.caret);
    EXPECT_EQ(CrossProduct(c.a, c.b), c.cross);
    const DVector da(c.a), db(c.b);
    EXPECT_EQ(da ^ db, DVector(c.caret));
    EXPECT_EQ(CrossProduct(da, db), DVector(c.cross));
  }
}

TEST(VectorTest, NormalizaUsesTheZeroThreshold) {
  struct Case {
    DVector in, out;
  } cases[] = {
      {{1e-9, 0, 0}, {0, 0, 0}},
      {{0, 3, 4}, {0, 0.6, 0.8}},
      {{0, 0, 0}, {0, 0, 0}},
      {{-2, 0, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    DVector d = c.in;
    // The member changes the vector in place, while the free function returns a normalised copy. A
    // length of 1e-9 counts as zero and gives the zero vector, not a unit vector along X.
    d.Normaliza();
    EXPECT_NEAR(d.x, c.out.x, 1e-15);
    EXPECT_NEAR(d.y, c.out.y, 1e-15);
    EXPECT_NEAR(d.z, c.out.z, 1e-15);
    const DVector copy = Normaliza(c.in);
    EXPECT_EQ(copy, d);

    Vector v(c.in);
    v.Normaliza();
    EXPECT_NEAR(v.x, c.out.x, 1e-7);
    EXPECT_NEAR(v.y, c.out.y, 1e-7);
    EXPECT_NEAR(v.z, c.out.z, 1e-7);
  }
}

TEST(VectorTest, ComponentAccess) {
  Vector v(1, 2, 3);
  EXPECT_EQ(v.Compo(0), 1.0f);
  EXPECT_EQ(v.Compo(2), 3.0f);
  // Compo answers 0 for an index outside 0 to 2, whereas operator[] returns a reference into the
  // vector, so writing through it changes the component.
  EXPECT_EQ(v.Compo(3), 0.0f);
  EXPECT_EQ(v.Compo(-1), 0.0f);
  v[1] = 7.0f;
  EXPECT_EQ(v.y, 7.0f);
  EXPECT_EQ(&v[0], &v.x);
  EXPECT_EQ(&v[2], &v.z);
  // Packed triple: arrays of vectors are float arrays for files and other modules.
  Vector arr[2] = {{1, 2, 3}, {4, 5, 6}};
  const float* f = &arr[0].x;
  // Three floats per vector with no padding: index 4 is 1 * 3 + 1, the y of the second vector. An
  // extra member would break this.
  EXPECT_EQ(f[4], 5.0f);
}

TEST(VectorTest, ArithmeticAndConversions) {
  const Vector a(1, 2, 3), b(4, -5, 6);
  EXPECT_EQ(a + b, Vector(5, -3, 9));
  EXPECT_EQ(a - b, Vector(-3, 7, -3));
  EXPECT_EQ(-a, Vector(-1, -2, -3));
  EXPECT_EQ(a * 2.0f, Vector(2, 4, 6));
  // Between two vectors, * is the dot product, here 12; with a scalar it scales.
  EXPECT_FLOAT_EQ(a * b, 4 - 10 + 18);
  EXPECT_EQ(a / 2.0f, Vector(0.5f, 1, 1.5f));
  EXPECT_FLOAT_EQ(Vector(0, 3, 4).Modulo(), 5.0f);
  EXPECT_FLOAT_EQ(Vector(0, 3, 4).CuadModulo(), 25.0f);

  DVector d(1, 2, 3);
  // Runs through (2, 3, 4), (2, 3, 2) and (6, 9, 6) before the division.
  d += DVector(1, 1, 1);
  d -= DVector(0, 0, 2);
  d *= 3.0;
  d /= 2.0;
  EXPECT_EQ(d, DVector(3, 4.5, 3));
  // Division by zero is not trapped: it gives infinities.
  EXPECT_TRUE(std::isinf((DVector(1, 0, 0) / 0.0).x));

  const DVector wide(Vector(0.1f, 0, 0));
  // Widening keeps the float's rounding error, so the result is the double nearest to nothing but
  // 0.1f itself, not 0.1.
  EXPECT_EQ(wide.x, static_cast<double>(0.1f));
  const Vector narrow(DVector(0.1, 0, 0));
  EXPECT_EQ(narrow.x, 0.1f);
}

TEST(VectorTest, AdjustSnapsTowardTruncationOrNextInteger) {
  struct Case {
    double in, eps, out;
  } cases[] = {
      {1.995, 0.01, 2.0},    {-0.004, 0.01, 0.0},   {2.5, 0.01, 2.5},   {3.004, 0.01, 3.0},
      {-0.99999, 0.001, -0.99999},  // only toward truncation (0) or truncation + 1 (1)
      {-1.995, 0.01, -1.995}, {-1.004, 0.01, -1.0},
  };
  for (const Case& c : cases) {
    DVector v(c.in, c.in, c.in);
    // 1.995 truncates to 1, and 1 + 1 is within 0.01, so it becomes 2. -1.995 truncates to -1,
    // whose candidates are -1 and 0, so it stays although -2 is close.
    v.Adjust(c.eps);
    EXPECT_EQ(v.x, c.out) << c.in;
    EXPECT_EQ(v.z, c.out) << c.in;
  }
  DVector v(1.995, -0.004, 2.5);
  v.Adjust(0.01);
  EXPECT_EQ(v, DVector(2, 0, 2.5));
}

TEST(VectorTest, AdjustGivesTheBitsOfTheTruncationRule) {
  // The rule written with std::trunc, bit for bit: zeros keep their sign,
  // and values beyond any integer type, infinities and NaN pass as trunc
  // passes them.
  auto reference = [](double c, double eps) {
    const double n = std::trunc(c);
    // For an infinity the difference is NaN and both comparisons fail, so the value is returned
    // unchanged; NaN takes the same way.
    if (std::fabs(c - n) < eps) return n;
    if (std::fabs(c - (n + 1.0)) < eps) return n + 1.0;
    return c;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {-0.0,     0.0,     -1e-7,   1e-7,    -0.5,   -3.9999999, 7.0000001, 4503599627370495.5,
                           4503599627370497.0, -9.3e18, 1e300,   -1e300, inf,      -inf,       std::nan("")};
  for (const double c : values) {
    DVector v(c, c, c);
    v.Adjust(1e-5);
    const double want = reference(c, 1e-5);
    // Compares bytes because == treats -0.0 and 0.0 as equal and a NaN as different from itself.
    EXPECT_EQ(std::memcmp(&v.x, &want, sizeof want), 0) << c;
  }
}

TEST(VectorTest, Det3x3IsTheDeterminantOfTheRows) {
  EXPECT_FLOAT_EQ(Det3x3(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), 1.0f);
  EXPECT_FLOAT_EQ(Det3x3(Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0, 1)), -1.0f);
  // 2 * (3 - 2) + 1 * (1 - 3) = 0: the rows are linearly dependent.
  EXPECT_FLOAT_EQ(Det3x3(Vector(2, 0, 1), Vector(1, 3, 2), Vector(1, 1, 1)), 0.0f);
  EXPECT_DOUBLE_EQ(Det3x3(DVector(1, 2, 3), DVector(0, 1, 4), DVector(5, 6, 0)), 1.0);
  // The triple product a . (b x c).
  const Vector a(1, 2, -1), b(0, 3, 2), c(4, -1, 1);
  // b x c is (5, 8, -12), so both sides are 33. The caret in place of CrossProduct would flip the
  // sign.
  EXPECT_FLOAT_EQ(Det3x3(a, b, c), a * CrossProduct(b, c));
}

TEST(VectorTest, MinDistToLineAndSegment) {
  struct Case {
    Vector p;
    bool clamp;
    float t, dist;
    Vector q;
  } cases[] = {
      {{0.5f, 1, 0}, true, 0.5f, 1.0f, {0.5f, 0, 0}},
      {{3, 1, 0}, true, 1.0f, std::sqrt(5.0f), {1, 0, 0}},  // beyond b: distance to b
      {{3, 1, 0}, false, 3.0f, 1.0f, {3, 0, 0}},            // the line: t > 1
      {{-2, 0, 2}, true, 0.0f, std::sqrt(8.0f), {0, 0, 0}},
      {{-2, 0, 2}, false, -2.0f, 2.0f, {-2, 0, 0}},
  };
  const Vector a(0, 0, 0), b(1, 0, 0);
  for (const Case& c : cases) {
    // A starting value that no case expects, so a t left unwritten fails the test.
    float t = -99;
    Vector q;
    // t is the position of the foot point along a to b, 0 at a and 1 at b. For (3, 1, 0) it is 3;
    // clamping makes it 1, and the distance grows from 1 to sqrt(4 + 1).
    EXPECT_FLOAT_EQ(minDist(c.p, a, b, c.clamp, &t, &q), c.dist);
    EXPECT_FLOAT_EQ(t, c.t);
    EXPECT_EQ(q, c.q);

    double dt = -99;
    DVector dq;
    EXPECT_NEAR(D_minDist(c.p, a, b, c.clamp, &dt, &dq), c.dist, 1e-6);
    EXPECT_NEAR(dt, c.t, 1e-12);
  }
}

TEST(VectorTest, MinDistDegenerateSegmentMeasuresToItsPoint) {
  float t = -1;
  Vector q(9, 9, 9);
  // With a equal to b there is no direction to project on, so t is 0 and the point itself is used,
  // even without clamping.
  const float d = minDist(Vector(3, 4, 0), Vector(0, 0, 0), Vector(0, 0, 0), false, &t, &q);
  EXPECT_FLOAT_EQ(d, 5.0f);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(q, Vector(0, 0, 0));
  double dt = -1;
  // The closest point is optional here: null is accepted for it.
  EXPECT_DOUBLE_EQ(D_minDist(DVector(0, 0, 2), DVector(1, 0, 0), DVector(1, 0, 0), true, &dt, nullptr),
                   std::sqrt(5.0));
  EXPECT_EQ(dt, 0.0);
}

TEST(VectorTest, SkewSymmetricIsTheCrossProductMatrix) {
  const DVector v(1.5, -2, 0.25);
  const DMatrix3 k = SkewSymmetric(v);
  // The unit vectors pick out the first two columns of the matrix; the last vector mixes all
  // three.
  for (const DVector& w : {DVector(1, 0, 0), DVector(0, 1, 0), DVector(0.3, -7, 2)}) {
    const DVector kw = k * w, c = CrossProduct(v, w);
    EXPECT_DOUBLE_EQ(kw.x, c.x);
    EXPECT_DOUBLE_EQ(kw.y, c.y);
    EXPECT_DOUBLE_EQ(kw.z, c.z);
  }
  // Fixes the sign layout: swapping the signs would give the transpose, which is w x v instead of
  // v x w.
  EXPECT_EQ(k(0, 1), -v.z);
  EXPECT_EQ(k(2, 0), -v.y);
  EXPECT_EQ(k(1, 1), 0.0);
}

}  // namespace
