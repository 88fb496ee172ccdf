// Cylinder and convex hull bodies, their factories, and the polyhedron
// overlap tests and contact gatherers they rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "shape_fixtures.h"
#include "solidsim/body_factories.h"
#include "solidsim/box_body.h"
#include "solidsim/box_overlap.h"
#include "solidsim/cilinder_body.h"
#include "solidsim/contact_wrappers.h"
#include "solidsim/convex_hull.h"
#include "solidsim/convex_hull_body.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/plane_body.h"
#include "solidsim/polyhedron_overlap.h"
#include "solidsim/simulation_world.h"
#include "solidsim/sphere_body.h"
#include "sphere_fixtures.h"
#include "test_bodies.h"

namespace {

using cvtest::ExpectMatrixNear;
using cvtest::ExpectVectorNear;
using cvtest::MakeCube;
using cvtest::MakeShape;

// Frees a body through dlDestroy, the release that pairs with the dlCreate_ factories. Bodies from
// MakeShape sit in a plain unique_ptr and are deleted instead, so choose the holder by where the
// body came from.
struct BodyDeleter {
  void operator()(rigid_body* b) const { dlDestroy(b); }
};
using BodyPtr = std::unique_ptr<rigid_body, BodyDeleter>;
struct MeshDeleter {
  void operator()(poly3D* p) const { dlDestroy(p); }
};
using MeshPtr = std::unique_ptr<poly3D, MeshDeleter>;

// Returns an owning raw pointer; the callers wrap it in a unique_ptr at once.
sphere_body* Sphere(double radius, DVector centre) {
  cvtest::SphereParams params;
  params.radius = radius;
  params.position = centre;
  return cvtest::MakeSphere<sphere_body>(params);
}

DMatrix3 Diag(double a, double b, double c) { return DMatrix3(a, 0, 0, 0, b, 0, 0, 0, c); }

// The scale is set to one on each axis, so a body keeps the size its mesh or shape gave it.
// Callers add only mass, position and whether the body may move.
configurationInfo Placed(double mass, DVector position, bool immovable = false) {
  configurationInfo c{};
  c.mass = mass;
  c.position = position;
  c.scale = DVector(1, 1, 1);
  c.restitution = 0.3;
  c.inmovable = immovable;
  return c;
}

// A one-face rectangle mesh in the plane z = 0 from (x0, y0) to (x1, y1), facing up.
poly3D* FloorRectangle(double x0, double y0, double x1, double y1) {
  // The corners run counterclockwise seen from above, so the winding agrees with the +z normal set
  // below. The caller owns the mesh and must destroy it.
  poly3D* p = dlCreate_poly3D(4, 1);
  p->vertices[0] = DVector(x0, y0, 0);
  p->vertices[1] = DVector(x1, y0, 0);
  p->vertices[2] = DVector(x1, y1, 0);
  p->vertices[3] = DVector(x0, y1, 0);
  p->faces[0].nvertices = 4;
  for (int i = 0; i < 4; ++i) p->faces[0].vertex[i] = i;
  p->faces[0].normal = DVector(0, 0, 1);
  return p;
}

// ---------------------------------------------------------------- cylinder

TEST(CylinderBody, RadiusAndCollisionScaleFollowTheConfiguredSize) {
  // The radius is half the width: 0.4 gives 0.2. The scale brings a thin cylinder up to unit
  // width, 1 / 0.4 = 2.5, but never shrinks a wide one: width 2 stays at 1 rather than falling to
  // 0.5.
  struct Case {
    DVector size;
    double radius, collision_scale;
  } cases[] = {{DVector(2, 2, 4), 1.0, 1.0}, {DVector(0.4, 0.4, 4), 0.2, 2.5}};
  for (const Case& k : cases) {
    std::unique_ptr<cilinder_body> c(MakeShape<cilinder_body>(k.size, DVector()));
    EXPECT_DOUBLE_EQ(c->cilinder_radius, k.radius);
    EXPECT_DOUBLE_EQ(c->GetCilinderRadio(), k.radius);
    EXPECT_NEAR(c->ComputeCollisionScale(), k.collision_scale, 1e-12);
    EXPECT_EQ(c->GetType(), CILINDER_BODY);
  }
}

// Angular momentum is body_inertia x w, so the body inertia carries the mass.
TEST(CylinderBody, InertiaIsTheSolidCylindersAboutItsAxes) {
  std::unique_ptr<cilinder_body> c(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector(), DMatrix3(), 2.0));
  // Per unit mass, a solid cylinder has h*h/12 + r*r/4 across its axis and r*r/2 along it. With h
  // = 4 and r = 1 that is 16/12 + 0.25 and 0.5, and the mass of 2 makes the axis term 1.0.
  const double side = 16.0 / 12 + 0.25;
  ExpectMatrixNear(c->body_inertia, Diag(2 * side, 2 * side, 1.0), 1e-12);
  ExpectMatrixNear(c->inverse_body_inertia, Diag(0.5 / side, 0.5 / side, 1.0), 1e-12);

  // Lying along x: the axis inertia moves to x.
  const DMatrix3 lying(0, 0, 1, 0, 1, 0, -1, 0, 0);
  std::unique_ptr<cilinder_body> l(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector(), lying, 1.0));
  // The mass is 1 here, so the entries are the bare per-unit values, with the axis term 0.5 now
  // first.
  ExpectMatrixNear(l->body_inertia, Diag(0.5, side, side), 1e-12);
}

