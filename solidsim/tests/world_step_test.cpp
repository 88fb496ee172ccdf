#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "solidsim/body_factories.h"
#include "solidsim/contact_system.h"
#include "solidsim/limits.h"
#include "body_scenes.h"
#include "sphere_fixtures.h"
#include "test_bodies.h"

namespace {

using cvtest::MakeSphere;
using cvtest::SphereParams;

// Linear velocity along the line of centres of a pair.
double AlongX(rigid_body* b) { return b->GetStatus(1)->velocity.x; }

// The pairs the last collision check recorded on the bodies, each once.
std::set<std::pair<rigid_body*, rigid_body*>> RecordedPairs(const std::vector<rigid_body*>& bodies) {
  std::set<std::pair<rigid_body*, rigid_body*>> pairs;
  for (rigid_body* b : bodies) {
    const rigid_body::collisionInfo& r = *b->GetColiStatus();
    for (int k = 0; k < r.count; ++k) pairs.insert({std::min(b, r.partner[k]), std::max(b, r.partner[k])});
  }
  return pairs;
}

class WorldTest : public ::testing::Test {
 protected:
  simulation_world world;

  template <class Body = sphere_body>
  Body* Add(const SphereParams& s) {
    Body* b = MakeSphere<Body>(s);
    EXPECT_TRUE(world.InsertBody(b));
    return b;
  }

  // The pairs the sweep records among `bodies`; checking every pair must
  // record the same.
  std::set<std::pair<rigid_body*, rigid_body*>> SweptPairs(const std::vector<rigid_body*>& bodies) {
    world.ResetCollisions(0.01);
    world.CheckForCollisions(CHECK_CONTACTS);
    const auto swept = RecordedPairs(bodies);
    world.ResetCollisions(0.01);
    world.CheckForInterCollisions(CHECK_CONTACTS);
    EXPECT_EQ(RecordedPairs(bodies), swept);
    return swept;
  }
};

TEST_F(WorldTest, NoTimeMovesNothing) {
  rigid_body* b = Add({.velocity = DVector(1, 0, 0)});
  for (double dt : {0.0, -0.04}) {
    EXPECT_EQ(world.Simulate(dt), 0.0);
    EXPECT_EQ(b->GetStatus(1)->position.x, 0.0);
    EXPECT_EQ(b->GetStatus(1)->velocity.z, 0.0);
  }
}

TEST_F(WorldTest, WithoutTheAdaptiveSwitchOneSubStepTakesTheWholeStep) {
  world.DisableAirFriction();
  rigid_body* b = Add({});
  EXPECT_EQ(world.Simulate(0.04), 0.04);
  // One sub-step of gravity: v = g dt, x = (0 + v) dt / 2.
  EXPECT_NEAR(b->GetStatus(1)->velocity.z, -0.4, 1e-12);
  EXPECT_NEAR(b->GetStatus(1)->position.z, -0.008, 1e-12);
}

TEST_F(WorldTest, SafeStepBoundsTravelToTheWorldRadius) {
  EXPECT_EQ(world.ComputeSafeSimulationTime(), cv::kLargestFloat);
  Add({.radius = 0.5});
  EXPECT_EQ(world.ComputeSafeSimulationTime(), cv::kLargestFloat);  // at rest
  Add({.radius = 2, .position = DVector(10, 0, 0), .velocity = DVector(0, 4, 0)});
  EXPECT_DOUBLE_EQ(world.ComputeSafeSimulationTime(), 0.5);
  Add({.radius = 0.5, .position = DVector(-10, 0, 0), .velocity = DVector(1000, 0, 0)});
  EXPECT_DOUBLE_EQ(world.ComputeSafeSimulationTime(), 0.001);
  Add({.radius = 0.5, .position = DVector(-20, 0, 0), .velocity = DVector(0, 0, 1e5)});
  EXPECT_DOUBLE_EQ(world.ComputeSafeSimulationTime(), 0.001);  // floor
}

// A slab travels at most half its thickness in a sub-step, not its radius:
// stepped by its radius, a box of a couple of centimetres dropped its own
// size onto a plane body passed through it between two checks.
TEST_F(WorldTest, SafeStepBoundsASlabsTravelToHalfItsThickness) {
  rigid_body* slab = cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(0.04, 0.04, 0.01)), DVector(),
                                        DMatrix3(), 1.0, false, cvscene::Material{});
  ASSERT_TRUE(world.InsertBody(slab));
  slab->GetStatus(1)->velocity = DVector(0, 0, -2);
  EXPECT_DOUBLE_EQ(world.ComputeSafeSimulationTime(), 0.005 / 2);
}

// Two free spheres meeting head-on, without gravity or air.
class HeadOnTest : public WorldTest {
 protected:
  void SetUp() override {
    world.DisableGravity();
    world.DisableAirFriction();
  }
};

