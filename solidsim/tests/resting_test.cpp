// Bodies that rest: stacks of factory boxes on a plane body stay where they
// are without gaining energy and fall asleep, a box on a slope holds below
// its friction angle and slides above it, and a dropped pile settles
// without its bodies sinking into the floor or into each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "body_scenes.h"

namespace {

using cvscene::AddBox;
using cvscene::AddFloor;
using cvscene::TotalEnergy;

class RestingTest : public ::testing::Test {
 protected:
  void SetUp() override { world.SetGravity(DVector(0, 0, -10)); }
  simulation_world world;
};

TEST_F(RestingTest, ATenBoxStackRestsWithoutGainingEnergyAndSleeps) {
  const int n = 10;
  struct Case {
    double dt;
  } cases[] = {{0.01}, {1.0 / 300.0}};
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    AddFloor(world);
    std::vector<rigid_body*> boxes;
    for (int i = 0; i < n; ++i) boxes.push_back(AddBox(world, DVector(0, 0, 0.5 + i)));
    const double start = TotalEnergy(world, boxes);
    const int steps = static_cast<int>(std::lround(10.0 / c.dt));
    for (int s = 0; s < steps; ++s) {
      world.Simulate(c.dt);
      ASSERT_LE(TotalEnergy(world, boxes), start + 1e-9) << "dt " << c.dt << " step " << s;
    }
    for (int i = 0; i < n; ++i) {
      const DVector x = boxes[i]->GetStatus(1)->position;
      EXPECT_LT(std::hypot(x.x, x.y), 1e-3) << "box " << i;
      // Sunk by less than 1% of its size into the one below.
      EXPECT_GT(x.z, 0.5 + i - 0.01) << "box " << i;
      EXPECT_LT(x.z, 0.5 + i + 1e-3) << "box " << i;
    }
    EXPECT_EQ(world.GetNumberActiveBodies(), 0) << "dt " << c.dt;
  }
}

TEST_F(RestingTest, ASleeperNudgedFromAboveKeepsItsFloor) {
  // The lower box sleeps on the floor; the one above lands on it. Woken by
  // the contact, the lower box must meet its floor in the same sub-step
  // rather than fall a step's worth into it.
  rigid_body* floor = AddFloor(world);
  rigid_body* lower = AddBox(world, DVector(0, 0, 0.5));
  rigid_body* upper = AddBox(world, DVector(0, 0, 1.5));
  lower->DeActivate();
  // Landing, not resting: approaching before the step and now.
  upper->GetStatus(0)->velocity = upper->GetStatus(1)->velocity = DVector(0, 0, -0.2);
  world.Simulate(0.01);
  bool on_floor = false;
  const rigid_body::collisionInfo& record = *lower->GetColiStatus();
  for (int k = 0; k < record.count; ++k) on_floor = on_floor || record.partner[k] == floor;
  EXPECT_TRUE(on_floor);
  for (int s = 0; s < 100; ++s) world.Simulate(0.01);
  EXPECT_GT(lower->GetStatus(1)->position.z, 0.5 - 1e-3);
  EXPECT_GT(upper->GetStatus(1)->position.z, 1.5 - 2e-3);
}

TEST_F(RestingTest, AStackAsleepOnATableTakenAwayFallsWholeAndSleepsOnTheFloor) {
  // Each box wakes as what it slept on leaves it: the lower one as the table
  // goes, the upper one as the lower one, barely moving yet, drops away
  // from under it. Left asleep, either would hang in the air.
  const double dt = 1.0 / 300.0;
  AddFloor(world);
  rigid_body* table = AddBox(world, DVector(0, 0, 0.5));
  world.SetMovility(table, true);
  rigid_body* lower = AddBox(world, DVector(0, 0, 1.5));
  rigid_body* upper = AddBox(world, DVector(0, 0, 2.5));
  for (int s = 0; s < 3000 && world.GetNumberActiveBodies() > 0; ++s) world.Simulate(dt);
  ASSERT_EQ(world.GetNumberActiveBodies(), 0);

  world.RemoveBody(table);
  dlDestroy(table);
  for (int s = 0; s < 30; ++s) world.Simulate(dt);
  EXPECT_TRUE(lower->IsActive());
  EXPECT_TRUE(upper->IsActive());
  EXPECT_LT(upper->GetStatus(1)->position.z, 2.5 - 0.02);
  for (int s = 0; s < 3000 && world.GetNumberActiveBodies() > 0; ++s) world.Simulate(dt);
  EXPECT_EQ(world.GetNumberActiveBodies(), 0);
  EXPECT_NEAR(lower->GetStatus(1)->position.z, 0.5, 0.01);
  EXPECT_NEAR(upper->GetStatus(1)->position.z, 1.5, 0.01);
}