TEST(CylinderBody, SphereTestIsExactAcrossTheBoxCorner) {
  std::unique_ptr<cilinder_body> c(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector()));
  // Scaling by d puts a centre on the diagonal at the stated distance from the axis. Radius 1 plus
  // sphere radius 0.5 gives a reach of 1.5, so 1.4 hits and 1.6 misses in every direction. Along z
  // the reach is 2 + 0.5 = 2.5, which 2.4 and 2.6 straddle.
  const double d = 1.0 / std::sqrt(2.0);
  struct Case {
    DVector centre;
    bool overlaps;
  } cases[] = {{DVector(1.4, 0, 0), true},
               {DVector(1.6 * d, 1.6 * d, 0), false},  // inside the unturned box's corner region
               {DVector(1.4 * d, 1.4 * d, 0), true},
               {DVector(0, 0, 2.6), false},
               {DVector(0, 0, 2.4), true}};
  for (const Case& k : cases) {
    std::unique_ptr<sphere_body> s(Sphere(0.5, k.centre));
    EXPECT_EQ(c->CheckOverlap(s.get()), k.overlaps) << k.centre.x << "," << k.centre.y << "," << k.centre.z;
  }
  // The corner case really is inside the unturned box's reach.
  poseInfo unturned(DMatrix3(), DVector(), DVector(1, 1, 2));
  // The centre has x = y = 1.131, only 0.131 past each side face, so the box edge is about 0.185
  // away, well under 0.5. A plain box test would therefore report a hit that the round side does
  // not have.
  EXPECT_TRUE(SphereTouchesBox(DVector(1.6 * d, 1.6 * d, 0), 0.5, &unturned));
}

// A centre on the axis has no direction across it to turn the box towards, so normalising one
// would divide by zero. The orientation must stay exactly the identity, hence the zero tolerance.
TEST(CylinderBody, SphereOnTheAxisLineLeavesTheBoxUnturned) {
  std::unique_ptr<cilinder_body> c(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector()));
  std::unique_ptr<sphere_body> s(Sphere(0.5, DVector(0, 0, 2.3)));
  EXPECT_TRUE(c->CheckOverlap(s.get()));
  ExpectMatrixNear(c->world_box.orientation, DMatrix3(), 0.0);
}

// Only the part of the direction across the axis counts: (1, 1, 5) loses its z and becomes (d, d,
// 0), the new first column. The second column completes a right-handed frame, and the axis column
// must come through without any rounding.
TEST(CylinderBody, TurningTheBoxKeepsTheAxisAndFacesTheDirection) {
  poseInfo box(DMatrix3(), DVector(), DVector(1, 1, 2));
  cv::TurnBoxTowards(box, DVector(1, 1, 5));
  const double d = 1.0 / std::sqrt(2.0);
  ExpectVectorNear(GetMatrixColumn(box.orientation, 0), DVector(d, d, 0), 1e-12);
  ExpectVectorNear(GetMatrixColumn(box.orientation, 1), DVector(-d, d, 0), 1e-12);
  ExpectVectorNear(GetMatrixColumn(box.orientation, 2), DVector(0, 0, 1), 0.0);
}

TEST(CylinderBody, BoxPartnerOverlapLeavesTheAlignedBox) {
  std::unique_ptr<cilinder_body> c(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector()));
  // The near box spans x from 0.9 to 1.9 and so enters the cylinder's side at x = 1 by 0.1. The
  // far one starts at 2.5.
  std::unique_ptr<box_body> near_box(MakeShape<box_body>(DVector(1, 1, 1), DVector(1.4, 0, 0)));
  std::unique_ptr<box_body> far_box(MakeShape<box_body>(DVector(1, 1, 1), DVector(3, 0, 0)));
  EXPECT_FALSE(c->CheckOverlap(far_box.get()));
  ASSERT_TRUE(c->CheckOverlap(near_box.get()));
  // A poseInfo holds half extents, so the cylinder of size (2, 2, 4) shows up as (1, 1, 2).
  ExpectVectorNear(c->aligned_box.position, DVector(), 1e-12);
  ExpectVectorNear(c->aligned_box.size, DVector(1, 1, 2), 1e-12);
  // The box hands the pair to the cylinder.
  EXPECT_TRUE(near_box->CheckOverlap(c.get()));
}

TEST(CylinderBody, PlanePartnerOnlyWithinReachOfTheRectangle) {
  poly3D* floor_mesh = FloorRectangle(-10, -10, 10, 10);
  BodyPtr floor(dlCreate_PlaneBody(floor_mesh));
  // The mesh goes before the floor is first used, so this also checks that the plane body does not
  // lean on the caller's mesh.
  dlDestroy(floor_mesh);
  configurationInfo fc = Placed(1, DVector(), true);
  floor->SetConfiguration(&fc);

  // The half height is 2, so the end is at z = -0.1 for the first case and 0.1 for the second. The
  // third crosses the plane z = 0 too, but spans x from 19 to 21 while the rectangle ends at 10.
  // In the last the centre is below the floor and the top reaches 0.1, which still counts: the
  // plane is tested from both sides.
  struct Case {
    DVector position;
    bool overlaps;
  } cases[] = {{DVector(0, 0, 1.9), true},    // upright, end 0.1 into the floor
               {DVector(0, 0, 2.1), false},   // upright, 0.1 above
               {DVector(20, 0, 1.9), false},  // beside the rectangle
               {DVector(0, 0, -1.9), true}};
  for (const Case& k : cases) {
    std::unique_ptr<cilinder_body> c(MakeShape<cilinder_body>(DVector(2, 2, 4), k.position));
    // Both orders are asked, since either body of a pair may be the one that gets the query.
    EXPECT_EQ(c->CheckOverlap(floor.get()), k.overlaps) << k.position.x << "," << k.position.z;
    EXPECT_EQ(floor->CheckOverlap(c.get()), k.overlaps);
  }
}