TEST_F(HeadOnTest, CollisionsConserveMomentumAndScaleTheApproachByRestitution) {
  struct Case {
    double m1, m2, v1, v2, e;
  } cases[] = {
      {1, 1, 1, -1, 1.0},  // equal masses, elastic: velocities exchange
      {1, 1, 2, 0, 1.0},
      {1, 3, 1, -1, 0.5},
      {2, 1, 1, 0, 0.0},  // perfectly inelastic: no relative normal speed afterwards
  };
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    rigid_body* a = Add({.mass = c.m1, .position = DVector(-0.999, 0, 0), .velocity = DVector(c.v1, 0, 0),
                         .restitution = c.e});
    rigid_body* b = Add({.mass = c.m2, .position = DVector(0.999, 0, 0), .velocity = DVector(c.v2, 0, 0),
                         .restitution = c.e});
    const double p0 = c.m1 * c.v1 + c.m2 * c.v2;
    const double e0 = c.m1 * c.v1 * c.v1 + c.m2 * c.v2 * c.v2;
    world.Simulate(0.001);
    const double va = AlongX(a), vb = AlongX(b);
    EXPECT_NEAR(c.m1 * va + c.m2 * vb, p0, 1e-9);
    EXPECT_NEAR(vb - va, c.e * (c.v1 - c.v2), 1e-9) << "m " << c.m1 << "/" << c.m2 << " e " << c.e;
    EXPECT_LE(c.m1 * va * va + c.m2 * vb * vb, e0 + 1e-9);
    // A central impact sets nothing spinning.
    EXPECT_NEAR(a->GetStatus(1)->angular_velocity.CuadModulo(), 0.0, 1e-18);
    world.CalculateMomentun();
    EXPECT_NEAR(world.GetMomentumLineal().x, p0, 1e-9);
  }
}

TEST_F(HeadOnTest, SeparatingPairsAreNeitherRecordedNorChanged) {
  rigid_body* a = Add({.position = DVector(-0.999, 0, 0), .velocity = DVector(-1, 0, 0), .restitution = 1});
  rigid_body* b = Add({.position = DVector(0.999, 0, 0), .velocity = DVector(1, 0, 0), .restitution = 1});
  world.ResetCollisions(0.01);
  EXPECT_EQ(world.CheckBodiesCollision(a, b, CHECK_CONTACTS), NO_COLLISION);
  EXPECT_EQ(a->GetColiStatus()->count, 0);
  EXPECT_EQ(world.contact_count, 0);
  // Mode 0 only reports the overlap.
  EXPECT_EQ(world.CheckBodiesCollision(a, b, CHECK_OVERLAP), RESTING_CONTACT);
  EXPECT_EQ(a->GetColiStatus()->count, 0);
  world.Simulate(0.01);
  EXPECT_NEAR(AlongX(a), -1.0, 1e-12);
  EXPECT_NEAR(AlongX(b), 1.0, 1e-12);
}

TEST_F(HeadOnTest, ARecordedPairHoldsMirroredNormalsOnBothBodies) {
  rigid_body* a = Add({.position = DVector(-0.999, 0, 0), .velocity = DVector(1, 0, 0)});
  rigid_body* b = Add({.position = DVector(0.999, 0, 0), .velocity = DVector(-1, 0, 0)});
  world.ResetCollisions(0.01);
  ASSERT_EQ(world.CheckBodiesCollision(a, b, CHECK_CONTACTS), COLLISION);
  const rigid_body::collisionInfo& ra = *a->GetColiStatus();
  const rigid_body::collisionInfo& rb = *b->GetColiStatus();
  ASSERT_EQ(ra.count, 1);
  ASSERT_EQ(rb.count, 1);
  EXPECT_EQ(ra.partner[0], b);
  EXPECT_EQ(rb.partner[0], a);
  EXPECT_NEAR(ra.normal[0].x, -1.0, 1e-12);  // from b towards a
  EXPECT_NEAR(rb.normal[0].x, 1.0, 1e-12);
  EXPECT_EQ(world.contact_count, 1);
  // Asked again in the same sub-step, the pair answers from its record.
  EXPECT_EQ(world.CheckBodiesCollision(a, b, CHECK_CONTACTS), COLLISION);
  EXPECT_EQ(ra.count, 1);
  world.ResolveCollisions(0.01);
  // Resolved, the pair stays a contact for the resting passes of the sub-step.
  EXPECT_EQ(ra.state[0], RESTING_CONTACT);
  EXPECT_EQ(rb.state[0], RESTING_CONTACT);
}

TEST_F(HeadOnTest, FrictionNeverExceedsMuTimesTheNormalImpulse) {
  // A glancing blow on a fixed sphere: the normal approach is 1 (along -z
  // relative to the contact), sliding 3 along x.
  struct Case {
    double mu, e;
  } cases[] = {{0.0, 0.0}, {0.1, 0.0}, {0.3, 0.0}, {0.3, 0.5}, {5.0, 0.0}};
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    Add({.radius = 1, .restitution = 1.0, .immovable = true});
    rigid_body* s = Add({.radius = 1, .position = DVector(0, 0, 1.999), .velocity = DVector(3, 0, -1),
                         .restitution = c.e, .friction = c.mu});
    world.Simulate(0.001);
    const double dvx = 3.0 - s->GetStatus(1)->velocity.x;
    EXPECT_GE(dvx, -1e-9);
    // The normal impulse cancels the approach and reverses it by e: (1 + e) m |u.n|.
    const double bound = c.mu * (1.0 + c.e);
    EXPECT_LE(dvx, bound + 1e-9) << c.mu << " " << c.e;
    // A light touch (mu 0.1) is bounded by Coulomb's law, not stuck.
    if (c.mu == 0.1) {
      EXPECT_NEAR(dvx, bound, 1e-6);
    }
    if (c.mu == 0.0) {
      EXPECT_NEAR(s->GetStatus(1)->angular_velocity.CuadModulo(), 0.0, 1e-18);
    } else {
      EXPECT_GT(s->GetStatus(1)->angular_velocity.CuadModulo(), 0.0);
    }
  }
}

