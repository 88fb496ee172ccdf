// Locked walls moved by their keys, their parents' keys or a scene-data
// file, with bodies riding them, through saved scenes run by a fresh batch
// process: the walls a user keys beside the plain lifts and turntables.

#include "saved_scene_util.h"
#include "solids.h"
#include "objects/dynamics_setup.h"
#include "objects/objects_panel.h"
#include "objects/platform.h"
#include "scene/paramblock.h"

namespace {

using namespace savedscene;
using namespace solids;

// The world matrix a frame's record of the dynamics cache holds for the
// object listed `index`-th in it, read as the cache lays it out (NaN where
// the cache has no such record).
Matrix CachedMatrix(const std::vector<char>& cache, int at, int index) {
  const std::vector<char> record = CachedFrame(cache, at);
  size_t p = 4;
  for (int k = 0; k <= index; ++k) {
    int32_t length = 0;
    if (p + 4 <= record.size()) std::memcpy(&length, record.data() + p, 4);
    p += 4 + static_cast<size_t>(length);
    if (k < index) p += 168;
  }
  Matrix m;
  static constexpr int kElements[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
  for (int i = 0; i < 12; ++i) {
    float v = NAN;
    if (p + 48 <= record.size()) std::memcpy(&v, record.data() + p + 4 * i, 4);
    m.e[kElements[i]] = v;
  }
  return m;
}

// Where a point held by Coulomb's friction (mu g) on the top of the keyed
// node `carrier` goes from `start` at rest, at the frames `at`: stepped by
// 10 microseconds, it takes the top's velocity where static friction can
// give it that, and slides towards it at mu g otherwise.
std::vector<Vector> CoulombPoint(const Nodo& carrier, Vector start, double mu_g, const std::vector<int>& at) {
  constexpr double dt = 1e-5;
  double px = start.x, pz = start.z, vx = 0, vz = 0;
  std::vector<Vector> out;
  size_t next = 0;
  for (long i = 0; next < at.size(); ++i) {
    const Matrix a = carrier.WorldAt(static_cast<float>(i * dt)), c = carrier.WorldAt(static_cast<float>((i + 1) * dt));
    const Vector here(static_cast<float>(px), start.y, static_cast<float>(pz));
    const Vector moved = c * (a.Inverse() * here);
    const double wx = (moved.x - here.x) / dt, wz = (moved.z - here.z) / dt;
    const double rx = vx - wx, rz = vz - wz, rel = std::hypot(rx, rz);
    if (rel <= mu_g * dt) {
      vx = wx, vz = wz;
    } else {
      vx -= mu_g * dt * rx / rel, vz -= mu_g * dt * rz / rel;
    }
    px += vx * dt, pz += vz * dt;
    if ((i + 1) * dt >= at[next] / 30.0 - 1e-9) out.emplace_back(static_cast<float>(px), start.y, static_cast<float>(pz)), ++next;
  }
  return out;
}

class MovingWalls : public SavedScene {
 protected:
  Daemon* gravity_ = nullptr;
  void SetUp() override {
    SavedScene::SetUp();
    gravity_ = MakeDaemon(kGravityClass);
    ASSERT_TRUE(gravity_);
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
  // A locked wall of `s`, placed by its node at `at`, so that its keys turn
  // and size it about its centre.
  Body* Wall(const std::string& name, const Solid& s, int type, Vector at) {
    Body* p = Import(name, SolidObj(s));
    if (!p) return nullptr;
    float xyz[3] = {at.x, at.y, at.z};
    for (int i = 0; i < 3; ++i)
      if (!ProcesaItemNodo(1540 + i, &xyz[i], p)) return nullptr;
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, type, 1.0f);
    return p;
  }
  // The scene saved with its dynamics cache on and run from frame 0 by a
  // fresh batch process, read back.
  void RunInBatch() {
    output_dynamics = true;
    frame = 0;
    ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  }
  // The scene saved at the frame the session stands at, run on to `to` by
  // the session and by a fresh batch process from the saved file (with the
  // cache the session had written so far): whether the batch run writes the
  // session's frames to the byte.
  ::testing::AssertionResult SavedAtAndGoneOn(int at, int to) {
    output_dynamics = true;
    frame = 0;
    maxframes = at;
    RunToTheEnd();
    if (frame != at) return ::testing::AssertionFailure() << "the session stopped at " << frame;
    maxframes = to;
    if (!SaveWorkspace((project_ / "scene.cvn").c_str())) return ::testing::AssertionFailure() << "not saved";
    const fs::path batch = dir_.path() / "batch";
    fs::create_directories(batch / "objects");
    fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
    RunToTheEnd();
    if (frame != to) return ::testing::AssertionFailure() << "the session stopped at " << frame;
    if (const int status = RunSavedCopy(batch); status != 0)
      return ::testing::AssertionFailure() << "the batch run exited " << status << ": "
                                           << shelltest::Slurp((batch / "run.err").string());
    return SameCachedFrames(Bytes(batch / "objects" / "dynamics.sd"), Bytes(project_ / "objects" / "dynamics.sd"), at + 1, to);
  }
};

// Locked slabs keyed to grow threefold along x over frames 5 to 30 (a box
// slab rising 0.5 m meanwhile, a mesh slab, a hull slab sliding 1 m, and a
// box slab under a parent keyed to grow), a crate at rest on each, one
// dropped onto its grown part (landing near frame 27) and, beside the still
// ones, one on the floor in the way of their growth, with a floor and free
// bodies listed before and after the slabs, saved while they grow (frame
// 15) and run on in the session and by a fresh batch process from the
// saved file: the batch run writes the session's cache to the byte from
// there, and at the end each crate on a slab lies on it asleep. (A slab
// made again at a new size goes back into the world's lists at their head,
// where a scene read back puts the bodies in the node list's order.)
TEST_F(MovingWalls, SlabsKeyedToGrowSavedWhileTheyGrowGoOnAsTheSession) {
  ASSERT_TRUE(Free("first", Moved(Block(0.3f, 0.3f, 0.3f), Vector(-5, 3, 0)), DT_BOX, 0.6f));
  struct Case {
    int method, item;
    float by;  // rises or slides by, over the growth
    bool by_parent;
  };
  const Case cases[] = {{DT_BOX, 1541, 0.5f, false}, {DT_MESH, 0, 0, false}, {DT_CONVEX_HULL, 1540, 1, false}, {DT_BOX, 0, 0, true}};
  std::vector<std::pair<std::string, std::string>> riders;  // crate, slab
  float x = 0;
  for (const Case& c : cases) {
    // Under a parent, placed by the parent.
    Body* p = Wall("slab" + std::to_string(riders.size()), Moved(Block(1, 0.2f, 1), Vector(0, -0.1f, 0)), c.method,
                   Vector(c.by_parent ? 0 : x, 0, 0));
    ASSERT_TRUE(p);
    Nodo* keyed = p;
    if (c.by_parent) {
      Body* hub = Import("hub", SolidObj(Block(0.1f, 0.1f, 0.1f)));
      ASSERT_TRUE(hub);
      ASSERT_TRUE(ProcesaItemNodo(1540, &x, hub));
      p->SetLink(hub);
      keyed = hub;
    }
    ANIFloat* a = FindANIByItem(keyed, 5356);
    ASSERT_TRUE(a);
    const float v = a->ReadVariable();
    KeyLinear(a, {{0, v}, {5, v}, {30, 3 * v}, {60, 3 * v}});
    if (c.item) {
      ANIFloat* m = FindANIByItem(p, c.item);
      ASSERT_TRUE(m);
      const float w = m->ReadVariable();
      KeyLinear(m, {{0, w}, {5, w}, {30, w + c.by}, {60, w + c.by}});
    }
    for (const auto& [what, at] : {std::pair{"resting", Vector(x - 0.2f, 0.1f, 0)}, std::pair{"dropped", Vector(x + 1.2f, 4.1f, 0)}}) {
      Body* b = Free(what + std::to_string(riders.size()), Moved(Block(0.2f, 0.2f, 0.2f), at), DT_BOX, 0.6f);
      ASSERT_TRUE(b);
      riders.push_back({b->name, p->name});
    }
    if (!c.item) {
      ASSERT_TRUE(Free("pushed" + std::to_string(riders.size()), Moved(Block(0.2f, 0.2f, 0.2f), Vector(x + 0.8f, -0.1f, 0.3f)), DT_BOX, 0.6f));
    }
    x += 6;
  }
  ASSERT_TRUE(Fixed("floor", SolidObj(Moved(Block(30, 1, 4), Vector(9, -0.7f, 0))), DT_BOX, 0.6f));
  ASSERT_TRUE(Free("last", Moved(Block(0.3f, 0.3f, 0.3f), Vector(-5, 6, 0)), DT_CONVEX_HULL, 0.6f));
  EXPECT_TRUE(SavedAtAndGoneOn(15, 60));
  ExpectLyingAsleepOn(riders, 0.005f);
}

// A lift keyed to rise 1 m and a slab keyed to turn 60 degrees about y
// (frames 10 to 40), run with the dynamics cache on, and that cache
// imported into new scenes as a scene-data file, under Lightwave's platform
// (a new scene's) and under 3ds max's, its objects locked and dynamic (the
// lift of the deformable method, which stops only what meets its faces'
// fronts), a crate set at rest on each, through saved scenes run by fresh
// batch processes: frame for frame each imported object stands where the
// keyed one stood, and each crate rides it and rests on it at the end,
// asleep, where a point Coulomb's friction holds on the keyed one goes.
// The file's matrices were made again from its position and rotation
// fields as a Lightwave file's are: the rotations, written in degrees,
// were read as radians, and a keyed object's position field is its
// channels' at its last step's start, which put the lift a frame behind
// the keyed one. Under other platforms the file's axes were exchanged (the
// lift stood on its side), and under every platform its faces came back
// inside out, through which the crate fell. A turning object was met where
// each step began and left there, a step behind its file at each frame's
// end, and moved at the velocities its vertices' chords give: its crate
// ended 6 cm from where friction takes it.
TEST_F(MovingWalls, ObjectsOfTheirOwnDynamicsCacheImportedMoveAsTheKeyedOnes) {
  constexpr int kKeyed = 45;
  maxframes = kKeyed;
  Body* lift = Wall("lift", Moved(Block(1, 0.2f, 1), Vector(0, -0.1f, 0)), DT_BOX, Vector());
  Body* slab = Wall("slab", Block(2, 0.2f, 1), DT_BOX, Vector(4, 0, 0));
  ASSERT_TRUE(lift && slab);
  const float y = lift->position.y;
  KeyLinear(FindANIByItem(lift, 1541), {{0, y}, {10, y}, {40, y + 1}, {45, y + 1}});
  ANIFloat* a = FindANIByItem(slab, 1544);
  ASSERT_TRUE(a);
  const float r = a->ReadVariable();
  KeyLinear(a, {{0, r}, {10, r}, {40, r + 60}, {45, r + 60}});
  output_dynamics = true;
  frame = 0;
  RunToTheEnd();
  ASSERT_EQ(frame, maxframes);
  const std::vector<char> keyed = Bytes(project_ / "objects" / "dynamics.sd");
  fs::copy_file(project_ / "objects" / "dynamics.sd", dir_.path() / "keyed.sd");
  // Where a point Coulomb's friction holds on each, set where the crates
  // will be, goes.
  const Vector set[] = {Vector(0.2f, 0.15f, 0.15f), Vector(4.6f, 0.25f, 0.25f)};
  const Vector ends[] = {CoulombPoint(*lift, set[0], 0.6 * 9.8, {60})[0], CoulombPoint(*slab, set[1], 0.6 * 9.8, {60})[0]};
  // The platform is the program's: the cases after this one find it back.
  struct PlatformKept {
    int32_t was = preset;
    ~PlatformKept() { SetPlatform(was); }
  } kept;
  for (const int platform : {1, 2}) {
    SCOPED_TRACE(platform == 1 ? "under Lightwave's platform" : "under 3ds max's platform");
    ASSERT_TRUE(NewScene());
    SetPlatform(platform);
    project_ = dir_.path() / ("imported" + std::to_string(platform));
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    fs::copy_file(dir_.path() / "keyed.sd", project_ / "objects" / "keyed.sd");
    ImportObject((project_ / "objects" / "keyed.sd").c_str());
    std::vector<std::string> names;
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
      auto* b = static_cast<Body*>(it.current);
      ASSERT_EQ(b->source, OS_SD);
      names.push_back(b->name);
      b->lock_animation = true;
      b->object_friction = 0.6f;
      // A deformable lift stops only what comes at its faces' fronts.
      MakeDynamic(b, names.size() == 1 ? DT_DEFORMABLE : DT_BOX, 1.0f);
    }
    ASSERT_EQ(names.size(), 2u);
    gravity_ = MakeDaemon(kGravityClass);
    ASSERT_TRUE(gravity_);
    // (Cubes as high as they are deep: an OBJ file is read in the
    // platform's axes too.)
    const Body* crates[] = {Free("crate_on_lift", Moved(Block(0.3f, 0.3f, 0.3f), set[0]), DT_BOX, 0.6f),
                            Free("crate_on_slab", Moved(Block(0.3f, 0.3f, 0.3f), set[1]), DT_BOX, 0.6f)};
    ASSERT_TRUE(crates[0] && crates[1]);
    const std::string crate_names[] = {crates[0]->name, crates[1]->name};
    maxframes = 60;
    const fs::path batch = dir_.path() / ("batch" + std::to_string(platform));
    fs::create_directories(batch / "objects");
    fs::copy_file(project_ / "objects" / "keyed.sd", batch / "objects" / "keyed.sd");
    output_dynamics = true;
    frame = 0;
    ASSERT_TRUE(SaveRunAndReadBack(batch));
    const std::vector<char> imported = Bytes(batch / "objects" / "dynamics.sd");
    SD_LoadDynamics(maxframes);
    for (int k = 0; k < 2; ++k) {
      const Body* b = BodyNamed(crate_names[k]);
      const Body* p = BodyNamed(names[k]);
      ASSERT_TRUE(b && b->rigid && p);
      const Vector at(b->rigid->GetStatus(1)->position);
      EXPECT_LT(std::hypot(at.x - ends[k].x, at.z - ends[k].z), 0.015f)
          << b->name << " at (" << at.x << " " << at.z << "), a point (" << ends[k].x << " " << ends[k].z << ")";
      EXPECT_NEAR(Lowest(*b), Highest(*p), 0.003f) << b->name;
      EXPECT_TRUE(Asleep(*b)) << b->name;
    }
    // Past the file's end each stays where the file left it.
    for (int f = 0; f <= maxframes; ++f)
      for (int k = 0; k < 2; ++k) {
        const Matrix want = CachedMatrix(keyed, std::min(f, kKeyed), k), got = CachedMatrix(imported, f, k);
        for (unsigned i = 0; i < 3; ++i)
          for (unsigned j = 0; j < 4; ++j)
            EXPECT_NEAR(got(i, j), want(i, j), 1e-4f) << (k ? "the slab" : "the lift") << " at frame " << f << ", " << i << " " << j;
      }
  }
}

// Locked 3 m lifts keyed to rise at 2, 4 and 6 m/s for a third of a second
// (frames 5 to 15) and stop at once, a 0.4 m crate at rest on each, and a
// 10 m slab rising so at 4 m/s with a 1 cm die on it, beside a locked bar
// keyed to slide at 15 m/s (frames 5 to 15), whose speed shortens the
// program's steps so that frames end in slivers of a step, through a saved
// scene run by a fresh batch process: each crate rides its lift at the
// lift's speed and is thrown on at that speed when the lift stops, rising
// v^2 / 2g over it. A lift's velocity over a sliver (some 2e-8 s) was its
// keys' last-place rounding over that time: a crate on the 4 m/s lift took
// 6.4 m/s from it and flew 2.2 times as high.
TEST_F(MovingWalls, CratesOnFastLiftsAreThrownAtTheLiftsSpeedWhenFramesEndInSlivers) {
  maxframes = 40;
  Body* bar = Wall("bar", Block(0.5f, 0.5f, 0.5f), DT_BOX, Vector(0, 0, -20));
  ASSERT_TRUE(bar);
  KeyLinear(FindANIByItem(bar, 1540), {{0, 0}, {5, 0}, {15, 5}, {maxframes, 5}});
  struct Lift {
    std::string crate, lift;
    float speed;
  };
  std::vector<Lift> lifts;
  struct Case {
    float speed, side, crate;  // m/s, the lift's and its crate's size
  };
  const Case cases[] = {{2, 3, 0.4f}, {4, 3, 0.4f}, {6, 3, 0.4f}, {4, 10, 0.01f}};
  float x = 0;
  for (const Case& c : cases) {
    Body* p = Wall("lift" + std::to_string(lifts.size()), Moved(Block(c.side, 0.2f, c.side), Vector(0, -0.1f, 0)), DT_BOX, Vector(x, 0, 0));
    ASSERT_TRUE(p);
    KeyLinear(FindANIByItem(p, 1541), {{0, 0}, {5, 0}, {15, c.speed / 3}, {maxframes, c.speed / 3}});
    Body* b = Free("crate" + std::to_string(lifts.size()), Moved(Block(c.crate, c.crate, c.crate), Vector(x + c.side * 0.4f, c.crate / 2, 0.3f)),
                   DT_BOX, 0.6f, c.crate * c.crate * c.crate * 1000);
    ASSERT_TRUE(b);
    lifts.push_back({b->name, p->name, c.speed});
    x += 12;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  std::vector<double> fastest(lifts.size(), 0.0), highest(lifts.size(), 0.0);
  for (int f = 1; f <= maxframes; ++f) {
    SD_LoadDynamics(f);
    for (size_t i = 0; i < lifts.size(); ++i) {
      fastest[i] = std::max(fastest[i], BodyNamed(lifts[i].crate)->rigid->GetStatus(1)->velocity.Modulo());
      highest[i] = std::max(highest[i], static_cast<double>(Lowest(*BodyNamed(lifts[i].crate)) - Highest(*BodyNamed(lifts[i].lift))));
    }
  }
  for (size_t i = 0; i < lifts.size(); ++i) {
    const double v = lifts[i].speed;
    EXPECT_LT(fastest[i], 1.01 * v) << lifts[i].crate << " on a lift rising at " << v << " m/s";
    // Its highest over the lift is sampled at frames: a frame's fall short of the top at most.
    const double top = v * v / (2 * 9.8);
    EXPECT_LT(highest[i], top * 1.01) << lifts[i].crate << " on a lift rising at " << v << " m/s";
    EXPECT_GT(highest[i], top - 9.8 / (2 * 30.0 * 30.0) - 0.01) << lifts[i].crate << " on a lift rising at " << v << " m/s";
  }
}

// The OBJ text of the solid with its corners at (ax, ay, az) plus its own,
// written with ten significant digits, as a package exports a model placed
// far from the origin.
std::string FarObj(const Solid& s, double ax, double ay, double az) { return SolidObjAt(s, ax, ay, az, 10); }

// Models made 1 km out along x and z (their corners there, their nodes at
// the origin): a floor, a 20-degree slope (friction 0.6) and a lift keyed
// to rise 1 m at 1 m/s (frames 10 to 40), with 1 cm and 10 cm dice of the
// box, hull and mesh methods modelled beside them, set half a millimetre
// over the floor and the slope and at rest on the lift, through a saved
// scene run by a fresh batch process: each die settles where it was set
// (friction holds it on the slope), the lift's ride it up, and all lie
// asleep at the end.
TEST_F(MovingWalls, DiceOnFloorsSlopesAndLiftsModelledAKilometreOutStayWhereTheyWereSet) {
  maxframes = 60;
  const double X = 1000, Z = 1000, t = 20 * 3.141592653589793 / 180;
  auto wall = [&](const std::string& name, const std::string& obj) {
    Body* p = Import(name, obj);
    if (!p) return p;
    p->lock_animation = true;
    p->object_friction = 0.6f;
    MakeDynamic(p, DT_BOX, 1.0f);
    return p;
  };
  ASSERT_TRUE(wall("floor", FarObj(Block(20, 1, 20), X, -0.5, Z)));
  ASSERT_TRUE(wall("slope", FarObj(Turned(Block(6, 1, 6), Vector(1, 0, 0), 20), X + 5, 3, Z)));
  Body* lift = wall("lift", FarObj(Block(3, 0.2f, 3), X - 5, 1.9, Z + 5));
  ASSERT_TRUE(lift);
  const std::string lift_name = lift->name;
  KeyLinear(FindANIByItem(lift, 1541), {{0, 0}, {10, 0}, {40, 1}, {60, 1}});
  enum On { kFloor, kSlope, kLift };
  const char* const kOn[] = {"the floor", "the slope", "the lift"};
  struct Die {
    std::string name, what;
    Vector start;
    On on;
  };
  std::vector<Die> dice;
  double x = X - 3, along = -2.5;
  for (const int type : {int{DT_BOX}, int{DT_CONVEX_HULL}, int{DT_MESH}})
    for (const float side : {0.01f, 0.1f})
      for (const On on : {kFloor, kSlope, kLift}) {
        if (on == kLift && side > 0.05f) continue;
        Solid die = Block(side, side, side);
        double cx = x, cy = side / 2 + 0.0005, cz = Z + 0.3;
        if (on == kSlope) {
          // On the slope's top face, its centre at (X + 5, 3 + 0.5 cos, Z + 0.5 sin).
          const double h = 0.5 + side / 2 + 0.0005;
          die = Turned(die, Vector(1, 0, 0), 20);
          cx = X + 5 + along, cy = 3 + h * std::cos(t), cz = Z + h * std::sin(t);
          along += 0.8;
        } else if (on == kLift) {
          cx = X - 5 + 0.4 * static_cast<double>(type - DT_CONVEX_HULL), cy = 2 + side / 2, cz = Z + 5;
        } else {
          x += 0.5;
        }
        Body* b = Import("die" + std::to_string(dice.size()), FarObj(die, cx, cy, cz));
        ASSERT_TRUE(b);
        b->object_friction = 0.6f;
        b->elasticity = 0.0f;
        b->air_friction = 0.0f;
        b->AddRefNode(gravity_);
        MakeDynamic(b, type, side * side * side * 1000);
        char what[64];
        std::snprintf(what, sizeof what, "a %g m die of method %d on %s", side, type, kOn[on]);
        dice.push_back({b->name, what, b->cg, on});
      }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  SD_LoadDynamics(maxframes);
  const Body* carrier = BodyNamed(lift_name);
  ASSERT_TRUE(carrier);
  EXPECT_NEAR(Highest(*carrier), 3.0f, 1e-3f);
  for (const Die& d : dice) {
    const Body* b = BodyNamed(d.name);
    ASSERT_TRUE(b && b->rigid) << d.what;
    const Vector at(b->rigid->GetStatus(1)->position);
    EXPECT_LT(std::hypot(at.x - d.start.x, at.z - d.start.z), 0.001f) << d.what;
    const float under = d.on == kFloor ? 0.0f : d.on == kLift ? Highest(*carrier) : Lowest(*b);
    EXPECT_NEAR(Lowest(*b), under, 5e-4f) << d.what;
    EXPECT_TRUE(Asleep(*b)) << d.what;
  }
}

// Locked 3 m platforms keyed to slide 0.5 m at 1 m/s (frames 5 to 20),
// then turn 45 degrees about their centre (frames 20 to 35), then slide on
// 0.5 m (frames 35 to 50), by their own keys and by a parent's, a 0.3 m
// crate (friction 0.6) set at rest 0.72 m from each one's centre, through a
// saved scene run by a fresh batch process: each crate slips as each phase
// starts and stops at once, and goes where a point Coulomb's friction holds
// on the platform goes, within the turn a box takes on a turning platform
// beyond a point's (1.4 cm), and rests there. The world carries the
// platform while it slides and meets it where each of its calls begins
// while it turns: the crate passes both changes without a jolt.
TEST_F(MovingWalls, CratesOnPlatformsThatSlideThenTurnThenSlideGoWhereFrictionTakesThem) {
  maxframes = 60;
  struct Rider {
    std::string crate, keyed;
    Vector start;
  };
  std::vector<Rider> riders;
  for (const bool by_parent : {false, true}) {
    const float x = by_parent ? 6.0f : 0.0f;
    Body* p = Wall(by_parent ? "platform_under_a_parent" : "platform", Moved(Block(3, 0.2f, 3), Vector(0, -0.1f, 0)), DT_BOX,
                   Vector(by_parent ? 0 : x, 0, 0));
    ASSERT_TRUE(p);
    Nodo* keyed = p;
    if (by_parent) {
      Body* hub = Import("hub", SolidObj(Block(0.1f, 0.1f, 0.1f)));
      ASSERT_TRUE(hub);
      ASSERT_TRUE(ProcesaItemNodo(1540, const_cast<float*>(&x), hub));
      p->SetLink(hub);
      keyed = hub;
    }
    ANIFloat* slide = FindANIByItem(keyed, 1540);
    ANIFloat* turn = FindANIByItem(keyed, 1544);
    ASSERT_TRUE(slide && turn);
    const float x0 = slide->ReadVariable(), r0 = turn->ReadVariable();
    KeyLinear(slide, {{0, x0}, {5, x0}, {20, x0 + 0.5f}, {35, x0 + 0.5f}, {50, x0 + 1}, {maxframes, x0 + 1}});
    KeyLinear(turn, {{0, r0}, {20, r0}, {35, r0 + 45}, {maxframes, r0 + 45}});
    Body* b = Free(by_parent ? "crate_under_a_parent" : "crate", Moved(Block(0.3f, 0.3f, 0.3f), Vector(x + 0.6f, 0.15f, 0.4f)), DT_BOX, 0.6f);
    ASSERT_TRUE(b);
    riders.push_back({b->name, keyed->name, b->cg});
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  const std::vector<int> frames = {20, 35, 50, maxframes};
  for (const Rider& r : riders) {
    Nodo* keyed = GetNode(r.keyed.c_str());
    ASSERT_TRUE(keyed) << r.keyed;
    const std::vector<Vector> model = CoulombPoint(*keyed, r.start, 0.6 * 9.8, frames);
    for (size_t k = 0; k < frames.size(); ++k) {
      SD_LoadDynamics(frames[k]);
      const Body* b = BodyNamed(r.crate);
      const Vector at(b->rigid->GetStatus(1)->position);
      EXPECT_LT(std::hypot(at.x - model[k].x, at.z - model[k].z), 0.025f)
          << r.crate << " at frame " << frames[k] << ": at (" << at.x << " " << at.z << "), a point (" << model[k].x << " " << model[k].z << ")";
      if (frames[k] == maxframes) {
        EXPECT_TRUE(Asleep(*b)) << r.crate;
      }
    }
  }
}

// A 2 m platform of 50 kg with a 0.3 m crate on it, at rest on a floor,
// keyed to rise 1 m at 1 m/s from frame 20, free (not locked) until the run
// stands stopped at frame 10, locked there, saved, and run on to frame 60
// in the session and by a fresh batch process from the saved file: its keys
// carry it up from frame 20 with its crate on it, and the batch run writes
// the session's cache to the byte from the save.
TEST_F(MovingWalls, APlatformLockedMidRunRisesOnItsKeysWithWhatItCarries) {
  ASSERT_TRUE(Wall("floor", Moved(Block(20, 1, 10), Vector(0, -0.7f, 0)), DT_BOX, Vector()));
  Body* p = Import("platform", SolidObj(Moved(Block(2, 0.2f, 2), Vector(0, -0.1f, 0))));
  ASSERT_TRUE(p);
  p->object_friction = 0.6f;
  p->elasticity = 0.0f;
  p->air_friction = 0.0f;
  p->AddRefNode(gravity_);
  MakeDynamic(p, DT_BOX, 50.0f);
  ANIFloat* a = FindANIByItem(p, 1541);
  ASSERT_TRUE(a);
  const float y = a->ReadVariable();
  KeyLinear(a, {{0, y}, {20, y}, {50, y + 1}, {60, y + 1}});
  Body* crate = Free("crate", Moved(Block(0.3f, 0.3f, 0.3f), Vector(0.4f, 0.15f, 0.2f)), DT_BOX, 0.6f);
  ASSERT_TRUE(crate);
  const std::string crate_name = crate->name, platform_name = p->name;
  output_dynamics = true;
  frame = 0;
  maxframes = 10;
  RunToTheEnd();
  ASSERT_EQ(frame, 10);
  bool locked = true;
  ASSERT_TRUE(ProcesaItemNodo(cv::kItemLockAnimation, &locked, p));
  ASSERT_TRUE(p->lock_animation);
  maxframes = 60;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch / "objects");
  fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
  RunToTheEnd();
  ASSERT_EQ(frame, 60);
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameCachedFrames(Bytes(batch / "objects" / "dynamics.sd"), Bytes(project_ / "objects" / "dynamics.sd"), 11, 60));
  for (const int f : {35, 60}) {
    SD_LoadDynamics(f);
    const Body* q = BodyNamed(platform_name);
    const Body* b = BodyNamed(crate_name);
    ASSERT_TRUE(q && b && b->rigid);
    EXPECT_NEAR(Highest(*q), f < 50 ? (f - 20) / 30.0f : 1.0f, 1e-3f) << "at frame " << f;
    EXPECT_NEAR(Lowest(*b), Highest(*q), 2e-3f) << "at frame " << f;
    if (f == 60) {
      EXPECT_TRUE(Asleep(*b));
    }
  }
}

// Locked trays (2 m boxes 0.5 m deep without their lids, faces wound
// outwards) of the mesh and deformable methods, a deformable one also with
// a Fill-Affect Object emitter's "Affect object" on it (its vertices on
// particles, the object deformed), and a 0.3 m crate dropped into each
// from 0.5 m over its bottom, through a saved scene run by a fresh batch
// process: each crate lands on its tray's bottom and rests there. A
// deformable body whose mesh is not closed keeps face-by-face contacts, and
// a face met from behind (a tray's inside) pushed its partner out along the
// face's own normal, through the face: the crate fell through the bottom of
// the deformable trays, plain and deformed.
TEST_F(MovingWalls, CratesDroppedIntoOpenTraysOfEveryMethodLandInThem) {
  struct Picking : shelltest::LogSpy {
    Nodo* OpenSelectNodoWindow(HWND, Nodo* current, int) override { return pick ? pick : current; }
    Nodo* pick = nullptr;
  } picking;
  constexpr int kFillAffectClass = 106, kObjectItem = 201, kAffectItem = 1020;
  maxframes = 40;
  Solid tray = Block(2, 0.5f, 2);
  std::erase_if(tray.f, [&](const std::vector<int>& f) {
    return std::all_of(f.begin(), f.end(), [&](int c) { return tray.v[c].y > 0; });
  });
  struct Case {
    int method;
    bool deformed;
    const char* what;
  };
  const Case cases[] = {{DT_MESH, false, "a mesh tray"}, {DT_DEFORMABLE, false, "a deformable tray"},
                        {DT_DEFORMABLE, true, "a deformable tray an emitter deforms"}};
  std::vector<std::pair<std::string, const char*>> crates;
  float x = 0;
  for (const Case& c : cases) {
    Body* t = Wall("tray" + std::to_string(crates.size()), Moved(tray, Vector(0, 0.25f, 0)), c.method, Vector(x, 0, 0));
    ASSERT_TRUE(t);
    if (c.deformed) {
      auto* e = static_cast<Creador*>(MakeNode(kFillAffectClass));
      ASSERT_TRUE(e && e->fluid);
      picking.pick = t;
      ASSERT_TRUE(TypeOnPage(e, kObjectItem, nullptr));
      picking.pick = nullptr;
      ASSERT_TRUE(TypeOnPage(e, kAffectItem, nullptr));
      ASSERT_TRUE(t->deformed);
    }
    Body* b = Free("crate" + std::to_string(crates.size()), Moved(Block(0.3f, 0.3f, 0.3f), Vector(x + 0.3f, 0.65f, 0.2f)), DT_BOX, 0.6f);
    ASSERT_TRUE(b);
    crates.push_back({b->name, c.what});
    x += 4;
  }
  ASSERT_NO_FATAL_FAILURE(RunInBatch());
  SD_LoadDynamics(maxframes);
  for (const auto& [crate, what] : crates) {
    const Body* b = BodyNamed(crate);
    ASSERT_TRUE(b && b->rigid) << what;
    EXPECT_NEAR(Lowest(*b), 0.0f, 0.002f) << "the crate dropped into " << what;
    EXPECT_TRUE(Asleep(*b)) << "the crate dropped into " << what;
  }
}

// A locked slab keyed to turn 30 degrees (frames 0 to 10) in a scene of
// scale 2, its dynamics cache imported into a new scene of that scale and
// run: the imported slab's corners stand where the keyed slab's stood, at
// frame 0 and at frame 10. The cache wrote its objects' shapes in the
// scene's units beside transforms in the file's, and the imported slab came
// back twice the size.
TEST_F(MovingWalls, ObjectsOfTheirOwnDynamicsCacheImportedIntoAScaledSceneKeepTheirSize) {
  struct ScaleKept {
    ~ScaleKept() { SetSceneScale(1.0f); }
  } kept;
  ASSERT_TRUE(SetSceneScale(2.0f));
  Body* slab = Wall("slab", Block(2, 0.2f, 1), DT_BOX, Vector(4, 0, 0));
  ASSERT_TRUE(slab);
  ANIFloat* a = FindANIByItem(slab, 1544);
  ASSERT_TRUE(a);
  const float r = a->ReadVariable();
  KeyLinear(a, {{0, r}, {10, r + 30}});
  auto corners = [](const Body& b) {
    std::vector<Vector> at;
    for (int i = 0; i < b.nv; ++i) at.push_back(b.vertices[i].world);
    return at;
  };
  std::vector<Vector> keyed[2];
  keyed[0] = corners(*slab);
  output_dynamics = true;
  frame = 0;
  maxframes = 10;
  RunToTheEnd();
  ASSERT_EQ(frame, 10);
  keyed[1] = corners(*slab);
  fs::copy_file(project_ / "objects" / "dynamics.sd", dir_.path() / "keyed.sd");
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(SetSceneScale(2.0f));
  project_ = dir_.path() / "imported";
  fs::create_directories(project_ / "objects");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
  fs::copy_file(dir_.path() / "keyed.sd", project_ / "objects" / "keyed.sd");
  ImportObject((project_ / "objects" / "keyed.sd").c_str());
  Iterator it(NT_OBJECT);
  ASSERT_FALSE(it.IsDone());
  const Body& imported = *static_cast<Body*>(it.current);
  ASSERT_EQ(imported.nv, static_cast<int>(keyed[0].size()));
  for (const int at : {0, 10}) {
    if (at > 0) {
      output_dynamics = false;
      frame = 0;
      maxframes = 10;
      RunToTheEnd();
      ASSERT_EQ(frame, 10);
    }
    const std::vector<Vector> got = corners(imported);
    const std::vector<Vector>& want = keyed[at > 0];
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_LT((got[i] - want[i]).Modulo(), 1e-3f) << "corner " << i << " at frame " << at << ": (" << got[i].x << " "
                                                    << got[i].y << " " << got[i].z << "), keyed (" << want[i].x << " "
                                                    << want[i].y << " " << want[i].z << ")";
  }
}

}  // namespace
