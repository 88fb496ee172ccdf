// The daemons' loads on linked objects, through a real rigid body: force,
// torque, activation, and the settings under which a class leaves objects
// alone.

#include "daemons_test_util.h"
#include "objects/dynamics_setup.h"
#include "objects/rigid_world.h"
#include "solidsim/simulation_world.h"

namespace daemontest {
namespace {

using ObjectLoads = DaemonsTest;

TEST_F(ObjectLoads, GravityWeighsTheObjectOrPushesAtTheDaemon) {
  Daemon* g = Make(kGravity);
  Body* b = MakeObject(2.0f, Vector(5, 5, 5));
  g->Affect(b);
  ExpectVectorNear(Force(b), Vector(0, -19.6f, 0));
  ExpectVectorNear(Torque(b), Vector());
  EXPECT_TRUE(b->rigid->IsActive());

  // The box bound does not apply to objects.
  Set<int32_t>(g, 455, 1);
  b->rigid->ResetExternalForces();
  g->Affect(b);
  ExpectVectorNear(Force(b), Vector(0, -19.6f, 0));

  // "Push": the force itself, not weighted, applied at the daemon's
  // position, 1 to the side of the body's centre: it turns the object.
  Set<int32_t>(g, 455, 3);
  Place(g, Vector(1, 0, 0));
  Body* pushed = MakeObject(2.0f, Vector());
  g->Affect(pushed);
  ExpectVectorNear(Force(pushed), Vector(0, -9.8f, 0));
  ExpectVectorNear(Torque(pushed), Vector(0, 0, -9.8f));
  EXPECT_TRUE(pushed->rigid->IsActive());
}

TEST_F(ObjectLoads, VortexTurnsObjectsWithTheClassicLaw) {
  Daemon* v = Make(kVortex);
  Set<int32_t>(v, 123, 3);  // attenuation and central strength do not apply
  Set(v, 114, 4.0f);
  Body* b = MakeObject(1.0f, Vector(2, 0, 0));
  v->Affect(b);
  ExpectVectorNear(Force(b), Vector(0, 0, 1.0f / 3.0f));
  ExpectVectorNear(Torque(b), Vector());
  EXPECT_TRUE(b->rigid->IsActive());

  Set<uint8_t>(v, 455, 1);
  Set(v, 210, 1.5f);
  Body* far = MakeObject(1.0f, Vector(2, 0, 0));
  v->Affect(far);
  ExpectVectorNear(Force(far), Vector());
  EXPECT_FALSE(far->rigid->IsActive());

  Set<uint8_t>(v, 455, 0);
  Set<int32_t>(v, 102, 2);
  Body* core = MakeObject(1.0f, Vector(0, 0, 0.5f));
  v->Affect(core);
  // t = (0, 0, 0.5) x (0, 1, 0) = (-0.5, 0, 0), d = 0.5 inside the core of 1.
  ExpectVectorNear(Force(core), Vector(-0.5f, 0, 0));
}

TEST_F(ObjectLoads, AttractorPullsObjectsOnlyWithForceAffect) {
  Daemon* a = Make(kAttractor);
  Body* b = MakeObject(3.0f, Vector(3, 0, 0));
  a->Affect(b);
  ExpectVectorNear(Force(b), Vector(-3.0f / 4.0f * 5.0f / 4.0f, 0, 0));

  Set<int32_t>(a, 102, 3);  // outside the planet the pull falls off squared
  Body* planet = MakeObject(3.0f, Vector(0, 2, 0));
  a->Affect(planet);
  ExpectVectorNear(Force(planet), Vector(0, -0.8f, 0));
  Body* inner = MakeObject(3.0f, Vector(0, 0.25f, 0));
  a->Affect(inner);
  ExpectVectorNear(Force(inner), Vector(0, -2.5f, 0));

  Set<int32_t>(a, 102, 2);
  Body* axial = MakeObject(3.0f, Vector(3, 0, 0));
  a->Affect(axial);
  EXPECT_FALSE(axial->rigid->IsActive());
  ExpectVectorNear(Force(axial), Vector());

  Set<int32_t>(a, 102, 1);
  Set<int32_t>(a, 101, 1);
  Body* velocity_mode = MakeObject(3.0f, Vector(3, 0, 0));
  a->Affect(velocity_mode);
  EXPECT_FALSE(velocity_mode->rigid->IsActive());

  Set<int32_t>(a, 101, 4);
  Set<uint8_t>(a, 455, 1);  // boundary 1
  Body* outside = MakeObject(3.0f, Vector(3, 0, 0));
  a->Affect(outside);
  EXPECT_FALSE(outside->rigid->IsActive());
}

TEST_F(ObjectLoads, DragSlowsObjectsLinearly) {
  Daemon* d = Make(kDragForce);
  Set<uint8_t>(d, 455, 1);  // bounds, limit and shield do not apply
  Set(d, 450, 0.01f);
  Set(d, 128, 0.001f);
  Body* b = MakeObject(7.0f, Vector(50, 0, 0), Vector(1, 2, 0));
  d->Affect(b);
  ExpectVectorNear(Force(b), Vector(-0.1f, -0.2f, 0));
  EXPECT_TRUE(b->rigid->IsActive());
}

// An object node holding an axis-aligned box mesh of the given half sizes
// around centre, in the node list, with its rigid body built and inserted
// into the program's world as the dynamics set-up does.
Body* BoxObject(const char* name, Vector centre, Vector half, bool locked) {
  auto* b = new Body();
  b->nv = 8;
  b->vertices = new Vertex[8];
  for (int i = 0; i < 8; ++i)
    b->vertices[i].world = centre + Vector((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y,
                                           (i & 4) ? half.z : -half.z);
  static const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  static const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  b->nf = 12;
  b->faces = new Face[12];
  for (int f = 0; f < 6; ++f) {
    const int tri[2][3] = {{quads[f][0], quads[f][1], quads[f][2]}, {quads[f][0], quads[f][2], quads[f][3]}};
    for (int t = 0; t < 2; ++t) {
      Face& face = b->faces[2 * f + t];
      for (int k = 0; k < 3; ++k) {
        face.index[k] = tri[t][k];
        face.v[k] = &b->vertices[tri[t][k]];
      }
      face.normal = Vector(normals[f][0], normals[f][1], normals[f][2]);
    }
  }
  std::snprintf(b->name, sizeof b->name, "%s", name);
  b->cg = centre;
  b->AttachToList();
  MakeDynamic(b, DT_BOX, 2.0f, locked);
  return b;
}

TEST_F(ObjectLoads, AnObjectFallsWhereTheGravityDaemonPullsAndRestsOnAStaticObject) {
  Body* floor = BoxObject("floor", Vector(0, -1, 0), Vector(3, 0.25f, 3), true);
  Body* box = BoxObject("box", Vector(0.2f, 1, -0.1f), Vector(0.5f, 0.5f, 0.5f), false);
  ASSERT_NE(floor->rigid, nullptr);
  ASSERT_NE(box->rigid, nullptr);
  const DVector start = box->rigid->GetStatus(1)->position;
  auto step = [box] {
    box->rigid->ResetExternalForces();
    box->ApplyDaemons();
    RigidWorld().Simulate(0.01);
  };

  // The world pulls nothing by itself: without a daemon the object stays.
  for (int i = 0; i < 20; ++i) step();
  const DVector still = box->rigid->GetStatus(1)->position;
  EXPECT_NEAR((still - start).Modulo(), 0.0, 1e-12);

  box->AddRefNode(Make(kGravity));
  double lowest = start.y;
  for (int i = 0; i < 400; ++i) {
    step();
    lowest = std::fmin(lowest, box->rigid->GetStatus(1)->position.y);
  }
  const DVector rest = box->rigid->GetStatus(1)->position;
  // Straight down the scene's -Y onto the floor's top face (y = -0.75).
  EXPECT_NEAR(rest.x, start.x, 1e-3);
  EXPECT_NEAR(rest.z, start.z, 1e-3);
  EXPECT_NEAR(rest.y, -0.25, 5e-3);
  EXPECT_GT(lowest, -0.25 - 0.01);
  EXPECT_NEAR(box->rigid->GetStatus(1)->velocity.Modulo(), 0.0, 1e-3);
  EXPECT_NEAR(floor->rigid->GetStatus(1)->position.y, -1.0, 1e-12);

  // Out of the world before the fixture deletes the nodes.
  floor->DestroyRigidBody();
  box->DestroyRigidBody();
}

TEST_F(ObjectLoads, FieldsWithoutAnObjectLawAndObjectsWithoutABody) {
  Body* b = MakeObject(1.0f, Vector(1, 0, 0), Vector(1, 0, 0));
  for (int id : {kWind, kNoiseField, kCoriolis, kLimbo}) {
    Make(id)->Affect(b);
    EXPECT_FALSE(b->rigid->IsActive()) << id;
  }
  auto* bare = new Body();
  bodies_.push_back(bare);
  for (int id : {kGravity, kVortex, kAttractor, kDragForce}) Make(id)->Affect(bare);
}

}  // namespace
}  // namespace daemontest
