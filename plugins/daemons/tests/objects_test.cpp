// The daemons' loads on linked objects, through a real rigid body: force,
// torque, activation, and the settings under which a class leaves objects
// alone.

#include "daemons_test_util.h"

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
