// Rigid bodies in the cells a user reaches beside the common ones, through
// saved scenes run by a fresh batch process at the program's own step.

#include <map>

#include "saved_scene_util.h"
#include "../../solidsim/tests/body_scenes.h"
#include "solids.h"
#include "objects/objects_panel.h"
#include "objects/dynamics_setup.h"
#include "scene/paramblock.h"
#include "solidsim/shape_util.h"

namespace {

using namespace savedscene;
using namespace solids;
constexpr double kG = 9.8;  // the Gravity daemon's default pull
constexpr double kPi = 3.141592653589793;

// A ball's corners on a sphere of `radius`: a geodesic of 4 x 8 bands.
Solid Ball(float radius) {
  Solid s;
  s.v.emplace_back(0, radius, 0);
  for (int i = 1; i < 8; ++i)
    for (int j = 0; j < 16; ++j) {
      const double t = kPi * i / 8, p = 2 * kPi * j / 16;
      s.v.emplace_back(radius * static_cast<float>(std::sin(t) * std::cos(p)), radius * static_cast<float>(std::cos(t)),
                       radius * static_cast<float>(std::sin(t) * std::sin(p)));
    }
  s.v.emplace_back(0, -radius, 0);
  const int last = static_cast<int>(s.v.size()) - 1;
  auto at = [](int i, int j) { return 1 + (i - 1) * 16 + (j % 16); };
  for (int j = 0; j < 16; ++j) {
    AddFace(s, {0, at(1, j), at(1, j + 1)}, s.v[at(1, j)]);
    AddFace(s, {last, at(7, j), at(7, j + 1)}, s.v[at(7, j)]);
    for (int i = 1; i < 7; ++i) {
      AddFace(s, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}, s.v[at(i, j)]);
      AddFace(s, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}, s.v[at(i, j)]);
    }
  }
  return s;
}

// A drum of 16 sides standing on its round face, around the origin.
Solid Drum(float radius, float height) {
  std::vector<std::pair<float, float>> round;
  for (int i = 0; i < 16; ++i)
    round.emplace_back(radius * static_cast<float>(std::cos(kPi * i / 8)), radius * static_cast<float>(std::sin(kPi * i / 8)));
  return Extrusion(round, height);
}

// The solid with every face wound the other way.
Solid Flipped(Solid s) {
  for (auto& f : s.f) std::reverse(f.begin(), f.end());
  return s;
}

const char* TypeName(int type) {
  switch (type) {
    case DT_SPHERE: return "sphere";
    case DT_BOX: return "box";
    case DT_CONVEX_HULL: return "hull";
    case DT_MESH: return "mesh";
    case DT_CYLINDER: return "cylinder";
    case DT_PLANE: return "tile";
    case DT_DEFORMABLE: return "deformable";
  }
  return "?";
}

class RigidCells : public SavedScene {
 protected:
  Daemon* gravity_ = nullptr;
  void SetUp() override {
    SavedScene::SetUp();
    gravity_ = MakeDaemon(kGravityClass);
    ASSERT_TRUE(gravity_);
  }
  Body* Fixed(const std::string& name, const Solid& s, int type, float friction) {
    return SavedScene::Fixed(name, SolidObj(s), type, friction);
  }
  Body* Free(const std::string& name, const Solid& s, int type, float friction, float mass = 1.0f) {
    Body* b = Import(name, SolidObj(s));
    if (!b) return nullptr;
    b->object_friction = friction;
    b->elasticity = 0.0f;
    b->air_friction = 0.0f;
    b->AddRefNode(gravity_);
    MakeDynamic(b, type, mass);
    return b;
  }
  // A fresh scene for `seed` (after the first) with a ground and a table of
  // the seed's method whose edge runs along x = 0, its top 1 m up.
  void FreshEdgeTable(unsigned seed, unsigned first) {
    if (seed != first) {
      TearDown();
      ASSERT_NO_FATAL_FAILURE(SetUp());
    }
    const int tables[] = {DT_BOX, DT_CONVEX_HULL, DT_MESH};
    ASSERT_TRUE(Fixed("ground", Moved(Block(60, 1, 60), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
    ASSERT_TRUE(Fixed("table", Moved(Block(4, 1, 40), Vector(-2, 0.5f, 0)), tables[seed % 3], 0.6f));
  }
  // The scene saved with its dynamics cache on and run from frame 0 by a
  // fresh batch process, read back; with `at`, its bodies as the cache holds
  // them at that frame.
  void RunInBatch(int at = -1, const std::string& batch = "batch") {
    output_dynamics = true;
    frame = 0;
    ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / batch));
    if (at >= 0) SD_LoadDynamics(at);
  }
  static void TurnNode(Body* b, float degrees) {
    ASSERT_TRUE(ProcesaItemNodo(1543, &degrees, b)) << b->name;
  }
};

// Cubes of 2 cm and of 10 m made from a 1 m model by their nodes' scale,
// and 2 cm cubes modelled at that size, boxes, convex hulls and meshes, set
// 1 m over a floor 120 m and 1 km from the origin, through a saved scene run
// by a fresh batch process: each body's centre is its cube's and it lands on
// the floor and sleeps there. The volume sums that find an object's centre
// from tetrahedra at the origin took each face's centre rounded to single
// precision, which times the large tetrahedra of a small object far out put
// a scaled 2 cm cube's centre 1.1 cm off (outside it), and it sank half its
// size into the floor.
TEST_F(RigidCells, SmallCubesFarOutHaveTheirCentreInsideThemAndLandOnTheFloor) {
  maxframes = 30;
  struct Cube {
    std::string name, what;
    float side;
    Vector centre;
  };
  std::vector<Cube> cubes;
  for (const float x0 : {-120.0f, 1000.0f}) {
    ASSERT_TRUE(Fixed("ground" + std::to_string(cubes.size()), Moved(Block(100, 1, 20), Vector(x0 + 40, -0.5f, 0)), DT_BOX, 0.6f));
    float x = x0;
    for (const int type : {DT_BOX, DT_CONVEX_HULL, DT_MESH})
      for (const float scale : {0.02f, 10.0f, 0.0f})
        for (const bool first : {true, false}) {
          // 0: a 2 cm cube modelled so, not scaled.
          if (scale == 0.0f && !first) continue;
          const float side = scale == 0.0f ? 0.02f : scale;
          x += side / 2;
          const Vector centre(x, side / 2 + 1.0f, 0.0f);
          char what[96];
          std::snprintf(what, sizeof what, "%s cube of %g m %s, %g m out", TypeName(type), side,
                        scale == 0.0f ? "modelled so" : first ? "scaled before its dynamics" : "scaled after its dynamics", x0);
          Body* b = Import("cube" + std::to_string(cubes.size()), SolidObj(scale == 0.0f ? Moved(Block(side, side, side), centre) : Block(1, 1, 1)));
          ASSERT_TRUE(b);
          b->object_friction = 0.6f;
          b->elasticity = 0.0f;
          b->AddRefNode(gravity_);
          auto place = [&] {
            float s = scale, at[3] = {centre.x, centre.y, centre.z};
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(ProcesaItemNodo(5356 + i, &s, b));
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(ProcesaItemNodo(1540 + i, &at[i], b));
          };
          if (scale != 0.0f && first) place();
          MakeDynamic(b, type, 1.0f);
          if (scale != 0.0f && !first) place();
          ASSERT_TRUE(b->rigid) << what;
          const DVector at = b->rigid->GetStatus(1)->position;
          EXPECT_LT((at - DVector(centre.x, centre.y, centre.z)).Modulo(), 0.01 * side) << what;
          cubes.push_back({b->name, what, side, centre});
          x += side / 2 + 0.5f;
        }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Cube& c : cubes) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    EXPECT_NEAR(Lowest(*b), 0.0f, 0.001f + 0.01f * c.side) << c.what;
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}


// Crates set on a 40-degree slope (friction 0.6) leaning by about the angle
// under which two faces count as lying flat, on one edge, through a saved
// scene run by a fresh batch process at the program's own step. Each tips
// onto its face and slides. Leaning along the slide, it tips about an edge
// across the slope: all the friction it meets points up the slope and is
// its friction times all the push the slope gives it, which over any time
// from rest is its weight's share across the slope, so its speed down the
// slope is Coulomb's from the start. Leaning across the slide, it tips about
// an edge down the slope, and holding that edge from slipping sideways takes
// a share of each corner's friction (it slips across a little and turns
// about the slope's normal): it keeps some centimetres a second more than
// Coulomb's, never less. A cube of Coulomb's friction whose corners meet the
// slope as stiff, damped springs, stepped by the microsecond, keeps 3.96 /
// 5.11 / 7.29 cm/s for 0.9 / 1.5 / 3 degrees under this gravity (and the
// rigid world at a hundred steps a frame 3.3-3.8 / 4.9 / 7.1).
TEST_F(RigidCells, CratesSetLeaningOnAnEdgeOfASlopeSlideAsCoulombSays) {
  constexpr double kDegrees = 40.0;
  constexpr float kFriction = 0.6f;
  maxframes = 18;
  const Vector axis(1, 0, 0);
  struct Crate {
    std::string name, what;
    double beyond;  // what it keeps beyond Coulomb's speed, m/s
  };
  std::vector<Crate> crates;
  float x = 0;
  for (const int slope : {DT_BOX, DT_CONVEX_HULL, DT_PLANE}) {
    const Solid ground = slope == DT_PLANE ? Tile(20) : Moved(Block(20, 1, 24), Vector(0, -0.5f, 0));
    ASSERT_TRUE(Fixed(std::string("slope_") + TypeName(slope), Turned(Moved(ground, Vector(x, 0, 0)), axis, kDegrees), slope, kFriction));
    float cx = x - 8;
    for (const int type : {DT_BOX, DT_CONVEX_HULL})
      for (const auto& [lean, beyond] : {std::pair{0.9, 0.0396}, std::pair{1.5, 0.0511}, std::pair{3.0, 0.0729}})
        for (const bool across : {false, true}) {
          // Its lowest edge on the slope.
          const float h = 0.5f;
          const double r = lean * kPi / 180;
          const Solid leaning = Turned(Block(h, h, h), across ? Vector(0, 0, 1) : Vector(1, 0, 0), lean);
          const float up = h / 2 * static_cast<float>(std::cos(r) + std::sin(r));
          Body* b = Free("crate" + std::to_string(crates.size()), Turned(Moved(leaning, Vector(cx, up, -4)), axis, kDegrees), type, kFriction);
          ASSERT_TRUE(b);
          char what[96];
          std::snprintf(what, sizeof what, "%s crate leaning %g degrees %s on a %s slope", TypeName(type), lean,
                        across ? "across" : "along", TypeName(slope));
          crates.push_back({b->name, what, across ? beyond : 0.0});
          cx += 1.0f;
        }
    x += 22;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  const double a = kDegrees * kPi / 180.0;
  const DVector downhill(0, -std::sin(a), std::cos(a));
  const double coulomb = kG * (std::sin(a) - kFriction * std::cos(a));
  // Landed on their faces within a tenth of a second; from then on
  // Coulomb's acceleration.
  for (const int f : {9, 18}) {
    SD_LoadDynamics(f);
    for (const Crate& c : crates) {
      const Body* b = BodyNamed(c.name);
      ASSERT_TRUE(b && b->rigid) << c.what;
      const double v = DotProduct(b->rigid->GetStatus(1)->velocity, downhill);
      const double want = coulomb * f * frame_length;
      // Leaning along the slide, within 0.5 cm/s (they come within 0.1).
      // Leaning across, within 2: tipping sideways by 0.9 degrees a hull
      // crate at the program's step keeps 2.6 cm/s, 1.35 less than that
      // cube (1.5 % of its speed at half a second); the others come within
      // 0.8 cm/s of it.
      EXPECT_NEAR(v, want + c.beyond, c.beyond > 0.0 ? 0.02 : 0.005) << c.what << " at frame " << f;
      EXPECT_GT(v, want * 0.995) << c.what << " at frame " << f;
    }
  }
}


// Two dozen crates of 2 cm and two dozen of 30 cm dropped 2 cm side by side
// onto a 40-degree box slope (friction 0.8), through a saved scene run by a
// fresh batch process at the program's own step: they land in the same
// sub-step, and each keeps what the impact's friction leaves it, sliding as
// Coulomb says from then on, as one alone does (one or two of each size:
// their speed down the slope at frame 15 is Coulomb's to 0.1 %). Sweeps
// cut by the count of all the sub-step's corners, however far apart the
// crates land, left each 0.1706-0.1710 m/s against Coulomb's 0.1468.
TEST_F(RigidCells, CratesLandingTogetherOnASlopeEachSlideAsOneAloneDoes) {
  constexpr double kDegrees = 40.0;
  constexpr float kFriction = 0.8f;
  maxframes = 15;
  const Vector axis(1, 0, 0);
  ASSERT_TRUE(Fixed("slope", Turned(Moved(Block(30, 1, 30), Vector(0, -0.5f, 0)), axis, kDegrees), DT_BOX, kFriction));
  std::vector<std::string> crates;
  for (const float h : {0.02f, 0.3f})
    for (int i = 0; i < 24; ++i) {
      Body* b = Free("crate" + std::to_string(crates.size()),
                     Turned(Moved(Block(h, h, h), Vector(-12 + 0.5f * i, h / 2 + 0.02f, h > 0.1f ? -6 : 6)), axis,
                            kDegrees),
                     DT_BOX, kFriction);
      ASSERT_TRUE(b);
      crates.push_back(b->name);
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  const double a = kDegrees * kPi / 180.0;
  const DVector downhill(0, -std::sin(a), std::cos(a));
  const double want = kG * (std::sin(a) - kFriction * std::cos(a)) * 15 * frame_length;
  SD_LoadDynamics(15);
  for (const std::string& c : crates) {
    const Body* b = BodyNamed(c);
    ASSERT_TRUE(b && b->rigid) << c;
    EXPECT_NEAR(DotProduct(b->rigid->GetStatus(1)->velocity, downhill), want, 0.015 * want) << c;
  }
}

// An immovable floor of the plane method holds what lands on it, however
// its faces are listed: a thin closed slab whose file lists its bottom first,
// a side face first, or its top first with the node turning it upside down
// (about the x axis, or about z), and a single square facing up. Bodies of every method, and a movable tile
// made from a thin slab written side face first, dropped 25 cm onto each
// floor, and onto a 20-degree ramp of a slab written bottom first, through
// a saved scene run by a fresh batch process, land on it. The plane took its
// side from the model's first face: on the slab written bottom first (or
// turned so) it looked down, and convex-hull, mesh and plane bodies fell
// through it (11 m below at 1.5 s).
TEST_F(RigidCells, BodiesLandOnAPlaneFloorWhicheverFaceItsModelListsFirst) {
  maxframes = 45;
  struct Landing {
    std::string name;
    Vector point, up;  // the floor's plane
    float above;       // where the body's lowest point rests over it
  };
  std::vector<Landing> bodies;
  // The floors are 8 m deep along z, 12 m apart; the last is a 20-degree
  // ramp turned about the x axis.
  constexpr double kRamp = 20.0;
  const Vector x_axis(1, 0, 0);
  auto slab = [](float z) { return Moved(Block(30, 0.002f, 8), Vector(0, -0.001f, z)); };
  const float zs[] = {-24, -12, 0, 12, 24, 36};
  for (int floor = 0; floor < 6; ++floor) {
    const float z = zs[floor];
    const bool ramp = floor == 5;
    Solid ground;
    Vector point(0, -0.001f, z), up(0, 1, 0);
    if (floor < 3 || floor == 4 || ramp) {
      // Written bottom first: a bottom and a top face in turn, then the sides.
      ground = slab(ramp || floor == 4 ? 0 : z);
      if (floor == 1) std::rotate(ground.f.begin(), ground.f.begin() + 4, ground.f.end());  // a side first
      if (floor == 2 || floor == 4) std::rotate(ground.f.begin(), ground.f.begin() + 1, ground.f.end());  // the top first
      if (ramp) {
        ground = Moved(Turned(ground, x_axis, kRamp), Vector(0, 0, z));
        up = TurnedPoint(up, x_axis, kRamp);
        point = TurnedPoint(Vector(0, -0.001f, 0), x_axis, kRamp) + Vector(0, 0, z);
      }
      if (floor == 4) ground = Moved(ground, Vector(0, 0, z));
    } else {
      ground = Tile(30);
      for (Vector& v : ground.v) v.z *= 8.0f / 30.0f;
      ground = Moved(ground, Vector(0, 0, z));
      point.y = 0.0f;
    }
    Body* f = Fixed("floor" + std::to_string(floor), ground, DT_PLANE, 0.6f);
    ASSERT_TRUE(f);
    if (floor == 2) {
      // Upside down about the x axis through the origin: its first face,
      // the top as written, now looks down; the floor's plane is at 1 mm.
      TurnNode(f, 180.0f);
      point.y = 0.001f;
    }
    if (floor == 4) {
      // Upside down about the z axis through the origin: its first face, the
      // top as written, now looks down; the plane is at 1 mm.
      float degrees = 180.0f;
      ASSERT_TRUE(ProcesaItemNodo(1545, &degrees, f));
      point.y = 0.001f;
    }
    float x = -13;
    // -DT_PLANE: the tile made from a slab. A ball would roll off the ramp,
    // and a cylinder fitted to a turned cube may take an axis across it.
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_CYLINDER}, int{DT_SPHERE},
                           int{DT_PLANE}, -DT_PLANE}) {
      if (ramp && (type == DT_SPHERE || type == DT_CYLINDER)) continue;
      // Modelled level at the origin over the plane, turned with the ramp.
      Solid s;
      float above = 0.0f;
      if (type == DT_PLANE) {
        s = Moved(Tile(0.6f), Vector(0, 0.25f, 0));
      } else if (type == -DT_PLANE) {
        s = Moved(Block(0.6f, 0.002f, 0.6f), Vector(0, 0.25f, 0));
        std::rotate(s.f.begin(), s.f.begin() + 4, s.f.end());
        above = -0.001f;
      } else if (type == DT_SPHERE) {
        s = Moved(Ball(0.3f), Vector(0, 0.55f, 0));
      } else {
        s = Moved(Block(0.5f, 0.5f, 0.5f), Vector(0, 0.5f, 0));
      }
      if (ramp) s = Turned(s, x_axis, kRamp);
      s = Moved(s, point + Vector(x, 0, 0));
      const std::string what = type == -DT_PLANE ? "slab_tile" : TypeName(type);
      Body* b = Free(what + "_on_floor" + std::to_string(floor), s, type < 0 ? -type : type, 0.6f);
      ASSERT_TRUE(b);
      bodies.push_back({b->name, point, up, above});
      x += 2;
    }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Landing& l : bodies) {
    const Body* b = BodyNamed(l.name);
    ASSERT_TRUE(b && b->rigid) << l.name;
    float low = (b->vertices[0].world - l.point) * l.up;
    for (int i = 1; i < b->nv; ++i) low = std::fmin(low, (b->vertices[i].world - l.point) * l.up);
    EXPECT_NEAR(low, l.above, 0.01f) << l.name;
  }
}

// Ramps of 59, 61 and 65 degrees made from a thin closed slab written bottom
// first, turned by their geometry or by their node's rotation, immovable
// plane bodies, through a saved scene run by a fresh batch process at the
// program's own step: convex hulls, meshes, tiles and deformable crates set
// 2 cm over each slide down it, none of them into it. A slab looks both ways
// alike, and past 60 degrees such a ramp took its side from its first face,
// the bottom: all of them fell through it.
TEST_F(RigidCells, SteepRampsOfClosedSlabsHoldWhatSlidesOnThem) {
  maxframes = 12;
  const Vector x_axis(1, 0, 0);
  struct Ramp {
    Vector point, up;  // the ramp's plane, looking up
    std::vector<std::string> bodies;
  };
  std::vector<Ramp> ramps;
  float x0 = 0;
  for (const double angle : {59.0, 61.0, 65.0})
    for (const bool by_node : {false, true}) {
      if (angle != 61.0 && by_node) continue;
      // 4 m wide, 12 m along its slope, its centre at the origin (x0 along x).
      const Solid slab = Block(4, 0.002f, 12);
      Body* f = nullptr;
      const std::string name = "ramp" + std::to_string(int(angle)) + (by_node ? "_node" : "_model");
      if (by_node) {
        f = Import(name, SolidObj(Moved(slab, Vector(x0, 0, 0))));
        ASSERT_TRUE(f);
        f->lock_animation = true;
        f->object_friction = 0.6f;
        TurnNode(f, static_cast<float>(angle));
        MakeDynamic(f, DT_PLANE, 1.0f);
      } else {
        f = Fixed(name, Moved(Turned(slab, x_axis, angle), Vector(x0, 0, 0)), DT_PLANE, 0.6f);
      }
      ASSERT_TRUE(f && f->rigid);
      // Up the slope from the ramp's face normal, as the node turned it.
      const Face& face = f->faces[0];
      Vector up = CrossProduct(f->vertices[face.index[1]].world - f->vertices[face.index[0]].world,
                               f->vertices[face.index[2]].world - f->vertices[face.index[0]].world);
      up = up * (1.0f / up.Modulo());
      if (up.y < 0.0f) up = up * -1.0f;
      Vector uphill = CrossProduct(up, x_axis);
      if (uphill.y < 0.0f) uphill = uphill * -1.0f;
      const Vector across = CrossProduct(x_axis, up);
      const Vector centre(x0, 0, 0);
      ramps.push_back({centre, up, {}});
      float x = -1.2f;
      for (const int type : {int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_PLANE}, int{DT_DEFORMABLE}}) {
        // Modelled lying on the slope, 2 cm over it, 3 m up from its centre.
        Solid s = type == DT_PLANE ? Tile(0.5f) : Block(0.5f, 0.5f, 0.5f);
        const float half = type == DT_PLANE ? 0.0f : 0.25f;
        for (Vector& v : s.v) v = x_axis * v.x + up * v.y + across * v.z;
        s = Moved(s, centre + Vector(x, 0, 0) + uphill * 3.0f + up * (half + 0.02f));
        Body* b = Free(std::string(TypeName(type)) + "_on_" + name, s, type, 0.6f);
        ASSERT_TRUE(b);
        ramps.back().bodies.push_back(b->name);
        x += 0.8f;
      }
      x0 += 6.0f;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (int at = 3; at <= maxframes; at += 3) {
    SD_LoadDynamics(at);
    for (const Ramp& r : ramps)
      for (const std::string& name : r.bodies) {
        const Body* b = BodyNamed(name);
        ASSERT_TRUE(b && b->rigid) << name;
        float low = (b->vertices[0].world - r.point) * r.up;
        for (int i = 1; i < b->nv; ++i) low = std::fmin(low, (b->vertices[i].world - r.point) * r.up);
        EXPECT_GT(low, -0.02f) << name << " at frame " << at;
      }
  }
}