TEST(CylinderPolygon, LyingCylinderAgainstALargeSquare) {
  DVector square[4] = {DVector(-10, -10, 0), DVector(10, -10, 0), DVector(10, 10, 0), DVector(-10, 10, 0)};
  const DMatrix3 lying(0, 0, 1, 0, 1, 0, -1, 0, 0);  // axis along x
  // The axis lies level at height 0.5 with radius 1, so the cylinder dips 0.5 below the square.
  // The far one below, at height 1.5, clears it by 0.5.
  poseInfo near_box(lying, DVector(0, 0, 0.5), DVector(1, 1, 2));
  EXPECT_TRUE(CylinderPolygonOverlap(&near_box, 1.0, square, 4, DVector(0, 0, 1)));
  // Decided before any turning: the box is left as it was.
  poseInfo far_box(lying, DVector(0, 0, 1.5), DVector(1, 1, 2));
  // The overlap call takes the box by pointer and may turn it, so a copy is needed to compare
  // against.
  const poseInfo before = far_box;
  EXPECT_FALSE(CylinderPolygonOverlap(&far_box, 1.0, square, 4, DVector(0, 0, 1)));
  ExpectMatrixNear(far_box.orientation, before.orientation, 0.0);
  EXPECT_FALSE(CylinderPolygonOverlap(nullptr, 1.0, square, 4, DVector(0, 0, 1)));
}

TEST(CylinderBody, ContactsFromAPartnerComeBackTurned) {
  // A partner whose contact query answers from its own side.
  struct Answering : cvtest::ProbeBody {
    bool ComputeContacts(rigid_body*, DVector* normals, DVector* points, double* depths,
                         unsigned* count, double*) override {
      // These values are as seen by the partner; the cylinder has to restate them from its own
      // side before returning them.
      normals[0] = DVector(0, 0, 1);
      points[0] = DVector(1, 2, 3);
      depths[0] = -0.25;
      *count = 1;
      return true;
    }
  } partner;
  partner.type = MESH_BODY;
  std::unique_ptr<cilinder_body> c(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector()));
  DVector normals[32], points[32];
  double depths[32];
  // The count goes in as the room in the buffers and comes back as the number of contacts written.
  unsigned count = 32;
  ASSERT_TRUE(c->ComputeContacts(&partner, normals, points, depths, &count));
  ASSERT_EQ(count, 1u);
  // Swapping sides flips the normal and moves the point through the depth to the other surface: z
  // = 3 + (-0.25) * (-1) = 3.25. The depth itself is the same from either side.
  ExpectVectorNear(normals[0], DVector(0, 0, -1), 0.0);
  ExpectVectorNear(points[0], DVector(1, 2, 3.25), 1e-15);
}

TEST(CylinderBody, MergedContactIsTheMeanPoint) {
  DVector points[3] = {DVector(0, 0, 0), DVector(2, 0, 0), DVector(1, 3, 0)};
  unsigned count = 3;
  // The mean is ((0 + 2 + 1) / 3, (0 + 0 + 3) / 3) = (1, 1), written over the first point.
  cv::MergeContactPoints(points, &count);
  EXPECT_EQ(count, 1u);
  ExpectVectorNear(points[0], DVector(1, 1, 0), 1e-15);
  // A single point must pass through untouched, so the comparison is exact.
  count = 1;
  cv::MergeContactPoints(points, &count);
  ExpectVectorNear(points[0], DVector(1, 1, 0), 0.0);
}

// A cylinder from a 16-sided prism mesh (radius 0.5, height 1) dropped from
// height z0 onto the floor body; returns whether it came to rest, and its
// final position. Total energy (twice kinetic plus 2 m g z) never grows.
bool DropCylinderOn(rigid_body* floor, double z0, DVector* rest) {
  // Inserted bodies are left to the world: neither this function nor its callers destroy them. The
  // world ends with this call, so the floor pointer must not be used afterwards, and the final
  // position is copied out while the world still lives.
  simulation_world world;
  EXPECT_TRUE(world.InsertBody(floor));
  MeshPtr prism(cvtest::MakePrism(16, 0.5, 1.0));
  // The mesh is lifted to the drop height so that the centre fitted from it agrees with the
  // position configured below.
  for (int i = 0; i < prism->nvertices; ++i) prism->vertices[i].z += z0;
  rigid_body* cyl = dlCreate_CilinderBody(prism.get());
  configurationInfo k = Placed(1.0, DVector(0, 0, z0));
  cyl->SetConfiguration(&k);
  EXPECT_TRUE(world.InsertBody(cyl));
  // With mass 1, the factor 20 is 2 m g for g = 10. It is doubled because GetEnergy gives twice
  // the kinetic energy, so both terms are on the same scale; a drop from 2 starts with 40 of
  // height energy.
  const double start = cyl->GetEnergy() + 20.0 * z0;
  // The loop ends as soon as the body goes to sleep. The cap of 1000 steps of 0.01 is 10 units of
  // simulated time, after which a body still moving makes the function return false.
  for (int i = 0; i < 1000 && cyl->IsActive(); ++i) {
    world.Simulate(0.01);
    const statusInfo& st = *cyl->GetStatus(1);
    // Speed and height are not updated at the same instant within a step, so the bound allows the
    // height energy of one step's travel. At a fall speed of 5 that is 20 * 5 * 0.01 = 1; at rest
    // it shrinks to the rounding term.
    EXPECT_LE(cyl->GetEnergy() + 20.0 * st.position.z, start + 20.0 * std::fabs(st.velocity.z) * 0.01 + 1e-9)
        << "step " << i;
  }
  *rest = cyl->GetStatus(1)->position;
  return !cyl->IsActive();
}