TEST_F(HeadOnTest, AMovingObstacleHandsOnItsMotionAndKeepsItsOwn) {
  rigid_body* wall = Add({.radius = 1, .mass = 1, .position = DVector(1.999, 0, 0), .immovable = true});
  wall->SetCoefficientOfRestitution(1.0);
  // An animated obstacle: the host gives it its motion after insertion.
  wall->GetStatus(0)->velocity = wall->GetStatus(1)->velocity = DVector(-2, 0, 0);
  rigid_body* ball = Add({.radius = 1, .restitution = 1});
  world.Simulate(0.001);
  // Bounced off a wall moving at -2 with e = 1: -4.
  EXPECT_NEAR(AlongX(ball), -4.0, 1e-9);
  EXPECT_NEAR(wall->GetStatus(1)->velocity.x, -2.0, 1e-30);
  EXPECT_NEAR(wall->GetMass(), 1.0, 1e-12);  // its own mass is given back
}

TEST_F(HeadOnTest, ExtractionAgainstARestingFloorMovesOnlyTheBodyBackAlongItsPath) {
  rigid_body* floor = Add({.radius = 1, .immovable = true});
  rigid_body* ball = Add({.radius = 1, .position = DVector(0.05, 0, 1.5)});
  // The ball came from above within this sub-step.
  ball->GetStatus(0)->position = DVector(0.05, 0, 2.2);
  const DMatrix3 turn_before = ball->GetStatus(1)->orientation;
  DVector normals[32], points[32];
  double depths[32];
  unsigned count = 0;
  ASSERT_TRUE(ball->ComputeContacts(floor, normals, points, depths, &count));
  world.ResolveExtractionBody2Body(ball, floor, points, normals, depths, static_cast<int>(count));
  const DVector x = ball->GetStatus(1)->position;
  EXPECT_GT(x.z, 1.5);
  EXPECT_LE(x.z, 2.2);
  // Pushed out along the normal, but not sideways beyond where it came from.
  EXPECT_EQ(x.x, 0.05);
  EXPECT_NEAR(x.Modulo(), 2.0, 1e-3);
  cvtest::ExpectMatrixNear(ball->GetStatus(1)->orientation, turn_before, 0.0);
  EXPECT_EQ(floor->GetStatus(1)->position.z, 0.0);

  // Neither body moved in the sub-step: nothing says which one to push.
  ball->GetStatus(0)->position = ball->GetStatus(1)->position = DVector(0, 0, 1.5);
  count = 0;
  ASSERT_TRUE(ball->ComputeContacts(floor, normals, points, depths, &count));
  world.ResolveExtractionBody2Body(ball, floor, points, normals, depths, static_cast<int>(count));
  EXPECT_EQ(ball->GetStatus(1)->position.z, 1.5);
}

// A sphere dropped on a fixed sphere straight below it.
class DropTest : public WorldTest {};

TEST_F(DropTest, BouncesWithTheRestitutionEnergyNeverGrowsAndItComesToRest) {
  for (double e : {0.3, 0.5}) {
    world.DeleteAllBodies();
    // The pair bounces with the smaller of the two restitutions.
    Add({.radius = 1, .restitution = 1.0, .immovable = true});
    rigid_body* ball = Add({.radius = 0.5, .position = DVector(0, 0, 3.0), .restitution = e});
    const double dt = 0.01;
    // Mechanical energy, counted as the library does (twice the kinetic) plus 2 m g h.
    auto energy = [&] {
      const statusInfo& s = *ball->GetStatus(1);
      return ball->GetEnergy() + 2.0 * 10.0 * s.position.z;
    };
    double highest = energy();
    double impact_speed = 0.0, rebound_speed = 0.0;
    double previous_vz = 0.0;
    int steps = 0;
    for (; steps < 2000 && ball->IsActive(); ++steps) {
      world.Simulate(dt);
      const double vz = ball->GetStatus(1)->velocity.z;
      if (rebound_speed == 0.0 && previous_vz < 0.0 && vz > 0.0) {
        impact_speed = -previous_vz;
        rebound_speed = vz;
      }
      previous_vz = vz;
      // Never more energy than the start, up to one step of gravity's work.
      EXPECT_LE(energy(), highest + 2.0 * 10.0 * std::fabs(vz) * dt + 1e-9) << "step " << steps;
    }
    ASSERT_GT(impact_speed, 0.0);
    // The rebound is e times the impact speed, within one step of gravity.
    EXPECT_NEAR(rebound_speed, e * impact_speed, 10.0 * dt + 1e-9) << e;
    EXPECT_FALSE(ball->IsActive()) << "still awake after " << steps << " steps";
    const DVector x = ball->GetStatus(1)->position;
    EXPECT_NEAR(x.z, 1.5, 0.02);
    EXPECT_NEAR(x.x, 0.0, 1e-12);
    EXPECT_NEAR(x.y, 0.0, 1e-12);
    EXPECT_EQ(world.GetNumberActiveBodies(), 0);
  }
}

