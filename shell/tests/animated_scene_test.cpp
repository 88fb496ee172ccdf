// Animated values of a saved scene act in a fresh batch process as they act
// in the session: node transforms move their nodes, the rigid-body page's
// values reach the bodies; and a scene run after another in one process runs
// as it runs alone.

#include "saved_scene_util.h"
#include "fluid/fluid_pages.h"
#include "fluid/particle_files.h"
#include "objects/objects_panel_blocks.h"

namespace {

using namespace savedscene;
constexpr double kG = 9.8;  // the Gravity daemon's default pull
constexpr int kAttractorClass = 2;

// The batch copy of the project read back as File > Open reads it, its
// objects' rigid bodies at `frame` from the batch run's dynamics cache.
class CachedRun {
 public:
  explicit CachedRun(const fs::path& batch) : batch_(batch) {
    EXPECT_TRUE(NewScene());
    EXPECT_TRUE(LoadWorkspace((batch / "scene.cvn").c_str()));
    std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
  }
  DVector At(const char* name, int frame_number) const {
    SD_LoadDynamics(frame_number);
    Nodo* n = GetNode(name);
    auto* b = n && n->type == NT_OBJECT ? static_cast<Body*>(n) : nullptr;
    EXPECT_TRUE(b && b->rigid) << name;
    return b && b->rigid ? b->rigid->GetStatus(1)->position : DVector();
  }