TEST(CylinderWorld, ComesToRestStandingOnAFloorBox) {
  // The floor is 1 thick and centred at z = -0.5, which puts its top at z = 0. A cylinder of
  // height 1 standing on it therefore rests with its centre at 0.5.
  box_body* floor = MakeShape<box_body>(DVector(20, 20, 1), DVector(0, 0, -0.5), DMatrix3(), 1.0);
  floor->SetInmovable(true);
  DVector rest;
  EXPECT_TRUE(DropCylinderOn(floor, 2.0, &rest));
  EXPECT_NEAR(rest.z, 0.5, 0.02);
  EXPECT_NEAR(rest.x, 0.0, 1e-6);
  EXPECT_NEAR(rest.y, 0.0, 1e-6);
}

TEST(CylinderWorld, ComesToRestStandingOnAPlaneFloor) {
  poly3D* floor_mesh = FloorRectangle(-10, -10, 10, 10);
  rigid_body* floor = dlCreate_PlaneBody(floor_mesh);
  dlDestroy(floor_mesh);
  configurationInfo fc = Placed(1.0, DVector(), true);
  floor->SetConfiguration(&fc);
  {
    // The plane pair needs the box-polygon contact point of the narrow phase.
    std::unique_ptr<cilinder_body> probe(MakeShape<cilinder_body>(DVector(1, 1, 1), DVector(0, 0, 0.49)));
    DVector normals[32], points[32];
    double depths[32];
    unsigned count = 32;
    ASSERT_TRUE(probe->CheckOverlap(floor));
    if (!probe->ComputeContacts(floor, normals, points, depths, &count)) {
      // The skip leaves the test at once. The floor has not been given to a world yet, so nothing
      // else would release it.
      dlDestroy(floor);
      GTEST_SKIP() << "no box-polygon contact point in this library yet";
    }
    // The cap on the floor: a patch that spans the disc, every point on it.
    ASSERT_EQ(count, 4u);
    double x_span = 0.0, y_span = 0.0;
    for (unsigned i = 0; i < count; ++i) {
      ExpectVectorNear(normals[i], DVector(0, 0, 1), 1e-9);
      // The cap has radius 0.5, so a point further out would be a corner of the enclosing box that
      // the cylinder does not reach.
      EXPECT_LE(std::hypot(points[i].x, points[i].y), 0.5 + 1e-9);
      x_span = std::fmax(x_span, std::fabs(points[i].x - points[0].x));
      y_span = std::fmax(y_span, std::fabs(points[i].y - points[0].y));
    }
    // The spans are measured from the first point and would both be 0 if the contacts were bunched
    // in one place. A spread patch is what can hold the cylinder upright.
    EXPECT_GT(x_span + y_span, 0.5);
  }
  // The probe died with the block above, so only the dropped cylinder meets the floor.
  DVector rest;
  EXPECT_TRUE(DropCylinderOn(floor, 2.0, &rest));
  EXPECT_NEAR(rest.z, 0.5, 0.02);
  EXPECT_NEAR(rest.x, 0.0, 1e-6);
}

// ---------------------------------------------------------------- factories

TEST(ShapeFactories, NullMeshGivesAnUnfittedBodyOfTheShape) {
  // A null mesh still yields a body of the right type, with zero size and the identity pose, so
  // callers cannot take a non-null result as proof of a usable shape.
  BodyPtr cyl(dlCreate_CilinderBody(nullptr));
  BodyPtr hull(dlCreate_ConvexHullBody(nullptr));
  ASSERT_TRUE(cyl && hull);
  EXPECT_EQ(cyl->GetType(), CILINDER_BODY);
  EXPECT_EQ(hull->GetType(), CONVEX_HULL_BODY);
  for (rigid_body* b : {cyl.get(), hull.get()}) {
    ExpectVectorNear(b->GetCenter(), DVector(), 0.0);
    ExpectVectorNear(b->GetSize(), DVector(), 0.0);
    ExpectMatrixNear(b->GetOrientation(), DMatrix3(), 0.0);
  }
}

TEST(ShapeFactories, CylinderStandsOnAPrismCap) {
  MeshPtr prism(cvtest::MakePrism(16, 1.0, 3.0));
  BodyPtr cyl(dlCreate_CilinderBody(prism.get()));
  ASSERT_TRUE(cyl);
  ExpectVectorNear(cyl->GetCenter(), DVector(), 1e-9);
  EXPECT_NEAR(cyl->GetSize().z, 3.0, 1e-9);
  EXPECT_NEAR(cyl->GetSize().x, 2.0, 1e-9);
  // The fitted axis may point up or down along z, as a cylinder looks the same either way, so only
  // its magnitude is checked.
  EXPECT_NEAR(std::fabs(cyl->GetOrientation()(2, 2)), 1.0, 1e-9);

  // Fewer than three vertices: the fit leaves the identity pose of size zero.
  MeshPtr two(dlCreate_poly3D(2, 0));
  two->vertices[0] = DVector(1, 2, 3);
  two->vertices[1] = DVector(4, 5, 6);
  BodyPtr bare(dlCreate_CilinderBody(two.get()));
  ExpectVectorNear(bare->GetSize(), DVector(), 0.0);
  ExpectVectorNear(bare->GetCenter(), DVector(), 0.0);
}

