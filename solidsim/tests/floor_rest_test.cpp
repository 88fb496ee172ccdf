// Every shape dropped flat on every kind of floor comes to rest flat, at
// the height it rests at, and falls asleep.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <string>
#include <vector>

#include "body_scenes.h"
#include "shape_fixtures.h"

namespace {

using cvscene::BlockMesh;
using cvscene::Configure;
using cvscene::Material;

using Maker = std::function<rigid_body*(DVector position)>;

// Packs the recipe for a body into a closure that builds one at whatever position it is given.
// Nothing is made until the closure is called, and each call runs mesh() again, so one Maker can
// supply a new body to every world a test sets up. The caller still has to insert the body into a
// world.
Maker Made(rigid_body* (*factory)(poly3D*), std::function<poly3D*()> mesh, bool immovable = false,
           const Material& m = {}) {
  // Everything is captured by value: the material may be a default argument that is gone by the
  // time the closure runs. The bodies start unturned, and the distances expected further down
  // count on the 1.0 here as a mass of 1 kg.
  return [=](DVector position) { return Configure(factory, mesh(), position, DMatrix3(), 1.0, immovable, m); };
}

// A support paired with the name used in failure messages. It holds no position: the test passes
// one that brings the top face to z = 0.
struct Floor {
  const char* name;
  Maker make;
};

struct Shape {
  const char* name;
  Maker make;
  // Measured from a floor top at z = 0. Tests both place the body by it and compare its final
  // height with it, so it must match half the height of the mesh.
  double rest = 0.5;  // the height its centre rests at
};

// Element (2, 2) is the vertical part of the body's own z axis, which is the cosine of its lean. A
// turn about the vertical therefore doesn't count, and a body lying upside down reads 180.
double TiltDegrees(rigid_body* b) {
  // Rounding can leave the cosine a hair beyond 1, where acos gives NaN and every comparison with
  // a limit would fail.
  const double c = std::clamp(b->GetStatus(1)->orientation(2, 2), -1.0, 1.0);
  return std::acos(c) * 180.0 / std::numbers::pi;
}

// The box and mesh floors are 1 m thick and centred on their origin, while the plane has no
// thickness, so each must be put where FloorPlace says.
std::vector<Floor> Floors(const Material& m = {}) {
  return {
      {"box", Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(40, 40, 1)); }, true, m)},
      {"plane", Made(dlCreate_PlaneBody, [] { return cvscene::FloorMesh(40); }, true, m)},
      {"mesh", Made(dlCreate_MeshBody, [] { return BlockMesh(DVector(40, 40, 1)); }, true, m)},
  };
}

// Bodies whose centre rests half a metre above the floor, and a tile that
// lies on it.
std::vector<Shape> Shapes(const Material& m = {}) {
  // Its height of 1.0 puts the centre at the default rest of 0.5. A change here must keep that, or
  // give the three block shapes a rest of their own.
  const DVector block(0.7, 0.7, 1.0);
  return {
      {"sphere", Made(dlCreate_SphereBody, [] { return cvscene::OctahedronMesh(0.5); }, false, m)},
      {"box", Made(dlCreate_BoxBody, [=] { return BlockMesh(block); }, false, m)},
      {"cylinder", Made(dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 0.4, 1.0); }, false, m)},
      {"hull", Made(dlCreate_ConvexHullBody, [=] { return BlockMesh(block); }, false, m)},
      {"mesh", Made(dlCreate_MeshBody, [=] { return BlockMesh(block); }, false, m)},
      {"deformable", Made(dlCreate_DeformableBody, [=] { return BlockMesh(block); }, false, m)},
      {"plane", Made(dlCreate_PlaneBody, [] { return cvscene::FloorMesh(1.0); }, false, m), 0.0},
  };
}

// Brings the top of any floor from Floors() to z = 0: a block 1 m thick has to go down by half its
// thickness, the plane already lies there. The choice goes by name, so a new floor of another
// thickness needs its own case.
DVector FloorPlace(const Floor& f) { return std::string(f.name) == "plane" ? DVector() : DVector(0, 0, -0.5); }

