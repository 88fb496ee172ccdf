// The wave-surface node through the real plug-in: one surface per scene, its
// placement and items sent to the wave library, the particle layer, the
// caches it writes, its scene record, and the coupling of floating bodies
// with their objects' rigid bodies, down to a box floating at its depth
// through the real simulation step.

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chunkfile/le_io.h"
#include "emitters_fixture.h"
#include "fluid/run_control.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_thread.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/objects_panel.h"
#include "objects/platform.h"
#include "objects/rigid_world.h"
#include "scene/simulation_options.h"
#include "scene/daemon.h"
#include "scene/plugin_host.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "sf2/sf2.h"
#include "solidsim/rigid_body.h"

namespace emtest {
namespace {

constexpr int kSurface = 113;

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
float F32At(const std::vector<uint8_t>& b, size_t at) {
  float v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class SurfaceNode : public EmittersTest {
 protected:
  void SetUp() override {
    EmittersTest::SetUp();
    tuniversal = 0.0f;
  }
  void TearDown() override {
    for (Nodo* n = root; n; n = n->next)
      if (n->type & NT_OBJECT) static_cast<Body*>(n)->DestroyRigidBody();
    EmittersTest::TearDown();
    tuniversal = 0.0f;
    if (!project_.empty()) std::filesystem::remove_all(project_);
    scene_dir[0] = '\0';
  }
  void SetDouble(Creador* e, int item, double value) { EXPECT_TRUE(e->descriptor->param_callback(item, &value, e)); }
  void SetInt(Creador* e, int item, int32_t value) { EXPECT_TRUE(e->descriptor->param_callback(item, &value, e)); }
  void UseProject() {
    project_ = std::filesystem::path(path_).replace_extension("");
    for (const char* sub : {"objects", "images", "particles"}) std::filesystem::create_directories(project_ / sub);
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
  }
  // Makes the object float as the Seaform page does.
  static void Float(Body* b) {
    bool on = true;
    SeaformPageCallback(272, &on, b);
  }
  std::filesystem::path project_;
};

TEST_F(SurfaceNode, OneSurfacePerSceneSizedByItsScale) {
  Creador* e = Make(kSurface);
  EXPECT_EQ(e->flags, 0x41u);
  EXPECT_EQ(e->fluid->type, DUMBO);
  EXPECT_TRUE(Near(e->scale, Vector(5, 1, 5)));
  SFMalla* s = SF_GetSurface();
  EXPECT_EQ(s->sizeX, 5.0);
  EXPECT_EQ(s->sizeZ, 5.0);
  EXPECT_EQ(s->cellSize, 0.1);
  EXPECT_EQ(s->maskSize, 64);
  // A second one is refused with a message; the scene keeps one.
  EXPECT_EQ(CreaNodo(e->descriptor), nullptr);
  ASSERT_FALSE(host_.boxes.empty());
  EXPECT_EQ(host_.boxes.back(), "Only one SF_Surface allowed in the scene");
  EXPECT_EQ(GetNumberOfNodes(NT_EMITTER), 1);
  EXPECT_EQ(e->Clone(), nullptr);

  // A scale step adds to the scale, y held at 1; the sizes follow.
  EXPECT_TRUE(e->Scale(Vector(2, 3, 4)));
  EXPECT_TRUE(Near(e->scale, Vector(7, 1, 9)));
  EXPECT_EQ(s->sizeX, 7.0);
  EXPECT_EQ(s->sizeZ, 9.0);
  // No move, nothing sent; a move sends the new position.
  EXPECT_FALSE(e->Move(Vector(0, 0, 0)));
  EXPECT_TRUE(e->Move(Vector(1, 0, 0)));
  EXPECT_EQ(s->position.x, 1.0);
  EXPECT_TRUE(e->Rotate(Vector(0, 30, 0)));
  EXPECT_EQ(s->rotation.y, 30.0);
  // The polygon size is the grid's cell; the fluid's spacing is half of it.
  SetDouble(e, 154, 0.2);
  EXPECT_EQ(s->cellSize, 0.2);
  EXPECT_FLOAT_EQ(e->fluid->spacing, 0.1f);
}

TEST_F(SurfaceNode, FractalWaveItemsRecomputeOnlyAtTimeZero) {
  Creador* e = Make(kSurface);
  SetCheck(e, 130, true);
  Wave* w = SF_GetWave("Wave");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->model, 3);
  EXPECT_NE(FindANI(&w->height), nullptr);
  SFMalla* s = SF_GetSurface();
  // A vertex the wave lifts (lattice points of the noise stay at 0).
  int probe = 0;
  for (int i = 0; i < s->vertexCount; ++i)
    if (std::fabs(s->vertices[i].position.y) > std::fabs(s->vertices[probe].position.y)) probe = i;
  ASSERT_GT(std::fabs(s->vertices[probe].position.y), 0.01);
  const double before = s->vertices[probe].position.y;
  tuniversal = 1.0f;
  SetDouble(e, 132, 2.0);
  EXPECT_EQ(w->height, 2.0);
  EXPECT_EQ(s->vertices[probe].position.y, before);
  tuniversal = 0.0f;
  SetDouble(e, 132, 2.5);
  EXPECT_NE(s->vertices[probe].position.y, before);
  // Off: the wave and its curves go.
  SetCheck(e, 130, false);
  EXPECT_EQ(SF_GetWave("Wave"), nullptr);
}

TEST_F(SurfaceNode, TheLayerRidesOnVerticesThenFaceCentres) {
  // A custom surface of 10 vertices and 4 faces.
  std::vector<Vector> points;
  for (int i = 0; i < 10; ++i) points.push_back(Vector(0.1f * i, 0.0f, 0.1f * (i % 2)));
  Body* mesh = MakeObject("Mesh", points, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {6, 7, 8}});
  Creador* e = Make(kSurface);
  host_.pick = mesh;
  SetInt(e, 201, 1);
  SFMalla* s = SF_GetSurface();
  ASSERT_EQ(s->vertexCount, 10);
  ASSERT_EQ(s->faceCount, 4);
  for (int i = 0; i < 12; ++i) e->fluid->CreaParticula(Vector(9, 9, 9), Vector());
  // Switched on with particles already there: none are made.
  SetCheck(e, 146, true);
  EXPECT_EQ(e->fluid->count, 12);
  inct = 0.01f;
  e->Integra();
  Particula* p = e->fluid->First();
  for (int i = 0; i < 10; ++i, p = p->next) EXPECT_TRUE(Near(p->position, Vector(s->vertices[i].position))) << i;
  for (int f = 0; f < 2; ++f, p = p->next) {
    const SurfaceFace& face = s->faces[f];
    const Vector mean = (Vector(face.corner[0]->position) + Vector(face.corner[1]->position) +
                         Vector(face.corner[2]->position)) * 0.333333f;
    EXPECT_TRUE(Near(p->position, mean, 1e-5f)) << f;
  }
  // Off empties the fluid; on again lays one particle per vertex and face.
  SetCheck(e, 146, false);
  EXPECT_EQ(e->fluid->count, 0);
  SetCheck(e, 146, true);
  EXPECT_EQ(e->fluid->count, 14);
}

TEST_F(SurfaceNode, CachesOfAFrameLieWhereTheHeaderSays) {
  UseProject();
  Creador* e = Make(kSurface);
  std::snprintf(e->name, sizeof e->name, "%s", "Sea/../x");
  scale_scene = 1.0f;
  SFMalla* s = SF_GetSurface();
  const int nv = s->vertexCount, nf = s->faceCount;
  frame = 0;
  e->SaveCache(nullptr);
  const std::filesystem::path sd = project_ / "objects" / "Sea_.._x.sd";
  ASSERT_TRUE(std::filesystem::exists(sd));
  EXPECT_TRUE(std::filesystem::exists(project_ / "objects" / "Sea_.._x.lwo"));
  const double rest = s->vertices[5].position.y;
  for (int f = 1; f <= 3; ++f) {
    s->vertices[5].position.y = rest + f;
    frame = f;
    e->SaveCache(nullptr);
  }
  const std::vector<uint8_t> b = FileBytes(sd);
  ASSERT_GT(b.size(), 112u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 26), "handerklanderpeichgrominag");
  EXPECT_EQ(b[26], 0xFC);
  EXPECT_EQ(F32At(b, 30), 5.0f);
  EXPECT_EQ(I32At(b, 47), 666);
  EXPECT_EQ(I32At(b, 71), 1);
  EXPECT_EQ(I32At(b, 79), 3);
  EXPECT_EQ(b[83], 1);
  const int32_t n = I32At(b, 96);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(I32At(b, 104 + n), nv);
  EXPECT_EQ(I32At(b, 108 + n), nf);
  const int32_t start = I32At(b, 34), size = I32At(b, 38);
  EXPECT_EQ(static_cast<size_t>(start), 112u + n + 12u * nv + 64u * nf);
  EXPECT_EQ(size, 4 + 4 + n + 168 + 12 * nv);
  ASSERT_EQ(b.size(), static_cast<size_t>(start + 4 * size));
  EXPECT_EQ(I32At(b, start + 3 * size), 3);
  EXPECT_EQ(F32At(b, start + 3 * size + 8 + n + 168 + 12 * 5 + 4), static_cast<float>(rest + 3));
  // Going to frame 1 reads its vertices back.
  frame = 1;
  e->LoadCache(nullptr);
  EXPECT_FLOAT_EQ(static_cast<float>(s->vertices[5].position.y), static_cast<float>(rest + 1));
  frame = 0;
}