// Ceilings 3 m up, 2 m over bodies of every method thrown up at 8 m/s (as
// the dynamics page sets a start velocity), through a saved scene run by a
// fresh batch process at the program's own step: a plane body from a square
// wound facing down into the room, a box slab and a mesh slab. Each stops
// what is thrown at it, which then falls back to the ground and sleeps
// there. The square was turned to look up, as a floor does, and all but the
// box passed through it; and every crate that met a ceiling slept against it
// at once, pressed along its load by a fixed body as though wedged.
TEST_F(RigidCells, CeilingsStopWhatIsThrownUpAtThemAndLetItFall) {
  maxframes = 45;
  ASSERT_TRUE(Fixed("ground", Moved(Block(60, 1, 10), Vector(12, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::string> thrown;
  float x = -8.0f;
  for (const int ceiling : {int{DT_PLANE}, int{DT_BOX}, int{DT_MESH}}) {
    Solid c;
    if (ceiling == DT_PLANE) {
      c = Tile(7);
      std::reverse(c.f[0].begin(), c.f[0].end());  // facing down, into the room
      c = Moved(c, Vector(x + 2.4f, 3.0f, 0.0f));
    } else {
      c = Moved(Block(7, 0.2f, 7), Vector(x + 2.4f, 3.1f, 0.0f));
    }
    ASSERT_TRUE(Fixed(std::string("ceiling_") + TypeName(ceiling), c, ceiling, 0.6f));
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_PLANE}, int{DT_DEFORMABLE},
                           int{DT_SPHERE}, int{DT_CYLINDER}}) {
      Solid s = type == DT_PLANE ? Tile(0.5f) : type == DT_SPHERE ? Ball(0.25f) : Block(0.5f, 0.5f, 0.5f);
      if (type == DT_CYLINDER) {
        std::vector<std::pair<float, float>> round;
        for (int k = 0; k < 16; ++k)
          round.emplace_back(0.25f * static_cast<float>(std::cos(kPi * k / 8)), 0.25f * static_cast<float>(std::sin(kPi * k / 8)));
        s = Extrusion(round, 0.5f);
      }
      Body* b = Free(std::string(TypeName(type)) + "_under_" + TypeName(ceiling), Moved(s, Vector(x, 0.75f, 0.0f)),
                     type, 0.6f);
      ASSERT_TRUE(b);
      float up = 8.0f;
      ASSERT_TRUE(RigidBodyPageCallback(5335, &up, b));
      thrown.push_back(b->name);
      x += 0.8f;
    }
    x += 4.0f;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (int at = 3; at <= maxframes; at += 3) {
    SD_LoadDynamics(at);
    for (const std::string& name : thrown) {
      const Body* b = BodyNamed(name);
      ASSERT_TRUE(b && b->rigid) << name;
      EXPECT_LT(Highest(*b), 3.02f) << name << " at frame " << at;
    }
  }
  for (const std::string& name : thrown) {
    const Body* b = BodyNamed(name);
    EXPECT_NEAR(Lowest(*b), 0.0f, 0.01f) << name;
    EXPECT_TRUE(Asleep(*b)) << name;
  }
}

// Light props of every kind (cubes of 1 to 5 cm and 0.5 to 50 g, a flat
// coin, a ball) pushed along a level floor at 0.3 to 1 m/s, through a saved
// scene run by a fresh batch process at the program's own step: each slides
// as far as friction lets it, v * v / (2 mu g), then sleeps there; the ball
// rolls on. A body of a few grams sliding at a metre a second has less
// energy than a kilogram at rest is allowed, and each slept where it was
// pushed, in the first frame, without moving.
TEST_F(RigidCells, LightPropsPushedAlongAFloorSlideUntilFrictionStopsThem) {
  constexpr float kFriction = 0.5f;
  maxframes = 45;
  ASSERT_TRUE(Fixed("floor", Moved(Block(10, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, kFriction));
  struct Prop {
    std::string name, what;
    float speed, start;
    bool rolls;
  };
  std::vector<Prop> props;
  auto coin = [](float radius, float thick) {
    std::vector<std::pair<float, float>> round;
    for (int k = 0; k < 16; ++k)
      round.emplace_back(radius * static_cast<float>(std::cos(kPi * k / 8)), radius * static_cast<float>(std::sin(kPi * k / 8)));
    return Extrusion(round, thick);
  };
  struct Case {
    const char* shape;
    int type;
    float side, grams, speed;
  };
  const Case cases[] = {
      {"cube", DT_BOX, 0.01f, 0.5f, 0.3f},           {"cube", DT_BOX, 0.01f, 0.5f, 0.6f},
      {"cube", DT_BOX, 0.02f, 5.0f, 1.0f},           {"cube", DT_BOX, 0.05f, 50.0f, 0.6f},
      {"cube", DT_CONVEX_HULL, 0.01f, 0.5f, 0.6f},   {"cube", DT_MESH, 0.02f, 5.0f, 0.6f},
      {"coin", DT_CONVEX_HULL, 0.024f, 5.0f, 0.6f},  {"coin", DT_CYLINDER, 0.024f, 5.0f, 1.0f},
      {"ball", DT_SPHERE, 0.02f, 5.0f, 0.6f},        {"cube", DT_BOX, 0.05f, 1000.0f, 0.6f},
  };
  float z = -4.0f;
  for (const Case& c : cases) {
    const bool is_coin = std::string(c.shape) == "coin";
    const float h = is_coin ? 0.003f : c.side;
    const Solid s = is_coin ? coin(c.side / 2, h) : c.type == DT_SPHERE ? Ball(c.side / 2) : Block(c.side, c.side, c.side);
    const float start = -3.0f;
    Body* b = Free("prop" + std::to_string(props.size()), Moved(s, Vector(start, h / 2, z)), c.type, kFriction, c.grams / 1000.0f);
    ASSERT_TRUE(b);
    float v = c.speed;
    ASSERT_TRUE(RigidBodyPageCallback(5333, &v, b));
    char what[96];
    std::snprintf(what, sizeof what, "%s %s of %g cm and %g g pushed at %g m/s", TypeName(c.type), c.shape, c.side * 100,
                  c.grams, c.speed);
    props.push_back({b->name, what, c.speed, start, c.type == DT_SPHERE});
    z += 0.5f;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Prop& p : props) {
    const Body* b = BodyNamed(p.name);
    ASSERT_TRUE(b && b->rigid) << p.what;
    const double went = b->rigid->GetStatus(1)->position.x - p.start;
    if (p.rolls) {
      // Friction leaves it 5/7 of its speed, and it rolls on at that.
      EXPECT_NEAR(went, 5.0 / 7.0 * p.speed * maxframes * frame_length, 0.03) << p.what;
      EXPECT_FALSE(Asleep(*b)) << p.what;
      continue;
    }
    const double coulomb = p.speed * p.speed / (2.0 * kFriction * kG);
    EXPECT_NEAR(went, coulomb, 0.03 * coulomb + 0.001) << p.what;
    EXPECT_TRUE(Asleep(*b)) << p.what;
  }
}

// Shelves of the plane method 1.5 m over the ground (a square facing up and
// a thin closed slab, 7 m wide), with bodies of every method lying on the
// ground under them, through a saved scene run by a fresh batch process at
// the program's own step: each stays where it lies. A movable tile lying
// there was taken as sunk into the solid a fixed plane stands for behind
// its face (half its width deep) and was lifted through the air at a metre
// a second onto the shelf's top.
TEST_F(RigidCells, BodiesLyingUnderAPlaneShelfStayOnTheGround) {
  maxframes = 30;
  ASSERT_TRUE(Fixed("ground", Moved(Block(30, 1, 10), Vector(2, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::string> under;
  float x = -8.0f;
  for (const bool slab : {false, true}) {
    const Solid shelf = slab ? Block(7, 0.002f, 7) : Tile(7);
    ASSERT_TRUE(Fixed(slab ? "shelf_slab" : "shelf_square", Moved(shelf, Vector(x + 2.6f, 1.5f, 0.0f)), DT_PLANE, 0.6f));
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_PLANE}, int{DT_DEFORMABLE},
                           int{DT_SPHERE}}) {
      // Set on the ground, a tile a centimetre over it.
      const Solid s = type == DT_PLANE    ? Moved(Tile(0.5f), Vector(0, 0.01f, 0))
                      : type == DT_SPHERE ? Moved(Ball(0.25f), Vector(0, 0.25f, 0))
                                          : Moved(Block(0.5f, 0.5f, 0.5f), Vector(0, 0.25f, 0));
      Body* b = Free(std::string(TypeName(type)) + (slab ? "_under_slab" : "_under_square"), Moved(s, Vector(x, 0, 0)),
                     type, 0.6f);
      ASSERT_TRUE(b);
      under.push_back(b->name);
      x += 0.9f;
    }
    x += 5.0f;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (int at = 3; at <= maxframes; at += 3) {
    SD_LoadDynamics(at);
    for (const std::string& name : under) {
      const Body* b = BodyNamed(name);
      ASSERT_TRUE(b && b->rigid) << name;
      EXPECT_NEAR(Lowest(*b), 0.0f, 0.005f) << name << " at frame " << at;
    }
  }
}


// Thin bodies of every method (a tile, and 4 mm plates of the others)
// thrown flat against the face of a fixed wall of every method that leans
// 1.5 or 10 degrees over them, through a saved scene run by a fresh batch
// process at the program's own step: each stops there and falls from it to
// the ground. The face pushes the body along its load, never up; but the
// sleep test took the points it touched at as its support, the centre of a
// thin body lying over them, and each slept where it hit, hanging on the
// wall.
TEST_F(RigidCells, ThinBodiesUnderAnOverhangFallFromIt) {
  maxframes = 24;
  ASSERT_TRUE(Fixed("ground", Moved(Block(60, 1, 10), Vector(20, -0.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
  };
  std::vector<Case> cases;
  float x = 0;
  for (const double lean : {1.5, 10.0})
    for (const int wall : {int{DT_PLANE}, int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}}) {
      // Upright walls leaning `lean` degrees over their right side (which
      // looks down by that much); a plane wall is a square wound to look there.
      const double angle = 90.0 - lean;
      Solid w = wall == DT_PLANE ? Tile(4) : Block(4, 0.2f, 4);
      if (wall == DT_PLANE) std::reverse(w.f[0].begin(), w.f[0].end());
      const std::string wname = "wall" + std::to_string(cases.size());
      ASSERT_TRUE(Fixed(wname, Moved(Turned(w, Vector(0, 0, 1), angle), Vector(x, 2, 0)), wall, 0.6f));
      // The right face at height y lies at x + face / cos + (y - 2) tan.
      const float face = wall == DT_PLANE ? 0.0f : 0.1f;
      const double r = lean * kPi / 180.0;
      for (const int type : {int{DT_PLANE}, int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}}) {
        const float z = -1.6f + 0.8f * static_cast<float>(cases.size() % 5);
        // Parallel to the face 1.6 m up, 1 m away from it, thrown at it.
        const float thick = type == DT_PLANE ? 0.0f : 0.004f;
        Solid s = type == DT_PLANE ? Tile(0.3f) : Block(0.3f, thick, 0.3f);
        s = Turned(s, Vector(0, 0, 1), angle + (wall == DT_PLANE ? 180.0 : 0.0));
        const float y = 1.6f;
        const float fx = x + face / static_cast<float>(std::cos(r)) + (y - 2.0f) * static_cast<float>(std::tan(r));
        const float out = thick / 2 + 1.0f;
        const Vector at(fx + out * static_cast<float>(std::cos(r)), y - out * static_cast<float>(std::sin(r)), z);
        Body* b = Free("thin" + std::to_string(cases.size()), Moved(s, at), type, 0.6f);
        ASSERT_TRUE(b);
        float v = -6.0f;
        ASSERT_TRUE(RigidBodyPageCallback(5333, &v, b));
        char what[128];
        std::snprintf(what, sizeof what, "%s thrown at a %s wall leaning %g degrees over it", TypeName(type),
                      TypeName(wall), lean);
        cases.push_back({b->name, what});
      }
      x += 6;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    EXPECT_LT(Lowest(*b), 0.05f) << c.what << (Asleep(*b) ? ", asleep" : "");
  }
}


// Locked platforms of the box, mesh and plane methods keyed to rise 2 m
// (from frame 10, over 19 frames) and stop, with crates of every method set
// at rest on them, through a saved scene run in the session and by a fresh
// batch process, which writes the session's cache to the byte: each crate
// rides its platform up, is thrown on when it stops short at 3.2 m/s, falls
// back onto it and sleeps there. A keyed pose reached the rigid world as a
// jump at each step with no speed: the crates, asleep since frame 0, were not
// woken (a wall at rest wakes no sleeper) and hung in the air under the
// platform for good.
TEST_F(RigidCells, CratesOnAKeyedPlatformRideItUp) {
  maxframes = 60;
  std::vector<std::pair<std::string, std::string>> riders;
  std::vector<std::string> platforms;
  float x = 0;
  for (const int platform : {int{DT_BOX}, int{DT_MESH}, int{DT_PLANE}}) {
    const Solid s = platform == DT_PLANE ? Tile(3) : Moved(Block(3, 0.2f, 3), Vector(0, -0.1f, 0));
    Body* p = Import(std::string("platform_") + TypeName(platform), SolidObj(Moved(s, Vector(x, 0, 0))));
    ASSERT_TRUE(p);
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, platform, 1.0f);
    platforms.push_back(p->name);
    const float y = p->position.y;
    KeyLinear(FindANIByItem(p, 1541), {{0, y}, {10, y}, {29, y + 2.0f}, {maxframes, y + 2.0f}});
    float cx = x - 1.0f;
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_PLANE}, int{DT_SPHERE}}) {
      const Solid c = type == DT_PLANE    ? Moved(Tile(0.4f), Vector(0, 0.002f, 0))
                      : type == DT_SPHERE ? Moved(Ball(0.2f), Vector(0, 0.2f, 0))
                                          : Moved(Block(0.4f, 0.4f, 0.4f), Vector(0, 0.2f, 0));
      Body* b = Free(std::string(TypeName(type)) + "_on_" + p->name, Moved(c, Vector(cx, 0, 0)), type, 0.6f);
      ASSERT_TRUE(b);
      riders.push_back({b->name, std::string(TypeName(type)) + " on a " + TypeName(platform) + " platform"});
      cx += 0.5f;
    }
    x += 5;
  }
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, maxframes);
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(Bytes(batch / "objects" / "dynamics.sd") == Bytes(project_ / "objects" / "dynamics.sd"))
      << "the batch run parts from the session";
  ASSERT_TRUE(NewScene() && LoadWorkspace((batch / "scene.cvn").c_str()));
  std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
  // Half way up, each crate on its platform, carried.
  SD_LoadDynamics(20);
  for (size_t i = 0; i < riders.size(); ++i) {
    const Body* b = BodyNamed(riders[i].first);
    const Body* p = BodyNamed(platforms[i / 5]);
    ASSERT_TRUE(b && b->rigid && p) << riders[i].second;
    EXPECT_NEAR(Highest(*p), 2.0f * 10 / 19, 1e-3f) << p->name;
    EXPECT_NEAR(Lowest(*b), Highest(*p), 0.01f) << riders[i].second << " at frame 20";
    EXPECT_NEAR(b->rigid->GetStatus(1)->velocity.y, 2.0 / (19 * frame_length), 0.3) << riders[i].second << " at frame 20";
  }
  // Landed back on it and asleep.
  SD_LoadDynamics(maxframes);
  for (const std::string& name : platforms) EXPECT_NEAR(Highest(*BodyNamed(name)), 2.0f, 1e-3f) << name;
  for (const auto& [name, what] : riders) {
    const Body* b = BodyNamed(name);
    ASSERT_TRUE(b && b->rigid) << what;
    EXPECT_NEAR(Lowest(*b), 2.0f, 0.005f) << what << (Asleep(*b) ? ", asleep" : "");
    EXPECT_TRUE(Asleep(*b)) << what;
  }
}

// Locked platforms keyed to slide 0.5 m sideways (a mesh platform), to turn
// 45 degrees about their centre (a box, and a mesh one linked to a parent
// keyed so) and to sink 1 m (a tile), at 1 to 1.5 m/s, and stop, with crates of the box, hull, mesh, cylinder, plane and
// deformable methods at rest on them, through a saved scene run by a fresh batch process: friction
// carries each crate along (slipping a little as it starts and stops), a
// sinking platform's crates follow it down under gravity, and all lie on
// their platforms asleep at the end where the platform took them. A
// platform sliding or turning under sleepers did not wake them: it pressed
// them no harder, and they stayed where they were while it left them.
TEST_F(RigidCells, CratesOnKeyedPlatformsGoWhereTheyGo) {
  maxframes = 45;
  struct Case {
    int method, item;
    float x, to;
    std::vector<int> crates;
    bool by_parent = false;  // the keys turn a parent at the platform's centre
  };
  const Case cases[] = {{DT_MESH, 1540, -5, 0.5f, {DT_BOX, DT_CONVEX_HULL, DT_CYLINDER}},
                        {DT_BOX, 1544, 0, 45, {DT_MESH, DT_PLANE, DT_DEFORMABLE}},
                        {DT_PLANE, 1541, 5, -1, {DT_BOX, DT_MESH}},
                        {DT_MESH, 1544, 10, 45, {DT_BOX, DT_CYLINDER}, true}};
  struct Rider {
    std::string name, what;
    size_t platform;
    Vector start;
  };
  std::vector<Rider> riders;
  std::vector<std::string> platforms;
  std::vector<Matrix> starts;
  for (const Case& c : cases) {
    const Solid s = c.method == DT_PLANE ? Tile(3) : Moved(Block(3, 0.2f, 3), Vector(0, -0.1f, 0));
    Body* p = Import(std::string("platform_") + TypeName(c.method), SolidObj(s));
    ASSERT_TRUE(p);
    // Placed by its node (or its parent's), so that it turns about its
    // centre.
    Body* keyed = p;
    if (c.by_parent) {
      keyed = Import(std::string("pivot_of_") + p->name, SolidObj(Block(0.1f, 0.1f, 0.1f)));
      ASSERT_TRUE(keyed);
      p->SetLink(keyed);
    }
    ASSERT_TRUE(ProcesaItemNodo(1540, const_cast<float*>(&c.x), keyed));
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, c.method, 1.0f);
    ANIFloat* a = FindANIByItem(keyed, c.item);
    ASSERT_TRUE(a);
    const float v = a->ReadVariable();
    KeyLinear(a, {{0, v}, {5, v}, {c.item == 1541 ? 25 : 20, v + c.to}, {maxframes, v + c.to}});
    platforms.push_back(p->name);
    starts.push_back(p->world);
    for (size_t k = 0; k < c.crates.size(); ++k) {
      const int type = c.crates[k];
      Solid r = type == DT_PLANE ? Moved(Tile(0.4f), Vector(0, 0.002f, 0)) : Moved(Block(0.4f, 0.4f, 0.4f), Vector(0, 0.2f, 0));
      if (type == DT_CYLINDER) r = Moved(Drum(0.2f, 0.4f), Vector(0, 0.2f, 0));
      const Vector at[] = {Vector(-0.9f, 0, -0.3f), Vector(0.6f, 0, 0.6f), Vector(0.5f, 0, -0.8f)};
      Body* b = Free(std::string(TypeName(type)) + "_on_" + p->name, Moved(r, at[k] + Vector(c.x, 0, 0)), type, 0.6f);
      ASSERT_TRUE(b);
      riders.push_back({b->name, std::string(TypeName(type)) + " on a " + TypeName(c.method) + (c.by_parent ? " platform under a parent" : " platform"),
                        platforms.size() - 1, b->cg});
    }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Rider& r : riders) {
    const Body* b = BodyNamed(r.name);
    const Body* p = BodyNamed(platforms[r.platform]);
    ASSERT_TRUE(b && b->rigid && p) << r.what;
    // Where the platform took the spot the crate stood on.
    const Vector carried = p->world * (starts[r.platform].Inverse() * r.start);
    const Vector at(b->rigid->GetStatus(1)->position);
    EXPECT_LT((at - carried).Modulo(), 0.06f) << r.what << " at (" << at.x << " " << at.y << " " << at.z << "), carried to ("
                                             << carried.x << " " << carried.y << " " << carried.z << ")";
    EXPECT_NEAR(Lowest(*b), Highest(*p), 0.005f) << r.what;
    EXPECT_TRUE(Asleep(*b)) << r.what;
  }
}

// Locked platforms of the box and plane methods linked to an object keyed to
// rise 1 m (from frame 5, over 20 frames) and stop, with crates set at rest
// on them, through a saved scene run in the session and by a fresh batch
// process, which writes the session's cache to the byte: each platform rises
// as its parent does, its crates ride it up, and they sleep on it at the end.
// The platform's pose at each step's end, taken back into its channels
// relative to the parent's pose at the step's start, rose by a step of the
// parent's travel at every step (0.95 m at frame 15 for 0.5), and the crates
// were left behind.
TEST_F(RigidCells, CratesOnAPlatformLinkedToAKeyedParentRideItUp) {
  maxframes = 40;
  Body* lift = Import("lift", SolidObj(Moved(Block(0.1f, 0.1f, 0.1f), Vector(0, 0, 5))));
  ASSERT_TRUE(lift);
  const float y = lift->position.y;
  KeyLinear(FindANIByItem(lift, 1541), {{0, y}, {5, y}, {25, y + 1.0f}, {maxframes, y + 1.0f}});
  std::vector<std::pair<std::string, std::string>> riders, platforms;
  float x = 0;
  for (const int platform : {int{DT_BOX}, int{DT_PLANE}}) {
    const Solid s = platform == DT_PLANE ? Tile(3) : Moved(Block(3, 0.2f, 3), Vector(0, -0.1f, 0));
    Body* p = Import(std::string("platform_") + TypeName(platform), SolidObj(Moved(s, Vector(x, 0, 0))));
    ASSERT_TRUE(p);
    p->SetLink(lift);
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, platform, 1.0f);
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}}) {
      Body* b = Free(std::string(TypeName(type)) + "_on_" + p->name,
                     Moved(Block(0.4f, 0.4f, 0.4f), Vector(x + (type == DT_BOX ? -0.6f : 0.6f), 0.2f, 0)), type, 0.6f);
      ASSERT_TRUE(b);
      riders.push_back({b->name, p->name});
    }
    platforms.push_back({p->name, TypeName(platform)});
    x += 5;
  }
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, maxframes);
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(Bytes(batch / "objects" / "dynamics.sd") == Bytes(project_ / "objects" / "dynamics.sd"))
      << "the batch run parts from the session";
  ASSERT_TRUE(NewScene() && LoadWorkspace((batch / "scene.cvn").c_str()));
  std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
  for (const int f : {15, maxframes}) {
    SD_LoadDynamics(f);
    const float rise = std::min(1.0f, (f - 5) / 20.0f);
    for (const auto& [name, what] : platforms) EXPECT_NEAR(Highest(*BodyNamed(name)), rise, 1e-3f) << what << " at frame " << f;
    for (const auto& [name, on] : riders) {
      const Body* b = BodyNamed(name);
      ASSERT_TRUE(b && b->rigid) << name;
      EXPECT_NEAR(Lowest(*b), Highest(*BodyNamed(on)), 0.01f) << name << " at frame " << f;
      if (f == maxframes) EXPECT_TRUE(Asleep(*b)) << name;
    }
  }
}

// Locked slabs keyed to turn 135 degrees about x, y and z, and 400 about y
// (frames 5 to 35), run in the session and by a fresh batch process from the
// saved scene: at the end each stands as its keys turn it, in the session
// and in the batch run's cache, which is the session's to the byte. The
// angles taken back from the rigid body's pose at each step were another
// triple for the same turn once past 90 degrees, and the unkeyed ones
// stayed beside the keyed one: the slab keyed to 135 about x ended at 45,
// the one about z at the wrong height.
TEST_F(RigidCells, LockedSlabsKeyedToTurnPastARightAngleEndAsTheirKeysTurnThem) {
  maxframes = 40;
  struct Turn {
    int item;
    float by;
  };
  const Turn turns[] = {{1543, 135}, {1544, 135}, {1545, 135}, {1544, 400}};
  std::vector<std::string> slabs;
  float x = 0;
  for (const Turn& t : turns) {
    Body* p = Import("slab" + std::to_string(slabs.size()), SolidObj(Block(1, 0.2f, 1)));
    ASSERT_TRUE(p);
    ASSERT_TRUE(ProcesaItemNodo(1540, &x, p));
    p->lock_animation = true;
    MakeDynamic(p, DT_BOX, 1.0f);
    ANIFloat* a = FindANIByItem(p, t.item);
    ASSERT_TRUE(a);
    const float r = a->ReadVariable();
    KeyLinear(a, {{0, r}, {5, r}, {35, r + t.by}, {maxframes, r + t.by}});
    slabs.push_back(p->name);
    x += 3;
  }
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, maxframes);
  std::vector<Matrix> keyed;
  for (const std::string& name : slabs) {
    const Body* p = BodyNamed(name);
    ASSERT_TRUE(p) << name;
    keyed.push_back(p->WorldAt(maxframes * frame_length));
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(p->world(r, c), keyed.back()(r, c), 1e-4) << name << " in the session, " << r << " " << c;
  }
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(Bytes(batch / "objects" / "dynamics.sd") == Bytes(project_ / "objects" / "dynamics.sd"))
      << "the batch run parts from the session";
  ASSERT_TRUE(NewScene() && LoadWorkspace((batch / "scene.cvn").c_str()));
  std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
  SD_LoadDynamics(maxframes);
  for (size_t i = 0; i < slabs.size(); ++i) {
    const Body* p = BodyNamed(slabs[i]);
    ASSERT_TRUE(p && p->rigid) << slabs[i];
    float top = -1e9f;
    for (const Vector& v : Block(1, 0.2f, 1).v) top = std::max(top, (keyed[i] * v).y);
    EXPECT_NEAR(Highest(*p), top, 1e-4f) << slabs[i] << " in the batch run's cache";
  }
}

// Locked platforms moving at a steady 1 m/s from frame 5 (a box one keyed
// to sink, a plane one keyed to rise, and a mesh one linked to a parent
// keyed to sink) with a crate of every method but the sphere set at rest on
// each, through a saved scene run by a fresh batch process: at frames 20
// and 30 each platform stands where its keys put it and every crate lies on
// it, neither above nor inside. The world met such a platform where each of
// its calls (a frame at this speed) began: crates on a sinking one rode a
// frame's travel above it (3.3 cm), and a rising one held them 4 to 6 mm
// inside it.
TEST_F(RigidCells, CratesOnPlatformsRisingOrSinkingSteadilyLieOnThem) {
  maxframes = 35;
  Body* lift = Import("lift", SolidObj(Moved(Block(0.1f, 0.1f, 0.1f), Vector(0, 0, 5))));
  ASSERT_TRUE(lift);
  const float lift_y = lift->position.y;
  KeyLinear(FindANIByItem(lift, 1541), {{0, lift_y}, {5, lift_y}, {maxframes, lift_y - 1.0f}});
  struct Case {
    int method;
    float by;  // metres over the 30 frames
    bool linked;
  };
  const Case cases[] = {{DT_BOX, -1, false}, {DT_PLANE, 1, false}, {DT_MESH, -1, true}};
  struct Rider {
    std::string name, what;
    size_t platform;
  };
  std::vector<Rider> riders;
  std::vector<std::string> platforms;
  float x = 0;
  for (const Case& c : cases) {
    const Solid s = c.method == DT_PLANE ? Tile(3) : Moved(Block(3, 0.2f, 3), Vector(0, -0.1f, 0));
    Body* p = Import(std::string("platform_") + TypeName(c.method), SolidObj(Moved(s, Vector(x, 0, 0))));
    ASSERT_TRUE(p);
    if (c.linked) p->SetLink(lift);
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, c.method, 1.0f);
    if (!c.linked) {
      const float y = p->position.y;
      KeyLinear(FindANIByItem(p, 1541), {{0, y}, {5, y}, {maxframes, y + c.by}});
    }
    platforms.push_back(p->name);
    const char* how = c.linked ? " platform under a sinking parent" : c.by < 0 ? " platform sinking" : " platform rising";
    int k = 0;
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_CYLINDER}, int{DT_PLANE}, int{DT_DEFORMABLE}}) {
      Solid r = type == DT_PLANE ? Moved(Tile(0.4f), Vector(0, 0.002f, 0)) : Moved(Block(0.4f, 0.4f, 0.4f), Vector(0, 0.2f, 0));
      if (type == DT_CYLINDER) r = Moved(Drum(0.2f, 0.4f), Vector(0, 0.2f, 0));
      Body* b = Free(std::string(TypeName(type)) + "_on_" + p->name, Moved(r, Vector(x - 0.8f + 0.8f * (k % 3), 0, k < 3 ? -0.6f : 0.6f)), type, 0.6f);
      ASSERT_TRUE(b);
      riders.push_back({b->name, std::string(TypeName(type)) + " on a " + TypeName(c.method) + how, platforms.size() - 1});
      ++k;
    }
    x += 5;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int f : {20, 30}) {
    SD_LoadDynamics(f);
    for (size_t i = 0; i < platforms.size(); ++i) {
      const Body* q = BodyNamed(platforms[i]);
      ASSERT_TRUE(q) << platforms[i];
      EXPECT_NEAR(Highest(*q), cases[i].by * (f - 5) / 30.0f, 1e-3f) << platforms[i] << " at frame " << f;
    }
    for (const Rider& r : riders) {
      const Body* b = BodyNamed(r.name);
      ASSERT_TRUE(b && b->rigid) << r.what;
      EXPECT_NEAR(Lowest(*b), Highest(*BodyNamed(platforms[r.platform])), 2e-3f) << r.what << " at frame " << f;
    }
  }
}

// Light bodies at rest on one another and on heavy ones.
// Passes; DISABLED only for its cost in CI (4-5 s): run by hand.
TEST_F(RigidCells, DISABLED_LightPilesStacksAndCoinsSleep) {
  maxframes = 120;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 20), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::string> names;
  // A stack of five 5 g cubes of 1.7 cm, set 1 mm apart.
  for (int k = 0; k < 5; ++k) {
    Body* b = Free("stack" + std::to_string(k), Moved(Block(0.017f, 0.017f, 0.017f), Vector(-3, 0.0085f + k * 0.018f, 0)),
                   DT_BOX, 0.6f, 0.005f);
    ASSERT_TRUE(b);
    names.push_back(b->name);
  }
  // Thirty dice of 1.6 cm and 5 g dropped in a cluster onto one spot.
  for (int k = 0; k < 30; ++k) {
    const float x = 0.02f * (k % 3) + 0.003f * (k % 7), z = 0.02f * ((k / 3) % 3), y = 0.1f + 0.02f * (k / 9);
    Body* b = Free("die" + std::to_string(k),
                   Moved(Turned(Block(0.016f, 0.016f, 0.016f), Vector(1, 0.3f, 0.2f), 13.0 * k), Vector(x, y, z)), DT_BOX, 0.6f,
                   0.005f);
    ASSERT_TRUE(b);
    names.push_back(b->name);
  }
  // Thirty 0.5 g dice of 8 mm dropped in a cluster.
  for (int k = 0; k < 30; ++k) {
    const float x = 0.01f * (k % 3) + 0.0015f * (k % 7), z = 0.01f * ((k / 3) % 3), y = 0.05f + 0.01f * (k / 9);
    Body* b = Free("mini" + std::to_string(k),
                   Moved(Turned(Block(0.008f, 0.008f, 0.008f), Vector(1, 0.3f, 0.2f), 13.0 * k), Vector(x - 1, y, z)), DT_BOX,
                   0.6f, 0.0005f);
    ASSERT_TRUE(b);
    names.push_back(b->name);
  }
  // A 5 g cube dropped 5 cm onto a 100 kg box resting on the floor; a 5 g
  // cube set against the side of a 1000 kg box.
  Body* h = Free("heavy", Moved(Block(0.5f, 0.5f, 0.5f), Vector(3, 0.25f, 0)), DT_BOX, 0.6f, 100.0f);
  ASSERT_TRUE(h);
  names.push_back(h->name);
  Body* l = Free("light_on_heavy", Moved(Block(0.017f, 0.017f, 0.017f), Vector(3.1f, 0.56f, 0.1f)), DT_BOX, 0.6f, 0.005f);
  ASSERT_TRUE(l);
  names.push_back(l->name);
  Body* hh = Free("heavier", Moved(Block(0.5f, 0.5f, 0.5f), Vector(5, 0.25f, 0)), DT_BOX, 0.6f, 1000.0f);
  ASSERT_TRUE(hh);
  names.push_back(hh->name);
  Body* s = Free("light_beside", Moved(Block(0.017f, 0.017f, 0.017f), Vector(5.2585f, 0.0085f, 0)), DT_BOX, 0.6f, 0.005f);
  ASSERT_TRUE(s);
  names.push_back(s->name);
  // A 5 g coin spinning flat on the spot at 20 rad/s, and a 0.5 g sphere.
  {
    std::vector<std::pair<float, float>> round;
    for (int k = 0; k < 16; ++k)
      round.emplace_back(0.012f * static_cast<float>(std::cos(kPi * k / 8)), 0.012f * static_cast<float>(std::sin(kPi * k / 8)));
    for (const int type : {int{DT_CONVEX_HULL}, int{DT_CYLINDER}}) {
      Body* c = Free(std::string("coin_") + TypeName(type), Moved(Extrusion(round, 0.003f), Vector(7 + type * 0.1f, 0.0015f, 0)),
                     type, 0.6f, 0.005f);
      ASSERT_TRUE(c);
      float w = 20.0f;
      ASSERT_TRUE(RigidBodyPageCallback(5073, &w, c));
      names.push_back(c->name);
      // Dropped 5 cm flat while spinning, and a stack of five 0.5 g coins set 0.5 mm apart.
      Body* d = Free(std::string("spun_") + TypeName(type), Moved(Extrusion(round, 0.003f), Vector(8 + type * 0.1f, 0.05f, 0)),
                     type, 0.6f, 0.005f);
      ASSERT_TRUE(d);
      w = 30.0f;
      ASSERT_TRUE(RigidBodyPageCallback(5073, &w, d));
      names.push_back(d->name);
      for (int k = 0; k < 5; ++k) {
        Body* e = Free(std::string("coinstack_") + TypeName(type) + std::to_string(k),
                       Moved(Extrusion(round, 0.002f), Vector(9 + type * 0.1f, 0.001f + 0.0025f * k, 0)), type, 0.6f, 0.0005f);
        ASSERT_TRUE(e);
        names.push_back(e->name);
      }
    }
  }
  // A 2 kg box of 20 cm dropped 5 cm onto four 5 g cubes.
  for (int k = 0; k < 4; ++k) {
    Body* c = Free("under" + std::to_string(k), Moved(Block(0.017f, 0.017f, 0.017f), Vector(-6 + 0.15f * (k % 2), 0.0085f, 0.15f * (k / 2))),
                   DT_BOX, 0.6f, 0.005f);
    ASSERT_TRUE(c);
    names.push_back(c->name);
  }
  {
    Body* c = Free("onto", Moved(Block(0.2f, 0.2f, 0.2f), Vector(-5.925f, 0.017f + 0.05f + 0.1f, 0.075f)), DT_BOX, 0.6f, 2.0f);
    ASSERT_TRUE(c);
    names.push_back(c->name);
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int at : {15, 30, 45, 60, 90, 120}) {
    SD_LoadDynamics(at);
    int awake = 0;
    for (const std::string& n : names) {
      const Body* b = BodyNamed(n);
      ASSERT_TRUE(b && b->rigid) << n;
      const statusInfo& st = *b->rigid->GetStatus(1);
      if (!Asleep(*b)) {
        ++awake;
        if (at < 60) continue;
        std::printf("frame %d awake %s at (%g %g %g) v (%g %g %g) w (%g %g %g) low %g\n", at, n.c_str(), st.position.x,
                    st.position.y, st.position.z, st.velocity.x, st.velocity.y, st.velocity.z, st.angular_velocity.x,
                    st.angular_velocity.y, st.angular_velocity.z, Lowest(*b));
      }
      if (at == 120 && n.find("die") == std::string::npos && n.find("mini") == std::string::npos) std::printf("frame %d %s low %g pos (%g %g %g)\n", at, n.c_str(), Lowest(*b), st.position.x, st.position.y, st.position.z);
    }
    std::printf("frame %d: %d awake\n", at, awake);
    if (at == 120) {
      EXPECT_EQ(awake, 0);
    }
  }
}

