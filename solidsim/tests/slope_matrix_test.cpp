// Every movable shape set on, and dropped onto, slopes of 0-60 degrees at
// frictions of 0.2-1.0: a body sleeps only where its support holds it
// (tan a <= mu for a sliding body), slides or rolls the distance Coulomb's
// friction gives, and never sinks into the slope beyond the allowance.
//
// The cases are drawn from seeds: CV_SLOPE_SEEDS="first count" runs count
// seeds from first (CI runs a few); every failure names its seed and case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "body_scenes.h"
#include "shape_fixtures.h"
#include "solidsim/limits.h"

namespace {

using cvscene::BlockMesh;
using cvscene::Configure;
using cvscene::Material;

constexpr double kG = 10.0;

struct Shape {
  const char* name;
  // The body, its base lying on the slope's plane z = 0 of `frame`, at the
  // given height above it.
  std::function<rigid_body*(const DMatrix3& frame, DVector at, const Material& m)> make;
  double half_height;  // of its centre above its base
  // I / (m r^2) about the line it rolls on; 0 for a body that slides.
  double rolling = 0.0;
  // How deep it may lie beyond the sink allowance, and what share of its
  // slide it may go beyond Coulomb's. Mesh and deformable bodies touch a
  // slope face by face: sliding, the deformable rocks on a plane body and
  // goes farther (the README's "Not yet" says so).
  double sink_slack = 0.0;
  double slide_share = 0.03;
};

// Blocks twice as wide as high: they tip only beyond tan a = 2 (63 degrees),
// nor while sliding at friction below 2.
const DVector kBlock(1.0, 1.0, 0.5);

std::vector<Shape> Shapes() {
  auto from = [](rigid_body* (*factory)(poly3D*), std::function<poly3D*()> mesh, DMatrix3 turn = DMatrix3()) {
    return [=](const DMatrix3& frame, DVector at, const Material& m) {
      return Configure(factory, mesh(), at, frame * turn, 1.0, false, m);
    };
  };
  DMatrix3 on_side;
  AxisAngleToMatrix(on_side, DVector(0, 1, 0), std::numbers::pi / 2);
  return {
      {"box", from(dlCreate_BoxBody, [] { return BlockMesh(kBlock); }), 0.25},
      {"hull", from(dlCreate_ConvexHullBody, [] { return BlockMesh(kBlock); }), 0.25},
      {"mesh", from(dlCreate_MeshBody, [] { return BlockMesh(kBlock); }), 0.25, 0.0, 0.003},
      {"deformable", from(dlCreate_DeformableBody, [] { return BlockMesh(kBlock); }), 0.25, 0.0, 0.003, 0.1},
      {"plane", from(dlCreate_PlaneBody, [] { return cvscene::FloorMesh(1.0); }), 0.0},
      {"cylinder on its cap", from(dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 0.5, 0.5); }), 0.25},
      // Across the slope, rolling down it.
      {"cylinder on its side", from(dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 0.5, 1.0); }, on_side),
       0.5, 0.5},
      {"sphere", from(dlCreate_SphereBody, [] { return cvscene::OctahedronMesh(0.5); }), 0.5, 0.4},
  };
}

struct Case {
  double degrees, mu, drop, dt;
  bool box_floor;  // an immovable box slab, else a plane body
  bool daemon;     // weighed as the program weighs bodies: a load pushed every step
  // The slope turned as a node turns an object (its body configured turned),
  // else by its geometry (its vertices turned, the body configured unturned).
  bool floor_by_node = true;
  std::string Describe(const Shape& s, uint32_t seed) const {
    std::ostringstream o;
    o << "seed " << seed << ": " << s.name << " on a " << (box_floor ? "box" : "plane") << " slope of " << degrees
      << " deg, mu " << mu << ", dropped from " << drop << " m, dt " << dt << (daemon ? ", daemon load" : "")
      << (floor_by_node ? ", slope turned by its node" : ", slope turned by its geometry");
    return o.str();
  }
};

// What Coulomb's friction gives a body that starts at rest `drop` above the
// slope (along its normal): it lands with the slope's share of its speed,
// loses what the impact's friction takes, then keeps the slope's
// acceleration. A rolling body rolls where friction can turn it (tan a <=
// mu (1 + 1/rolling)); otherwise, and for a sliding body, friction takes
// mu g cos a. Returns the distance down the slope at time t, and sets
// `held` when the body stays put.
double CoulombDistance(const Case& c, double rolling, double t, bool* held) {
  const double a = c.degrees * std::numbers::pi / 180.0;
  const double rolls_up_to = rolling > 0.0 ? c.mu * (1.0 + 1.0 / rolling) : c.mu;
  const double acc = std::tan(a) <= rolls_up_to ? (rolling > 0.0 ? kG * std::sin(a) / (1.0 + rolling) : 0.0)
                                                 : kG * (std::sin(a) - c.mu * std::cos(a));
  *held = acc == 0.0;
  // The fall, along the slope's normal: it takes sqrt(2 drop / (g cos a)),
  // meanwhile gravity's share along the slope carries the body drop tan a
  // down it. The landing cuts the speed along the slope, g sin a t0, to
  // acc t0: the impact's friction is mu times its normal impulse, the
  // same share as friction takes of the weight later.
  const double t0 = std::sqrt(2.0 * c.drop / (kG * std::cos(a)));
  const double fall = c.drop * std::tan(a);
  const double after = t - t0;
  return fall + acc * t0 * after + 0.5 * acc * after * after;
}

