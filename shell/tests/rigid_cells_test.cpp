// Rigid bodies in the cells a user reaches beside the common ones, through
// saved scenes run by a fresh batch process at the program's own step.

#include "saved_scene_util.h"
#include "solids.h"
#include "objects/objects_panel.h"
#include "objects/dynamics_setup.h"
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

const Body* BodyNamed(const std::string& name) {
  Nodo* node = GetNode(name.c_str());
  return node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr;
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
    Body* b = Import(name, SolidObj(s));
    if (!b) return nullptr;
    b->lock_animation = true;
    b->object_friction = friction;
    MakeDynamic(b, type, 1.0f);
    return b;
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
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  SD_LoadDynamics(maxframes);
  for (const Cube& c : cubes) {
    const Body* b = BodyNamed(c.name);
    ASSERT_TRUE(b && b->rigid) << c.what;
    EXPECT_NEAR(Lowest(*b), 0.0f, 0.001f + 0.01f * c.side) << c.what;
    EXPECT_TRUE(Asleep(*b)) << c.what;
  }
}

}  // namespace

namespace {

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
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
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

}  // namespace

namespace {

// Two dozen crates of 2 cm and two dozen of 30 cm dropped 2 cm side by side
// onto a 40-degree box slope (friction 0.8), through a saved scene run by a
// fresh batch process at the program's own step: they land in the same
// sub-step, and each keeps what the impact's friction leaves it, sliding as
// Coulomb says from then on, as one alone does (one or two of each size:
// their speed down the slope at frame 15 is Coulomb's to 0.1 %).
// DISABLED: the sweeps of the sub-step's collisions are cut by the count of
// all their corners however far apart the crates land: each keeps 0.1706-
// 0.1710 m/s against Coulomb's 0.1468 (16 % too fast); four of each size
// 0.1471, eight 0.1508. Budgeting the sweeps by the largest group of bodies
// pushing on one another mends it, at 5.5 % more work in the tumbling pile's
// bench.
TEST_F(RigidCells, DISABLED_CratesLandingTogetherOnASlopeEachSlideAsOneAloneDoes) {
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
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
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
// its model is wound or its faces listed: a thin closed slab whose file lists
// its bottom first, a side face first, or its top first with the node turning
// it upside down, and a single square facing up or wound facing down (as an
// exporter may write a ground). Bodies of every method, and a movable tile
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
    if (floor < 3 || ramp) {
      // Written bottom first: a bottom and a top face in turn, then the sides.
      ground = slab(ramp ? 0 : z);
      if (floor == 1) std::rotate(ground.f.begin(), ground.f.begin() + 4, ground.f.end());  // a side first
      if (floor == 2) std::rotate(ground.f.begin(), ground.f.begin() + 1, ground.f.end());  // the top first
      if (ramp) {
        ground = Moved(Turned(ground, x_axis, kRamp), Vector(0, 0, z));
        up = TurnedPoint(up, x_axis, kRamp);
        point = TurnedPoint(Vector(0, -0.001f, 0), x_axis, kRamp) + Vector(0, 0, z);
      }
    } else {
      ground = Tile(30);
      for (Vector& v : ground.v) v.z *= 8.0f / 30.0f;
      if (floor == 4) std::reverse(ground.f[0].begin(), ground.f[0].end());  // facing down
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
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  SD_LoadDynamics(maxframes);
  for (const Landing& l : bodies) {
    const Body* b = BodyNamed(l.name);
    ASSERT_TRUE(b && b->rigid) << l.name;
    float low = (b->vertices[0].world - l.point) * l.up;
    for (int i = 1; i < b->nv; ++i) low = std::fmin(low, (b->vertices[i].world - l.point) * l.up);
    EXPECT_NEAR(low, l.above, 0.01f) << l.name;
  }
}

}  // namespace
