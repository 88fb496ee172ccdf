/*
 * Exercises simulation_world through its public calls and fields, using probe bodies whose mass,
 * size and motion are simple enough to check by hand. Each test builds its own world, inserts
 * bodies, then compares the lists, the counts and the values written back into the bodies. Bodies
 * are raw heap pointers, and the world deletes whatever its lists still hold when it is destroyed.
 * A test that takes a body out, or has one refused, therefore has to free that body itself. Flags,
 * velocities and wanted scales are set before insertion, because insertion acts on them.
 */
#include "solidsim/simulation_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "test_bodies.h"

namespace {

using cvtest::MakeBody;
using cvtest::ProbeBody;

// Sets the flag before the body reaches a world, since InsertBody uses it to choose the list. The
// caller owns the result until a world accepts it.
ProbeBody* Named(const char* name, unsigned index, bool inmovable = false) {
  ProbeBody* body = MakeBody(1.0, DVector(1, 1, 1));
  body->SetName(name);
  body->index = index;
  body->SetInmovable(inmovable);
  return body;
}

bool InList(const List<rigid_body*>& list, rigid_body* body) { return !list.find(body).isPastEnd(); }

TEST(SimulationWorld, Defaults) {
  simulation_world world;
  EXPECT_EQ(world.GetGravity(), DVector(0, 0, -10));
  EXPECT_EQ(world.GetMinEnergy(), 0.0005);
  EXPECT_EQ(world.GetMaxTimeStatic(), 1.0);
  EXPECT_EQ(world.air_friction_switch, 1);
  EXPECT_EQ(world.friction_switch, 1);
  EXPECT_EQ(world.gravity_switch, 1);
  EXPECT_EQ(world.adaptive_time_switch, 0);
  EXPECT_EQ(world.collision_scale, 1.0);
  EXPECT_EQ(world.next, cv::kLargestFloat);
  EXPECT_EQ(world.pool.capacity, 75000u);
  EXPECT_TRUE(world.movable.isEmpty());
  EXPECT_TRUE(world.immovable.isEmpty());
}

TEST(SimulationWorld, InsertingTheSameBodyTwiceCountsItOnce) {
  simulation_world world;
  ProbeBody* body = Named("a", 1);
  EXPECT_TRUE(world.InsertBody(body));
  // True means the body is in the world, not that it was added: the second call succeeds while
  // both counts stay at 1.
  EXPECT_TRUE(world.InsertBody(body));
  EXPECT_EQ(world.movable_count, 1);
  EXPECT_EQ(world.total_count, 1);
  // Flagged immovable behind the world's back: still not listed twice.
  body->SetInmovable(true);
  EXPECT_TRUE(world.InsertBody(body));
  EXPECT_EQ(world.immovable_count, 0);
  EXPECT_FALSE(world.InsertBody(nullptr));
}

TEST(SimulationWorld, ImmovableBodiesLoseTheirVelocities) {
  simulation_world world;
  ProbeBody* wall = Named("wall", 1, true);
  // Nonzero values go in before insertion, so the zeros checked below can only come from
  // InsertBody.
  wall->GetStatus(1)->velocity = DVector(1, 0, 0);
  wall->GetStatus(1)->angular_velocity = DVector(0, 1, 0);
  ASSERT_TRUE(world.InsertBody(wall));
  EXPECT_TRUE(InList(world.immovable, wall));
  EXPECT_EQ(wall->GetStatus(1)->velocity, DVector());
  EXPECT_EQ(wall->GetStatus(1)->angular_velocity, DVector());
}

TEST(SimulationWorld, ListsAreNewestFirst) {
  simulation_world world;
  ProbeBody* first = Named("first", 1);
  ProbeBody* second = Named("second", 2);
  world.InsertBody(first);
  world.InsertBody(second);
  ListItr<rigid_body*> it = world.movable.first();
  EXPECT_EQ(it.retrieve(), second);
  it.advance();
  EXPECT_EQ(it.retrieve(), first);
}

// A full movable list is not a failure: the body overflows into the immovable list and is stopped
// like a wall. List membership and the body's own flag can therefore disagree.
TEST(SimulationWorld, FullMovableListSendsTheNextBodyToTheImmovableList) {
  simulation_world world;
  for (int i = 0; i < cv::kMaxBodiesPerList; ++i) ASSERT_TRUE(world.InsertBody(Named("b", i)));
  // The last two arguments are velocity and angular velocity, nonzero so that their clearing
  // shows.
  ProbeBody* extra = MakeBody(1.0, DVector(1, 1, 1), DVector(), DVector(0, 0, 5), DVector(1, 0, 0));
  EXPECT_TRUE(world.InsertBody(extra));
  EXPECT_EQ(world.movable_count, cv::kMaxBodiesPerList);
  EXPECT_EQ(world.immovable_count, 1);
  EXPECT_EQ(world.total_count, cv::kMaxBodiesPerList + 1);
  EXPECT_TRUE(InList(world.immovable, extra));
  EXPECT_FALSE(extra->IsInmovable());  // the flag stays as it was
  EXPECT_EQ(extra->GetStatus(1)->velocity, DVector());
  EXPECT_EQ(extra->GetStatus(1)->angular_velocity, DVector());
  // Re-inserting a listed body while the movable list is full changes nothing.
  EXPECT_TRUE(world.InsertBody(world.movable.first().retrieve()));
  EXPECT_EQ(world.immovable_count, 1);
}

// The immovable list has no fallback, so insertion fails and the counts stay put.
TEST(SimulationWorld, FullImmovableListRefusesTheNextBody) {
  simulation_world world;
  for (int i = 0; i < cv::kMaxBodiesPerList; ++i) ASSERT_TRUE(world.InsertBody(Named("w", i, true)));
  // A refused body still belongs to the caller, hence the unique_ptr. Index 9999 must lie outside
  // the loop's 0 to kMaxBodiesPerList - 1, or the lookup below would find a listed body.
  std::unique_ptr<ProbeBody> extra(Named("late", 9999, true));
  EXPECT_FALSE(world.InsertBody(extra.get()));
  EXPECT_EQ(world.immovable_count, cv::kMaxBodiesPerList);
  EXPECT_EQ(world.total_count, cv::kMaxBodiesPerList);
  EXPECT_EQ(world.GetBody(9999u), nullptr);
}

TEST(SimulationWorld, SetMovilityMovesTheBodyBetweenLists) {
  simulation_world world;
  ProbeBody* body = MakeBody(1.0, DVector(1, 1, 1), DVector(), DVector(3, 0, 0));
  world.InsertBody(body);
  // The second argument is the immovable flag: true pins the body and clears its velocity, false
  // frees it. The body changes lists, so the total stays 1.
  world.SetMovility(body, true);
  EXPECT_TRUE(body->IsInmovable());
  EXPECT_TRUE(InList(world.immovable, body));
  EXPECT_FALSE(InList(world.movable, body));
  EXPECT_EQ(body->GetStatus(1)->velocity, DVector());
  world.SetMovility(body, false);
  EXPECT_TRUE(InList(world.movable, body));
  EXPECT_EQ(world.movable_count, 1);
  EXPECT_EQ(world.immovable_count, 0);
  EXPECT_EQ(world.total_count, 1);
}

TEST(SimulationWorld, GetBodyLooksInTheMovableListFirst) {
  simulation_world world;
  ProbeBody* wall = Named("twin", 5, true);
  ProbeBody* ball = Named("twin", 5);
  // The wall goes in first, so the ball is found first because of its list and not because of
  // insertion order.
  world.InsertBody(wall);
  world.InsertBody(ball);
  EXPECT_EQ(world.GetBody("twin"), ball);
  EXPECT_EQ(world.GetBody(5u), ball);
  // Names must match in full; a prefix finds nothing.
  EXPECT_EQ(world.GetBody("tw"), nullptr);
  EXPECT_EQ(world.GetBody(static_cast<const char*>(nullptr)), nullptr);
  world.RemoveBody(ball);
  EXPECT_EQ(world.GetBody("twin"), wall);
  delete ball;
}

TEST(SimulationWorld, RemoveBodyReportsAbsence) {
  simulation_world world;
  // Declared after the world, so it is destroyed first. The body must be out of the lists by then,
  // or the world would delete it a second time.
  std::unique_ptr<ProbeBody> body(Named("x", 1));
  EXPECT_FALSE(world.RemoveBody(body.get()));
  EXPECT_FALSE(world.RemoveBody(nullptr));
  world.InsertBody(body.get());
  EXPECT_TRUE(world.RemoveBody(body.get()));
  EXPECT_EQ(world.total_count, 0);
  EXPECT_FALSE(world.RemoveBody(body.get()));
}

TEST(SimulationWorld, CollisionScaleIsTheLargestAskedFor) {
  simulation_world world;
  ProbeBody* a = Named("a", 1);
  ProbeBody* b = Named("b", 2, true);
  ProbeBody* c = Named("c", 3);
  b->wanted_collision_scale = 4.0;
  c->wanted_collision_scale = 2.0;
  world.InsertBody(a);
  EXPECT_EQ(a->collision_scale, 1.0);
  // An immovable body counts towards the scale too, and a raised scale is passed on to bodies
  // already listed: a goes from 1 to 4.
  world.InsertBody(b);
  EXPECT_EQ(world.collision_scale, 4.0);
  EXPECT_EQ(a->collision_scale, 4.0);
  world.InsertBody(c);
  // c asked for 2 but takes the world's larger 4.
  EXPECT_EQ(c->collision_scale, 4.0);
  world.RemoveBody(b);
  EXPECT_EQ(world.collision_scale, 2.0);  // the largest of the bodies left
  EXPECT_EQ(a->collision_scale, 2.0);
  delete b;
  // Removal empties the lists without deleting, so a and c are freed by hand below.
  world.RemoveAllBodies();
  EXPECT_EQ(world.collision_scale, 1.0);
  delete a;
  delete c;
}

TEST(SimulationWorld, BulkRemovalAndDeletion) {
  // The counter is shared by all probe bodies, so the checks compare against its starting value.
  const int before = ProbeBody::destroyed;
  {
    simulation_world world;
    // Destroyed before the world, being declared later; RemoveFreeBodies has to unlist it first.
    std::unique_ptr<ProbeBody> kept(Named("kept", 1));
    world.InsertBody(kept.get());
    world.InsertBody(Named("wall", 2, true));
    world.RemoveFreeBodies();  // does not destroy
    EXPECT_EQ(world.movable_count, 0);
    EXPECT_EQ(world.total_count, 1);
    EXPECT_EQ(ProbeBody::destroyed, before);

    world.InsertBody(Named("m1", 3));
    world.InsertBody(Named("m2", 4));
    world.DeleteFreeBodies();
    EXPECT_EQ(ProbeBody::destroyed, before + 2);
    EXPECT_EQ(world.immovable_count, 1);
    world.InsertBody(Named("m3", 5));
  }  // the world deletes what is left in its lists
  EXPECT_EQ(ProbeBody::destroyed, before + 2 + 2 + 1);  // + wall, m3, then kept
}

TEST(SimulationWorld, CalculateMomentunSumsTheMovableBodies) {
  simulation_world world;
  world.InsertBody(MakeBody(2.0, DVector(1, 1, 1), DVector(0, 1, 0), DVector(3, 0, 0)));
  world.InsertBody(MakeBody(1.0, DVector(1, 1, 1), DVector(), DVector(-1, 0, 0), DVector(0, 0, 6)));
  ProbeBody* asleep = MakeBody(1.0, DVector(1, 1, 1), DVector(), DVector(0, 0, 1));
  asleep->active = false;  // sleeping bodies still count
  world.InsertBody(asleep);
  ProbeBody* wall = MakeBody(5.0, DVector(1, 1, 1), DVector(), DVector(7, 0, 0));
  wall->SetInmovable(true);  // immovable bodies do not count
  world.InsertBody(wall);

  const double energy = world.CalculateMomentun();
  // 2 x 3 - 1 x 1 = 5 along x, and the sleeper adds 1 along z. The wall's 5 x 7 = 35 is left out.
  EXPECT_EQ(world.GetMomentumLineal(), DVector(5, 0, 1));
  // Angular: L of the spinning cube (I = 1/6, w = 6 -> 1) plus m x X v = 2 (0,1,0) x (3,0,0).
  const DVector angular = world.GetMomentumAngular();
  // The cross product gives 2 x (0, 0, -3), so z is 1 - 6 = -5. The tolerance allows for rounding,
  // as 1/6 has no exact binary form.
  EXPECT_NEAR(angular.z, 1.0 - 6.0, 1e-12);
  EXPECT_DOUBLE_EQ(world.linear_energy, 18.0 + 1.0 + 1.0);
  EXPECT_NEAR(world.angular_energy, 6.0, 1e-12);
  EXPECT_NEAR(energy, 26.0, 1e-12);
  EXPECT_EQ(world.GetEnergy(), energy);
  // The sleeper counts in the sums above but not here.
  EXPECT_EQ(world.GetNumberActiveBodies(), 2);
}

TEST(SimulationWorld, ContactBookkeepingHasAFixedCapacity) {
  simulation_world world;
  ProbeBody* body = Named("a", 1);
  world.InsertBody(body);
  DVector n(0, 0, 1), p;
  body->AddCollision(&n, &p, 1, COLLISION, nullptr);
  // The same body is recorded each time, so repeats are not merged and each call uses a slot.
  for (int i = 0; i < cv::kMaxContactBodies; ++i) ASSERT_TRUE(world.RecordContactBody(body));
  EXPECT_FALSE(world.RecordContactBody(body));
  EXPECT_EQ(world.contact_count, cv::kMaxContactBodies);
  // Moved off its default so that the reset is visible.
  world.next = 0.5;
  // The reset also reaches the bodies: it empties their contact count and stamps them with the
  // time passed in.
  world.ResetCollisions(0.04);
  EXPECT_EQ(world.contact_count, 0);
  EXPECT_EQ(world.next, cv::kLargestFloat);
  EXPECT_EQ(body->GetColiStatus()->count, 0);
  EXPECT_EQ(body->GetColiStatus()->time, 0.04);
}

}  // namespace