// A sleeping stack holds a body on it that barely moves as a wall would,
// and stays asleep; a body that strikes it wakes the box it strikes. Either
// way no box sinks into the one below, and the stack sleeps again.
TEST_F(RestingTest, ASleepingStackHoldsAStillBodyAndWakesWhereAMovingOneStrikes) {
  const int n = 10;
  const double dt = 1.0 / 300.0;
  struct Case {
    const char* what;
    double speed;  // of the top box, downwards
    bool wakes_below;  // the box under it
  } cases[] = {{"woken at rest", 0.0, false}, {"striking", 0.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world.DeleteAllBodies();
    AddFloor(world);
    std::vector<rigid_body*> boxes;
    for (int i = 0; i < n; ++i) boxes.push_back(AddBox(world, DVector(0, 0, 0.5 + i)));
    for (int s = 0; s < 3000 && world.GetNumberActiveBodies() > 0; ++s) world.Simulate(dt);
    ASSERT_EQ(world.GetNumberActiveBodies(), 0);
    std::vector<double> rest;
    for (rigid_body* b : boxes) rest.push_back(b->GetStatus(1)->position.z);

    rigid_body* top = boxes.back();
    top->Activate();
    top->GetStatus(1)->velocity = DVector(0, 0, -c.speed);
    world.Simulate(dt);
    EXPECT_EQ(boxes[n - 2]->IsActive(), c.wakes_below);
    // Only pairs with a box awake are tested. The still top's alone; a
    // strike wakes box after box only while the push it hands down is more
    // than rest, and dies out before the floor.
    if (c.wakes_below) {
      EXPECT_LT(world.pool.pair_tests, n - 1);
    } else {
      EXPECT_EQ(world.pool.pair_tests, 1);
    }
    if (!c.wakes_below) {
      for (int i = 0; i < n - 1; ++i) EXPECT_FALSE(boxes[i]->IsActive()) << "box " << i;
    }
    for (int s = 0; s < 3000 && world.GetNumberActiveBodies() > 0; ++s) {
      world.Simulate(dt);
      for (int i = 0; i < n; ++i) ASSERT_GT(boxes[i]->GetStatus(1)->position.z, rest[i] - 0.01) << "box " << i;
    }
    EXPECT_EQ(world.GetNumberActiveBodies(), 0);
    EXPECT_NEAR(top->GetStatus(1)->position.z, rest.back(), 0.01);
  }
}

TEST_F(RestingTest, ABoxHoldsOnASlopeBelowItsFrictionAngleAndSlidesTheCoulombDistanceAbove) {
  // mu = 0.6: the friction angle is atan(0.6), about 31 degrees.
  const double mu = 0.6;
  const double degrees[] = {15, 28, 30, 33, 35, 45, 60};
  // The slow start of a slide is not to be taken for rest.
  world.SetMinEnergy(1e-9);
  for (double dt : {0.01, 1.0 / 300.0}) {
    for (double deg : degrees) {
      world.DeleteAllBodies();
      const double a = deg * std::numbers::pi / 180.0;
      DMatrix3 tilt;
      AxisAngleToMatrix(tilt, DVector(1, 0, 0), a);
      const cvscene::Material m{.friction = mu, .restitution = 0.0};
      AddFloor(world, 40.0, tilt, m);
      // Resting on the slope: its centre half a side above the plane.
      const DVector normal = tilt * DVector(0, 0, 1);
      rigid_body* box = AddBox(world, normal * 0.5, tilt, 1.0, m);
      const double t = 1.0;
      for (int s = 0; s < static_cast<int>(std::lround(t / dt)); ++s) world.Simulate(dt);
      const DVector moved = box->GetStatus(1)->position - normal * 0.5;
      const DVector downhill = tilt * DVector(0, -1, 0);
      // Coulomb: from rest, s = g (sin a - mu cos a) t^2 / 2 above the
      // friction angle, nothing below it.
      const double coulomb = std::fmax(0.0, 0.5 * 10.0 * (std::sin(a) - mu * std::cos(a)) * t * t);
      if (coulomb == 0.0) {
        EXPECT_LT(moved.Modulo(), 1e-3) << deg << " dt " << dt;
      } else {
        EXPECT_NEAR(DotProduct(moved, downhill), coulomb, 0.02 * coulomb) << deg << " dt " << dt;
      }
      // It stays on the plane, neither sinking nor lifting off, and slides
      // without tumbling.
      EXPECT_NEAR(DotProduct(moved, normal), 0.0, 0.01) << deg;
      EXPECT_LT(box->GetStatus(1)->angular_velocity.Modulo(), 1e-3) << deg;
    }
  }
}

TEST_F(RestingTest, DroppedPilesSettleAndSleepAndStayAtRest) {
  // Boxes turned at random, dropped in columns onto each other and the floor.
  struct Case {
    int side, layers;
    double dt;
  } cases[] = {{4, 3, 0.01}, {4, 3, 1.0 / 300.0}, {5, 4, 0.01}};
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    AddFloor(world);
    const std::vector<rigid_body*> boxes = cvscene::TumblingBoxes(world, c.side, c.layers, 1.8);
    const int n = static_cast<int>(boxes.size());
    const double start = TotalEnergy(world, boxes);
    // Asleep within 10 s.
    const int steps = static_cast<int>(std::lround(10.0 / c.dt));
    for (int s = 0; s < steps && cvscene::Sleeping(boxes) < n; ++s) world.Simulate(c.dt);
    ASSERT_EQ(cvscene::Sleeping(boxes), n) << n << " boxes, dt " << c.dt;
    const double settled = TotalEnergy(world, boxes);
    EXPECT_LT(settled, start);
    // And at rest for good: two more seconds change nothing.
    for (int s = 0; s < static_cast<int>(std::lround(2.0 / c.dt)); ++s) world.Simulate(c.dt);
    EXPECT_EQ(cvscene::Sleeping(boxes), n);
    EXPECT_EQ(TotalEnergy(world, boxes), settled);
    for (rigid_body* b : boxes) {
      // On the floor or on other boxes, never through the floor.
      EXPECT_GT(b->GetStatus(1)->position.z, 0.5 - 0.01);
      EXPECT_LT(b->GetStatus(1)->position.z, 0.5 + c.layers);
    }
  }
}