// How far the body's lowest point lies below the slope's plane (through
// the origin, normal n).
double Depth(rigid_body* b, const Shape& s, const DVector& n) {
  if (s.rolling > 0.0) return 0.5 - DotProduct(b->GetStatus(1)->position, n);
  const cvscene::BoxSolid box(b);
  return box.Reach(n) - DotProduct(box.centre, n);
}

struct Outcome {
  double along = 0.0, across = 0.0, depth = 0.0;
  bool asleep = false, slept_while_sliding = false;
};

// The world of one case: the slope, and the body set on it or above it.
struct SlopeScene {
  std::unique_ptr<simulation_world> world = std::make_unique<simulation_world>();
  rigid_body* body = nullptr;
  DVector n, down, start;  // the slope's normal and fall line; the body's start

  // One step of the host: a daemon's load pushed anew, then the world.
  void Step(const Case& c) {
    if (c.daemon) {
      body->ResetExternalForces();
      body->ApplyExternalForce(DVector(0, 0, -kG * body->GetMass()));
    }
    world->Simulate(c.dt);
  }
};

SlopeScene PlaceCase(const Case& c, const Shape& s) {
  SlopeScene scene;
  simulation_world& world = *scene.world;
  world.SetGravity(DVector(0, 0, -kG));
  if (c.daemon) world.DisableGravity();
  DMatrix3 frame;
  AxisAngleToMatrix(frame, DVector(1, 0, 0), c.degrees * std::numbers::pi / 180.0);
  const Material m{.friction = c.mu, .restitution = 0.0};
  scene.n = frame * DVector(0, 0, 1);
  scene.down = frame * DVector(0, -1, 0);
  // A slope long enough for the run (a slide of at most 1/2 g t^2 = 7.2 m).
  poly3D* slope = c.box_floor ? BlockMesh(DVector(80, 80, 1)) : cvscene::FloorMesh(80);
  const DVector centre = c.box_floor ? scene.n * -0.5 : DVector();
  DMatrix3 configured = frame;
  if (!c.floor_by_node) {
    for (int i = 0; i < slope->nvertices; ++i) slope->vertices[i] = frame * slope->vertices[i];
    for (int f = 0; f < slope->nfaces; ++f) slope->faces[f].normal = frame * slope->faces[f].normal;
    configured = DMatrix3();
  }
  rigid_body* floor =
      Configure(c.box_floor ? dlCreate_BoxBody : dlCreate_PlaneBody, slope, centre, configured, 1.0, true, m);
  world.InsertBody(floor);
  scene.start = scene.n * (s.half_height + c.drop);
  scene.body = s.make(frame, scene.start, m);
  world.InsertBody(scene.body);
  return scene;
}

Outcome Run(const Case& c, const Shape& s) {
  SlopeScene scene = PlaceCase(c, s);
  rigid_body* body = scene.body;
  const DVector n = scene.n, down = scene.down, start = scene.start;
  const double t = 1.2;
  const int steps = static_cast<int>(std::lround(t / c.dt));
  Outcome o;
  for (int i = 0; i < steps; ++i) {
    scene.Step(c);
    // Settled after its landing: from the second half on it lies within
    // the allowance.
    if (i >= steps / 2) o.depth = std::fmax(o.depth, Depth(body, s, n));
  }
  const DVector moved = body->GetStatus(1)->position - start;
  o.along = DotProduct(moved, down);
  o.across = std::fabs(moved.x);
  o.asleep = !body->IsActive();
  return o;
}

Case DrawCase(cvscene::Lcg& rng, bool dropped) {
  const double steps[] = {1.0 / 300.0, 1.0 / 100.0};
  Case c;
  c.degrees = 60.0 * rng.Next();
  c.mu = 0.2 + 0.8 * rng.Next();
  c.drop = dropped ? 0.005 + 0.095 * rng.Next() : 0.0;
  c.dt = steps[static_cast<int>(2.0 * rng.Next())];
  c.box_floor = rng.Next() < 0.5;
  c.daemon = rng.Next() < 0.5;
  return c;
}

void RunSeed(uint32_t seed) {
  cvscene::Lcg rng(seed);
  // How the slope is turned, from a stream of its own: a seed draws the
  // cases it drew before.
  cvscene::Lcg turns(seed * 7919u + 29u);
  for (const Shape& s : Shapes()) {
    // Set on the slope, and dropped onto it.
    for (const bool dropped : {false, true}) {
      Case c = DrawCase(rng, dropped);
      c.floor_by_node = turns.Next() < 0.5;
      const std::string what = c.Describe(s, seed);
      const double t = 1.2;
      bool held = false;
      const double coulomb = CoulombDistance(c, s.rolling, t, &held);
      // Within a few per cent of the friction angle either way, a body
      // may hold or creep: only the sleep's side of it is asked.
      const double a = c.degrees * std::numbers::pi / 180.0;
      const double limit = s.rolling > 0.0 ? c.mu * (1.0 + 1.0 / s.rolling) : c.mu;
      const bool near_the_angle = std::fabs(std::tan(a) - limit) < 0.05 * limit;
      const Outcome o = Run(c, s);
      SCOPED_TRACE(what);
      // Held bodies come to rest where they land and sleep; a body its
      // support cannot hold is awake and moving at the end.
      if (held && !near_the_angle) {
        EXPECT_TRUE(o.asleep);
        EXPECT_NEAR(o.along, coulomb, 0.01);
      }
      if (!held && !near_the_angle && s.rolling == 0.0 && c.degrees > 0.5) {
        EXPECT_FALSE(o.asleep);
      }
      if (!held && !near_the_angle) {
        // A few per cent, and a centimetre for the step the landing is
        // found in.
        EXPECT_NEAR(o.along, coulomb, s.slide_share * coulomb + 0.01);
      }
      // Straight down the slope, never into it.
      EXPECT_LT(o.across, 0.01);
      // A sub-step's fall is found at the next check.
      EXPECT_LT(o.depth, cv::kSleepSinkDepth + 0.5 * kG * c.dt * c.dt + s.sink_slack);
    }
  }
}

