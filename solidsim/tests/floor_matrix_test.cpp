// Every movable shape dropped on every immovable floor, flat and tilted,
// alone and with a second of its kind on top: none falls through, none
// sinks beyond what bodies settle into each other by, and each comes to
// rest flat within the tilt it may keep there. Drops are drawn from a
// seed; CI runs a few, more run by hand (CV_FLOOR_MATRIX_LIST=1 prints
// every drop's outcome as well):
//   CV_FLOOR_MATRIX_SEEDS=1-200 solidsim_floor_matrix_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "body_scenes.h"
#include "convex_solids.h"
#include "shape_fixtures.h"

namespace {

using cvscene::BlockMesh;
using cvscene::Configure;
using cvscene::Lcg;
using cvscene::Tilted;
using cvtest::OverlapDepth;
using cvtest::Solid;

constexpr double kDegree = std::numbers::pi / 180.0;
const DVector kUp(0, 0, 1);

// What a body is made of, and how to find its lowest and highest points
// from its pose (the meshes are built around the body's origin).
struct Shape {
  const char* name;
  rigid_body* (*factory)(poly3D*);
  std::function<poly3D*()> mesh;
  // Extent along the unit direction d, seen from the body's origin, for a
  // body whose mesh axes are turned by r.
  std::function<double(const DMatrix3& r, const DVector& d)> reach;
  bool stacks = true;  // a second one stays on top when laid there
  // Its solid as a convex polyhedron, to measure how far two overlap (that
  // of the mesh it is made from, unless that is coarser than the body).
  std::function<Solid()> solid = nullptr;
};

double BlockReach(DVector size, const DMatrix3& r, const DVector& d) {
  double e = 0.0;
  for (int k = 0; k < 3; ++k) e += 0.5 * size[k] * std::fabs(DotProduct(GetMatrixColumn(r, k), d));
  return e;
}

std::vector<Shape> Shapes() {
  const DVector block(0.7, 0.6, 0.5);
  auto block_reach = [=](const DMatrix3& r, const DVector& d) { return BlockReach(block, r, d); };
  return {
      {"sphere", dlCreate_SphereBody, [] { return cvscene::OctahedronMesh(0.4); },
       [](const DMatrix3&, const DVector&) { return 0.4; }, false},
      {"box", dlCreate_BoxBody, [=] { return BlockMesh(block); }, block_reach},
      {"cylinder", dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 0.35, 0.6); },
       [](const DMatrix3& r, const DVector& d) {
         const double a = std::fabs(DotProduct(GetMatrixColumn(r, 2), d));
         return 0.3 * a + 0.35 * std::sqrt(std::max(0.0, 1.0 - a * a));
       },
       true, [] { return Solid::Prism(128, 0.35, 0.6); }},
      {"hull", dlCreate_ConvexHullBody, [=] { return BlockMesh(block); }, block_reach},
      {"mesh", dlCreate_MeshBody, [=] { return BlockMesh(block); }, block_reach},
      {"deformable", dlCreate_DeformableBody, [=] { return BlockMesh(block); }, block_reach},
      {"tile", dlCreate_PlaneBody, [] { return cvscene::FloorMesh(0.8); },
       [](const DMatrix3& r, const DVector& d) { return BlockReach(DVector(0.8, 0.8, 0.0), r, d); }},
  };
}

// Immovable floors whose top face lies in z = 0.
struct Floor {
  const char* name;
  rigid_body* (*factory)(poly3D*);
  bool plane;
};

const Floor kFloors[] = {
    {"plane", dlCreate_PlaneBody, true},     {"box", dlCreate_BoxBody, false},
    {"hull", dlCreate_ConvexHullBody, false}, {"mesh", dlCreate_MeshBody, false},
    {"deformable", dlCreate_DeformableBody, false},
};