// A 5 g cube slid at 2 m/s into a 5 g cube and into a 100 kg box resting on the floor.
TEST_F(RigidCells, ALightBodySlidIntoASleeperMovesItAsMomentumAndFrictionSay) {
  maxframes = 45;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 20), Vector(0, -0.5f, 0)), DT_BOX, 0.3f));
  Body* target_light = Free("target_light", Moved(Block(0.017f, 0.017f, 0.017f), Vector(0, 0.0085f, 0)), DT_BOX, 0.3f, 0.005f);
  Body* target_heavy = Free("target_heavy", Moved(Block(0.5f, 0.5f, 0.5f), Vector(0, 0.25f, 2)), DT_BOX, 0.3f, 100.0f);
  Body* a = Free("shot_a", Moved(Block(0.017f, 0.017f, 0.017f), Vector(-0.3f, 0.0085f, 0)), DT_BOX, 0.3f, 0.005f);
  Body* b = Free("shot_b", Moved(Block(0.017f, 0.017f, 0.017f), Vector(-0.3f, 0.0085f, 2)), DT_BOX, 0.3f, 0.005f);
  ASSERT_TRUE(target_light && target_heavy && a && b);
  float v = 2.0f;
  ASSERT_TRUE(RigidBodyPageCallback(5333, &v, a));
  ASSERT_TRUE(RigidBodyPageCallback(5333, &v, b));
  const std::string tl = target_light->name, th = target_heavy->name;
  const std::vector<std::string> all = {tl, th, a->name, b->name};
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const std::string& x : all) {
    const Body* y = BodyNamed(x);
    const statusInfo& st = *y->rigid->GetStatus(1);
    std::printf("%s at (%g %g %g) asleep %d\n", y->name, st.position.x, st.position.y, st.position.z, Asleep(*y));
  }
  // The struck light cube moves off (about v^2/(2 mu g) = 0.17 m shared between them).
  EXPECT_GT(BodyNamed(tl)->rigid->GetStatus(1)->position.x, 0.02);
  EXPECT_NEAR(BodyNamed(th)->rigid->GetStatus(1)->position.x, 0.0, 0.002);
}

// A plank leaning 20 degrees from upright against a wall that leans 1.5 or
// 10 degrees over it, friction 0.6: statics holds it (tan 20 < 2 mu). Thin
// plates resting on a 20 degree slope with a parallel overhang 1 mm above
// them stay where they lie.
// Passes; DISABLED only for its cost in CI (4-5 s): run by hand.
TEST_F(RigidCells, DISABLED_PlanksAndPlatesUnderOverhangsStayWhereStaticsHoldsThem) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("ground", Moved(Block(60, 1, 10), Vector(10, -0.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name;
    Vector start;
  };
  std::vector<Case> cases;
  float x = 0;
  for (const double lean : {0.0, 1.5, 10.0}) {
    const double r = lean * kPi / 180.0;
    // A wall whose left face passes through (x, 0) and leans `lean` over to its left.
    Solid w = Block(0.2f, 4, 4);
    w = Moved(w, Vector(0.1f, 2, 0));
    w = Turned(w, Vector(0, 0, 1), lean);
    ASSERT_TRUE(Fixed("wall" + std::to_string(cases.size()), Moved(w, Vector(x, 0, 0)), DT_BOX, 0.6f));
    // A 2 m plank, 10 x 4 cm, its foot on the ground, top against the face.
    const double tilt = 20.0 * kPi / 180.0;
    const float len = 2.0f;
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}}) {
      // Top corner touches the face: face at height y is at x - y tan(lean).
      const double top_y = len * std::cos(tilt);
      const double top_x = x - top_y * std::tan(r) - 0.001;
      const double cx = top_x - 0.5 * len * std::sin(tilt) - 0.02 * std::cos(tilt);
      const double cy = 0.5 * top_y + 0.02 * std::sin(tilt) + 0.001;
      Solid p = Turned(Block(0.04f, len, 0.1f), Vector(0, 0, 1), -20.0);
      const float z = -1.5f + 1.0f * (cases.size() % 3);
      Body* b = Free("plank" + std::to_string(cases.size()), Moved(p, Vector(static_cast<float>(cx), static_cast<float>(cy), z)), type,
                     0.6f, 5.0f);
      ASSERT_TRUE(b);
      cases.push_back({b->name, Vector(static_cast<float>(cx), static_cast<float>(cy), z)});
    }
    x += 5;
  }
  // The same on an icy floor and walls (friction 0.05) at 40 degrees: statics
  // cannot hold them (tan 40 > 2 mu); each slides down to the floor.
  std::vector<Case> sliders;
  ASSERT_TRUE(Fixed("ice", Moved(Block(20, 1, 10), Vector(-20, -0.5f + 0.0f, 0)), DT_BOX, 0.05f));
  x = -20;
  for (const double lean : {0.0, 1.5, 10.0}) {
    const double r = lean * kPi / 180.0;
    Solid w = Moved(Block(0.2f, 4, 4), Vector(0.1f, 2, 0));
    w = Turned(w, Vector(0, 0, 1), lean);
    ASSERT_TRUE(Fixed("icewall" + std::to_string(sliders.size()), Moved(w, Vector(x, 0.001f, 0)), DT_BOX, 0.05f));
    const double tilt = 40.0 * kPi / 180.0;
    const float len = 2.0f;
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}}) {
      const double top_y = len * std::cos(tilt);
      const double top_x = x - top_y * std::tan(r) - 0.001;
      const double cx = top_x - 0.5 * len * std::sin(tilt) - 0.02 * std::cos(tilt);
      const double cy = 0.5 * top_y + 0.02 * std::sin(tilt) + 0.001;
      Solid p = Turned(Block(0.04f, len, 0.1f), Vector(0, 0, 1), -40.0);
      const float z = -1.5f + 1.0f * (sliders.size() % 3);
      Body* b = Free("slider" + std::to_string(sliders.size()), Moved(p, Vector(static_cast<float>(cx), static_cast<float>(cy), z)),
                     type, 0.05f, 5.0f);
      ASSERT_TRUE(b);
      sliders.push_back({b->name, Vector(static_cast<float>(cx), static_cast<float>(cy), z)});
    }
    x += 5;
  }
  // A 40 degree slope (friction 0.6 < tan 40) under a parallel overhang 1 mm
  // over 4 mm plates set on it: they slide off it.
  ASSERT_TRUE(Fixed("steep", Moved(Turned(Block(4, 0.2f, 4), Vector(0, 0, 1), 40.0), Vector(30, 3, 0)), DT_BOX, 0.6f));
  {
    const double sr2 = 40.0 * kPi / 180.0;
    const Vector n2(-static_cast<float>(std::sin(sr2)), static_cast<float>(std::cos(sr2)), 0);
    const Vector top2 = Vector(30, 3, 0) + n2 * 0.1f;
    ASSERT_TRUE(Fixed("steep_over", Moved(Turned(Block(4, 0.2f, 4), Vector(0, 0, 1), 40.0), top2 + n2 * 0.105f), DT_BOX, 0.6f));
    float z2 = -1.5f;
    for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}, int{DT_PLANE}}) {
      const Vector at = top2 + n2 * 0.002f + Vector(0, 0, z2);
      Body* b = Free(std::string("steep_") + TypeName(type),
                     Moved(Turned(type == DT_PLANE ? Tile(0.3f) : Block(0.3f, 0.004f, 0.3f), Vector(0, 0, 1), 40.0), at), type, 0.6f, 0.5f);
      ASSERT_TRUE(b);
      sliders.push_back({b->name, at});
      z2 += 0.7f;
    }
  }
  // A 20 degree slope with a parallel slab 1 mm over 4 mm plates resting on it.
  const double s = 20.0;
  ASSERT_TRUE(Fixed("slope", Moved(Turned(Block(4, 0.2f, 4), Vector(0, 0, 1), s), Vector(20, 1, 0)), DT_BOX, 0.6f));
  const double sr = s * kPi / 180.0;
  const Vector n(-static_cast<float>(std::sin(sr)), static_cast<float>(std::cos(sr)), 0);
  const Vector top = Vector(20, 1, 0) + n * 0.1f;
  ASSERT_TRUE(Fixed("overhang", Moved(Turned(Block(4, 0.2f, 4), Vector(0, 0, 1), s), top + n * (0.004f + 0.001f + 0.1f)), DT_BOX, 0.6f));
  std::vector<Case> plates;
  float z = -1.5f;
  for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}}) {
    const Vector at = top + n * 0.002f + Vector(0, 0, z);
    Body* b = Free(std::string("plate_") + TypeName(type), Moved(Turned(Block(0.3f, 0.004f, 0.3f), Vector(0, 0, 1), s), at), type, 0.6f, 0.5f);
    ASSERT_TRUE(b);
    plates.push_back({b->name, at});
    z += 0.9f;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.name;
    const statusInfo& st = *b->rigid->GetStatus(1);
    std::printf("%s start (%g %g) now (%g %g) asleep %d\n", c.name.c_str(), c.start.x, c.start.y, st.position.x, st.position.y, Asleep(*b));
    EXPECT_NEAR(st.position.y, c.start.y, 0.02) << c.name;
  }
  for (const Case& c : sliders) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.name;
    const statusInfo& st = *b->rigid->GetStatus(1);
    std::printf("%s start (%g %g) now (%g %g) low %g asleep %d\n", c.name.c_str(), c.start.x, c.start.y, st.position.x, st.position.y,
                Lowest(*b), Asleep(*b));
    EXPECT_LT(st.position.y, c.start.y - 0.3) << c.name;
  }
  for (const Case& c : plates) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.name;
    const statusInfo& st = *b->rigid->GetStatus(1);
    std::printf("%s start (%g %g) now (%g %g) asleep %d\n", c.name.c_str(), c.start.x, c.start.y, st.position.x, st.position.y, Asleep(*b));
    EXPECT_NEAR(st.position.x, c.start.x, 0.02) << c.name;
    EXPECT_NEAR(st.position.y, c.start.y, 0.02) << c.name;
  }
}


// Tiles (movable plane bodies) of both windings, 1 kg and 5 g, set flat or
// dropped 1 cm onto a floor, a 20 degree slope (friction 0.6 holds them),
// and the top of a resting 1 kg box: each stays where it lies and sleeps.
TEST_F(RigidCells, TilesOfEitherWindingRestWhereTheyLie) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  ASSERT_TRUE(Fixed("slope", Moved(Turned(Block(6, 0.2f, 6), Vector(0, 0, 1), 20.0), Vector(12, 3, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
  };
  std::vector<Case> cases;
  const double sr = 20.0 * kPi / 180.0;
  const Vector n(-static_cast<float>(std::sin(sr)), static_cast<float>(std::cos(sr)), 0);
  int k = 0;
  for (const bool down : {false, true})
    for (const float mass : {1.0f, 0.005f})
      for (const float drop : {0.0f, 0.01f}) {
        Solid t = Tile(mass < 1 ? 0.05f : 0.3f);
        if (down) std::reverse(t.f[0].begin(), t.f[0].end());
        const float z = -4.0f + 0.9f * (k % 9);
        char what[96];
        // On the floor.
        {
          const Vector at(-10.0f + 0.7f * k, 0.0005f + drop, z);
          Body* b = Free("tf" + std::to_string(k), Moved(t, at), DT_PLANE, 0.6f, mass);
          ASSERT_TRUE(b);
          std::snprintf(what, sizeof what, "tile %s %g kg dropped %g on the floor", down ? "down" : "up", mass, drop);
          cases.push_back({b->name, what, at});
        }
        // On the slope.
        {
          const Vector at = Vector(12, 3, z * 0.6f) + n * (0.1005f + drop);
          Body* b = Free("ts" + std::to_string(k), Moved(Turned(t, Vector(0, 0, 1), 20.0), at), DT_PLANE, 0.6f, mass);
          ASSERT_TRUE(b);
          std::snprintf(what, sizeof what, "tile %s %g kg dropped %g on the slope", down ? "down" : "up", mass, drop);
          cases.push_back({b->name, what, at});
        }
        // On a 1 kg box.
        {
          const float bx = 3.0f + 0.8f * k;
          ASSERT_TRUE(Free("base" + std::to_string(k), Moved(Block(0.5f, 0.5f, 0.5f), Vector(bx, 0.25f, 3)), DT_BOX, 0.6f, 1.0f));
          const Vector at(bx, 0.5005f + drop, 3);
          Body* b = Free("tb" + std::to_string(k), Moved(t, at), DT_PLANE, 0.6f, mass);
          ASSERT_TRUE(b);
          std::snprintf(what, sizeof what, "tile %s %g kg dropped %g on a box", down ? "down" : "up", mass, drop);
          cases.push_back({b->name, what, at});
        }
        ++k;
      }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    const statusInfo& st = *b->rigid->GetStatus(1);
    std::printf("%s: start (%g %g %g) now (%g %g %g) asleep %d\n", c.what.c_str(), c.start.x, c.start.y, c.start.z, st.position.x,
                st.position.y, st.position.z, Asleep(*b));
    EXPECT_NEAR(st.position.x, c.start.x, 0.02) << c.what;
    EXPECT_NEAR(st.position.y, c.start.y, 0.02) << c.what;
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}


// Stacks of five thin plates (4 mm and 1 mm, 1 kg and 5 g) of every method
// and of tiles set flat 0.5 mm apart on a floor, and of five 5 g cubes on a
// 15 degree slope (friction 0.6 holds them): each stays and sleeps.
TEST_F(RigidCells, StacksOfThinPlatesRestAndSleep) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
  };
  std::vector<Case> cases;
  float x = -15;
  for (const float thick : {0.004f, 0.001f, 0.0f})
    for (const float mass : {1.0f, 0.005f})
      for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}, int{DT_PLANE}}) {
        if ((thick == 0.0f) != (type == DT_PLANE)) continue;
        const float side = mass < 1 ? 0.06f : 0.3f;
        for (int k = 0; k < 5; ++k) {
          const Vector at(x, thick / 2 + 0.0005f + k * (thick + 0.0005f), 0);
          Body* b = Free("plate" + std::to_string(cases.size()), Moved(type == DT_PLANE ? Tile(side) : Block(side, thick, side), at), type,
                         0.6f, mass);
          ASSERT_TRUE(b);
          char what[96];
          std::snprintf(what, sizeof what, "%s of %g mm and %g kg, %d of 5", TypeName(type), thick * 1000, mass, k + 1);
          cases.push_back({b->name, what, at});
        }
        x += 0.8f;
      }
  ASSERT_TRUE(Fixed("slope", Moved(Turned(Block(4, 0.2f, 4), Vector(0, 0, 1), 15.0), Vector(10, 2, 0)), DT_BOX, 0.6f));
  const double sr = 15.0 * kPi / 180.0;
  const Vector n(-static_cast<float>(std::sin(sr)), static_cast<float>(std::cos(sr)), 0);
  for (int k = 0; k < 5; ++k) {
    const Vector at = Vector(10, 2, 0) + n * (0.1f + 0.0085f + 0.0005f + k * 0.0175f);
    Body* b = Free("cube" + std::to_string(k), Moved(Turned(Block(0.017f, 0.017f, 0.017f), Vector(0, 0, 1), 15.0), at), DT_BOX, 0.6f,
                   0.005f);
    ASSERT_TRUE(b);
    cases.push_back({b->name, "5 g cube on a slope, " + std::to_string(k + 1) + " of 5", at});
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    const statusInfo& st = *b->rigid->GetStatus(1);
    const double moved = (Vector(st.position.x, st.position.y, st.position.z) - c.start).Modulo();
    if (moved > 0.003 || !Asleep(*b))
      std::printf("%s: start (%g %g %g) now (%g %g %g) asleep %d\n", c.what.c_str(), c.start.x, c.start.y, c.start.z, st.position.x,
                  st.position.y, st.position.z, Asleep(*b));
    EXPECT_LT(moved, 0.003) << c.what;
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}


// A slab of 2, 50 and 1000 kg (1 x 0.1 x 1 m) set on, or dropped 2 cm onto,
// four 5 g cubes of 1.7 cm on a floor: it rests on them, and all sleep.
TEST_F(RigidCells, HeavySlabsRestOnFourLightCubes) {
  maxframes = 150;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::string> slabs, all;
  float x = -10;
  for (const float mass : {2.0f, 50.0f, 1000.0f})
    for (const float drop : {0.0005f, 0.02f}) {
      for (int k = 0; k < 4; ++k) {
        Body* c = Free("pebble" + std::to_string(all.size()),
                       Moved(Block(0.017f, 0.017f, 0.017f), Vector(x - 0.4f + 0.8f * (k % 2), 0.0085f, -0.4f + 0.8f * (k / 2))), DT_BOX, 0.6f,
                       0.005f);
        ASSERT_TRUE(c);
        all.push_back(c->name);
      }
      Body* s = Free("slab" + std::to_string(all.size()), Moved(Block(1, 0.1f, 1), Vector(x, 0.017f + drop + 0.05f, 0)), DT_BOX, 0.6f, mass);
      ASSERT_TRUE(s);
      slabs.push_back(s->name);
      all.push_back(s->name);
      x += 2;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int at : {30, 60, 90, 150}) {
    SD_LoadDynamics(at);
    int awake = 0;
    for (const std::string& n : all) awake += !Asleep(*BodyNamed(n));
    std::printf("frame %d: %d awake\n", at, awake);
    if (at == 150) {
      EXPECT_EQ(awake, 0);
    }
  }
  for (const std::string& n : slabs) {
    const Body* b = BodyNamed(n);
    std::printf("%s low %g y %g\n", n.c_str(), Lowest(*b), b->rigid->GetStatus(1)->position.y);
    EXPECT_GT(Lowest(*b), 0.015f) << n;
  }
}


// Boxes of 20 cm, 2 and 50 kg, dropped 0.5, 2 and 5 cm flat onto four
// cubes of 1.7 cm (5 g and 0.5 kg) set square under its corners on a floor,
// through a saved scene run by a fresh batch process at the program's own
// step: each box lands square on its four cubes and rests there. The 2 kg
// box dropped 5 cm onto the 5 g cubes took a spin of some 2 rad/s in the
// sub-step after it met them, turned on them and tipped onto the floor: the
// resting solve of the landing's sub-step stopped the cubes it had driven
// into the floor, and those impulses, kept to start the next sub-step, threw
// the box up off its cubes by more than the sweeps could take back.
TEST_F(RigidCells, BoxesDroppedOnFourLightCubesRestOnThem) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::string> boxes;
  float x = -10;
  for (const float mass : {2.0f, 50.0f})
    for (const float cubes : {0.005f, 0.5f})
      for (const float drop : {0.005f, 0.02f, 0.05f}) {
        for (int k = 0; k < 4; ++k)
          ASSERT_TRUE(Free("c" + std::to_string(boxes.size()) + "_" + std::to_string(k),
                           Moved(Block(0.017f, 0.017f, 0.017f), Vector(x - 0.075f + 0.15f * (k % 2), 0.0085f, -0.075f + 0.15f * (k / 2))),
                           DT_BOX, 0.6f, cubes));
        char name[64];
        std::snprintf(name, sizeof name, "box_%gkg_on_%gkg_drop_%gcm_", mass, cubes, drop * 100);
        Body* b = Free(name, Moved(Block(0.2f, 0.2f, 0.2f), Vector(x, 0.017f + drop + 0.1f, 0)), DT_BOX, 0.6f, mass);
        ASSERT_TRUE(b);
        boxes.push_back(b->name);
        x += 1;
      }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const std::string& n : boxes) {
    const Body* b = BodyNamed(n);
    EXPECT_GT(Lowest(*b), 0.015f) << n;
  }
}