TEST_F(DropTest, ARestingStackStaysPut) {
  world.DisableAirFriction();
  // The resting passes settle the whole stack every step, so it does not
  // move and falls asleep, whatever the step.
  struct Case {
    double dt;
    bool sleeps;
    double drift;
  } cases[] = {{0.002, true, 1e-12}, {0.01, true, 1e-12}};
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    Add({.radius = 1, .immovable = true});
    rigid_body* lower = Add({.radius = 1, .position = DVector(0, 0, 2.0)});
    rigid_body* upper = Add({.radius = 1, .position = DVector(0, 0, 4.0)});
    for (int i = 0; i < 500; ++i) {
      world.Simulate(c.dt);
      ASSERT_NEAR(lower->GetStatus(1)->position.z, 2.0, c.drift) << "dt " << c.dt << " step " << i;
      ASSERT_NEAR(upper->GetStatus(1)->position.z, 4.0, c.drift) << "dt " << c.dt << " step " << i;
    }
    EXPECT_EQ(lower->GetStatus(1)->position.x, 0.0);
    EXPECT_EQ(upper->GetStatus(1)->position.y, 0.0);
    EXPECT_EQ(world.GetNumberActiveBodies() == 0, c.sleeps) << c.dt;
  }
}

TEST_F(DropTest, ASleeperOnARestingFloorIsNotTestedUntilTheFloorMoves) {
  rigid_body* floor = Add({.radius = 1, .immovable = true});
  rigid_body* ball = Add({.radius = 1, .position = DVector(0, 0, 1.9995)});
  ball->DeActivate();
  world.ResetCollisions(0.01);
  EXPECT_EQ(world.CheckForWallCollisions(CHECK_CONTACTS), NO_COLLISION);
  EXPECT_EQ(ball->GetColiStatus()->count, 0);

  floor->GetStatus(1)->velocity = DVector(0, 0, 1);  // animated upwards
  world.ResetCollisions(0.01);
  EXPECT_NE(world.CheckForWallCollisions(CHECK_CONTACTS), NO_COLLISION);
  EXPECT_EQ(ball->GetColiStatus()->count, 1);
}

// A crate at rest on a 3 m slab its host moves at 1 m/s (sinking, rising)
// or turns at 45 degrees in half a second, the world called once a frame at
// 30 frames a second, or in as many calls as its safe step asks for, for
// 20 frames: a carried slab goes along within the world's call and the
// crate lies on it once it is carried (a sinking slab lets it go at first);
// on the turning slab it ends where a run of 100 calls a frame puts it. A
// slab the host does not carry stays where the host put it.
TEST(CarriedWallTest, WhatRestsOnACarriedWallGoesWithIt) {
  struct Case {
    const char* what;
    DVector velocity;
    double spin;
    bool carried;
  };
  const double turn = (std::acos(-1.0) / 4) / 0.5;
  const Case cases[] = {{"sinking", DVector(0, 0, -1), 0, true},
                        {"rising", DVector(0, 0, 1), 0, true},
                        {"turning", DVector(), turn, true},
                        {"not carried", DVector(0, 0, -1), 0, false}};
  const double frame = 1.0 / 30.0;
  // The crate's end after 30 frames.
  auto run = [&](const Case& c, int calls, DVector* slab_at) {
    simulation_world world;
    world.EnableAdaptativeTime();
    world.SetGravity(DVector(0, 0, -9.8));
    const cvscene::Material m{0.6, 0.0};
    rigid_body* slab =
        cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(3, 3, 0.2)), DVector(0, 0, -0.1), DMatrix3(), 1.0, true, m);
    rigid_body* crate =
        cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(0.4, 0.4, 0.4)), DVector(-0.9, -0.3, 0.2), DMatrix3(), 1.0, false, m);
    world.InsertBody(slab);
    world.InsertBody(crate);
    for (int f = 0; f < 30; ++f) {
      const bool moving = f < 20;
      slab->GetStatus(1)->velocity = moving ? c.velocity : DVector();
      slab->SetAngularVelocity(DVector(0, 0, moving ? c.spin : 0.0));
      slab->SetAllStatusTo(1);
      slab->carried = c.carried && moving;
      for (double left = frame; left > 0.0;) {
        double sub = calls > 0 ? frame / calls : left;
        const double safe = world.ComputeSafeSimulationTime();
        if (calls == 0 && safe < left) sub = left / std::ceil(left / safe * (1.0 - 1e-9));
        world.Simulate(sub);
        left = left - sub < 1e-12 ? 0.0 : left - sub;
      }
      // Once a crate let go by the slab starting to sink has caught it up.
      if (c.carried && c.spin == 0.0 && f >= 10 && moving) {
        const double top = slab->GetStatus(1)->position.z + 0.1;
        EXPECT_NEAR(crate->GetStatus(1)->position.z - 0.2, top, 1e-3) << c.what << " at frame " << f;
      }
    }
    *slab_at = slab->GetStatus(1)->position;
    return crate->GetStatus(1)->position;
  };
  for (const Case& c : cases) {
    DVector slab_at;
    const DVector once = run(c, 1, &slab_at);
    if (!c.carried) {
      EXPECT_EQ(slab_at.z, -0.1) << c.what;
      continue;
    }
    EXPECT_NEAR(slab_at.z, -0.1 + c.velocity.z * 20 * frame, 1e-9) << c.what;
    if (c.spin == 0.0) continue;
    DVector fine_at;
    const DVector fine = run(c, 100, &fine_at);
    const DVector stepped = run(c, 0, &slab_at);
    EXPECT_LT((stepped - fine).Modulo(), 0.01) << c.what << ": a call a frame ends " << (once - fine).Modulo() << " m off";
  }
}