rigid_body* MakeFloor(const Floor& f) {
  poly3D* mesh = f.plane ? cvscene::FloorMesh(20) : BlockMesh(DVector(20, 20, 1));
  return Configure(f.factory, mesh, f.plane ? DVector() : DVector(0, 0, -0.5), DMatrix3(), 1.0, true, {});
}

double Lowest(const Shape& s, rigid_body* b) {
  const statusInfo& st = *b->GetStatus(1);
  return st.position.z - s.reach(st.orientation, kUp);
}

// The angle between two bodies' own vertical axes.
double TiltBetween(rigid_body* a, rigid_body* b) {
  const double c = DotProduct(GetMatrixColumn(a->GetStatus(1)->orientation, 2),
                              GetMatrixColumn(b->GetStatus(1)->orientation, 2));
  return std::acos(std::clamp(c, -1.0, 1.0)) / kDegree;
}
double Highest(const Shape& s, rigid_body* b) {
  const statusInfo& st = *b->GetStatus(1);
  return st.position.z + s.reach(st.orientation, kUp);
}
double TiltDegrees(rigid_body* b) {
  const double c = std::clamp(b->GetStatus(1)->orientation(2, 2), -1.0, 1.0);
  return std::acos(c) / kDegree;
}

// How far off flat a body rests on whichever of its faces it lies on: a
// block on any of its six, a tile on either side, a can on an end or on its
// side.
double FaceTiltDegrees(const Shape& s, rigid_body* b) {
  const DMatrix3& r = b->GetStatus(1)->orientation;
  const std::string name = s.name;
  double best = 180.0;
  for (int k = 0; k < 3; ++k) {
    // A tile's face and a can's axis are the mesh's z.
    if ((name == "tile" || name == "cylinder") && k != 2) continue;
    const double c = std::clamp(std::fabs(DotProduct(GetMatrixColumn(r, k), kUp)), 0.0, 1.0);
    best = std::fmin(best, std::acos(c) / kDegree);
    if (name == "cylinder") best = std::fmin(best, std::asin(c) / kDegree);
  }
  return best;
}

// Deeper than this into the floor or the body below, at rest, a body has
// sunk: the push-out keeps resting bodies within a few millimetres.
constexpr double kRestSink = 0.004;
// A body is found touching once it overlaps: at impact it may reach as
// deep as it travels in a frame, then is pushed out. Deeper than that, or
// half way through the floor's thickness, it is falling through.
double FlightSink(double drop, double frame) {
  return std::fmin(1.5 * std::sqrt(2.0 * 10.0 * (drop + 0.5)) * frame + 0.01, 0.25);
}

struct Drop {
  double tilt, yaw, axis, height, offset_x, offset_y;
  bool adaptive;
  double place_x = 0.0, place_y = 0.0;  // over the floor, where it lands
};

Drop DrawDrop(Lcg& rng, bool flat) {
  Drop d;
  d.tilt = flat ? 0.0 : 20.0 * kDegree * rng.Next();
  d.yaw = 2 * std::numbers::pi * rng.Next();
  d.axis = 2 * std::numbers::pi * rng.Next();
  d.height = 0.02 + 0.5 * rng.Next();
  d.offset_x = 0.05 * (rng.Next() - 0.5);
  d.offset_y = 0.05 * (rng.Next() - 0.5);
  d.adaptive = rng.Next() < 0.3;
  return d;
}

// Where over the floor a drop lands: anywhere on its 20 m square, off the
// diagonal of a mesh floor's top triangles as well as on it, a body's reach
// short of the edges. Drawn from a stream of its own, so that a seed draws
// the same drops as before, now landing there.
void DrawPlace(Lcg& rng, Drop& d) {
  d.place_x = 18.0 * (rng.Next() - 0.5);
  d.place_y = 18.0 * (rng.Next() - 0.5);
}