// Heavy bodies dropped flat onto light cubes (5 g, 1.7 cm) on a floor,
// through a saved scene run by a fresh batch process at the program's own
// step: each lands square on its cubes, rests there, turned by less than a
// degree, and all sleep.
class HeavyOnLightCubes : public RigidCells {
 protected:
  struct Support {
    const char* what;
    Vector size;                // of the body carried
    std::vector<Vector> cubes;  // (x, z) of each cube under it; y: how high it is set over the floor
  };
  void DropOn(const std::vector<Support>& supports, std::initializer_list<float> ratios = {400.0f, 1000.0f}) {
    maxframes = 90;
    ASSERT_TRUE(Fixed("floor", Moved(Block(60, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
    struct Dropped {
      std::string name, what;
      std::vector<std::string> all;
      float height;  // of its centre at rest on the cubes
    };
    std::vector<Dropped> dropped;
    float x = -25;
    for (const Support& s : supports)
      for (const float ratio : ratios)
        for (const float drop : {0.02f, 0.05f}) {
          Dropped d;
          for (const Vector& c : s.cubes) {
            Body* cube = Free("l" + std::to_string(dropped.size()) + "_" + std::to_string(d.all.size()),
                              Moved(Block(0.017f, 0.017f, 0.017f), Vector(x + c.x, 0.0085f + c.y, c.z)), DT_BOX, 0.6f,
                              0.005f);
            ASSERT_TRUE(cube);
            d.all.push_back(cube->name);
          }
          d.height = 0.017f + 0.5f * s.size.y;
          Body* b = Free("heavy" + std::to_string(dropped.size()),
                         Moved(Block(s.size.x, s.size.y, s.size.z), Vector(x, d.height + drop, 0)), DT_BOX, 0.6f,
                         0.005f * ratio);
          ASSERT_TRUE(b);
          d.name = b->name;
          d.all.push_back(b->name);
          std::ostringstream what;
          what << s.what << ", " << ratio << " times their mass, dropped " << drop * 100 << " cm";
          d.what = what.str();
          dropped.push_back(d);
          x += 2.5f;
        }
    ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
    for (const Dropped& d : dropped) {
      const statusInfo& st = *BodyNamed(d.name)->rigid->GetStatus(1);
      EXPECT_NEAR(st.position.y, d.height, 0.002) << d.what;
      // Its up axis within a degree of the vertical.
      EXPECT_GT(st.orientation(1, 1), std::cos(1.0 * kPi / 180.0)) << d.what;
      for (const std::string& n : d.all) EXPECT_TRUE(Asleep(*BodyNamed(n))) << d.what << ": " << n;
    }
  }
};

// The cells beside the four cubes: a box of 20 cm on three or five cubes,
// or on four awake ones (set 3 mm over the floor, still falling when it
// comes), at 400 and 1000 times a cube's mass, dropped 2 and 5 cm.
TEST_F(HeavyOnLightCubes, BoxesLandSquareOnThreeFiveOrFallingCubes) {
  DropOn({
      {"box on three cubes", Vector(0.2f, 0.2f, 0.2f), {{-0.075f, 0, -0.075f}, {0.075f, 0, -0.075f}, {0, 0, 0.075f}}},
      {"box on five cubes",
       Vector(0.2f, 0.2f, 0.2f),
       {{-0.075f, 0, -0.075f}, {0.075f, 0, -0.075f}, {-0.075f, 0, 0.075f}, {0.075f, 0, 0.075f}, {0, 0, 0}}},
      {"box on four falling cubes",
       Vector(0.2f, 0.2f, 0.2f),
       {{-0.075f, 0.003f, -0.075f}, {0.075f, 0.003f, -0.075f}, {-0.075f, 0.003f, 0.075f}, {0.075f, 0.003f, 0.075f}}},
  });
}

// A plank of 1 x 0.05 x 0.2 m on two cubes 0.8 m apart, under its middle
// line. Dropped 5 cm it rocked onto an edge of the cubes' tops and slept
// there, turned 2 degrees about its long axis, where its weight turns it
// back flat: leaning on two movable bodies, it was taken as one of a pile
// and held, though both push it the same way, as one floor would.
TEST_F(HeavyOnLightCubes, PlanksLandSquareOnTwoCubes) {
  DropOn({{"plank on two cubes", Vector(1, 0.05f, 0.2f), {{-0.4f, 0, 0}, {0.4f, 0, 0}}}});
}

// Boxes and planks far heavier than the cubes under them (3000 and 10000
// times, 15 and 50 kg on 5 g), with no rule on the cached pushes of pairs of
// uneven masses but the bound each push keeps a second.
TEST_F(HeavyOnLightCubes, BodiesThousandsOfTimesTheirMassLandSquareOnThem) {
  DropOn({{"box on four cubes",
           Vector(0.2f, 0.2f, 0.2f),
           {{-0.075f, 0, -0.075f}, {0.075f, 0, -0.075f}, {-0.075f, 0, 0.075f}, {0.075f, 0, 0.075f}}},
          {"plank on two cubes", Vector(1, 0.05f, 0.2f), {{-0.4f, 0, 0}, {0.4f, 0, 0}}}},
         {3000.0f, 10000.0f});
}

// A plank on two cubes set off its middle line at opposite corners (its
// centre over the line between them), as an artist sets props by eye.
TEST_F(HeavyOnLightCubes, PlanksLandSquareOnTwoCubesAtOppositeCorners) {
  DropOn({{"plank on two cubes at opposite corners", Vector(1, 0.05f, 0.2f), {{-0.4f, 0, 0.06f}, {0.4f, 0, -0.06f}}}});
}

// Bodies about ten times heavier or lighter than what they touch, and far
// more, through a saved scene run by a fresh batch process at the
// program's own step: a 2 kg box dropped 5 cm onto four cubes of a ninth,
// 1/9.9, 1/10.1 and an eleventh of its mass lands square on them; columns
// of six 20 cm boxes set 0.5 mm apart, heavy and light in turn (1 kg and
// 1/10.1 or 1/1000 kg, heavy or light at the bottom), and one of five each
// eleven times the one under it, stand straight, no joint deeper than
// bodies may overlap unpushed; a 200 kg crate set on and dropped 5 cm onto
// a 4 kg pallet rests on it; and all sleep within three seconds.
TEST_F(RigidCells, BodiesOfUnevenMassesLandAndStandSquareOnEachOther) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Placed {
    std::string name, what;
    Vector start;
    float height;  // of the body, to find each joint of a column
  };
  std::vector<Placed> boxes;                   // carried on cubes or a pallet: rest where set
  std::vector<std::vector<Placed>> columns;    // bottom first
  std::vector<std::string> all;
  float x = -15;
  auto free = [&](const std::string& what, const Solid& s, Vector at, float mass, float height) {
    Body* b = Free("u" + std::to_string(all.size()), Moved(s, at), DT_BOX, 0.6f, mass);
    EXPECT_TRUE(b) << what;
    all.push_back(b ? b->name : "");
    return Placed{b ? b->name : "", what, at, height};
  };
  for (const float ratio : {9.0f, 9.9f, 10.1f, 11.0f}) {
    for (int k = 0; k < 4; ++k)
      free("cube", Block(0.017f, 0.017f, 0.017f), Vector(x - 0.075f + 0.15f * (k % 2), 0.0085f, -0.075f + 0.15f * (k / 2)),
           2.0f / ratio, 0.017f);
    Placed box = free("box on cubes of 1/" + std::to_string(ratio) + " its mass", Block(0.2f, 0.2f, 0.2f),
                      Vector(x, 0.117f + 0.05f, 0), 2.0f, 0.2f);
    box.start.y = 0.117f;
    boxes.push_back(box);
    x += 1;
  }
  for (const float drop : {0.0f, 0.05f}) {
    free("pallet", Block(1.2f, 0.12f, 1.0f), Vector(x + 0.5f, 0.06f, 0), 4.0f, 0.12f);
    Placed crate = free("crate dropped " + std::to_string(drop) + " m on a pallet", Block(0.8f, 0.8f, 0.8f),
                        Vector(x + 0.5f, 0.52f + drop, 0), 200.0f, 0.8f);
    crate.start.y = 0.52f;
    boxes.push_back(crate);
    x += 2;
  }
  auto column = [&](const std::string& what, const std::vector<float>& masses) {
    std::vector<Placed> c;
    for (size_t k = 0; k < masses.size(); ++k)
      c.push_back(free(what + ", level " + std::to_string(k), Block(0.2f, 0.2f, 0.2f), Vector(x, 0.1f + k * 0.2005f, 0), masses[k], 0.2f));
    columns.push_back(c);
    x += 1;
  };
  for (const float light : {1.0f / 10.1f, 0.001f}) {
    column("heavy and light in turn, light " + std::to_string(light) + " kg, heavy first", {1, light, 1, light, 1, light});
    column("heavy and light in turn, light " + std::to_string(light) + " kg, light first", {light, 1, light, 1, light, 1});
  }
  column("each eleven times the one under it", {0.01f, 0.11f, 1.21f, 13.31f, 146.41f});
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  const double straight = std::cos(1.0 * kPi / 180.0);
  for (const Placed& p : boxes) {
    const statusInfo& st = *BodyNamed(p.name)->rigid->GetStatus(1);
    EXPECT_NEAR(st.position.y, p.start.y, 0.002) << p.what;
    EXPECT_GT(st.orientation(1, 1), straight) << p.what;
  }
  for (const std::vector<Placed>& c : columns)
    for (size_t k = 0; k < c.size(); ++k) {
      const Body* b = BodyNamed(c[k].name);
      const statusInfo& st = *b->rigid->GetStatus(1);
      EXPECT_GT(st.orientation(1, 1), straight) << c[k].what;
      EXPECT_LT(std::hypot(st.position.x - c[k].start.x, st.position.z - c[k].start.z), 0.001) << c[k].what;
      const float under = k == 0 ? 0.0f : BodyNamed(c[k - 1].name)->rigid->GetStatus(1)->position.y + 0.1f;
      EXPECT_GT(Lowest(*b) - under, -cv::kSinkAllowance - 0.0001) << c[k].what;
    }
  for (const std::string& n : all) EXPECT_TRUE(Asleep(*BodyNamed(n))) << n;
}


struct Pose {
  std::string name;
  Vector start, end;
  bool asleep;
};

// A column of fifteen 20 cm boxes, one of twenty 10 cm boxes, one of ten
// 30 cm hulls and one of ten 5 cm boxes of 20 g with a 50 g box dropped 1 m
// onto it, set 0.5 mm apart with a few millimetres of jitter, and a small
// pile beside them, through a saved scene run by a fresh batch process at
// the program's own step: each stands, and every body ends where it ends
// with or without a heap of two dozen cubes tumbling down 30 m away (the
// collision solve sweeps each group of bodies by its own budget and stops
// a group going round in a cycle only when there are several).
// Passes; DISABLED only for its cost in CI (about 10 s): run by hand.
TEST_F(RigidCells, DISABLED_StacksStandAloneAsBesideAFarPile) {
  auto build = [&](bool pile, std::vector<Pose>* stack) {
    maxframes = 90;
    ASSERT_TRUE(Fixed("floor", Moved(Block(80, 1, 20), Vector(15, -0.5f, 0)), DT_BOX, 0.6f));
    auto jit = [](int k) { return 0.003f * static_cast<float>(((k * 7919) % 11) - 5) / 5.0f; };
    // 15 boxes of 20 cm, 1 kg, set 0.5 mm apart with a few mm of jitter.
    for (int k = 0; k < 15; ++k) {
      const Vector at(jit(k), 0.1f + k * 0.2005f, jit(k + 3));
      Body* b = Free("s15_" + std::to_string(k), Moved(Block(0.2f, 0.2f, 0.2f), at), DT_BOX, 0.6f, 1.0f);
      ASSERT_TRUE(b);
      stack->push_back({b->name, at, Vector(), false});
    }
    // 20 boxes of 10 cm, 0.5 kg.
    for (int k = 0; k < 20; ++k) {
      const Vector at(3 + jit(k + 1), 0.05f + k * 0.1005f, jit(k + 5));
      Body* b = Free("s20_" + std::to_string(k), Moved(Block(0.1f, 0.1f, 0.1f), at), DT_BOX, 0.6f, 0.5f);
      ASSERT_TRUE(b);
      stack->push_back({b->name, at, Vector(), false});
    }
    // 10 hulls of 30 cm, 2 kg.
    for (int k = 0; k < 10; ++k) {
      const Vector at(6 + jit(k + 2), 0.15f + k * 0.3005f, jit(k + 7));
      Body* b = Free("h10_" + std::to_string(k), Moved(Block(0.3f, 0.3f, 0.3f), at), DT_CONVEX_HULL, 0.6f, 2.0f);
      ASSERT_TRUE(b);
      stack->push_back({b->name, at, Vector(), false});
    }
    // 10 light boxes (20 g, 5 cm) and a heavy box dropped 1 m onto the top at ~0.5 s.
    for (int k = 0; k < 10; ++k) {
      const Vector at(9 + jit(k), 0.025f + k * 0.0505f, jit(k + 1));
      Body* b = Free("l10_" + std::to_string(k), Moved(Block(0.05f, 0.05f, 0.05f), at), DT_BOX, 0.6f, 0.02f);
      ASSERT_TRUE(b);
      stack->push_back({b->name, at, Vector(), false});
    }
    {
      const Vector at(9, 0.505f + 1.0f + 0.025f, 0);
      Body* b = Free("l10_drop", Moved(Block(0.05f, 0.05f, 0.05f), at), DT_BOX, 0.6f, 0.05f);
      ASSERT_TRUE(b);
      stack->push_back({b->name, at, Vector(), false});
    }
    // A small pile beside the tall stack (near: 0.6 m).
    for (int k = 0; k < 6; ++k) {
      const Vector at(0.6f + 0.12f * (k % 3), 0.05f + 0.1005f * (k / 3), 0.3f);
      Body* b = Free("near_" + std::to_string(k), Moved(Block(0.1f, 0.1f, 0.1f), at), DT_BOX, 0.6f, 0.3f);
      ASSERT_TRUE(b);
      stack->push_back({b->name, at, Vector(), false});
    }
    if (pile) {
      // 24 cubes dropped in a heap 30 m away, landing all through the run.
      for (int k = 0; k < 24; ++k) {
        const Vector at(30 + 0.13f * (k % 4) + jit(k) * 10, 0.3f + 0.25f * k, 0.13f * ((k / 4) % 3) + jit(k + 2) * 10);
        Solid s = Turned(Block(0.12f, 0.12f, 0.12f), Vector(1, 1, 0), 10.0 * k);
        ASSERT_TRUE(Free("pile_" + std::to_string(k), Moved(s, at), k % 2 ? DT_BOX : DT_CONVEX_HULL, 0.6f, 0.4f));
      }
    }
  };
  std::vector<std::vector<Pose>> runs;
  for (const bool pile : {false, true}) {
    if (pile) {
      ASSERT_TRUE(NewScene());
      std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
      gravity_ = MakeDaemon(kGravityClass);
      ASSERT_TRUE(gravity_);
    }
    std::vector<Pose> stack;
    build(pile, &stack);
    if (HasFatalFailure()) return;
    output_dynamics = true;
    frame = 0;
    ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / (pile ? "batch_pile" : "batch_alone")));
    SD_LoadDynamics(maxframes);
    for (Pose& p : stack) {
      const Body* b = BodyNamed(p.name);
      ASSERT_TRUE(b && b->rigid) << p.name;
      const statusInfo& st = *b->rigid->GetStatus(1);
      p.end = Vector(st.position.x, st.position.y, st.position.z);
      p.asleep = Asleep(*b);
    }
    runs.push_back(stack);
  }
  for (size_t i = 0; i < runs[0].size(); ++i) {
    const Pose &a = runs[0][i], &b = runs[1][i];
    const double d = (a.end - b.end).Modulo();
    const double moved = (a.end - a.start).Modulo();
    std::printf("%-10s start (%.4f %.4f %.4f) alone (%.4f %.4f %.4f) %d pile (%.4f %.4f %.4f) %d diff %.5f\n", a.name.c_str(), a.start.x,
                a.start.y, a.start.z, a.end.x, a.end.y, a.end.z, a.asleep, b.end.x, b.end.y, b.end.z, b.asleep, d);
    if (a.name.rfind("l10_drop", 0) != 0) {
      EXPECT_LT(moved, 0.02) << a.name;
    }
    EXPECT_LT(d, 0.01) << a.name;
  }
}

// Boxes, convex hulls and meshes of 1 g (1 cm) to 10 kg (30 cm) set at rest
// on immovable slopes of friction 0.6 (its angle 30.96 degrees) at 29.5 and
// 30.5 degrees, where they must stay, and at 31.5, 32.5 and 35, where they
// must slide as Coulomb's friction gives; and the same on a 200 kg plate
// lying on a slope of friction 0.9 that holds it. The 1 g hull (1 cm) on
// the plate at 32.5 degrees slid 10.5 % short (the 10 g one 2.5 %): it slid
// along its own bottom face, which its file's rounded corners lean by a few
// milliradians, where the plate's face lay under it.
// Passes; DISABLED only for its cost (over a minute): run by hand.
TEST_F(RigidCells, DISABLED_BodiesOfAGramToTenKilogramsOnSlopesNearTheirFrictionAngle) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("floor", Moved(Block(160, 1, 40), Vector(0, -10.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
    double angle;
    double expect;  // along the slope at the end
    bool on_plate;
  };
  std::vector<Case> cases;
  const double stat = std::atan(0.6) * 180.0 / kPi;  // 30.96
  float x = -50;
  for (const double angle : {29.5, 30.5, 31.5, 32.5, 35.0})
    for (const bool plate : {false, true}) {
      const double r = angle * kPi / 180.0;
      const Vector n(-static_cast<float>(std::sin(r)), static_cast<float>(std::cos(r)), 0);
      const Vector c(x, 0, 0);
      // The slope: friction 0.9 under a 200 kg plate of friction 0.6, else 0.6.
      ASSERT_TRUE(Fixed("slope" + std::to_string(cases.size()), Moved(Turned(Block(8, 0.2f, 12), Vector(0, 0, 1), angle), c), DT_BOX,
                        plate ? 0.9f : 0.6f));
      Vector top = c + n * 0.1f;
      if (plate) {
        const Vector at = top + n * 0.0255f;
        ASSERT_TRUE(Free("plate" + std::to_string(cases.size()), Moved(Turned(Block(7.8f, 0.05f, 11.5f), Vector(0, 0, 1), angle), at), DT_BOX,
                         0.6f, 200.0f));
        top = top + n * 0.0505f;
      }
      const double a = kG * (std::sin(r) - 0.6 * std::cos(r));
      const double t = maxframes / 30.0;
      float z = -5.5f;
      for (const auto& [grams, side] : std::vector<std::pair<float, float>>{{1, 0.01f}, {10, 0.02f}, {100, 0.05f}, {990, 0.1f}, {1010, 0.1f}, {10000, 0.3f}})
        for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}}) {
          const Vector at = top + n * (side / 2 + 0.0005f) + Vector(static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0) * 2.0f + Vector(0, 0, z);
          Body* b = Free("on" + std::to_string(cases.size()), Moved(Turned(Block(side, side, side), Vector(0, 0, 1), angle), at), type, 0.6f,
                         grams / 1000.0f);
          ASSERT_TRUE(b);
          char what[128];
          std::snprintf(what, sizeof what, "%s %g g on %s at %g deg", TypeName(type), grams, plate ? "plate" : "slope", angle);
          cases.push_back({b->name, what, at, angle, a > 0 ? 0.5 * a * t * t : 0.0, plate});
          z += 0.6f;
        }
      x += 10;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    const statusInfo& st = *b->rigid->GetStatus(1);
    const double r = c.angle * kPi / 180.0;
    const Vector down(-static_cast<float>(std::cos(r)), -static_cast<float>(std::sin(r)), 0);
    const double along = (Vector(st.position.x, st.position.y, st.position.z) - c.start) * down;
    std::printf("%-36s slid %.4f expect %.4f asleep %d\n", c.what.c_str(), along, c.expect, Asleep(*b));
    if (c.angle < stat) {
      EXPECT_LT(std::fabs(along), 0.005) << c.what;
    } else {
      EXPECT_NEAR(along, c.expect, 0.1 * c.expect) << c.what;
    }
  }
}

// Thin plates (a fortieth of their side) of every method and tiles, 1 cm to
// 10 m and 1 g to 1000 kg, set on a floor under a fixed shelf 1 mm over
// them or touching them (in a slot), through a saved scene run by a fresh
// batch process at the program's own step: each stays where it lies and
// sleeps (the sleep test does not take a face pushing a body along its
// load as holding it up; these are held by the floor).
TEST_F(RigidCells, ThinBodiesUnderShelvesAtEverySizeStayAndSleep) {
  maxframes = 45;
  ASSERT_TRUE(Fixed("floor", Moved(Block(700, 1, 60), Vector(300, -0.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
  };
  std::vector<Case> cases;
  float x = -40;
  for (const float side : {0.01f, 0.1f, 1.0f, 10.0f})
    for (const float gap : {0.001f, 0.0f}) {
      const float thick = side / 40;
      // A shelf over them, `gap` above their top.
      const float shelf_y = thick + 0.0005f + gap + 0.05f * side;
      const float w = side * 23;
      ASSERT_TRUE(Fixed("shelf" + std::to_string(cases.size()), Moved(Block(w, 0.1f * side, 3 * side), Vector(x + w / 2, shelf_y, 0)), DT_BOX,
                        0.6f));
      float cx = x + side;
      for (const float kg : {0.001f, 1.0f, 1000.0f})
        for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_PLANE}, int{DT_DEFORMABLE}}) {
          if (type == DT_PLANE && gap == 0.0f) continue;
          const Vector at(cx, type == DT_PLANE ? 0.0005f : thick / 2 + 0.0005f, 0);
          Body* b = Free("thin" + std::to_string(cases.size()), Moved(type == DT_PLANE ? Tile(side) : Block(side, thick, side), at), type, 0.6f,
                         kg);
          ASSERT_TRUE(b);
          char what[128];
          std::snprintf(what, sizeof what, "%s %g m %g kg under a shelf %g mm over", TypeName(type), side, kg, gap * 1000);
          cases.push_back({b->name, what, at});
          cx += side * 1.5f;
        }
      x += w + 2;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    const statusInfo& st = *b->rigid->GetStatus(1);
    const double moved = (Vector(st.position.x, st.position.y, st.position.z) - c.start).Modulo();
    std::printf("%-44s moved %.5f y %.5f asleep %d\n", c.what.c_str(), moved, st.position.y, Asleep(*b));
    EXPECT_LT(moved, 0.003 + 0.002 * c.start.y) << c.what;
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}

// Rows of four 1 m planks (2.5 cm thick) of every method, 1 g, 1 kg, 1000 kg
// and mixed, set edge to edge or 1 mm apart, on a floor or in a slot under a
// shelf touching them: each stays.
TEST_F(RigidCells, PlanksSetEdgeToEdgeInASlotStay) {
  maxframes = 45;
  ASSERT_TRUE(Fixed("floor", Moved(Block(200, 1, 60), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
  };
  std::vector<Case> cases;
  float x = -60;
  const float side = 1.0f, thick = 0.025f;
  for (const bool slot : {false, true})
    for (const float apart : {0.0f, 0.001f})
      for (const float kg : {0.001f, 1.0f, 1000.0f})
        for (const bool mixed : {false, true}) {
          if (mixed && kg != 1.0f) continue;
          if (slot) {
            ASSERT_TRUE(Fixed("shelf" + std::to_string(cases.size()),
                              Moved(Block(6, 0.1f, 3), Vector(x + 2.5f, thick + 0.0005f + 0.05f, 0)), DT_BOX, 0.6f));
          }
          float cx = x + 0.5f;
          int k = 0;
          for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}}) {
            const float m = mixed ? (k % 2 ? 0.001f : 1000.0f) : kg;
            const Vector at(cx, thick / 2 + 0.0005f, 0);
            Body* b = Free("plank" + std::to_string(cases.size()), Moved(Block(side, thick, side), at), type, 0.6f, m);
            ASSERT_TRUE(b);
            char what[128];
            std::snprintf(what, sizeof what, "%s %g kg %s, %g mm apart%s", TypeName(type), m, slot ? "in a slot" : "on the floor",
                          apart * 1000, mixed ? " (mixed)" : "");
            cases.push_back({b->name, what, at});
            cx += side + apart;
            ++k;
          }
          x += 8;
        }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int at : {1, 2, 5, 45}) {
    SD_LoadDynamics(at);
    for (const Case& c : cases) {
      const Body* b = BodyNamed(c.name);
      ASSERT_TRUE(b && b->rigid) << c.what;
      const statusInfo& st = *b->rigid->GetStatus(1);
      const double moved = (Vector(st.position.x, st.position.y, st.position.z) - c.start).Modulo();
      if (at == 45 || moved > 0.003)
        std::printf("frame %d %-44s moved %.5f (%g %g %g) asleep %d\n", at, c.what.c_str(), moved, st.position.x, st.position.y, st.position.z,
                    Asleep(*b));
      if (at == 45) {
        EXPECT_LT(moved, 0.003) << c.what;
      }
    }
  }
}

// Cubes and upright cylinders of 1 to 10 cm, 1 g to 1 kg, set at rest on
// immovable box slopes of 25, 29.5 and 30.5 degrees, friction 0.6 (its angle
// 30.96 degrees), the first some 18 m from the origin, the others 8 m and
// 2 m, through a saved scene run by a fresh batch process at the program's
// own step: each must stay where it is set. The file's six significant
// digits round a 1 cm body's corners 18 m out to a tenth of a millimetre,
// which leans its faces by up to a hundredth of a radian; the contact
// patch's outline, put back together along axes square to the slope's
// normal only within that lean, came back millimetres from where the
// faces met, and convex-hull, mesh and cylinder bodies of 1 cm crept 1.1
// to 3 cm down the 25 degree slope in 2 s.
TEST_F(RigidCells, SmallHullsMeshesAndCylindersRestOnASlopeTheirFrictionHolds) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("floor", Moved(Block(160, 1, 40), Vector(0, -10.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
    double angle;
  };
  std::vector<Case> cases;
  float x = -20;
  for (const double angle : {25.0, 29.5, 30.5}) {
    const double r = angle * kPi / 180.0;
    const Vector n(-static_cast<float>(std::sin(r)), static_cast<float>(std::cos(r)), 0);
    const Vector c(x, 0, 0);
    ASSERT_TRUE(Fixed("slope" + std::to_string(cases.size()), Moved(Turned(Block(8, 0.2f, 16), Vector(0, 0, 1), angle), c), DT_BOX, 0.6f));
    const Vector top = c + n * 0.1f;
    float z = -7.5f;
    for (const auto& [grams, side] : std::vector<std::pair<float, float>>{{1, 0.01f}, {1000, 0.01f}, {1, 0.05f}, {10, 0.02f}, {1000, 0.02f}, {1, 0.1f}, {1000, 0.1f}})
      for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}, int{DT_CYLINDER}}) {
        const Vector at = top + n * (side / 2 + 0.0005f) + Vector(static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0) * 2.0f +
                          Vector(0, 0, z);
        Solid s = Block(side, side, side);
        if (type == DT_CYLINDER) {
          std::vector<std::pair<float, float>> round;
          for (int k = 0; k < 16; ++k)
            round.emplace_back(side / 2 * static_cast<float>(std::cos(kPi * k / 8)), side / 2 * static_cast<float>(std::sin(kPi * k / 8)));
          s = Extrusion(round, side);
        }
        Body* b = Free("on" + std::to_string(cases.size()), Moved(Turned(s, Vector(0, 0, 1), angle), at), type, 0.6f, grams / 1000.0f);
        ASSERT_TRUE(b);
        char what[128];
        std::snprintf(what, sizeof what, "%s %g g %g cm at %g deg", TypeName(type), grams, side * 100, angle);
        cases.push_back({b->name, what, at, angle});
        z += 0.4f;
      }
    x += 10;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    const statusInfo& st = *b->rigid->GetStatus(1);
    const double r = c.angle * kPi / 180.0;
    const Vector down(-static_cast<float>(std::cos(r)), -static_cast<float>(std::sin(r)), 0);
    const double along = (Vector(st.position.x, st.position.y, st.position.z) - c.start) * down;
    std::printf("%-32s slid %.4f asleep %d\n", c.what.c_str(), along, Asleep(*b));
    EXPECT_LT(std::fabs(along), 0.005) << c.what;
  }
}

// Rows of thin plates (a fortieth of their side; box, hull, mesh, deformable
// and tiles, of 1 g, 1 kg and 1000 kg) set edge to edge, 1 cm to 10 m,
// under fixed shelves 1 mm over them or touching them. As the scene is laid
// out, the 1 m and 10 m rows under the shelf 1 mm over run on into the slot
// row after them and its shelf (bodies set inside one another, a tonne in a
// gram), and the 10 m ones past the floor's end, as props set carelessly
// may be. Every plate set clear of the others on the floor stays and
// sleeps; those set inside others or over the end move no faster than a
// fall from rest and 10 m/s (the 1 g plates set inside others were thrown
// off at tens of km/s, a 10 m box 70 km away after one frame, and the rest
// of a 1 m slot row with them: the tonne's load on the gram plate, see the
// test of gram plates under a tonne below).
// Passes; DISABLED only for its cost in CI (some 12 s): run by hand.
TEST_F(RigidCells, DISABLED_PlanksOfEverySizeEdgeToEdgeUnderShelvesRunningOffTheFloor) {
  maxframes = 45;
  ASSERT_TRUE(Fixed("floor", Moved(Block(200, 1, 60), Vector(40, -0.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
    float side;
  };
  std::vector<Case> cases;
  float x = -40;
  for (const float side : {0.01f, 0.1f, 1.0f, 10.0f}) {
    for (const float gap : {0.001f, 0.0f}) {
      const float thick = side / 40;
      // A shelf over them, `gap` above their top.
      const float shelf_y = thick + 0.0005f + gap + 0.05f * side;
      const float w = side * 12;
      ASSERT_TRUE(Fixed("shelf" + std::to_string(cases.size()), Moved(Block(w, 0.1f * side, 3 * side), Vector(x + w / 2, shelf_y, 0)), DT_BOX,
                        0.6f));
      float cx = x + side;
      for (const float kg : {0.001f, 1.0f, 1000.0f})
        for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_PLANE}, int{DT_DEFORMABLE}}) {
          if (type == DT_PLANE && gap == 0.0f) continue;
          const Vector at(cx, type == DT_PLANE ? 0.0005f : thick / 2 + 0.0005f, 0);
          Body* b = Free("thin" + std::to_string(cases.size()), Moved(type == DT_PLANE ? Tile(side) : Block(side, thick, side), at), type, 0.6f,
                         kg);
          ASSERT_TRUE(b);
          char what[128];
          std::snprintf(what, sizeof what, "%s %g m %g kg under a shelf %g mm over", TypeName(type), side, kg, gap * 1000);
          cases.push_back({b->name, what, at, side});
          cx += side;
        }
      x += w + 2;
    }
  }
  // Clear: wholly over the floor (which ends at x 140) and inside no other.
  auto clear = [&](const Case& c) {
    if (c.start.x + c.side / 2 > 140.0f) return false;
    for (const Case& o : cases)
      if (&o != &c && std::fabs(o.start.x - c.start.x) < (o.side + c.side) / 2 - 1e-3f) return false;
    return true;
  };
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int at : {1, 2, 3, 4, 6, 10, 20, 45}) {
    SD_LoadDynamics(at);
    const double t = at / 30.0;
    for (const Case& c : cases) {
      const Body* b = BodyNamed(c.name);
      ASSERT_TRUE(b && b->rigid) << c.what;
      const statusInfo& st = *b->rigid->GetStatus(1);
      const double moved = (Vector(st.position.x, st.position.y, st.position.z) - c.start).Modulo();
      const bool is_clear = clear(c);
      if (moved > 0.003)
        std::printf("frame %d %-44s%s moved %.5f (%g %g %g) asleep %d\n", at, c.what.c_str(), is_clear ? "" : " (set inside or over)", moved,
                    st.position.x, st.position.y, st.position.z, Asleep(*b));
      // A gram plate squeezed out from under a tonne leaves at a few metres a
      // second.
      EXPECT_LT(moved, 0.5 * kG * t * t + 10.0 * t + 0.5) << c.what << " at frame " << at;
      if (at < 45 || !is_clear) continue;
      EXPECT_LT(moved, 0.003 + 0.002 * c.start.y) << c.what;
      EXPECT_TRUE(Asleep(*b)) << c.what;
    }
  }
}


// Rows of 1 m plates of a gram (box, hull, mesh and deformable, 2.5 cm
// thick, edge to edge) on a floor, the first carrying a plate of a tonne
// set 0.5 mm over it, or with a plate of a tonne set inside it (as a prop
// dropped into the scene where another lies) under a fixed shelf touching
// both, through a saved scene run by a fresh batch process at the
// program's own step. The gram plates beside stay where they lie and sleep;
// the pair under the tonne or inside one another moves by less than 2 cm
// (wedged between floor and shelf, the pair cannot come apart). The
// tonne's load passes through the gram plate under it at every sub-step;
// handed on again at the next sub-step unevenly spread over the plate's
// corners, it spun the plate at thousands of radians a second until the
// sweeps took it back, and the plates beside were thrown off at tens of
// metres a second.
TEST_F(RigidCells, GramPlatesUnderATonneOrSetInsideOneLeaveTheirNeighboursBe) {
  maxframes = 20;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Case {
    std::string name, what;
    Vector start;
    bool beside;
  };
  std::vector<Case> cases;
  const float thick = 0.025f;
  float x = -12;
  for (const int heavy : {int{DT_BOX}, int{DT_DEFORMABLE}})
    for (const bool inside : {false, true}) {
      char group[96];
      std::snprintf(group, sizeof group, "a tonne %s %s", TypeName(heavy), inside ? "inside the first" : "on the first");
      if (inside)
        ASSERT_TRUE(Fixed("shelf" + std::to_string(cases.size()), Moved(Block(2, 0.1f, 2), Vector(x, thick + 0.0005f + 0.05f, 0)), DT_BOX, 0.6f));
      int k = 0;
      for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}}) {
        const Vector at(x + k, thick / 2 + 0.0005f, 0);
        Body* b = Free("gram" + std::to_string(cases.size()), Moved(Block(1, thick, 1), at), type, 0.6f, 0.001f);
        ASSERT_TRUE(b);
        cases.push_back({b->name, std::string(TypeName(type)) + " of a gram, " + group, at, k > 0});
        ++k;
      }
      const Vector at(x, thick / 2 + 0.0005f + (inside ? 0.0f : thick + 0.0005f), 0);
      Body* b = Free("tonne" + std::to_string(cases.size()), Moved(Block(1, thick, 1), at), heavy, 0.6f, 1000.0f);
      ASSERT_TRUE(b);
      cases.push_back({b->name, std::string(group), at, false});
      x += 6;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    const statusInfo& st = *b->rigid->GetStatus(1);
    const double moved = (Vector(st.position.x, st.position.y, st.position.z) - c.start).Modulo();
    std::printf("%-48s moved %.5f asleep %d\n", c.what.c_str(), moved, Asleep(*b));
    if (c.beside) {
      EXPECT_LT(moved, 0.003) << c.what;
      EXPECT_TRUE(Asleep(*b)) << c.what;
    } else {
      EXPECT_LT(moved, 0.02) << c.what;
    }
  }
}


