/*
 * Checks the state a rigid body keeps: its defaults, its configuration, its response to impulses
 * and loads, and its record of collisions. Status index 1 is what the impulse tests read and index
 * 0 is a second snapshot, so configuration has to fill both. Collision entries go through
 * AddCollision into packed arrays, where start and ncontacts locate the points belonging to an
 * entry. The collision tests share a fixture, which gtest builds afresh for each test, so they
 * start from an empty record.
 */
#include "solidsim/rigid_body.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_bodies.h"

namespace {

using cvtest::MakeBody;
using cvtest::ProbeBody;

TEST(RigidBody, NewBodyDefaults) {
  ProbeBody body;
  EXPECT_TRUE(body.IsActive());
  EXPECT_FALSE(body.IsInmovable());
  EXPECT_EQ(body.GetType(), NONE_BODY);
  EXPECT_EQ(body.GetScale(), DVector(1, 1, 1));
  EXPECT_EQ(body.collision_scale, 1.0);
  ASSERT_NE(body.world_mesh, nullptr);
  EXPECT_EQ(body.world_mesh->nfaces, 6);
  EXPECT_EQ(body.world_mesh->nvertices, 8);
  EXPECT_EQ(body.GetMesh(), nullptr);
  EXPECT_EQ(body.GetStatus(1)->orientation(0, 0), 0.0);  // zero-filled until configured
  EXPECT_EQ(body.GetColiStatus()->count, 0);
}

TEST(RigidBody, DestroyedThroughTheBasePointer) {
  // The counter is static and other tests destroy bodies too, so only the difference from here on
  // means anything.
  const int before = ProbeBody::destroyed;
  rigid_body* body = new ProbeBody;
  body->mesh = dlCreate_poly3D(3, 1);  // owned by the body from now on
  // The destructor has to be reached through the base pointer. The null call that follows must be
  // accepted and add nothing, so the count rises by exactly one.
  dlDestroy(body);
  dlDestroy(static_cast<rigid_body*>(nullptr));
  EXPECT_EQ(ProbeBody::destroyed, before + 1);
}

TEST(RigidBody, ConfigurationFillsStateAndBothSnapshots) {
  configurationInfo c{};
  std::snprintf(c.name, sizeof c.name, "%s", "crate");
  c.index = 7;
  c.mass = 4.0;
  c.position = DVector(1, 2, 3);
  c.velocity = DVector(0, 0, -1);
  c.angular_velocity = DVector(0, 0, 2);
  c.scale = DVector(1, 1, 1);
  c.restitution = 0.3;
  c.friction = 0.6;
  c.air_friction = 0.01;
  c.user_values[2] = 9.0;
  ProbeBody body(DVector(1, 2, 3));
  body.SetConfiguration(&c);
  EXPECT_STREQ(body.GetName(), "crate");
  EXPECT_EQ(body.GetIndex(), 7u);
  EXPECT_DOUBLE_EQ(body.GetMass(), 4.0);
  EXPECT_EQ(body.GetCoefficientOfRestitution(), 0.3);
  EXPECT_EQ(body.GetCoefficientOfFriction(), 0.6);
  EXPECT_EQ(body.GetCoeffOfAirFriction(), 0.01);
  EXPECT_EQ(body.user_values[2], 9.0);
  const statusInfo& cur = *body.GetStatus(1);
  EXPECT_EQ(cur.position, DVector(1, 2, 3));
  // Izz of a 1 x 2 box of mass 4 is 4 (1 + 4) / 12.
  EXPECT_NEAR(cur.angular_momentum.z, 2.0 * 20.0 / 12.0, 1e-14);
  // Both snapshots must agree after configuration, or a later SetAllStatusTo(0) would bring back a
  // state from before it.
  EXPECT_EQ(body.GetStatus(0)->angular_momentum, cur.angular_momentum);
  EXPECT_EQ(body.GetStatus(0)->velocity, cur.velocity);
}

TEST(RigidBody, SetNameNeverOverrunsTheField) {
  ProbeBody body;
  // A known value placed here shows any write past the end of the name.
  body.inverse_mass = 0.25;
  const std::string long_name(300, 'a');
  body.SetName(long_name.c_str());
  // 300 characters are cut to 255, which leaves room for the terminating zero.
  EXPECT_EQ(std::string(body.GetName()), long_name.substr(0, 255));
  EXPECT_EQ(body.inverse_mass, 0.25);  // the field after the name is untouched
}

TEST(RigidBody, ImpulseAtTheCentreWithinToleranceDoesNotSpin) {
  ProbeBody* body = MakeBody(2.0, DVector(1, 1, 1), DVector(3, -2, 5));
  const DVector j(1, 2, 0);
  // The offset from the centre is about 9.4e-6 long. Taken literally, r x J would be (-1.6e-5,
  // 8e-6, 1.1e-5); the exact zeros below require it to be dropped altogether.
  body->ApplyImpulse(j, DVector(3 + 4e-6, -2 - 3e-6, 5 + 8e-6));
  // J / m = (1, 2, 0) / 2.
  EXPECT_EQ(body->GetStatus(1)->velocity, DVector(0.5, 1, 0));
  EXPECT_EQ(body->GetStatus(1)->angular_momentum, DVector());
  EXPECT_EQ(body->GetStatus(1)->angular_velocity, DVector());

  // Off centre: L = r x J and w = Iw^-1 L.
  body->ApplyImpulse(DVector(0, 0, 1), DVector(4, -2, 5));
  // The arm is (4, -2, 5) - (3, -2, 5) = (1, 0, 0), and (1, 0, 0) x (0, 0, 1) = (0, -1, 0). The
  // first impulse left no momentum, so this is the whole of it.
  EXPECT_EQ(body->GetStatus(1)->angular_momentum, DVector(0, -1, 0));
  EXPECT_NEAR(body->GetStatus(1)->angular_velocity.y, -3.0, 1e-12);  // I = 2 (1 + 1) / 12
  delete body;
}

TEST(RigidBody, ExternalLoadsAccumulateAndReset) {
  ProbeBody* body = MakeBody(1.0, DVector(1, 1, 1), DVector(1, 0, 0));
  EXPECT_FALSE(body->IsExternalForces());
  // The point is in world coordinates: with the body at (1, 0, 0) the arm is (0, 1, 0).
  body->ApplyExternalForce(DVector(0, 0, 2), DVector(1, 1, 0));
  EXPECT_EQ(body->GetExternalForces(), DVector(0, 0, 2));
  EXPECT_EQ(body->GetExternalTorques(), DVector(2, 0, 0));  // (0,1,0) x (0,0,2)
  body->ResetExternalForces();
  EXPECT_FALSE(body->IsExternalForces());
  // A small torque with no force must count as an external load by itself.
  body->ApplyExternalTorque(DVector(0, 1e-3, 0));
  EXPECT_TRUE(body->IsExternalForces());
  delete body;
}

TEST(RigidBody, SnapshotsCopyBothWays) {
  ProbeBody* body = MakeBody(1.0, DVector(1, 1, 1));
  // The snapshots are made to differ first, so the result shows which one was the source: the
  // argument names the snapshot copied from.
  body->GetStatus(0)->velocity = DVector(1, 2, 3);
  body->GetStatus(1)->velocity = DVector(4, 5, 6);
  body->SetAllStatusTo(0);
  EXPECT_EQ(body->GetStatus(1)->velocity, DVector(1, 2, 3));
  body->GetStatus(1)->velocity = DVector(7, 8, 9);
  body->SetAllStatusTo(1);
  EXPECT_EQ(body->GetStatus(0)->velocity, DVector(7, 8, 9));
  delete body;
}

class AddCollisionTest : public ::testing::Test {
 protected:
  ProbeBody body, partner;
  // Both buffers hold the most points a record can take, so any count up to that limit reads
  // within them.
  std::vector<DVector> normals = std::vector<DVector>(cv::kMaxContactPoints);
  std::vector<DVector> points = std::vector<DVector>(cv::kMaxContactPoints);
  // Reads from the start of the buffers on every call; it serves the capacity tests, where only
  // the counts matter.
  bool Add(unsigned n) {
    return body.AddCollision(normals.data(), points.data(), n, COLLISION, &partner);
  }
};

TEST_F(AddCollisionTest, PacksEntriesOneAfterAnother) {
  for (int i = 0; i < 6; ++i) {
    normals[i] = DVector(i, 0, 0);
    points[i] = DVector(0, i, 0);
  }
  ASSERT_TRUE(body.AddCollision(normals.data(), points.data(), 2, COLLISION, &partner));
  ASSERT_TRUE(body.AddCollision(normals.data() + 2, points.data() + 2, 3, RESTING_CONTACT, &partner));
  // A null partner is accepted and still takes up an entry.
  ASSERT_TRUE(body.AddCollision(normals.data() + 5, points.data() + 5, 1, COLLISION, nullptr));
  const auto& c = *body.GetColiStatus();
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.start[0], 0);
  EXPECT_EQ(c.start[1], 2);
  EXPECT_EQ(c.start[2], 5);
  // One slot past the last entry holds the end of the used points, 2 + 3 + 1 = 6, which is where
  // the next entry would begin.
  EXPECT_EQ(c.start[3], 6);
  EXPECT_EQ(c.ncontacts[1], 3);
  EXPECT_EQ(c.state[1], RESTING_CONTACT);
  EXPECT_EQ(c.partner[0], &partner);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c.normal[i], DVector(i, 0, 0));
    EXPECT_EQ(c.point[i], DVector(0, i, 0));
  }
  body.ResetCollisions();
  EXPECT_EQ(body.GetColiStatus()->count, 0);
}