// What became of one drop.
struct Outcome {
  std::string lost;        // how a body was lost (fell through, never slept), or empty
  double floor_sink = 0;   // how deep the lower body rests in the floor
  double tilt = 0;         // how far off flat it rests
  double upper_sink = 0;   // how deep the upper body rests in the lower
  double upper_tilt = 0;   // how far off the lower's face it rests (off the floor, where it fell off)
  bool upper_fell = false;  // the upper body left the lower and lies on the floor
  double upper_floor_sink = 0;  // how deep it then rests in the floor
};

// The world of one drop: the floor, and the bodies placed to fall.
struct DropScene {
  std::unique_ptr<simulation_world> world = std::make_unique<simulation_world>();
  std::vector<rigid_body*> bodies;
  std::string failed;  // what could not be made, or empty
  double frame = 0.01;  // the host's step
};

DropScene PlaceDrop(const Shape& s, const Floor& f, const Drop& drop, bool stacked) {
  DropScene scene;
  simulation_world& world = *scene.world;
  world.SetGravity(DVector(0, 0, -10));
  if (drop.adaptive) world.EnableAdaptativeTime();
  scene.frame = drop.adaptive ? 1.0 / 24.0 : 0.01;
  rigid_body* floor = MakeFloor(f);
  if (!floor || !world.InsertBody(floor)) {
    scene.failed = "floor not made";
    return scene;
  }
  const DMatrix3 turn = Tilted(drop.yaw, drop.tilt, drop.axis);
  double base = 0.0;
  for (int k = 0; k < (stacked ? 2 : 1); ++k) {
    const double lift = s.reach(turn, kUp);
    const DVector at(drop.place_x + drop.offset_x * k, drop.place_y + drop.offset_y * k, base + lift + drop.height);
    rigid_body* b = Configure(s.factory, s.mesh(), at, turn, 1.0, false, {});
    if (!b || !world.InsertBody(b)) {
      scene.failed = "body not made";
      return scene;
    }
    scene.bodies.push_back(b);
    base = at.z + lift + 0.05;
  }
  return scene;
}

Outcome RunCase(const Shape& s, const Floor& f, const Drop& drop, bool stacked) {
  Outcome out;
  DropScene scene = PlaceDrop(s, f, drop, stacked);
  if (!scene.failed.empty()) {
    out.lost = scene.failed;
    return out;
  }
  simulation_world& world = *scene.world;
  const std::vector<rigid_body*>& bodies = scene.bodies;
  char line[256];
  const double frame = scene.frame;
  const int frames = static_cast<int>(12.0 / frame);
  const double flight_sink = FlightSink(drop.height, frame);
  for (int k = 0; k < frames; ++k) {
    world.Simulate(frame);
    if (-Lowest(s, bodies[0]) > flight_sink) {
      std::snprintf(line, sizeof line, "the lower body went %.4f m under the floor at frame %d",
                    -Lowest(s, bodies[0]), k);
      out.lost = line;
      return out;
    }
    if (std::none_of(bodies.begin(), bodies.end(), [](rigid_body* b) { return b->IsActive(); })) break;
  }
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i]->IsActive()) {
      std::snprintf(line, sizeof line, "body %zu still awake after 12 s, %.4f m up, %.2f° off flat", i,
                    Lowest(s, bodies[i]), TiltDegrees(bodies[i]));
      out.lost = line;
      return out;
    }
  }
  // Thin bodies (tiles) may slide over each other: the one dropped first
  // can end lying on the other, which is then the lower one; but only when
  // it lies higher. A can thrown off the other onto its side may have been
  // lying against the standing one when that fell asleep, their contact's
  // normal a hair above the horizontal.
  rigid_body* lower = bodies[0];
  rigid_body* upper = stacked ? bodies[1] : nullptr;
  if (const DVector* n = stacked ? lower->RestNormal(upper) : nullptr;
      n && n->z > 0.0 && lower->GetStatus(1)->position.z > upper->GetStatus(1)->position.z)
    std::swap(lower, upper);
  out.floor_sink = -Lowest(s, lower);
  out.tilt = TiltDegrees(lower);
  if (stacked) {
    const Solid solid = s.solid ? s.solid() : Solid::OfMesh(s.mesh());
    auto placed = [&](rigid_body* b) { return solid.Placed(b->GetStatus(1)->orientation, b->GetStatus(1)->position); };
    out.upper_sink = OverlapDepth(placed(lower), placed(upper));
    if (Lowest(s, upper) < Highest(s, lower) - 0.1) {
      // A stack dropped flat lands on its faces and nothing throws the
      // upper body off. Dropped tilted, the lower lands on an edge and rocks
      // from edge to edge, turning a few radians a second (as a rigid block
      // with this restitution and friction does: the first landing's turn
      // and sideways throw are the impact's own), and the upper, landing on
      // it, is thrown as well: it may slide to the lower's edge and tip over
      // it. Then it must lie on the floor as a body alone there does.
      if (drop.tilt == 0.0) {
        out.lost = "the upper body fell off the lower";
        return out;
      }
      out.upper_fell = true;
      out.upper_floor_sink = -Lowest(s, upper);
      out.upper_tilt = FaceTiltDegrees(s, upper);
      return out;
    }
    out.upper_tilt = TiltBetween(lower, upper);
  }
  return out;
}