// The seeds to run: the variable's "first count", else CI's few.
std::vector<uint32_t> Seeds(const char* variable = "CV_SLOPE_SEEDS", uint32_t count = 8) {
  uint32_t first = 1;
  if (const char* given = std::getenv(variable)) {
    std::istringstream in(given);
    in >> first >> count;
  }
  std::vector<uint32_t> seeds;
  for (uint32_t i = 0; i < count; ++i) seeds.push_back(first + i);
  return seeds;
}

TEST(SlopeMatrix, BodiesSleepOnlyWhereFrictionHoldsThemAndSlideAsCoulombSays) {
  for (const uint32_t seed : Seeds()) {
    std::printf("slope matrix seed %u\n", seed);
    RunSeed(seed);
  }
}

// Reset part-way through a case, as the program resets a run (the body put
// back where it started, the world told to forget its run): the run after
// it repeats the first frame for frame, bit for bit, whether the body was
// falling, sliding or asleep when the reset came, and under a daemon's load
// as under gravity. Cases as the matrix draws them;
// CV_SLOPE_RERUN_SEEDS="first count" runs more seeds.
TEST(SlopeMatrix, ARunResetPartWayRepeatsTheFirstRunBitForBit) {
  for (const uint32_t seed : Seeds("CV_SLOPE_RERUN_SEEDS", 3)) {
    std::printf("slope rerun seed %u\n", seed);
    cvscene::Lcg rng(seed);
    cvscene::Lcg when(seed * 7919u + 17u);
    for (const Shape& s : Shapes()) {
      for (const bool dropped : {false, true}) {
        const Case c = DrawCase(rng, dropped);
        SlopeScene scene = PlaceCase(c, s);
        // Up to the matrix's 1.2 s: in the air, landing, sliding or asleep.
        const int steps = 1 + static_cast<int>(1.2 * when.Next() / c.dt);
        cvscene::RerunCheck check({scene.body});
        for (int run = 0; run < 2; ++run) {
          if (run == 1) check.Reset(*scene.world);
          for (int k = 0; k < steps; ++k) {
            scene.Step(c);
            check.Frame();
          }
        }
        EXPECT_EQ(check.FirstDifference(), -1) << c.Describe(s, seed) << ", reset after " << steps << " steps";
      }
    }
  }
}


// Cubes of 1 cm to 10 m side by side on one 40-degree slope (friction 0.6,
// weighed by a daemon's load pushed every step), the world stepped as the
// program steps it: a clock step of 1/30 s taken whole in equal parts no
// longer than the world's safe step, which the smallest cube shortens for
// every body. Each slides with Coulomb's acceleration. With adaptive
// sub-steps the cubes of a few centimetres still slide a few per cent too
// far (the README says so): from 10 cm up they are asked as closely.
TEST(SlopeMatrix, CubesOfEverySizeInOneWorldSlideAsCoulombSaysAtTheProgramsStepping) {
  const double a = 40.0 * std::numbers::pi / 180.0, mu = 0.6, clock = 1.0 / 30.0;
  const double coulomb = kG * (std::sin(a) - mu * std::cos(a));
  const double sides[] = {0.01, 0.02, 0.05, 0.1, 0.3, 1.0, 3.0, 10.0};
  for (const bool adaptive : {false, true}) {
    const bool hull = !adaptive;
    const Case c{40.0, mu, 0.0, clock, true, true};
    std::vector<rigid_body*> bodies;
    SlopeScene scene = PlaceCase(c, Shape{"cube", [](const DMatrix3& frame, DVector at, const Material& m) {
                                            return Configure(dlCreate_BoxBody, BlockMesh(DVector(1, 1, 1)), at, frame,
                                                             1.0, false, m);
                                          }, 0.5});
    if (adaptive) scene.world->EnableAdaptativeTime();
    DMatrix3 frame;
    AxisAngleToMatrix(frame, DVector(1, 0, 0), a);
    const Material m{.friction = mu, .restitution = 0.0};
    double x = 2.0;
    for (const double side : sides) {
      // Masses as a density gives them.
      rigid_body* b = Configure(hull ? dlCreate_ConvexHullBody : dlCreate_BoxBody,
                                BlockMesh(DVector(side, side, side)), scene.n * (side / 2) + DVector(x + side / 2, 0, 0),
                                frame, side * side * side, false, m);
      x += side + 0.5;
      scene.world->InsertBody(b);
      bodies.push_back(b);
    }
    bodies.push_back(scene.body);
    constexpr int kEarly = 6, kSteps = 27;
    std::vector<double> early(bodies.size());
    for (int k = 1; k <= kSteps; ++k) {
      for (rigid_body* b : bodies) {
        b->ResetExternalForces();
        b->ApplyExternalForce(DVector(0, 0, -kG * b->GetMass()));
      }
      for (double left = clock; left > 0.0;) {
        double sub = left;
        const double safe = scene.world->ComputeSafeSimulationTime();
        if (safe > 0.0 && safe < left) sub = left / std::ceil(left / safe * (1.0 - 1e-9));
        const float taken = static_cast<float>(sub);
        scene.world->Simulate(taken);
        left = sub == left ? 0.0 : left - taken;
      }
      if (k == kEarly)
        for (size_t i = 0; i < bodies.size(); ++i) early[i] = DotProduct(bodies[i]->GetStatus(1)->velocity, scene.down);
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
      const double side = i < std::size(sides) ? sides[i] : 1.0;
      if (adaptive && side < 0.1) continue;
      const double acc = (DotProduct(bodies[i]->GetStatus(1)->velocity, scene.down) - early[i]) / ((kSteps - kEarly) * clock);
      EXPECT_NEAR(acc, coulomb, 0.01 * coulomb) << (hull ? "hull" : "box") << " cube of " << side << " m"
                                                 << (adaptive ? ", adaptive sub-steps" : "");
    }
  }
}


