#include "solidsim/geometry_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdint>

#include "solidsim/limits.h"

namespace {

void ExpectVecNear(const DVector& a, const DVector& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Unit square in z = 0, counter-clockwise seen from +z.
const DVector kSquare[4] = {DVector(0, 0, 0), DVector(1, 0, 0), DVector(1, 1, 0), DVector(0, 1, 0)};
const DVector kUp(0, 0, 1);

// Every way the side tests compare a direction with the tolerance gives the
// same answer from DirectionAlong as from the product written out: far from
// the band's edges, right at them (heights within a few parts in a billion
// of the tolerance), for short, long and zero vectors, and for normals that
// are not of unit length.
TEST(DirectionAlong, ComparesWithTheToleranceAsTheNormalisedProduct) {
  const double eps = cv::kTolerance;
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) * (1.0 / 16777216.0);
  };
  auto check = [eps](const DVector& c, const DVector& n) {
    const double quick = cv::DirectionAlong(c, n);
    const double written = DotProduct(Normaliza(c), n);
    EXPECT_EQ(quick > eps, written > eps) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(quick >= eps, written >= eps);
    EXPECT_EQ(quick < -eps, written < -eps);
    EXPECT_EQ(quick < eps, written < eps);
    EXPECT_EQ(std::fabs(quick) < eps, std::fabs(written) < eps);
  };
  for (int i = 0; i < 20000; ++i) {
    const DVector n0 = Normaliza(DVector(next() - 0.5, next() - 0.5, next() - 0.5));
    const double n_length = i % 4 == 0 ? 0.5 + 1.4 * next() : 1.0;
    const DVector n = n0 * n_length;
    DVector across = CrossProduct(n0, DVector(next() - 0.5, next() - 0.5, next() - 0.5));
    across = Normaliza(across);
    const double length = std::pow(10.0, -9.0 + 12.0 * next());
    // Heights at the band's edge, just inside and outside it, on either side.
    const double scale = 1.0 + (next() - 0.5) * (i % 2 == 0 ? 1e-6 : 1e-13);
    const double sign = next() < 0.5 ? -1.0 : 1.0;
    const double along = sign * eps * scale / n_length;  // of the unit direction, along n0
    check((across * std::sqrt(1.0 - along * along) + n0 * along) * length, n);
    check(across * length + n0 * (sign * 100 * eps * length), n);
    check(across * length, n);
  }
  check(DVector(), DVector(0, 0, 1));
  check(DVector(0, 0, 1e-9), DVector(0, 0, 1));
  check(DVector(0, 0, 1), DVector(0, 0, 3));
}

TEST(RemoveDuplicateContacts, LaterDuplicatesSurviveInOrder) {
  DVector points[3] = {DVector(1, 2, 3), DVector(5, 5, 5), DVector(1, 2, 3)};
  DVector normals[3] = {DVector(0, 0, 1), DVector(1, 0, 0), DVector(0, 1, 0)};
  double depths[3] = {-0.1, -0.2, -0.3};
  ASSERT_EQ(RemoveDuplicateContacts(points, normals, depths, 3), 2);
  EXPECT_EQ(points[0], DVector(5, 5, 5));
  EXPECT_EQ(depths[0], -0.2);
  EXPECT_EQ(points[1], DVector(1, 2, 3));
  EXPECT_EQ(normals[1], DVector(0, 1, 0));
  EXPECT_EQ(depths[1], -0.3);

  // Same normal, points apart only along it: one contact, the later one.
  DVector p2[2] = {DVector(0, 0, 0), DVector(0, 0, 0.5)};
  DVector n2[2] = {kUp, kUp};
  double d2[2] = {-1, -2};
  ASSERT_EQ(RemoveDuplicateContacts(p2, n2, d2, 2), 1);
  EXPECT_EQ(p2[0], DVector(0, 0, 0.5));
  EXPECT_EQ(d2[0], -2);

  // The four corners of a 2 mm square on the floor stay four contacts; a
  // millimetre across in a metre's spread is still one.
  DVector p4[4] = {DVector(0, 0, 0), DVector(0.002, 0, 0), DVector(0.002, 0.002, 0), DVector(0, 0.002, 0)};
  DVector n4[4] = {kUp, kUp, kUp, kUp};
  double d4[4] = {-1e-4, -1e-4, -1e-4, -1e-4};
  EXPECT_EQ(RemoveDuplicateContacts(p4, n4, d4, 4), 4);
  DVector p3[3] = {DVector(0, 0, 0), DVector(0.001, 0, 0), DVector(2, 0, 0)};
  DVector n3[3] = {kUp, kUp, kUp};
  double d3[3] = {-1, -1, -1};
  EXPECT_EQ(RemoveDuplicateContacts(p3, n3, d3, 3), 2);
}