namespace {

// The collision scale is the largest the bodies in the world ask for now: a
// body taken out, or made again in another shape, leaves none of its own,
// so a world holds what a world built from its bodies alone holds.
TEST(SimulationWorld, CollisionScaleIsThatOfTheBodiesInTheWorld) {
  // The wanted scale is set before the body is handed over, because InsertBody takes it into
  // account.
  auto asking = [](const char* name, double wanted, bool inmovable = false) {
    ProbeBody* b = Named(name, 0, inmovable);
    b->wanted_collision_scale = wanted;
    return b;
  };
  simulation_world world;
  ProbeBody* thin = asking("thin", 20.0, true);
  ProbeBody* crate = asking("crate", 3.0);
  ProbeBody* stone = asking("stone", 2.0);
  world.InsertBody(thin);
  world.InsertBody(crate);
  world.InsertBody(stone);
  EXPECT_EQ(world.collision_scale, 20.0);
  EXPECT_EQ(stone->collision_scale, 20.0);
  world.RemoveBody(thin);
  // With 20 gone, the larger of 3 and 2 applies, and the bodies that remain are lowered to it.
  EXPECT_EQ(world.collision_scale, 3.0);
  EXPECT_EQ(crate->collision_scale, 3.0);
  EXPECT_EQ(stone->collision_scale, 3.0);
  // Taken out and put back (held still, let go): its own scale again.
  world.SetMovility(crate, true);
  EXPECT_EQ(world.collision_scale, 3.0);
  // The crate is now in the immovable list, so only the stone leaves and the crate's 3 still
  // holds.
  world.RemoveFreeBodies();
  EXPECT_EQ(world.collision_scale, 3.0);
  world.RemoveBody(crate);
  // An empty world falls back to 1.
  EXPECT_EQ(world.collision_scale, 1.0);
  // All three bodies are out of the world by now, so these deletes do not clash with its own
  // clean-up.
  delete thin;
  delete crate;
  delete stone;
}

}  // namespace