TEST_F(RestingTest, ABodyStartedSunkIsPushedOutBeforeItFallsAsleep) {
  // A box placed into the floor or into a box under it, at rest: asleep at
  // once it would stay as deep for good. It sleeps only once it has been
  // pushed out to within a millimetre or two.
  struct Case {
    const char* what;
    double into_floor, into_lower;
    bool on_a_box;
  } cases[] = {{"1 cm into the floor", 0.01, 0.0, false},
               {"4 cm into the floor", 0.04, 0.0, false},
               {"1 cm into the box under it", 0.0, 0.01, true},
               {"both 1 cm deep", 0.01, 0.01, true},
               // As modelled: a box placed 60 cm into the one under it is
               // pushed out upwards, never the lower one into the floor.
               {"60 cm into the box under it", 0.0, 0.6, true}};
  for (const Case& c : cases) {
    for (double dt : {1.0 / 300.0, 0.01}) {
      world.DeleteAllBodies();
      AddFloor(world);
      std::vector<rigid_body*> boxes;
      boxes.push_back(AddBox(world, DVector(0, 0, 0.5 - c.into_floor)));
      if (c.on_a_box) boxes.push_back(AddBox(world, DVector(0.2, 0.1, 1.5 - c.into_floor - c.into_lower)));
      double deepest = 0.0;
      for (int s = 0; s < static_cast<int>(std::lround(2.0 / dt)); ++s) {
        world.Simulate(dt);
        deepest = std::fmax(deepest, cvscene::BoxDepthInFloor(boxes[0]));
      }
      EXPECT_LT(deepest, c.into_floor + cv::kSleepSinkDepth) << c.what << " dt " << dt;
      EXPECT_EQ(cvscene::Sleeping(boxes), static_cast<int>(boxes.size())) << c.what << " dt " << dt;
      EXPECT_LT(cvscene::BoxDepthInFloor(boxes[0]), cv::kSleepSinkDepth + 1e-4) << c.what << " dt " << dt;
      if (c.on_a_box) {
        EXPECT_LT(cvscene::BoxOverlapDepth(boxes[0], boxes[1]), cv::kSleepSinkDepth + 1e-4)
            << c.what << " dt " << dt;
      }
    }
  }
}