TEST(FindVertex, IsOneBasedAndToleratesNull) {
  const DVector v[3] = {DVector(1, 1, 1), DVector(2, 2, 2), DVector(1, 1, 1)};
  EXPECT_EQ(FindVertex(1, 1, 1.000001, v, 3), 1);
  EXPECT_EQ(FindVertex(2, 2, 2, v, 3), 2);
  EXPECT_EQ(FindVertex(3, 2, 2, v, 3), 0);
  EXPECT_EQ(FindVertex(1, 1, 1, nullptr, 3), 0);
}

TEST(PointsCollinear, Cases) {
  struct Case {
    DVector p0, p1, p2;
    bool expected;
  };
  const Case cases[] = {
      {DVector(0, 0, 0), DVector(1, 0, 0), DVector(2, 0, 0), true},
      {DVector(0, 0, 0), DVector(0.001, 0, 0), DVector(0, 5, 0), true},  // two points 0.001 apart
      {DVector(0, 0, 0), DVector(1, 0, 0), DVector(1, 1, 0), false},     // right angle
      {DVector(0, 0, 0), DVector(2, 0, 0), DVector(1, 0, 0), true},      // middle point last
  };
  for (const Case& c : cases) EXPECT_EQ(PointsCollinear(c.p0, c.p1, c.p2), c.expected);
}

// Judged at the points' own size, corners of a centimetre's facets stay
// apart; a metre on, the absolute measure holds.
TEST(PointsCollinearAtTheirSize, Cases) {
  struct Case {
    DVector p0, p1, p2;
    bool expected;
  };
  const double a = std::numbers::pi / 8;
  const DVector rim[3] = {DVector(0.005, 0, 0), DVector(0.005 * std::cos(a), 0.005 * std::sin(a), 0),
                          DVector(0.005 * std::cos(2 * a), 0.005 * std::sin(2 * a), 0)};
  const Case cases[] = {
      {rim[0], rim[1], rim[2], false},                                   // rim corners 2 mm apart
      {DVector(0, 0, 0), DVector(0.001, 0, 0), DVector(0, 5, 0), true},  // 1 mm apart in 5 m
      {DVector(0, 0, 0), DVector(1e-6, 0, 0), DVector(0, 0.01, 0), true},
      {DVector(0, 0, 0), DVector(0.01, 0, 0), DVector(1e-7, 0, 0), true},  // the last on the first
      {DVector(0, 0, 0), DVector(0.01, 0, 0), DVector(0.02, 1e-6, 0), true},
  };
  for (const Case& c : cases) EXPECT_EQ(PointsCollinearAtTheirSize(c.p0, c.p1, c.p2), c.expected);
  EXPECT_TRUE(PointsCollinear(rim[0], rim[1], rim[2]));
}

TEST(LinesSquaredDistance, ParallelSkewAndCrossing) {
  const DVector x(1, 0, 0);
  EXPECT_NEAR(LinesSquaredDistance(DVector(), x, DVector(0, 0, 2), x), 4.0, 1e-12);
  EXPECT_NEAR(LinesSquaredDistance(DVector(), x, DVector(0, 0, 1), DVector(0, 1, 0)), 1.0, 1e-12);
  EXPECT_EQ(LinesSquaredDistance(DVector(), x, DVector(3, -1, 0), DVector(0, 1, 0)), 0.0);
}