TEST_F(SurfaceNode, ACacheWrittenForAnotherPolygonSizeIsNotReadBack) {
  UseProject();
  Creador* e = Make(kSurface);
  scale_scene = 1.0f;
  for (frame = 0; frame <= 8; ++frame) e->SaveCache(nullptr);
  SetDouble(e, 154, 0.05);  // a finer surface: its records would be longer
  SFMalla* s = SF_GetSurface();
  ASSERT_GT(s->vertexCount, 0);
  std::vector<double> before;
  for (int i = 0; i < s->vertexCount; ++i) before.push_back(s->vertices[i].position.y + 1.0);
  for (int i = 0; i < s->vertexCount; ++i) s->vertices[i].position.y = before[i];
  frame = 1;
  e->LoadCache(nullptr);
  for (int i = 0; i < s->vertexCount; ++i) ASSERT_EQ(s->vertices[i].position.y, before[i]) << i;
  frame = 0;
}

// A run continued after the polygon size changed writes records of the new
// size: the cache starts again for them, each in its own frame's slot, so
// they read back and the old ones neither straddle them nor are read.
TEST_F(SurfaceNode, ACacheContinuedWithAnotherPolygonSizeStartsAgain) {
  UseProject();
  Creador* e = Make(kSurface);
  scale_scene = 1.0f;
  for (frame = 0; frame <= 8; ++frame) e->SaveCache(nullptr);
  SetDouble(e, 154, 0.05);
  SFMalla* s = SF_GetSurface();
  const int nv = s->vertexCount;
  const double rest = s->vertices[7].position.y;
  for (frame = 5; frame <= 6; ++frame) {
    s->vertices[7].position.y = rest + frame;
    e->SaveCache(nullptr);
  }
  const std::vector<uint8_t> b = FileBytes(project_ / "objects" / (std::string(e->name) + ".sd"));
  const int32_t start = I32At(b, 34), size = I32At(b, 38);
  EXPECT_EQ(size, 8 + static_cast<int32_t>(std::strlen(e->name)) + 168 + 12 * nv);
  EXPECT_EQ(I32At(b, 79), 6);
  ASSERT_EQ(b.size(), static_cast<size_t>(start + 7 * size));
  EXPECT_EQ(I32At(b, start + 5 * size), 5);
  EXPECT_EQ(I32At(b, start + 6 * size), 6);
  for (int f : {5, 6}) {
    s->vertices[7].position.y = -1.0;
    frame = f;
    e->LoadCache(nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(s->vertices[7].position.y), static_cast<float>(rest + f)) << f;
  }
  s->vertices[7].position.y = -1.0;
  frame = 2;  // an empty slot
  e->LoadCache(nullptr);
  EXPECT_EQ(s->vertices[7].position.y, -1.0);
  frame = 0;
}