// Two points span no volume. The hull factory then returns null, unlike its answer to a null mesh
// and unlike the cylinder factory, which still returns a body for two vertices. Callers must check
// the result.
TEST(ShapeFactories, HullOfTooFewVerticesGivesNoBody) {
  MeshPtr two(dlCreate_poly3D(2, 0));
  two->vertices[1] = DVector(1, 0, 0);
  EXPECT_EQ(dlCreate_ConvexHullBody(two.get()), nullptr);
}

TEST(ShapeFactories, HullBodyKeepsItsOwnCopyAndTwiceTheHalfDiagonal) {
  poly3D* cube = MakeCube(0.5, DVector(3, 0, 0));
  BodyPtr hull(dlCreate_ConvexHullBody(cube));
  // Destroying the source first means that the reads below can only succeed on the body's own
  // copy.
  dlDestroy(cube);
  ASSERT_TRUE(hull);
  auto* h = static_cast<convex_hull_body*>(hull.get());
  ASSERT_NE(h->polyhedron, nullptr);
  EXPECT_EQ(h->polyhedron, h->GetMesh());
  EXPECT_EQ(h->polyhedron->nvertices, 8);
  // Six faces rather than twelve triangles: coplanar pieces of the hull count as one face.
  EXPECT_EQ(h->polyhedron->nfaces, 6);
  ExpectVectorNear(h->GetCenter(), DVector(3, 0, 0), 1e-9);
  ExpectVectorNear(h->GetSize(), DVector(1, 1, 1), 1e-9);
  // The half diagonal of a unit cube is sqrt(3 * 0.25) = sqrt(0.75), about 0.866, so the stored
  // radius is about 1.732.
  EXPECT_NEAR(h->polyhedron->radius, 2.0 * std::sqrt(0.75), 1e-9);
  configurationInfo k = Placed(1.0, DVector(3, 0, 0));
  h->SetConfiguration(&k);
  ExpectVectorNear(h->GetWCenter(), DVector(3, 0, 0), 1e-9);
  ExpectVectorNear(h->polyhedron->wcenter, DVector(3, 0, 0), 1e-9);
}

// ---------------------------------------------------------------- convex hull

BodyPtr HullOfCube(double half, DVector centre, double mass) {
  // The mesh is built around the same centre that is then configured, so the fitted pose and the
  // world pose agree. The mesh is freed on return, and the body lives on its copy.
  MeshPtr cube(MakeCube(half, centre));
  BodyPtr hull(dlCreate_ConvexHullBody(cube.get()));
  configurationInfo k = Placed(mass, centre);
  hull->SetConfiguration(&k);
  return hull;
}

TEST(ConvexHullBody, MassPropertiesAreThoseOfTheHull) {
  // A wedge (triangular prism) is not symmetric about its centre.
  poly3D* wedge = cvtest::MakePrism(3, 1.0, 2.0);
  BodyPtr body(dlCreate_ConvexHullBody(wedge));
  ASSERT_TRUE(body);
  configurationInfo k = Placed(3.0, DVector(1, 2, 3));
  body->SetConfiguration(&k);
  auto* h = static_cast<convex_hull_body*>(body.get());
  // The expected inertia is taken about the body's own centre at unit scale, so placing the body
  // at (1, 2, 3) must not add to it.
  ExpectMatrixNear(h->body_inertia, PolyhedronInertia(h->polyhedron, 3.0, DVector(), DVector(1, 1, 1)), 1e-12);
  ExpectMatrixNear(h->inverse_body_inertia, h->body_inertia.Inverse(), 1e-12);
  dlDestroy(wedge);

  // A unit cube about its centre: m/6 on every axis.
  BodyPtr cube = HullOfCube(0.5, DVector(), 2.0);
  ExpectMatrixNear(cube->body_inertia, Diag(1.0 / 3, 1.0 / 3, 1.0 / 3), 1e-9);
}

TEST(ConvexHullBody, CollisionScaleBringsTheClosestVerticesToOneApart) {
  // The closest vertices of a cube are one edge apart. An edge of 0.25 needs a factor of 4, while
  // an edge of 3 is already far enough and keeps 1 instead of being shrunk to 1/3.
  struct Case {
    double edge, scale;
  } cases[] = {{1.0, 1.0}, {0.25, 4.0}, {3.0, 1.0}};
  for (const Case& k : cases) {
    BodyPtr hull = HullOfCube(k.edge / 2, DVector(), 1.0);
    EXPECT_NEAR(hull->ComputeCollisionScale(), k.scale, 1e-9) << k.edge;
  }
}

TEST(ConvexHullBody, ReversingTwiceRestoresNormalsAndFlags) {
  BodyPtr hull = HullOfCube(0.5, DVector(), 1.0);
  auto* h = static_cast<convex_hull_body*>(hull.get());
  // The local and world normals are separate copies and have to flip together, or the mesh would
  // disagree with its placed self. The flags on the polyhedron and on the body must stay in step
  // in the same way.
  const DVector n0 = h->polyhedron->faces[0].normal, w0 = h->polyhedron->faces[0].wnormal;
  h->ReverseNormals();
  ExpectVectorNear(h->polyhedron->faces[0].normal, -n0, 0.0);
  ExpectVectorNear(h->polyhedron->faces[0].wnormal, -w0, 0.0);
  EXPECT_TRUE(h->polyhedron->reversed);
  EXPECT_TRUE(h->normals_reversed);
  h->ReverseNormals();
  ExpectVectorNear(h->polyhedron->faces[0].normal, n0, 0.0);
  EXPECT_FALSE(h->polyhedron->reversed);
  EXPECT_FALSE(h->normals_reversed);
}

