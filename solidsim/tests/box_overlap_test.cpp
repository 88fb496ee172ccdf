#include "solidsim/box_overlap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solidsim/orientation.h"

namespace {

poseInfo UnitBox(DVector position = DVector(), DMatrix3 orientation = DMatrix3()) {
  return poseInfo(orientation, position, DVector(0.5, 0.5, 0.5));
}

const DVector kUp(0, 0, 1);

TEST(BoxCorners, FollowTheFixedOrder) {
  const poseInfo box(DMatrix3(), DVector(10, 20, 30), DVector(1, 2, 3));
  DVector c[8];
  BoxCorners(&box, c);
  const DVector expected[8] = {DVector(11, 22, 33), DVector(11, 22, 27), DVector(11, 18, 27),
                               DVector(11, 18, 33), DVector(9, 18, 27),  DVector(9, 22, 27),
                               DVector(9, 22, 33),  DVector(9, 18, 33)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], expected[i]) << "corner " << i;
}

TEST(BoxPlaneTests, TouchAndStraddle) {
  const poseInfo box = UnitBox();
  struct Case {
    double plane_z;
    bool touches, straddles;
  };
  const Case cases[] = {
      {0.5, true, true},    // top corners exactly on the plane
      {0.6, true, false},   // every corner below
      {-0.6, false, false}, // all corners at least the tolerance above
      {0.0, true, true},
      {-0.5, true, false},  // bottom corners on the plane are not below it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoxTouchesPlane(&box, DVector(0, 0, c.plane_z), kUp), c.touches) << c.plane_z;
    EXPECT_EQ(BoxStraddlesPlane(&box, DVector(0, 0, c.plane_z), kUp), c.straddles) << c.plane_z;
  }
}

TEST(SphereTouchesBox, TouchingCounts) {
  const poseInfo box = UnitBox();
  EXPECT_TRUE(SphereTouchesBox(DVector(0.6, 0, 0), 0.1, &box));
  EXPECT_FALSE(SphereTouchesBox(DVector(0.61, 0, 0), 0.1, &box));
  EXPECT_TRUE(SphereTouchesBox(DVector(0, 0, 0), 0.01, &box));  // inside
  // Near a corner the excess adds over the axes.
  EXPECT_FALSE(SphereTouchesBox(DVector(0.6, 0.6, 0.6), 0.17, &box));
  EXPECT_TRUE(SphereTouchesBox(DVector(0.6, 0.6, 0.6), 0.18, &box));
  // A turned box is measured in its own axes.
  DMatrix3 r;
  AxisAngleToMatrix(r, kUp, std::numbers::pi / 4);
  const poseInfo turned = UnitBox(DVector(), r);
  EXPECT_TRUE(SphereTouchesBox(DVector(0.75, 0, 0), 0.05, &turned));  // corner at 0.707
  EXPECT_FALSE(SphereTouchesBox(DVector(0.8, 0, 0), 0.05, &turned));
}

TEST(BoxesOverlap, FaceContactEdgeCrossingAndSeparation) {
  const poseInfo a = UnitBox();
  EXPECT_TRUE(BoxesOverlap(&a, &a));
  poseInfo b = UnitBox(DVector(1.0, 0, 0));
  EXPECT_TRUE(BoxesOverlap(&a, &b));  // touching faces
  b = UnitBox(DVector(1.01, 0, 0));
  EXPECT_FALSE(BoxesOverlap(&a, &b));

  // Two long bars turned 45 degrees about z and crossed above and below one
  // another: their face axes all overlap and only an edge-edge axis parts them.
  DMatrix3 turn_a, turn_b;
  AxisAngleToMatrix(turn_a, kUp, std::numbers::pi / 4);
  AxisAngleToMatrix(turn_b, kUp, -std::numbers::pi / 4);
  const DVector bar(2, 0.1, 0.1);
  DMatrix3 tilt;
  AxisAngleToMatrix(tilt, DVector(1, 0, 0), std::numbers::pi / 4);
  const poseInfo upper(turn_a * tilt, DVector(0, 0, 0.16), bar);
  const poseInfo lower(turn_b * tilt, DVector(0, 0, -0.16), bar);
  EXPECT_FALSE(BoxesOverlap(&upper, &lower));
  const poseInfo upper_close(turn_a * tilt, DVector(0, 0, 0.12), bar);
  const poseInfo lower_close(turn_b * tilt, DVector(0, 0, -0.12), bar);
  EXPECT_TRUE(BoxesOverlap(&upper_close, &lower_close));
}