TEST(LinePlaneIntersection, ParallelKeepsTheSentinel) {
  double t = 0;
  EXPECT_EQ(LinePlaneIntersection(DVector(0, 0, 3), DVector(1, 0, 0), DVector(), kUp, &t), 3.0);
  EXPECT_EQ(t, cv::kLargestFloat);
  EXPECT_EQ(LinePlaneIntersection(DVector(0, 0, 5), DVector(0, 0, -1), DVector(), kUp, &t), 0.0);
  EXPECT_EQ(t, 5.0);
}

TEST(PointSegmentDistance2, ClosestPointAndOffset) {
  DVector offset;
  EXPECT_EQ(PointSegmentDistance2(DVector(2, 1, 0), DVector(), DVector(1, 0, 0), &offset), 2.0);
  EXPECT_EQ(offset, DVector(-1, -1, 0));
  EXPECT_EQ(PointSegmentDistance2(DVector(0.5, 3, 0), DVector(), DVector(1, 0, 0), &offset), 9.0);
  EXPECT_EQ(offset, DVector(0, -3, 0));
  // A degenerate segment measures to its one point instead of dividing by zero.
  EXPECT_EQ(PointSegmentDistance2(DVector(0, 2, 0), DVector(), DVector(), &offset), 4.0);
}

TEST(SegmentsSquaredDistance, Cases) {
  struct Case {
    const char* what;
    DVector a, b, c, d;
    double expected;
  };
  const Case cases[] = {
      {"crossing perpendicular, one apart", DVector(-1, 0, 0), DVector(1, 0, 0), DVector(0, -1, 1),
       DVector(0, 1, 1), 1.0},
      {"collinear overlapping", DVector(0, 0, 0), DVector(2, 0, 0), DVector(1, 0, 0),
       DVector(3, 0, 0), 0.0},
      {"collinear disjoint", DVector(0, 0, 0), DVector(1, 0, 0), DVector(2.5, 0, 0),
       DVector(4, 0, 0), 2.25},
      // Disjoint on the near side of the reference segment, and a longer
      // second segment: both must measure the gap between the nearest ends.
      {"collinear disjoint, before", DVector(0, 0, 0), DVector(1, 0, 0), DVector(-2, 0, 0),
       DVector(-0.5, 0, 0), 0.25},
      {"collinear disjoint, longer second", DVector(2, 0, 0), DVector(3, 0, 0), DVector(-5, 0, 0),
       DVector(0, 0, 0), 4.0},
      {"parallel covering, offset diagonally", DVector(0, 0, 0), DVector(1, 1, 0),
       DVector(-1, -1, 1), DVector(3, 3, 1), 1.0},
      {"skew, closest points at ends", DVector(0, 0, 0), DVector(1, 0, 0), DVector(2, 1, 0),
       DVector(2, 2, 1), 2.0},
  };
  for (const Case& c : cases) {
    DVector dir;
    EXPECT_NEAR(SegmentsSquaredDistance(c.a, c.b, c.c, c.d, &dir), c.expected, 1e-12) << c.what;
  }
  DVector dir;
  SegmentsSquaredDistance(DVector(-1, 0, 0), DVector(1, 0, 0), DVector(0, -1, 1), DVector(0, 1, 1),
                          &dir);
  EXPECT_NEAR(std::fabs(dir.z), 1.0, 1e-12);
  EXPECT_NEAR(dir.x, 0.0, 1e-12);
  EXPECT_NEAR(dir.y, 0.0, 1e-12);
}

