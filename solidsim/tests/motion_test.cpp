#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"
#include "solidsim/src/axis_angle.h"
#include "test_bodies.h"

namespace {

using cvtest::MakeBody;
using cvtest::ProbeBody;

// One sub-step as the world runs it: force of the step, velocities, pose.
void Step(rigid_body& body, double dt, DVector force, short air = 0) {
  body.GetStatus(1)->force = force;
  body.GetStatus(1)->torque = DVector();
  body.ApplyForces(dt, air);
  body.Move(dt);
}

TEST(Motion, FreeFallIsExactForConstantAcceleration) {
  const double mass = 2.0, dt = 0.01;
  const DVector g(0, 0, -10);
  std::unique_ptr<ProbeBody> body(MakeBody(mass, DVector(1, 1, 1), DVector(0, 0, 10)));
  for (int n = 1; n <= 100; ++n) {
    Step(*body, dt, g * mass);
    const double t = n * dt;
    ASSERT_NEAR(body->GetStatus(1)->velocity.z, -10.0 * t, 1e-12) << "step " << n;
    ASSERT_NEAR(body->GetStatus(1)->position.z, 10.0 - 5.0 * t * t, 1e-12) << "step " << n;
  }
  EXPECT_EQ(body->GetStatus(1)->position.x, 0.0);
  EXPECT_NEAR(body->GetStatus(0)->velocity.z, body->GetStatus(1)->velocity.z + 0.1, 1e-12);
}

TEST(Motion, AirFrictionLossDoesNotDependOnTheStep) {
  const double k = 0.1;
  const double expected = std::pow(1.0 - k, 100.0);  // one second
  for (int steps : {25, 100, 1000}) {
    std::unique_ptr<ProbeBody> body(MakeBody(1.0, DVector(1, 1, 1), DVector(), DVector(1, 0, 0)));
    body->SetCoeffOfAirFriction(k);
    for (int i = 0; i < steps; ++i) Step(*body, 1.0 / steps, DVector(), 1);
    EXPECT_NEAR(body->GetStatus(1)->velocity.x, expected, 1e-12) << steps << " steps";
  }
}

TEST(Motion, ApplyForcesWithoutLoadsOnlyCopiesTheSnapshot) {
  std::unique_ptr<ProbeBody> body(MakeBody(1.0, DVector(1, 2, 3), DVector(), DVector(1, 2, 3),
                                          DVector(0.1, 0.2, 0.3)));
  body->GetStatus(0)->velocity = DVector(9, 9, 9);
  const statusInfo before = *body->GetStatus(1);
  body->ApplyForces(0.01, 0);
  EXPECT_EQ(body->GetStatus(1)->velocity, before.velocity);
  EXPECT_EQ(body->GetStatus(1)->angular_momentum, before.angular_momentum);
  EXPECT_EQ(body->GetStatus(0)->velocity, before.velocity);
}

TEST(Motion, FreelySpinningBoxKeepsEnergyAndAngularMomentum) {
  // Spin off the principal axes so that the body tumbles.
  std::unique_ptr<ProbeBody> body(MakeBody(1.0, DVector(1, 2, 3), DVector(), DVector(),
                                          DVector(1.0, 0.5, 0.2)));
  const statusInfo& cur = *body->GetStatus(1);
  const double e0 = DotProduct(cur.angular_momentum, cur.angular_velocity);
  const DVector l0 = cur.angular_momentum;
  for (int i = 0; i < 2000; ++i) Step(*body, 0.005, DVector());
  EXPECT_NEAR(DotProduct(cur.angular_momentum, cur.angular_velocity), e0, 1e-10 * e0);
  // Without torque L keeps its direction exactly; only its length follows
  // the energy guard.
  EXPECT_LT(CrossProduct(Normaliza(cur.angular_momentum), Normaliza(l0)).Modulo(), 1e-12);
  EXPECT_NEAR(cur.angular_momentum.Modulo(), l0.Modulo(), 5e-3 * l0.Modulo());
  // The body really turned, and its axes stayed orthonormal.
  EXPECT_LT(cur.orientation(0, 0), 0.99);
  const DMatrix3 gram = cur.orientation.Transpose() * cur.orientation;
  for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(gram(i, i), 1.0, 1e-4);
}

TEST(Motion, SpinTakenByAContactIsNotGivenBack) {
  // Between the force update and the move a contact takes half the spin:
  // the move keeps the energy that is left, it does not restore the old.
  std::unique_ptr<ProbeBody> body(MakeBody(1.0, DVector(1, 2, 3), DVector(), DVector(), DVector(1.0, 0.5, 0.2)));
  statusInfo& cur = *body->GetStatus(1);
  body->ApplyForces(0.005, 0);
  cur.angular_momentum *= 0.5;
  cur.angular_velocity = cur.inverse_inertia * cur.angular_momentum;
  const double left = DotProduct(cur.angular_momentum, cur.angular_velocity);
  body->Move(0.005);
  EXPECT_NEAR(DotProduct(cur.angular_momentum, cur.angular_velocity), left, 1e-12 * left);
}

TEST(Motion, UndoMoveRestoresTheSavedTrialStart) {
  std::unique_ptr<ProbeBody> body(MakeBody(2.0, DVector(1, 2, 3), DVector(1, 2, 3), DVector(0, 1, 0),
                                          DVector(0.4, 0.1, -0.3)));
  body->GetStatus(0)->velocity = DVector(0, 0.5, 0);  // previous differs from current
  const statusInfo previous = *body->GetStatus(0);
  const statusInfo current = *body->GetStatus(1);
  body->SaveStatus();
  Step(*body, 0.05, DVector(0, 0, -20));
  Step(*body, 0.05, DVector(0, 0, -20));
  ASSERT_NE(body->GetStatus(1)->position, current.position);
  body->UndoMove();
  for (const auto& [got, want] : {std::pair{body->GetStatus(0), &previous}, {body->GetStatus(1), &current}}) {
    EXPECT_EQ(got->position, want->position);
    EXPECT_EQ(got->velocity, want->velocity);
    EXPECT_EQ(got->angular_momentum, want->angular_momentum);
    EXPECT_EQ(got->angular_velocity, want->angular_velocity);
    cvtest::ExpectMatrixNear(got->orientation, want->orientation, 0.0);
  }
}

TEST(Motion, IsMovingFollowsPositionAndOrientation) {
  std::unique_ptr<ProbeBody> body(MakeBody(1.0, DVector(1, 1, 1)));
  body->ApplyForces(0.01, 0);
  body->Move(0.01);
  EXPECT_FALSE(body->IsMoving());
  body->GetStatus(1)->position = DVector(0.003, 0, 0);  // 9e-6 squared: still
  EXPECT_FALSE(body->IsMoving());
  body->GetStatus(1)->position = DVector(0.004, 0, 0);  // 1.6e-5 squared
  EXPECT_TRUE(body->IsMoving());
  body->GetStatus(1)->position = DVector();
  body->GetStatus(1)->orientation(0, 1) = 2e-5;
  EXPECT_TRUE(body->IsMoving());
}

TEST(Motion, WorldCentreFollowsPoseAndScale) {
  std::unique_ptr<ProbeBody> body(MakeBody(1.0, DVector(1, 1, 1), DVector(1, 1, 1)));
  body->SetCenter(DVector(1, 0, 0));
  body->scale = DVector(2, 1, 1);
  body->GetStatus(1)->orientation = DMatrix3(0, -1, 0, 1, 0, 0, 0, 0, 1);  // quarter turn about z
  EXPECT_EQ(body->Compute_WCenter(), DVector(1, 3, 1));
  EXPECT_EQ(body->GetWCenter(), DVector(1, 3, 1));
}

class SleepTest : public ::testing::Test {
 protected:
  // A body whose doubled energy m v.v stays at the given value, resting on
  // something immovable (one contact, right under its centre, recorded in
  // the sub-step).
  std::unique_ptr<ProbeBody> BodyWithEnergy(double e) {
    std::unique_ptr<ProbeBody> body(
        MakeBody(1.0, DVector(1, 1, 1), DVector(), DVector(std::sqrt(e), 0, 0)));
    floor_->inmovable = true;
    Touch(*body, floor_.get(), {DVector(0, 0, -0.5)});
    return body;
  }
  // Records the contact points with partner as the body's only entry, the
  // partner below it (or, `from_above`, pressing on it from above).
  static void Touch(rigid_body& body, rigid_body* partner, std::vector<DVector> points, bool from_above = false) {
    std::vector<DVector> normals(points.size(), DVector(0, 0, from_above ? -1 : 1));
    body.collisions.count = 0;
    body.AddCollision(normals.data(), points.data(), static_cast<unsigned>(points.size()), RESTING_CONTACT,
                      partner);
  }
  std::unique_ptr<ProbeBody> floor_{MakeBody(1.0, DVector(10, 10, 1))};
};

// Bodies touching each other in mid-air are quiet together for the first
// short sub-steps of their fall: one held only by an awake body does not
// fall asleep at once, one held by a sleeper does.
TEST_F(SleepTest, AQuietBodySleepsAtOnceOnlyWhenWhatHoldsItHoldsStill) {
  auto below = BodyWithEnergy(0.0001);
  auto body = BodyWithEnergy(0.0001);
  Touch(*body, below.get(), {DVector(0, 0, -0.5)});
  body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
  EXPECT_TRUE(body->IsActive());
  below->DeActivate();
  body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
  EXPECT_FALSE(body->IsActive());
}

// What a sleeper rested on is named in saved scenes and asked when that body
// leaves: a body woken, or taken out of the world, names none of it any
// more (what it named may be deleted while it lives on).
TEST_F(SleepTest, ABodyAwakeOrOutOfTheWorldNamesNothingItRestedOn) {
  for (const bool removed : {false, true}) {
    simulation_world world;
    auto body = BodyWithEnergy(0.0001);
    ASSERT_TRUE(world.InsertBody(body.get()));
    Touch(*body, floor_.get(), {DVector(0, 0, -0.5)});
    body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
    ASSERT_FALSE(body->IsActive());
    EXPECT_TRUE(body->RestedOn(floor_.get()));
    if (removed)
      EXPECT_TRUE(world.RemoveBody(body.get()));
    else
      body->Activate();
    EXPECT_FALSE(body->RestedOn(floor_.get())) << (removed ? "taken out" : "woken");
    world.RemoveBody(body.get());
  }
}

// Under its weight (down -z), a quiet body held by a floor sleeps when the
// line of its weight through the centre meets what it touches: a face, or
// a point or line right under the centre of a round side (a ball, a lying
// cylinder), or when something immovable presses it down onto what holds it
// up (wedged); not on one edge or one corner to the side of it (a box
// rocking at the top of a rock), nor balanced on one right under its centre
// (a box on its edge), nor under an immovable body alone (thrown up against
// a ceiling), however quiet, in the instant test and over a whole window.
TEST_F(SleepTest, AQuietBodySleepsOnlyWhereItsWeightMeetsWhatItTouches) {
  struct Case {
    const char* what;
    std::vector<DVector> points;  // from the centre
    bool sleeps;
    bool from_above = false;
    std::vector<DVector> under = {};  // then standing on the floor at these
    body_type type = BOX_BODY;
  } cases[] = {
      {"face", {DVector(-0.5, -0.5, -0.5), DVector(0.5, -0.5, -0.5), DVector(0.5, 0.5, -0.5),
                DVector(-0.5, 0.5, -0.5)}, true},
      {"a ball's point under the centre", {DVector(0, 0, -0.5)}, true, false, {}, SPHERE_BODY},
      {"a lying can's line under the centre", {DVector(0, -0.5, -0.5), DVector(0, 0.5, -0.5)}, true, false, {},
       CILINDER_BODY},
      {"a box's corner under the centre", {DVector(0, 0, -0.7)}, false},
      {"a box's edge under the centre", {DVector(0, -0.5, -0.7), DVector(0, 0.5, -0.7)}, false},
      {"tilted face", {DVector(-0.5, -0.5, -0.45), DVector(0.5, -0.5, -0.55), DVector(0.5, 0.5, -0.55),
                       DVector(-0.5, 0.5, -0.45)}, true},
      {"one edge", {DVector(0.45, -0.5, -0.55), DVector(0.45, 0.5, -0.55)}, false},
      {"one edge, slightly off", {DVector(0.01, -0.5, -0.7), DVector(0.01, 0.5, -0.7)}, false},
      {"one corner", {DVector(0.3, 0.4, -0.6)}, false},
      {"two boxes' edges", {DVector(0.4, -0.5, -0.5), DVector(0.4, 0.5, -0.5), DVector(-0.4, -0.5, -0.5),
                            DVector(-0.4, 0.5, -0.5)}, true},
      // Wedged: however it stands, something immovable presses it down.
      {"pressed from above onto one edge", {DVector(0.45, -0.5, 0.55), DVector(0.45, 0.5, 0.55)}, true, true,
       {DVector(-0.45, -0.5, -0.55), DVector(-0.45, 0.5, -0.55)}},
      {"pressed from above alone", {DVector(0.45, -0.5, 0.55), DVector(0.45, 0.5, 0.55)}, false, true},
  };
  for (const Case& c : cases) {
    for (const double e : {0.0001, 0.001}) {  // the instant test; the window's
      auto body = BodyWithEnergy(e);
      body->type = c.type;
      body->ApplyExternalForce(DVector(0, 0, -9.8));
      body->GetStatus(1)->force = DVector(0, 0, -9.8);
      Touch(*body, floor_.get(), c.points, c.from_above);
      if (!c.under.empty()) {
        std::vector<DVector> up(c.under.size(), DVector(0, 0, 1)), at = c.under;
        body->AddCollision(up.data(), at.data(), static_cast<unsigned>(at.size()), RESTING_CONTACT, floor_.get());
      }
      const int steps = e < 0.0005 ? 50 : 150;  // within a window; past it
      for (int i = 0; i < steps && body->IsActive(); ++i) body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
      EXPECT_EQ(!body->IsActive(), c.sleeps) << c.what << ", energy " << e;
    }
  }
}

// A body of any shape is not wedged by a movable body lying on it: it
// carries that body's weight through that body's centre of mass (here over
// where it presses), and is held where the line of the two loads meets what
// lies under it; on a line, only by a round side (a ball, a can): one of flat
// faces is balanced there. A pressing wall still wedges it.
TEST_F(SleepTest, ABodyCarriesWhatLiesOnIt) {
  auto at = [](double x) { return std::vector<DVector>{DVector(x, -0.5, -0.5), DVector(x, 0.5, -0.5)}; };
  auto top = [](double x) {
    return std::vector<DVector>{DVector(x - 0.1, -0.1, 0.5), DVector(x + 0.1, -0.1, 0.5), DVector(x + 0.1, 0.1, 0.5),
                                DVector(x - 0.1, 0.1, 0.5)};
  };
  const std::vector<DVector> face = {DVector(-0.5, -0.5, -0.5), DVector(0.5, -0.5, -0.5), DVector(0.5, 0.5, -0.5),
                                     DVector(-0.5, 0.5, -0.5)};
  struct Case {
    const char* what;
    std::vector<DVector> under, over;  // the floor's points, the upper body's
    double upper_mass;
    bool upper_immovable;
    bool held;
    // Points where the upper body also touches it from the side (along
    // -x), as a deformable block lying on a board's outer part does.
    std::vector<DVector> beside = {};
    bool balanced = false;  // held only by a round side
  } cases[] = {
      {"flat, a block on it off its centre", face, top(0.3), 1.0, false, true},
      {"on one edge, a block on it", at(0.45), top(0.1), 1.0, false, false},
      {"on a line under its centre, a block on it off to one side", at(0.0), top(0.3), 1.0, false, false},
      // The two loads' line: (0 * 1 + 0.4 * 1) / 2 = 0.2, on the line.
      {"on a line off its centre, under a block that brings the load onto it", at(0.2), top(0.4), 1.0, false,
       true, {}, true},
      // Three times its weight: (0 + 0.3 * 3) / 4 = 0.225, past the line.
      {"on a line, under a heavy block beyond it", at(0.2), top(0.3), 3.0, false, false},
      {"on one edge, pressed by a wall", at(0.45), top(0.1), 1.0, true, true},
      // Nothing under it but what presses it down: not held up.
      {"pressed, nothing under it", {}, top(0.0), 1.0, false, false},
      // The load's line at 0.15, past the line it stands on: the block's
      // points on its outer side hold none of it up.
      {"on a line under its centre, a block beyond it touching its outer side too", at(0.0), top(0.3), 1.0, false,
       false, {DVector(0.5, -0.1, 0.5), DVector(0.5, 0.1, 0.5)}},
  };
  for (const body_type type : {BOX_BODY, SPHERE_BODY, CILINDER_BODY, CONVEX_HULL_BODY, MESH_BODY, DEFORMABLE_BODY}) {
    for (const Case& c : cases) {
      auto body = BodyWithEnergy(0.0);
      body->type = type;
      // Leaning on what it touches past a loaded body's rest tilt.
      cv::AxisAngleRotation(body->GetStatus(1)->orientation, DVector(0, 1, 0), 3.0 * std::numbers::pi / 180.0);
      body->GetStatus(1)->force = DVector(0, 0, -9.8);
      std::unique_ptr<ProbeBody> upper(MakeBody(c.upper_mass, DVector(1, 1, 1)));
      upper->inmovable = c.upper_immovable;
      DVector centre;
      for (const DVector& p : c.over) centre += p / static_cast<double>(c.over.size());
      upper->GetStatus(1)->position = centre + DVector(0, 0, 0.1);
      body->collisions.count = 0;
      std::vector<DVector> up(c.under.size(), DVector(0, 0, 1)), down(c.over.size(), DVector(0, 0, -1));
      std::vector<DVector> under = c.under, over = c.over;
      over.insert(over.end(), c.beside.begin(), c.beside.end());
      down.insert(down.end(), c.beside.size(), DVector(-1, 0, 0));
      if (!under.empty())
        body->AddCollision(up.data(), under.data(), static_cast<unsigned>(under.size()), RESTING_CONTACT,
                           floor_.get());
      body->AddCollision(down.data(), over.data(), static_cast<unsigned>(over.size()), RESTING_CONTACT, upper.get());
      const bool round = type == SPHERE_BODY || type == CILINDER_BODY;
      EXPECT_EQ(body->LoadMeetsSupport(), c.held && (round || !c.balanced)) << c.what << ", type " << type;
    }
  }
}

// While its energy falls (coming to rest), a box on one edge of an
// immovable floor, a block on it beyond the edge, lies on its face once it
// leans by less than a loaded body's rest tilt (some 2 degrees), however the
// load falls; standing on movable bodies alone, it is one of a pile, wedged
// by what presses it or propped by two bodies it leans on from different
// sides; a deformable body
// carries the block wherever it stands. While it gains energy (starting a
// move, as a body set at rest there does), none of these holds it: the line
// of its load misses the edge.
TEST_F(SleepTest, ALoadedBodyIsHeldWithinItsRestTiltAndInAPile) {
  struct Case {
    body_type type;
    double lean;  // degrees, about the edge it touches
    bool on_fixed;
    bool held;
  } cases[] = {
      {BOX_BODY, 1.0, true, true},          {BOX_BODY, 1.9, true, true},
      {BOX_BODY, 2.5, true, false},         {BOX_BODY, 10.0, true, false},
      {BOX_BODY, 10.0, false, true},        {CONVEX_HULL_BODY, 10.0, false, true},
      {DEFORMABLE_BODY, 10.0, false, false}, {DEFORMABLE_BODY, 10.0, true, false},
  };
  std::vector<DVector> edge = {DVector(0.45, -0.5, -0.5), DVector(0.45, 0.5, -0.5)};
  std::vector<DVector> top = {DVector(0.6, -0.1, 0.5), DVector(0.6, 0.1, 0.5)};
  std::vector<DVector> up(2, DVector(0, 0, 1)), down(2, DVector(0, 0, -1));
  std::unique_ptr<ProbeBody> movable(MakeBody(1.0, DVector(10, 10, 1)));
  for (const Case& c : cases) {
    auto body = BodyWithEnergy(0.0);
    body->type = c.type;
    cv::AxisAngleRotation(body->GetStatus(1)->orientation, DVector(0, 1, 0), c.lean * std::numbers::pi / 180.0);
    body->GetStatus(1)->force = DVector(0, 0, -9.8);
    auto block = BodyWithEnergy(0.0);
    Touch(*block, body.get(), {DVector(0.6, 0, -0.5)});  // resting on this body alone
    body->collisions.count = 0;
    body->AddCollision(up.data(), edge.data(), 2, RESTING_CONTACT, c.on_fixed ? floor_.get() : movable.get());
    body->AddCollision(down.data(), top.data(), 2, RESTING_CONTACT, block.get());
    block->GetStatus(1)->position = DVector(0.6, 0, 1.0);
    EXPECT_EQ(body->LoadMeetsSupport(true), c.held)
        << "type " << c.type << ", leaning " << c.lean << "°, on " << (c.on_fixed ? "a floor" : "a pile");
    EXPECT_FALSE(body->LoadMeetsSupport(false))
        << "gaining energy: type " << c.type << ", leaning " << c.lean << "°, on " << (c.on_fixed ? "a floor" : "a pile");
  }
  // Nothing on it: on the edge of one movable body it is not held; leaning
  // on two from different sides, it is propped by them; on the edges of
  // two whose tops push it the same way (a plank across two cubes, rocked
  // onto one edge of their tops), it lies on them as on a floor and falls
  // back flat.
  std::unique_ptr<ProbeBody> other(MakeBody(1.0, DVector(10, 10, 1)));
  DVector leaning_in[2] = {Normaliza(DVector(0.3, 0, 1)), Normaliza(DVector(-0.3, 0, 1))};
  const struct {
    const char* what;
    int bodies;
    DVector* normals;  // of the two points
    bool held;
  } alone[] = {
      {"on one movable body", 1, up.data(), false},
      {"leaning on two movable bodies from either side", 2, leaning_in, true},
      {"on two movable bodies whose tops push it the same way", 2, up.data(), false},
  };
  for (const auto& c : alone) {
    auto body = BodyWithEnergy(0.0);
    cv::AxisAngleRotation(body->GetStatus(1)->orientation, DVector(0, 1, 0), 10.0 * std::numbers::pi / 180.0);
    body->GetStatus(1)->force = DVector(0, 0, -9.8);
    body->collisions.count = 0;
    if (c.bodies == 2) {
      body->AddCollision(&c.normals[0], &edge[0], 1, RESTING_CONTACT, movable.get());
      body->AddCollision(&c.normals[1], &edge[1], 1, RESTING_CONTACT, other.get());
    } else {
      body->AddCollision(c.normals, edge.data(), 2, RESTING_CONTACT, movable.get());
    }
    EXPECT_EQ(body->LoadMeetsSupport(true), c.held) << c.what;
    EXPECT_FALSE(body->LoadMeetsSupport(false)) << "gaining energy, " << c.what;
  }
}

// Pinched: a body on one edge under a body that rests on something else
// as well (the floor, awake or asleep there) is wedged between the two;
// under one that rests on it alone, it carries that one's weight.
TEST_F(SleepTest, ABodyPressedByOneHeldElsewhereIsWedged) {
  const std::vector<DVector> edge = {DVector(0.45, -0.5, -0.5), DVector(0.45, 0.5, -0.5)};
  const std::vector<DVector> top = {DVector(-0.3, -0.5, 0.5), DVector(-0.3, 0.5, 0.5)};
  for (const bool elsewhere : {false, true}) {
    for (const bool asleep : {false, true}) {
      auto body = BodyWithEnergy(0.0);
      body->GetStatus(1)->force = DVector(0, 0, -9.8);
      auto upper = BodyWithEnergy(0.0);  // resting on the floor
      if (!elsewhere) Touch(*upper, body.get(), {DVector(-0.3, 0, -0.5)});
      if (asleep) upper->FallAsleep();
      std::vector<DVector> up(edge.size(), DVector(0, 0, 1)), down(top.size(), DVector(0, 0, -1));
      std::vector<DVector> under = edge, over = top;
      body->collisions.count = 0;
      body->AddCollision(up.data(), under.data(), 2, RESTING_CONTACT, floor_.get());
      body->AddCollision(down.data(), over.data(), 2, RESTING_CONTACT, upper.get());
      EXPECT_EQ(body->LoadMeetsSupport(), elsewhere) << (elsewhere ? "held elsewhere" : "on it alone")
                                                     << (asleep ? ", asleep" : ", awake");
    }
  }
}

// The lower of a stack at the top of a rock: a body on one line of its
// side off its centre, a body of its own weight lying on it, is held only
// where the whole load meets the line: pressed as far past it as its own
// centre lies short of it, not right over it nor on the far side, and then
// only on a round side (a can lying on it); a box on its edge is balanced
// there. In the instant test and over a window.
TEST_F(SleepTest, ABodyOnOneEdgeUnderAnotherSleepsOnlyWhereTheWholeLoadMeetsTheEdge) {
  const DVector edge[] = {DVector(0.45, -0.5, -0.5), DVector(0.45, 0.5, -0.5)};
  const DVector up[] = {DVector(0, 0, 1), DVector(0, 0, 1)};
  const DVector down[] = {DVector(0, 0, -1), DVector(0, 0, -1)};
  for (const auto& [at, type, sleeps] : {std::tuple{-0.3, CILINDER_BODY, false}, std::tuple{0.45, CILINDER_BODY, false},
                                         std::tuple{0.9, CILINDER_BODY, true}, std::tuple{0.9, BOX_BODY, false}}) {
    auto above = BodyWithEnergy(0.0001);
    above->GetStatus(1)->position = DVector(at, 0, 1.0);  // over where it presses
    above->DeActivate();  // asleep on it: what holds the body holds still
    for (const double e : {0.0001, 0.001}) {  // the instant test; the window's
      auto body = BodyWithEnergy(e);
      body->type = type;
      body->GetStatus(1)->force = DVector(0, 0, -9.8);
      const DVector pressed[] = {DVector(at, -0.5, 0.5), DVector(at, 0.5, 0.5)};
      const int steps = e < 0.0005 ? 50 : 150;  // within a window; past it
      for (int i = 0; i < steps && body->IsActive(); ++i) {
        body->collisions.count = 0;
        body->AddCollision(const_cast<DVector*>(up), const_cast<DVector*>(edge), 2, RESTING_CONTACT, floor_.get());
        body->AddCollision(const_cast<DVector*>(down), const_cast<DVector*>(pressed), 2, RESTING_CONTACT,
                           above.get());
        body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
      }
      EXPECT_EQ(!body->IsActive(), sleeps) << "pressed at x = " << at << ", type " << type << ", energy " << e;
    }
  }
}

// Friction holds a body's weight (down -z) where the way up lies within the
// friction cone of a support (tan a <= mu, the pair's larger coefficient),
// or within what several supports give together; without the world's
// friction only a support square to the load holds.
TEST_F(SleepTest, FrictionHoldsTheWeightOnlyWithinTheSupportsCones) {
  auto tilted = [](double degrees, double towards_x = 0.0) {
    const double a = degrees * std::numbers::pi / 180.0;
    return DVector(towards_x * std::sin(a), (1.0 - std::fabs(towards_x)) * std::sin(a), std::cos(a));
  };
  struct Case {
    const char* what;
    std::vector<DVector> normals;  // one support each, from it towards the body
    double body_mu, partner_mu;
    bool friction_on, holds;
  } cases[] = {
      {"flat", {tilted(0)}, 0.6, 0.6, true, true},
      {"30 degrees, mu 0.6", {tilted(30)}, 0.6, 0.6, true, true},
      {"32 degrees, mu 0.6", {tilted(32)}, 0.6, 0.6, true, false},
      {"30 degrees, mu 0.55", {tilted(30)}, 0.55, 0.55, true, false},
      {"30 degrees, the partner's 0.7", {tilted(30)}, 0.1, 0.7, true, true},
      {"60 degrees, mu 1", {tilted(60)}, 1.0, 1.0, true, false},
      {"two slopes leaning the same way", {tilted(35), tilted(40)}, 0.6, 0.6, true, false},
      {"a groove of two steep faces", {tilted(50), tilted(-50)}, 0.2, 0.2, true, true},
      {"a slope and a wall across it", {tilted(40), DVector(1, 0, 0)}, 0.3, 0.3, true, false},
      {"pinched between walls", {DVector(1, 0, 0), DVector(-1, 0, 0)}, 0.3, 0.3, true, true},
      {"pinched, no friction", {DVector(1, 0, 0), DVector(-1, 0, 0)}, 0.3, 0.3, false, false},
      {"flat, no friction", {tilted(0)}, 0.6, 0.6, false, true},
      {"a hair off flat, no friction", {tilted(0.01)}, 0.6, 0.6, false, true},
      {"1 degree, no friction", {tilted(1)}, 0.6, 0.6, false, false},
  };
  for (const Case& c : cases) {
    auto body = BodyWithEnergy(0.0);
    body->GetStatus(1)->force = DVector(0, 0, -9.8);
    body->SetCoefficientOfFriction(c.body_mu);
    std::vector<std::unique_ptr<ProbeBody>> partners;
    body->collisions.count = 0;
    for (DVector n : c.normals) {
      partners.emplace_back(MakeBody(1.0, DVector(1, 1, 1)));
      partners.back()->inmovable = true;
      partners.back()->SetCoefficientOfFriction(c.partner_mu);
      DVector point = n * -0.5;
      body->AddCollision(&n, &point, 1, RESTING_CONTACT, partners.back().get());
    }
    EXPECT_EQ(body->FrictionHoldsLoad(c.friction_on), c.holds) << c.what;
  }
}

TEST_F(SleepTest, LowMeanEnergySleepsWhenTheWindowCloses) {
  auto body = BodyWithEnergy(0.001);  // above MinEnergy: the instant test never fires
  int steps = 0;
  while (body->IsActive() && steps < 200) {
    body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
    ++steps;
  }
  // 100 steps of 0.01 reach the 1.0 window, give or take the rounding of the sum.
  EXPECT_GE(steps, 100);
  EXPECT_LE(steps, 101);
  EXPECT_FALSE(body->IsActive());
  EXPECT_EQ(body->GetStatus(1)->velocity, DVector());
  EXPECT_EQ(body->rest_time, 0.0);
  EXPECT_EQ(body->rest_energy, 0.0);
}

TEST_F(SleepTest, LivelyBodyOpensANewWindowInstead) {
  auto body = BodyWithEnergy(10.0);
  for (int i = 0; i < 150; ++i) body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
  EXPECT_TRUE(body->IsActive());
  EXPECT_LT(body->rest_time, 0.6);  // reset once at the end of the first window
}

TEST_F(SleepTest, QuietSteadyBodySleepsAtOnce) {
  auto body = BodyWithEnergy(0.0001);
  body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
  EXPECT_FALSE(body->IsActive());
}

TEST_F(SleepTest, QuietButChangingBodyStaysAwake) {
  auto body = BodyWithEnergy(0.0001);
  body->GetStatus(0)->velocity = DVector(1, 0, 0);  // energy fell by ~1 in this step
  body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
  EXPECT_TRUE(body->IsActive());
}

// At the top of a bounce a body is slow and its energy steady, but it is
// in flight: touching nothing, it never sleeps.
TEST_F(SleepTest, ABodyTouchingNothingNeverSleeps) {
  for (const double e : {0.0001, 0.001}) {
    auto body = BodyWithEnergy(e);
    body->collisions.count = 0;
    for (int i = 0; i < 250; ++i) body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
    EXPECT_TRUE(body->IsActive()) << e;
  }
}

// A weight the host applies anew every step does not wake the body that
// fell asleep under it; a different load does, at the world's next step.
TEST_F(SleepTest, ABodyAsleepUnderASteadyLoadStaysAsleepUntilTheLoadChanges) {
  auto body = BodyWithEnergy(0.0001);
  const DVector weight(0, 0, -9.8);
  body->ApplyExternalForce(weight);
  body->ApplyEnergyThreshold(0.01, 0.0005, 1.0);
  ASSERT_FALSE(body->IsActive());
  body->ResetExternalForces();
  body->ApplyExternalForce(weight * 0.5);  // half the weight: summed so far
  body->ApplyExternalForce(weight * 0.5);
  EXPECT_FALSE(body->IsActive());
  EXPECT_FALSE(body->LoadChangedSinceSleep());
  body->ApplyExternalTorque(DVector(0, 0.1, 0));
  EXPECT_FALSE(body->IsActive());
  EXPECT_TRUE(body->LoadChangedSinceSleep());
  body->ResetExternalForces();
  EXPECT_TRUE(body->LoadChangedSinceSleep()) << "the weight taken away";
}

TEST_F(SleepTest, AnyLoadWakesTheBody) {
  using Load = void (*)(rigid_body&);
  const Load loads[] = {
      [](rigid_body& b) { b.ApplyExternalForce(DVector(0, 0, 1)); },
      [](rigid_body& b) { b.ApplyExternalForce(DVector(0, 0, 1), DVector(1, 0, 0)); },
      [](rigid_body& b) { b.ApplyExternalTorque(DVector(0, 0, 1)); },
      [](rigid_body& b) { b.ApplyImpulse(DVector(0, 0, 1)); },
      [](rigid_body& b) { b.ApplyImpulse(DVector(0, 0, 1), DVector(1, 0, 0)); },
  };
  for (Load load : loads) {
    auto body = BodyWithEnergy(0.0);
    body->DeActivate();
    ASSERT_FALSE(body->IsActive());
    load(*body);
    EXPECT_TRUE(body->IsActive());
  }
}

TEST(ReScale, ChangesMassWithVolumeButNotTheRadiusOfAnUntypedBody) {
  std::unique_ptr<ProbeBody> body(MakeBody(3.0, DVector(1, 2, 3)));
  body->wradius = 1.25;
  body->ReScale(DVector(2, 1, 1));
  EXPECT_DOUBLE_EQ(body->GetMass(), 6.0);
  EXPECT_NEAR(body->body_inertia(0, 0), 6.0 * (4 + 9) / 12, 1e-12);
  EXPECT_NEAR(body->body_inertia(1, 1), 6.0 * (4 + 9) / 12, 1e-12);
  EXPECT_EQ(body->wradius, 1.25);
}

TEST(ReScale, WorldRadiusByShape) {
  struct Case {
    body_type type;
    double expected;
  };
  const DVector size(1, 2, 2), s(2, 1, 3);
  const Case cases[] = {
      {SPHERE_BODY, 0.5 * 3},                                  // radius * max(s)
      {CILINDER_BODY, 0.5 * std::sqrt(4.0 + 36.0)},            // x and z only
      {BOX_BODY, 0.5 * std::sqrt(4.0 + 4.0 + 36.0)},
      {CONVEX_HULL_BODY, 0.5 * std::sqrt(4.0 + 4.0 + 36.0)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ProbeBody> body(MakeBody(1.0, size));
    body->type = c.type;
    body->radius = 0.5;
    body->ReScale(s);
    EXPECT_DOUBLE_EQ(body->wradius, c.expected) << "type " << c.type;
  }
}

TEST(ReScale, ZeroExtentNeverGivesNaNMass) {
  // A flat plane: its thickness carries no volume.
  std::unique_ptr<ProbeBody> plane(MakeBody(2.0, DVector(4, 4, 0)));
  plane->type = PLANE_BODY;
  plane->ReScale(DVector(2, 1, 5));
  EXPECT_DOUBLE_EQ(plane->GetMass(), 4.0);
  EXPECT_TRUE(std::isfinite(plane->inverse_mass));

  // An unfitted body keeps its mass.
  std::unique_ptr<ProbeBody> unfitted(MakeBody(2.0, DVector()));
  unfitted->ReScale(DVector(3, 3, 3));
  EXPECT_DOUBLE_EQ(unfitted->GetMass(), 2.0);
}

}  // namespace