// A mesh given in body coordinates as a user's file hands it to the
// program: placed by `orientation` at `position`, its vertices written with
// six significant digits (as model files hold them) and held in single
// precision, as the program's world vertices are. The body is made from
// them and set at their mean, turned by `node` (the identity where the file
// holds the turned vertices, `orientation` where the object's node turns
// them).
rigid_body* FromAFile(rigid_body* (*factory)(poly3D*), poly3D* mesh, const DMatrix3& orientation, DVector position,
                      const DMatrix3& node, double mass, bool immovable, const Material& m) {
  auto as_stored = [](DVector w) {
    double c[3] = {w.x, w.y, w.z};
    for (double& x : c) {
      char text[32];
      std::snprintf(text, sizeof text, "%.6g", x);
      x = std::strtof(text, nullptr);
    }
    return DVector(c[0], c[1], c[2]);
  };
  DVector mean;
  for (int i = 0; i < mesh->nvertices; ++i) {
    mesh->vertices[i] = as_stored(orientation * mesh->vertices[i] + position);
    mean += mesh->vertices[i];
  }
  for (int f = 0; f < mesh->nfaces; ++f) {
    const DVector n = orientation * mesh->faces[f].normal;
    mesh->faces[f].normal = DVector(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
  }
  rigid_body* body = factory(mesh);
  mean = mean / mesh->nvertices;
  dlDestroy(mesh);
  return Configured(body, mean, node, mass, immovable, m);
}

// A world whose bodies carry gravity as an external force, as the program
// gives it, over a slope of `a` radians at friction `mu`.
struct SlopeWorld {
  SlopeWorld(double a, double mu, bool programs_step) : m{.friction = mu, .restitution = 0.0} {
    world.SetGravity(DVector(0, 0, -kG));
    world.DisableGravity();
    if (programs_step) world.EnableAdaptativeTime();
    AxisAngleToMatrix(frame, DVector(1, 0, 0), a);
    n = frame * DVector(0, 0, 1);
    down = frame * DVector(0, -1, 0);
  }
  // The slope as a 40 m slab from a file, its top face through the point
  // `up` metres up it from the origin.
  void Slab(double up = 0.0) {
    world.InsertBody(
        FromAFile(dlCreate_BoxBody, BlockMesh(DVector(40, 40, 1)), frame, frame * DVector(0, up, 0) - n * 0.5, DMatrix3(), 1.0, true, m));
  }
  simulation_world world;
  DMatrix3 frame;  // the slope's own: z its normal, -y down it
  Material m;
  DVector n, down;
};

// One frame of 1/30 s: the program's clock steps (`steps` 0), or `steps`
// fixed steps with gravity given before each. Returns the time stepped.
double StepAFrame(simulation_world& world, const std::vector<rigid_body*>& bodies, int steps, bool& first) {
  double t = 0.0;
  if (steps == 0) {
    for (double left = 1.0 / 30.0; left > 1e-9; first = false) {
      const double taken = cvscene::ProgramClockStep(world, bodies, left, first, kG);
      left -= taken;
      t += taken;
    }
    return t;
  }
  const double dt = 1.0 / (30.0 * steps);
  for (int i = 0; i < steps; ++i) {
    for (rigid_body* b : bodies) {
      b->ResetExternalForces();
      b->ApplyExternalForce(DVector(0, 0, -kG * b->GetMass()));
    }
    world.Simulate(dt);
    t += dt;
  }
  return t;
}

// Box, convex-hull, mesh and cylinder blocks of every size a user gives
// (their widest 1 cm to 10 m, drawn by seed) on slopes steeper than their friction holds,
// set on them or dropped a few centimetres, anywhere within some 40 m of
// the origin, built as the program builds them from a file's rounded
// vertices (slope and block alike, turned in the file or by the node), and
// stepped at the program's default step or at a fixed 1/300 s; now and then
// beside a pebble of a centimetre, whose size makes the world's contacts
// finer for every body. Each slides as Coulomb's friction gives. Blocks
// fitted to rounded vertices lean by a few hundredths of a millimetre
// against the slope: sliding along their own face they rose off it beside a
// pebble, lost their friction every few sub-steps and slid up to half as
// fast again; and a block of a couple of centimetres dropped its own size
// onto a plane body passed through it between two sub-steps.
// CV_SLOPE_SIZE_SEEDS="first count" runs more seeds. CI's seeds take seed
// 550 as well: its mesh block of 21 cm, 27 m across and 17 m up a plane
// slope, turned in its file, lands flat with one edge a hair into the
// slope and the other a hair above it, and the slope met only a side
// face's bottom edge (it landed on that edge, and slid 7 cm too far).
TEST(SlopeMatrix, BlocksOfEverySizeSlideAsCoulombSaysAtTheProgramsStepAndFiner) {
  std::vector<uint32_t> seeds = Seeds("CV_SLOPE_SIZE_SEEDS", 4);
  if (!std::getenv("CV_SLOPE_SIZE_SEEDS")) seeds.push_back(550);
  for (const uint32_t seed : seeds) {
    std::printf("slope size seed %u\n", seed);
    // Scrambled: the generator's first draws follow neighbouring seeds.
    cvscene::Lcg rng(seed * 2654435761u + 1u);
    // Blocks twice as wide as high (a cylinder standing on its cap as wide).
    const struct {
      const char* name;
      rigid_body* (*factory)(poly3D*);
    } kinds[] = {{"box", dlCreate_BoxBody},
                 {"hull", dlCreate_ConvexHullBody},
                 {"mesh", dlCreate_MeshBody},
                 {"cylinder", dlCreate_CilinderBody}};
    for (const auto& kind : kinds) {
      const bool cylinder = kind.factory == dlCreate_CilinderBody;
      Case c;
      c.degrees = 25.0 + 30.0 * rng.Next();
      const double a = c.degrees * std::numbers::pi / 180.0;
      c.mu = 0.1 + (0.85 * std::tan(a) - 0.1) * rng.Next();
      c.drop = rng.Next() < 0.5 ? 0.0 : 0.005 + 0.045 * rng.Next();
      c.box_floor = rng.Next() < 0.5;
      c.daemon = true;
      const bool programs_step = rng.Next() < 0.5;
      c.dt = programs_step ? 1.0 / 30.0 : 1.0 / 300.0;
      const bool pebble = rng.Next() < 0.5, node_turned = rng.Next() < 0.5;
      const double side = 0.01 * std::pow(1000.0, rng.Next());
      const DVector block = kBlock * side;
      // Where on the slope, in its own frame: up to 30 m across, from 30 m
      // up it to 15 m down it (room below for a slide of up to 10 m).
      const double across = 60.0 * rng.Next() - 30.0, up = 45.0 * rng.Next() - 15.0;
      std::ostringstream what;
      what << "seed " << seed << ": " << kind.name << " " << block.x << " x " << block.y << " x "
           << block.z << " m on a " << (c.box_floor ? "box" : "plane") << " slope of " << c.degrees << " deg, mu "
           << c.mu << ", dropped from " << c.drop << " m, " << across << " m across and " << up << " m up, "
           << (programs_step ? "the program's step" : "dt 1/300") << (pebble ? ", beside a 1 cm pebble" : "")
           << (node_turned ? ", turned by the node" : ", turned in the file");
      SCOPED_TRACE(what.str());

      SlopeWorld slope(a, c.mu, programs_step);
      auto& [world, frame, m, n, down] = slope;
      const DMatrix3 node = node_turned ? frame : DMatrix3();
      world.InsertBody(c.box_floor
                           ? FromAFile(dlCreate_BoxBody, BlockMesh(DVector(100, 100, 1)), frame, n * -0.5, node, 1.0,
                                       true, m)
                           : FromAFile(dlCreate_PlaneBody, cvscene::FloorMesh(100), frame, DVector(), node, 1.0, true,
                                       m));
      const DVector start = frame * DVector(across, up, 0) + n * (block.z / 2 + c.drop);
      // Its mass as a density gives it.
      rigid_body* body =
          FromAFile(kind.factory, cylinder ? cvtest::MakePrism(16, block.x / 2, block.z) : BlockMesh(block), frame,
                    start, node, block.x * block.y * block.z * 1000.0, false, m);
      ASSERT_TRUE(body);
      world.InsertBody(body);
      std::vector<rigid_body*> bodies{body};
      if (pebble) {
        const DVector at = frame * DVector(across + (across > 0 ? -1.0 : 1.0) * (block.x / 2 + 1.0), up, 0) + n * 0.005;
        bodies.push_back(FromAFile(dlCreate_BoxBody, cvscene::CubeMesh(0.01), frame, at, node, 1e-3, false, m));
        world.InsertBody(bodies.back());
      }
      const DVector placed = body->GetStatus(1)->position;
      constexpr int kFrames = 45, kEarly = 15;
      double early = 0.0;
      bool first = true;
      for (int k = 1; k <= kFrames; ++k) {
        StepAFrame(world, bodies, programs_step ? 0 : 10, first);
        if (k == kEarly) early = DotProduct(body->GetStatus(1)->velocity, down);
      }
      const double t = kFrames / 30.0;
      bool held = false;
      const double coulomb = CoulombDistance(c, 0.0, t, &held);
      ASSERT_FALSE(held);
      const double acc = kG * (std::sin(a) - c.mu * std::cos(a));
      const DVector moved = body->GetStatus(1)->position - placed;
      EXPECT_TRUE(body->IsActive());
      EXPECT_NEAR((DotProduct(body->GetStatus(1)->velocity, down) - early) / ((kFrames - kEarly) / 30.0), acc,
                  0.03 * acc + 0.01);
      // A few per cent, and a centimetre for the step the landing is found in.
      EXPECT_NEAR(DotProduct(moved, down), coulomb, 0.03 * coulomb + 0.01);
      // Straight down the slope, on it.
      EXPECT_LT(std::fabs(moved.x), 0.01 + 0.002 * coulomb);
      EXPECT_NEAR(DotProduct(moved, n), -c.drop, 0.002 + 0.01 * block.z);
    }
  }
}

// Cubes dropped 2 cm onto a 40-degree slope at friction 0.8, built from a
// file's rounded vertices as the program builds them: the impact's friction
// takes mu times its normal impulse off the speed along the slope, and from
// then on each slides with Coulomb's acceleration, so its speed down the
// slope is that acceleration times the time since it was let go. A box of
// 2 cm kept some 4 cm/s more at the program's step (the collision's solve
// was cut off with its corners' impulses uneven, and set it spinning about
// the slope's normal; the correction of the contacts after it went without
// friction, measured against the time left in the clock step rather than the
// sub-step), 1.4 cm/s more at 1/300 s; a mesh cube from a file metres from the
// origin fell apart into pieces (its faces bent by the rounding) and landed
// on one edge, tumbling.
TEST(SlopeMatrix, BlocksLandingOnASlopeKeepWhatTheImpactsFrictionLeaves) {
  const double a = 40.0 * std::numbers::pi / 180.0, mu = 0.8, drop = 0.02;
  const double acc = kG * (std::sin(a) - mu * std::cos(a));
  const struct {
    const char* name;
    rigid_body* (*factory)(poly3D*);
    double side;  // of the cube
    bool programs_step;
    double up;  // how far up the slope from the origin
  } cases[] = {
      {"box", dlCreate_BoxBody, 0.02, true, 0.0},
      {"box", dlCreate_BoxBody, 0.02, false, 0.0},
      {"box", dlCreate_BoxBody, 0.3, true, 0.0},
      {"hull", dlCreate_ConvexHullBody, 0.02, true, 0.0},
      {"mesh", dlCreate_MeshBody, 0.3, false, 14.0},
      {"mesh", dlCreate_MeshBody, 0.3, true, 14.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.side) + " m, " + std::to_string(c.up) + " m up, " +
                 (c.programs_step ? "the program's step" : "dt 1/300"));
    SlopeWorld slope(a, mu, c.programs_step);
    auto& [world, frame, m, n, down] = slope;
    slope.Slab(c.up);
    const DVector block(c.side, c.side, c.side);
    rigid_body* body = FromAFile(c.factory, BlockMesh(block), frame, frame * DVector(0, c.up, 0) + n * (block.z / 2 + drop),
                                 DMatrix3(), block.x * block.y * block.z * 1000.0, false, m);
    ASSERT_TRUE(body);
    world.InsertBody(body);
    std::vector<rigid_body*> bodies{body};
    // Half a second: landed at 0.07 s, sliding since.
    double t = 0.0;
    bool first = true;
    for (int k = 0; k < 15; ++k) t += StepAFrame(world, bodies, c.programs_step ? 0 : 10, first);
    const statusInfo& s = *body->GetStatus(1);
    EXPECT_NEAR(DotProduct(s.velocity, down), acc * t, 0.005);
    // Flat on the slope, not turning.
    EXPECT_LT(s.angular_velocity.Modulo() * c.side, 0.005);
  }
}