 private:
  fs::path batch_;
};

// Keyed positions of an object, of an emitter and of a daemon move them in
// the batch run: the object (a locked body, which follows its node) is where
// its keys put it at the last frame; the emitter, moved 4 along X from frame
// 1, lays its last particles there; a body that an Attractor pulls moves to
// the side the daemon was keyed over to.
TEST_F(SavedScene, KeyedTransformsMoveEmittersDaemonsAndObjectsInAFreshProcess) {
  constexpr int kLast = 8;
  maxframes = kLast;
  Body* moved = Import("moved", BoxObj(Vector(-3, 1, 0), 0.5f));
  Body* pulled = Import("pulled", BoxObj(Vector(3, 1, 0), 0.5f));
  Creador* emitter = cv::CreateEmitterOfClass(kCircleClass);
  Daemon* attractor = MakeDaemon(kAttractorClass);
  ASSERT_TRUE(moved && pulled && emitter && attractor);
  moved->lock_animation = true;
  MakeDynamic(moved, DT_BOX, 1.0f);
  MakeDynamic(pulled, DT_BOX, 1.0f);
  pulled->AddRefNode(attractor);
  emitter->fluid->out_binary = true;
  // Position X of each: the object 2 over the run, the emitter and the
  // daemon from one side to the other at frame 1.
  KeyLinear(moved->ani[0], {{0, moved->position.x}, {kLast, moved->position.x + 2}});
  KeyLinear(emitter->ani[0], {{0, 0}, {1, 4}, {kLast, 4}});
  attractor->position = Vector(6, 1, 0);
  attractor->UpdateStaticMatrix();
  KeyLinear(attractor->ani[0], {{0, 6}, {1, 0}, {kLast, 0}});
  output_dynamics = true;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const std::string moved_name = moved->name, pulled_name = pulled->name;

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  // The last frame's particle file (the names end in the frame number).
  const auto files = FilesIn(batch / "particles");
  ASSERT_FALSE(files.empty());
  const std::string particles = files.back().first;
  Fluido water(nullptr);
  ASSERT_TRUE(cv::LoadBinOrval(water, (batch / "particles" / particles).c_str())) << particles;
  float newest_x = 0.0f;
  for (Particula* p = water.First(); p; p = p->next) newest_x = std::fmax(newest_x, p->position.x);
  water.RemoveALLParticles();
  EXPECT_GT(newest_x, 3.0f) << "the emitter's last particles";

  const CachedRun run(batch);
  const DVector start = run.At(moved_name.c_str(), 0), end = run.At(moved_name.c_str(), kLast);
  EXPECT_NEAR(end.x - start.x, 2.0, 0.1) << moved_name;
  EXPECT_NEAR(end.y - start.y, 0.0, 1e-3) << moved_name;
  EXPECT_LT(run.At(pulled_name.c_str(), kLast).x, run.At(pulled_name.c_str(), 0).x - 1e-4) << pulled_name;
}

// The rigid-body page's values keyed over a run act on the bodies in the
// batch run as the page's own edits do: a crate keyed inactive, or locked,
// from frame 3 stops where it was; a heavier crate still falls at g, and so
// does one whose mass is keyed to zero or through it below zero; air
// friction slows a fall; friction stops a crate sliding on a floor.
TEST_F(SavedScene, KeyedRigidBodyValuesActOnTheBodiesInAFreshProcess) {
  constexpr int kLast = 12;
  maxframes = kLast;
  Daemon* gravity = MakeDaemon(kGravityClass);
  Body* floor = Import("floor", BoxObj(Vector(0, -0.5f, 0), 1.0f));
  ASSERT_TRUE(gravity && floor);
  floor->scale = Vector(40, 1, 40);
  floor->UpdateStaticMatrix();
  floor->UpdateGlobalVertices();
  floor->CalculateCG();
  floor->lock_animation = true;
  floor->object_friction = 1.0f;
  MakeDynamic(floor, DT_BOX, 1.0f);
  enum Check { kStops, kFallsAtG, kSlowed, kSlides };
  struct Case {
    const char* name;
    int item;
    std::initializer_list<std::pair<int, float>> keys;
    Check check;
    Vector at;
  };
  const int lock = cv::kItemLockAnimation;
  std::vector<std::string> names;
  const Case cases[] = {
      {"inactive", 305, {{0, 1}, {3, 0}, {kLast, 0}}, kStops, Vector(-6, 3, 0)},
      {"locked", lock, {{0, 0}, {3, 1}, {kLast, 1}}, kStops, Vector(-3, 3, 0)},
      {"heavier", 1528, {{0, 2}, {1, 20}, {kLast, 20}}, kFallsAtG, Vector(0, 3, 0)},
      // A mass at or below zero leaves the body the mass it had, as the
      // log says: gravity pulls it with that one.
      {"massless", 1528, {{0, 2}, {2, 0}, {kLast, 0}}, kFallsAtG, Vector(0, 3, 6)},
      {"negative", 1528, {{0, 2}, {2, -3}, {6, 2}, {kLast, 2}}, kFallsAtG, Vector(0, 3, -6)},
      {"slowed", 181, {{0, 0}, {1, 0.5f}, {kLast, 0.5f}}, kSlowed, Vector(3, 3, 0)},
      {"sliding", 179, {{0, 0}, {1, 1}, {kLast, 1}}, kSlides, Vector(6, 0.5f, 6)},
  };
  for (const Case& c : cases) {
    Body* b = Import(c.name, BoxObj(c.at, 1.0f));
    ASSERT_TRUE(b);
    b->air_friction = 0.0f;
    b->object_friction = 0.0f;
    b->elasticity = 0.0f;
    MakeDynamic(b, DT_BOX, 2.0f);
    b->AddRefNode(gravity);
    if (c.check == kSlides) {
      b->initial_velocity = b->velocity = Vector(2, 0, 0);
      ResetRigidBody(b);
    }
    KeyLinear(FindANIByItem(b, c.item), c.keys);
    names.push_back(b->name);
  }
  output_dynamics = true;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  const CachedRun run(batch);
  const double t = kLast * frame_length, free_fall = 0.5 * kG * t * t;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const char* name = names[i].c_str();
    const DVector start = run.At(name, 0), at4 = run.At(name, 4), end = run.At(name, kLast);
    switch (c.check) {
      case kStops:
        EXPECT_LT(at4.y, start.y - 0.01) << c.name << " fell before frame 3";
        EXPECT_NEAR(end.y, at4.y, 1e-9) << c.name;
        break;
      case kFallsAtG:
        EXPECT_NEAR(start.y - end.y, free_fall, 0.15 * free_fall) << c.name;
        break;
      case kSlowed:
        EXPECT_LT(start.y - end.y, 0.3 * free_fall) << c.name;
        break;
      case kSlides:
        // Frictionless it would slide 2 m/s over the run.
        EXPECT_LT(end.x - start.x, 0.5 * 2.0 * t) << c.name;
        EXPECT_GT(end.x - start.x, 0.0) << c.name;
        break;
    }
  }
}

// A scene run after another in one process, as the desktop opens one after
// the other, runs as a fresh batch process runs it: the first scene's thin
// floor leaves nothing in the rigid world that changes the second's pile.
TEST_F(SavedScene, ASceneRunAfterAnotherRunsAsInAFreshProcess) {
  constexpr int kLast = 10;
  auto make = [&](const char* folder, float floor_height, int boxes) {
    ASSERT_TRUE(NewScene());
    project_ = dir_.path() / folder;
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    maxframes = kLast;
    Daemon* gravity = MakeDaemon(kGravityClass);
    Body* floor = Import("floor", BoxObj(Vector(0, -0.5f, 0), 1.0f));
    ASSERT_TRUE(gravity && floor);
    floor->scale = Vector(12, floor_height, 12);
    floor->UpdateStaticMatrix();
    floor->UpdateGlobalVertices();
    floor->CalculateCG();
    floor->lock_animation = true;
    MakeDynamic(floor, DT_BOX, 1.0f);
    for (int i = 0; i < boxes; ++i) {
      Body* b = Import("box" + std::to_string(i), BoxObj(Vector(0.3f * (i % 2), 0.6f + 1.05f * i, 0.2f * i), 1.0f));
      ASSERT_TRUE(b);
      MakeDynamic(b, DT_BOX, 1.0f);
      b->AddRefNode(gravity);
    }
    output_dynamics = true;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    RunToTheEnd();
    ASSERT_EQ(frame, kLast);
  };
  make("first", 0.25f, 1);
  make("second", 1.0f, 4);
  const std::vector<char> session = Bytes(project_ / "objects" / "dynamics.sd");
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(Bytes(batch / "objects" / "dynamics.sd") == session);
}