// A 6 m slab its host spins up evenly to 2 rad/s over a second and on at
// that speed for two more, the world called in as many calls a frame as its
// safe step asks for (30 frames a second), carrying 0.4 m crates (friction
// 0.6) set at rest on it: one and a low stack of two 1 m from its axis,
// where the pull that takes them round, omega^2 r = 4 m/s^2, is below what
// friction gives (5.9 m/s^2), and one 2 m out, where it is not (8 m/s^2).
// Those held go round at the slab's speed where they lie, the upper crate
// of the stack on the lower one, and neither creeps at the full speed; the
// one 2 m out slides off outwards. (Taken along the tangent of its circle at
// each sub-step, a held crate crept outwards by some 2 cm a second; and the
// upper crate of the stack, touching no wall, fell asleep as it went round
// and was left behind to fall off.)
TEST(CarriedWallTest, WhatFrictionHoldsOnATurningWallGoesRoundWhereItLies) {
  simulation_world world;
  world.EnableAdaptativeTime();
  world.SetGravity(DVector(0, 0, -9.8));
  const cvscene::Material m{0.6, 0.0};
  rigid_body* slab =
      cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(6, 6, 0.2)), DVector(0, 0, -0.1), DMatrix3(), 1.0, true, m);
  world.InsertBody(slab);
  struct Crate {
    const char* what;
    DVector at;
    rigid_body* body = nullptr;
  };
  Crate crates[] = {{"the crate 1 m out", DVector(1, 0, 0.2)},
                    {"the lower crate of the stack", DVector(-1, 0, 0.1)},
                    {"the upper crate of the stack", DVector(-1, 0, 0.3)},
                    {"the crate 2 m out", DVector(0, 2, 0.2)}};
  for (Crate& c : crates) {
    const double height = c.at.z < 0.15 || c.at.z > 0.25 ? 0.2 : 0.4;
    c.body = cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(0.4, 0.4, height)), c.at, DMatrix3(), 1.0,
                                false, m);
    world.InsertBody(c.body);
  }
  auto radius = [](const rigid_body* b) { return std::hypot(b->status[1].position.x, b->status[1].position.y); };
  const double frame = 1.0 / 30.0, full = 2.0;
  double at_full[4] = {};
  for (int f = 0; f < 90; ++f) {
    const double spin = f < 30 ? full * (f + 0.5) / 30 : full;
    slab->SetAngularVelocity(DVector(0, 0, spin));
    slab->SetAllStatusTo(1);
    slab->carried = true;
    for (double left = frame; left > 0.0;) {
      const double safe = world.ComputeSafeSimulationTime();
      const double sub = safe < left ? left / std::ceil(left / safe * (1.0 - 1e-9)) : left;
      world.Simulate(sub);
      left = left - sub < 1e-12 ? 0.0 : left - sub;
    }
    if (f == 29)
      for (int k = 0; k < 4; ++k) at_full[k] = radius(crates[k].body);
  }
  for (int k = 0; k < 3; ++k) {
    const Crate& c = crates[k];
    const statusInfo& s = c.body->status[1];
    const double r = radius(c.body);
    EXPECT_NEAR(r, 1.0, 0.005) << c.what;
    EXPECT_NEAR(r, at_full[k], 5e-4) << c.what << " crept at full speed";
    EXPECT_NEAR(s.velocity.Modulo(), full * r, 0.01 * full * r) << c.what;
    EXPECT_NEAR(s.position.z, c.at.z, 1e-3) << c.what;
  }
  EXPECT_NEAR(radius(crates[2].body), radius(crates[1].body), 1e-3) << "the upper crate on the lower";
  EXPECT_GT(radius(crates[3].body), 2.3) << crates[3].what;
}

// Time to contact fixed by the test, counting how often it is asked.
class TimedSphere : public sphere_body {
 public:
  static inline double time_to_contact = 0.01;
  static inline int asked = 0;
  double EstimateNextCollindingPointWithBody(rigid_body*, DVector&) override {
    ++asked;
    return time_to_contact;
  }
};