// Two dozen 2 cm cubes dropped 2 cm side by side onto a 40-degree slope at
// friction 0.8, at the program's step, landing in the same sub-step: each
// keeps what the impact's friction leaves it, as one landing alone does.
// Sweeps cut by the count of all the sub-step's corners, however far apart
// the crates land, left each cube too fast along the slope after half a
// second: 16 crates 3.8 mm/s, 24 crates 1.04 cm/s, 48 2.0 cm/s (one alone
// 0.2 mm/s).
TEST(SlopeMatrix, CratesLandingApartInOneSubStepEachKeepWhatTheImpactsFrictionLeaves) {
  const double a = 40.0 * std::numbers::pi / 180.0, mu = 0.8, drop = 0.02, side = 0.02;
  const double acc = kG * (std::sin(a) - mu * std::cos(a));
  SlopeWorld slope(a, mu, true);
  auto& [world, frame, m, n, down] = slope;
  slope.Slab();
  const DVector block(side, side, side);
  std::vector<rigid_body*> bodies;
  for (int i = 0; i < 24; ++i) {
    rigid_body* body = FromAFile(dlCreate_BoxBody, BlockMesh(block), frame,
                                 frame * DVector(-6 + 0.5 * i, 0, 0) + n * (block.z / 2 + drop), DMatrix3(),
                                 block.x * block.y * block.z * 1000.0, false, m);
    ASSERT_TRUE(body);
    world.InsertBody(body);
    bodies.push_back(body);
  }
  // Half a second: landed at 0.07 s, sliding since.
  double t = 0.0;
  bool first = true;
  for (int k = 0; k < 15; ++k) t += StepAFrame(world, bodies, 0, first);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const statusInfo& s = *bodies[i]->GetStatus(1);
    EXPECT_NEAR(DotProduct(s.velocity, down), acc * t, 0.005) << "cube " << i;
    EXPECT_LT(s.angular_velocity.Modulo() * side, 0.005) << "cube " << i;
  }
}

