/*
 * Checks creation and destruction of a poly3D, then probes the plane and sphere predicates with
 * values on both sides of their tolerances, so a changed epsilon fails here.
 */
#include "solidsim/poly3d.h"

#include <gtest/gtest.h>

namespace {

TEST(Poly3D, CreateSetsCountsAndDefaults) {
  poly3D* p = dlCreate_poly3D(8, 6);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->nvertices, 8);
  EXPECT_EQ(p->nfaces, 6);
  EXPECT_NE(p->vertices, nullptr);
  EXPECT_NE(p->wvertices, nullptr);
  EXPECT_NE(p->faces, nullptr);
  EXPECT_TRUE(p->convex);
  EXPECT_FALSE(p->reversed);
  EXPECT_EQ(p->center, DVector());
  EXPECT_EQ(p->radius, 0.0);
  EXPECT_EQ(p->enabled, 0);
  dlDestroy(p);
  // Destroying null must be harmless; the cast gives the pointer a type, since dlDestroy also
  // takes bodies.
  dlDestroy(static_cast<poly3D*>(nullptr));
}

TEST(Poly3D, NegativeCountsAreRefused) {
  EXPECT_EQ(dlCreate_poly3D(-1, 6), nullptr);
  EXPECT_EQ(dlCreate_poly3D(8, -6), nullptr);
}

TEST(PlanePredicates, PointBehindPlaneUsesTheNormalisedDirection) {
  const DVector b(0, 0, 1), n(0, 0, 1);
  EXPECT_TRUE(PointBehindPlane(DVector(5, 0, 0.5), b, n));
  EXPECT_TRUE(PointBehindPlane(b, b, n));  // zero difference counts as behind
  // Far along the plane and barely above it: the direction is what counts.
  EXPECT_TRUE(PointBehindPlane(DVector(1000, 0, 1.001), b, n));
  // The offset (1, 0, 0.1) normalises to a z of about 0.0995, whereas (1000, 0, 0.001) above gives
  // only 1e-6.
  EXPECT_FALSE(PointBehindPlane(DVector(1, 0, 1.1), b, n));
}

TEST(PlanePredicates, SphereCutsPlaneBounds) {
  const DVector b(0, 0, 0), n(0, 0, 1);
  struct Case {
    double d;
    bool cuts;
  };
  // The accepted range sits slightly low: at radius 1, 1 - 5e-6 no longer cuts, yet -1 - 5e-6
  // still does.
  const Case cases[] = {{0.0, true},  {0.99, true}, {1.0 - 1e-5, true}, {1.0 - 5e-6, false},
                        {-1.0, true}, {-1.0 - 5e-6, true}, {-1.0 - 2e-5, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(SphereCutsPlane(DVector(0, 0, c.d), 1.0, b, n), c.cuts) << "d = " << c.d;
  }
}

TEST(PlanePredicates, SpheresOverlapComparesSquaredDistances) {
  EXPECT_TRUE(SpheresOverlap(DVector(), 1.0, DVector(1.9, 0, 0), 1.0));
  // Touching within the tolerance on the squared distance.
  EXPECT_TRUE(SpheresOverlap(DVector(), 1.0, DVector(std::sqrt(4.0 + 9e-6), 0, 0), 1.0));
  // The tolerance on the squared distance therefore lies between 9e-6 and 2e-5.
  EXPECT_FALSE(SpheresOverlap(DVector(), 1.0, DVector(std::sqrt(4.0 + 2e-5), 0, 0), 1.0));
}

}  // namespace