// Where a drop may end: how deep a body may rest in what it lies on and how
// far off flat.
struct Allowance {
  double sink = kRestSink;
  double tilt = 2.25;  // "about 2 degrees"
};

struct Allowances {
  Allowance floor, upper;
  // An upper body thrown off the lower lies on the floor as one alone.
  Allowance fallen;
  // A body may rock on what it stands on without falling asleep.
  bool may_rock = false;
  // Left out (the README's "Not yet" says so): what may become of it
  // beyond falling through the floor.
  bool unchecked = false;
};

// What the README declares, by what lies on what. A box or hull alone on a
// box, plane or hull floor lands flat: the raised corners of a leaning face
// carry their gaps. Elsewhere a face within about two degrees counts as
// lying on the other, two and a half for a deformable body, which also
// settles up to about 5 mm into another. Left out: a can on a deformable
// floor, which may topple; a can on a can, a hull or a mesh may rock on its
// rim.
Allowances AllowancesFor(const Shape& s, const Floor& f, bool stacked) {
  const std::string shape = s.name, floor = f.name;
  Allowances a;
  if (shape == "sphere") a.floor.tilt = 180.0;  // it rolls
  if (!stacked && (shape == "box" || shape == "hull") && (floor == "plane" || floor == "box" || floor == "hull"))
    a.floor.tilt = 0.25;
  if (shape == "deformable") {
    a.floor.tilt = 2.5;
    a.upper = {0.005, 2.5};
  }
  if (shape == "cylinder") {
    a.may_rock = stacked || floor == "hull" || floor == "mesh";
    a.unchecked = floor == "deformable";
  }
  a.fallen = stacked ? AllowancesFor(s, f, false).floor : a.floor;
  return a;
}

// A description of what the outcome breaks, or an empty string.
std::string Broken(const Outcome& o, const Allowances& a) {
  if (a.unchecked) return o.lost.find("under the floor") != std::string::npos ? o.lost : std::string();
  if (a.may_rock && o.lost.find("still awake") != std::string::npos) return {};
  if (!o.lost.empty()) return o.lost;
  char line[160];
  if (o.floor_sink > a.floor.sink)
    std::snprintf(line, sizeof line, "the lower body rests %.4f m into the floor", o.floor_sink);
  else if (o.tilt > a.floor.tilt)
    std::snprintf(line, sizeof line, "the lower body rests %.2f° off flat", o.tilt);
  else if (o.upper_fell && o.upper_floor_sink > a.fallen.sink)
    std::snprintf(line, sizeof line, "the upper body fell off the lower and rests %.4f m into the floor",
                  o.upper_floor_sink);
  else if (o.upper_fell && o.upper_tilt > a.fallen.tilt)
    std::snprintf(line, sizeof line, "the upper body fell off the lower and rests %.2f° off flat on the floor",
                  o.upper_tilt);
  else if (o.upper_sink > a.upper.sink)
    std::snprintf(line, sizeof line, "the upper body rests %.4f m into the lower", o.upper_sink);
  else if (o.upper_fell)
    return {};
  else if (o.upper_tilt > a.upper.tilt)
    std::snprintf(line, sizeof line, "the upper body rests %.2f° off the lower", o.upper_tilt);
  else
    return {};
  return line;
}