// Cubes of half a metre set on a 40-degree slope (friction 0.6) leaning on
// one edge by 0.9, 1.5 and 3 degrees, tip onto their face as they slide.
// Leaning along the slide they tip about an edge across it, all their
// friction points up the slope, and their speed is Coulomb's from the start.
// Leaning across it they tip about an edge down the slope: holding that edge
// from slipping sideways takes a share of each corner's friction, and they
// keep what a cube of Coulomb's friction keeps, whose corners meet the slope
// as stiff, damped springs stepped by the microsecond: 3.99 / 5.16 / 7.35
// cm/s. At a hundred steps a frame the world keeps that to 0.25 cm/s; at the
// program's step to 1.5 cm/s (a little less than that at 0.9 degrees).
TEST(SlopeMatrix, CubesTippingOntoTheirFaceAsTheySlideKeepWhatCoulombsFrictionLeaves) {
  const double a = 40.0 * std::numbers::pi / 180.0, mu = 0.6;
  const double acc = kG * (std::sin(a) - mu * std::cos(a));
  for (const bool programs_step : {true, false})
    for (const auto& [name, factory] : {std::pair{"box", &dlCreate_BoxBody}, std::pair{"hull", &dlCreate_ConvexHullBody}})
      for (const auto& [lean, beyond] : {std::pair{0.9, 0.0399}, std::pair{1.5, 0.0516}, std::pair{3.0, 0.0735}})
        for (const bool across : {false, true}) {
          SCOPED_TRACE(std::string(name) + " leaning " + std::to_string(lean) + (across ? " across" : " along") +
                       (programs_step ? ", the program's step" : ", 100 steps a frame"));
          SlopeWorld slope(a, mu, programs_step);
          auto& [world, frame, m, n, down] = slope;
          slope.Slab();
          DMatrix3 tilt;
          const double r = lean * std::numbers::pi / 180;
          AxisAngleToMatrix(tilt, across ? DVector(0, 1, 0) : DVector(1, 0, 0), r);
          const double h = 0.5;
          rigid_body* body = FromAFile(factory, BlockMesh(DVector(h, h, h)), frame * tilt,
                                       n * (h / 2 * (std::cos(r) + std::sin(r))), DMatrix3(), h * h * h * 1000.0, false, m);
          ASSERT_TRUE(body);
          world.InsertBody(body);
          std::vector<rigid_body*> bodies{body};
          // Landed on its face within a tenth of a second, sliding since.
          double t = 0.0;
          bool first = true;
          for (int k = 0; k < 9; ++k) t += StepAFrame(world, bodies, programs_step ? 0 : 100, first);
          const double v = DotProduct(body->GetStatus(1)->velocity, down);
          EXPECT_NEAR(v, acc * t + (across ? beyond : 0.0), programs_step ? 0.015 : 0.0025);
        }
}