TEST_F(RestingTest, TumblingPilesEndOnTheFloorAndAtMostMillimetresIntoItAndEachOther) {
  // Boxes dropped turned at random from up to 10 m onto a floor wide enough
  // to hold every one that is thrown out of the pile: none falls through the
  // floor or into another, and at rest each lies at most a few millimetres
  // into the floor and into the others.
  struct Case {
    int side, layers;
    uint32_t seed;
    double dt;
  } cases[] = {{4, 4, 7, 1.0 / 300.0}, {5, 4, 7, 1.0 / 300.0}, {6, 6, 3, 1.0 / 300.0}, {5, 4, 7, 0.01}};
  constexpr double kFewMillimetres = 3e-3;
  for (const Case& c : cases) {
    world.DeleteAllBodies();
    AddFloor(world, 400.0);
    const std::vector<rigid_body*> boxes = cvscene::TumblingBoxes(world, c.side, c.layers, 1.8, c.seed);
    const int n = static_cast<int>(boxes.size());
    const std::string what = std::to_string(c.side) + "x" + std::to_string(c.layers) + " seed " +
                             std::to_string(c.seed) + " dt " + std::to_string(c.dt);
    const int steps = static_cast<int>(std::lround(12.0 / c.dt));
    double lowest = cv::kLargestFloat;
    for (int s = 0; s < steps && cvscene::Sleeping(boxes) < n; ++s) {
      world.Simulate(c.dt);
      for (rigid_body* b : boxes) lowest = std::fmin(lowest, b->GetStatus(1)->position.z);
    }
    EXPECT_EQ(cvscene::Sleeping(boxes), n) << what;
    // Never through the floor on the way: a box's centre stays above it.
    EXPECT_GT(lowest, 0.0) << what;
    double deepest_floor = 0.0, deepest_pair = 0.0;
    for (int i = 0; i < n; ++i) {
      deepest_floor = std::fmax(deepest_floor, cvscene::BoxDepthInFloor(boxes[i]));
      for (int j = i + 1; j < n; ++j)
        deepest_pair = std::fmax(deepest_pair, cvscene::BoxOverlapDepth(boxes[i], boxes[j]));
    }
    EXPECT_LT(deepest_floor, kFewMillimetres) << what;
    EXPECT_LT(deepest_pair, kFewMillimetres) << what;
  }
}

}  // namespace

// Cubes dropped turned at random onto an immovable box floor (fitted from
// its model, so its thin axis may be any of its three): a cube landing a
// hair above or into the floor's top must not be taken as metres deep in
// its side. None goes through the floor or leaps out of the pile in one
// step, and at the end each lies at most millimetres into the floor.
TEST_F(RestingTest, CubesDroppedOnABoxFloorStayOnItAndNoneLeaps) {
  for (const uint32_t seed : {1u, 2u}) {
    world.DeleteAllBodies();
    poly3D* mesh = cvscene::BlockMesh(DVector(20, 20, 1));
    world.InsertBody(cvscene::Configure(dlCreate_BoxBody, mesh, DVector(0, 0, -0.5), DMatrix3(), 1.0, true, {}));
    const std::vector<rigid_body*> boxes = cvscene::TumblingBoxes(world, 4, 4, 1.8, seed);
    std::vector<double> z;
    for (rigid_body* b : boxes) z.push_back(b->GetStatus(1)->position.z);
    double lowest = cv::kLargestFloat, leap = 0.0;
    const double dt = 1.0 / 300.0;
    for (int s = 0; s < 1500; ++s) {
      world.Simulate(dt);
      for (size_t i = 0; i < boxes.size(); ++i) {
        const double now = boxes[i]->GetStatus(1)->position.z;
        leap = std::fmax(leap, now - z[i]);
        lowest = std::fmin(lowest, now);
        z[i] = now;
      }
    }
    // Never through the floor on the way: a cube's centre stays above it.
    EXPECT_GT(lowest, 0.0) << "seed " << seed;
    // Nothing rises faster than anything falls from the pile's height.
    EXPECT_LT(leap, 12.0 * dt) << "seed " << seed;
    for (rigid_body* b : boxes) EXPECT_LT(cvscene::BoxDepthInFloor(b), 3e-3) << "seed " << seed;
  }
}