TEST(FloorRest, EveryShapeDroppedFlatRestsFlatAtItsHeightAndSleeps) {
  struct Stepping {
    const char* name;
    double frame;
    bool adaptive;
  } steppings[] = {{"fixed", 0.01, false}, {"adaptive", 1.0 / 24.0, true}};
  for (const Stepping& st : steppings) {
    for (const Floor& f : Floors()) {
      for (const Shape& s : Shapes()) {
        simulation_world world;
        world.SetGravity(DVector(0, 0, -10));
        if (st.adaptive) world.EnableAdaptativeTime();
        rigid_body* floor = f.make(FloorPlace(f));
        ASSERT_TRUE(floor && world.InsertBody(floor));
        // Released 0.1 m above its rest height, and off both diagonals of the square floor.
        rigid_body* body = s.make(DVector(0.1, -0.2, s.rest + 0.1));
        ASSERT_TRUE(body && world.InsertBody(body));
        // At most 10 s of simulated time: 1000 fixed frames or about 240 of 1/24 s. It stops at
        // the frame the body falls asleep, so the checks below see the pose it slept in.
        for (int frame = 0; frame < static_cast<int>(10.0 / st.frame) && body->IsActive(); ++frame)
          world.Simulate(st.frame);
        const std::string what = std::string(st.name) + " " + s.name + " on a " + f.name + " floor";
        EXPECT_FALSE(body->IsActive()) << what;
        EXPECT_LT(TiltDegrees(body), 0.5) << what;
        EXPECT_NEAR(body->GetStatus(1)->position.z, s.rest, 0.005) << what;
        // Lying exactly flat, sunk 2 mm, every contact lies under it (none at
        // a floor's corner 20 m away).
        body->GetStatus(1)->orientation = DMatrix3();
        // Only the height and the turn are set by hand; x and y stay where the body came to rest.
        // The 2 mm make sure that the two overlap, whatever gap or sinking the run ended with.
        body->GetStatus(1)->position.z = s.rest - 0.002;
        body->Activate();
        ASSERT_TRUE(body->CheckOverlap(floor)) << what;
        DVector normals[32], points[32];
        double depths[32];
        // Goes in as the room in the three arrays and comes back as the number of contacts found,
        // so it must be set again before each call.
        unsigned count = 32;
        ASSERT_TRUE(body->ComputeContacts(floor, normals, points, depths, &count)) << what;
        // The farthest point of any of these shapes from its centre is a block's corner, at
        // sqrt(0.35² + 0.35² + 0.5²) = 0.70 m, so 0.8 leaves a tenth of a metre to spare.
        for (unsigned i = 0; i < count; ++i)
          EXPECT_LT((points[i] - body->GetStatus(1)->position).Modulo(), 0.8) << what << ", contact " << i;
      }
    }
  }
}

TEST(FloorRest, ASleepingCrateMovesUnderAPushAboveFrictionAndStaysUnderOneBelow) {
  // As the program does it: gravity is a load put on every step, and the
  // push joins it once the crate sleeps. Friction holds 6 N of the 1 kg
  // crate; above that it slides 0.5 (push - 6) metres in the first second.
  for (bool adaptive : {false, true}) {
    for (double push : {3.0, 20.0, 50.0}) {
      simulation_world world;
      // The weight comes from frame() below, so the world's own gravity must stay out of the sum.
      world.DisableGravity();
      if (adaptive) world.EnableAdaptativeTime();
      // Pushed with 50 N the crate slides 22 m in the second, which would take it over the edge of
      // a 40 m floor, 20 m from the middle.
      rigid_body* floor =
          Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(400, 400, 1)); }, true)(DVector(0, 0, -0.5));
      rigid_body* crate = Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(1, 1, 1)); })(DVector(0, 0, 0.5));
      world.InsertBody(floor);
      world.InsertBody(crate);
      // Starting from a cleared load keeps the total at 10 N down plus one push, whatever the step
      // before left behind.
      auto frame = [&](double force) {
        crate->ResetExternalForces();
        crate->ApplyExternalForce(DVector(0, 0, -10));
        if (force != 0.0) crate->ApplyExternalForce(DVector(force, 0, 0));
        world.Simulate(1.0 / 24.0);
      };
      for (int k = 0; k < 48 && crate->IsActive(); ++k) frame(0.0);
      const std::string what = (adaptive ? "adaptive, push " : "fixed, push ") + std::to_string(push);
      ASSERT_FALSE(crate->IsActive()) << what;
      const double x0 = crate->GetStatus(1)->position.x;
      // 24 frames of 1/24 s are the one second the expected distance is worked out for: 0.5 * (20
      // - 6) = 7 m at 20 N, with 0.7 m allowed either way.
      for (int k = 0; k < 24; ++k) frame(push);
      const double slid = crate->GetStatus(1)->position.x - x0;
      if (push > 6.0) {
        EXPECT_NEAR(slid, 0.5 * (push - 6.0), 0.05 * (push - 6.0)) << what;
        EXPECT_LT(TiltDegrees(crate), 0.5) << what;
      } else {
        EXPECT_LT(std::fabs(slid), 0.01) << what;
        // Held by friction, it falls asleep again under the new load.
        for (int k = 0; k < 48; ++k) frame(push);
        // The loop above doesn't stop when the crate falls asleep, so it must also stay asleep
        // while the same push is put on it every frame.
        EXPECT_FALSE(crate->IsActive()) << what;
      }
    }
  }
}

