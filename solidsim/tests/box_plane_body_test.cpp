#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "shape_fixtures.h"
#include "solidsim/body_factories.h"
#include "solidsim/box_body.h"
#include "solidsim/box_overlap.h"
#include "solidsim/mass_properties.h"
#include "solidsim/orientation.h"
#include "solidsim/outline_shape.h"
#include "solidsim/plane_body.h"
#include "solidsim/sphere_body.h"
#include "sphere_fixtures.h"
#include "test_bodies.h"

namespace {

using cvtest::ExpectMatrixNear;
using cvtest::MakeCube;
using cvtest::MakeShape;
using cvtest::MakeSphere;
using cvtest::SphereParams;

struct Deleter {
  void operator()(rigid_body* b) const { dlDestroy(b); }
};
using BodyPtr = std::unique_ptr<rigid_body, Deleter>;

DMatrix3 Diag(double a, double b, double c) { return DMatrix3(a, 0, 0, 0, b, 0, 0, 0, c); }

DMatrix3 Turn(DVector axis, double angle) {
  DMatrix3 r;
  AxisAngleToMatrix(r, axis, angle);
  return r;
}

// A flat rectangle mesh of the given sides in the plane z = h, one face
// with the given normal.
poly3D* MakeRectangle(double sx, double sy, DVector face_normal, double h = 0.0) {
  poly3D* p = dlCreate_poly3D(4, 1);
  p->vertices[0] = DVector(-sx / 2, -sy / 2, h);
  p->vertices[1] = DVector(sx / 2, -sy / 2, h);
  p->vertices[2] = DVector(sx / 2, sy / 2, h);
  p->vertices[3] = DVector(-sx / 2, sy / 2, h);
  p->faces[0].nvertices = 4;
  for (int k = 0; k < 4; ++k) p->faces[0].vertex[k] = k;
  p->faces[0].normal = face_normal;
  return p;
}

// A partner of a shape this library answers from the partner's side: it
// hands back fixed contacts with its normal pointing towards itself.
class HandingPartner : public rigid_body {
 public:
  HandingPartner() { type = CONVEX_HULL_BODY; }
  void SetConfiguration(configurationInfo*) override {}
  void ComputeInertia() override {}
  bool CheckOverlap(rigid_body*) override { return true; }
  bool ComputeContacts(rigid_body*, DVector* normals, DVector* points, double* depths, unsigned* count, double*) override {
    normals[0] = DVector(0, 0, 1);
    points[0] = DVector(1, 2, 3);
    depths[0] = -0.25;
    normals[1] = DVector(1, 0, 0);
    points[1] = DVector(0, 0, 0);
    depths[1] = -0.5;
    *count = 2;
    return true;
  }
  void FitToPoly3D(poly3D*) override {}
  double ComputeCollisionScale() override { return 1.0; }
};

TEST(BoxBody, CollisionScaleFollowsTheSmallestExtent) {
  struct Case {
    DVector size;
    double expected;
  };
  const Case cases[] = {{DVector(0.5, 2, 3), 2.0}, {DVector(1, 2, 3), 1.0}, {DVector(4, 1e-6, 3), 1.0}};
  for (const Case& c : cases) {
    BodyPtr box(MakeShape<box_body>(c.size, DVector()));
    EXPECT_DOUBLE_EQ(box->ComputeCollisionScale(), c.expected);
  }
}

TEST(BoxBody, InertiaIsTheSolidBoxTensor) {
  BodyPtr box(MakeShape<box_body>(DVector(1, 2, 3), DVector(), DMatrix3(), 12.0));
  ExpectMatrixNear(box->body_inertia, Diag(13, 10, 5), 1e-12);
  ExpectMatrixNear(box->inverse_body_inertia, Diag(1.0 / 13, 1.0 / 10, 1.0 / 5), 1e-12);

  // A turned box from the factory: the same tensor as integrating its mesh.
  const DMatrix3 r = Turn(Normaliza(DVector(1, -2, 0.5)), 0.8);
  poly3D* mesh = MakeCube(0.5);
  for (int i = 0; i < mesh->nvertices; ++i) {
    const DVector v = mesh->vertices[i];
    mesh->vertices[i] = r * DVector(1 * v.x, 2 * v.y, 3 * v.z) + DVector(4, 5, 6);
  }
  for (int f = 0; f < mesh->nfaces; ++f) mesh->faces[f].normal = r * mesh->faces[f].normal;
  BodyPtr fitted(dlCreate_BoxBody(mesh));
  configurationInfo c{};
  c.mass = 12.0;
  c.position = DVector(4, 5, 6);
  c.scale = DVector(1, 1, 1);
  fitted->SetConfiguration(&c);
  ExpectMatrixNear(fitted->body_inertia, PolyhedronInertia(mesh, 12.0, DVector(4, 5, 6), DVector(1, 1, 1)), 1e-9);
  EXPECT_NEAR((fitted->GetWCenter() - DVector(4, 5, 6)).Modulo(), 0.0, 1e-12);
  EXPECT_NEAR(fitted->GetWRadio(), 0.5 * std::sqrt(14.0), 1e-12);
  dlDestroy(mesh);
}

TEST(BoxBody, OutlineMeshIsTheBoxInTheBodyFrame) {
  const DMatrix3 axes = Turn(DVector(0, 0, 1), 0.3);
  BodyPtr box(MakeShape<box_body>(DVector(2, 4, 6), DVector(10, 0, 0), axes));
  const poly3D* mesh = box->GetMesh();
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->nvertices, 8);
  ASSERT_EQ(mesh->nfaces, 6);
  // Body frame at (10, 0, 0): the outline surrounds the origin along the axes.
  for (int i = 0; i < 8; ++i) {
    const DVector local = axes.Transpose() * mesh->vertices[i];
    EXPECT_NEAR(std::fabs(local.x), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(local.y), 2.0, 1e-12);
    EXPECT_NEAR(std::fabs(local.z), 3.0, 1e-12);
  }
  EXPECT_NEAR(box->GetCenter().Modulo(), 0.0, 1e-12);
}