TEST(FloorMatrix, EveryShapeOnEveryFloorLandsRestsFlatAndSleepsOnItsFace) {
  const std::vector<Shape> shapes = Shapes();
  // CI: 205 landed a deformable block on another flat enough for their
  // rims to meet; 481 lands one tilted on another, which rocks on its floor
  // before it rests; 49 put the lower of two hulls to sleep on one edge at
  // the top of a rock, the upper pressing on it, and 362 the lower of two
  // boxes 11 degrees off flat; in 310 the tile dropped first ends across
  // the other's raised edge; in 4376 a tile landing on a corner of a mesh
  // floor at adaptive steps comes down flat onto it still falling fast; in
  // 4620 and 4640 the upper block of two, thrown along the lower's top,
  // tips over its edge and comes to a stop with its centre of mass over the
  // edge, and slept there balanced.
  for (unsigned seed : cvscene::SeedsFrom("CV_FLOOR_MATRIX_SEEDS", {1, 2, 49, 205, 310, 362, 481, 4376, 4620, 4640})) {
    std::printf("floor matrix seed %u\n", seed);
    Lcg rng(seed);
    Lcg where(seed * 7907u + 3u);
    for (const Floor& f : kFloors) {
      for (const Shape& s : shapes) {
        for (bool stacked : {false, true}) {
          if (stacked && !s.stacks) continue;  // a ball rolls off a ball
          for (bool flat : {true, false}) {
            Drop d = DrawDrop(rng, flat);
            DrawPlace(where, d);
            // CV_FLOOR_MATRIX_AT_CENTRE=1 lands every drop at the floor's centre.
            if (std::getenv("CV_FLOOR_MATRIX_AT_CENTRE")) d.place_x = d.place_y = 0.0;
            // CV_FLOOR_MATRIX_CASE="box hull stacked tilted" replays the drops it names.
            if (const char* only = std::getenv("CV_FLOOR_MATRIX_CASE")) {
              char name[96];
              std::snprintf(name, sizeof name, "%s %s %s %s", s.name, f.name, stacked ? "stacked" : "alone",
                            flat ? "flat" : "tilted");
              if (std::string(name).find(only) == std::string::npos) continue;
            }
            const Outcome o = RunCase(s, f, d, stacked);
            const std::string broken = Broken(o, AllowancesFor(s, f, stacked));
            if (std::getenv("CV_FLOOR_MATRIX_LIST"))
              std::printf("LIST %s %s %s %s tilt %.1f h %.2f at %.2f %.2f | %.4f %.2f %.4f %.2f | %s\n", s.name,
                          f.name, stacked ? "stacked" : "alone", d.adaptive ? "adaptive" : "fixed", d.tilt / kDegree,
                          d.height, d.place_x, d.place_y,
                          o.floor_sink, o.tilt, o.upper_sink, o.upper_tilt,
                          o.upper_fell ? "upper fell off onto the floor" : o.lost.c_str());
            EXPECT_EQ(broken, "") << "seed " << seed << ": " << (stacked ? "two " : "a ") << s.name << " on a "
                                  << f.name << " floor, dropped " << d.height << " m tilted " << d.tilt / kDegree
                                  << "° at (" << d.place_x << ", " << d.place_y << ") ("
                                  << (d.adaptive ? "adaptive" : "fixed") << " steps)";
          }
        }
      }
    }
  }
}