// Two boxes stacked touching in mid-air, at rest: quiet together in the
// first short sub-steps of their fall (the host's first step is a tenth of
// a millisecond), they hold only each other and must not sleep there.
// They fall together and land on the floor, one on the other.
TEST_F(RestingTest, ABoxStackStartedInMidAirFallsAndLands) {
  for (const double first : {1e-4, 1.0 / 300.0}) {
    world.DeleteAllBodies();
    AddFloor(world);
    rigid_body* lower = AddBox(world, DVector(0, 0, 2.5));
    rigid_body* upper = AddBox(world, DVector(0, 0, 3.5));
    world.Simulate(first);
    for (int s = 0; s < 300; ++s) world.Simulate(1.0 / 100.0);
    EXPECT_NEAR(lower->GetStatus(1)->position.z, 0.5, 0.01) << "first step " << first;
    EXPECT_NEAR(upper->GetStatus(1)->position.z, 1.5, 0.01) << "first step " << first;
    EXPECT_EQ(cvscene::Sleeping({lower, upper}), 2) << "first step " << first;
  }
}
// Cubes dropped turned by up to 15 degrees about a level axis, their lowest
// corner 0.3 m up, onto a plane floor and onto an immovable box floor, as box
// bodies and as convex hulls: each rocks down onto a face and sleeps lying
// flat on it, not propped on an edge or a corner held a little above the
// floor.
TEST_F(RestingTest, TiltedCubesDroppedOnAFloorEndFlatOnAFace) {
  const double tilts[] = {0.0, 0.5, 1.0, 2.0, 3.5, 5.0, 7.5, 10.0, 12.5, 15.0};
  for (const bool hulls : {false, true}) {
    for (const bool box_floor : {false, true}) {
      world.DeleteAllBodies();
      if (box_floor) {
        poly3D* mesh = cvscene::BlockMesh(DVector(40, 40, 1));
        world.InsertBody(cvscene::Configure(dlCreate_BoxBody, mesh, DVector(0, 0, -0.5), DMatrix3(), 1.0, true, {}));
      } else {
        AddFloor(world);
      }
      std::vector<rigid_body*> cubes;
      for (size_t i = 0; i < std::size(tilts); ++i) {
        DMatrix3 turn;
        const DVector axis = DVector(1, 0.3, 0) / DVector(1, 0.3, 0).Modulo();
        AxisAngleToMatrix(turn, axis, tilts[i] * std::numbers::pi / 180.0);
        double reach = 0.0;
        for (int k = 0; k < 3; ++k) reach += 0.5 * std::fabs(GetMatrixColumn(turn, k).z);
        const DVector at(-11.25 + 2.5 * i, 0, reach + 0.3);
        if (hulls) {
          cubes.push_back(cvscene::Configure(dlCreate_ConvexHullBody, cvscene::CubeMesh(1.0), at, turn, 1.0, false, {}));
          world.InsertBody(cubes.back());
        } else {
          cubes.push_back(AddBox(world, at, turn));
        }
      }
      const double dt = 1.0 / 300.0;
      for (int s = 0; s < 1500 && cvscene::Sleeping(cubes) < static_cast<int>(cubes.size()); ++s) world.Simulate(dt);
      for (size_t i = 0; i < cubes.size(); ++i) {
        const std::string what = std::string(hulls ? "hull" : "box") + " on a " + (box_floor ? "box" : "plane") +
                                 " floor, dropped at " + std::to_string(tilts[i]) + " degrees";
        // How far the face most nearly down is turned from the floor.
        const DMatrix3& o = cubes[i]->GetStatus(1)->orientation;
        double flat = 0.0;
        for (int k = 0; k < 3; ++k) flat = std::fmax(flat, std::fabs(GetMatrixColumn(o, k).z));
        EXPECT_LT(std::acos(std::fmin(flat, 1.0)) * 180.0 / std::numbers::pi, 0.1) << what;
        EXPECT_FALSE(cubes[i]->IsActive()) << what;
        const double height = cubes[i]->GetStatus(1)->position.z;
        EXPECT_NEAR(height, 0.5, 3e-3) << what;
      }
    }
  }
}