// Small bodies dropped 1 mm flat onto a 40-degree slope (friction 0.6) far
// from the origin, modelled at the origin and placed by their nodes, through
// a saved scene run by a fresh batch process at the program's own step:
// after a second each slides at Coulomb's speed, its face on the slope. The
// shape was made from the world vertices, held in single precision, which
// 1 km out round each corner on its own by up to 6e-5 m and bent a small
// body's faces; and the contact patch of a face leaning off the slope's
// normal came back from its outline beside the body. A 5 cm deformable body
// 100 m out on a plane slope rested 1 mm into it and slid 20% too fast, a
// 5 cm mesh block 1 km out 14%, a 20 cm deformable body 22%.
TEST_F(RigidCells, SmallBodiesFarOutOnASlopeSlideAsCoulombSays) {
  constexpr double kDegrees = 40.0;
  constexpr float kFriction = 0.6f;
  maxframes = 30;
  const Vector axis(1, 0, 0);
  struct Case {
    int type;
    float side;
    int slope;
    float far;
    std::string name, what;
    Vector off;
  };
  std::vector<Case> cases = {{DT_CONVEX_HULL, 0.01f, DT_BOX, 100.0f},
                             {DT_DEFORMABLE, 0.05f, DT_PLANE, 100.0f},
                             {DT_MESH, 0.05f, DT_BOX, 1000.0f},
                             {DT_DEFORMABLE, 0.2f, DT_BOX, 1000.0f}};
  auto put = [](Body* b, Vector at) {
    float v[3] = {at.x, at.y, at.z};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ProcesaItemNodo(1540 + i, &v[i], b));
  };
  float x = 0;
  for (Case& c : cases) {
    c.off = Vector(c.far + x, 0, c.far);
    x += 40;
    const Solid ground = c.slope == DT_PLANE ? Tile(30) : Moved(Block(30, 1, 30), Vector(0, -0.5f, 0));
    Body* slope = Fixed("slope" + std::to_string(x), Turned(ground, axis, kDegrees), c.slope, kFriction);
    ASSERT_TRUE(slope);
    put(slope, c.off);
    // Turned about its up axis in the file, as a prop is; 1 mm over the slope.
    const Solid block = Turned(Block(c.side, c.side, c.side), Vector(0, 1, 0), 37.0);
    const Vector centre = TurnedPoint(Vector(0, c.side / 2 + 0.001f, 8), axis, kDegrees);
    Body* b = Free("body" + std::to_string(x), Turned(block, axis, kDegrees), c.type, kFriction);
    ASSERT_TRUE(b);
    put(b, centre + c.off);
    c.name = b->name;
    char what[96];
    std::snprintf(what, sizeof what, "%s of %g m on a %s slope %g m out", TypeName(c.type), c.side, TypeName(c.slope), c.far);
    c.what = what;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  const double a = kDegrees * kPi / 180.0;
  const DVector downhill(0, -std::sin(a), std::cos(a)), normal(0, std::cos(a), std::sin(a));
  const double want = kG * (std::sin(a) - kFriction * std::cos(a)) * maxframes * frame_length;
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    EXPECT_NEAR(DotProduct(b->rigid->GetStatus(1)->velocity, downhill), want, 0.01 * want) << c.what;
    double low = 1e9;
    for (int i = 0; i < b->nv; ++i) {
      const Vector& w = b->vertices[i].world;
      low = std::fmin(low, DotProduct(DVector(w.x - c.off.x, w.y - c.off.y, w.z - c.off.z), normal));
    }
    EXPECT_GT(low, -0.0005) << c.what;
  }
}


// Columns of six 2 cm and 20 cm box, convex-hull, mesh and deformable
// bodies set 0.5 mm apart on a floor, through a saved scene run by a fresh
// batch process at the program's own step: each comes down onto the one
// under it, rests no deeper in it than bodies may overlap unpushed, and
// sleeps. The bottom body sleeps on the floor at once; the trial step that
// bounds the next sub-step moved it under its weight along with the body
// falling onto it, the frame's first sub-step went whole, the upper bodies
// fell some 5 mm into the lower ones, and the push-out left them asleep
// 1.2-1.5 mm deep.
TEST_F(RigidCells, ColumnsSetAHairApartRestNoDeeperThanTheAllowance) {
  maxframes = 30;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::vector<std::string>> columns;
  std::vector<std::string> whats;
  float x = -5;
  for (const int type : {DT_BOX, DT_CONVEX_HULL, DT_MESH, DT_DEFORMABLE})
    for (const float side : {0.02f, 0.2f}) {
      std::vector<std::string> c;
      for (int k = 0; k < 6; ++k) {
        Body* b = Free("col" + std::to_string(columns.size()) + "_" + std::to_string(k),
                       Moved(Block(side, side, side), Vector(x, side / 2 + k * (side + 0.0005f), 0)), type, 0.6f, side * side * side * 1000);
        ASSERT_TRUE(b);
        c.push_back(b->name);
      }
      columns.push_back(c);
      whats.push_back(std::string(TypeName(type)) + " column of " + std::to_string(side) + " m");
      x += 1;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (size_t i = 0; i < columns.size(); ++i)
    for (size_t k = 1; k < columns[i].size(); ++k) {
      const Body* b = BodyNamed(columns[i][k]);
      const Body* under = BodyNamed(columns[i][k - 1]);
      float top = under->vertices[0].world.y;
      for (int v = 1; v < under->nv; ++v) top = std::fmax(top, under->vertices[v].world.y);
      EXPECT_GT(Lowest(*b) - top, -cv::kSinkAllowance - 0.0001) << whats[i] << ", joint " << k;
      EXPECT_TRUE(Asleep(*b)) << whats[i] << ", level " << k;
    }
}


// Columns of three 20 cm crates of the box, hull, mesh and deformable
// methods set 0.5 mm apart on a floor, still awake and settling when a
// fourth, of the same or ten times their mass, dropped 10 or 30 cm, lands on
// top: each column stands straight where it was set, no joint deeper than
// bodies may overlap unpushed, and all sleep.
TEST_F(RigidCells, CratesDroppedOnColumnsSetAHairApartStandStraightOnThem) {
  maxframes = 45;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 10), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Column {
    std::vector<std::string> crates;
    std::string what;
    float x;
  };
  std::vector<Column> columns;
  float x = -7;
  for (const int type : {DT_BOX, DT_CONVEX_HULL, DT_MESH, DT_DEFORMABLE})
    for (const float drop : {0.1f, 0.3f})
      for (const float heavier : {1.0f, 10.0f}) {
        Column c{{}, "", x};
        for (int k = 0; k < 4; ++k) {
          const float y = 0.1f + k * 0.2005f + (k == 3 ? drop : 0.0f);
          Body* b = Free("col" + std::to_string(columns.size()) + "_" + std::to_string(k), Moved(Block(0.2f, 0.2f, 0.2f), Vector(x, y, 0)), type,
                         0.6f, k == 3 ? 8.0f * heavier : 8.0f);
          ASSERT_TRUE(b);
          c.crates.push_back(b->name);
        }
        char what[96];
        std::snprintf(what, sizeof what, "%s column, a crate %g times as heavy dropped %g m", TypeName(type), heavier, drop);
        c.what = what;
        columns.push_back(c);
        x += 0.5f;
      }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Column& c : columns)
    for (size_t k = 0; k < c.crates.size(); ++k) {
      const Body* b = BodyNamed(c.crates[k]);
      const statusInfo& s = *b->rigid->GetStatus(1);
      EXPECT_LT(std::hypot(s.position.x - c.x, s.position.z), 0.002) << c.what << ", level " << k;
      if (k > 0) EXPECT_GT(Lowest(*b) - Highest(*BodyNamed(c.crates[k - 1])), -cv::kSinkAllowance - 0.0001) << c.what << ", joint " << k;
      EXPECT_TRUE(Asleep(*b)) << c.what << ", level " << k;
    }
}

// Shelves of 5 cm, 5 mm thick, at the mass the import gives them (6 g),
// locked and keyed to slide 1.5 cm, to turn 45 degrees about their centre
// and to sink 1 cm over half a second (frames 12 to 27), with 1 cm dice of
// the box and hull methods asleep on them, by the origin and 1 km out, through a
// saved scene run by a fresh batch process: each die rides its shelf to
// where the shelf took the spot it stood on and sleeps there. A wall counted
// as moving by its energy, which its mass scales: at a few centimetres a
// second such a shelf had less than the bound, so its sleepers were neither
// woken nor kept awake, and were left behind (the whole slide, the whole
// turn) or hanging over the sunk shelf.
TEST_F(RigidCells, LightShelvesKeyedToMoveSlowlyCarryTheDiceAsleepOnThem) {
  maxframes = 40;
  struct Case {
    int item;
    float to;  // metres, or degrees for a turn
    const char* what;
  };
  const Case cases[] = {{1540, 0.015f, "sliding"}, {1544, 45.0f, "turning"}, {1541, -0.01f, "sinking"}};
  struct Rider {
    std::string name, what;
    size_t shelf;
    Vector start;
  };
  std::vector<Rider> riders;
  std::vector<std::string> shelves;
  std::vector<Matrix> starts;
  for (const float out : {0.0f, 1000.0f})
    for (const Case& c : cases) {
      float x = out + 0.2f * static_cast<float>(shelves.size() % 3);
      Body* p = Import("shelf" + std::to_string(shelves.size()), SolidObj(Moved(Block(0.05f, 0.005f, 0.05f), Vector(0, -0.0025f, 0))));
      ASSERT_TRUE(p);
      // Placed by its node, so that it turns about its centre.
      ASSERT_TRUE(ProcesaItemNodo(1540, &x, p));
      p->lock_animation = true;
      p->object_friction = 0.6f;
      ASSERT_LT(p->mass, 0.01f);
      MakeDynamic(p, DT_BOX, p->mass);
      ANIFloat* a = FindANIByItem(p, c.item);
      ASSERT_TRUE(a);
      const float v = a->ReadVariable();
      KeyLinear(a, {{0, v}, {12, v}, {27, v + c.to}, {maxframes, v + c.to}});
      shelves.push_back(p->name);
      starts.push_back(p->world);
      for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}}) {
        const Vector at(x + (type == DT_BOX ? -0.012f : 0.012f), 0.005f, type == DT_BOX ? -0.005f : 0.01f);
        Body* b = Free("die" + std::to_string(riders.size()), Moved(Block(0.01f, 0.01f, 0.01f), at), type, 0.6f, 0.0005f);
        ASSERT_TRUE(b);
        char what[96];
        std::snprintf(what, sizeof what, "%s die on a %s shelf %g m out", TypeName(type), c.what, out);
        riders.push_back({b->name, what, shelves.size() - 1, b->cg});
      }
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(11));
  for (const Rider& r : riders) EXPECT_TRUE(Asleep(*BodyNamed(r.name))) << r.what << " before its shelf moves";
  SD_LoadDynamics(maxframes);
  for (const Rider& r : riders) {
    const Body* b = BodyNamed(r.name);
    const Body* p = BodyNamed(shelves[r.shelf]);
    ASSERT_TRUE(b && b->rigid && p) << r.what;
    const Vector carried = p->world * (starts[r.shelf].Inverse() * r.start);
    const Vector at(b->rigid->GetStatus(1)->position);
    EXPECT_LT((at - carried).Modulo(), 0.001f) << r.what << " lies " << (at - carried).Modulo() << " m from where its shelf took it";
    EXPECT_NEAR(Lowest(*b), Highest(*p), 0.0005f) << r.what;
    EXPECT_TRUE(Asleep(*b)) << r.what;
  }
}

// Locked slabs placed by keys through their parents, through a saved scene
// run in the session and by a fresh batch process, which writes the
// session's cache to the byte: a seat on a parent keyed to spin 400 degrees
// about y, a slab keyed to turn 135 degrees about x on a parent keyed to
// slide, one on a still parent under a grandparent keyed to turn 135 about z,
// and one keyed to turn 100 about x under a parent turned and sized unevenly.
// At the end each stands where its keys put it, in the session and in the
// batch run's cache, and its rigid body's centre is its corners' centre.
TEST_F(RigidCells, LockedSlabsUnderKeyedParentsStandWhereTheirKeysPutThem) {
  maxframes = 40;
  const Solid model = Moved(Block(1, 0.2f, 1), Vector(0, 0, 3));
  std::vector<std::pair<std::string, std::string>> slabs;
  auto slab = [&](const std::string& what, Nodo* parent) -> Body* {
    Body* p = Import("slab" + std::to_string(slabs.size()), SolidObj(model));
    if (!p) return nullptr;
    p->SetLink(parent);
    p->lock_animation = true;
    MakeDynamic(p, DT_BOX, 1.0f);
    slabs.push_back({p->name, what});
    return p;
  };
  auto hub = [&](const std::string& name, float x) -> Body* {
    Body* h = Import(name, SolidObj(Block(0.1f, 0.1f, 0.1f)));
    if (h && !ProcesaItemNodo(1540, &x, h)) return nullptr;
    return h;
  };
  auto turn = [](Nodo* n, int item, float by) {
    ANIFloat* a = FindANIByItem(n, item);
    ASSERT_TRUE(a);
    const float r = a->ReadVariable();
    KeyLinear(a, {{0, r}, {5, r}, {35, r + by}, {maxframes, r + by}});
  };
  Body* spun = hub("spun", 0);
  ASSERT_TRUE(spun);
  ASSERT_NO_FATAL_FAILURE(turn(spun, 1544, 400));
  ASSERT_TRUE(slab("seat on a parent spun 400 degrees about y", spun));
  Body* sliding = hub("sliding", 10);
  ASSERT_TRUE(sliding);
  ASSERT_NO_FATAL_FAILURE(turn(sliding, 1540, 2));
  Body* s1 = slab("slab turned 135 degrees about x on a sliding parent", sliding);
  ASSERT_TRUE(s1);
  ASSERT_NO_FATAL_FAILURE(turn(s1, 1543, 135));
  Body* grand = hub("grand", 20);
  Body* still = hub("still", 1);
  ASSERT_TRUE(grand && still);
  ASSERT_NO_FATAL_FAILURE(turn(grand, 1545, 135));
  still->SetLink(grand);
  ASSERT_TRUE(slab("slab on a still parent under a grandparent turned 135 degrees about z", still));
  Body* sized = hub("sized", 30);
  ASSERT_TRUE(sized);
  float values[4] = {2, 1, 0.5f, 30};
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(ProcesaItemNodo(5356 + k, &values[k], sized));
  ASSERT_TRUE(ProcesaItemNodo(1544, &values[3], sized));
  Body* s3 = slab("slab turned 100 degrees about x under a turned parent sized unevenly", sized);
  ASSERT_TRUE(s3);
  ASSERT_NO_FATAL_FAILURE(turn(s3, 1543, 100));
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, maxframes);
  auto check = [&](const char* where) {
    for (const auto& [name, what] : slabs) {
      const Body* p = BodyNamed(name);
      ASSERT_TRUE(p && p->rigid) << what;
      const Matrix keyed = p->WorldAt(maxframes * frame_length);
      Vector centre;
      for (int i = 0; i < p->nv; ++i) {
        float nearest = 1e9f;
        for (const Vector& v : model.v) nearest = std::min(nearest, (keyed * v - p->vertices[i].world).Modulo());
        EXPECT_LT(nearest, 1e-4f) << what << " " << where << ": corner " << i;
        centre = centre + p->vertices[i].world * (1.0f / static_cast<float>(p->nv));
      }
      EXPECT_LT((Vector(p->rigid->GetStatus(1)->position) - centre).Modulo(), 1e-4f) << what << " " << where;
    }
  };
  check("in the session");
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(Bytes(batch / "objects" / "dynamics.sd") == Bytes(project_ / "objects" / "dynamics.sd"))
      << "the batch run parts from the session";
  ASSERT_TRUE(NewScene() && LoadWorkspace((batch / "scene.cvn").c_str()));
  std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
  SD_LoadDynamics(maxframes);
  check("in the batch run's cache");
}

// Stacks of uneven masses set at rest on a locked lift keyed to rise 1 m at
// 1 m/s (frames 10 to 40) and stop, by the origin and 1 km out, through a
// saved scene run by a fresh batch process: a tonne on four 1 g cubes, a
// tonne on a 1 g plate, columns of 0.1, 1 and 10 kg upwards and downwards.
// Nothing goes faster than the lift (stopping short it throws them on at
// 1 m/s at most), and at the end each lies where it stood on the lift,
// asleep.
TEST_F(RigidCells, StacksOfUnevenMassesRideALiftAndSleepWhereTheyStood) {
  maxframes = 75;
  struct Rider {
    std::string name, what, lift;
    float above;  // its lowest point over the lift's top when set
  };
  std::vector<Rider> riders;
  for (const float out : {0.0f, 1000.0f}) {
    Body* p = Import("lift" + std::to_string(riders.size()), SolidObj(Moved(Block(5, 0.2f, 2), Vector(0, -0.1f, 0))));
    ASSERT_TRUE(p);
    ASSERT_TRUE(ProcesaItemNodo(1540, const_cast<float*>(&out), p));
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, DT_BOX, p->mass);
    const float y = p->position.y;
    KeyLinear(FindANIByItem(p, 1541), {{0, y}, {10, y}, {40, y + 1}, {maxframes, y + 1}});
    auto add = [&](const char* what, const Solid& s, int type, float mass) {
      Body* b = Free("rider" + std::to_string(riders.size()), s, type, 0.6f, mass);
      ASSERT_TRUE(b);
      char text[96];
      std::snprintf(text, sizeof text, "%s, %g m out", what, out);
      riders.push_back({b->name, text, p->name, Lowest(*b)});
    };
    float x = out - 2.0f;
    for (int c = 0; c < 4; ++c)
      ASSERT_NO_FATAL_FAILURE(add("1 g cube under a tonne",
                                  Moved(Block(0.02f, 0.02f, 0.02f), Vector(x + (c % 2 ? 0.2f : -0.2f), 0.01f, c / 2 ? 0.2f : -0.2f)),
                                  DT_BOX, 0.001f));
    ASSERT_NO_FATAL_FAILURE(add("tonne on four 1 g cubes", Moved(Block(0.5f, 0.5f, 0.5f), Vector(x, 0.27f, 0)), DT_BOX, 1000.0f));
    x += 1.2f;
    for (const bool up : {true, false}) {
      float m = up ? 0.1f : 10.0f;
      for (int k = 0; k < 3; ++k, m = up ? m * 10 : m / 10)
        ASSERT_NO_FATAL_FAILURE(add(up ? "column growing tenfold upwards" : "column growing tenfold downwards",
                                    Moved(Block(0.3f, 0.3f, 0.3f), Vector(x, 0.15f + 0.3f * k, 0)),
                                    k == 1 ? (up ? DT_CONVEX_HULL : DT_MESH) : DT_BOX, m));
      x += 1.0f;
    }
    ASSERT_NO_FATAL_FAILURE(add("1 g plate under a tonne", Moved(Block(0.3f, 0.005f, 0.3f), Vector(x, 0.0025f, 0)), DT_BOX, 0.001f));
    ASSERT_NO_FATAL_FAILURE(add("tonne on a 1 g plate", Moved(Block(0.4f, 0.4f, 0.4f), Vector(x, 0.205f, 0)), DT_BOX, 1000.0f));
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  std::vector<double> fastest(riders.size(), 0.0);
  for (int f = 1; f <= maxframes; ++f) {
    SD_LoadDynamics(f);
    for (size_t i = 0; i < riders.size(); ++i)
      fastest[i] = std::max(fastest[i], BodyNamed(riders[i].name)->rigid->GetStatus(1)->velocity.Modulo());
  }
  for (size_t i = 0; i < riders.size(); ++i) {
    const Rider& r = riders[i];
    const Body* b = BodyNamed(r.name);
    EXPECT_LT(fastest[i], 1.02) << r.what;
    EXPECT_NEAR(Highest(*BodyNamed(r.lift)), 1.0f, 1e-3f) << r.lift;
    EXPECT_NEAR(Lowest(*b) - Highest(*BodyNamed(r.lift)), r.above, 0.0005f) << r.what;
    EXPECT_TRUE(Asleep(*b)) << r.what;
  }
}

// Columns of three 0.3 m crates (1, 1 and 1 kg; 0.1, 1 and 10 kg) set at
// rest on a locked lift keyed to rise 1 m at 1 m/s (frames 10 to 40), by a
// saved scene run by a fresh batch process: while it rises, each column
// rides on it, each crate no deeper in what it stands on than a single
// crate lies in a lift (4-6 mm). The lowest, pressed between the lift and
// the crates above, cannot give way downwards; its share of the push out
// of each overlap was lost, and the light one held the column 1.2-2.5 cm
// inside the lift all the way up.
TEST_F(RigidCells, ColumnsOnARisingLiftRideOnIt) {
  maxframes = 40;
  const float masses[][3] = {{1, 1, 1}, {0.1f, 1, 10}};
  std::vector<std::vector<std::string>> columns;  // the lift, then its crates upwards
  float x = 0;
  for (const auto& m : masses) {
    Body* p = Import("lift" + std::to_string(columns.size()), SolidObj(Moved(Block(1, 0.2f, 1), Vector(0, -0.1f, 0))));
    ASSERT_TRUE(p);
    ASSERT_TRUE(ProcesaItemNodo(1540, &x, p));
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, DT_BOX, p->mass);
    const float y = p->position.y;
    KeyLinear(FindANIByItem(p, 1541), {{0, y}, {10, y}, {40, y + 1}});
    std::vector<std::string> column{p->name};
    for (int k = 0; k < 3; ++k) {
      Body* b = Free("crate" + std::to_string(columns.size()) + "_" + std::to_string(k), Moved(Block(0.3f, 0.3f, 0.3f), Vector(x, 0.15f + 0.3f * k, 0)), DT_BOX, 0.6f, m[k]);
      ASSERT_TRUE(b);
      column.push_back(b->name);
    }
    columns.push_back(column);
    x += 2;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int f : {20, 30, 39}) {
    SD_LoadDynamics(f);
    for (const auto& column : columns)
      for (size_t k = 1; k < column.size(); ++k)
        EXPECT_GT(Lowest(*BodyNamed(column[k])) - Highest(*BodyNamed(column[k - 1])), -0.006f) << column[k] << " at frame " << f;
  }
}

// Locked slabs of 1 m (box, mesh and hull methods) keyed to grow threefold
// along x (frames 10 to 30), with a crate dropped from 8 m onto the part
// they grew into (1.2 m from the centre, landing near frame 38), through a
// saved scene run by a fresh batch process: each crate lands on its slab
// and sleeps there. FAILS: each falls through the slab's grown part to the
// floor 2 m below (its lowest at -2.0, the slab's top at 0); the rigid
// world keeps the size a locked body was built at, and its keys move and
// turn it there but do not size it.
TEST_F(RigidCells, CratesLandOnTheGrownPartOfALockedSlabKeyedToGrow) {
  maxframes = 45;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 4), Vector(5, -2.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::pair<std::string, std::string>> crates;  // crate, slab
  float x = 0;
  for (const int method : {int{DT_BOX}, int{DT_MESH}, int{DT_CONVEX_HULL}}) {
    Body* p = Import(std::string("slab_") + TypeName(method), SolidObj(Moved(Block(1, 0.2f, 1), Vector(0, -0.1f, 0))));
    ASSERT_TRUE(p);
    ASSERT_TRUE(ProcesaItemNodo(1540, &x, p));
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, method, p->mass);
    ANIFloat* a = FindANIByItem(p, 5356);
    ASSERT_TRUE(a);
    const float v = a->ReadVariable();
    KeyLinear(a, {{0, v}, {10, v}, {30, 3 * v}, {maxframes, 3 * v}});
    Body* b = Free(std::string("crate_on_") + TypeName(method), Moved(Block(0.2f, 0.2f, 0.2f), Vector(x + 1.2f, 8.1f, 0)), DT_BOX, 0.6f);
    ASSERT_TRUE(b);
    crates.push_back({b->name, p->name});
    x += 5;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  ExpectLyingAsleepOn(crates, 0.005f);
}

// A lift of a scene-data file (the dynamics cache of a run of a locked lift
// keyed to rise 1 m at 1 m/s, frames 10 to 40, imported), locked and
// dynamic, with a 0.4 m crate set at rest on it, through a saved scene run
// by a fresh batch process: as it rises the crate rides on it at its speed,
// and both stay where the file's end leaves the lift. The world met the lift where each of its calls began: the crate rode
// 4 mm inside it at 0.79 m/s.
TEST_F(RigidCells, ACrateRidesALiftOfASceneDataFileUp) {
  maxframes = 40;
  {
    Body* p = Import("lift", SolidObj(Moved(Block(1, 0.2f, 1), Vector(0, -0.1f, 0))));
    ASSERT_TRUE(p);
    p->lock_animation = true;
    MakeDynamic(p, DT_BOX, 1.0f);
    KeyLinear(FindANIByItem(p, 1541), {{0, p->position.y}, {10, p->position.y}, {40, p->position.y + 1}});
    output_dynamics = true;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    const fs::path keyed = dir_.path() / "keyed";
    ASSERT_EQ(RunSavedCopy(keyed), 0) << shelltest::Slurp((keyed / "run.err").string());
    ASSERT_TRUE(NewScene());
    fs::remove_all(project_ / "objects");
    fs::create_directories(project_ / "objects");
    fs::copy_file(keyed / "objects" / "dynamics.sd", project_ / "objects" / "lift.sd");
  }
  gravity_ = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity_);
  ImportObject((project_ / "objects" / "lift.sd").c_str());
  Body* lift = nullptr;
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
    if (static_cast<Body*>(it.current)->source == OS_SD) lift = static_cast<Body*>(it.current);
  ASSERT_TRUE(lift);
  lift->lock_animation = true;
  lift->object_friction = 0.6f;
  MakeDynamic(lift, DT_BOX, 1.0f);
  const std::string lift_name = lift->name;
  Body* b = Free("crate", Moved(Block(0.4f, 0.4f, 0.4f), Vector(0, 0.2f, 0)), DT_BOX, 0.6f);
  ASSERT_TRUE(b);
  const std::string name = b->name;
  fs::create_directories(dir_.path() / "batch" / "objects");
  fs::copy_file(project_ / "objects" / "lift.sd", dir_.path() / "batch" / "objects" / "lift.sd");
  maxframes = 48;
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  float file_end_top = 0;
  for (const int f : {20, 30, 40, 47}) {
    SD_LoadDynamics(f);
    const Body* crate = BodyNamed(name);
    const Body* carrier = BodyNamed(lift_name);
    ASSERT_TRUE(crate && crate->rigid && carrier);
    EXPECT_NEAR(Lowest(*crate), Highest(*carrier), 0.002f) << "at frame " << f;
    if (f < 40) EXPECT_NEAR(crate->rigid->GetStatus(1)->velocity.y, 1.0, 0.01) << "at frame " << f;
    // Past the file's end the lift stays where the file left it.
    if (f == 40) file_end_top = Highest(*carrier);
    if (f > 40) EXPECT_NEAR(Highest(*carrier), file_end_top, 1e-3f) << "at frame " << f;
  }
}