// A block set down at rest leaning across a diagonal, its low corner a
// millimetre in the floor and the two side corners half a millimetre above
// it: only the low corner touches, and the block comes down flat on its
// face. (Held as touching, the side corners propped it where it was set,
// a fifth of a degree off flat, its centre over the line between them.)
TEST(FloorMatrix, ABlockLeaningOnACornerSunkInTheFloorComesDownFlat) {
  for (const Shape& s : Shapes()) {
    const std::string name = s.name;
    if (name != "hull") continue;
    for (const Floor& f : kFloors) {
      if (std::string(f.name) == "mesh" || std::string(f.name) == "deformable") continue;
      simulation_world world;
      world.SetGravity(DVector(0, 0, -10));
      ASSERT_TRUE(world.InsertBody(MakeFloor(f)));
      // The lean runs square to the diagonal through the side corners
      // (+-0.35, -+0.3) of the block's 0.7 by 0.6 base: those stay level.
      const DVector lean = Normaliza(DVector(0.6, 0.7, 0));
      const double reach = DotProduct(DVector(0.35, 0.3, 0), lean);  // of the high and low corners
      const double low = -0.0009, side = 0.0006;
      const double angle = std::atan((side - low) / reach);
      DMatrix3 turn;
      AxisAngleToMatrix(turn, CrossProduct(kUp, lean), -angle);
      const DVector at(0, 0, side + 0.25 * std::cos(angle));
      rigid_body* b = Configure(s.factory, s.mesh(), at, turn, 1.0, false, {});
      ASSERT_TRUE(b && world.InsertBody(b));
      ASSERT_NEAR(Lowest(s, b), low, 1e-6);
      for (int k = 0; k < 300 && b->IsActive(); ++k) world.Simulate(0.01);
      EXPECT_FALSE(b->IsActive()) << s.name << " on a " << f.name << " floor";
      EXPECT_LT(TiltDegrees(b), 0.05) << s.name << " on a " << f.name << " floor";
      EXPECT_LT(-Lowest(s, b), kRestSink) << s.name << " on a " << f.name << " floor";
    }
  }
}

// Tiles tilted 10, 17 and 30 degrees dropped at places spread over the
// whole of a 20 m mesh floor, off the diagonal of its two top triangles as
// well as on it: each lands on the floor, rests flat on it and sleeps.
TEST(FloorMatrix, TiltedTilesLandAnywhereOnAMeshFloor) {
  const Floor& mesh = kFloors[3];
  ASSERT_STREQ(mesh.name, "mesh");
  const Shape* tile = nullptr;
  const std::vector<Shape> shapes = Shapes();
  for (const Shape& s : shapes)
    if (std::string(s.name) == "tile") tile = &s;
  ASSERT_TRUE(tile);
  for (const double tilt : {10.0, 17.0, 30.0})
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j) {
        const DVector at(-8.7 + 2.9 * i, -8.7 + 2.9 * j, 0.0);
        const Drop d{tilt * kDegree, 0.3, 0.7, 0.3, 0.0, 0.0, false, at.x, at.y};
        DropScene scene = PlaceDrop(*tile, mesh, d, false);
        ASSERT_EQ(scene.failed, "");
        rigid_body* b = scene.bodies[0];
        for (int k = 0; k < 400 && b->IsActive(); ++k) scene.world->Simulate(scene.frame);
        const std::string where = "a tile tilted " + std::to_string(tilt) + "° dropped at (" +
                                  std::to_string(at.x) + ", " + std::to_string(at.y) + ")";
        EXPECT_GT(Lowest(*tile, b), -kRestSink) << where;
        EXPECT_LT(Lowest(*tile, b), 0.01) << where;
        EXPECT_FALSE(b->IsActive()) << where;
      }
}