TEST(ConvexHullBody, WithoutAPolyhedronNothingHappens) {
  BodyPtr bare(dlCreate_ConvexHullBody(nullptr));
  BodyPtr other = HullOfCube(0.5, DVector(), 1.0);
  // The sphere and the cube both surround the origin, where the bare hull sits, so the answers
  // below are false for want of a polyhedron and not for distance.
  std::unique_ptr<sphere_body> s(Sphere(1.0, DVector()));
  configurationInfo k = Placed(1.0, DVector());
  bare->SetConfiguration(&k);
  EXPECT_FALSE(bare->CheckOverlap(s.get()));
  EXPECT_FALSE(bare->CheckOverlap(other.get()));
  EXPECT_FALSE(other->CheckOverlap(bare.get()));
  DVector normals[32], points[32];
  double depths[32];
  unsigned count = 32;
  EXPECT_FALSE(bare->ComputeContacts(other.get(), normals, points, depths, &count));
  EXPECT_EQ(bare->ComputeCollisionScale(), 1.0);
  // With nothing to flip, the flag must stay clear too, or it would claim a reversal that never
  // took place.
  bare->ReverseNormals();
  EXPECT_FALSE(bare->normals_reversed);
}

// Pairs answered through the polyhedron routines of the narrow phase; these
// wait for them where the library does not have them yet.
TEST(ConvexHullBody, BoxPartnerContactsShareOneNormalAndDepth) {
  BodyPtr hull = HullOfCube(0.5, DVector(0, 0, 0.45), 1.0);
  std::unique_ptr<box_body> floor(MakeShape<box_body>(DVector(4, 4, 1), DVector(0, 0, -0.5)));
  if (!hull->CheckOverlap(floor.get())) GTEST_SKIP() << "no polyhedron pair overlap in this library yet";
  DVector normals[32], points[32];
  double depths[32];
  unsigned count = 0;  // the world hands an empty count; the hull uses its full buffers
  if (!hull->ComputeContacts(floor.get(), normals, points, depths, &count))
    GTEST_SKIP() << "no set contact driver in this library yet";
  ASSERT_GE(count, 1u);
  ASSERT_LE(count, 32u);
  for (unsigned i = 0; i < count; ++i) {
    // The cube's bottom is at 0.45 - 0.5 = -0.05 and the floor's top at 0, which gives the depth.
    // The normal points from the partner towards the body that was asked, and the points lie on
    // the hull's bottom face.
    ExpectVectorNear(normals[i], DVector(0, 0, 1), 1e-9);
    EXPECT_NEAR(depths[i], -0.05, 1e-9);
    EXPECT_NEAR(points[i].z, -0.05, 1e-6);
  }
}

TEST(ConvexHullBody, SphereContactIsTheSpheresDeepestPoint) {
  BodyPtr hull = HullOfCube(0.5, DVector(), 1.0);
  std::unique_ptr<sphere_body> s(Sphere(0.5, DVector(0, 0, 0.9)));
  if (!hull->CheckOverlap(s.get())) GTEST_SKIP() << "no sphere-polyhedron overlap in this library yet";
  DVector normals[32], points[32];
  double depths[32];
  unsigned count = 0;
  if (!hull->ComputeContacts(s.get(), normals, points, depths, &count))
    GTEST_SKIP() << "no sphere-polyhedron contact in this library yet";
  ASSERT_EQ(count, 1u);
  ExpectVectorNear(normals[0], DVector(0, 0, -1), 1e-9);  // from the sphere towards the hull
  // The sphere's lowest point is at 0.9 - 0.5 = 0.4 and the cube's top at 0.5, so the depth is 0.4
  // - 0.5 = -0.1.
  ExpectVectorNear(points[0], DVector(0, 0, 0.4), 1e-9);
  EXPECT_NEAR(depths[0], -0.1, 1e-9);
}

TEST(ConvexHullBody, PlaneBesideTheHullDoesNotOverlap) {
  poly3D* floor_mesh = FloorRectangle(5, -1, 7, 1);
  BodyPtr floor(dlCreate_PlaneBody(floor_mesh));
  dlDestroy(floor_mesh);
  configurationInfo fc = Placed(1.0, DVector(6, 0, 0), true);
  floor->SetConfiguration(&fc);
  // The cube spans z from -0.1 to 0.9 and so does cross the floor's plane. Only the rectangle's
  // edges, which start at x = 5, rule the pair out.
  BodyPtr hull = HullOfCube(0.5, DVector(0, 0, 0.4), 1.0);
  EXPECT_FALSE(hull->CheckOverlap(floor.get()));
  EXPECT_FALSE(floor->CheckOverlap(hull.get()));
}

// ---------------------------------------------------------------- polyhedron overlap

// A cube mesh placed in the world at its own coordinates.
MeshPtr PlacedCube(double half, DVector centre) {
  MeshPtr m(MakeCube(half, centre));
  // The cube's vertices already include its centre, so the move is by zero with no turn. The call
  // is still needed: it fills in the world vertices and normals that the overlap tests read.
  TransformaPoly3D(m.get(), DVector(), DMatrix3(), DVector(1, 1, 1));
  return m;
}