TEST(BoxPairAxes, PairedProductsGiveTheBitsOfTheOneByOneForms) {
  // Boxes of unequal sizes turned about skew axes, so that no two of the
  // nine pairs share a cosine or a size.
  DMatrix3 turn_a, turn_b;
  AxisAngleToMatrix(turn_a, Normaliza(DVector(1, 2, 3)), 0.7);
  AxisAngleToMatrix(turn_b, Normaliza(DVector(-3, 1, 2)), 2.1);
  const poseInfo a(turn_a, DVector(0.1, -0.2, 0.3), DVector(0.3, 0.5, 0.7));
  const poseInfo b(turn_b, DVector(0.9, 0.4, -0.6), DVector(0.45, 0.25, 0.65));
  const cv::BoxPairAxes x(a, b);
  const DVector grown = a.size + DVector(1e-5, 1e-5, 1e-5);
  double overlap[3][3];
  x.EdgeOverlaps(grown, b.size, overlap);
  EXPECT_EQ(x.t, b.position - a.position);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(x.a[i], GetMatrixColumn(a.orientation, i)) << i;
    EXPECT_EQ(x.b[i], GetMatrixColumn(b.orientation, i)) << i;
    EXPECT_EQ(x.along_a[i], DotProduct(x.t, x.a[i]));
    EXPECT_EQ(x.along_b[i], DotProduct(x.t, x.b[i]));
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(x.cosine[i][j], DotProduct(x.a[i], x.b[j])) << i << j;
      EXPECT_EQ(x.abs_cosine[i][j], std::fabs(x.cosine[i][j])) << i << j;
      EXPECT_EQ(overlap[i][j], x.EdgeReach(i, j, grown, b.size) - x.EdgeOffset(i, j)) << i << j;
    }
  }
}

// Box pairs of unequal sizes turned every way and placed from well apart to
// well into each other: the pair test on the axes (each face and edge pair
// in its short form, measured in full near the slack) says what the plain
// separating-axis test over all fifteen axes, each measured in full, says.
TEST(BoxPairAxes, TheOverlapTestAgreesWithEveryAxisMeasuredInFull) {
  uint32_t seed = 99;
  auto uniform = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * ((seed >> 8) * (1.0 / 16777216.0));
  };
  auto turn = [&uniform]() {
    DMatrix3 m;
    AxisAngleToMatrix(m, Normaliza(DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1))), uniform(0, 3));
    return m;
  };
  auto radius = [](const poseInfo& p, const DVector& l) {
    double r = 0.0;
    for (int i = 0; i < 3; ++i) r += std::fabs(DotProduct(GetMatrixColumn(p.orientation, i), l)) * p.size[i];
    return r;
  };
  int apart = 0, overlapping = 0;
  for (int k = 0; k < 2000; ++k) {
    const poseInfo a(turn(), DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)),
                     DVector(uniform(0.1, 0.8), uniform(0.1, 0.8), uniform(0.1, 0.8)));
    const poseInfo b(turn(), DVector(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)),
                     DVector(uniform(0.1, 0.8), uniform(0.1, 0.8), uniform(0.1, 0.8)));
    // The least gap over the fifteen axes (negative when none parts them).
    double gap = -1e9;
    for (int i = 0; i < 3; ++i) {
      for (int j = -1; j < 3; ++j) {
        DVector l = GetMatrixColumn(a.orientation, i);
        if (j >= 0) l = CrossProduct(l, GetMatrixColumn(b.orientation, j));
        const double length = l.Modulo();
        if (length < 1e-6) continue;
        l = l / length;
        gap = std::fmax(gap, std::fabs(DotProduct(b.position - a.position, l)) - radius(a, l) - radius(b, l));
      }
      DVector l = GetMatrixColumn(b.orientation, i);
      gap = std::fmax(gap, std::fabs(DotProduct(b.position - a.position, l)) - radius(a, l) - radius(b, l));
    }
    if (std::fabs(gap) < 1e-9) continue;
    EXPECT_EQ(BoxesOverlap(&a, &b), gap < 0.0) << k << " gap " << gap;
    ++(gap < 0.0 ? overlapping : apart);
  }
  EXPECT_GT(apart, 400);
  EXPECT_GT(overlapping, 400);
}