TEST(BoxBody, OverlapWithSpheresAndBoxes) {
  BodyPtr box(MakeShape<box_body>(DVector(1, 1, 1), DVector()));
  struct SphereCase {
    DVector centre;
    double radius;
    bool overlaps;
  };
  const SphereCase spheres[] = {{DVector(0.6, 0, 0), 0.1, true},
                                {DVector(0.61, 0, 0), 0.1, false},
                                {DVector(0.6, 0.6, 0.6), 0.17, false},  // beside a corner
                                {DVector(0.6, 0.6, 0.6), 0.18, true}};
  for (const SphereCase& s : spheres) {
    SphereParams params;
    params.radius = s.radius;
    params.position = s.centre;
    BodyPtr sphere(MakeSphere(params));
    EXPECT_EQ(box->CheckOverlap(sphere.get()), s.overlaps) << s.centre.x << " " << s.radius;
    EXPECT_EQ(sphere->CheckOverlap(box.get()), s.overlaps) << "asked by the sphere";
  }

  struct BoxCase {
    DVector position;
    DMatrix3 axes;
    bool overlaps;
  };
  const BoxCase boxes[] = {
      {DVector(1.0, 0, 0), DMatrix3(), true},
      {DVector(1.000005, 0, 0), DMatrix3(), true},  // a rounding apart
      {DVector(1.01, 0, 0), DMatrix3(), false},
      {DVector(1.2, 0, 0), Turn(DVector(0, 0, 1), std::numbers::pi / 4), true},   // corner reaches 0.49
      {DVector(1.22, 0, 0), Turn(DVector(0, 0, 1), std::numbers::pi / 4), false},
      {DVector(0.9, 0.3, 0.8), Turn(DVector(1, 2, 3), 0.7), true},  // overlapping across an edge
  };
  auto& first = static_cast<box_body&>(*box);
  for (const BoxCase& b : boxes) {
    BodyPtr other(MakeShape<box_body>(DVector(1, 1, 1), b.position, b.axes));
    EXPECT_EQ(box->CheckOverlap(other.get()), b.overlaps) << b.position.x;
    EXPECT_EQ(other->CheckOverlap(box.get()), b.overlaps) << b.position.x;
    // The one-pass check answers as the two questions asked in turn.
    DVector n1[cv::kMaxPairContacts], p1[cv::kMaxPairContacts], n2[cv::kMaxPairContacts],
        p2[cv::kMaxPairContacts];
    double d1[cv::kMaxPairContacts], d2[cv::kMaxPairContacts];
    unsigned c1 = 0, c2 = 0;
    bool touching = false;
    auto& second = static_cast<box_body&>(*other);
    ASSERT_EQ(first.OverlapAndContacts(second, n1, p1, d1, &c1, &touching), b.overlaps) << b.position.x;
    if (!b.overlaps) continue;
    ASSERT_EQ(touching, first.ComputeContacts(other.get(), n2, p2, d2, &c2));
    ASSERT_EQ(c1, c2);
    EXPECT_GT(c1, 0u);
    for (unsigned k = 0; k < c1; ++k) {
      EXPECT_EQ(n1[k], n2[k]);
      EXPECT_EQ(p1[k], p2[k]);
      EXPECT_EQ(d1[k], d2[k]);
    }
  }
}