TEST(FloorRest, ASleepingCratePushedIntoASleepingNeighbourMovesBoth) {
  // Two 1 kg crates side by side asleep; 20 N on the first overcomes the
  // 12 N of friction under both: together they slide 0.5 (20 - 12) / 2 t^2.
  for (bool adaptive : {false, true}) {
    simulation_world world;
    world.DisableGravity();
    if (adaptive) world.EnableAdaptativeTime();
    world.InsertBody(
        Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(400, 400, 1)); }, true)(DVector(0, 0, -0.5)));
    rigid_body* pushed = Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(1, 1, 1)); })(DVector(0, 0, 0.5));
    // One crate's width along x, so the two start face to face and the push passes on at once.
    rigid_body* ahead = Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(1, 1, 1)); })(DVector(1, 0, 0.5));
    world.InsertBody(pushed);
    world.InsertBody(ahead);
    auto frame = [&](double push) {
      for (rigid_body* b : {pushed, ahead}) {
        b->ResetExternalForces();
        b->ApplyExternalForce(DVector(0, 0, -10));
      }
      if (push != 0.0) pushed->ApplyExternalForce(DVector(push, 0, 0));
      world.Simulate(1.0 / 24.0);
    };
    // Runs the full 2 s without an early stop, since both crates have to be asleep before the
    // push.
    for (int k = 0; k < 48; ++k) frame(0.0);
    ASSERT_FALSE(pushed->IsActive() || ahead->IsActive());
    for (int k = 0; k < 24; ++k) frame(20.0);
    // 8 N left over on 2 kg gives 4 m/s², so 2 m in one second; the crate ahead started at x = 1
    // and ends at 3.
    EXPECT_NEAR(pushed->GetStatus(1)->position.x, 2.0, 0.1) << adaptive;
    EXPECT_NEAR(ahead->GetStatus(1)->position.x, 3.0, 0.1) << adaptive;
  }
}

TEST(FloorRest, ABoxOnAnUprightCanRestsLevel) {
  // A can of radius 0.4 and height 1 standing on the floor, a 1 x 1 x 0.2
  // lid dropped a little off centre onto it.
  for (bool adaptive : {false, true}) {
    for (const Floor& f : Floors()) {
      simulation_world world;
      world.SetGravity(DVector(0, 0, -10));
      if (adaptive) world.EnableAdaptativeTime();
      world.InsertBody(f.make(FloorPlace(f)));
      rigid_body* can = Made(dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 0.4, 1.0); })(DVector(0, 0, 0.5));
      // The can's top is at 1.0 and the lid is 0.2 thick, so it rests at 1.1 and starts 0.05 above
      // that. Its centre, 0.05 off the axis, is well inside the can's 0.4 radius, so it has no
      // cause to tip.
      rigid_body* lid = Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(1, 1, 0.2)); })(DVector(0.05, 0, 1.15));
      world.InsertBody(can);
      world.InsertBody(lid);
      for (int k = 0; k < 1000 && (can->IsActive() || lid->IsActive()); ++k) world.Simulate(adaptive ? 1.0 / 24 : 0.01);
      const std::string what = std::string(adaptive ? "adaptive, " : "fixed, ") + f.name + " floor";
      EXPECT_FALSE(lid->IsActive()) << what;
      EXPECT_LT(TiltDegrees(can), 0.5) << what;
      EXPECT_LT(TiltDegrees(lid), 0.5) << what;
      EXPECT_NEAR(can->GetStatus(1)->position.z, 0.5, 0.005) << what;
      EXPECT_NEAR(lid->GetStatus(1)->position.z, 1.1, 0.005) << what;
    }
  }
}