namespace {

// A unit-mass block of `size` of the given factory, its centre at `at`.
rigid_body* AddBlock(simulation_world& world, rigid_body* (*factory)(poly3D*), DVector size, DVector at) {
  rigid_body* b = cvscene::Configure(factory, cvscene::BlockMesh(size), at, DMatrix3(), 1.0, false, {});
  world.InsertBody(b);
  return b;
}

}  // namespace

// Bodies set at rest over the edge of an immovable table (its top at z = 1,
// its edge at x = 0), whose weight together lies beyond an edge: a board
// lying flat with its centre 0.2 m out carrying a cube; a block across two
// slabs beyond their edge; a cube 0.7 m out on another (on the table) with a
// third on top; a cube across two cubes beyond their edge; a pair (a slab,
// a cube on its outer part) whose joint centre lies out. None may sleep
// where it hangs: the bodies beyond the edge fall. (A sleep test that held a
// body carrying, or carried by, another at once, or one standing on movable
// bodies alone, left each of them hanging in the air.) Beside them, a board
// lying wholly on the table under a cube sleeps where it lies.
TEST_F(RestingTest, BodiesSetAtRestOverAnEdgeWithALoadFallRatherThanSleepInTheAir) {
  const double dt = 1.0 / 300.0;
  struct Factory {
    const char* name;
    rigid_body* (*make)(poly3D*);
  } factories[] = {{"box", dlCreate_BoxBody},
                   {"hull", dlCreate_ConvexHullBody},
                   {"mesh", dlCreate_MeshBody},
                   {"deformable", dlCreate_DeformableBody}};
  for (const Factory& f : factories) {
    SCOPED_TRACE(f.name);
    simulation_world w;
    w.SetGravity(DVector(0, 0, -10));
    AddFloor(w);
    rigid_body* table =
        cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(4, 40, 1)), DVector(-2, 0, 0.5), DMatrix3(), 1.0, true, {});
    w.InsertBody(table);
    // A board 1 x 0.8 x 0.1, its centre 0.2 m past the edge, a 0.3 m cube
    // on its outer half.
    rigid_body* board = AddBlock(w, f.make, DVector(1, 0.8, 0.1), DVector(0.2, -10, 1.05));
    rigid_body* carried = AddBlock(w, f.make, DVector(0.3, 0.3, 0.3), DVector(0.45, -10, 1.25));
    // Two slabs side by side on the table's edge, their centres 0.1 m in,
    // and a block across them whose centre lies 0.4 m beyond the edge.
    AddBlock(w, f.make, DVector(0.2, 1, 1), DVector(-0.1, 0.6, 1.5));
    AddBlock(w, f.make, DVector(0.2, 1, 1), DVector(-0.1, -0.6, 1.5));
    rigid_body* across = AddBlock(w, f.make, DVector(1, 2.2, 0.5), DVector(0.4, 0, 2.25));
    // A unit cube on the table, a second 0.7 m out on it, a third on that.
    AddBlock(w, f.make, DVector(1, 1, 1), DVector(-0.6, 6, 1.5));
    rigid_body* out = AddBlock(w, f.make, DVector(1, 1, 1), DVector(0.1, 6, 2.5));
    rigid_body* on_out = AddBlock(w, f.make, DVector(1, 1, 1), DVector(0.1, 6, 3.5));
    // Two unit cubes side by side at the table's edge, a third across them
    // whose centre lies 0.6 m beyond their edge.
    AddBlock(w, f.make, DVector(1, 1, 1), DVector(-0.5, 13, 1.5));
    AddBlock(w, f.make, DVector(1, 1, 1), DVector(-0.5, 14.1, 1.5));
    rigid_body* bridging = AddBlock(w, f.make, DVector(1, 1, 1), DVector(0.1, 13.55, 2.5));
    // A pair whose joint centre lies past the edge: a slab 0.1 m in from
    // it, a cube on its outer part. (The slab alone is held: once the cube
    // has slid off, it may lie back.)
    AddBlock(w, f.make, DVector(1, 1, 0.2), DVector(-0.1, 17, 1.1));
    rigid_body* on_slab = AddBlock(w, f.make, DVector(0.6, 0.6, 0.6), DVector(0.3, 17, 1.5));
    // Wholly on the table: a board under a cube.
    rigid_body* board_in = AddBlock(w, f.make, DVector(1, 0.8, 0.1), DVector(-1.5, 10, 1.05));
    rigid_body* on_board = AddBlock(w, f.make, DVector(0.3, 0.3, 0.3), DVector(-1.5, 10, 1.25));
    std::vector<double> start;
    const std::vector<rigid_body*> over = {board, carried, across, out, on_out, bridging, on_slab};
    for (rigid_body* b : over) start.push_back(b->GetStatus(1)->position.z);
    for (int s = 0; s < 900; ++s) w.Simulate(dt);
    for (size_t i = 0; i < over.size(); ++i) {
      const double z = over[i]->GetStatus(1)->position.z;
      EXPECT_LT(z, start[i] - 0.3) << "body " << i << " over the edge, set at rest at " << start[i] << ", is at " << z;
    }
    EXPECT_FALSE(board_in->IsActive());
    EXPECT_FALSE(on_board->IsActive());
    EXPECT_NEAR(on_board->GetStatus(1)->position.z, 1.25, 0.02);
  }
}