TEST(PointInConvexPolygon, InsideOnEdgeAndOutside) {
  struct Case {
    DVector p;
    bool inside;
    int edge;
  };
  const Case cases[] = {
      {DVector(0.5, 0.5, 0), true, -1},
      {DVector(1, 0.5, 0), true, -1},     // on an edge counts as inside
      {DVector(0.5, -1, 0), false, 0},    // below edge 0
      {DVector(2, 2, 0), false, 1},       // outside edges 1 and 2: the first is reported
      {DVector(-0.5, 0.5, 0), false, 3},
  };
  for (const Case& c : cases) {
    int edge = 99;
    EXPECT_EQ(PointInConvexPolygon(c.p, kSquare, 4, kUp, &edge), c.inside);
    EXPECT_EQ(edge, c.edge);
  }
  // The same square wound the other way gives the same answers.
  const DVector reversed[4] = {kSquare[3], kSquare[2], kSquare[1], kSquare[0]};
  EXPECT_TRUE(PointInConvexPolygon(DVector(0.5, 0.5, 0), reversed, 4, kUp, nullptr));
  EXPECT_FALSE(PointInConvexPolygon(DVector(0.5, -1, 0), reversed, 4, kUp, nullptr));
}

TEST(PointInFace, UsesTheWorldPolygonOfTheFace) {
  poly_face face;
  face.nvertices = 4;
  const int order[4] = {3, 2, 1, 0};
  for (int k = 0; k < 4; ++k) face.vertex[k] = order[k];
  face.wnormal = kUp;
  int edge = 7;
  EXPECT_TRUE(PointInFace(DVector(0.2, 0.9, 0), &face, kSquare, &edge));
  EXPECT_EQ(edge, -1);
  EXPECT_FALSE(PointInFace(DVector(1.2, 0.9, 0), &face, kSquare, &edge));
}

TEST(SegmentCrossesPolygon, InsideThroughAndBeside) {
  int edge = 5;
  EXPECT_TRUE(SegmentCrossesPolygon(DVector(0.2, 0.5, 0), DVector(0.8, 0.5, 0), kSquare, 4, kUp, &edge));
  EXPECT_EQ(edge, -1);
  EXPECT_TRUE(SegmentCrossesPolygon(DVector(-1, 0.5, 0), DVector(2, 0.5, 0), kSquare, 4, kUp, &edge));
  EXPECT_NE(edge, -1);
  EXPECT_FALSE(SegmentCrossesPolygon(DVector(2, -1, 0), DVector(2, 2, 0), kSquare, 4, kUp, &edge));
}

TEST(ConvexPolygonsOverlap, SharedEdgeAndParallelGap) {
  const DVector right[4] = {DVector(1, 0, 0), DVector(2, 0, 0), DVector(2, 1, 0), DVector(1, 1, 0)};
  unsigned char parallel = 9;
  EXPECT_TRUE(ConvexPolygonsOverlap(kSquare, 4, kUp, right, 4, kUp, &parallel));
  EXPECT_EQ(parallel, 1);

  // In one plane the lines across the edges decide: a square beside the
  // other is apart, one touching it after a rounding-sized lift still meets it.
  DVector beside[4], touching[4];
  for (int i = 0; i < 4; ++i) {
    beside[i] = right[i] + DVector(0.5, 0.3, 0);
    touching[i] = right[i] + DVector(1e-12, 0.3, 1e-9);
  }
  EXPECT_FALSE(ConvexPolygonsOverlap(kSquare, 4, kUp, beside, 4, kUp, nullptr));
  EXPECT_TRUE(ConvexPolygonsOverlap(kSquare, 4, kUp, touching, 4, kUp, nullptr));
  EXPECT_TRUE(ConvexPolygonsOverlap(touching, 4, kUp, kSquare, 4, kUp, nullptr));

  DVector lifted[4];
  for (int i = 0; i < 4; ++i) lifted[i] = kSquare[i] + DVector(0, 0, 1e-4);
  parallel = 0;
  EXPECT_FALSE(ConvexPolygonsOverlap(kSquare, 4, kUp, lifted, 4, kUp, &parallel));
  EXPECT_EQ(parallel, 1);

  // Within the parallel tolerance (0.1 degree) yet lying across the other's
  // plane, a square meets it; wholly above it, a millimetre up, it does not.
  DVector across[4], above[4];
  const double t = std::tan(0.1 * std::numbers::pi / 180.0);
  for (int i = 0; i < 4; ++i) {
    across[i] = kSquare[i] + DVector(0.2, 0.1, (kSquare[i].x - 0.3) * t);
    above[i] = across[i] + DVector(0, 0, 0.001);
  }
  const DVector tilted = Normaliza(DVector(-t, 0, 1));
  parallel = 0;
  EXPECT_TRUE(ConvexPolygonsOverlap(kSquare, 4, kUp, across, 4, tilted, &parallel));
  EXPECT_EQ(parallel, 1);
  EXPECT_TRUE(ConvexPolygonsOverlap(across, 4, tilted, kSquare, 4, kUp, nullptr));
  EXPECT_FALSE(ConvexPolygonsOverlap(kSquare, 4, kUp, above, 4, tilted, nullptr));

  // A vertical square piercing the middle of the floor square, and one beside it.
  const DVector wall[4] = {DVector(0.5, -1, -1), DVector(0.5, 2, -1), DVector(0.5, 2, 1),
                           DVector(0.5, -1, 1)};
  EXPECT_TRUE(ConvexPolygonsOverlap(kSquare, 4, kUp, wall, 4, DVector(1, 0, 0), &parallel));
  EXPECT_EQ(parallel, 0);
  const DVector aside[4] = {DVector(0.5, 3, -1), DVector(0.5, 5, -1), DVector(0.5, 5, 1),
                            DVector(0.5, 3, 1)};
  EXPECT_FALSE(ConvexPolygonsOverlap(kSquare, 4, kUp, aside, 4, DVector(1, 0, 0), nullptr));
  EXPECT_FALSE(ConvexPolygonsOverlap(nullptr, 4, kUp, aside, 4, DVector(1, 0, 0), nullptr));
}