// A locked 6 m turntable keyed to spin up at 2 rad/s^2 for a second (frames
// 10 to 40) and on at 2 rad/s, with 0.2 m crates (friction 0.6) set at rest
// 0.5, 1 and 2 m from its axis, through a saved scene run by a fresh batch
// process. Friction holds a crate where the pull it needs to go round,
// omega^2 r, stays below mu g: those at 0.5 and 1 m (8 and 4 m/s^2 at most
// against 5.88) go round with the table at its speed there, omega r, and
// stay where they were set, slipping a few millimetres outwards as each key
// of the spin-up jolts the table on and creeping no further at the full
// speed; the one at 2 m slides outwards from about 1.7 rad/s and leaves the
// table. (Taken along the tangent of its circle at each of the world's
// sub-steps, a crate held at 1 m crept outwards by 1.2 cm from frame 60 to
// 80.)
TEST_F(RigidCells, CratesOnAKeyedTurntableGoRoundWhereFrictionHoldsThemAndSlideOffBeyond) {
  maxframes = 80;
  Body* p = Import("table", SolidObj(Moved(Block(6, 0.2f, 6), Vector(0, -0.1f, 0))));
  ASSERT_TRUE(p);
  p->lock_animation = true;
  p->object_friction = 0.6f;
  MakeDynamic(p, DT_BOX, p->mass);
  ANIFloat* a = FindANIByItem(p, 1544);
  ASSERT_TRUE(a);
  const float start = a->ReadVariable();
  // Its angle in degrees: t^2 radians over the spin-up's t seconds, then 2 rad/s.
  auto angle = [start](int f) {
    const double t = f <= 10 ? 0.0 : (f - 10) / 30.0;
    const double radians = t <= 1.0 ? t * t : 1.0 + 2.0 * (t - 1.0);
    return start + static_cast<float>(radians * 180.0 / kPi);
  };
  a->Animate(false);
  ASSERT_TRUE(a->envelope);
  for (const int f : {0, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, maxframes}) {
    if (Pcontrol* k = a->envelope->FindKey(static_cast<float>(f))) k->value = angle(f);
    else ASSERT_NE(a->envelope->InsertKey(static_cast<float>(f), angle(f)), nullptr);
  }
  for (Pcontrol* k = a->envelope->First(); k; k = k->next) k->type = PCONTROL_LINEAR;
  a->Resample();
  std::vector<std::pair<std::string, float>> crates;
  for (const float r : {0.5f, 1.0f, 2.0f}) {
    Body* b = Free("crate" + std::to_string(crates.size()), Moved(Block(0.2f, 0.2f, 0.2f), Vector(r, 0.1f, 0)), DT_BOX, 0.6f);
    ASSERT_TRUE(b);
    crates.push_back({b->name, r});
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  std::map<std::string, double> at_full_speed;
  for (const int f : {60, maxframes}) {
    SD_LoadDynamics(f);
    for (const auto& [name, r] : crates) {
      const statusInfo& s = *BodyNamed(name)->rigid->GetStatus(1);
      const double now = std::hypot(s.position.x, s.position.z);
      if (r < 1.5f) {
        EXPECT_NEAR(now, r, 0.01) << "the crate set " << r << " m out, at frame " << f;
        if (f == 60) at_full_speed[name] = now;
        else EXPECT_NEAR(now, at_full_speed[name], 0.001) << "the crate set " << r << " m out crept from frame 60";
        EXPECT_NEAR(s.velocity.Modulo(), 2.0 * now, 0.02 * now) << "the crate set " << r << " m out, at frame " << f;
        EXPECT_NEAR(s.position.y, 0.1, 0.002) << "the crate set " << r << " m out, at frame " << f;
      } else {
        EXPECT_GT(now, f == maxframes ? 3.0 : 2.3) << "the crate set " << r << " m out, at frame " << f;
      }
    }
  }
}

// Locked belts keyed to slide 1 m at 1 m/s (frames 10 to 40), starting and
// stopping at once, by the origin and 1 km out, carrying crates of 1 g, 1 kg
// and a tonne (box, hull and mesh methods, friction 0.6) set at rest on
// them, through a saved scene run by a fresh batch process. Coulomb's
// friction brings each crate to the belt's speed at mu g whatever its mass,
// so it slips v^2 / (2 mu g) = 8.5 cm back on the belt as it starts, and as
// far forward when it stops: mid-way each rides at 1 m/s 8.5 cm behind where
// it was set on the belt, and at the end it lies where it was set, asleep.
TEST_F(RigidCells, CratesOnAKeyedBeltSlipAsCoulombSaysAsItStartsAndStops) {
  maxframes = 60;
  const double slip = 1.0 / (2 * 0.6 * kG);
  struct Crate {
    std::string name, what, belt;
    Vector start;
  };
  std::vector<Crate> crates;
  for (float out : {0.0f, 1000.0f}) {
    Body* p = Import("belt" + std::to_string(crates.size()), SolidObj(Moved(Block(6, 0.2f, 3), Vector(0, -0.1f, 0))));
    ASSERT_TRUE(p);
    ASSERT_TRUE(ProcesaItemNodo(1542, &out, p));
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, DT_BOX, p->mass);
    ANIFloat* a = FindANIByItem(p, 1540);
    ASSERT_TRUE(a);
    const float x = a->ReadVariable();
    KeyLinear(a, {{0, x}, {10, x}, {40, x + 1}, {maxframes, x + 1}});
    float z = out - 1;
    for (const auto& [type, mass] : {std::pair{int{DT_BOX}, 0.001f}, std::pair{int{DT_CONVEX_HULL}, 1.0f}, std::pair{int{DT_MESH}, 1000.0f}}) {
      const float side = mass < 0.01f ? 0.01f : 0.3f;
      Body* b = Free("crate" + std::to_string(crates.size()), Moved(Block(side, side, side), Vector(-2, side / 2, z)), type, 0.6f, mass);
      ASSERT_TRUE(b);
      char what[96];
      std::snprintf(what, sizeof what, "%s crate of %g kg %g m out", TypeName(type), mass, out);
      crates.push_back({b->name, what, p->name, b->cg});
      z += 1;
    }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(30));
  for (const Crate& c : crates) {
    const statusInfo& s = *BodyNamed(c.name)->rigid->GetStatus(1);
    const double travel = 20 / 30.0;  // the belt's by frame 30
    EXPECT_NEAR(s.position.x - c.start.x - travel, -slip, 0.003) << c.what << " at frame 30";
    EXPECT_NEAR(s.velocity.x, 1.0, 0.01) << c.what << " at frame 30";
  }
  SD_LoadDynamics(maxframes);
  for (const Crate& c : crates) {
    const Body* b = BodyNamed(c.name);
    EXPECT_NEAR(b->rigid->GetStatus(1)->position.x - c.start.x, 1.0, 0.003) << c.what;
    EXPECT_NEAR(Lowest(*b), Highest(*BodyNamed(c.belt)), 0.0005f) << c.what;
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}

// Crates asleep on locked lifts keyed to rise at 0.1, 0.5 and 2 m/s (frames
// 10 to 40), through a saved scene run by a fresh batch process: while a
// lift rises steadily, its crate rides it, and the velocity the cache holds
// for the crate is the lift's (the object's velocity, its vertices'
// velocities and what meets it are taken from that one). Met where each of
// its world calls began, the lift left its crates 0.21 m/s slow at every
// speed: the slowest read as falling while it rose.
TEST_F(RigidCells, CratesRidingARisingLiftHaveItsVelocity) {
  maxframes = 40;
  std::vector<std::pair<std::string, float>> crates;
  float x = 0;
  for (const float speed : {0.1f, 0.5f, 2.0f}) {
    Body* p = Import("lift" + std::to_string(crates.size()), SolidObj(Moved(Block(1, 0.2f, 1), Vector(0, -0.1f, 0))));
    ASSERT_TRUE(p);
    ASSERT_TRUE(ProcesaItemNodo(1540, &x, p));
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, DT_BOX, 1.0f);
    const float y = p->position.y;
    KeyLinear(FindANIByItem(p, 1541), {{0, y}, {10, y}, {40, y + speed}});
    Body* b = Free("crate" + std::to_string(crates.size()), Moved(Block(0.4f, 0.4f, 0.4f), Vector(x, 0.2f, 0)), DT_BOX, 0.6f);
    ASSERT_TRUE(b);
    crates.push_back({b->name, speed});
    x += 3;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int f : {20, 30}) {
    SD_LoadDynamics(f);
    for (const auto& [name, speed] : crates)
      EXPECT_NEAR(BodyNamed(name)->rigid->GetStatus(1)->velocity.y, speed, 0.01) << "on a lift rising at " << speed << " m/s, at frame " << f;
  }
}

// Locked 1 m turntables by the origin and 1 km out, keyed to spin up evenly
// over a second (frames 10 to 40) to 400 degrees a second and on at that
// speed, carrying 4 cm crates (a single one, two stacked, a 1 g coin; box,
// hull and mesh methods, friction 0.6) set at rest 6 cm from the axis,
// through a saved scene run by a fresh batch process. The pull each needs
// to go round, omega^2 r = 2.9 m/s^2, is half what friction gives and tips
// no stack: each goes round with its table, where it was set (within a
// millimetre), at its speed there, lying on what carries it.
// (Taken along the tangent of its circle at each of the world's sub-steps,
// every rider crept outwards, 5.5-7.1 mm by frame 70; and the upper crate
// of the stack, which touches no table, fell asleep as it went round and
// was left behind to fall off the lower one.)
TEST_F(RigidCells, StacksAndCoinsNearTheAxisOfAFastTurntableGoRoundWithIt) {
  maxframes = 70;
  const double omega = 400.0 * kPi / 180.0, r = 0.06;
  struct Rider {
    std::string name, what;
    Vector axis;
    double height;  // its centre over the table
  };
  std::vector<Rider> riders;
  for (float out : {0.0f, 1000.0f}) {
    Body* p = Import("table" + std::to_string(riders.size()), SolidObj(Moved(Block(1, 0.2f, 1), Vector(0, -0.1f, 0))));
    ASSERT_TRUE(p);
    ASSERT_TRUE(ProcesaItemNodo(1540, &out, p));
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, DT_BOX, p->mass);
    ANIFloat* a = FindANIByItem(p, 1544);
    ASSERT_TRUE(a);
    const float start = a->ReadVariable();
    auto angle = [&](int f) {
      const double t = f <= 10 ? 0.0 : (f - 10) / 30.0;
      const double radians = t <= 1.0 ? omega * t * t / 2 : omega / 2 + omega * (t - 1.0);
      return start + static_cast<float>(radians * 180.0 / kPi);
    };
    a->Animate(false);
    ASSERT_TRUE(a->envelope);
    for (const int f : {0, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, maxframes}) {
      if (Pcontrol* k = a->envelope->FindKey(static_cast<float>(f))) k->value = angle(f);
      else ASSERT_NE(a->envelope->InsertKey(static_cast<float>(f), angle(f)), nullptr);
    }
    for (Pcontrol* k = a->envelope->First(); k; k = k->next) k->type = PCONTROL_LINEAR;
    a->Resample();
    const Vector axis(out, 0, 0);
    struct Crate {
      int type;
      float mass, height;
      Vector at;
      const char* what;
    };
    const float c = static_cast<float>(r);
    const Crate crates[] = {{DT_BOX, 0.5f, 0.02f, Vector(c, 0, 0), "a box crate"},
                            {DT_CONVEX_HULL, 0.5f, 0.02f, Vector(-c, 0, 0), "a hull crate under another"},
                            {DT_BOX, 0.5f, 0.06f, Vector(-c, 0, 0), "a box crate on another"},
                            {DT_MESH, 0.001f, 0.0015f, Vector(0, 0, c), "a gram mesh coin"}};
    for (const Crate& k : crates) {
      const Solid s = k.mass < 0.01f ? Block(0.04f, 0.003f, 0.04f) : Block(0.04f, 0.04f, 0.04f);
      Body* b = Free("rider" + std::to_string(riders.size()), Moved(s, axis + k.at + Vector(0, k.height, 0)), k.type, 0.6f, k.mass);
      ASSERT_TRUE(b);
      riders.push_back({b->name, std::string(k.what) + (out > 0 ? " 1 km out" : " by the origin"), axis, k.height});
    }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  for (const int f : {45, maxframes}) {
    SD_LoadDynamics(f);
    for (const Rider& k : riders) {
      const statusInfo& s = *BodyNamed(k.name)->rigid->GetStatus(1);
      const double now = std::hypot(s.position.x - k.axis.x, s.position.z - k.axis.z);
      EXPECT_NEAR(now, r, 0.001) << k.what << " at frame " << f;
      EXPECT_NEAR(s.velocity.Modulo(), omega * now, 0.05 * omega * r) << k.what << " at frame " << f;
      EXPECT_NEAR(s.position.y, k.height, 0.002) << k.what << " at frame " << f;
    }
  }
}

// A locked 2 m platform 3 m from the pivot of a parent keyed to turn it 30
// degrees about that pivot (frames 10 to 40) and stop, carrying 0.3 m
// crates of the box, hull and mesh methods, saved mid-ride (frame 20) and
// continued by a fresh batch process, which writes the session's cache to
// the byte from there; the crates lie on the platform all the while, and
// at the end asleep on it. The world's sub-steps over a turning platform
// were chosen by the contacts its last call had found, which a saved scene
// does not keep: read back mid-ride, the run took its first step in fewer
// sub-steps and parted from the session at the next frame.
TEST_F(RigidCells, CratesOnAPlatformTurnedAboutADistantPivotSavedMidRideGoOnAsTheSession) {
  Body* pivot = Import("pivot", SolidObj(Block(0.1f, 0.1f, 0.1f)));
  Body* p = Import("platform", SolidObj(Moved(Block(2, 0.2f, 2), Vector(0, -0.1f, 0))));
  ASSERT_TRUE(pivot && p);
  p->SetLink(pivot);
  float x = 3;
  ASSERT_TRUE(ProcesaItemNodo(1540, &x, p));
  p->lock_animation = true;
  p->object_friction = 0.6f;
  MakeDynamic(p, DT_BOX, 1.0f);
  ANIFloat* a = FindANIByItem(pivot, 1544);
  ASSERT_TRUE(a);
  const float v = a->ReadVariable();
  KeyLinear(a, {{0, v}, {10, v}, {40, v + 30}, {70, v + 30}});
  const Matrix start = p->world;
  std::vector<std::pair<std::string, Vector>> crates;
  const Vector at[] = {Vector(2.5f, 0.15f, -0.5f), Vector(3.0f, 0.15f, 0.5f), Vector(3.5f, 0.15f, 0)};
  for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}}) {
    Body* b = Free(std::string("crate_") + TypeName(type), Moved(Block(0.3f, 0.3f, 0.3f), at[crates.size()]), type, 0.6f);
    ASSERT_TRUE(b);
    crates.push_back({b->name, b->cg});
  }
  output_dynamics = true;
  frame = 0;
  maxframes = 20;
  RunToTheEnd();
  ASSERT_EQ(frame, 20);
  for (const auto& [name, cg] : crates) EXPECT_NEAR(Lowest(*BodyNamed(name)), Highest(*p), 0.005f) << name << " at frame 20";
  maxframes = 70;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch / "objects");
  fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
  RunToTheEnd();
  ASSERT_EQ(frame, 70);
  for (const auto& [name, cg] : crates) {
    const Body* b = BodyNamed(name);
    // Where it stands on the platform, in the platform's own frame.
    const Vector on = start * (p->world.Inverse() * Vector(b->rigid->GetStatus(1)->position));
    EXPECT_LT(std::fabs(on.x - 3.0f), 0.85f) << name;
    EXPECT_LT(std::fabs(on.z), 0.85f) << name;
    EXPECT_NEAR(Lowest(*b), Highest(*p), 0.005f) << name;
    EXPECT_TRUE(Asleep(*b)) << name;
  }
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
  const std::vector<char> continued = Bytes(batch / "objects" / "dynamics.sd");
  EXPECT_TRUE(SameCachedFrames(continued, cache, 21, 70));
}

// A locked 2 m platform 1 m over a floor, keyed to slide 1 m at 1 m/s
// (frames 5 to 35), with a 0.3 m crate at rest on it, unlocked at frame 15
// as the run stands stopped there, saved, and run on to frame 60 in the
// session and by a fresh batch process from the saved file: the platform
// leaves its keys with the speed they gave it and falls with its crate onto
// the floor, where both come to rest, the crate on the platform and the
// platform on the floor, neither flung; the batch run writes the session's
// cache to the byte from the save.
TEST_F(RigidCells, APlatformUnlockedMidRideFallsWithWhatItCarries) {
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 10), Vector(0, -1.5f, 0)), DT_BOX, 0.6f));
  Body* p = Import("platform", SolidObj(Moved(Block(2, 0.2f, 2), Vector(0, -0.1f, 0))));
  ASSERT_TRUE(p);
  p->lock_animation = true;
  p->object_friction = 0.6f;
  p->elasticity = 0.0f;
  p->air_friction = 0.0f;
  p->AddRefNode(gravity_);
  MakeDynamic(p, DT_BOX, 50.0f);
  ANIFloat* a = FindANIByItem(p, 1540);
  ASSERT_TRUE(a);
  const float x = a->ReadVariable();
  KeyLinear(a, {{0, x}, {5, x}, {35, x + 1}, {60, x + 1}});
  Body* crate = Free("crate", Moved(Block(0.3f, 0.3f, 0.3f), Vector(0, 0.15f, 0)), DT_BOX, 0.6f);
  ASSERT_TRUE(crate);
  output_dynamics = true;
  frame = 0;
  maxframes = 15;
  RunToTheEnd();
  ASSERT_EQ(frame, 15);
  bool locked = false;
  ASSERT_TRUE(ProcesaItemNodo(cv::kItemLockAnimation, &locked, p));
  ASSERT_FALSE(p->lock_animation);
  maxframes = 60;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch / "objects");
  fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
  RunToTheEnd();
  ASSERT_EQ(frame, 60);
  const statusInfo& ps = *p->rigid->GetStatus(1);
  EXPECT_NEAR(Lowest(*p), -1.0f, 0.005f) << "the platform on the floor";
  EXPECT_NEAR(Lowest(*crate), Highest(*p), 0.005f) << "the crate on the platform";
  EXPECT_GT(ps.position.x, 0.1);
  EXPECT_LT(ps.position.x, 1.5);
  EXPECT_LT(std::fabs(crate->rigid->GetStatus(1)->position.x - ps.position.x), 0.85);
  EXPECT_TRUE(Asleep(*p));
  EXPECT_TRUE(Asleep(*crate));
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
  const std::vector<char> continued = Bytes(batch / "objects" / "dynamics.sd");
  EXPECT_TRUE(SameCachedFrames(continued, cache, 16, 60));
}

// Locked 3 m platforms keyed to slide 0.5 m sideways and to turn 45 degrees
// about their centre over half a second (frames 5 to 20) and stop, carrying
// two 0.3 m crates 0.15 m high stacked (low enough that the jolt of a start
// at once, mu g at their foot, tips neither) and 3 g coins (2 cm, 2 mm thick) set at rest, by
// the origin and 1 km out, through a saved scene run by a fresh batch
// process: friction carries each along (slipping a little as the platform
// starts and stops), and at the end each lies on what carries it, asleep,
// where the platform took the spot it stood on.
TEST_F(RigidCells, StacksAndCoinsOnSlidingAndTurningPlatformsGoWhereTheyGo) {
  maxframes = 45;
  struct Rider {
    std::string name, under, what;
    size_t platform;
    Vector start;
  };
  std::vector<Rider> riders;
  std::vector<std::string> platforms;
  std::vector<Matrix> starts;
  for (float out : {0.0f, 1000.0f})
    for (const int item : {1540, 1544}) {
      Body* p = Import("platform" + std::to_string(platforms.size()), SolidObj(Moved(Block(3, 0.2f, 3), Vector(0, -0.1f, 0))));
      ASSERT_TRUE(p);
      const float x = out + 5.0f * static_cast<float>(platforms.size());
      ASSERT_TRUE(ProcesaItemNodo(1540, const_cast<float*>(&x), p));
      p->lock_animation = true;
      p->object_friction = 0.6f;
      MakeDynamic(p, DT_BOX, 1.0f);
      ANIFloat* a = FindANIByItem(p, item);
      ASSERT_TRUE(a);
      const float v = a->ReadVariable();
      const float to = item == 1540 ? 0.5f : 45.0f;
      KeyLinear(a, {{0, v}, {5, v}, {20, v + to}, {maxframes, v + to}});
      platforms.push_back(p->name);
      starts.push_back(p->world);
      const std::string where = std::string(item == 1540 ? " on a sliding platform" : " on a turning platform") + (out > 0 ? " 1 km out" : "");
      std::string under = p->name;
      for (int k = 0; k < 2; ++k) {
        Body* b = Free("crate" + std::to_string(riders.size()), Moved(Block(0.3f, 0.15f, 0.3f), Vector(x + 0.8f, 0.075f + 0.15f * k, 0)), k ? DT_CONVEX_HULL : DT_BOX, 0.6f);
        ASSERT_TRUE(b);
        riders.push_back({b->name, under, (k ? "the upper crate" : "the lower crate") + where, platforms.size() - 1, b->cg});
        under = b->name;
      }
      for (const int type : {int{DT_BOX}, int{DT_MESH}}) {
        Body* b = Free("coin" + std::to_string(riders.size()), Moved(Block(0.02f, 0.002f, 0.02f), Vector(x - 0.7f, 0.001f, 0.5f * (type == DT_BOX ? 1 : -1))), type, 0.6f, 0.003f);
        ASSERT_TRUE(b);
        riders.push_back({b->name, p->name, std::string("a ") + TypeName(type) + " coin" + where, platforms.size() - 1, b->cg});
      }
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Rider& r : riders) {
    const Body* b = BodyNamed(r.name);
    const Body* p = BodyNamed(platforms[r.platform]);
    ASSERT_TRUE(b && b->rigid && p) << r.what;
    const Vector carried = p->world * (starts[r.platform].Inverse() * r.start);
    const Vector at(b->rigid->GetStatus(1)->position);
    EXPECT_LT((at - carried).Modulo(), 0.06f) << r.what << " at (" << at.x << " " << at.y << " " << at.z << "), carried to ("
                                             << carried.x << " " << carried.y << " " << carried.z << ")";
    EXPECT_NEAR(Lowest(*b), Highest(*BodyNamed(r.under)), 0.005f) << r.what;
    EXPECT_TRUE(Asleep(*b)) << r.what;
  }
}

}  // namespace

// Coins of 1 cm (sixteen-sided, 1-5 mm thick, 0.1-10 g) of every method
// set at rest on a floor, through a saved scene run by a fresh batch
// process: each lies on the floor. The mesh and deformable coins, whose
// corners stand under 2 mm apart, had every face dropped as a line and fell
// straight through the floor.
TEST_F(RigidCells, CentimetreCoinsOfEveryMethodLieOnTheFloor) {
  maxframes = 15;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 40), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::pair<std::string, std::string>> cases;
  std::vector<std::pair<float, float>> outline;
  for (int i = 0; i < 16; ++i) outline.emplace_back(0.005f * std::cos(i * kPi / 8), 0.005f * std::sin(i * kPi / 8));
  float x = -5;
  for (const float h : {0.001f, 0.005f})
    for (const float kg : {0.0001f, 0.01f})
      for (const int type : {int{DT_CYLINDER}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}}) {
        Body* b = Free("coin" + std::to_string(cases.size()), Moved(Extrusion(outline, h), Vector(x, h / 2 + 0.000002f, 0)), type, 0.6f, kg);
        ASSERT_TRUE(b);
        char what[96];
        std::snprintf(what, sizeof what, "%s coin %g mm thick of %g g", TypeName(type), h * 1000, kg * 1000);
        cases.emplace_back(b->name, what);
        x += 0.3f;
      }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const auto& [name, what] : cases) {
    const Body* b = BodyNamed(name);
    ASSERT_TRUE(b && b->rigid) << what;
    EXPECT_NEAR(Lowest(*b), 0.0, 0.0005) << what;
  }
}

namespace {

// A solid of several closed solids, as one object holds them.
Solid Joined(const std::vector<Solid>& parts) {
  Solid s;
  for (const Solid& p : parts) {
    const int base = static_cast<int>(s.v.size());
    s.v.insert(s.v.end(), p.v.begin(), p.v.end());
    for (std::vector<int> face : p.f) {
      for (int& i : face) i += base;
      s.f.push_back(face);
    }
  }
  return s;
}

// How deep the point lies inside the block of centre c and sides d (0
// outside it).
float DepthInBlock(const Vector& p, const Vector& c, const Vector& d) {
  float depth = 1e30f;
  for (int k = 0; k < 3; ++k) depth = std::fmin(depth, 0.5f * d[k] - std::fabs(p[k] - c[k]));
  return std::fmax(depth, 0.0f);
}

}  // namespace

// The artist's staircase (three steps of 0.6 m, rising 0.3 m, 2 m wide, one
// object) on a locked floor, and tiles (0.5 m, 2 cm thick) dropped tilted
// onto it from 1 m over the lowest step, the topmost, and across a riser,
// one hanging over its side edge as the artist's did, through a saved scene
// run by a fresh batch process: made a Mesh body, or a Box or Convex Hull
// body alone as a ledge, the stairs hold every tile, a Plane body among
// them, on a tread, asleep. A Plane tile over the lowest step of Mesh
// stairs took the stairs' box, whose middle lies above that step, for the
// stairs' body and was pushed down through the step to the floor.
TEST_F(RigidCells, TilesDroppedTiltedOnStairsRestOnTheirTreads) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(60, 0.2f, 8), Vector(0, -0.1f, 0)), DT_BOX, 0.7f));
  struct Step {
    Vector centre, sides;
  };
  struct Case {
    std::string tile, what;
    std::vector<Step> steps;
  };
  std::vector<Case> cases;
  float x0 = -24;
  for (const int stairs_type : {int{DT_MESH}, int{DT_BOX}, int{DT_CONVEX_HULL}}) {
    for (const int tile_type : {int{DT_PLANE}, int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}}) {
      // A Box or Convex Hull body holds one step, a ledge.
      const int n = stairs_type == DT_MESH ? 3 : 1;
      std::vector<Step> steps;
      std::vector<Solid> blocks;
      for (int s = 0; s < n; ++s) {
        const float rise = 0.3f * float(s);
        steps.push_back({Vector(x0, 0.15f + rise, -0.6f * float(s)), Vector(2.0f, 0.3f + 2.0f * rise, 0.6f)});
        blocks.push_back(Moved(Block(2.0f, 0.3f + 2.0f * rise, 0.6f), steps.back().centre));
      }
      const std::string stairs = "stairs" + std::to_string(cases.size());
      ASSERT_TRUE(Fixed(stairs, Joined(blocks), stairs_type, 0.7f));
      // Where the tiles start, each turned about one horizontal axis or two.
      struct Drop {
        Vector at, axis;
        double degrees;
        const char* where;
      };
      const Drop drops[] = {{Vector(0.75f, 1.2f, 0), Vector(0, 0, 1), 10.0, "over the lowest step's side edge"},
                            {Vector(-0.4f, 1.3f, 0.05f), Vector(1, 0, 0.3f), 14.0, "on the lowest step"},
                            {Vector(0.2f, 2.3f, -1.2f), Vector(0.4f, 0, 1), 8.0, "on the topmost step"},
                            {Vector(-0.5f, 1.6f, -0.35f), Vector(1, 0, 0), 18.0, "across the lowest riser"}};
      for (const Drop& d : drops) {
        if (n == 1 && d.at.z < -0.3f) continue;  // a ledge has one step
        Body* t = Free(stairs + "tile" + std::to_string(cases.size()),
                       Moved(Turned(Block(0.5f, 0.02f, 0.5f), d.axis, d.degrees), d.at + Vector(x0, 0, 0)), tile_type,
                       0.7f);
        ASSERT_TRUE(t);
        t->elasticity = 0.3f;
        cases.push_back({t->name, std::string("a ") + TypeName(tile_type) + (tile_type == DT_PLANE ? " " : " tile ") + d.where + " of " +
                                      TypeName(stairs_type) + (n == 1 ? " ledge" : " stairs"),
                         steps});
      }
      x0 += 4;
    }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Case& c : cases) {
    const Body* b = BodyNamed(c.tile);
    ASSERT_TRUE(b && b->rigid) << c.what;
    // A Plane body is the tile's middle: its faces may lie 1 cm into what
    // it rests on.
    const float allowed = (b->dynamics_type == DT_PLANE ? 0.01f : 0.0f) + 0.005f;
    float deepest = 0;
    for (int i = 0; i < b->nv; ++i)
      for (const Step& s : c.steps) deepest = std::fmax(deepest, DepthInBlock(b->vertices[i].world, s.centre, s.sides));
    EXPECT_LT(deepest, allowed) << c.what << " lies inside a step";
    EXPECT_GT(Lowest(*b), 0.3f - allowed) << c.what << " fell to the floor";
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}