TEST_F(AddCollisionTest, KeepsEveryEntryAsItsRoomGrows) {
  // A record starts with room for a few partners; one that meets many more
  // keeps every entry and point it was given, across several rounds of growth
  // and after a reset refills it.
  ProbeBody partners[3];
  for (int round = 0; round < 2; ++round) {
    body.ResetCollisions();
    int point = 0;
    for (int k = 0; k < 100; ++k) {
      // Counts cycle through 1 to 7, so 100 entries need 14 * 28 + 1 + 2 = 395 points, well within
      // the point limit.
      const unsigned n = 1 + k % 7;
      for (unsigned i = 0; i < n; ++i) {
        // The round is part of the values, so data left over from before the reset cannot pass for
        // new data.
        normals[point + i] = DVector(k, i, round);
        points[point + i] = DVector(point + i, k, round);
      }
      ASSERT_TRUE(body.AddCollision(normals.data() + point, points.data() + point, n,
                                    k % 2 ? COLLISION : RESTING_CONTACT, &partners[k % 3]));
      point += static_cast<int>(n);
    }
    const auto& c = *body.GetColiStatus();
    ASSERT_EQ(c.count, 100);
    int expected_start = 0;
    for (int k = 0; k < 100; ++k) {
      EXPECT_EQ(c.start[k], expected_start) << k;
      EXPECT_EQ(c.ncontacts[k], 1 + k % 7) << k;
      EXPECT_EQ(c.state[k], k % 2 ? COLLISION : RESTING_CONTACT) << k;
      EXPECT_EQ(c.partner[k], &partners[k % 3]) << k;
      for (int i = 0; i < c.ncontacts[k]; ++i) {
        EXPECT_EQ(c.normal[c.start[k] + i], DVector(k, i, round)) << k;
        EXPECT_EQ(c.point[c.start[k] + i], DVector(expected_start + i, k, round)) << k;
      }
      expected_start += c.ncontacts[k];
    }
    EXPECT_EQ(c.start[100], expected_start);
  }
}

TEST_F(AddCollisionTest, RefusesAnEntryBeyondTheEntryCapacity) {
  for (int k = 0; k < cv::kMaxCollisionEntries; ++k) ASSERT_TRUE(Add(1));
  EXPECT_FALSE(Add(1));
  // An entry without points is refused as well, since it is entries that have run out here, not
  // points.
  EXPECT_FALSE(Add(0));
  EXPECT_EQ(body.GetColiStatus()->count, cv::kMaxCollisionEntries);
}

TEST_F(AddCollisionTest, RefusesPointsBeyondThePackedCapacity) {
  ASSERT_TRUE(Add(2000));
  EXPECT_FALSE(Add(2));  // would need 2002 points
  // A refused entry leaves the record as it was, so the single point added next still fits.
  EXPECT_EQ(body.GetColiStatus()->count, 1);
  EXPECT_TRUE(Add(1));   // exactly 2001
  EXPECT_EQ(body.GetColiStatus()->start[2], cv::kMaxContactPoints);
  EXPECT_FALSE(Add(1));
}

}  // namespace