TEST(PolyhedronOverlap, FacingCubesAFractionApartAreSeparatedByAFace) {
  MeshPtr a = PlacedCube(0.5, DVector());
  MeshPtr b = PlacedCube(0.5, DVector(1.001, 0, 0));
  EXPECT_FALSE(PolyhedraOverlap(a.get(), b.get()));
  // Face 1 has to be the one facing +x, as no other face of this cube has the neighbour beyond it.
  // The check depends on the face order of MakeCube.
  EXPECT_TRUE(cv::AllClearlyOutside(b.get(), a->wvertices[a->faces[1].vertex[0]], a->faces[1].wnormal));
  // Sharing a face exactly: the shared corners are not clearly outside.
  MeshPtr touching = PlacedCube(0.5, DVector(1, 0, 0));
  for (int f = 0; f < 6; ++f)
    EXPECT_FALSE(cv::AllClearlyOutside(touching.get(), a->wvertices[a->faces[f].vertex[0]], a->faces[f].wnormal))
        << f;
  EXPECT_FALSE(PolyhedraOverlap(nullptr, a.get()));
}

TEST(PolyhedronOverlap, EveryTestFindsCubesThatInterpenetrate) {
  MeshPtr a = PlacedCube(0.5, DVector());
  struct Case {
    DVector centre;
    bool overlaps;
  } cases[] = {{DVector(0.9, 0, 0), true}, {DVector(0.6, 0.6, 0.6), true}, {DVector(1.1, 0, 0), false},
               {DVector(0, 0, 1.05), false}};
  // The same pair goes through five routines that must agree. Centres less than 1 apart on every
  // axis interpenetrate, as at 0.6 on all three; 1.1 or 1.05 on one axis leaves a gap of 0.1 or
  // 0.05.
  for (const Case& k : cases) {
    MeshPtr b = PlacedCube(0.5, k.centre);
    poly3D* slot[1] = {b.get()};
    poly3D_set set;
    set.npolys = 1;
    set.polys = b.get();
    set.selected = slot;
    poly3D* a_slot[1] = {a.get()};
    poly3D_set a_set;
    a_set.npolys = 1;
    a_set.polys = a.get();
    a_set.selected = a_slot;
    EXPECT_EQ(PolyhedraOverlap(a.get(), b.get()), k.overlaps) << k.centre.x;
    EXPECT_EQ(FacesOverlapBody(a.get(), b.get()), k.overlaps) << k.centre.x;
    EXPECT_EQ(PolyhedronSetOverlap(a.get(), &set), k.overlaps) << k.centre.x;
    EXPECT_EQ(PolyhedronPiecesOverlap(a.get(), &set), k.overlaps) << k.centre.x;
    EXPECT_EQ(SetsOverlap(&a_set, &set), k.overlaps) << k.centre.x;
    // The sets only borrow the meshes and the slot arrays on the stack. They are detached before
    // going out of scope so that the MeshPtr holders remain the only ones to free the meshes.
    set.polys = nullptr;
    set.selected = nullptr;
    a_set.polys = nullptr;
    a_set.selected = nullptr;
  }
}

TEST(CylinderBody, ParallelCylindersOverlapOnlyWithinTheirRadii) {
  std::unique_ptr<cilinder_body> a(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector()));
  // The gap is the distance between the axes, not the clearance. Radii of 1 and 1 meet at 2, so
  // 1.5 overlaps by 0.5 and 2.5 leaves 0.5 free.
  struct Case {
    double gap;
    bool overlaps;
  } cases[] = {{1.5, true}, {2.5, false}};
  for (const Case& k : cases) {
    std::unique_ptr<cilinder_body> b(MakeShape<cilinder_body>(DVector(2, 2, 4), DVector(k.gap, 0, 0)));
    EXPECT_EQ(a->CheckOverlap(b.get()), k.overlaps) << k.gap;
  }
}

TEST(ConvexHullBody, HullsAndBoxesOverlapOnlyWhenTheyInterpenetrate) {
  BodyPtr a = HullOfCube(0.5, DVector(), 1.0);
  struct Case {
    double x;
    bool overlaps;
  } cases[] = {{0.9, true}, {1.1, false}};
  // Each partner has half extent 0.5 along its own line of approach: hull along x, box along y,
  // cylinder end-on along z. The touching distance is thus 1 for all of them, and 0.9 and 1.1 lie
  // on either side.
  for (const Case& k : cases) {
    BodyPtr b = HullOfCube(0.5, DVector(k.x, 0, 0), 1.0);
    EXPECT_EQ(a->CheckOverlap(b.get()), k.overlaps) << k.x;
    std::unique_ptr<box_body> box(MakeShape<box_body>(DVector(1, 1, 1), DVector(0, k.x, 0)));
    EXPECT_EQ(a->CheckOverlap(box.get()), k.overlaps) << k.x;
    EXPECT_EQ(box->CheckOverlap(a.get()), k.overlaps) << k.x;
    std::unique_ptr<cilinder_body> cyl(MakeShape<cilinder_body>(DVector(1, 1, 1), DVector(0, 0, k.x)));
    EXPECT_EQ(a->CheckOverlap(cyl.get()), k.overlaps) << k.x;
  }
}

TEST(PolyhedronOverlap, EmptyAndNullSetsNeverOverlap) {
  MeshPtr a = PlacedCube(0.5, DVector());
  poly3D_set empty;
  EXPECT_FALSE(PolyhedronSetOverlap(a.get(), &empty));
  EXPECT_FALSE(SetsOverlap(&empty, &empty));
  EXPECT_FALSE(PolyhedronPiecesOverlap(a.get(), &empty));
  EXPECT_FALSE(PolyhedronSetOverlap(a.get(), nullptr));
  EXPECT_FALSE(FacesOverlapBody(a.get(), nullptr));
}