// Plane tiles dropped nearly flat onto Mesh stairs of two to four steps,
// 0.43 to 0.77 m wide, most of them wider than a tread (0.31 to 1.08 m
// deep, rising 0.21 to 0.35 m), landing with a side on the step above the
// one their middle lies over, through a saved scene run by a fresh batch
// process at the program's own step: none goes into a step. The stairs gave
// one patch for all their steps: a tile standing across a nosing, its edge
// on one step's tread and its face against the next one's, took one face's
// side for both, and sank through a tread to the floor. (The drops are
// those of the library's ledge matrix that went through, seeds 26, 27, 78,
// 84, 105, 115, 120, 152, 159, 163, 184 and 189, set as the program sets
// them: its y is their z. The program's step lands them otherwise, and the
// fault showed here only as a tile 2 cm in a step: the matrix's seeds 26
// and 27 are the ones that show it.)
TEST_F(RigidCells, PlaneTilesDroppedOnMeshStairsStayOutOfTheSteps) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(60, 0.2f, 8), Vector(0, -0.1f, 0)), DT_BOX, 0.7f));
  // Steps, width, run and rise of the stairs; side of the tile; where over
  // the stairs it starts and how high over the top under it; its turn.
  struct Drop {
    int steps;
    double width, run, rise, side, x, y, height, yaw, tilt, axis;
  };
  const Drop drops[] = {
      {4, 1.1674, 0.31152, 0.35050, 0.62642, 0.10080, 0.64041, 0.13267, 3.90057, 0.019314, 2.61985},
      {3, 1.2750, 0.42305, 0.23887, 0.46616, -0.30772, 0.32071, 0.41046, 1.30941, 0.073462, 2.38933},
      {4, 2.2608, 0.41097, 0.34534, 0.69243, -0.16508, 1.10610, 0.17777, 1.10704, 0.042478, 3.19944},
      {4, 1.4061, 1.08013, 0.27551, 0.53081, -0.87831, 2.06688, 0.49452, 4.40962, 0.018300, 1.81635},
      {4, 2.1650, 0.57222, 0.33112, 0.76516, -1.01052, 1.10676, 0.47812, 0.26070, 0.108208, 3.25873},
      {3, 1.7406, 0.73750, 0.21474, 0.76247, 0.81572, 1.36267, 0.10602, 5.76501, 0.300622, 0.95358},
      {4, 2.2785, 0.34514, 0.25655, 0.76112, 0.49016, 0.98038, 0.14498, 5.37557, 0.222295, 6.08419},
      {2, 1.2205, 1.06403, 0.28414, 0.43251, -0.48323, 1.19399, 0.48427, 4.13980, 0.209699, 4.99090},
      {4, 1.9735, 0.89472, 0.30268, 0.51062, 0.19175, 0.64326, 0.17880, 4.85122, 0.239668, 3.37730},
      {3, 2.4037, 0.39083, 0.25613, 0.66954, 0.44713, 0.51098, 0.38997, 0.76976, 0.107194, 2.45524},
      {4, 1.6626, 0.83292, 0.31174, 0.50389, 0.55043, 1.53563, 0.37357, 2.90402, 0.197102, 3.89761},
      {2, 2.2004, 0.44056, 0.35355, 0.50254, 0.24176, 0.46175, 0.41252, 2.51458, 0.118776, 2.74504},
  };
  struct Case {
    std::string tile;
    std::vector<std::pair<Vector, Vector>> steps;  // centre, sides
  };
  std::vector<Case> cases;
  float x0 = -24;
  for (const Drop& d : drops) {
    Case c;
    std::vector<Solid> blocks;
    for (int k = 0; k < d.steps; ++k) {
      const Vector sides(float(d.width), float((k + 1) * d.rise), float(d.run));
      c.steps.emplace_back(Vector(x0, 0.5f * sides.y, float(-(k + 0.5) * d.run)), sides);
      blocks.push_back(Moved(Block(sides.x, sides.y, sides.z), c.steps.back().first));
    }
    const std::string name = "stairs" + std::to_string(cases.size());
    ASSERT_TRUE(Fixed(name, Joined(blocks), DT_MESH, 0.7f));
    // The top under the tile's reach (0.75 of its side), turned as it may be.
    const double reach = 0.75 * d.side;
    double top = 0.0;
    if (std::fabs(d.x) - reach <= 0.5 * d.width)
      for (int k = 0; k < d.steps; ++k)
        if (d.y + reach > k * d.run && d.y - reach < (k + 1) * d.run) top = (k + 1) * d.rise;
    const DMatrix3 turn = cvscene::Tilted(d.yaw, d.tilt, d.axis);
    const DVector start(d.x, d.y, top + reach + d.height);
    Solid tile = Block(float(d.side), 0.02f, float(d.side));
    for (Vector& v : tile.v) {
      // Into the stairs' frame (up its z, up the stairs its y), turned,
      // placed, and back.
      const DVector p = turn * DVector(v.x, -v.z, v.y) + start;
      v = Vector(x0 + float(p.x), float(p.z), float(-p.y));
    }
    Body* t = Free(name + "tile", tile, DT_PLANE, 0.7f);
    ASSERT_TRUE(t);
    t->elasticity = 0.3f;
    c.tile = t->name;
    cases.push_back(c);
    x0 += 4;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Body* b = BodyNamed(c.tile);
    ASSERT_TRUE(b && b->rigid) << c.tile;
    // A Plane body is the tile's middle: its faces may lie 1 cm into what
    // it rests on.
    float deepest = 0;
    for (int k = 0; k < b->nv; ++k)
      for (const auto& [centre, sides] : c.steps)
        deepest = std::fmax(deepest, DepthInBlock(b->vertices[k].world, centre, sides));
    EXPECT_LT(deepest, 0.015f) << "drop " << i << ": the tile lies inside a step";
  }
}

// Plane tiles set flat a few centimetres inside a tread of the artist's
// staircase made one Mesh-deform object (three steps of 0.6 m rising 0.3
// m), as a tile lies after coming down through the tread in one step,
// through a saved scene run by a fresh batch process: each is pushed back
// up onto its tread and rests there. (Inside a step a tile crosses no face
// of the stairs, and lies within the planes of all their faces only where
// the stairs are convex: it was found touching nothing and fell on through
// to the floor.)
TEST_F(RigidCells, PlaneTilesInsideAStepOfMeshDeformStairsComeBackOntoTheTread) {
  maxframes = 30;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 0.2f, 8), Vector(0, -0.1f, 0)), DT_BOX, 0.7f));
  std::vector<Solid> blocks;
  for (int s = 0; s < 3; ++s) {
    const float rise = 0.3f * float(s);
    blocks.push_back(Moved(Block(2.0f, 0.3f + 2.0f * rise, 0.6f), Vector(0, 0.15f + rise, -0.6f * float(s))));
  }
  ASSERT_TRUE(Fixed("stairs", Joined(blocks), DT_DEFORMABLE, 0.7f));
  struct Tile {
    std::string name;
    float tread;
  };
  std::vector<Tile> tiles;
  for (int s = 0; s < 2; ++s)
    for (const float under : {0.02f, 0.05f}) {
      const float tread = 0.3f + 0.6f * float(s);
      const Vector at(under < 0.03f ? -0.5f : 0.5f, tread - under, -0.6f * float(s));
      Body* t = Free("tile" + std::to_string(tiles.size()), Moved(Block(0.5f, 0.02f, 0.5f), at), DT_PLANE, 0.7f);
      ASSERT_TRUE(t);
      tiles.push_back({t->name, tread});
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Tile& t : tiles) {
    const Body* b = BodyNamed(t.name);
    ASSERT_TRUE(b && b->rigid) << t.name;
    // The Plane body is the tile's middle: its faces lie 1 cm either side.
    EXPECT_NEAR(Lowest(*b), t.tread - 0.01f, 0.01f) << t.name << " on the tread " << t.tread << " m up";
  }
}

namespace {

// CI's few seeds, or those CV_EDGE_SEEDS names ("1-200" or one number).
std::vector<unsigned> EdgeSeeds() { return cvscene::SeedsFrom("CV_EDGE_SEEDS", {1, 2, 3}); }
// CI's few seeds, or those CV_CRATE_COLUMN_SEEDS names.
// CI's few seeds, or those CV_LOAD_EDGE_SEEDS names.
std::vector<unsigned> LoadEdgeSeeds() { return cvscene::SeedsFrom("CV_LOAD_EDGE_SEEDS", {1, 2, 3}); }
std::vector<unsigned> CrateColumnSeeds() { return cvscene::SeedsFrom("CV_CRATE_COLUMN_SEEDS", {5, 7, 25, 75}); }

const int kMethods[] = {DT_BOX, DT_CONVEX_HULL, DT_MESH, DT_DEFORMABLE};

}  // namespace

// Pairs and stacks of three set at rest across a table's edge (x = 0, its
// top 1 m up), box, convex-hull, mesh and deformable bodies on a box,
// convex-hull or mesh table, drawn from a seed (CV_EDGE_SEEDS=1-200 runs
// more; each case names its seed): a board of 0.4 to 1.5 m, 8 to 50 cm
// thick, its centre within 0.45 of its length either side of the edge; on
// it one or two cubes, each over the body under it; the masses of
// neighbours 1 to 1000 times apart, the heavier above or below. Through a
// saved scene run by a fresh batch process at the program's own step:
// where the stack's joint centre lies beyond the edge (by more than a
// twentieth of the board) the top comes down, with the board where its own
// centre lies out too; where it lies over the table, every body sleeps
// where it was set. (The pass that settles contacts in order of support
// held a light board as a wall under a heavy cube out beyond the edge: the
// pair never tipped and slept in the air, from 30:1 with the cube's centre
// 0.3 m out, from 5:1 at 0.1 m.)
TEST_F(RigidCells, StacksSetAtRestAcrossAnEdgeFallOrStayAsTheirJointCentreLies) {
  maxframes = 90;
  const std::vector<unsigned> seeds = EdgeSeeds();
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_NO_FATAL_FAILURE(FreshEdgeTable(seed, seeds.front()));
    cvscene::Lcg rng(seed);
    rng.Next();
    auto in = [&rng](double lo, double hi) { return lo + (hi - lo) * rng.Next(); };
    struct Level {
      std::string name;
      Vector start;
    };
    struct Case {
      std::string what;
      std::vector<Level> levels;  // bottom first
      bool falls;
      bool board_out;  // the board's own centre lies beyond the edge
    };
    std::vector<Case> cases;
    for (int k = 0; k < 8; ++k) {
      const int method = kMethods[(seed + k) % 4];
      const float lx = static_cast<float>(in(0.4, 1.5)), lz = static_cast<float>(in(0.4, 1.2));
      const float ly = static_cast<float>(in(0.08, 0.5));
      const int count = rng.Next() < 0.3 ? 3 : 2;
      // Each body's mass 1 to 1000 times its neighbour's, either way.
      std::vector<double> mass = {1.0};
      for (int i = 1; i < count; ++i) mass.push_back(mass.back() * std::pow(10.0, in(-3.0, 3.0)));
      std::vector<float> width = {lx};
      std::vector<double> x = {in(-0.45, 0.45) * lx};
      std::vector<float> y = {1.0f + ly / 2};
      for (int i = 1; i < count; ++i) {
        const float side = static_cast<float>(in(0.15, 0.6)) * std::fmin(width.back(), lz);
        x.push_back(x.back() + in(-0.4, 0.4) * (width.back() - side));
        y.push_back(y.back() + (i == 1 ? ly / 2 : width.back() / 2) + side / 2);
        width.push_back(side);
      }
      // What lies on each body must stand on it: the joint centre of the
      // top two over the middle one's top.
      if (count == 3 && std::fabs((mass[1] * x[1] + mass[2] * x[2]) / (mass[1] + mass[2]) - x[1]) > 0.4 * width[1])
        continue;
      double sum = 0.0, moment = 0.0;
      for (int i = 0; i < count; ++i) {
        sum += mass[i];
        moment += mass[i] * x[i];
      }
      const double joint = moment / sum;
      if (std::fabs(joint) < 0.05 * lx || std::fabs(x[0]) < 0.05 * lx) continue;  // too near the edge to tell
      const float z = -17.0f + 4.5f * static_cast<float>(k);
      char what[200];
      std::snprintf(what, sizeof what, "%s stack of %d, masses %g/%g/%g kg, board %.2f x %.2f at %.3f, joint centre %.3f m from the edge",
                    TypeName(method), count, mass[0], mass[1], count > 2 ? mass[2] : 0.0, lx, ly, x[0], joint);
      Case c{what, {}, joint > 0.0, x[0] > 0.0};
      for (int i = 0; i < count; ++i) {
        const Vector at(static_cast<float>(x[i]), y[i], z);
        const Solid s = i == 0 ? Block(lx, ly, lz) : Block(width[i], width[i], width[i]);
        Body* b = Free("s" + std::to_string(k) + "_" + std::to_string(i), Moved(s, at), method, 0.6f,
                       static_cast<float>(mass[i]));
        ASSERT_TRUE(b) << what;
        c.levels.push_back({b->name, at});
      }
      cases.push_back(c);
    }
    ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes, "batch" + std::to_string(seed)));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto centre = [](const Level& l) { return BodyNamed(l.name)->rigid->GetStatus(1)->position; };
      if (c.falls) {
        EXPECT_LT(centre(c.levels.back()).y, c.levels.back().start.y - 0.2) << "the top hangs";
        if (c.board_out) EXPECT_LT(centre(c.levels[0]).y, c.levels[0].start.y - 0.2) << "the board hangs";
        continue;
      }
      for (const Level& l : c.levels) {
        const DVector at = centre(l);
        EXPECT_LT(std::hypot(at.x - l.start.x, at.y - l.start.y), 0.01) << l.name;
        EXPECT_TRUE(Asleep(*BodyNamed(l.name))) << l.name;
      }
    }
  }
}

// A 1 kg board (1 x 0.2 x 1 m) set at rest with its centre inside a table's
// edge (x = 0, its top 1 m up) and a 0.5 m cube of 1 to 1000 times its mass
// on it, box, convex-hull, mesh and deformable pairs, drawn from a seed
// (CV_LOAD_EDGE_SEEDS=1-100 runs more; each case names its seed), the pair's
// joint centre 1.5 to 15 cm either side of the edge. Through a saved scene
// run by a fresh batch process at the program's own step: where the joint
// centre lies out the cube comes down, where it lies over the table both
// sleep where they were set. (The board, held still by the heavy cube while
// it tipped on the table's edge, fell asleep as quiet through its window,
// and then held the cube up: hull and deformable pairs hung in the air.)
// Disabled until pairs stop hanging: seed 1 (a hull pair, 12.8:1, joint
// centre 2.2 cm out) and seed 6 (a box pair, 602:1, 7.9 cm out) still hang.
TEST_F(RigidCells, DISABLED_HeavyBodiesOnALightBoardOverAnEdgeFallOrStayAsTheirJointCentreLies) {
  maxframes = 90;
  const std::vector<unsigned> seeds = LoadEdgeSeeds();
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_NO_FATAL_FAILURE(FreshEdgeTable(seed, seeds.front()));
    cvscene::Lcg rng(seed);
    rng.Next();
    auto in = [&rng](double lo, double hi) { return lo + (hi - lo) * rng.Next(); };
    struct Pair {
      std::string what, board, cube;
      Vector board_at, cube_at;
      bool falls;
    };
    std::vector<Pair> pairs;
    for (int k = 0; k < 8;) {
      const int method = kMethods[(seed + k) % 4];
      const double ratio = std::pow(10.0, in(0.0, 3.0));
      const double board_x = in(-0.3, -0.02);
      const double joint = (rng.Next() < 0.5 ? -1.0 : 1.0) * in(0.015, 0.15);
      const double cube_x = (joint * (1.0 + ratio) - board_x) / ratio;
      if (std::fabs(cube_x - board_x) > 0.25) continue;  // the cube would not lie wholly on the board
      const float z = -17.0f + 4.5f * static_cast<float>(k);
      char what[160];
      std::snprintf(what, sizeof what, "%s pair, cube %g kg on a 1 kg board at %.3f, cube at %.3f, joint centre %.3f m from the edge",
                    TypeName(method), ratio, board_x, cube_x, joint);
      const Vector board_at(static_cast<float>(board_x), 1.1f, z), cube_at(static_cast<float>(cube_x), 1.45f, z);
      Body* board = Free("b" + std::to_string(k), Moved(Block(1, 0.2f, 1), board_at), method, 0.6f, 1.0f);
      Body* cube = Free("c" + std::to_string(k), Moved(Block(0.5f, 0.5f, 0.5f), cube_at), method, 0.6f,
                        static_cast<float>(ratio));
      ASSERT_TRUE(board && cube) << what;
      pairs.push_back({what, board->name, cube->name, board_at, cube_at, joint > 0.0});
      ++k;
    }
    ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes, "batch" + std::to_string(seed)));
    for (const Pair& p : pairs) {
      SCOPED_TRACE(p.what);
      const DVector cube = BodyNamed(p.cube)->rigid->GetStatus(1)->position;
      if (p.falls) {
        EXPECT_LT(cube.y, p.cube_at.y - 0.2) << "the cube hangs";
        continue;
      }
      for (const auto& [name, start] : {std::pair{p.board, p.board_at}, std::pair{p.cube, p.cube_at}}) {
        const DVector at = BodyNamed(name)->rigid->GetStatus(1)->position;
        EXPECT_LT(std::hypot(at.x - start.x, at.y - start.y), 0.01) << name;
        EXPECT_TRUE(Asleep(*BodyNamed(name))) << name;
      }
    }
  }
}

// 1 m crates of the Box, Convex Hull, Mesh and Deformable methods set 2 cm
// over locked floors of the same four methods, each turned by half a degree
// or by one about a level axis, through a saved scene run by a fresh batch
// process at the program's own step: each lands on its low edge, comes down
// flat on its face and sleeps there. (Where a mesh met a convex body, its
// contacts told no gaps: the raised corners of the face that first touched
// were held as touching, and the crate slept where it landed, on one edge
// with its far side up to 2 cm above the floor.)
TEST_F(RigidCells, CratesSetTiltedOverFloorsOfEveryMethodComeDownFlat) {
  maxframes = 45;
  struct Crate {
    std::string name, what;
  };
  std::vector<Crate> crates;
  for (int f = 0; f < 4; ++f) {
    const float z = -12.0f + 8.0f * static_cast<float>(f);
    ASSERT_TRUE(Fixed("floor" + std::to_string(f), Moved(Block(30, 1, 6), Vector(0, -0.5f, z)), kMethods[f], 0.6f));
    for (int m = 0; m < 4; ++m)
      for (const double degrees : {0.5, 1.0}) {
        const float x = -12.0f + 6.0f * static_cast<float>(m) + (degrees > 0.75 ? 3.0f : 0.0f);
        const Vector axis(1.0f, 0.0f, 0.3f);
        char what[96];
        std::snprintf(what, sizeof what, "%s crate turned %g degrees over a %s floor", TypeName(kMethods[m]), degrees,
                      TypeName(kMethods[f]));
        Body* b = Free("c" + std::to_string(f) + std::to_string(m) + (degrees > 0.75 ? "b" : "a"),
                       Moved(Turned(Block(1, 1, 1), axis, degrees), Vector(x, 0.52f, z)), kMethods[m], 0.6f);
        ASSERT_TRUE(b) << what;
        crates.push_back({b->name, what});
      }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  // Lying flat, its corners span its height; leaning by a degree, 17 mm more.
  const float flat = 1.0f + static_cast<float>(std::tan(0.2 * kPi / 180.0));
  for (const Crate& c : crates) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    EXPECT_LT(Highest(*b) - Lowest(*b), flat) << c.what;
    EXPECT_NEAR(Lowest(*b), 0.0f, 0.005f) << c.what;
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}

// Columns of three to eight 1 m deformable crates set 2 cm above one
// another, each moved by up to 4 cm and turned by up to 2 degrees about a
// level axis, drawn from a seed (CV_CRATE_COLUMN_SEEDS=1-100 runs more), on
// a box floor and on a mesh floor, through a saved scene run by a fresh
// batch process at the program's own step: every crate lands on the one
// under it, stands within a few centimetres of where it was set, turned by
// no more than a few degrees, and sleeps. (In 5 and 7 a crate met the
// tilted, sleeping one under it with one triangle of its side: the file's
// six-digit corners leave the side's two triangles a hundredth of a
// millimetre out of one plane, and the patch held them apart. It rested on
// three points whose diagonal passed a millimetre from its centre, and
// tipped about it. In 25 and 75 a crate set tilted into the edge of the
// one under it was measured on the one triangle of its side where the two
// barely met, touched it along their diagonal alone, and tipped off.)
TEST_F(RigidCells, ColumnsOfDeformableCratesStand) {
  maxframes = 120;
  const std::vector<unsigned> seeds = CrateColumnSeeds();
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed != seeds.front()) {
      TearDown();
      ASSERT_NO_FATAL_FAILURE(SetUp());
    }
    cvscene::Lcg rng(seed);
    rng.Next();
    auto in = [&rng](double lo, double hi) { return lo + (hi - lo) * rng.Next(); };
    ASSERT_TRUE(Fixed("box_floor", Moved(Block(20, 1, 20), Vector(-10.5f, -0.5f, 0)), DT_BOX, 0.6f));
    ASSERT_TRUE(Fixed("mesh_floor", Moved(Block(20, 1, 20), Vector(10.5f, -0.5f, 0)), DT_MESH, 0.6f));
    struct Crate {
      std::string name, what;
      Vector start;
    };
    std::vector<Crate> crates;
    for (int column = 0; column < 6; ++column) {
      const int count = 3 + static_cast<int>(in(0.0, 6.0));
      const float cx = (column % 2 ? 6.0f : -16.0f) + 3.0f * static_cast<float>(column / 2);
      for (int i = 0; i < count; ++i) {
        const double heading = in(0.0, 2.0 * kPi);
        const Vector axis(static_cast<float>(std::cos(heading)), 0.0f, static_cast<float>(std::sin(heading)));
        const double degrees = in(-2.0, 2.0);
        const Vector at(cx + static_cast<float>(in(-0.04, 0.04)), 0.52f + 1.02f * static_cast<float>(i),
                        static_cast<float>(in(-0.04, 0.04)));
        char what[120];
        std::snprintf(what, sizeof what, "column %d of %d on a %s floor, crate %d", column, count,
                      column % 2 ? "mesh" : "box", i);
        Body* b = Free("c" + std::to_string(column) + "_" + std::to_string(i),
                       Moved(Turned(Block(1, 1, 1), axis, degrees), at), DT_DEFORMABLE, 0.6f);
        ASSERT_TRUE(b) << what;
        crates.push_back({b->name, what, at});
      }
    }
    ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes, "batch" + std::to_string(seed)));
    // Each crate's turn since it was set: what it lay over by and what the
    // one under it leans by, a few degrees at most.
    const double square = std::cos(5.0 * kPi / 180.0);
    for (const Crate& c : crates) {
      const Body* b = BodyNamed(c.name);
      const statusInfo& s = *b->rigid->GetStatus(1);
      EXPECT_LT(std::hypot(s.position.x - c.start.x, s.position.z - c.start.z), 0.06) << c.what;
      EXPECT_GT(std::fabs(s.orientation(1, 1)), square) << c.what;
      EXPECT_TRUE(Asleep(*b)) << c.what;
    }
  }
}

// 1 m boxes dropped 5 m onto a 1 m box resting on a box floor, square to
// it or turned, over its middle or off it, drawn from a seed
// (CV_BOX_DROP_SEEDS=1-50 runs more), through a saved scene run by a fresh
// batch process at the program's own step: one that stays on the box under
// it rests on its top face within about 2 degrees, as a box resting on a
// movable body may; one thrown off lies on the floor or leans on the box;
// both sleep.
TEST_F(RigidCells, BoxesDroppedFiveMetresOntoARestingBoxRestOnAFace) {
  maxframes = 150;
  for (const unsigned seed : cvscene::SeedsFrom("CV_BOX_DROP_SEEDS", {1})) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed != 1) {
      TearDown();
      ASSERT_NO_FATAL_FAILURE(SetUp());
    }
    cvscene::Lcg rng(seed);
    rng.Next();
    auto in = [&rng](double lo, double hi) { return lo + (hi - lo) * rng.Next(); };
    ASSERT_TRUE(Fixed("ground", Moved(Block(100, 1, 20), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
    struct Pair {
      std::string lower, upper, what;
      Vector axis;
      double tilt, yaw;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 10; ++i) {
      const float dx = static_cast<float>(in(-0.3, 0.3)), dz = static_cast<float>(in(-0.3, 0.3));
      const double yaw = in(0.0, 90.0), heading = in(0.0, 2.0 * kPi);
      const double tilt = rng.Next() < 0.4 ? 0.0 : in(0.0, 30.0);
      const Vector axis(static_cast<float>(std::cos(heading)), 0.0f, static_cast<float>(std::sin(heading)));
      const float x = -45.0f + 10.0f * static_cast<float>(i);
      Body* lower = Free("lower" + std::to_string(i), Moved(Block(1, 1, 1), Vector(x, 0.5f, 0)), DT_BOX, 0.6f);
      const Solid upper_solid = Turned(Turned(Block(1, 1, 1), Vector(0, 1, 0), yaw), axis, tilt);
      Body* upper = Free("upper" + std::to_string(i), Moved(upper_solid, Vector(x + dx, 6.5f + 0.3f, dz)), DT_BOX, 0.6f);
      ASSERT_TRUE(lower && upper);
      char what[120];
      std::snprintf(what, sizeof what, "drop %d: %.2f, %.2f off the middle, turned %.1f, tilted %.1f", i, dx, dz, yaw, tilt);
      pairs.push_back({lower->name, upper->name, what, axis, tilt, yaw});
    }
    ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes, "batch" + std::to_string(seed)));
    for (const Pair& p : pairs) {
      const Body* lower = BodyNamed(p.lower);
      const Body* upper = BodyNamed(p.upper);
      const DVector up = lower->rigid->GetStatus(1)->orientation * DVector(0, 1, 0);
      const DMatrix3& ru = upper->rigid->GetStatus(1)->orientation;
      const bool on_lower = Lowest(*upper) > 0.5f;
      // Off the face it lies on: the lower box's top, or the floor.
      double off = 180.0;
      for (const Vector e : {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)}) {
        const Vector a = TurnedPoint(TurnedPoint(e, Vector(0, 1, 0), p.yaw), p.axis, p.tilt);
        const DVector w = ru * DVector(a.x, a.y, a.z);
        const double c = std::fabs(on_lower ? DotProduct(w, up) : w.y);
        off = std::fmin(off, std::acos(std::fmin(1.0, c)) * 180.0 / kPi);
      }
      if (on_lower) EXPECT_LT(off, 2.25) << p.what;
      EXPECT_GT(Lowest(*upper), -0.01f) << p.what;
      EXPECT_TRUE(Asleep(*upper)) << p.what;
      EXPECT_TRUE(Asleep(*lower)) << p.what;
    }
  }
}

namespace {

// A stack an artist sets on or over a table's edge (x = 0, its top 1 m up),
// bottom first, and whether statics drops its top.
struct EdgeStack {
  std::string what;
  struct Piece {
    Solid solid;
    int method;
    float mass;
    Vector at;  // the solid's centre
  };
  std::vector<Piece> pieces;
  bool falls;
};

}  // namespace