namespace {

// CI's few seeds (9, 12 and 21 left a box pair asleep hanging over the
// edge; 26 and 478 a convex-hull or mesh pair propped on the table's edge,
// awake), or CV_OVERHANG_SEEDS.
std::vector<unsigned> OverhangSeeds() {
  return cvscene::SeedsFrom("CV_OVERHANG_SEEDS", {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 21, 26, 478});
}

}  // namespace

// A body set at rest lying flat across a table's edge (x = 0), a block set
// at rest on it, each of a size, a mass and a place drawn from a seed
// (CV_OVERHANG_SEEDS=1-500 runs more; each seed is printed on a failure),
// as box, convex-hull, mesh and deformable pairs stepped at 1/300 s, and
// on odd seeds one of them (by seed) at the program's own step as well,
// on an immovable box, convex-hull or mesh table (by seed), and a
// deformable pair at the program's step on a deformable table besides:
// where the pair's joint centre lies beyond the edge (by more than a
// twentieth of the lower body's length) the block comes down, with the
// lower body where its own centre lies beyond the edge too, and no body
// sleeps where it would move; where it lies over the table (as far in) the
// pair sleeps where it was set. (A hull or mesh board tipping over the
// edge had its far corner, hanging beside the table below its top, taken
// as touching the top: pushed up there, the pair propped itself on the
// edge, or rocked back onto the table.)
TEST_F(RestingTest, APairSetAtRestAcrossAnEdgeFallsOrSleepsAsItsJointCentreLies) {
  const double dt = 1.0 / 300.0;
  rigid_body* (*const makers[])(poly3D*) = {dlCreate_BoxBody, dlCreate_ConvexHullBody, dlCreate_MeshBody,
                                            dlCreate_DeformableBody};
  const char* names[] = {"box", "hull", "mesh", "deformable"};
  for (const unsigned seed : OverhangSeeds()) {
    cvscene::Lcg rng(seed);
    auto in = [&rng](double lo, double hi) { return lo + (hi - lo) * rng.Next(); };
    rng.Next();  // the first draw of a small seed is always near 0.24
    const DVector lower_size(in(0.4, 1.5), in(0.4, 1.5), in(0.08, 0.4));
    const double side = in(0.15, 0.6) * std::fmin(lower_size.x, lower_size.y);
    const double lower_mass = in(0.3, 3.0), upper_mass = in(0.3, 3.0);
    // The lower body's centre within 0.4 of its length either side of the
    // edge; the block anywhere on its top.
    const double lower_x = in(-0.4, 0.4) * lower_size.x;
    const double upper_x = lower_x + in(-0.5, 0.5) * (lower_size.x - side);
    const double joint = (lower_mass * lower_x + upper_mass * upper_x) / (lower_mass + upper_mass);
    if (std::fabs(joint) < 0.05 * lower_size.x) continue;  // too near the edge to tell
    const bool falls = joint > 0.0;
    for (int kind = 0; kind < 6; ++kind) {
      // The fifth run: the seed's own kind at the program's step; the sixth,
      // where that kind is deformable, the pair on a deformable table.
      const bool programs_step = kind >= 4;
      if (programs_step && seed % 2 == 0) continue;
      const bool on_deformable = kind == 5;
      if (on_deformable && seed % 4 != 3) continue;
      const int table = on_deformable ? 3 : static_cast<int>(seed % 3);
      rigid_body* (*const make)(poly3D*) = makers[programs_step ? seed % 4 : kind];
      std::string what = std::string("seed ") + std::to_string(seed) + ", " + names[programs_step ? seed % 4 : kind] +
                         (programs_step ? " at the program's step" : "") + " on a " + names[table] +
                         " table, joint centre " + std::to_string(joint) + " m from the edge";
      SCOPED_TRACE(what);
      simulation_world w;
      w.SetGravity(DVector(0, 0, -10));
      if (programs_step) {
        w.DisableGravity();
        w.EnableAdaptativeTime();
      }
      AddFloor(w);
      w.InsertBody(cvscene::Configure(makers[table], cvscene::BlockMesh(DVector(4, 8, 1)), DVector(-2, 0, 0.5),
                                      DMatrix3(), 1.0, true, {}));
      rigid_body* lower = cvscene::Configure(make, cvscene::BlockMesh(lower_size), DVector(lower_x, 0, 1 + lower_size.z / 2),
                                             DMatrix3(), lower_mass, false, {});
      w.InsertBody(lower);
      const double upper_z = 1 + lower_size.z + side / 2;
      rigid_body* upper = cvscene::Configure(make, cvscene::BlockMesh(DVector(side, side, side)),
                                             DVector(upper_x, 0, upper_z), DMatrix3(), upper_mass, false, {});
      w.InsertBody(upper);
      const double lower_z = lower->GetStatus(1)->position.z;
      // Three seconds either way.
      if (programs_step) {
        bool first = true;
        for (int frame = 0; frame < 90; ++frame)
          for (double left = 1.0 / 30.0; left > 1e-9; first = false)
            left -= cvscene::ProgramClockStep(w, {lower, upper}, left, first);
      } else {
        for (int s = 0; s < 900; ++s) w.Simulate(dt);
      }
      const DVector lower_now = lower->GetStatus(1)->position, upper_now = upper->GetStatus(1)->position;
      if (falls) {
        // The block comes down, with the lower body or off it (the lower
        // body alone may be held, and lie back on the table).
        const bool came_down = upper_now.z < upper_z - 0.2 && (lower_x < 0.0 || lower_now.z < lower_z - 0.2);
        EXPECT_TRUE(came_down) << "the lower body at x " << lower_now.x << ", z " << lower_now.z
                               << (lower->IsActive() ? ", awake" : ", asleep") << "; the block at x " << upper_now.x
                               << ", z " << upper_now.z << (upper->IsActive() ? ", awake" : ", asleep");
      } else {
        EXPECT_FALSE(lower->IsActive());
        EXPECT_FALSE(upper->IsActive());
        EXPECT_NEAR(lower_now.z, lower_z, 0.01);
        EXPECT_NEAR(upper_now.z, upper_z, 0.01);
      }
    }
  }
}