// A square tile of side 2 in z = 0 whose faces look up or down.
poly3D* Tile(bool facing_down) {
  poly3D* p = cvscene::FloorMesh(2.0);
  if (facing_down) {
    // Swapping two corners reverses a triangle's winding. The stored normal is turned over with
    // it, so that the two still agree on which side is the front.
    for (int f = 0; f < p->nfaces; ++f) {
      std::swap(p->faces[f].vertex[1], p->faces[f].vertex[2]);
      p->faces[f].normal = DVector(0, 0, -1);
    }
  }
  return p;
}

// The facing is built into the mesh and the body itself is never turned, so a tile facing down is
// also expected to read a tilt near 0.
TEST(FloorRest, AMovablePlaneRestsOnWhatItLandsOnWhicheverWayItFaces) {
  // Every support's top is at z = 0.
  const Floor supports[] = {
      {"box", Made(dlCreate_BoxBody, [] { return BlockMesh(DVector(40, 40, 1)); }, true)},
      {"ball", Made(dlCreate_SphereBody, [] { return cvscene::OctahedronMesh(0.5); }, true)},
      {"plane", Made(dlCreate_PlaneBody, [] { return cvscene::FloorMesh(40); }, true)},
      {"hull", Made(dlCreate_ConvexHullBody, [] { return BlockMesh(DVector(3, 3, 1)); }, true)},
      {"can", Made(dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 1.5, 1.0); }, true)},
      {"mesh", Made(dlCreate_MeshBody, [] { return BlockMesh(DVector(3, 3, 1)); }, true)},
      {"deformable", Made(dlCreate_DeformableBody, [] { return BlockMesh(DVector(3, 3, 1)); }, true)},
  };
  for (const Floor& f : supports) {
    for (bool down : {false, true}) {
      simulation_world world;
      world.SetGravity(DVector(0, 0, -10));
      world.InsertBody(f.make(std::string(f.name) == "plane" ? DVector() : DVector(0, 0, -0.5)));
      // Centred over the support, without any sideways offset, because on the ball it has to
      // balance on a single point.
      rigid_body* tile = Made(dlCreate_PlaneBody, [=] { return Tile(down); })(DVector(0, 0, 0.3));
      world.InsertBody(tile);
      for (int k = 0; k < 300 && tile->IsActive(); ++k) world.Simulate(0.01);
      const std::string what = std::string("tile facing ") + (down ? "down" : "up") + " on a " + f.name;
      EXPECT_FALSE(tile->IsActive()) << what;
      EXPECT_NEAR(tile->GetStatus(1)->position.z, 0.0, 0.005) << what;
      EXPECT_LT(TiltDegrees(tile), 0.5) << what;
    }
  }
}

TEST(FloorRest, EveryShapeSlidesTheCoulombDistanceOnEveryFloor) {
  // Launched at 2 m/s with friction 0.3, a body slides v^2 / (2 mu g) =
  // 0.667 m, however its contacts with the floor are found: friction acts on
  // every step the pair touches.
  Material m;
  m.friction = 0.3;
  // Without bounce the body stays on the floor; a hop would interrupt the friction and lengthen
  // the slide.
  m.restitution = 0.0;
  // 4 / 6 = 0.667 m. Friction slows the body by 3 m/s², so it stops after 0.67 s, well within the
  // 1.5 s simulated below.
  const double expected = 2.0 * 2.0 / (2 * 0.3 * 10);
  for (bool adaptive : {false, true}) {
    for (const Floor& f : Floors(m)) {
      for (const Shape& s : Shapes(m)) {
        if (std::string(s.name) == "sphere") continue;  // it rolls
        simulation_world world;
        world.SetGravity(DVector(0, 0, -10));
        if (adaptive) world.EnableAdaptativeTime();
        world.InsertBody(f.make(FloorPlace(f)));
        rigid_body* body = s.make(DVector(0, 0, s.rest));
        world.InsertBody(body);
        // It starts at its rest height, and these 0.3 s let the contact settle before the launch.
        for (int k = 0; k < 30; ++k) world.Simulate(0.01);
        body->GetStatus(1)->velocity = DVector(2, 0, 0);
        // The body may have fallen asleep while settling, so it is woken after its velocity is
        // written.
        body->Activate();
        const double x0 = body->GetStatus(1)->position.x;
        for (int k = 0; k < 150; ++k) world.Simulate(0.01);
        const std::string what = std::string(adaptive ? "adaptive " : "fixed ") + s.name + " on a " + f.name;
        EXPECT_NEAR(body->GetStatus(1)->position.x - x0, expected, 0.1 * expected) << what;
        EXPECT_NEAR(body->GetStatus(1)->velocity.x, 0.0, 1e-3) << what;
      }
    }
  }
}

}  // namespace