// A Sphere emitter that fills its ball, keyed to move and turn, under a
// Layered Vortex whose layer strength is keyed: the fresh process writes
// the session's particles, frame for frame.
TEST_F(SavedScene, KeyedFilledSphereUnderAKeyedVortexRunsAsInTheSession) {
  constexpr int kSphereClass = 104, kFillItem = 236, kRandomnessItem = 433;
  constexpr int kLayeredVortexClass = 17, kLayerStrengthItem = 167;
  constexpr int kLast = 4;
  auto* sphere = static_cast<Creador*>(MakeNode(kSphereClass));
  Daemon* vortex = MakeDaemon(kLayeredVortexClass);
  ASSERT_TRUE(sphere && vortex);
  sphere->fluid->out_binary = true;
  ASSERT_TRUE(TypeOnPage(sphere, kRandomnessItem, "0.5"));
  ASSERT_TRUE(TypeOnPage(sphere, kFillItem, nullptr));
  sphere->AddRefNode(vortex);
  KeyLinear(sphere->ani[0], {{0, 0}, {kLast, 2}});
  KeyLinear(sphere->ani[4], {{0, 0}, {kLast, 45}});
  vortex->SetParameterBlock();
  KeyLinear(FindANIByItem(vortex, kLayerStrengthItem), {{0, 1}, {kLast, 6}});
  maxframes = kLast;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), size_t(kLast + 1));
  ASSERT_GT(ParticleCount(session.front().second), 10);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
}

}  // namespace

namespace {

using namespace savedscene;

// A Layered Vortex of three layers whose top layer's strength is keyed while
// the page shows the bottom one: the curve moves the top layer alone (the
// layer the page shows keeps its strength), in the session and in a fresh
// batch run, which writes the session's particles.
TEST_F(SavedScene, EachLayerOfALayeredVortexFollowsItsOwnCurve) {
  constexpr int kSphereClass = 104, kFillItem = 236;
  constexpr int kLayeredVortexClass = 17, kLayersItem = 168, kCurrentItem = 1013, kStrengthItem = 167;
  constexpr int kLast = 4;
  auto* sphere = static_cast<Creador*>(MakeNode(kSphereClass));
  Daemon* vortex = MakeDaemon(kLayeredVortexClass);
  ASSERT_TRUE(sphere && vortex);
  sphere->fluid->out_binary = true;
  ASSERT_TRUE(TypeOnPage(sphere, kFillItem, nullptr));
  sphere->AddRefNode(vortex);
  // Layers of width 1 from 1.5 below the daemon: the top one holds the ball.
  vortex->position = Vector(0.0f, -1.5f, 0.0f);
  vortex->UpdateStaticMatrix();
  ASSERT_TRUE(TypeOnPage(vortex, kLayersItem, "3"));
  // The strength of a layer as its page shows it, and its curve.
  // (Typing the layer shown already changes nothing.)
  auto show = [&](int layer) -> ParamItem* {
    TypeOnPage(vortex, kCurrentItem, std::to_string(layer).c_str());
    vortex->SetParameterBlock();  // the page shown again, as the panel does
    ParamBlock* block = vortex->descriptor->param_block;
    const ParamItem* current = block->Item(block->FindItem(kCurrentItem));
    if (!current->value || *static_cast<const int32_t*>(current->value) != layer) return nullptr;
    return block->Item(block->FindItem(kStrengthItem));
  };
  ParamItem* top = show(2);
  ASSERT_TRUE(top && top->value);
  KeyLinear(FindANI(top->value), {{0, 1}, {kLast, 6}});
  float before[2] = {};
  for (int layer = 0; layer < 2; ++layer) {
    ParamItem* item = show(layer);
    ASSERT_TRUE(item && item->value);
    std::memcpy(&before[layer], item->value, sizeof(float));
  }
  ASSERT_TRUE(show(0));
  maxframes = kLast;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, kLast);
  for (int layer = 0; layer < 3; ++layer) {
    ParamItem* item = show(layer);
    ASSERT_TRUE(item && item->value);
    float now = 0.0f;
    std::memcpy(&now, item->value, sizeof now);
    // The keyed layer near its last key (the last step ends just before the
    // last frame's time), the others as they were.
    if (layer == 2)
      EXPECT_GT(now, 5.0f);
    else
      EXPECT_EQ(now, before[layer]) << "layer " << layer;
  }
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), size_t(kLast + 1));
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
}

}  // namespace
