/*
 * Checks the contact of two spheres and the sphere body: how configuration and fitting give its
 * radius, centre, inertia and collision scale, and how it answers overlap and contact queries.
 * Size and centre are set before SetConfiguration, which derives the world values from them;
 * MakeSphere keeps that order. A partner of another shape is asked for the contacts instead, and
 * its answer is turned round.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "solidsim/sphere_contacts.h"
#include "sphere_fixtures.h"
#include "test_bodies.h"

namespace {

using cvtest::MakeSphere;
using cvtest::SphereParams;

using cvtest::ExpectVectorNear;

TEST(SphereSphereContact, DepthNormalAndPointOfTheFirstSphere) {
  // The depth is the centre distance minus both radii, 1.5 - 2 = -0.5 in the first row, and the
  // point is c1 plus r1 along the normal. Coincident centres give no direction, so +x is expected,
  // with depth -2 and not -3, the sum of the radii.
  struct Case {
    DVector c1;
    double r1;
    DVector c2;
    double r2;
    double depth;
    DVector normal, point;
  } cases[] = {
      {{0, 0, 0}, 1, {1.5, 0, 0}, 1, -0.5, {1, 0, 0}, {1, 0, 0}},
      // Coincident centres: pushed along +x by the larger radius.
      {{0, 0, 0}, 1, {0, 0, 0}, 2, -2, {1, 0, 0}, {1, 0, 0}},
      {{1, 2, 3}, 0.5, {1, 2, 3.8}, 0.5, -0.2, {0, 0, 1}, {1, 2, 3.5}},
      // Apart: the depth is the positive gap.
      {{0, 0, 0}, 1, {0, 3, 0}, 1, 1, {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    DVector c1 = c.c1, c2 = c.c2, point, normal;
    double depth = 0;
    SphereSphereContact(&c1, c.r1, &c2, c.r2, &point, &normal, &depth);
    EXPECT_NEAR(depth, c.depth, 1e-12);
    ExpectVectorNear(normal, c.normal, 1e-12);
    ExpectVectorNear(point, c.point, 1e-12);
  }
}

TEST(SphereBody, ConfigurationGivesRadiusInertiaAndCollisionScale) {
  sphere_body s;
  EXPECT_EQ(s.GetType(), SPHERE_BODY);
  ASSERT_NE(s.GetMesh(), nullptr);
  EXPECT_EQ(s.GetMesh()->nfaces, 6);
  EXPECT_EQ(s.GetMesh()->nvertices, 8);

  s.SetSize(DVector(2, 4, 3));
  s.SetCenter(DVector(1, 2, 3.5));
  configurationInfo c{};
  c.mass = 2;
  c.scale = DVector(1, 1, 1);
  c.position = DVector(1, 2, 3);
  s.SetConfiguration(&c);
  // The radius is half the largest extent, 4 / 2, and the unit scale leaves the world radius equal
  // to it.
  EXPECT_DOUBLE_EQ(s.GetRadio(), 2.0);
  EXPECT_DOUBLE_EQ(s.GetWRadio(), 2.0);
  // The fitted centre is kept in the world and re-expressed about the position.
  ExpectVectorNear(s.GetWCenter(), DVector(1, 2, 3.5), 1e-12);
  ExpectVectorNear(s.GetCenter(), DVector(0, 0, 0.5), 1e-12);

  // The outline box of the fitted size, in the configured body frame.
  const poly3D& outline = *s.GetMesh();
  DVector lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
  for (int i = 0; i < outline.nvertices; ++i) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], outline.vertices[i][k]);
      hi[k] = std::fmax(hi[k], outline.vertices[i][k]);
    }
  }
  // These are the centre (0, 0, 0.5) minus and plus half the size (1, 2, 1.5): the outline keeps
  // the unequal extents that the radius drops.
  ExpectVectorNear(lo, DVector(-1, -2, -1.0), 1e-12);
  ExpectVectorNear(hi, DVector(1, 2, 2.0), 1e-12);
  for (int f = 0; f < outline.nfaces; ++f) {
    // For an outward normal the product is the half extent along it, whichever corner of the face
    // is taken.
    const DVector to_face = outline.vertices[outline.faces[f].vertex[0]] - DVector(0, 0, 0.5);
    EXPECT_GT(DotProduct(to_face, outline.faces[f].normal), 0.0) << "face " << f << " points inwards";
  }

  std::unique_ptr<sphere_body> unit(MakeSphere({.radius = 0.5, .mass = 2}));
  // A solid sphere has 2/5 m r^2 = 0.4 * 2 * 0.25 = 0.2 about its centre, and the inverse is 5.
  cvtest::ExpectMatrixNear(unit->body_inertia, DMatrix3(0.2, 0, 0, 0, 0.2, 0, 0, 0, 0.2), 1e-12);
  cvtest::ExpectMatrixNear(unit->GetStatus(0)->inverse_inertia, DMatrix3(5, 0, 0, 0, 5, 0, 0, 0, 5), 1e-12);

  // A radius below one is scaled up to one, 1 / 0.5 = 2, while larger ones keep 1. The tiny radius
  // also expects 1, not the million its inverse would give.
  struct Scale {
    double wradius, expected;
  } scales[] = {{0.5, 2.0}, {1.0, 1.0}, {2.0, 1.0}, {1e-6, 1.0}};
  for (const Scale& k : scales) {
    std::unique_ptr<sphere_body> b(MakeSphere({.radius = k.wradius}));
    EXPECT_DOUBLE_EQ(b->ComputeCollisionScale(), k.expected) << k.wradius;
    EXPECT_DOUBLE_EQ(b->GetCollisionScale(), k.expected);
  }
}

TEST(SphereBody, FitEnclosesTheMeshAboutItsCentroid) {
  poly3D* cube = cvtest::MakeCube(1.0, DVector(5, 0, 0));
  sphere_body s;
  s.FitToPoly3D(cube);
  s.FitToPoly3D(nullptr);  // ignored
  // The corners of a cube of half size 1 are sqrt(3) from its centroid. The null fit ran after the
  // real one, so these values also show that it changed nothing.
  EXPECT_NEAR(s.GetRadio(), std::sqrt(3.0), 1e-9);
  EXPECT_NEAR(s.GetWRadio(), std::sqrt(3.0), 1e-9);
  ExpectVectorNear(s.GetSize(), DVector(2, 2, 2) * std::sqrt(3.0), 1e-9);
  ExpectVectorNear(s.GetCenter(), DVector(0, 0, 0), 1e-9);
  dlDestroy(cube);
}

TEST(SphereBody, OverlapUsesTheSquaredGapTolerance) {
  // gap is the distance between the centres, so 2 means unit spheres that just touch. The
  // tolerance on the squared distance must lie between about 4.000004 and 4.0401.
  struct Case {
    double gap;
    bool overlap;
  } cases[] = {{2.0, true}, {2.000001, true}, {2.01, false}, {1.0, true}};
  for (const Case& c : cases) {
    std::unique_ptr<sphere_body> a(MakeSphere({}));
    std::unique_ptr<sphere_body> b(MakeSphere({.position = DVector(c.gap, 0, 0)}));
    EXPECT_EQ(a->CheckOverlap(b.get()), c.overlap) << c.gap;
    EXPECT_EQ(b->CheckOverlap(a.get()), c.overlap) << c.gap;
  }
}

TEST(SphereBody, ContactNormalPointsFromThePartnerInAnyCollisionScale) {
  for (double scale : {1.0, 4.0}) {
    std::unique_ptr<sphere_body> a(MakeSphere({.position = DVector(0, 0, 0)}));
    std::unique_ptr<sphere_body> b(MakeSphere({.position = DVector(0, 0, 1.5)}));
    // Both scales expect the same normal and depth, so the contacts have to come back in world
    // units.
    a->SetCollisionScale(scale);
    b->SetCollisionScale(scale);
    DVector normals[32], points[32];
    double depths[32];
    unsigned count = 0;
    ASSERT_TRUE(a->ComputeContacts(b.get(), normals, points, depths, &count));
    ASSERT_EQ(count, 1u);
    ExpectVectorNear(normals[0], DVector(0, 0, -1), 1e-12);
    EXPECT_NEAR(depths[0], -0.5, 1e-12);
    // The point lies inside the overlap, on the partner's side of a's surface.
    EXPECT_NEAR(points[0].z, 1.5, 1e-12);
  }
}

// A partner of another shape that answers with one known contact.
class FixedContactBody : public cvtest::ProbeBody {
 public:
  // The type makes the sphere turn to this partner's overrides; a plain ProbeBody keeps type 0 and
  // gets no contact.
  FixedContactBody() { type = BOX_BODY; }
  bool CheckOverlap(rigid_body*) override { return true; }
  bool ComputeContacts(rigid_body*, DVector* normals, DVector* points, double* depths,
                       unsigned* count, double*) override {
    normals[0] = DVector(0, 0, 1);
    points[0] = DVector(0, 0, 0.9);
    depths[0] = -0.1;
    *count = 1;
    return true;
  }
};

TEST(SphereBody, OtherShapesAnswerAndTheirContactsComeBackTurned) {
  std::unique_ptr<sphere_body> s(MakeSphere({}));
  FixedContactBody box;
  EXPECT_TRUE(s->CheckOverlap(&box));
  DVector normals[32], points[32];
  double depths[32];
  unsigned count = 0;
  ASSERT_TRUE(s->ComputeContacts(&box, normals, points, depths, &count));
  ASSERT_EQ(count, 1u);
  ExpectVectorNear(normals[0], DVector(0, 0, -1), 1e-12);
  // Besides the reversed normal, the point moves by the depth along the partner's normal, 0.9 +
  // 0.1 = 1.0, which puts it on the sphere's own surface.
  ExpectVectorNear(points[0], DVector(0, 0, 1.0), 1e-12);
  EXPECT_DOUBLE_EQ(depths[0], -0.1);

  cvtest::ProbeBody none;  // type 0 has no shape
  EXPECT_FALSE(s->CheckOverlap(&none));
  EXPECT_FALSE(s->ComputeContacts(&none, normals, points, depths, &count));
}

}  // namespace