TEST(BoxToPolyhedron, AxisAlignedNormalsAreExactAndOutward) {
  const poseInfo box(DMatrix3(), DVector(1, 2, 3), DVector(0.5, 1, 2));
  work_poly3D poly;
  BoxToPolyhedron(&box, &poly);
  ASSERT_EQ(poly.nfaces, 6);
  ASSERT_EQ(poly.nvertices, 8);
  const DVector expected[6] = {DVector(1, 0, 0), DVector(-1, 0, 0), DVector(0, 1, 0),
                               DVector(0, -1, 0), DVector(0, 0, 1), DVector(0, 0, -1)};
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(poly.faces[f].wnormal, expected[f]) << "face " << f;
    EXPECT_EQ(poly.faces[f].normal, expected[f]) << "face " << f;
    for (int k = 0; k < 4; ++k) {
      const DVector& v = poly.wvertices[poly.faces[f].vertex[k]];
      EXPECT_NEAR(DotProduct(v - box.position, expected[f]), std::fabs(DotProduct(box.size, expected[f])),
                  1e-12);
    }
  }
  EXPECT_EQ(poly.vertices[0], DVector(0.5, 1, 2));
  EXPECT_EQ(poly.wcenter, box.position);
  EXPECT_DOUBLE_EQ(poly.radius, box.size.Modulo());
  BoxToPolyhedron(&box, nullptr);  // ignored
}

TEST(BoxPoseToPoly3D, CopiesTheBoxPolyhedron) {
  DMatrix3 r;
  AxisAngleToMatrix(r, Normaliza(DVector(1, 2, 3)), 0.7);
  const poseInfo box(r, DVector(-1, 0.5, 4), DVector(1, 2, 3));
  work_poly3D reference;
  BoxToPolyhedron(&box, &reference);
  poly3D* p = dlCreate_poly3D(8, 6);
  p->convex = false;
  BoxPoseToPoly3D(&box, p);
  EXPECT_TRUE(p->convex);
  EXPECT_EQ(p->center, DVector());
  EXPECT_DOUBLE_EQ(p->radius, std::sqrt(14.0));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(p->vertices[i], reference.vertices[i]);
    EXPECT_EQ(p->wvertices[i], reference.wvertices[i]);
  }
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(p->faces[f].wnormal, reference.faces[f].wnormal);
    EXPECT_EQ(p->faces[f].vertex[2], reference.faces[f].vertex[2]);
  }
  dlDestroy(p);
}

TEST(PolyPlaneTests, StraddleAndPenetrate) {
  work_poly3D poly;
  const poseInfo box = UnitBox(DVector(0, 0, 1));
  BoxToPolyhedron(&box, &poly);
  EXPECT_FALSE(PolyStraddlesPlane(&poly, DVector(0, 0, 0.5), kUp));  // bottom face on it
  EXPECT_FALSE(PolyPenetratesPlane(&poly, DVector(0, 0, 0.5), kUp));
  EXPECT_TRUE(PolyStraddlesPlane(&poly, DVector(0, 0, 0.6), kUp));
  EXPECT_TRUE(PolyPenetratesPlane(&poly, DVector(0, 0, 0.6), kUp));
  work_poly3D empty;
  empty.nvertices = 0;
  EXPECT_FALSE(PolyStraddlesPlane(&empty, DVector(), kUp));
  EXPECT_FALSE(PolyStraddlesPlane(static_cast<const poly3D*>(nullptr), DVector(), kUp));
}

}  // namespace