TEST_F(WorldTest, AdaptiveSubStepsFollowTheTimeToContactAndItsFloor) {
  world.EnableAdaptativeTime();
  world.DisableGravity();
  world.DisableAirFriction();
  struct Case {
    double estimate;
    double dt;
    int min_asks;
  } cases[] = {{0.01, 0.04, 8}, {1e-6, 0.001, 20}, {1.0, 0.04, 2}};
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    TimedSphere::time_to_contact = c.estimate;
    TimedSphere::asked = 0;
    // Touching and sliding together, so they stay awake and in contact.
    Add<TimedSphere>({.position = DVector(0, 0, 0), .velocity = DVector(0, 1, 0)});
    Add<TimedSphere>({.position = DVector(1.9995, 0, 0), .velocity = DVector(0, 1, 0)});
    EXPECT_NEAR(world.Simulate(c.dt), c.dt, 1e-15);
    // Each body of the touching pair asks once per sub-step; the floor is 1e-4.
    EXPECT_GE(TimedSphere::asked, c.min_asks) << c.estimate;
    EXPECT_LE(TimedSphere::asked, c.min_asks + 2) << c.estimate;
  }
}

TEST_F(WorldTest, SweepAndSplitFindTheSamePairsAsTestingAllPairs) {
  world.DisableGravity();
  // A loose cloud on a lattice with a few touching pairs.
  std::vector<rigid_body*> bodies;
  // Far from the origin, so that a body placed by its centre offset
  // instead of its world centre lands on the wrong side.
  for (int i = 0; i < 60; ++i) {
    const double x = 100.0 + (i % 10) * 2.5 + ((i % 7) == 0 ? -0.6 : 0.0);
    const double y = (i / 10) * 2.5;
    bodies.push_back(Add({.radius = 1, .position = DVector(x, y, 0.1 * (i % 3)),
                          .velocity = DVector(i % 2 ? 1 : -1, 0, 0)}));
  }
  // Elongated bodies (placed by their boxes) touching spheres on the far side.
  for (int row = 0; row < 6; row += 2) {
    rigid_body* rod = new sphere_body();
    rod->SetSize(DVector(4, 1, 1));
    rod->SetCenter(DVector(124.0, row * 2.5, 0.0));
    configurationInfo c{};
    c.mass = 1;
    c.scale = DVector(1, 1, 1);
    c.position = DVector(124.0, row * 2.5, 0.0);
    rod->SetConfiguration(&c);
    ASSERT_TRUE(world.InsertBody(rod));
    bodies.push_back(rod);
  }
  auto recorded = [&] { return RecordedPairs(bodies); };
  world.ResetCollisions(0.01);
  world.CheckForCollisions(CHECK_CONTACTS);
  const auto swept = recorded();
  const int swept_tests = world.pool.pair_tests;
  world.ResetCollisions(0.01);
  world.pool.ClearHeap();
  world.SceneTree(bodies.data(), static_cast<int>(bodies.size()));
  EXPECT_EQ(recorded(), swept);
  const int split_tests = world.pool.pair_tests;
  world.ResetCollisions(0.01);
  world.CheckForInterCollisions(CHECK_CONTACTS);
  EXPECT_EQ(recorded(), swept);
  EXPECT_FALSE(swept.empty());
  EXPECT_LT(split_tests, 63 * 62 / 2);
  EXPECT_LT(swept_tests, split_tests);
  int rods_touching = 0;
  for (size_t i = 60; i < bodies.size(); ++i) rods_touching += bodies[i]->GetColiStatus()->count;
  EXPECT_GT(rods_touching, 0);
}

// Sub-step after sub-step the sweep starts from its last order: rows of
// bodies level with each other (equal starts) that pass through one another
// still give every pair that testing all pairs gives.
TEST_F(WorldTest, SweepFindsEveryPairWhileBodiesPassEachOther) {
  world.DisableGravity();
  std::vector<rigid_body*> bodies;
  for (int i = 0; i < 40; ++i) bodies.push_back(Add({.radius = 1, .position = DVector((i % 10) * 3.0, (i / 10) * 1.5, 0)}));
  auto recorded = [&] { return RecordedPairs(bodies); };
  size_t touching = 0;
  for (int step = 0; step < 30; ++step) {
    for (int i = 0; i < 40; ++i) {
      // Alternate rows drift opposite ways, at three speeds.
      const double drift = step * ((i / 10) % 2 ? 0.5 : -0.5) * (1 + i % 3);
      bodies[i]->GetStatus(1)->position.x = (i % 10) * 3.0 + drift;
      bodies[i]->Compute_WCenter();
      // Placed, not moved: the pair checks push nothing apart.
      bodies[i]->SetAllStatusTo(1);
    }
    world.ResetCollisions(0.01);
    world.CheckForCollisions(CHECK_CONTACTS);
    const auto swept = recorded();
    world.ResetCollisions(0.01);
    world.CheckForInterCollisions(CHECK_CONTACTS);
    EXPECT_EQ(recorded(), swept) << "step " << step;
    touching += swept.size();
  }
  EXPECT_GT(touching, 30u);
}

TEST_F(WorldTest, SweepFindsEveryPairOfStackedBodies) {
  world.DisableGravity();
  // Columns of balls on a lattice in all three directions, neighbours
  // touching across, along and up, each column leaning its own way.
  std::vector<rigid_body*> bodies;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 5; ++k) {
        const double lean = 0.05 * ((i * 4 + j) % 5) * k;
        bodies.push_back(Add({.radius = 1, .position = DVector(1.9 * i + lean, 1.9 * j - lean, 1.9 * k)}));
      }
    }
  }
  const auto swept = SweptPairs(bodies);
  EXPECT_GT(swept.size(), bodies.size());
}