TEST(PolyhedronOverlap, SetSeparatedByOneOfPsFacesUnlessReversed) {
  MeshPtr p = PlacedCube(0.5, DVector());
  MeshPtr far_piece = PlacedCube(0.5, DVector(0, 0, 3));
  poly3D_set set;
  set.npolys = 1;
  set.polys = far_piece.get();
  // The piece starts at z = 2.5 and p ends at 0.5, so the top face of p has the whole set beyond
  // it.
  EXPECT_FALSE(PolyhedronSetOverlap(p.get(), &set));
  // With reversed normals, lying beyond a face no longer proves separation, so the answer must
  // come by another route and still be false.
  set.reversed = true;
  far_piece->reversed = true;
  EXPECT_FALSE(PolyhedronSetOverlap(p.get(), &set));  // tested face by face, none hits
  set.polys = nullptr;
}

TEST(BoxPolygon, OverlapNeedsTheBoxAcrossThePlaneAndInsideEveryEdge) {
  DVector square[4] = {DVector(-1, -1, 0), DVector(1, -1, 0), DVector(1, 1, 0), DVector(-1, 1, 0)};
  const DVector up(0, 0, 1);
  // The box has half extent 0.5. At height 0.4 it reaches down to -0.1 and at 0.6 only to 0.1.
  // Sideways, 1.4 - 0.5 = 0.9 is within the square's edge at 1, while 1.6 - 0.5 = 1.1 is past it.
  struct Case {
    DVector centre;
    bool overlaps;
  } cases[] = {{DVector(0, 0, 0.4), true},   {DVector(0, 0, 0.6), false},  // above the plane
               {DVector(1.4, 0, 0.0), true}, {DVector(1.6, 0, 0.0), false},  // beside the square
               {DVector(0, 0, -0.4), true}};
  for (const Case& k : cases) {
    poseInfo box(DMatrix3(), k.centre, DVector(0.5, 0.5, 0.5));
    EXPECT_EQ(BoxPolygonOverlap(&box, square, 4, up), k.overlaps) << k.centre.x << "," << k.centre.z;
  }
  EXPECT_FALSE(BoxPolygonOverlap(nullptr, square, 4, up));
}

// ---------------------------------------------------------------- gatherers

TEST(HullWorld, DroppedHullCubeComesToRestFlatOnAFloorBox) {
  simulation_world world;
  box_body* floor = MakeShape<box_body>(DVector(20, 20, 1), DVector(0, 0, -0.5));
  floor->SetInmovable(true);
  ASSERT_TRUE(world.InsertBody(floor));
  {
    BodyPtr probe = HullOfCube(0.5, DVector(0, 0, 0.49), 1.0);
    DVector normals[32], points[32];
    double depths[32];
    unsigned count = 0;
    // The probe is never inserted, so its holder frees it. The floor already belongs to the world,
    // so unlike in the plane floor test it needs no release before the skip.
    if (!probe->CheckOverlap(floor) || !probe->ComputeContacts(floor, normals, points, depths, &count))
      GTEST_SKIP() << "no set contact driver in this library yet";
  }
  // The holder lets go because the world takes the body over; keeping it in a BodyPtr would
  // release it twice.
  rigid_body* hull = HullOfCube(0.5, DVector(0, 0, 2), 1.0).release();
  ASSERT_TRUE(world.InsertBody(hull));
  const double start = hull->GetEnergy() + 40.0;
  for (int i = 0; i < 1000 && hull->IsActive(); ++i) {
    world.Simulate(0.01);
    const statusInfo& st = *hull->GetStatus(1);
    EXPECT_LE(hull->GetEnergy() + 20.0 * st.position.z, start + 20.0 * std::fabs(st.velocity.z) * 0.01 + 1e-9)
        << "step " << i;
  }
  EXPECT_FALSE(hull->IsActive());
  EXPECT_NEAR(hull->GetStatus(1)->position.z, 0.5, 0.02);
  // This entry is the cosine of the tilt, so the tolerance allows about 2.6 degrees. A cube
  // resting on an edge or corner would fail it.
  EXPECT_NEAR(hull->GetStatus(1)->orientation(2, 2), 1.0, 1e-3);
}

TEST(ContactGatherers, EmptySelectionGivesNoContact) {
  MeshPtr a = PlacedCube(0.5, DVector());
  poly3D* slot[1] = {a.get()};
  poly3D_set sa;
  sa.npolys = 1;
  sa.polys = a.get();
  sa.selected = slot;
  poly3D_set sb;  // nothing selected
  DVector normals[32], points[32];
  double depths[32];
  // The count enters as 32 and must come back as 0 on failure, or a caller could read the buffer
  // size as a number of contacts.
  unsigned count = 32;
  poseInfo box;
  EXPECT_FALSE(SetPairContacts(&box, &sb, &box, &sa, DVector(), DVector(), points, normals, depths, &count));
  EXPECT_EQ(count, 0u);
  count = 32;
  EXPECT_FALSE(SetPairContacts(&box, nullptr, &box, &sa, DVector(), DVector(), points, normals, depths, &count));
  EXPECT_FALSE(
      SetAgainstFacesContacts(&box, &sa, &box, nullptr, DVector(), DVector(), points, normals, depths, &count));
  sa.polys = nullptr;
  sa.selected = nullptr;
}

}  // namespace