// Two drops at the floor's centre that rested within the allowances only
// while the collisions' solve stopped at ten sweeps: a tile tilted 0.8
// degrees dropped 0.27 m on a deformable floor, and two hulls tilted 18.6
// degrees dropped 0.49 m on a mesh floor (the matrix's seeds 598 and 608
// with CV_FLOOR_MATRIX_AT_CENTRE=1). Solved to agreement, the tile rocked
// for good: a convex deformable floor met it by its faces alone, at the
// corners sunk in it, and it tipped about them onto the others, sank some
// millimetres and was pushed out, every three frames. The upper hull slept
// 2.52 degrees off the lower, resting across its corner: its face, leaning
// down past the lower's rim, had corners below the touch, and measured from
// the touch alone it counted as lying flat (a corner 14 mm clear held it).
TEST(FloorMatrix, DropsAtTheCentreRestWithinTheAllowancesWhenTheCollisionsAreSolvedToAgreement) {
  const std::vector<Shape> shapes = Shapes();
  const struct {
    const char* shape;
    const char* floor;
    bool stacked;
    Drop drop;
  } cases[] = {
      {"tile", "deformable", false,
       {0.013793718030389316, 5.1134096082520708, 2.4417206602434787, 0.27283944606781008, -0.001715141534805298,
        0.019638189673423768, false}},
      {"hull", "mesh", true,
       {0.32444794298325569, 3.2719315856323381, 5.278451859564302, 0.49232648730278017, 0.014395940303802491,
        0.015035179257392884, false}},
  };
  for (const auto& c : cases) {
    const Shape* shape = nullptr;
    const Floor* floor = nullptr;
    for (const Shape& s : shapes)
      if (std::string(s.name) == c.shape) shape = &s;
    for (const Floor& f : kFloors)
      if (std::string(f.name) == c.floor) floor = &f;
    ASSERT_TRUE(shape && floor);
    const Outcome o = RunCase(*shape, *floor, c.drop, c.stacked);
    EXPECT_EQ(Broken(o, AllowancesFor(*shape, *floor, c.stacked)), "") << c.shape << " on a " << c.floor << " floor";
  }
}

// Reset in the middle of a drop, as the program resets a run (each body put
// back where it started, the world told to forget its run): the run after it
// repeats the first frame for frame, bit for bit, whether the bodies were
// falling, bouncing, settling or asleep when the reset came. Drops as the
// matrix draws them; CV_FLOOR_RERUN_SEEDS=a-b runs more seeds.
TEST(FloorMatrix, ARunResetPartWayRepeatsTheFirstRunBitForBit) {
  const std::vector<Shape> shapes = Shapes();
  for (unsigned seed : cvscene::SeedsFrom("CV_FLOOR_RERUN_SEEDS", {1, 2})) {
    std::printf("floor rerun seed %u\n", seed);
    Lcg rng(seed);
    Lcg when(seed * 7919u + 17u);
    Lcg where(seed * 7907u + 3u);
    for (const Floor& f : kFloors) {
      for (const Shape& s : shapes) {
        for (bool stacked : {false, true}) {
          if (stacked && !s.stacks) continue;
          for (bool flat : {true, false}) {
            Drop d = DrawDrop(rng, flat);
            DrawPlace(where, d);
            DropScene scene = PlaceDrop(s, f, d, stacked);
            ASSERT_EQ(scene.failed, "");
            // Up to 4 s: in the air, landing, or asleep a while.
            const int frames = 1 + static_cast<int>(4.0 * when.Next() / scene.frame);
            cvscene::RerunCheck check(scene.bodies);
            for (int run = 0; run < 2; ++run) {
              if (run == 1) check.Reset(*scene.world);
              for (int k = 0; k < frames; ++k) {
                scene.world->Simulate(scene.frame);
                check.Frame();
              }
            }
            EXPECT_EQ(check.FirstDifference(), -1)
                << "seed " << seed << ": " << (stacked ? "two " : "a ") << s.name << " on a " << f.name
                << " floor, dropped " << d.height << " m tilted " << d.tilt / kDegree << "° ("
                << (d.adaptive ? "adaptive" : "fixed") << " steps), reset after " << frames << " frames";
          }
        }
      }
    }
  }
}

}  // namespace