TEST(BoxBody, SmallBoxesOverlapInTheScaledWorld) {
  // Two boxes 0.01 across, 0.0101 apart: apart at any scale.
  BodyPtr a(MakeShape<box_body>(DVector(0.01, 0.01, 0.01), DVector()));
  BodyPtr b(MakeShape<box_body>(DVector(0.01, 0.01, 0.01), DVector(0.0101, 0, 0)));
  const double c = a->ComputeCollisionScale();
  EXPECT_DOUBLE_EQ(c, 100.0);
  b->SetCollisionScale(c);
  EXPECT_FALSE(a->CheckOverlap(b.get()));
  BodyPtr touching(MakeShape<box_body>(DVector(0.01, 0.01, 0.01), DVector(0.0099, 0, 0)));
  touching->SetCollisionScale(c);
  EXPECT_TRUE(a->CheckOverlap(touching.get()));
}

TEST(OutlineShapes, PartnerContactsAreTurnedToThisBody) {
  HandingPartner partner;
  BodyPtr box(MakeShape<box_body>(DVector(1, 1, 1), DVector()));
  BodyPtr plane(MakeShape<plane_body>(DVector(4, 4, 0), DVector()));
  for (rigid_body* body : {box.get(), plane.get()}) {
    DVector normals[32], points[32];
    double depths[32];
    unsigned count = 0;
    ASSERT_TRUE(body->ComputeContacts(&partner, normals, points, depths, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(normals[0], DVector(0, 0, -1));
    EXPECT_EQ(points[0], DVector(1, 2, 3.25));
    EXPECT_EQ(depths[0], -0.25);
    EXPECT_EQ(normals[1], DVector(-1, 0, 0));
    EXPECT_EQ(points[1], DVector(0.5, 0, 0));
  }
}

TEST(PlaneBody, FactoryFitsAFlatRectangle) {
  for (double side : {1.0, -1.0}) {
    poly3D* rect = MakeRectangle(10, 4, DVector(0, 0, side));
    BodyPtr plane(dlCreate_PlaneBody(rect));
    ASSERT_EQ(plane->GetType(), PLANE_BODY);
    EXPECT_NEAR(plane->GetSize().x, 10.0, 1e-12);
    EXPECT_NEAR(plane->GetSize().y, 4.0, 1e-12);
    EXPECT_EQ(plane->GetSize().z, 0.0);
    // The normal lies on the side of the first face's normal.
    EXPECT_NEAR(plane->GetOrientation()(2, 2), side, 1e-12);
    dlDestroy(rect);
  }
}

// A 10 x 4 tray 2 cm deep, open below, its faces listed from face `first`
// on (a file may list them in any order): its top faces +z, its four rims
// face out sideways. `flipped`: the tray mirrored to open above, its bottom
// facing -z.
poly3D* MakeTray(int first, bool flipped) {
  const double s = flipped ? -1.0 : 1.0;
  poly3D* p = dlCreate_poly3D(8, 5);
  for (int i = 0; i < 8; ++i)
    p->vertices[i] =
        DVector((i == 1 || i == 2 || i == 5 || i == 6) ? 5 : -5, (i & 2) ? 2 : -2, i < 4 ? 0 : -0.02 * s);
  const int quads[5][4] = {{0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  const DVector normals[5] = {DVector(0, 0, s), DVector(0, -1, 0), DVector(1, 0, 0), DVector(0, 1, 0),
                              DVector(-1, 0, 0)};
  for (int f = 0; f < 5; ++f) {
    const int from = (f + first) % 5;
    p->faces[f].nvertices = 4;
    for (int k = 0; k < 4; ++k) p->faces[f].vertex[k] = quads[from][flipped ? 3 - k : k];
    p->faces[f].normal = normals[from];
  }
  return p;
}

// A plane's normal looks to the side its model looks to, whatever face
// comes first: a tray open below looks up, one open above down. With a rim
// first, across the normal, the side was left to the fit's signs, and both
// trays looked up. A closed slab looks both ways alike and tells no side.
TEST(PlaneBody, FactoryNormalLooksWhereTheModelLooks) {
  for (const bool flipped : {false, true}) {
    const double side = flipped ? -1.0 : 1.0;
    for (int first = 0; first < 5; ++first) {
      poly3D* tray = MakeTray(first, flipped);
      EXPECT_NEAR(cv::ModelFacing(tray, DVector(0, 0, 1)), side, 1e-12);
      EXPECT_NEAR(cv::ModelFacing(tray, DVector(0, 0, -1)), -side, 1e-12);
      BodyPtr plane(dlCreate_PlaneBody(tray));
      EXPECT_NEAR(plane->GetSize().x, 10.0, 1e-9) << first;
      EXPECT_NEAR(plane->GetSize().y, 4.0, 1e-9) << first;
      EXPECT_NEAR(plane->GetOrientation()(2, 2), side, 1e-12) << first << " " << flipped;
      dlDestroy(tray);
    }
  }
  poly3D* slab = cvtest::MakeCube(1.0);
  for (int i = 0; i < slab->nvertices; ++i) slab->vertices[i].z *= 0.01;
  EXPECT_NEAR(cv::ModelFacing(slab, DVector(0, 0, 1)), 0.0, 1e-12);
  EXPECT_EQ(cv::ModelFacing(slab, DVector()), 0.0);  // no face across no axis
  EXPECT_EQ(cv::ModelFacing(nullptr, DVector(0, 0, 1)), 0.0);
  dlDestroy(slab);
}

TEST(PlaneBody, RefitKeepsAxesInTheBodyFrame) {
  poly3D* rect = MakeRectangle(10, 4, DVector(0, 0, 1), 2.0);
  plane_body plane;
  plane.FitToPoly3D(rect);
  EXPECT_NEAR(plane.GetSize().x, 10.0, 1e-12);
  EXPECT_NEAR(plane.GetSize().y, 4.0, 1e-12);
  EXPECT_EQ(plane.normal, DVector(0, 0, 1));
  EXPECT_NEAR(plane.GetCenter().Modulo(), 0.0, 1e-12);  // bounds centre = vertex mean here
  dlDestroy(rect);
}

TEST(PlaneBody, CollisionScaleAndInertia) {
  BodyPtr thin(MakeShape<plane_body>(DVector(0.5, 20, 0), DVector()));
  EXPECT_DOUBLE_EQ(thin->ComputeCollisionScale(), 2.0);
  BodyPtr wide(MakeShape<plane_body>(DVector(10, 20, 0), DVector()));
  EXPECT_DOUBLE_EQ(wide->ComputeCollisionScale(), 1.0);
  BodyPtr heavy(MakeShape<plane_body>(DVector(1, 2, 0), DVector(), DMatrix3(), 12.0));
  ExpectMatrixNear(heavy->body_inertia, Diag(4, 1, 5), 1e-12);
}

TEST(PlaneBody, SphereRestingOnAPlane) {
  BodyPtr plane(MakeShape<plane_body>(DVector(10, 10, 0), DVector()));
  SphereParams params;
  params.position = DVector(1, 2, 0.9);
  BodyPtr sphere(MakeSphere(params));
  ASSERT_TRUE(plane->CheckOverlap(sphere.get()));
  ASSERT_TRUE(sphere->CheckOverlap(plane.get()));

  DVector normals[32], points[32];
  double depths[32];
  unsigned count = 0;
  ASSERT_TRUE(plane->ComputeContacts(sphere.get(), normals, points, depths, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_NEAR((normals[0] - DVector(0, 0, -1)).Modulo(), 0.0, 1e-12);  // from the sphere towards the plane
  EXPECT_NEAR((points[0] - DVector(1, 2, 0)).Modulo(), 0.0, 1e-12);
  EXPECT_NEAR(depths[0], -0.1, 1e-12);

  ASSERT_TRUE(sphere->ComputeContacts(plane.get(), normals, points, depths, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_NEAR((normals[0] - DVector(0, 0, 1)).Modulo(), 0.0, 1e-12);  // from the plane towards the sphere
  EXPECT_NEAR((points[0] - DVector(1, 2, -0.1)).Modulo(), 0.0, 1e-12);
  EXPECT_NEAR(depths[0], -0.1, 1e-12);

  // Beside the rectangle the sphere does not touch it.
  params.position = DVector(6.5, 0, 0.5);
  BodyPtr beside(MakeSphere(params));
  EXPECT_FALSE(plane->CheckOverlap(beside.get()));
}

TEST(PlaneBody, SphereContactInTheScaledWorldComesBackInWorldUnits) {
  struct Case {
    DVector plane_size;
    double scale;  // the collision scale the plane asks for
  };
  const Case cases[] = {{DVector(10, 10, 0), 1.0}, {DVector(0.5, 20, 0), 2.0}, {DVector(0.1, 0.2, 0), 10.0}};
  for (const Case& c : cases) {
    BodyPtr plane(MakeShape<plane_body>(c.plane_size, DVector(0, 0, 1)));
    ASSERT_DOUBLE_EQ(plane->ComputeCollisionScale(), c.scale);
    SphereParams params;
    params.radius = 0.02;
    params.position = DVector(0, 0, 1.015);
    BodyPtr sphere(MakeSphere(params));
    sphere->SetCollisionScale(c.scale);
    ASSERT_TRUE(sphere->CheckOverlap(plane.get())) << c.scale;
    DVector normals[32], points[32];
    double depths[32];
    unsigned count = 0;
    ASSERT_TRUE(sphere->ComputeContacts(plane.get(), normals, points, depths, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(depths[0], -0.005, 1e-12) << c.scale;
    EXPECT_NEAR((points[0] - DVector(0, 0, 0.995)).Modulo(), 0.0, 1e-12) << c.scale;
    EXPECT_NEAR((normals[0] - DVector(0, 0, 1)).Modulo(), 0.0, 1e-12);
  }
}

TEST(OutlineShapes, SharedContactsComeBackWithOneNormalAndDepth) {
  // Three contacts found in a world scaled by 2 with one normal and depth.
  for (bool turn : {false, true}) {
    DVector normals[32] = {DVector(0, 0, 1)};
    DVector points[32] = {DVector(2, 0, 0), DVector(0, 2, 0), DVector(0, 0, 2)};
    double depths[32] = {};
    ASSERT_EQ(cv::FinishSharedContacts(normals, points, depths, 3, -0.5, 2.0, turn), 3u);
    const DVector n = turn ? DVector(0, 0, -1) : DVector(0, 0, 1);
    const DVector shift = turn ? DVector(0, 0, 0.25) : DVector();
    const DVector expected[3] = {DVector(1, 0, 0), DVector(0, 1, 0), DVector(0, 0, 1)};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(normals[i], n);
      EXPECT_EQ(depths[i], -0.25);
      EXPECT_EQ(points[i], expected[i] + shift);
    }
  }
}

TEST(PlaneBody, BoxAgainstAPlane) {
  BodyPtr plane(MakeShape<plane_body>(DVector(10, 10, 0), DVector()));
  struct Case {
    DVector position;
    bool overlaps;
  };
  const Case cases[] = {
      {DVector(0, 0, 0.45), true},    // 0.05 into the floor
      {DVector(0, 0, 0.51), false},   // hovering
      {DVector(0, 0, -2), false},     // wholly below, under the rectangle
      {DVector(5.4, 0, 0.45), true},  // over the edge
      {DVector(5.6, 0, 0.45), false}, // beside it
  };
  for (const Case& c : cases) {
    BodyPtr box(MakeShape<box_body>(DVector(1, 1, 1), c.position));
    EXPECT_EQ(plane->CheckOverlap(box.get()), c.overlaps) << c.position.x << " " << c.position.z;
    EXPECT_EQ(box->CheckOverlap(plane.get()), c.overlaps) << "asked by the box";
  }
}

// A box is clear in front of a plane when its reach towards the plane falls
// short of it by more than the tolerance: level or turned (a turned cube's
// centre lying nearer than its half diagonal), never with a NaN about.
TEST(PlaneBody, BoxClearInFrontByItsReach) {
  BodyPtr floor(MakeShape<plane_body>(DVector(10, 10, 0), DVector()));
  auto* plane = static_cast<plane_body*>(floor.get());
  DMatrix3 turned;
  AxisAngleToMatrix(turned, Normaliza(DVector(1, 1, 0)), 0.6);
  const double reach = 0.5 * (std::fabs(turned(2, 0)) + std::fabs(turned(2, 1)) + std::fabs(turned(2, 2)));
  ASSERT_LT(reach + 1e-3, 0.5 * std::sqrt(3.0));
  struct Case {
    DMatrix3 axes;
    double height, reach;
  };
  const Case cases[] = {{DMatrix3(), 0.5, 0.5}, {turned, reach, reach}};
  for (const Case& c : cases) {
    struct Offset {
      double by;
      bool clear;
    };
    for (const Offset o : {Offset{3.0, true}, Offset{1e-4, true}, Offset{5e-6, false}, Offset{-1e-3, false}}) {
      BodyPtr box(MakeShape<box_body>(DVector(1, 1, 1), DVector(1, 2, c.height + o.by), c.axes));
      EXPECT_EQ(plane->BoxClearInFront(*box), o.clear) << c.reach << " + " << o.by;
    }
  }
  BodyPtr lost(MakeShape<box_body>(DVector(1, 1, 1), DVector(0, std::nan(""), 5)));
  EXPECT_FALSE(plane->BoxClearInFront(*lost));
}

TEST(PlaneBody, PlanesOverlapOnlyWhenEachReachesTheOther) {
  BodyPtr floor(MakeShape<plane_body>(DVector(10, 10, 0), DVector()));
  // Parallel, 3.5e-5 above: the slabs (4e-5 thick) overlap, the planes do not meet.
  BodyPtr above(MakeShape<plane_body>(DVector(10, 10, 0), DVector(0, 0, 3.5e-5)));
  poseInfo slab_a = cv::BodyWorldBox(*floor, 1.0), slab_b = cv::BodyWorldBox(*above, 1.0);
  slab_a.size.z = slab_b.size.z = 2e-5;
  ASSERT_TRUE(BoxesOverlap(&slab_a, &slab_b));
  EXPECT_FALSE(floor->CheckOverlap(above.get()));
  EXPECT_FALSE(above->CheckOverlap(floor.get()));

  // A wall standing through the floor, and one wholly above it.
  const DMatrix3 upright = Turn(DVector(1, 0, 0), std::numbers::pi / 2);
  BodyPtr wall(MakeShape<plane_body>(DVector(4, 4, 0), DVector(0, 0, 1), upright));
  EXPECT_TRUE(floor->CheckOverlap(wall.get()));
  EXPECT_TRUE(wall->CheckOverlap(floor.get()));
  BodyPtr high(MakeShape<plane_body>(DVector(4, 4, 0), DVector(0, 0, 3), upright));
  EXPECT_FALSE(floor->CheckOverlap(high.get()));
}

// A fixed plane meets a movable one as a solid behind its face (so that a
// tile falling through it within a sub-step is caught): a tile lying wholly
// behind it, there at the sub-step's start as well, lies beneath it (on the
// ground under a shelf) and does not meet it; one sunk by millimetres, or
// one that stood in front of it at the sub-step's start, does.
TEST(PlaneBody, AMovablePlaneMeetsAFixedOneOnlyFromItsFront) {
  plane_body* shelf = new plane_body();
  BodyPtr owner(shelf);
  shelf->SetSize(DVector(10, 10, 0));
  configurationInfo fixed{};
  fixed.mass = 1.0;
  fixed.scale = DVector(1, 1, 1);
  fixed.inmovable = true;
  shelf->SetConfiguration(&fixed);
  ASSERT_TRUE(shelf->IsInmovable());
  struct Case {
    const char* what;
    double now, before;  // the tile's height, at the sub-step's end and start
    bool meets;
  } cases[] = {{"a metre under it", -1.0, -1.0, false},
               {"3 cm under it", -0.03, -0.03, false},
               {"sunk 3 mm", -0.003, -0.003, true},
               {"fallen 5 cm through it", -0.05, 0.02, true}};
  for (const Case& c : cases) {
    BodyPtr tile(MakeShape<plane_body>(DVector(1, 1, 0), DVector(1, 2, c.now)));
    tile->GetStatus(0)->position = DVector(1, 2, c.before);
    EXPECT_EQ(shelf->CheckOverlap(tile.get()), c.meets) << c.what;
    EXPECT_EQ(tile->CheckOverlap(shelf), c.meets) << c.what;
    DVector normals[cv::kMaxPairContacts], points[cv::kMaxPairContacts];
    double depths[cv::kMaxPairContacts];
    unsigned count = 0;
    const bool found = tile->ComputeContacts(shelf, normals, points, depths, &count, nullptr) && count > 0;
    EXPECT_EQ(found, c.meets) << c.what;
  }
}

TEST(BodyFactories, NullMeshGivesAnUnfittedBodyOfTheShape) {
  struct Case {
    rigid_body* (*factory)(poly3D*);
    body_type type;
  };
  const Case cases[] = {{dlCreate_SphereBody, SPHERE_BODY}, {dlCreate_BoxBody, BOX_BODY}, {dlCreate_PlaneBody, PLANE_BODY}};
  for (const Case& c : cases) {
    BodyPtr body(c.factory(nullptr));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetType(), c.type);
    EXPECT_EQ(body->GetCenter(), DVector());
    EXPECT_EQ(body->GetSize(), DVector());
    ExpectMatrixNear(body->GetOrientation(), DMatrix3(), 0.0);
    ASSERT_NE(body->GetMesh(), nullptr);
    EXPECT_EQ(body->GetMesh()->nvertices, 8);
  }
}

TEST(BodyFactories, SphereAroundAUnitCubeAndTheCallersMeshMayGo) {
  poly3D* cube = MakeCube(0.5, DVector(0.5, 0.5, 0.5));
  BodyPtr sphere(dlCreate_SphereBody(cube));
  BodyPtr box(dlCreate_BoxBody(cube));
  dlDestroy(cube);  // the bodies keep nothing of it
  EXPECT_EQ(sphere->GetCenter(), DVector(0.5, 0.5, 0.5));
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(sphere->GetSize()[k], std::sqrt(3.0));
  EXPECT_EQ(box->GetCenter(), DVector(0.5, 0.5, 0.5));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(box->GetSize()[k], 1.0, 1e-12);

  configurationInfo c{};
  c.mass = 2.0;
  c.position = DVector(0.5, 0.5, 0.5);
  c.scale = DVector(1, 1, 1);
  box->SetConfiguration(&c);
  sphere->SetConfiguration(&c);
  EXPECT_TRUE(box->CheckOverlap(sphere.get()));
  ExpectMatrixNear(box->body_inertia, Diag(1.0 / 3, 1.0 / 3, 1.0 / 3), 1e-12);
}

}  // namespace