// With most bodies asleep the sweep gathers the pairs of the awake ones
// only, looking both ways along its axis from each: it finds every pair
// with an awake body that testing all pairs finds. Resting balls and boxes
// turned a little, in lattices whose neighbours overlap.
TEST_F(WorldTest, SweepFindsEveryPairOfTheFewAwakeAmongSleepers) {
  world.DisableGravity();
  cvscene::Lcg rng(11);
  for (bool boxes : {false, true}) {
    world.DeleteAllBodies();
    std::vector<rigid_body*> bodies;
    const double pitch = boxes ? 1.02 : 1.9;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
          const DVector at(pitch * i + 0.03 * k, pitch * j - 0.02 * i, pitch * k);
          if (boxes) {
            DMatrix3 turn;
            AxisAngleToMatrix(turn, Normaliza(DVector(rng.Next() - 0.5, rng.Next() - 0.5, rng.Next() - 0.5)),
                              0.2 * rng.Next());
            bodies.push_back(cvscene::AddBox(world, at, turn));
          } else {
            bodies.push_back(Add({.radius = 1, .position = at}));
          }
        }
      }
    }
    int awake = 0;
    for (size_t b = 0; b < bodies.size(); ++b) {
      if (b % 9 == 4) {
        ++awake;
      } else {
        bodies[b]->DeActivate();
      }
    }
    const auto swept = SweptPairs(bodies);
    EXPECT_GT(swept.size(), static_cast<size_t>(2 * awake)) << (boxes ? "boxes" : "balls");
    for (const auto& [a, b] : swept) EXPECT_TRUE(a->IsActive() || b->IsActive());
  }
}

// Box bodies are told apart by their own boxes before any pair check:
// pairs of boxes turned every way and only just touching, across a face,
// an edge or a corner, are all still checked.
TEST_F(WorldTest, SweepFindsEveryPairOfTurnedBoxesThatBarelyTouch) {
  world.DisableGravity();
  cvscene::Lcg rng(5);
  std::vector<rigid_body*> bodies;
  const int kPairs = 24;
  for (int i = 0; i < kPairs; ++i) {
    const DVector at(6.0 * (i % 6), 6.0 * (i / 6), 0.0);
    rigid_body* a = cvscene::AddBox(world, at, cvscene::RandomTurn(rng));
    rigid_body* b = cvscene::AddBox(world, at, cvscene::RandomTurn(rng));
    const DVector dir = Normaliza(DVector(rng.Next() - 0.5, rng.Next() - 0.5, rng.Next() - 0.5));
    auto place = [&](double d) {
      b->GetStatus(1)->position = at + dir * d;
      b->SetAllStatusTo(1);
      b->Compute_WCenter();
    };
    double lo = 0.0, hi = 2.0;
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      place(mid);
      (a->CheckOverlap(b) ? lo : hi) = mid;
    }
    // A tenth of a millimetre short of the farthest along dir that b
    // still overlaps a.
    place(lo - 1e-4);
    ASSERT_TRUE(a->CheckOverlap(b) && b->CheckOverlap(a));
    bodies.push_back(a);
    bodies.push_back(b);
  }
  const auto swept = SweptPairs(bodies);
  EXPECT_EQ(swept.size(), static_cast<size_t>(kPairs));
}

TEST_F(WorldTest, SplitLeavesTestTheExpectedNumberOfPairs) {
  world.DisableGravity();
  struct Case {
    const char* what;
    int n;
    double spacing;
    int pair_tests;
  } cases[] = {
      {"two bodies: one leaf", 2, 3.0, 2},
      {"six at one centre: every body on both sides, one leaf", 6, 0.0, 18},
      // Ten in a row along x split 5 | 5; each five split 3 | 3 around the
      // middle one, which crosses its plane: four leaves of three.
      {"ten in a row", 10, 3.0, 4 * (3 * 3 / 2)},
  };
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    std::vector<rigid_body*> bodies;
    for (int i = 0; i < c.n; ++i) bodies.push_back(Add({.radius = 1, .position = DVector(c.spacing * i, 0, 0)}));
    world.ResetCollisions(0.01);
    world.pool.ClearHeap();
    world.SceneTree(bodies.data(), c.n);
    EXPECT_EQ(world.pool.pair_tests, c.pair_tests) << c.what;
    EXPECT_EQ(world.pool.chunk_count, 0) << c.what;
  }
}

}  // namespace

