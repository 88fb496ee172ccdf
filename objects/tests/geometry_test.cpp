// Geometry services and per-step services of the object node: mass and
// centre of gravity, closest point, boxes, scene scaling, step limits.

#include <cmath>
#include <utility>

#include "objects_test_util.h"
#include "fluid/fluido.h"
#include "scene/daemon.h"

namespace {

using objtest::MakeBody;
using objtest::ObjectsTest;
using objtest::UnitCube;

// Exercises the geometry and per-step services of a body by building small meshes, calling one
// service and comparing the result with numbers worked out by hand. Meshes are staged first and
// become bodies through MakeBody, so vertices, faces, mass and boxes are ready before a test
// touches them. Bodies attached to the node list are left to the fixture, which empties that list
// around a test; unattached ones are deleted by the test that made them. The step length inct is a
// global that the fixture sets back to zero, so a test that needs a step sets it first.
cv::StagedMesh Sheet() {
  cv::StagedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  cv::StagedFace a, b;
  a.corner[0] = 0; a.corner[1] = 1; a.corner[2] = 2;
  b.corner[0] = 0; b.corner[1] = 2; b.corner[2] = 3;
  m.faces = {a, b};
  return m;
}

// Exchanging the first and third corner reverses a triangle's winding and so turns its front side
// round. The mesh is taken by value, which leaves the caller's copy as it was.
cv::StagedMesh Reversed(cv::StagedMesh m) {
  for (cv::StagedFace& f : m.faces) std::swap(f.corner[0], f.corner[2]);
  return m;
}

// A hundredth of its height.
cv::StagedMesh Slab(cv::StagedMesh m) {
  // Only y shrinks, so the unit cube becomes 1 x 0.01 x 1. The factor is positive, so the winding
  // keeps its sense.
  for (Vector& p : m.positions) p.y *= 0.01f;
  return m;
}

TEST_F(ObjectsTest, ClosedBoxWeighsByVolumeOpenSheetByArea) {
  struct Case {
    const char* what;
    cv::StagedMesh mesh;
    Vector offset;
    int method;
    float mass;
    Vector cg;
  };
  // About 55.56: a third of 1 + 1 + 0, the sheet's extents along x, y and z, times its area of 1,
  // times 83.333336.
  const float sheet_mass = (1.0f + 1.0f + 0.0f) * 0.33333334f * 1.0f * 83.333336f;
  // A unit cube weighs 500, so side 2 with volume 8 must weigh 4000. An offset moves the centre of
  // gravity by the same amount and leaves the mass alone.
  const Case cases[] = {
      {"cube", UnitCube(), {0, 0, 0}, CG_VOLUME, 500.0f, {0.5f, 0.5f, 0.5f}},
      {"cube off the origin", UnitCube(), {5, -7, 3}, CG_VOLUME, 500.0f, {5.5f, -6.5f, 3.5f}},
      {"cube of side 2", objtest::Scaled(UnitCube(), 2.0f), {0, 0, 0}, CG_VOLUME, 4000.0f, {1, 1, 1}},
      {"open sheet", Sheet(), {0, 0, 0}, CG_AREA, sheet_mass, {0.5f, 0.5f, 0.0f}},
      // Fronts facing in (a file of the other winding) enclose the same volume.
      {"cube facing in", Reversed(UnitCube()), {2, 2, 2}, CG_VOLUME, 500.0f, {2.5f, 2.5f, 2.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::StagedMesh m = c.mesh;
    // The offset goes into the mesh before the body is built, so it is part of the local
    // coordinates and not a position of the body.
    for (Vector& p : m.positions) p = p + c.offset;
    Body* b = MakeBody(m);
    EXPECT_EQ(b->cg_method, c.method);
    // The tolerance is relative, 0.05 for a mass of 500 and 0.4 for 4000, because a float's
    // rounding error grows with its value.
    EXPECT_NEAR(b->mass, c.mass, c.mass * 1e-4f);
    EXPECT_NEAR(b->cg.x, c.cg.x, 1e-4f);
    EXPECT_NEAR(b->cg.y, c.cg.y, 1e-4f);
    EXPECT_NEAR(b->cg.z, c.cg.z, 1e-4f);
    // The body has not been moved since it was read, so local and world centre agree exactly.
    EXPECT_EQ(b->cg_local.x, b->cg.x);
    // The second moment is symmetric and its inverse undoes it.
    const Matrix product = b->inertia * b->inv_inertia;
    // Indices 0, 5 and 10 are the first three diagonal elements of a matrix stored four to a row.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(product.e[i * 5], 1.0f, 1e-3f);
    delete b;
  }
}

// Which way a mesh's normals face, whichever way its file wound it and
// wherever it stands; a sheet has no inside and keeps its normals.
TEST_F(ObjectsTest, NormalsPointingIntoAClosedMeshAreTold) {
  struct Case {
    const char* what;
    cv::StagedMesh mesh;
    Vector offset;
    bool inwards;
  };
  const Case cases[] = {
      {"cube", UnitCube(), {0, 0, 0}, false},
      {"cube facing in", Reversed(UnitCube()), {0, 0, 0}, true},
      {"cube far off the origin", UnitCube(), {1000, -500, 2000}, false},
      {"cube facing in far off the origin", Reversed(UnitCube()), {1000, -500, 2000}, true},
      {"thin slab facing in", Slab(Reversed(UnitCube())), {3, 3, 3}, true},
      {"sheet", Sheet(), {4, 5, 6}, false},
      {"sheet wound the other way", Reversed(Sheet()), {4, 5, 6}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::StagedMesh m = c.mesh;
    for (Vector& p : m.positions) p = p + c.offset;
    Body* b = MakeBody(m);
    EXPECT_EQ(b->NormalsPointInwards(), c.inwards);
    delete b;
  }
}

TEST_F(ObjectsTest, ObjectsWithoutFacesOrVolumeStayFinite) {
  // The first mesh is entirely empty; the second has two vertices and no faces, so it has extents
  // but neither area nor volume to divide by.
  for (cv::StagedMesh m : {cv::StagedMesh{}, cv::StagedMesh{{{1, 2, 3}, {4, 5, 6}}, {}}}) {
    Body* b = MakeBody(m);
    EXPECT_TRUE(std::isfinite(b->mass));
    EXPECT_TRUE(std::isfinite(b->cg.x) && std::isfinite(b->cg.y) && std::isfinite(b->cg.z));
    // Two hundredths of the smallest extent: the two points lie 3 apart on each axis, giving 0.06.
    // Without vertices there is no extent and 0.02 is used.
    EXPECT_FLOAT_EQ(b->collision_distance, b->nv == 0 ? 0.02f : 0.06f);
    for (float e : b->inv_inertia.e) EXPECT_TRUE(std::isfinite(e));
    delete b;
  }
}

TEST_F(ObjectsTest, CollisionDistanceFollowsTheSmallestExtent) {
  Body* cube = MakeBody(objtest::Scaled(UnitCube(), 10.0f));
  EXPECT_FLOAT_EQ(cube->collision_distance, 0.2f);
  Body* sheet = MakeBody(Sheet());
  // The sheet's z extent is 0, which would give a distance of 0; the value falls back to 0.02
  // instead.
  EXPECT_FLOAT_EQ(sheet->collision_distance, 0.02f);
  delete cube;
  delete sheet;
}

// The weights u and v belong to corners 0 and 1, and corner 2 gets the remaining 1 - u - v. With u
// = 0.75 and v = 0.25 on the triangle below, the point is 0.75 * (0,0,0) + 0.25 * (1,0,0) =
// (0.25,0,0).
struct ClosestCase {
  const char* what;
  Vector point;
  // Face index handed in as a starting guess. -1 means no guess, and an index beyond the body's
  // faces must be tolerated.
  int hint;
  int face;
  float u, v;
  Vector closest;
  float distance;
};

TEST_F(ObjectsTest, ClosestPointAndBarycentricWeights) {
  // One triangle (0,0,0), (1,0,0), (0,1,0).
  cv::StagedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  cv::StagedFace f;
  f.corner[0] = 0; f.corner[1] = 1; f.corner[2] = 2;
  m.faces = {f};
  Body* b = MakeBody(m);
  const float third = 1.0f / 3.0f;
  const ClosestCase cases[] = {
      {"above the middle", {third, third, 2}, -1, 0, third, third, {third, third, 0}, 2.0f},
      {"beyond corner 0", {-1, -1, 0}, -1, 0, 1, 0, {0, 0, 0}, std::sqrt(2.0f)},
      {"beyond corner 2", {0, 3, 0}, -1, 0, 0, 0, {0, 1, 0}, 2.0f},
      {"beyond corner 1", {3, -1, 0}, -1, 0, 0, 1, {1, 0, 0}, std::sqrt(5.0f)},
      {"beside edge 0-1", {0.25f, -1, 0}, -1, 0, 0.75f, 0.25f, {0.25f, 0, 0}, 1.0f},
      {"beside edge 1-2", {1, 1, 0}, -1, 0, 0, 0.5f, {0.5f, 0.5f, 0}, std::sqrt(0.5f)},
      {"beside edge 0-2", {-1, 0.5f, 0}, -1, 0, 0.5f, 0, {0, 0.5f, 0}, 1.0f},
      {"a hint from a larger object", {third, third, 1}, 7, 0, third, third, {third, third, 0}, 1.0f},
  };
  for (const ClosestCase& c : cases) {
    SCOPED_TRACE(c.what);
    Vector p = c.point, out;
    // The face argument works both ways: the hint goes in and the face found comes out.
    int face = c.hint;
    // Weights lie between 0 and 1 and a distance is never negative, so -5 shows up any output that
    // was not written.
    float u = -5, v = -5, d = -5;
    ASSERT_TRUE(b->CalculateClosest(p, face, u, v, out, d));
    EXPECT_EQ(face, c.face);
    EXPECT_NEAR(u, c.u, 1e-5f);
    EXPECT_NEAR(v, c.v, 1e-5f);
    EXPECT_NEAR(out.x, c.closest.x, 1e-5f);
    EXPECT_NEAR(out.y, c.closest.y, 1e-5f);
    EXPECT_NEAR(out.z, c.closest.z, 1e-5f);
    EXPECT_NEAR(d, c.distance, 1e-5f);
  }
  delete b;

  // Beyond corner 0 of an obtuse triangle the foot falls across the edges
  // 0-2 and 0-1 at once: the nearest point lies inside edge 0-1 (at 9/13),
  // not at corner 0, where edge 0-2 would end.
  m.positions = {{0, 0, 0}, {-3, -2, 0}, {1, 2, 0}};
  b = MakeBody(m);
  Vector p(-1, -3, 0), out;
  int face = -1;
  float u = 0, v = 0, d = 0;
  ASSERT_TRUE(b->CalculateClosest(p, face, u, v, out, d));
  // Along edge 0-1, direction (-3,-2), the point projects to (3 + 6) / 13 = 9/13, which is the
  // weight of corner 1. Along edge 0-2, direction (1,2), it projects to -7/5, which clamps to
  // corner 0 at distance sqrt(10), about 3.16. The edge 0-1 answer is nearer, about 1.94.
  EXPECT_NEAR(u, 4.0f / 13.0f, 1e-5f);
  EXPECT_NEAR(v, 9.0f / 13.0f, 1e-5f);
  EXPECT_NEAR(out.x, -27.0f / 13.0f, 1e-5f);
  EXPECT_NEAR(out.y, -18.0f / 13.0f, 1e-5f);
  EXPECT_NEAR(d, std::sqrt(637.0f) / 13.0f, 1e-5f);
  delete b;
}

TEST_F(ObjectsTest, ClosestSearchCoversEveryFaceWhateverTheHint) {
  Body* cube = MakeBody(UnitCube());
  // Just outside the top; the answer is one of the two top faces (2, 3).
  for (int hint : {-1, 0, 1, 3, 11, 12, 40}) {
    SCOPED_TRACE(hint);
    // The cube's faces are 0 to 11, so the hints 12 and 40 lie outside them, while 0, 1 and 11
    // name faces that are not the nearest. None of them may change the answer.
    Vector p(0.25f, 0.75f, 1.5f), out;
    int face = hint;
    float u = 0, v = 0, d = 0;
    ASSERT_TRUE(cube->CalculateClosest(p, face, u, v, out, d));
    EXPECT_TRUE(face == 2 || face == 3) << face;
    EXPECT_NEAR(d, 0.5f, 1e-5f);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
  }
  // An object without faces finds nothing and leaves the outputs alone.
  Body* empty = MakeBody(cv::StagedMesh{});
  Vector p(1, 2, 3), out(9, 9, 9);
  int face = 4;
  float u = 7, v = 7, d = 0;
  // The call returns true even when there is no face, and the distance does change, to about
  // 31623. A caller has to recognise this case by the distance or the untouched face, not by the
  // return value.
  EXPECT_TRUE(empty->CalculateClosest(p, face, u, v, out, d));
  EXPECT_EQ(face, 4);
  EXPECT_FLOAT_EQ(out.x, 9.0f);
  EXPECT_FLOAT_EQ(d, std::sqrt(1e9f));
  delete cube;
  delete empty;
}

TEST_F(ObjectsTest, BoxesOfAnEmptyObjectAndAMovedObject) {
  Body* empty = MakeBody(cv::StagedMesh{});
  Vector lo, hi;
  // The empty box is inside out, minimum above maximum, so it cannot be mistaken for a box around
  // the origin.
  empty->CalculateBBOXglobal(lo, hi);
  EXPECT_FLOAT_EQ(lo.x, 1e9f);
  EXPECT_FLOAT_EQ(hi.z, -1e9f);
  delete empty;

  Body* cube = MakeBody(UnitCube());
  cube->position = Vector(10, 0, 0);
  // Order matters: the matrix takes up the new position, the world vertices are computed with it,
  // and the box is then taken over those vertices.
  cube->UpdateStaticMatrix();
  cube->UpdateGlobalVertices();
  cube->CalculateBBOXglobal();
  EXPECT_FLOAT_EQ(cube->bbox_min.world.x, 10.0f);
  EXPECT_FLOAT_EQ(cube->bbox_max.world.x, 11.0f);
  // Corner order: (min x, min y, min z), (max, min, min), ..., (min, max, max).
  EXPECT_FLOAT_EQ(cube->bbox_corners[1].world.x, 11.0f);
  EXPECT_FLOAT_EQ(cube->bbox_corners[7].world.z, 1.0f);
  // Faces carry boxes of their own, which have to follow the move as well.
  EXPECT_FLOAT_EQ(cube->faces[0].box_min.x, 10.0f);
  delete cube;
}

TEST_F(ObjectsTest, ScalingTheSceneScalesObjects) {
  auto* b = MakeBody(UnitCube());
  // ScaleBodies is given no body and works on the scene, so the body must be in the node list to
  // be reached.
  b->AttachToList();
  const float mass = b->mass;
  const double area = b->faces[0].area;
  const Vector v6 = b->vertices[6].local;
  const float distance = b->collision_distance;
  ScaleBodies(2.0f);
  // With a factor of 2, lengths double, areas grow by 4 and mass, which follows volume, by 8: 500
  // becomes 4000.
  EXPECT_FLOAT_EQ(b->mass, mass * 8.0f);
  EXPECT_DOUBLE_EQ(b->faces[0].area, area * 4.0);
  EXPECT_FLOAT_EQ(b->vertices[6].local.x, v6.x * 2.0f);
  EXPECT_FLOAT_EQ(b->collision_distance, distance * 2.0f);
  EXPECT_FLOAT_EQ(b->cg.x, 1.0f);
  EXPECT_FLOAT_EQ(b->bbox_max.local.y, 2.0f);
}

TEST_F(ObjectsTest, FastVerticesShortenTheStep) {
  Body* b = MakeBody(UnitCube());
  b->dynamics = true;
  for (float speed : {20.0f, 10.0f}) {
    b->velocity = Vector(speed, 0, 0);
    b->CalculateRigidVelocities();
    // LimitInct changes this global in place, so it is set again for each speed.
    inct = 0.01f;
    b->LimitInct();
    // At speed 20 a step of 0.01 would move a vertex 0.2, and halving the step brings that to 0.1.
    // At speed 10 the travel is already 0.1 and the step stays.
    EXPECT_FLOAT_EQ(inct, speed == 20.0f ? 0.005f : 0.01f);
  }
  // Spinning about the centre of gravity: vertices move at |w x r|.
  b->velocity = Vector();
  b->angular_velocity = Vector(0, 0, 2);
  b->CalculateRigidVelocities();
  // Only the part of r across the z axis counts, sqrt(0.5) for a cube corner, so the speed is 2 *
  // 0.7071, about 1.414. For vertex 0 the cross product gives (-2 * -0.5, 2 * -0.5, 0) = (1, -1,
  // 0).
  EXPECT_NEAR(b->max_speed, 2.0f * std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(b->vertices[0].velocity.x, 1.0f, 1e-6f);   // r = (-0.5, -0.5, -0.5)
  EXPECT_NEAR(b->vertices[0].velocity.y, -1.0f, 1e-6f);
  delete b;
}

TEST_F(ObjectsTest, VertexVelocitiesFromTheLastStep) {
  Body* b = MakeBody(UnitCube());
  b->vertices[0].world = Vector(1, 0, 0);
  b->vertices[0].velocity = Vector(3, 3, 3);
  inct = 0.0f;
  b->CalculateVertexVelocities(true);  // no step yet: untouched
  EXPECT_FLOAT_EQ(b->vertices[0].velocity.x, 3.0f);
  inct = 0.5f;
  b->CalculateVertexVelocities(true);
  // The vertex went from x = 0 to x = 1 in 0.5, hence 2. This also shows that the call with a zero
  // step left the previous position at 0; had it stored 1, the result would be 0.
  EXPECT_FLOAT_EQ(b->vertices[0].velocity.x, 2.0f);
  EXPECT_FLOAT_EQ(b->vertices[0].previous.x, 1.0f);
  b->CalculateVertexVelocities(false);
  // The call before stored the current position as the previous one, so an unmoved vertex now has
  // velocity 0.
  EXPECT_FLOAT_EQ(b->vertices[0].velocity.x, 0.0f);
  delete b;
}

// Adds exactly 1 to the force per call, so force.x counts how many daemons acted.
class PushDaemon : public Daemon {
 public:
  int GetLinkTypes() override { return NT_OBJECT | NT_EMITTER; }
  void Affect(Body* body) override { body->force.x += 1.0f; }
};

TEST_F(ObjectsTest, LinkedEnabledDaemonsPushTheObject) {
  auto* b = MakeBody(UnitCube());
  b->AttachToList();
  auto* on = new PushDaemon;
  auto* off = new PushDaemon;
  // Attached daemons belong to the scene and are deleted with it, so the test does not delete
  // them.
  on->AttachToList();
  off->AttachToList();
  off->enabled = false;
  b->AddRefNode(on);
  b->AddRefNode(off);
  // A leftover force that must be cleared first: the result is 1 and 0, where adding to it would
  // give 6 and 5.
  b->force = Vector(5, 5, 5);
  b->ApplyDaemons();
  EXPECT_FLOAT_EQ(b->force.x, 1.0f);
  EXPECT_FLOAT_EQ(b->force.y, 0.0f);
}

TEST_F(ObjectsTest, SceneDataObjectsWithLockedAnimationRefuseTransforms) {
  Body* b = MakeBody(UnitCube());
  // The same move succeeds before source and lock are set, so the refusals below come from those
  // two.
  EXPECT_TRUE(b->Move(Vector(1, 0, 0)));
  b->source = OS_SD;
  b->lock_animation = true;
  const Vector before = b->position;
  EXPECT_FALSE(b->Move(Vector(1, 0, 0)));
  EXPECT_FALSE(b->Rotate(Vector(10, 0, 0)));
  EXPECT_FALSE(b->Scale(Vector(2, 2, 2)));
  // A refused transform must leave the position exactly as it was, not only return false.
  EXPECT_EQ(b->position, before);
  b->subsel_mode = 1;
  // The size follows the selection mode: 12 faces in mode 1, 8 vertices in mode 2, nothing in mode
  // 0.
  EXPECT_EQ(b->GetSubSize(), 12);
  b->subsel_mode = 2;
  EXPECT_EQ(b->GetSubSize(), 8);
  b->subsel_mode = 0;
  EXPECT_EQ(b->GetSubSize(), 0);
  delete b;
}

TEST_F(ObjectsTest, TextureValueReadsTheRedByte) {
  Body* b = MakeBody(UnitCube());
  // Without an image the answer is -1, which a texel cannot give, since red values map to 0 to 1.
  EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(0.5f, 0.5f, 0)), -1.0f);
  b->texture_width = 2;
  b->texture_height = 1;
  // Two texels of three bytes, red first. The 9s fill the other channels, so reading a wrong byte
  // would give about 0.035 and not 0 or 1.
  b->texture_pixels = new uint8_t[6]{0, 9, 9, 255, 9, 9};
  // 0.25 * 2 = 0.5 falls in texel 0, and 0.75 * 2 = 1.5 in texel 1.
  EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(0.25f, 0.5f, 0)), 0.0f);
  EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(0.75f, 0.5f, 0)), 1.0f);
  // Outside the image the border texel answers.
  EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(7.0f, -3.0f, 0)), 1.0f);
  // Converting NaN to an integer is undefined in C++, so such coordinates need handling before
  // they become a texel index.
  EXPECT_FLOAT_EQ(b->GetTextureValue(Vector(NAN, NAN, 0)), 0.0f);
  delete b;
}