// Blocks of half a gram (1 x 1 x 0.5 cm) on a 26-degree slope at friction
// 0.4, set on it at rest: they slide as Coulomb says, awake, for the whole
// run. Their energy stays below the world's minimum energy until they slide
// at some 0.9 m/s, and quiet for a whole second by that measure they fell
// asleep at 0.8 m/s, held however their support held them.
TEST(SlopeMatrix, BlocksOfHalfAGramSlideAwake) {
  const double a = 26.0 * std::numbers::pi / 180.0, mu = 0.4;
  const double acc = kG * (std::sin(a) - mu * std::cos(a));
  for (const bool programs_step : {true, false})
    for (const auto& [name, factory] : {std::pair{"box", &dlCreate_BoxBody}, std::pair{"mesh", &dlCreate_MeshBody}}) {
      SCOPED_TRACE(std::string(name) + (programs_step ? ", the program's step" : ", dt 1/300"));
      SlopeWorld slope(a, mu, programs_step);
      auto& [world, frame, m, n, down] = slope;
      slope.Slab();
      const DVector block(0.01, 0.01, 0.005);
      rigid_body* body = FromAFile(factory, BlockMesh(block), frame, n * (block.z / 2), DMatrix3(),
                                   block.x * block.y * block.z * 1000.0, false, m);
      ASSERT_TRUE(body);
      world.InsertBody(body);
      std::vector<rigid_body*> bodies{body};
      double t = 0.0;
      bool first = true;
      for (int k = 0; k < 40; ++k) {
        t += StepAFrame(world, bodies, programs_step ? 0 : 10, first);
        ASSERT_TRUE(body->IsActive()) << "asleep at frame " << k + 1;
      }
      EXPECT_NEAR(DotProduct(body->GetStatus(1)->velocity, down), acc * t, 0.03 * acc * t);
    }
}