namespace {

using cvtest::FloorMesh;

configurationInfo Placed(double mass, DVector position, double restitution, bool immovable) {
  configurationInfo c{};
  c.mass = mass;
  c.position = position;
  c.scale = DVector(1, 1, 1);
  c.restitution = restitution;
  c.inmovable = immovable;
  return c;
}

TEST(WorldOfFactoryBodies, ABallFromAMeshSettlesOnAPlaneFloor) {
  simulation_world world;
  poly3D* floor_mesh = FloorMesh(10.0);
  rigid_body* floor = dlCreate_PlaneBody(floor_mesh);
  ASSERT_NE(floor, nullptr);
  configurationInfo fc = Placed(1.0, DVector(), 0.5, true);
  floor->SetConfiguration(&fc);
  dlDestroy(floor_mesh);
  ASSERT_TRUE(world.InsertBody(floor));

  poly3D* cube = cvtest::MakeCube(0.5, DVector(0, 0, 3));
  rigid_body* ball = dlCreate_SphereBody(cube);
  ASSERT_NE(ball, nullptr);
  configurationInfo bc = Placed(1.0, DVector(0, 0, 3), 0.5, false);
  ball->SetConfiguration(&bc);
  dlDestroy(cube);
  ASSERT_TRUE(world.InsertBody(ball));
  const double r = std::sqrt(0.75);  // the cube's enclosing sphere
  EXPECT_NEAR(ball->GetWRadio(), r, 1e-9);

  double highest = ball->GetEnergy() + 20.0 * ball->GetStatus(1)->position.z;
  bool bounced = false;
  for (int i = 0; i < 1000 && ball->IsActive(); ++i) {
    world.Simulate(0.01);
    const statusInfo& s = *ball->GetStatus(1);
    bounced = bounced || s.velocity.z > 0.5;
    const double e = ball->GetEnergy() + 20.0 * s.position.z;
    EXPECT_LE(e, highest + 20.0 * std::fabs(s.velocity.z) * 0.01 + 1e-9) << "step " << i;
  }
  EXPECT_TRUE(bounced);
  EXPECT_FALSE(ball->IsActive());
  EXPECT_NEAR(ball->GetStatus(1)->position.z, r, 0.02);
  EXPECT_NEAR(ball->GetStatus(1)->position.x, 0.0, 1e-9);
}

}  // namespace

namespace {

// A cube of side 2 standing on its four bottom corners, with one contact
// entry against partner b.
struct CornerContacts {
  DVector normals[4];
  DVector points[4];
  CornerContacts(DVector centre, int n) {
    const double xy[4][2] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}};  // opposite corners first
    for (int i = 0; i < n; ++i) {
      normals[i] = DVector(0, 0, 1);
      points[i] = centre + DVector(xy[i][0], xy[i][1], -1);
    }
  }
};

TEST(ContactResponse, CornersShareTheImpulseWithoutSpinningTheBody) {
  simulation_world world;
  world.DisableFriction();
  // A diagonally dominant system is solved by over-relaxation, which stops
  // once its squared residuals sum to 1e-5: the impulses are that close.
  const double tol = 1e-3;
  // Two opposite corners give a regular system; four corners a dependent
  // one whose spare row must be removed before it is solved.
  for (int n : {2, 4}) {
    for (bool movable_partner : {false, true}) {
      auto* a = cvtest::MakeBody(1.0, DVector(2, 2, 2), DVector(0, 0, 1), DVector(0.3, 0, -1));
      auto* b = cvtest::MakeBody(1.0, DVector(2, 2, 2), DVector(0, 0, -1), DVector(0, 0, 0));
      b->SetInmovable(!movable_partner);
      CornerContacts c(DVector(0, 0, 1), n);
      ASSERT_TRUE(a->AddCollision(c.normals, c.points, n, COLLISION, b));
      if (movable_partner) {
        world.ResolveCollisionsBody2Body(a, 0);
        // Equal masses, e = 0: both end with the mean normal velocity.
        EXPECT_NEAR(a->GetStatus(1)->velocity.z, -0.5, tol) << n;
        EXPECT_NEAR(b->GetStatus(1)->velocity.z, -0.5, tol) << n;
        EXPECT_NEAR(a->GetStatus(1)->velocity.z + b->GetStatus(1)->velocity.z, -1.0, 1e-12) << "momentum";
      } else {
        world.ResolveCollisionsBody2InmovableBody(a, 0);
        EXPECT_NEAR(a->GetStatus(1)->velocity.z, 0.0, tol) << n;
      }
      EXPECT_NEAR(a->GetStatus(1)->velocity.x, 0.3, 1e-12);  // no friction: sliding kept
      EXPECT_NEAR(a->GetStatus(1)->angular_velocity.Modulo(), 0.0, tol) << n;
      EXPECT_EQ(a->GetColiStatus()->state[0], RESTING_CONTACT);
      delete a;
      delete b;
    }
  }
}

TEST(ContactResponse, RestingPairsThatSeparateAreLeftAlone) {
  simulation_world world;
  auto* a = cvtest::MakeBody(1.0, DVector(2, 2, 2), DVector(0, 0, 1), DVector(0.3, 0, 0.5));
  auto* b = cvtest::MakeBody(1.0, DVector(2, 2, 2), DVector(0, 0, -1), DVector(0, 0, 0));
  CornerContacts c(DVector(0, 0, 1), 4);
  ASSERT_TRUE(a->AddCollision(c.normals, c.points, 4, RESTING_CONTACT, b));
  a->SetCoefficientOfFriction(1.0);
  world.ResolveContactBody2Body(a, 0);
  EXPECT_EQ(a->GetStatus(1)->velocity.x, 0.3);
  EXPECT_EQ(a->GetStatus(1)->velocity.z, 0.5);
  EXPECT_EQ(b->GetStatus(1)->velocity.z, 0.0);
  EXPECT_EQ(a->GetColiStatus()->state[0], RESTING_CONTACT);
  delete a;
  delete b;
}

}  // namespace