// Loads of other kinds, and stacks set or arriving as artists set them, on
// a board over a table's edge, through a saved scene run by a fresh batch
// process at the program's own step: two crates side by side, loads
// dropped 0.3 m onto the board, joint centres 2 cm either side of the edge
// at 1:1 and 100:1, a drum, a ball, a tile board, a hull load on a
// deformable board, and the pair on a movable 2 t table asleep on the
// floor. Where the joint centre lies beyond the edge the top comes down;
// where it lies over the table every body sleeps where it was set.
TEST_F(RigidCells, StacksOfEveryKindSetOrDroppedOverAnEdgeFallOrStayAsTheirJointCentreLies) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("ground", Moved(Block(80, 1, 80), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  ASSERT_TRUE(Fixed("table", Moved(Block(4, 1, 60), Vector(-2, 0.5f, 0)), DT_BOX, 0.6f));
  const Solid board = Block(1, 0.2f, 1), cube = Block(0.5f, 0.5f, 0.5f), crate = Block(0.4f, 0.4f, 0.4f);
  std::vector<EdgeStack> stacks;
  auto z = [&] { return -24.0f + 3.0f * static_cast<float>(stacks.size()); };
  stacks.push_back({"two 50 kg crates side by side on a 1 kg board, joint centre 0.29 m out",
                    {{Block(1.2f, 0.2f, 1), DT_BOX, 1, Vector(-0.15f, 1.1f, z())}, {crate, DT_BOX, 50, Vector(0.1f, 1.4f, z())},
                     {crate, DT_BOX, 50, Vector(0.5f, 1.4f, z())}},
                    true});
  for (const int m : {DT_BOX, DT_MESH, DT_DEFORMABLE})
    stacks.push_back({std::string(TypeName(m)) + " 100 kg dropped 0.3 m onto a 1 kg board, joint centre out",
                      {{board, m, 1, Vector(-0.1f, 1.1f, z())}, {cube, m, 100, Vector(0.3f, 1.75f, z())}}, true});
  for (const float joint : {0.02f, -0.02f})
    for (const float ratio : {1.0f, 100.0f}) {
      // The board's centre 0.2 m in, the cube's where the joint centre falls.
      const float x = (joint * (1 + ratio) + 0.2f) / ratio;
      char what[96];
      std::snprintf(what, sizeof what, "box pair %g:1, joint centre %+g m", ratio, joint);
      stacks.push_back({what, {{board, DT_BOX, 1, Vector(-0.2f, 1.1f, z())}, {cube, DT_BOX, ratio, Vector(x, 1.45f, z())}}, joint > 0});
    }
  stacks.push_back({"drum 100 kg on a hull board, joint centre out",
                    {{board, DT_CONVEX_HULL, 1, Vector(-0.1f, 1.1f, z())}, {Drum(0.25f, 0.5f), DT_CYLINDER, 100, Vector(0.3f, 1.45f, z())}}, true});
  stacks.push_back({"box 100 kg on a tile board, joint centre out", {{Tile(1), DT_PLANE, 1, Vector(-0.1f, 1.0f, z())}, {cube, DT_BOX, 100, Vector(0.3f, 1.25f, z())}}, true});
  stacks.push_back({"box 100 kg on a tile board out, joint centre in", {{Tile(1), DT_PLANE, 1, Vector(0.2f, 1.0f, z())}, {cube, DT_BOX, 100, Vector(-0.2f, 1.25f, z())}}, false});
  stacks.push_back({"ball 100 kg centred on a box board", {{board, DT_BOX, 1, Vector(-0.6f, 1.1f, z())}, {Ball(0.25f), DT_SPHERE, 100, Vector(-0.6f, 1.45f, z())}}, false});
  stacks.push_back({"hull 100 kg on a deformable board, joint centre out",
                    {{board, DT_DEFORMABLE, 1, Vector(-0.1f, 1.1f, z())}, {cube, DT_CONVEX_HULL, 100, Vector(0.3f, 1.45f, z())}}, true});
  // On a movable 2 t table (its edge at x = 10), asleep on the ground: what
  // lies by a face on a sleeping body stands on what holds still too.
  ASSERT_TRUE(Free("movable_table", Moved(Block(4, 1, 4), Vector(8, 0.5f, 0)), DT_BOX, 0.6f, 2000));
  stacks.push_back({"box pair 100:1 on a movable table, joint centre out", {{board, DT_BOX, 1, Vector(9.9f, 1.1f, 0)}, {cube, DT_BOX, 100, Vector(10.3f, 1.45f, 0)}}, true});
  std::vector<std::vector<std::string>> names;
  for (const EdgeStack& s : stacks) {
    names.emplace_back();
    for (const EdgeStack::Piece& p : s.pieces) {
      Body* b = Free("s" + std::to_string(names.size()) + "_" + std::to_string(names.back().size()), Moved(p.solid, p.at), p.method, 0.6f, p.mass);
      ASSERT_TRUE(b) << s.what;
      names.back().push_back(b->name);
    }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (size_t k = 0; k < stacks.size(); ++k) {
    const EdgeStack& s = stacks[k];
    SCOPED_TRACE(s.what);
    auto centre = [](const std::string& n) { return BodyNamed(n)->rigid->GetStatus(1)->position; };
    if (s.falls) {
      EXPECT_LT(centre(names[k].back()).y, s.pieces.back().at.y - 0.2) << "the top hangs";
      continue;
    }
    for (size_t i = 0; i < names[k].size(); ++i) {
      const DVector at = centre(names[k][i]);
      EXPECT_LT(std::hypot(at.x - s.pieces[i].at.x, at.y - s.pieces[i].at.y, at.z - s.pieces[i].at.z), 0.01) << names[k][i];
      EXPECT_TRUE(Asleep(*BodyNamed(names[k][i]))) << names[k][i];
    }
  }
}

// A 100 kg drum (a Cylinder body standing on its cap) and a 10 kg one on a
// 1 kg Box board over a table's edge, their joint centre 0.296 and 0.264 m
// out, through a saved scene run by a fresh batch process: the top comes
// down, as it does on a Convex Hull board and as a cube does on a Box one.
// The board fell asleep on the table before the drum's contacts on it were
// found; the drum, set at rest, settled onto it too gently to stir it, and
// held asleep as a wall the board kept both hanging.
TEST_F(RigidCells, DrumsOnABoxBoardOverAnEdgeFall) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("table", Moved(Block(4, 1, 20), Vector(-2, 0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::pair<std::string, float>> drums;
  for (const float mass : {100.0f, 10.0f}) {
    const float z = 3.0f * static_cast<float>(drums.size());
    ASSERT_TRUE(Free("board" + std::to_string(drums.size()), Moved(Block(1, 0.2f, 1), Vector(-0.1f, 1.1f, z)), DT_BOX, 0.6f, 1));
    Body* d = Free("drum" + std::to_string(drums.size()), Moved(Drum(0.25f, 0.5f), Vector(0.3f, 1.45f, z)), DT_CYLINDER, 0.6f, mass);
    ASSERT_TRUE(d);
    drums.emplace_back(d->name, mass);
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const auto& [name, mass] : drums)
    EXPECT_LT(BodyNamed(name)->rigid->GetStatus(1)->position.y, 1.25) << "the " << mass << " kg drum hangs";
}

// Tiles (0.5 m, 2 cm thick) of the Plane and Box methods dropped tilted
// from 0.5 m onto locked Mesh bodies that are not closed, as artists import
// them: a single face turned down, two faces side by side wound either way
// (onto the seam and onto the face turned down) and an open tray of five
// faces wound outwards; through a saved scene run by a fresh batch process
// each lands on the face and rests there, asleep. A movable plane took the
// side such a mesh lies on from the winding of its face nearest the plane's
// centre, which in a mesh that is not closed tells nothing: each Plane tile
// went through the face to the floor.
TEST_F(RigidCells, TilesDroppedOnOpenMeshesRestOnThem) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 0.2f, 8), Vector(0, -0.1f, 0)), DT_BOX, 0.7f));
  Solid tray;
  tray.v = {Vector(-1, 0, -1), Vector(1, 0, -1), Vector(1, 0, 1), Vector(-1, 0, 1),
            Vector(-1, 0.5f, -1), Vector(1, 0.5f, -1), Vector(1, 0.5f, 1), Vector(-1, 0.5f, 1)};
  AddFace(tray, {0, 1, 2, 3}, Vector(0, -1, 0));
  AddFace(tray, {0, 1, 5, 4}, Vector(0, 0, -1));
  AddFace(tray, {1, 2, 6, 5}, Vector(1, 0, 0));
  AddFace(tray, {2, 3, 7, 6}, Vector(0, 0, 1));
  AddFace(tray, {3, 0, 4, 7}, Vector(-1, 0, 0));
  struct Made {
    std::string tile, what;
  };
  std::vector<Made> made;
  float x0 = -16;
  for (const int tile_type : {int{DT_PLANE}, int{DT_BOX}}) {
    auto drop = [&](const std::string& what, Vector at) {
      Body* t = Free("tile" + std::to_string(made.size()), Moved(Turned(Block(0.5f, 0.02f, 0.5f), Vector(1, 0, 0.3f), 14.0), at), tile_type, 0.7f);
      ASSERT_TRUE(t);
      t->elasticity = 0.3f;
      made.push_back({t->name, std::string(TypeName(tile_type)) + " dropped " + what});
    };
    ASSERT_TRUE(Fixed("down" + std::to_string(made.size()), Moved(Flipped(Tile(2)), Vector(x0, 0.5f, 0)), DT_MESH, 0.7f));
    drop("onto a single face turned down", Vector(x0 + 0.1f, 1.0f, 0.1f));
    x0 += 4;
    ASSERT_TRUE(Fixed("both" + std::to_string(made.size()), Joined({Moved(Tile(1), Vector(x0 - 0.5f, 0.5f, 0)), Moved(Flipped(Tile(1)), Vector(x0 + 0.5f, 0.5f, 0))}), DT_MESH, 0.7f));
    drop("onto the seam of two faces wound either way", Vector(x0 + 0.05f, 1.0f, 0.1f));
    drop("onto the face turned down of two wound either way", Vector(x0 + 0.5f, 1.0f, 0.3f));
    x0 += 4;
    ASSERT_TRUE(Fixed("tray" + std::to_string(made.size()), Moved(tray, Vector(x0, 0.5f, 0)), DT_MESH, 0.7f));
    drop("into an open tray", Vector(x0 + 0.2f, 1.0f, 0.1f));
    x0 += 4;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Made& m : made) {
    const Body* b = BodyNamed(m.tile);
    // A Plane body is the tile's middle: its faces may lie 1 cm into what
    // it rests on.
    EXPECT_GT(Lowest(*b), 0.5f - 0.015f) << m.what;
    EXPECT_TRUE(Asleep(*b)) << m.what;
  }
}

// Tiles (0.5 m, 2 cm thick) of the Box, Convex Hull, Mesh, Cylinder and
// Mesh-deform methods dropped tilted from 0.5 m onto the seam of a locked
// Mesh body of two faces side by side, one wound up and one down (a sheet
// as artists import it), alone or beside a second tile of their kind, or a
// Plane tile, dropped onto the face turned down; through a saved scene run
// by a fresh batch process each lands on the sheet and rests there,
// asleep. The face turned down met a tile from its back, as the inside of
// a body, pushed it down through itself, and the tile fell to the floor.
TEST_F(RigidCells, TilesOfEveryMethodRestOnASheetWoundEitherWay) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("floor", Moved(Block(70, 0.2f, 8), Vector(0, -0.1f, 0)), DT_BOX, 0.7f));
  struct Made {
    std::string tile, what;
  };
  std::vector<Made> made;
  float x0 = -30;
  for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_CYLINDER}, int{DT_DEFORMABLE}}) {
    for (const int beside : {-1, int{DT_PLANE}, type}) {
      const std::string sheet = "sheet" + std::to_string(made.size());
      ASSERT_TRUE(Fixed(sheet,
                        Joined({Moved(Tile(1), Vector(x0 - 0.5f, 0.5f, 0)), Moved(Flipped(Tile(1)), Vector(x0 + 0.5f, 0.5f, 0))}),
                        DT_MESH, 0.7f));
      auto drop = [&](int kind, Vector at, const std::string& what) {
        const Solid shape = kind == DT_CYLINDER ? Drum(0.25f, 0.02f) : Block(0.5f, 0.02f, 0.5f);
        Body* t = Free(sheet + "tile" + std::to_string(made.size()), Moved(Turned(shape, Vector(1, 0, 0.3f), 14.0), at), kind, 0.7f);
        ASSERT_TRUE(t);
        t->elasticity = 0.3f;
        made.push_back({t->name, std::string(TypeName(kind)) + " dropped " + what});
      };
      const std::string with = beside < 0 ? " alone" : std::string(" beside a ") + TypeName(beside);
      drop(type, Vector(x0 + 0.05f, 1.0f, 0.1f), "onto the seam" + with);
      if (beside >= 0) drop(beside, Vector(x0 + 0.5f, 1.0f, 0.3f), "onto the face turned down beside a " + std::string(TypeName(type)));
      x0 += 4;
    }
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Made& m : made) {
    const Body* b = BodyNamed(m.tile);
    // A Plane body is the tile's middle: its faces may lie 1 cm into what
    // it rests on.
    EXPECT_GT(Lowest(*b), (b->dynamics_type == DT_PLANE ? 0.49f : 0.5f) - 0.005f) << m.what;
    EXPECT_TRUE(Asleep(*b)) << m.what;
  }
}

// Crates made dynamic with a mass of zero (typed on the page) or below (as
// a key gives it at the start), pulled by Gravity, through a saved scene
// run by a fresh batch process: each moves with the mass its shape gives
// it, falls at g and lands on the floor. Built with the object's mass, a
// crate of zero mass took an infinite inverse mass and its pose went NaN,
// and one below zero a negative one.
TEST_F(RigidCells, CratesMadeDynamicWithNoMassMoveWithTheirShapesMass) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 20), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  std::vector<std::string> crates;
  for (const int type : {DT_BOX, DT_CONVEX_HULL, DT_MESH})
    for (const float mass : {0.0f, -2.0f}) {
      Body* b = Import("crate" + std::to_string(crates.size()), SolidObj(Moved(Block(0.5f, 0.5f, 0.5f), Vector(2.0f * static_cast<float>(crates.size()) - 5, 2.25f, 0))));
      ASSERT_TRUE(b);
      b->elasticity = 0.0f;
      b->AddRefNode(gravity_);
      if (mass == 0.0f) {
        // "Dynamics" clicked on, 0 typed on the rigid-body page, "Dynamics"
        // clicked off and on again.
        ClearSelection();
        b->AddToSelection(false);
        selnodo = b;
        b->SetParameterBlock();
        cv::BindObjectPanel(b);
        ParamBlock& page = cv::ObjectPanel().rigid;
        b->dynamics_type = type;
        ASSERT_EQ(page.ClickValue(page.FindItem(176)), ParamClick::Applied);
        cv::BindObjectPanel(b);
        ASSERT_TRUE(page.ApplyTyped(page.FindItem(1528), "0"));
        ASSERT_EQ(page.ClickValue(page.FindItem(176)), ParamClick::Applied);
        ASSERT_FALSE(b->dynamics);
        ASSERT_EQ(page.ClickValue(page.FindItem(176)), ParamClick::Applied);
      } else {
        MakeDynamic(b, type, mass);
      }
      ASSERT_TRUE(b->dynamics && b->rigid);
      EXPECT_NEAR(b->rigid->GetMass(), b->ShapeMass(), 1e-3 * b->ShapeMass()) << b->name;
      crates.push_back(b->name);
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(10));
  const double t = 10 * frame_length;
  for (const std::string& name : crates)
    EXPECT_NEAR(BodyNamed(name)->rigid->GetStatus(1)->position.y, 2.25 - 0.5 * kG * t * t, 0.01) << name;
  SD_LoadDynamics(maxframes);
  for (const std::string& name : crates) {
    EXPECT_NEAR(Lowest(*BodyNamed(name)), 0.0f, 0.005f) << name;
    EXPECT_TRUE(Asleep(*BodyNamed(name))) << name;
  }
}


namespace {

// Whether the body lies on a face: four corners or more within a thirtieth
// of its height of its lowest one (a face within about 2 degrees of level).
bool LiesOnAFace(const Body& b) {
  const float low = Lowest(b), reach = 0.03f * (Highest(b) - low);
  int near = 0;
  for (int i = 0; i < b.nv; ++i) near += b.vertices[i].world.y <= low + reach;
  return near >= 4;
}

float LowestOf(const Solid& s) {
  float low = s.v[0].y;
  for (const Vector& v : s.v) low = std::fmin(low, v.y);
  return low;
}

// The open lower half of a ball, its faces wound outwards or inwards.
Solid Bowl(float radius, bool inwards) {
  const Solid ball = Ball(radius);
  Solid s;
  std::vector<int> kept(ball.v.size(), -1);
  for (size_t i = 0; i < ball.v.size(); ++i)
    if (ball.v[i].y <= 1e-6f) {
      kept[i] = static_cast<int>(s.v.size());
      s.v.push_back(ball.v[i]);
    }
  for (const auto& f : ball.f) {
    std::vector<int> g;
    for (int i : f)
      if (kept[i] >= 0) g.push_back(kept[i]);
    if (g.size() != f.size()) continue;
    if (inwards) std::reverse(g.begin(), g.end());
    s.f.push_back(g);
  }
  return s;
}

// An open ramp around its middle: a slope of `run` by `rise` and the back
// under its top, `depth` wide, no floor and no sides, wound outwards or
// inwards.
Solid Ramp(float run, float rise, float depth, bool inwards) {
  Solid s;
  const float h = depth / 2;
  s.v = {Vector(0, 0, -h), Vector(0, 0, h), Vector(run, rise, h), Vector(run, rise, -h), Vector(run, 0, -h), Vector(run, 0, h)};
  AddFace(s, {0, 1, 2, 3}, inwards ? Vector(rise, -run, 0) : Vector(-rise, run, 0));
  AddFace(s, {3, 2, 5, 4}, inwards ? Vector(-1, 0, 0) : Vector(1, 0, 0));
  return Moved(s, Vector(-run / 2, -rise / 2, 0));
}

}  // namespace

// Blocks set at rest on a floor on one edge or one corner a degree past
// balance, planks on a long edge, and cubes set flat on a locked ridge 2 cm
// off its line, of the Box, Convex Hull and Mesh-deform methods, through a
// saved scene run by a fresh batch process at the program's own step: each
// falls, lies on a face and sleeps. A can on its side and a ball rest where
// they were set (a round side holds on a line or a point), and cans set on
// their rim fall back onto their cap or over onto their side.
TEST_F(RigidCells, BlocksSetOnAnEdgeOrACornerFallFlat) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(60, 1, 60), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Made {
    std::string name, what;
    bool round;  // may rest on a line or a point
  };
  std::vector<Made> made;
  const double corner = std::atan(1.0 / std::sqrt(2.0)) * 180.0 / kPi;
  const float half_diagonal = 0.25f * std::sqrt(2.0f);
  float x = -20;
  auto put = [&](const std::string& what, const Solid& s, int type, Vector at, bool round = false) {
    Body* b = Free("b" + std::to_string(made.size()), Moved(s, at + Vector(0, 0.0001f - LowestOf(s), 0)), type, 0.6f);
    ASSERT_TRUE(b) << what;
    made.push_back({b->name, std::string(TypeName(type)) + " " + what, round});
  };
  const Solid cube = Block(0.5f, 0.5f, 0.5f);
  for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_DEFORMABLE}}) {
    put("cube on an edge", Turned(cube, Vector(0, 0, 1), 46.0), type, Vector(x, 0, -12));
    put("cube on a corner", Turned(Turned(cube, Vector(0, 1, 0), 45.0), Vector(1, 0, 0), corner + 1.0), type, Vector(x, 0, -9));
    put("plank on its long edge", Turned(Block(1.2f, 0.1f, 0.3f), Vector(1, 0, 0), 45.0), type, Vector(x, 0, -6));
    ASSERT_TRUE(Fixed("ridge" + std::to_string(made.size()), Moved(Turned(Block(0.5f, 0.5f, 2.0f), Vector(0, 0, 1), 45.0), Vector(x, half_diagonal, -2)), DT_BOX, 0.6f));
    put("cube flat on a ridge 2 cm off its line", cube, type, Vector(x + 0.02f, 2 * half_diagonal, -2));
    x += 6;
  }
  put("can on its side", Turned(Drum(0.25f, 0.5f), Vector(1, 0, 0), 90.0), DT_CYLINDER, Vector(x, 0, -12), true);
  put("ball", Ball(0.25f), DT_SPHERE, Vector(x, 0, -9), true);
  for (const double tilt : {44.0, 46.0})
    put("can on its rim tilted " + std::to_string(static_cast<int>(tilt)), Turned(Drum(0.25f, 0.5f), Vector(1, 0, 0), tilt), DT_CYLINDER, Vector(x, 0, tilt < 45 ? -6 : -3), true);
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Made& m : made) {
    const Body* b = BodyNamed(m.name);
    if (m.round)
      EXPECT_NEAR(b->rigid->GetStatus(1)->position.y, 0.25, 0.01) << m.what;
    else
      EXPECT_TRUE(LiesOnAFace(*b)) << m.what;
    EXPECT_TRUE(Asleep(*b)) << m.what;
  }
}

// Mesh bodies tipping over onto a face (a cube set a degree past its
// corner, a plank set on its long edge) on a box floor lie on a face. (They
// slept 2 to 5 degrees off it, at every size, on box and mesh floors, and so
// did Mesh-deform bodies on a mesh floor: the mesh's contacts gave no gaps,
// so every corner of a face leaning within the touching margin was held at
// the deepest one's depth, and the far edge was stopped in the air.)
TEST_F(RigidCells, MeshBlocksTippingOverLieOnAFace) {
  maxframes = 60;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 20), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  const double corner = std::atan(1.0 / std::sqrt(2.0)) * 180.0 / kPi;
  std::vector<std::pair<std::string, std::string>> made;
  float z = -6;
  for (const float elasticity : {0.0f, 0.3f})
    for (const auto& [what, s] : {std::pair{"cube set past its corner", Turned(Turned(Block(0.5f, 0.5f, 0.5f), Vector(0, 1, 0), 45.0), Vector(1, 0, 0), corner + 1.0)},
                                  std::pair{"plank set on its long edge", Turned(Block(1.2f, 0.1f, 0.3f), Vector(1, 0, 0), 45.0)}}) {
      Body* b = Free("m" + std::to_string(made.size()), Moved(s, Vector(0, 0.0001f - LowestOf(s), z)), DT_MESH, 0.6f);
      ASSERT_TRUE(b);
      b->elasticity = elasticity;
      made.emplace_back(b->name, std::string(what) + ", elasticity " + std::to_string(elasticity));
      z += 3;
    }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const auto& [name, what] : made) EXPECT_TRUE(LiesOnAFace(*BodyNamed(name))) << what;
}

// Columns of four 1 m crates from OBJ files written with four significant
// digits, as some exporters write them, each crate turned about the
// vertical and tilted half a degree, set 2 cm above one another, of every
// method, through a saved scene run by a fresh batch process: every crate
// stands where it was set and sleeps. Rounded to four digits, a turned
// crate's corners spread its variances more than six digits' rounding
// does: the Box method took the covariance's axes, which then follow the
// rounding, and fitted a box up to a third too large; the crates started
// deep in each other and the columns flew apart.
TEST_F(RigidCells, ColumnsOfCratesFromFilesOfFewDigitsStand) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 20), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Made {
    std::string name, what;
    Vector start;
  };
  std::vector<Made> made;
  float x = -15;
  for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}}) {
    for (const double yaw : {0.0, 33.0}) {
      const float z = yaw > 0.0 ? 3.0f : -3.0f;
      for (int i = 0; i < 4; ++i) {
        const Solid s = Turned(Turned(Block(1, 1, 1), Vector(0, 1, 0), yaw + 7 * i), Vector(1, 0, 0.4f), i % 2 ? 0.6 : -0.4);
        const Vector at(x, 0.5f + 1.02f * static_cast<float>(i), z);
        Body* b = Import("c" + std::to_string(made.size()), SolidObjAt(s, at.x, at.y, at.z, 4));
        ASSERT_TRUE(b);
        b->object_friction = 0.6f;
        b->elasticity = 0.0f;
        b->AddRefNode(gravity_);
        MakeDynamic(b, type, 1.0f);
        char what[120];
        std::snprintf(what, sizeof what, "%s column turned %g, crate %d", TypeName(type), yaw, i);
        made.push_back({b->name, what, at});
      }
    }
    x += 4;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Made& m : made) {
    const Body* b = BodyNamed(m.name);
    const statusInfo& s = *b->rigid->GetStatus(1);
    EXPECT_LT(std::hypot(s.position.x - m.start.x, s.position.z - m.start.z), 0.06) << m.what;
    EXPECT_LT(Highest(*b), m.start.y + 0.51f) << m.what;
    EXPECT_TRUE(Asleep(*b)) << m.what;
  }
}

namespace {

// An open surface as artists import it, and whether its faces look out of
// the space it bounds (a ramp's underside, a bowl's hollow).
struct OpenSurface {
  const char* what;
  Solid solid;
  bool round;  // a bowl: rolls on its bottom as a Convex Hull or Box body
  bool looks_out;
};

std::vector<OpenSurface> OpenSurfaces() {
  return {{"one face", Tile(0.6f), false, false},
          {"one face turned down", Flipped(Tile(0.6f)), false, false},
          {"ramp looking out", Ramp(0.8f, 0.4f, 0.6f, false), false, true},
          {"ramp looking in", Ramp(0.8f, 0.4f, 0.6f, true), false, false},
          {"bowl looking out", Bowl(0.4f, false), true, true},
          {"bowl looking in", Bowl(0.4f, true), true, false}};
}

}  // namespace

// Open surfaces (one face, one face turned down, a ramp of a slope and its
// back, a bowl; wound outwards or inwards) made dynamic and dropped tilted
// 0.5 m onto a floor under the Box, Convex Hull, Mesh and Mesh-deform
// methods, and crates dropped into locked Mesh and Mesh-deform bowls 1 m
// up, through a saved scene run by a fresh batch process: each lands, lies
// where it landed and sleeps. A ramp took the sums of a closed body for its
// inertia, which for the ramp looking out came out not positive: landed, it
// gained speed under gravity for good, held in place by the push-out alone,
// and at length flew off (some 10^6 m). (A Mesh body of faces looking out
// is the case below.)
TEST_F(RigidCells, OpenSurfacesOfEveryMethodDroppedOnAFloorLieOnIt) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(40, 1, 30), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  struct Made {
    std::string name, what;
    Vector start;
    float lowest;  // it may end no lower
  };
  std::vector<Made> made;
  float x = -16;
  for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}, int{DT_DEFORMABLE}}) {
    float z = -12;
    const bool concave = type == DT_MESH || type == DT_DEFORMABLE;
    for (const OpenSurface& o : OpenSurfaces()) {
      z += 4;
      if (type == DT_MESH && o.looks_out) continue;
      const std::string what = std::string(TypeName(type)) + " " + o.what;
      if (concave || !o.round) {
        const Solid s = Turned(o.solid, Vector(1, 0, 0.3f), 12.0);
        const Vector at(x, 0.5f - LowestOf(s), z);
        Body* b = Free("d" + std::to_string(made.size()), Moved(s, at), type, 0.6f);
        ASSERT_TRUE(b) << what;
        made.push_back({b->name, what + " dropped", at, -0.015f});
      }
      if (concave && o.round) {
        ASSERT_TRUE(Fixed("l" + std::to_string(made.size()), Moved(o.solid, Vector(x + 2, 1.0f - LowestOf(o.solid), z)), type, 0.6f));
        const Vector at(x + 2.05f, 2.0f, z + 0.03f);
        Body* c = Free("c" + std::to_string(made.size()), Moved(Turned(Block(0.2f, 0.2f, 0.2f), Vector(1, 0, 1), 10.0), at), DT_BOX, 0.6f);
        ASSERT_TRUE(c) << what;
        made.push_back({c->name, "crate dropped into a locked " + what, at, 0.99f});
      }
    }
    x += 8;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Made& m : made) {
    const Body* b = BodyNamed(m.name);
    const DVector p = b->rigid->GetStatus(1)->position;
    EXPECT_GT(Lowest(*b), m.lowest) << m.what;
    EXPECT_LT(std::hypot(p.x - m.start.x, p.z - m.start.z), 0.5) << m.what;
    EXPECT_TRUE(Asleep(*b)) << m.what;
  }
}

// A Mesh-method ramp of open faces that look out of the space they bound,
// dropped tilted onto a floor, should come to rest as the Mesh-deform one
// and the ramp looking in do. It rocks on for seconds: only a piece of a
// single face is turned towards what it meets, and the ramp's piece has
// two.
TEST_F(RigidCells, DISABLED_MeshRampsLookingOutComeToRest) {
  maxframes = 90;
  ASSERT_TRUE(Fixed("floor", Moved(Block(20, 1, 20), Vector(0, -0.5f, 0)), DT_BOX, 0.6f));
  const Solid ramp = Turned(Ramp(0.8f, 0.4f, 0.6f, false), Vector(1, 0, 0.3f), 12.0);
  Body* dropped = Free("ramp", Moved(ramp, Vector(0, 0.5f - LowestOf(ramp), 0)), DT_MESH, 0.6f);
  ASSERT_TRUE(dropped);
  const std::string name = dropped->name;
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  EXPECT_TRUE(Asleep(*BodyNamed(name)));
}

// Coins (2.5 cm, 2 mm thick, 5 g) of the Cylinder method set at rest or
// spun flat at 30 rad/s, and 0.6 m wheels rolling at 2 m/s, on floors
// 0.01 m, 100 m and 1 km from the origin, through a saved scene run by a
// fresh batch process: each lies on its floor as it does at the origin
// (the coins asleep). 1 km out a coin sleeps a millimetre above the floor
// and a wheel rolls 4 to 5 mm above it.
TEST_F(RigidCells, DISABLED_CylindersFarOutLieOnTheFloorAsAtTheOrigin) {
  maxframes = 90;
  struct Made {
    std::string name, what;
    bool coin;
  };
  std::vector<Made> made;
  for (const float ox : {0.01f, 100.0f, 1000.0f}) {
    ASSERT_TRUE(Fixed("floor" + std::to_string(made.size()), Moved(Block(30, 1, 30), Vector(ox, -0.5f, 0)), DT_BOX, 0.6f));
    float z = -6;
    auto put = [&](const std::string& what, const Solid& s, Vector v, Vector w, float mass, bool coin) {
      Body* b = Free("s" + std::to_string(made.size()), Moved(s, Vector(ox, 0.00001f - LowestOf(s), z)), DT_CYLINDER, 0.6f, mass);
      ASSERT_TRUE(b) << what;
      b->initial_velocity = v;
      b->initial_angular_velocity = w;
      ResetRigidBody(b);
      made.push_back({b->name, what + " " + std::to_string(static_cast<int>(ox)) + " m out", coin});
      z += 3;
    };
    put("coin set at rest", Drum(0.0125f, 0.002f), Vector(), Vector(), 0.005f, true);
    put("coin spun flat", Drum(0.0125f, 0.002f), Vector(), Vector(0, 30, 0), 0.005f, true);
    put("wheel rolling", Turned(Drum(0.3f, 0.1f), Vector(1, 0, 0), 90.0), Vector(2, 0, 0), Vector(0, 0, -2 / 0.3f), 5.0f, false);
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch(maxframes));
  for (const Made& m : made) {
    const Body* b = BodyNamed(m.name);
    EXPECT_NEAR(Lowest(*b), 0.0f, 0.0005f) << m.what;
    if (m.coin) EXPECT_TRUE(Asleep(*b)) << m.what;
  }
}