namespace {

TEST(FloorRest, ACanStandsLevelOnEveryShapesFaceOnAPatchOfContacts) {
  // Supports whose top is at z = 0; a can of radius 0.4 and height 1
  // dropped upright a little off centre, and a block laid on its cap.
  const Floor supports[] = {
      {"hull", Made(dlCreate_ConvexHullBody, [] { return BlockMesh(DVector(3, 3, 1)); }, true)},
      {"mesh", Made(dlCreate_MeshBody, [] { return BlockMesh(DVector(3, 3, 1)); }, true)},
      {"deformable", Made(dlCreate_DeformableBody, [] { return BlockMesh(DVector(3, 3, 1)); }, true)},
      {"can", Made(dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 1.5, 1.0); }, true)},
  };
  for (const Floor& f : supports) {
    for (bool lid_hull : {false, true}) {
      simulation_world world;
      world.SetGravity(DVector(0, 0, -10));
      rigid_body* support = f.make(DVector(0, 0, -0.5));
      world.InsertBody(support);
      rigid_body* can = Made(dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 0.4, 1.0); })(DVector(0.1, 0, 0.52));
      world.InsertBody(can);
      // The lid's underside starts at 1.12 - 0.1 = 1.02, level with the top of the can at 0.52 +
      // 0.5, so the two come down the last 2 cm together.
      rigid_body* lid =
          Made(lid_hull ? dlCreate_ConvexHullBody : dlCreate_MeshBody, [] { return BlockMesh(DVector(0.6, 0.6, 0.2)); })(
              DVector(0.15, 0.05, 1.12));
      world.InsertBody(lid);
      for (int k = 0; k < 1000 && (can->IsActive() || lid->IsActive()); ++k) world.Simulate(0.01);
      const std::string what = std::string(lid_hull ? "hull" : "mesh") + " lid on a can on a " + f.name;
      EXPECT_FALSE(can->IsActive() || lid->IsActive()) << what;
      EXPECT_LT(TiltDegrees(can), 0.5) << what;
      EXPECT_LT(TiltDegrees(lid), 0.5) << what;
      EXPECT_NEAR(can->GetStatus(1)->position.z, 0.5, 0.005) << what;
      EXPECT_NEAR(lid->GetStatus(1)->position.z, 1.1, 0.005) << what;
      // The cap on the support's face: a patch that spans it.
      for (auto [a, b] : {std::pair{can, support}, std::pair{lid, can}}) {
        // Pressed 2 mm down so that the pair surely overlaps when its contacts are asked for.
        a->GetStatus(1)->position.z -= 0.002;
        a->Activate();
        ASSERT_TRUE(a->CheckOverlap(b)) << what;
        DVector normals[32], points[32];
        double depths[32];
        unsigned count = 32;
        ASSERT_TRUE(a->ComputeContacts(b, normals, points, depths, &count)) << what;
        // Three is the fewest contacts that can hold a flat face level; on one or two it could
        // still tip.
        EXPECT_GE(count, 3u) << what;
        // Put back before the next pair: with the can left 2 mm low, lowering the lid by as much
        // would only restore the gap between them, not press them together.
        a->GetStatus(1)->position.z += 0.002;
        a->Activate();
      }
    }
  }
}

}  // namespace