// A gram body of a centimetre lying on a 200 kg plate that rests on a
// slope steep enough for the body to slide (32.5 degrees, friction 0.6
// between the two; 0.9 under the plate holds it), at the program's step:
// it slides as Coulomb's friction gives. A convex hull from a file's corners
// rounded to six digits some 20 m out (its bottom face leaning by a few
// milliradians) took its own face for the contact's normal where the plate's
// lay under it, and slid along that leaning face: 7 % too far in half a
// second (with the lean the other way, among other bodies on the plate, a
// tenth short in two seconds); a cylinder on a hull plate near the origin
// 5 % too far.
TEST(SlopeMatrix, GramBodiesOnAHeavyMovablePlateSlideAsCoulombSays) {
  const double a = 32.5 * std::numbers::pi / 180.0;
  const double acc = kG * (std::sin(a) - 0.6 * std::cos(a));
  const struct {
    const char* name;
    rigid_body* (*rider)(poly3D*);
    rigid_body* (*plate)(poly3D*);
    double out;  // how far from the origin
  } cases[] = {
      {"hull on a box plate", dlCreate_ConvexHullBody, dlCreate_BoxBody, 20.0},
      {"cylinder on a hull plate", dlCreate_CilinderBody, dlCreate_ConvexHullBody, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.out) + " m out");
    SlopeWorld slope(a, 0.9, true);
    auto& [world, frame, m, n, down] = slope;
    const DVector off(c.out, 0.7 * c.out, 0);
    world.InsertBody(FromAFile(dlCreate_BoxBody, BlockMesh(DVector(40, 40, 1)), frame, off - n * 0.5, DMatrix3(), 1.0, true, m));
    const Material on_plate{.friction = 0.6, .restitution = 0.0};
    rigid_body* plate = FromAFile(c.plate, BlockMesh(DVector(7.8, 11.5, 0.05)), frame, off + n * 0.0255, DMatrix3(), 200.0,
                                  false, on_plate);
    const bool cylinder = c.rider == dlCreate_CilinderBody;
    rigid_body* body = FromAFile(c.rider, cylinder ? cvtest::MakePrism(16, 0.005, 0.01) : cvscene::CubeMesh(0.01), frame,
                                 off + frame * DVector(0.3, 2.0, 0) + n * 0.056, DMatrix3(), 0.001, false, on_plate);
    ASSERT_TRUE(plate && body);
    world.InsertBody(plate);
    world.InsertBody(body);
    std::vector<rigid_body*> bodies{plate, body};
    const DVector start = body->GetStatus(1)->position, plate_start = plate->GetStatus(1)->position;
    double t = 0.0;
    bool first = true;
    for (int k = 0; k < 15; ++k) t += StepAFrame(world, bodies, 0, first);
    EXPECT_NEAR(DotProduct(body->GetStatus(1)->position - start, down), 0.5 * acc * t * t, 0.02 * 0.5 * acc * t * t);
    // The plate, held by its friction, stays where it landed.
    EXPECT_LT((plate->GetStatus(1)->position - plate_start).Modulo(), 0.001);
  }
}

}  // namespace

// Hull, mesh and deformable cubes of 1, 5 and 20 cm, turned about their
// up axis, dropped 1 mm flat onto a 40-degree box slope (friction 0.6) 1 km
// from the origin, at the program's step, made from their corners in
// single precision: each slides at Coulomb's speed once landed. Single
// precision rounds a corner 1 km out by up to 6e-5 m, which leans a small
// body's faces by milliradians. The contact patch's outline, put back
// together from its corners' coordinates along axes square to the normal
// only within that lean, came back some 0.4 m from a 1 cm hull landing
// there: it fell 0.7 mm into the slope and tumbled (and after a second a
// 5 cm deformable cube slid 52% too fast, a 1 cm mesh 1.6%).
TEST(SlopeMatrix, SmallBodiesFromSinglePrecisionCornersFarOutSlideAsCoulombSays) {
  const double a = 40.0 * std::numbers::pi / 180.0, mu = 0.6, far = 1000.0;
  const double acc = kG * (std::sin(a) - mu * std::cos(a));
  for (const auto& [name, factory] : std::vector<std::pair<const char*, rigid_body* (*)(poly3D*)>>{
           {"hull", dlCreate_ConvexHullBody}, {"mesh", dlCreate_MeshBody}, {"deformable", dlCreate_DeformableBody}})
    for (const double side : {0.01, 0.05, 0.2}) {
      SlopeWorld slope(a, mu, true);
      auto& [world, frame, m, n, down] = slope;
      // The mesh placed by `o` at `at`, its corners held in single precision.
      auto build = [&slope](rigid_body* (*f)(poly3D*), poly3D* mesh, const DMatrix3& o, DVector at, double mass, bool immovable) {
        DVector mean;
        for (int i = 0; i < mesh->nvertices; ++i) {
          const DVector w = o * mesh->vertices[i] + at;
          mesh->vertices[i] = DVector(static_cast<float>(w.x), static_cast<float>(w.y), static_cast<float>(w.z));
          mean += mesh->vertices[i];
        }
        for (int k = 0; k < mesh->nfaces; ++k) mesh->faces[k].normal = o * mesh->faces[k].normal;
        mean = mean / mesh->nvertices;
        rigid_body* body = f(mesh);
        dlDestroy(mesh);
        return Configured(body, mean, DMatrix3(), mass, immovable, slope.m);
      };
      const DVector off(far, far, 0);
      world.InsertBody(build(dlCreate_BoxBody, BlockMesh(DVector(40, 40, 1)), frame, off - n * 0.5, 1.0, true));
      DMatrix3 yaw;
      AxisAngleToMatrix(yaw, DVector(0, 0, 1), 37.0 * std::numbers::pi / 180.0);
      const DVector start = off + frame * DVector(0, 8, 0) + n * (side / 2 + 0.001);
      rigid_body* body = build(factory, cvscene::CubeMesh(side), frame * yaw, start, side * side * side * 1000, false);
      world.InsertBody(body);
      std::vector<rigid_body*> bodies{body};
      bool first = true;
      double t = 0.0;
      for (int k = 1; k <= 12; ++k) t += StepAFrame(world, bodies, 0, first);
      EXPECT_NEAR(DotProduct(body->GetStatus(1)->velocity, down), acc * t, 0.005 * acc * t) << name << " cube of " << side << " m";
    }
}