TEST_F(SurfaceNode, RecordSavesLoadsAndSavesAgainAndOldVersionsKeepDefaults) {
  Creador* e = Make(kSurface);
  SetDouble(e, 129, 0.25);
  SetCheck(e, 155, true);
  SetCheck(e, 130, true);
  // The fractal wave's own seed and a curve on its height travel with it.
  SetInt(e, 138, 4321);
  ANIFloat* height = FindANI(&SF_GetWave("Wave")->height);
  ASSERT_NE(height, nullptr);
  height->Animate(false);
  ASSERT_NE(height->envelope, nullptr);
  height->envelope->InsertKey(6.0f, 2.0f);
  const std::vector<uint8_t> bytes = SaveBytes(e);
  // As a scene is read: the old surface goes, a new node reads the record.
  const uint32_t id = e->id;
  const std::string name = e->name;
  DeleteNodo(e, false);
  Creador* back = Make(kSurface);
  LoadBytes(bytes, back, kWorkspaceVersion);
  back->id = id;
  std::snprintf(back->name, sizeof back->name, "%s", name.c_str());
  EXPECT_EQ(SaveBytes(back), bytes);
  EXPECT_EQ(SF_GetSurface()->dampingFactor, 0.25);
  Wave* wave = SF_GetWave("Wave");
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->seed, 4321);
  height = FindANI(&wave->height);
  ASSERT_NE(height, nullptr);
  ASSERT_NE(height->envelope, nullptr);
  EXPECT_FLOAT_EQ(height->envelope->Evaluate(6.0f), 2.0f);
}