TEST(DeepestEdgePointBelowFace, EdgeDippingThroughTheFace) {
  // A vertical triangle whose lowest corner pokes 0.25 below the square.
  const DVector tri[3] = {DVector(0.5, 0.5, -0.25), DVector(0.2, 0.5, 1), DVector(0.8, 0.5, 1)};
  DVector point;
  EXPECT_NEAR(DeepestEdgePointBelowFace(tri, 3, kSquare, 4, kUp, &point), -0.25, 1e-12);
  ExpectVecNear(point, tri[0]);
  // Entirely beside the face: nothing found.
  const DVector far[3] = {DVector(5, 5, -1), DVector(6, 5, 1), DVector(5, 6, 1)};
  EXPECT_EQ(DeepestEdgePointBelowFace(far, 3, kSquare, 4, kUp, &point), cv::kLargestFloat);
}

TEST(SelectContactNormal, OpposedFacesFollowTheReference) {
  const DVector top[4] = {DVector(0, 0, 0.1), DVector(0, 1, 0.1), DVector(1, 1, 0.1),
                          DVector(1, 0, 0.1)};
  const DVector down(0, 0, -1);
  DVector normal;
  double depth = -0.1;
  EXPECT_EQ(SelectContactNormal(kUp, DVector(), 0, kSquare, 4, kUp, top, 4, down, &normal, &depth), 1);
  EXPECT_EQ(normal, kUp);
  EXPECT_EQ(SelectContactNormal(down, DVector(), 0, kSquare, 4, kUp, top, 4, down, &normal, &depth), 2);
  EXPECT_EQ(normal, down);
  EXPECT_EQ(depth, -0.1);
}

TEST(SelectContactNormal, FaceWithCornersOnTheOtherPlaneWins) {
  // A tilted quad with one edge lying in the square's plane: the square's
  // normal is chosen and turned along the reference direction.
  const DVector tilted[4] = {DVector(0, 0.5, 0), DVector(1, 0.5, 0), DVector(1, 1, 1),
                             DVector(0, 1, 1)};
  const DVector nt = Normaliza(DVector(0, 1, -1));
  DVector normal;
  double depth = -0.2;
  EXPECT_EQ(SelectContactNormal(DVector(0, 0, -1), DVector(), 0, tilted, 4, nt, kSquare, 4, kUp,
                                &normal, &depth),
            2);
  EXPECT_EQ(normal, DVector(0, 0, -1));
  EXPECT_EQ(depth, -0.2);
}

}  // namespace