TEST_F(ObjectsTest, ReversedNormalsPointInward) {
  Body* b = MakeBody(UnitCube());
  b->ReverseNormals();
  // Recomputes the world normals so that they follow the reversed base normals; both are checked
  // below.
  b->CalculateFaceGlobalNormals();
  const Vector centre(0.5f, 0.5f, 0.5f);
  for (int i = 0; i < b->nf; ++i) {
    // Centroid minus centre points out of the cube, so a negative product means the normal faces
    // in.
    EXPECT_LT(b->faces[i].normal * (b->faces[i].centroid - centre), 0.0f);
    EXPECT_LT(b->faces[i].base_normal * (b->faces[i].centroid - centre), 0.0f);
  }
  delete b;
}

}  // namespace

namespace {

using objtest::ObjectsTest;

// Kind 0 fills the inside and the vertices, 1 only the inside, 2 only the vertices.
struct FillCase {
  int kind;
  bool volume;    // particles inside
  bool vertices;  // one particle per vertex
};

TEST_F(ObjectsTest, FillingPutsParticlesInsideAndOnVertices) {
  for (const FillCase c : {FillCase{0, true, true}, FillCase{1, true, false}, FillCase{2, false, true}}) {
    SCOPED_TRACE(c.kind);
    Body* cube = objtest::MakeBody(objtest::UnitCube());
    Fluido fluid(nullptr);
    fluid.spacing = 0.1f;
    cube->FillObject(&fluid, Vector(1, 1, 1), 0.0f, 2, c.kind);
    int inside = 0, corners = 0;
    for (Particula* p = fluid.First(); p; p = p->next) {
      const Vector& x = p->position;
      // Exact comparison works because the cube is not moved and its corners are exactly 0 or 1; a
      // particle placed on a vertex has the same coordinates.
      const bool corner = (x.x == 0 || x.x == 1) && (x.y == 0 || x.y == 1) && (x.z == 0 || x.z == 1);
      corners += corner;
      EXPECT_TRUE(x.x >= 0 && x.x <= 1 && x.y >= 0 && x.y <= 1 && x.z >= 0 && x.z <= 1);
      inside += !corner;
    }
    // Exactly 8 also rules out a second particle on the same vertex.
    EXPECT_EQ(corners, c.vertices ? 8 : 0);
    if (c.volume)
      EXPECT_GT(inside, 100);
    else
      EXPECT_EQ(inside, 0);
    delete cube;
  }
}

TEST_F(ObjectsTest, FillingStopsAtTheFluidsCapacityAndAtTooCoarseGrids) {
  Body* cube = objtest::MakeBody(objtest::UnitCube());
  Fluido fluid(nullptr);
  fluid.spacing = 0.1f;
  // Far below what spacing 0.1 yields in a unit cube, so the limit is reached in the middle of
  // filling. The particles made up to then are kept.
  fluid.max_particles = 20;
  cube->FillObject(&fluid, Vector(1, 1, 1), 0.0f, 0, 0);
  EXPECT_EQ(fluid.count, 20);
  // Stops the test here if no message came, since back() on an empty vector is undefined.
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back(), "Maximum number particles reached");
  Fluido coarse(nullptr);
  coarse.spacing = 0.6f;  // one grid line per side
  cube->FillObject(&coarse, Vector(1, 1, 1), 0.0f, 1, 0);
  // A grid this coarse is refused with a message and creates no particles at all.
  EXPECT_EQ(coarse.count, 0);
  EXPECT_EQ(host.boxes.back(), "Need more resolution for particle sampling\nSet a higher density");
  delete cube;
  // An object without geometry has nothing to fill.
  Body* empty = objtest::MakeBody(cv::StagedMesh{});
  Fluido none(nullptr);
  none.spacing = 0.1f;
  empty->FillObject(&none, Vector(1, 1, 1), 0.0f, 2, 0);
  EXPECT_EQ(none.count, 0);
  delete empty;
}

}  // namespace