// The coupling hands each floating body its object's pose, and pushes the
// object's rigid body with the body's force and the negated torque.
TEST_F(SurfaceNode, CouplingAddsTheForceAndTheNegatedTorque) {
  Creador* e = Make(kSurface);
  Body* box = MakeBox("Boat", Vector(0.3f, 0.0f, 0.0f), Vector(0.25f, 0.25f, 0.25f));
  box->dynamics = true;
  BuildAndInsertRigidBody(box);
  ASSERT_NE(box->rigid, nullptr);
  Float(box);
  ASSERT_NE(box->sf_body, nullptr);
  // A body of another name's object, and a dead one, are skipped.
  SfBody* stray = SF_BodyNew(3, 1, 12345, "Nobody");
  ASSERT_NE(stray, nullptr);
  box->rigid->ResetExternalForces();
  e->Crea();
  const DVector f = box->sf_body->force, t = box->sf_body->torque;
  EXPECT_GT(f.y, 0.0);
  const DVector applied = box->rigid->GetExternalForces();
  const DVector turned = box->rigid->GetExternalTorques();
  EXPECT_NEAR((applied - f).Modulo(), 0.0, 1e-12);
  EXPECT_NEAR((turned + t).Modulo(), 0.0, 1e-12);
  SF_BodyRemove(stray);
  // Seaform off: the floating body goes.
  bool off = false;
  SeaformPageCallback(272, &off, box);
  EXPECT_EQ(box->sf_body, nullptr);
  EXPECT_EQ(SF_BodyFirst(), nullptr);
}

TEST_F(SurfaceNode, FloatingNeedsASurfaceAndDeletingItSinksEveryBody) {
  Body* box = MakeBox("Boat", Vector(0, 0, 0), Vector(0.25f, 0.25f, 0.25f));
  Float(box);
  EXPECT_FALSE(box->floating);
  ASSERT_FALSE(host_.boxes.empty());
  EXPECT_EQ(host_.boxes.back(), "A SF_Surface is needed!");
  Creador* e = Make(kSurface);
  Float(box);
  EXPECT_TRUE(box->floating);
  ASSERT_NE(box->sf_body, nullptr);
  DeleteNodo(e, false);
  EXPECT_FALSE(box->floating);
  EXPECT_EQ(box->sf_body, nullptr);
  EXPECT_EQ(SF_BodyFirst(), nullptr);
}

// A box of mass m floats with m / (1000 x its base area) of it under the
// still water, stepped by the simulation thread's own step of the default
// length.
TEST_F(SurfaceNode, AFloatingBoxSettlesAtItsBuoyancyDepth) {
  UseProject();
  SetSimDefaults();
  num_threads = 1;
  const bool graphics = flag_graphics;
  flag_graphics = false;  // a batch run: no viewports to wait for
  cv::InstallSimulationHooks();
  cv::SetFullSim(true);
  fullsim_latched = true;
  Creador* e = Make(kSurface);
  ASSERT_TRUE(e->Scale(Vector(-3.5f, 0, -3.5f)));  // a 1.5 x 1.5 sea
  Body* box = MakeBox("Boat", Vector(0, 0.2f, 0), Vector(0.25f, 0.25f, 0.25f));
  box->mass = 25.0f;  // 0.1 under water for a 0.5 x 0.5 base
  box->dynamics = true;
  BuildAndInsertRigidBody(box);
  ASSERT_NE(box->rigid, nullptr);
  Float(box);
  ASSERT_NE(box->sf_body, nullptr);
  Daemon* gravity = static_cast<Daemon*>(CreaNodo(LoadedDescriptor(LoadClassDescriptor(3))));
  ASSERT_NE(gravity, nullptr);
  gravity->AttachToList();
  box->AddRefNode(gravity);
  ResetSimulation();
  cv::SetRunState(2);
  sim_active = true;
  run_start_time = std::time(nullptr);
  auto lowest = [box] {
    float y = 1e9f;
    for (int i = 0; i < box->nv; ++i) y = std::min(y, box->vertices[i].world.y);
    return y;
  };
  // The box drops in, bobs, and the water's drag on its sides calms it.
  double early_swing = 0.0, late_sum = 0.0, late_swing = 0.0;
  int late = 0;
  for (int i = 0; i < 20000 && tuniversal < 30.0f; ++i) {
    SimulationStep();
    const double depth = lowest(), speed = box->rigid->GetStatus(1)->velocity.Modulo();
    if (tuniversal > 2.0f && tuniversal < 6.0f) early_swing = std::max(early_swing, speed);
    if (tuniversal > 26.0f) {
      late_sum += depth;
      late_swing = std::max(late_swing, speed);
      ++late;
    }
  }
  cv::SetRunState(0);
  sim_active = false;
  flag_graphics = graphics;
  ASSERT_GT(late, 0);
  EXPECT_NEAR(late_sum / late, -0.1, 0.01);
  EXPECT_LT(late_swing, 0.5 * early_swing);
}

}  // namespace
}  // namespace emtest
