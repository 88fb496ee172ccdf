// A scene saved in the middle of a run is the run: a fresh batch process
// that continues it writes the frames the session went on to write, and
// the bodies move from the first frame on.

#include <sys/stat.h>
#include <algorithm>

#include "saved_scene_util.h"
#include "solids.h"
#include "fluid/fluid_pages.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "shell/main_commands.h"
#include "sf2/body.h"
#include "sf2/sf2.h"
#include "sf2/surface.h"

namespace {

using namespace savedscene;
constexpr int kAgeKillerClass = 22;
constexpr int kLifeTimeItem = 1;
constexpr double kG = 9.8;  // the Gravity daemon's default pull

// A box under a Gravity daemon, alone in its scene (every step a whole
// frame): at frame 1 it fell as far as a body falls in a frame, in the
// session and in a fresh batch process.
TEST_F(SavedScene, ABodyFallsInTheFirstFrame) {
  Body* box = FallingBox();
  ASSERT_TRUE(box);
  output_dynamics = true;
  maxframes = 1;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const float start_y = box->cg.y;
  RunToTheEnd();
  ASSERT_EQ(frame, 1);
  const double t = frame_length, fall = 0.5 * kG * t * t;
  EXPECT_NEAR(start_y - box->cg.y, fall, 0.25 * fall);
  EXPECT_NEAR(box->rigid->GetStatus(1)->velocity.y, -kG * t, 0.1 * kG * t);
  const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_FALSE(CachedFrame(cache, 1).empty());
  EXPECT_TRUE(CachedFrame(Bytes(batch / "objects" / "dynamics.sd"), 1) == CachedFrame(cache, 1));
}

// Water under a Gravity daemon, thinned by an ~ Age killer that takes the
// particles alive at the save, and a box falling under the same daemon: the
// session runs to frame 1, then to frame 3, where the scene is saved, and
// on to frame 6. A fresh batch process continuing the saved scene writes
// the session's particle files and dynamics cache for frames 4 to 6, byte
// for byte.
TEST_F(SavedScene, ASceneSavedMidRunContinuesAsTheSessionWentOn) {
  Body* box = FallingBox();
  auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
  Daemon* killer = MakeDaemon(kAgeKillerClass);
  ASSERT_TRUE(box && water && killer);
  Daemon* gravity = static_cast<Daemon*>(box->refs[0]);
  water->fluid->Regenera();
  water->fluid->out_binary = true;
  water->AddRefNode(gravity);
  water->AddRefNode(killer);
  ASSERT_TRUE(TypeOnPage(killer, kLifeTimeItem, "0.15"));
  output_dynamics = true;

  maxframes = 1;
  RunToTheEnd();
  ASSERT_EQ(frame, 1);
  maxframes = 3;
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  maxframes = 6;
  const float step = inct;
  ASSERT_GT(step, 0.0f);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch / "objects");
  fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
  RunToTheEnd();
  ASSERT_EQ(frame, 6);
  ASSERT_GT(water->fluid->count, 0);

  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  const auto session = FilesIn(project_ / "particles");
  const auto continued = FilesIn(batch / "particles");
  ASSERT_EQ(session.size(), 7u);
  ASSERT_EQ(continued.size(), 3u);
  EXPECT_TRUE(SameFiles(continued, {session.begin() + 4, session.end()}));
  const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
  const std::vector<char> batch_cache = Bytes(batch / "objects" / "dynamics.sd");
  for (int f = 4; f <= 6; ++f) {
    const auto a = CachedFrame(batch_cache, f), b = CachedFrame(cache, f);
    EXPECT_FALSE(b.empty());
    EXPECT_TRUE(a == b) << "frame " << f;
  }
  // The step the next one starts from (emission at random rates and the
  // velocities of moving objects read it) comes back with the scene.
  ASSERT_TRUE(NewScene());
  ASSERT_EQ(inct, 0.0f);
  ASSERT_TRUE(LoadWorkspace((project_ / "scene.cvn").c_str()));
  EXPECT_EQ(inct, step);
}

// A column of water falling under a Gravity daemon through a split killer:
// the children share their parent's mass, and the scene saved at frame 3
// gives every particle its mass back. A fresh batch process continuing it
// writes the session's particle files for frames 4 to 6, byte for byte, and
// the scene read back holds the session's masses. A scene whose particles
// all weigh their fluid's particle mass keeps the file it had: it holds no
// masses.
TEST_F(SavedScene, SplitParticlesKeepTheirMassesInTheFile) {
  constexpr int kSquareClass = 101, kSpeedKillerClass = 23;
  constexpr int kSplitItem = 2, kMaxSpeedItem = 1, kLimitKeepItem = 121;
  struct Item {
    int id;
    const char* text;  // null: the check box clicked
  };
  struct Case {
    const char* what;
    int emitter;  // a column (Square, Volume 0.3) or a stream (Circle, its default speed)
    int killer;
    std::vector<Item> items;
  } const cases[] = {
      {"~ Speed, Split, Limit & Keep",
       kSquareClass,
       kSpeedKillerClass,
       {{kMaxSpeedItem, "0.5"}, {kLimitKeepItem, nullptr}, {kSplitItem, nullptr}}},
      {"~ Age, Split", kSquareClass, kAgeKillerClass, {{kLifeTimeItem, "0.04"}, {kSplitItem, nullptr}}},
      {"~ Age, Split, a stream", kCircleClass, kAgeKillerClass, {{kLifeTimeItem, "0.04"}, {kSplitItem, nullptr}}},
  };
  const char masses_chunk[4] = {char(0xFB), char(0xDA), char(0xBA), char(0xFA)};
  auto holds_masses = [&](const std::vector<char>& file) {
    return std::search(file.begin(), file.end(), masses_chunk, masses_chunk + 4) != file.end();
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    fs::remove_all(project_ / "particles");
    auto* column = static_cast<Creador*>(MakeNode(c.emitter));
    Daemon* gravity = MakeDaemon(kGravityClass);
    Daemon* killer = MakeDaemon(c.killer);
    ASSERT_TRUE(column && gravity && killer);
    Fluido& water = *column->fluid;
    water.Regenera();
    water.out_binary = true;
    water.max_particles = 600;
    column->AddRefNode(gravity);
    column->AddRefNode(killer);
    if (c.emitter == kSquareClass) ASSERT_TRUE(TypeOnPage(column, kVolumeItem, "0.3"));
    for (const Item& item : c.items) ASSERT_TRUE(TypeOnPage(killer, item.id, item.text));
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    EXPECT_FALSE(holds_masses(Bytes(project_ / "scene.cvn"))) << "no particle split yet";

    maxframes = 3;
    RunToTheEnd();
    ASSERT_EQ(frame, 3);
    std::vector<float> masses;
    for (const Particula* p = water.First(); p; p = p->next) masses.push_back(p->mass);
    ASSERT_GT(masses.size(), 0u);
    ASSERT_LT(*std::min_element(masses.begin(), masses.end()), water.particle_mass) << "none was split";
    maxframes = 6;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    EXPECT_TRUE(holds_masses(Bytes(project_ / "scene.cvn")));
    RunToTheEnd();
    ASSERT_EQ(frame, 6);

    const fs::path batch = dir_.path() / ("batch" + std::to_string(n++));
    ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
    const auto session = FilesIn(project_ / "particles");
    const auto continued = FilesIn(batch / "particles");
    ASSERT_EQ(session.size(), 7u);
    ASSERT_EQ(continued.size(), 3u);
    EXPECT_TRUE(SameFiles(continued, {session.begin() + 4, session.end()}));

    const std::string name = column->name;
    ASSERT_TRUE(NewScene());
    ASSERT_TRUE(LoadWorkspace((project_ / "scene.cvn").c_str()));
    auto* read = static_cast<Creador*>(GetNode(name.c_str()));
    ASSERT_TRUE(read && read->fluid);
    std::vector<float> read_masses;
    for (const Particula* p = read->fluid->First(); p; p = p->next) read_masses.push_back(p->mass);
    EXPECT_TRUE(read_masses == masses);
  }
}

// A stream from a Circle emitter (Speed 2) falling under a Gravity daemon
// through an ~ Speed killer at its default Max speed 10 with Split on (and
// with Limit & Keep): the stream passes 10 m/s at frame 25, and its fast
// particles are split once, the children falling on beside their parent
// (or removed with it) as the stream fell. Nothing is flung sideways, the
// fluid weighs no more than the stream emitted, and the run ends whole.
TEST_F(SavedScene, ASplitStreamAtTheDefaultsFallsOn) {
  constexpr int kSpeedKillerClass = 23, kSplitItem = 2, kLimitKeepItem = 121;
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "Limit & Keep" : "removed");
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    auto* stream = static_cast<Creador*>(MakeNode(kCircleClass));
    Daemon* gravity = MakeDaemon(kGravityClass);
    Daemon* killer = MakeDaemon(kSpeedKillerClass);
    ASSERT_TRUE(stream && gravity && killer);
    stream->fluid->Regenera();
    stream->AddRefNode(gravity);
    stream->AddRefNode(killer);
    float speed = 2.0f;
    ASSERT_TRUE(stream->descriptor->param_callback(kEmissionSpeedItem, &speed, stream));
    ASSERT_TRUE(TypeOnPage(killer, kSplitItem, nullptr));
    if (keep) ASSERT_TRUE(TypeOnPage(killer, kLimitKeepItem, nullptr));
    float emitted = 0.0f;
    int split = 0;
    for (int at = 22; at <= 32; ++at) {
      maxframes = at;
      RunToTheEnd();
      ASSERT_EQ(frame, at);
      const Fluido& f = *stream->fluid;
      float sideways = 0, fastest = 0, wide = 0, mass = 0;
      for (const Particula* p = f.First(); p; p = p->next) {
        sideways = std::max(sideways, std::hypot(p->velocity.x, p->velocity.z));
        fastest = std::max(fastest, p->velocity.Modulo());
        wide = std::max(wide, std::hypot(p->position.x, p->position.z));
        mass += p->mass;
        split += (p->mass < f.particle_mass) ? 1 : 0;
      }
      if (at == 22) emitted = mass;
      SCOPED_TRACE("frame " + std::to_string(at));
      EXPECT_LT(sideways, 1.0f);
      EXPECT_LT(fastest, 11.0f);
      EXPECT_LT(wide, 1.0f);
      EXPECT_LT(f.count, 4000);
      // The stream emits 62 particles every one and a half frames or so.
      EXPECT_LE(mass, emitted + 62.0f * static_cast<float>(at - 22) * f.particle_mass);
    }
    EXPECT_GT(split, 0) << "no particle was split";
  }
}

// Bodies with no water, every step a whole frame or as long as their
// speed allows: a box falling free, a brick tumbling as it falls (its
// inertia is its shape's as fitted where the run set it up, not where it
// stands at the save), and a box landing on a floor and coming to rest
// there; and tumbling and landing bodies of the shapes that keep their own
// vertices (convex hull, mesh and deformable), of a convex and a concave
// object, their nodes turned and scaled: each is built from the object at
// the pose a reset puts back, in the session and from the file alike. The
// session runs to frame 20, the scene is saved, and the session goes on to
// frame 40; a fresh batch process continuing the saved scene writes the
// session's dynamics cache for frames 21 to 40.
TEST_F(SavedScene, BodiesSavedMidRunGoOnAsInTheSession) {
  struct Case {
    const char* name;
    int type;
    bool floor;
    std::string obj;
    Vector spin;
    Vector turn, size;  // typed on the node page: degrees, and the node's scale
  };
  const Vector cube(0.5f, 0.5f, 0.5f), brick(0.3f, 0.5f, 0.8f), tumble(2.0f, 5.0f, 1.0f);
  const Vector unturned, unscaled(1.0f, 1.0f, 1.0f), turned(20.0f, 35.0f, -10.0f), scaled(1.3f, 0.8f, 1.1f);
  // An L of two boxes, concave.
  const std::string ell = BoxesObj({{Vector(0, 0.45f, 0), Vector(0.8f, 0.3f, 0.4f)},
                                    {Vector(-0.25f, 0.8f, 0), Vector(0.3f, 0.4f, 0.4f)}});
  const Case cases[] = {
      {"falling", DT_BOX, false, BoxObj(Vector(0, 0.55f, 0), cube), Vector(), unturned, unscaled},
      {"tumbling", DT_BOX, false, BoxObj(Vector(0, 0.55f, 0), brick), tumble, unturned, unscaled},
      {"landing", DT_BOX, true, BoxObj(Vector(0, 0.55f, 0), cube), Vector(), unturned, unscaled},
      {"tumbling deformable", DT_DEFORMABLE, false, BoxObj(Vector(0, 0.55f, 0), brick), tumble, unturned,
       unscaled},
      {"tumbling deformable L, turned and scaled", DT_DEFORMABLE, false, ell, tumble, turned, scaled},
      {"landing deformable, turned and scaled", DT_DEFORMABLE, true, BoxObj(Vector(0, 1.5f, 0), brick), Vector(),
       turned, scaled},
      {"tumbling hull, turned and scaled", DT_CONVEX_HULL, false, BoxObj(Vector(0, 0.55f, 0), brick), tumble,
       turned, scaled},
      {"tumbling mesh L, turned and scaled", DT_MESH, false, ell, tumble, turned, scaled},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NewScene());
    project_ = dir_.path() / ("case" + std::to_string(n++));
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    Body* box = Import("box", c.obj);
    Daemon* gravity = MakeDaemon(kGravityClass);
    ASSERT_TRUE(box && gravity);
    // Turned and scaled on the node page as the artist types them.
    ClearSelection();
    box->AddToSelection(false);
    selnodo = box;
    box->SetParameterBlock();
    ParamBlock& node_page = *cv::StandardParamBlock(NT_OBJECT);
    for (int axis = 0; axis < 3; ++axis)
      for (const auto& [row, value] : {std::pair{1, c.turn[axis]}, std::pair{2, c.size[axis]}}) {
        if (value == (row == 1 ? unturned : unscaled)[axis]) continue;  // as it stands
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        ASSERT_TRUE(node_page.ApplyTyped(node_page.FindItem(cv::kTransformItemIds[3 * row + axis]), text));
      }
    MakeDynamic(box, c.type, 1.0f);
    ASSERT_TRUE(box->rigid);
    box->AddRefNode(gravity);
    box->initial_angular_velocity = c.spin;
    ResetRigidBody(box);
    if (c.floor) {
      ASSERT_TRUE(Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(4.0f, 1.0f, 4.0f)), DT_BOX));
    }
    output_dynamics = true;
    maxframes = 20;
    RunToTheEnd();
    ASSERT_EQ(frame, 20);
    if (c.spin.Modulo() > 0) {
      ASSERT_GT(box->rigid->GetStatus(1)->angular_velocity.Modulo(), 1.0);
    }
    maxframes = 40;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    const fs::path batch = project_.string() + "_batch";
    fs::create_directories(batch / "objects");
    fs::copy_file(project_ / "objects" / "dynamics.sd", batch / "objects" / "dynamics.sd");
    RunToTheEnd();
    ASSERT_EQ(frame, 40);
    if (c.floor) {
      // At rest on the floor's top.
      float low = box->vertices[0].world.y;
      for (int i = 1; i < box->nv; ++i) low = std::fmin(low, box->vertices[i].world.y);
      EXPECT_NEAR(low, 0.0f, 0.01f);
      EXPECT_LT(box->rigid->GetStatus(1)->velocity.Modulo(), 0.05);
    }
    ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
    const std::vector<char> cache = Bytes(project_ / "objects" / "dynamics.sd");
    const std::vector<char> batch_cache = Bytes(batch / "objects" / "dynamics.sd");
    EXPECT_TRUE(SameCachedFrames(batch_cache, cache, 21, 40));
  }
}

// The session runs to frame `saved`, saves the scene (with the caches so
// far beside it, as a timed backup leaves them) and goes on to `last`; a
// fresh batch process continues the saved copy. Every cache of the objects
// folder holds the session's records for the frames after the save.
class ResumedRun : public SavedScene {
 protected:
  void ExpectContinuedAsTheSession(const fs::path& batch, int saved, int last) {
    const fs::path& project = project_;
  ASSERT_EQ(frame, saved);
  maxframes = last;
  ASSERT_TRUE(SaveWorkspace((project / "scene.cvn").c_str()));
  fs::create_directories(batch / "objects");
  std::vector<fs::path> caches;
  for (const auto& e : fs::directory_iterator(project / "objects"))
    if (e.path().extension() == ".sd") {
      caches.push_back(e.path().filename());
      fs::copy_file(e.path(), batch / "objects" / e.path().filename());
    }
  ASSERT_FALSE(caches.empty());
  RunToTheEnd();
  ASSERT_EQ(frame, last);
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  for (const fs::path& name : caches) {
    const std::vector<char> cache = Bytes(project / "objects" / name);
    const std::vector<char> continued = Bytes(batch / "objects" / name);
    for (int f = saved + 1; f <= last; ++f) {
      const auto want = CachedFrame(cache, f);
      ASSERT_FALSE(want.empty()) << name << " frame " << f;
      EXPECT_TRUE(CachedFrame(continued, f) == want) << name << " frame " << f;
    }
  }
  }

  // The crate below on a rough sea (the fractal wave on) whose texture is
  // calculated, run to frame 4: the crate lays foam on the mask.
  ::testing::AssertionResult RoughSeaLayingFoamRunToFrame4() {
    if (!FloatingCrate(Vector(1.0f, 3.0f, 0.5f))) return ::testing::AssertionFailure() << "no crate";
    Creador* surface = nullptr;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      if (it.current->descriptor && it.current->descriptor->class_id == kWaveSurfaceClass)
        surface = static_cast<Creador*>(it.current);
    if (!surface || !TypeOnPage(surface, kFractalWaveItem, nullptr) ||
        !TypeOnPage(surface, kCalculateTextureItem, nullptr))
      return ::testing::AssertionFailure() << "no rough sea";
    output_dynamics = true;
    maxframes = 4;
    RunToTheEnd();
    return ::testing::AssertionSuccess();
  }
  // The foam images the batch run in `batch` wrote (`count` of them) are the
  // session's.
  void ExpectTheSessionsFoamImages(const fs::path& batch, size_t count) {
    const auto images = FilesIn(batch / "images");
    ASSERT_EQ(images.size(), count);
    const auto session = FilesIn(project_ / "images");
    for (const auto& image : images) {
      const auto at =
          std::find_if(session.begin(), session.end(), [&](const auto& f) { return f.first == image.first; });
      ASSERT_NE(at, session.end()) << image.first;
      EXPECT_TRUE(at->second == image.second) << image.first;
    }
  }

  // A crate launched across the wave surface (turning as given) that floats
  // on it and raises its wake.
  Body* FloatingCrate(Vector spin) {
    constexpr float kSide = 0.4f;
    Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
    Daemon* earth = MakeDaemon(kGravityClass);
    Body* crate = Import("crate", BoxObj(Vector(-0.5f, 0.05f, 0), kSide));
    EXPECT_TRUE(surface && earth && crate);
    if (!surface || !earth || !crate) return nullptr;
    surface->fluid->out_binary = true;
    MakeDynamic(crate, DT_BOX, 0.75f * kSide * kSide * kSide * 1000.0f);
    crate->AddRefNode(earth);
    crate->initial_velocity = Vector(1.5f, 0, 0);
    crate->initial_angular_velocity = spin;
    ResetRigidBody(crate);
    ClearSelection();
    crate->AddToSelection(false);
    selnodo = crate;
    cv::BindObjectPanel(crate);
    ParamBlock& page = cv::ObjectPanel().seaform;
    const int seaform = page.FindItem(272);
    EXPECT_GE(seaform, 0);
    EXPECT_EQ(page.ClickValue(seaform), ParamClick::Applied);
    EXPECT_TRUE(crate->sf_body);
    return crate->sf_body ? crate : nullptr;
  }
};

// A crate launched across the wave surface, floating on it, rocking and
// raising its wake, saved in the middle of the run: read back, its floating
// body has the wake reach and the wake samples (where they lie on its faces,
// how wet they are) the session laid out where the crate started, not new
// ones laid out where the crate now stands.
TEST_F(ResumedRun, AFloatingCrateSavedMidRunKeepsItsWakeSamples) {
  Body* crate = FloatingCrate(Vector());
  ASSERT_TRUE(crate);
  maxframes = 4;
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  const SfBody& session = *crate->sf_body;
  const double reach = session.wakeOffset;
  const std::vector<WakeSample> samples(session.samples.data, session.samples.data + session.samples.count);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace((project_ / "scene.cvn").c_str()));
  Body* read = static_cast<Body*>(GetNode("crate01"));
  ASSERT_TRUE(read && read->sf_body);
  const SfBody& body = *read->sf_body;
  EXPECT_EQ(body.wakeOffset, reach);
  ASSERT_EQ(body.samples.count, static_cast<int>(samples.size()));
  for (int k = 0; k < body.samples.count; ++k) {
    const WakeSample &a = body.samples.data[k], &b = samples[k];
    EXPECT_TRUE(a.face == b.face && a.weight0 == b.weight0 && a.weight1 == b.weight1 && a.wetness == b.wetness &&
                a.surfaceVertex == b.surfaceVertex)
        << "sample " << k;
  }
}

// A tumbling crate floating on the wave surface, the surface turned after the
// run (its vertices move with it, their normals stay those its last step
// found), saved: read back in a project of its own and saved again, the file
// is the same. The crate's matrix is its rigid body's pose and its centre of
// gravity the body's position, neither composed again from the stored angles
// nor found again from the vertices; the surface keeps its normals.
TEST_F(ResumedRun, ATumblingCrateOnATurnedSurfaceReadsBackAsSaved) {
  Body* crate = FloatingCrate(Vector(1.0f, 3.0f, 0.5f));
  ASSERT_TRUE(crate);
  maxframes = 4;
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  Nodo* surface = nullptr;
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
    if (it.current->descriptor && it.current->descriptor->class_id == kWaveSurfaceClass) surface = it.current;
  ASSERT_TRUE(surface);
  ASSERT_TRUE(surface->Rotate(Vector(0.0f, 0.0f, 8.0f)));
  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  const fs::path reread = dir_.path() / "reread";
  fs::create_directories(reread);
  fs::copy_file(scene, reread / "scene.cvn");
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace((reread / "scene.cvn").c_str()));
  ASSERT_TRUE(SaveWorkspace((reread / "again.cvn").c_str()));
  const std::vector<char> saved = Bytes(scene), again = Bytes(reread / "again.cvn");
  ASSERT_EQ(saved.size(), again.size());
  size_t at = 0;
  while (at < saved.size() && saved[at] == again[at]) ++at;
  EXPECT_EQ(at, saved.size()) << "the scene read and saved again differs from byte " << at;
}

// Boxes stacked on a floor fall asleep; the scene is saved while they
// sleep, and the continued run writes the session's dynamics cache.
TEST_F(ResumedRun, ASleepingStackSavedGoesOnAsInTheSession) {
  Daemon* gravity = MakeDaemon(kGravityClass);
  Body* floor = Fixed("floor", BoxObj(Vector(0, -0.5f, 0), 1.0f), DT_BOX);
  ASSERT_TRUE(gravity && floor);
  std::vector<Body*> stack;
  for (int i = 0; i < 3; ++i) {
    Body* box = Import("box" + std::to_string(i), BoxObj(Vector(0, 0.21f + 0.4f * i, 0), 0.4f));
    ASSERT_TRUE(box);
    MakeDynamic(box, DT_BOX, 1.0f);
    box->AddRefNode(gravity);
    stack.push_back(box);
  }
  output_dynamics = true;
  maxframes = 40;
  RunToTheEnd();
  for (Body* box : stack) ASSERT_FALSE(box->rigid->IsActive()) << box->name << " sleeps at the save";
  ExpectContinuedAsTheSession(dir_.path() / "batch", 40, 43);
}

// A lid set on a can standing on a floor: the can slept before the lid's
// contacts on it were found, and woken by the lid it settles under it for
// a window, while the lid falls asleep on it. The scene is saved between
// the two; the continued run writes the session's dynamics cache, and both
// sleep. Read back without knowing that the lid slept through the can's
// settle, the can woke the lid again, and the two kept waking each other.
TEST_F(ResumedRun, ALidAsleepOnASettlingCanSavedGoesOnAsInTheSession) {
  Daemon* gravity = MakeDaemon(kGravityClass);
  Body* floor = Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(4, 1, 4)), DT_BOX, 0.3f);
  std::vector<std::pair<float, float>> round;
  for (int i = 0; i < 16; ++i)
    round.emplace_back(0.4f * static_cast<float>(std::cos(3.141592653589793 * i / 8)), 0.4f * static_cast<float>(std::sin(3.141592653589793 * i / 8)));
  const solids::Solid can_shape = solids::Extrusion(round, 1.0f);
  Body* can = Import("can", solids::SolidObj(can_shape, Vector(0, 0.5f, 0)));
  Body* lid = Import("lid", BoxObj(Vector(0.05f, 1.1f, 0), Vector(1.0f, 0.2f, 1.0f)));
  ASSERT_TRUE(gravity && floor && can && lid);
  for (auto [b, type] : {std::pair{can, DT_CYLINDER}, std::pair{lid, DT_BOX}}) {
    b->object_friction = 0.3f;
    b->elasticity = 0.0f;
    MakeDynamic(b, type, 1.0f);
    b->AddRefNode(gravity);
  }
  output_dynamics = true;
  maxframes = 30;
  RunToTheEnd();
  ASSERT_FALSE(lid->rigid->IsActive()) << "the lid sleeps at the save";
  ASSERT_TRUE(can->rigid->IsActive() && can->rigid->settling) << "the can settles at the save";
  ExpectContinuedAsTheSession(dir_.path() / "batch", 30, 36);
  for (Body* b : {can, lid}) EXPECT_FALSE(b->rigid->IsActive()) << b->name << " sleeps in the session";
}


// Two cans standing on a floor with a lid set on each, a light one and one
// twenty times the can's mass, beside a stack of three crates: the cans
// sleep before the lids' contacts are found and settle under them while
// the crates sleep. Saved at the first frame of the settle, in its middle
// and at its last frame, each save run on by a fresh batch process (a farm)
// writes the frames the session went on to write; so does the session
// after Revert at the middle frame.
TEST_F(ResumedRun, CansSettlingUnderLidsSavedAtAnyFrameOfTheSettleGoOnAsInTheSession) {
  constexpr int kLast = 40;
  auto build = [this] {
    Daemon* gravity = MakeDaemon(kGravityClass);
    if (!gravity || !Fixed("floor", BoxObj(Vector(0, -0.5f, 0), Vector(8, 1, 4)), DT_BOX, 0.3f)) return false;
    std::vector<std::pair<float, float>> round;
    for (int i = 0; i < 16; ++i)
      round.emplace_back(0.4f * static_cast<float>(std::cos(3.141592653589793 * i / 8)),
                         0.4f * static_cast<float>(std::sin(3.141592653589793 * i / 8)));
    const solids::Solid can = solids::Extrusion(round, 1.0f);
    struct Part {
      std::string name, obj;
      int type;
      float mass;
    };
    const Part parts[] = {{"can", solids::SolidObj(can, Vector(-2, 0.5f, 0)), DT_CYLINDER, 1},
                          {"lid", BoxObj(Vector(-1.95f, 1.1f, 0), Vector(1, 0.2f, 1)), DT_BOX, 1},
                          {"can2", solids::SolidObj(can, Vector(0, 0.5f, 0)), DT_CYLINDER, 1},
                          {"lid2", BoxObj(Vector(0, 1.1f, 0.05f), Vector(1, 0.2f, 1)), DT_BOX, 20},
                          {"crate", BoxObj(Vector(2, 0.5f, 0), 1.0f), DT_BOX, 1},
                          {"crate2", BoxObj(Vector(2.1f, 1.3f, 0), 0.6f), DT_BOX, 3},
                          {"crate3", BoxObj(Vector(2.05f, 1.8005f, 0), 0.4f), DT_BOX, 0.5f}};
    for (const Part& p : parts) {
      Body* b = Import(p.name, p.obj);
      if (!b) return false;
      b->object_friction = 0.3f;
      b->elasticity = 0.0f;
      MakeDynamic(b, p.type, p.mass);
      b->AddRefNode(gravity);
    }
    output_dynamics = true;
    return true;
  };
  auto movable = [] {
    std::vector<Body*> bodies;
    for (Nodo* node = root; node; node = node->next)
      if (node->type == NT_OBJECT && static_cast<Body*>(node)->rigid && !static_cast<Body*>(node)->lock_animation)
        bodies.push_back(static_cast<Body*>(node));
    return bodies;
  };
  ASSERT_TRUE(build());
  // The frames at which a can settles under its lid while another body
  // sleeps.
  std::vector<int> settling;
  for (int f = 1; f < kLast; ++f) {
    maxframes = f;
    RunToTheEnd();
    ASSERT_EQ(frame, f);
    bool settles = false, sleeps = false;
    for (const Body* b : movable()) {
      settles = settles || (b->rigid->IsActive() && b->rigid->settling);
      sleeps = sleeps || !b->rigid->IsActive();
    }
    if (settles && sleeps) settling.push_back(f);
  }
  ASSERT_GE(settling.size(), 3u) << "no settle to save in";
  const int saves[] = {settling.front(), settling[settling.size() / 2], settling.back()};
  maxframes = kLast;
  RunToTheEnd();
  for (const Body* b : movable()) EXPECT_FALSE(b->rigid->IsActive()) << b->name << " sleeps at the end";
  const std::vector<char> session = Bytes(project_ / "objects" / "dynamics.sd");
  // The same scene made again, run to each frame, saved and run on by a
  // farm; at the middle one reverted too and run on by the session.
  for (const int f : saves) {
    SCOPED_TRACE("saved at frame " + std::to_string(f));
    ASSERT_TRUE(NewScene());
    project_ = dir_.path() / ("at" + std::to_string(f));
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    ASSERT_TRUE(build());
    maxframes = f;
    RunToTheEnd();
    maxframes = kLast;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    const fs::path farm = dir_.path() / ("farm" + std::to_string(f));
    fs::create_directories(farm / "objects");
    for (const auto& e : fs::directory_iterator(project_ / "objects"))
      fs::copy_file(e.path(), farm / "objects" / e.path().filename());
    fs::copy_file(project_ / "scene.cvn", farm / "scene.cvn");
    ASSERT_EQ(RunCorvane(farm, {"-auto", (farm / "scene.cvn").string()}), 0) << shelltest::Slurp((farm / "run.err").string());
    EXPECT_TRUE(SameCachedFrames(Bytes(farm / "objects" / "dynamics.sd"), session, f + 1, kLast)) << "the farm";
    if (f != saves[1]) continue;
    std::snprintf(scene_file, sizeof scene_file, "%s", (project_ / "scene.cvn").c_str());
    cv::RunMainCommand(cv::kCmdRevert);
    ASSERT_EQ(frame, f);
    RunToTheEnd();
    ASSERT_EQ(frame, kLast);
    EXPECT_TRUE(SameCachedFrames(Bytes(project_ / "objects" / "dynamics.sd"), session, f + 1, kLast)) << "reverted";
  }
}

}  // namespace

// A crate floating and turning on the wave surface, saved mid-run: the
// continued run writes the session's dynamics and wave caches.
TEST_F(ResumedRun, AFloatingCrateSavedMidRunGoesOnAsInTheSession) {
  Body* crate = FloatingCrate(Vector(1.0f, 3.0f, 0.5f));
  ASSERT_TRUE(crate);
  output_dynamics = true;
  maxframes = 4;
  RunToTheEnd();
  ExpectContinuedAsTheSession(dir_.path() / "batch", 4, 7);
}

// A run stopped at frame 4 whose caches were given second names elsewhere
// (the hard links a snapshot or a de-duplicating tool leaves), resumed from
// its saved scene by a fresh batch process: the dynamics and wave caches go
// on in files of their own with the frames before kept, and the other names
// keep the bytes they had. Caches moved away with a symbolic link left at
// their names (to another folder or disk) are not read through the link:
// the resumed run fails its first frame naming the cache, and what the
// links name keeps its bytes.
TEST_F(ResumedRun, CachesWithASecondNameKeepTheirEarlierFramesWhenResumed) {
  Body* crate = FloatingCrate(Vector());
  ASSERT_TRUE(crate);
  output_dynamics = true;
  maxframes = 4;
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  maxframes = 6;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  // A cache hard-linked elsewhere (a snapshot), or one whose mode hands on
  // bits no output keeps (set-id, sticky, world-write: a process that may set
  // any bit keeps them on writing), goes on in a file of its own.
  enum class Plant { kSecondName, kSetIdBits, kMovedBehindALink };
  for (const Plant plant : {Plant::kSecondName, Plant::kSetIdBits, Plant::kMovedBehindALink}) {
    const std::string tag = plant == Plant::kSecondName ? "linked" : plant == Plant::kSetIdBits ? "setid" : "moved";
    SCOPED_TRACE(tag);
    const fs::path batch = dir_.path() / ("batch-" + tag), outside = dir_.path() / ("snapshot-" + tag);
    fs::create_directories(batch / "objects");
    fs::create_directories(outside);
    fs::copy_file(project_ / "scene.cvn", batch / "scene.cvn");
    std::vector<std::pair<fs::path, std::vector<char>>> caches;
    for (const auto& e : fs::directory_iterator(project_ / "objects")) {
      fs::copy_file(e.path(), batch / "objects" / e.path().filename());
      if (e.path().extension() != ".sd") continue;
      const fs::path cache = batch / "objects" / e.path().filename();
      if (plant == Plant::kSecondName) {
        fs::create_hard_link(cache, outside / e.path().filename());
      } else if (plant == Plant::kSetIdBits) {
        ASSERT_EQ(::chmod(cache.c_str(), 07777), 0);
      } else {
        fs::rename(cache, outside / e.path().filename());
        fs::create_symlink(outside / e.path().filename(), cache);
      }
      caches.push_back({e.path().filename(), Bytes(e.path())});
    }
    ASSERT_EQ(caches.size(), 2u) << "the dynamics cache and the wave cache";
    if (plant == Plant::kMovedBehindALink) {
      ASSERT_EQ(RunCorvane(batch, {"-auto", (batch / "scene.cvn").string()}), 1);
      const std::string last = LastLine(shelltest::Slurp((batch / "run.err").string()));
      EXPECT_NE(last.find("Frame 5 not written: " + (batch / "objects").string()), std::string::npos) << last;
      for (const auto& [name, before] : caches) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(batch / "objects" / name))) << name;
        EXPECT_TRUE(Bytes(outside / name) == before) << name;
      }
      continue;
    }
    ASSERT_EQ(RunCorvane(batch, {"-auto", (batch / "scene.cvn").string()}), 0)
        << shelltest::Slurp((batch / "run.err").string());
    for (const auto& [name, before] : caches) {
      SCOPED_TRACE(name.string());
      const fs::path cache = batch / "objects" / name;
      if (plant == Plant::kSecondName) {
        EXPECT_TRUE(Bytes(outside / name) == before) << "the other name is untouched";
      } else {
        struct stat st {};
        ASSERT_EQ(::stat(cache.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0775u);
      }
      const std::vector<char> after = Bytes(cache);
      EXPECT_EQ(fs::hard_link_count(cache), 1u);
      for (int f = 0; f <= 4; ++f) {
        const auto was = CachedFrame(before, f);
        ASSERT_FALSE(was.empty()) << "frame " << f;
        EXPECT_TRUE(CachedFrame(after, f) == was) << "frame " << f;
      }
      for (int f = 5; f <= 6; ++f) EXPECT_FALSE(CachedFrame(after, f).empty()) << "frame " << f;
    }
  }
}

namespace {

// The foam mask's cells, row by row.
std::vector<float> FoamCells() {
  const SFMalla& s = *SF_GetSurface();
  std::vector<float> cells;
  for (int r = 0; s.mask && r < s.maskSize; ++r) cells.insert(cells.end(), s.mask[r], s.mask[r] + s.maskSize);
  return cells;
}

}  // namespace

// A rough sea (the fractal wave on) with a crate floating across it, its
// texture calculated: the crate lays foam on the mask. Saved mid-run, the
// continued run writes the session's wave and dynamics caches and its mask
// images frame for frame, and the scene read back holds the foam the session
// had when it was saved.
TEST_F(ResumedRun, ARoughSeaSavedMidRunKeepsItsFoam) {
  ASSERT_TRUE(RoughSeaLayingFoamRunToFrame4());
  const std::vector<float> foam = FoamCells();
  ASSERT_GT(std::count_if(foam.begin(), foam.end(), [](float c) { return c != 0.0f; }), 0) << "no foam to keep";
  const fs::path batch = dir_.path() / "batch";
  ExpectContinuedAsTheSession(batch, 4, 7);
  ExpectTheSessionsFoamImages(batch, 3);

  const std::vector<float> kept = FoamCells();
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace((project_ / "scene.cvn").c_str()));
  EXPECT_TRUE(FoamCells() == kept);
}

// A rough sea with a crate laying foam, run to frame 4, then a look at
// cached frame 2: the foam mask is none of a frame's records (its image
// holds it only to a pixel's grey level), so it stays the one of the frame
// where the run stopped, as the manual says. Saved there, the scene runs on
// in a fresh batch process as the window runs on: the same caches and foam
// images from frame 3 on.
TEST_F(ResumedRun, ACachedFrameKeepsTheFoamOfTheFrameTheRunStoppedAtAndGoesOnAsItsFile) {
  Overwriting overwriting;
  ASSERT_TRUE(RoughSeaLayingFoamRunToFrame4());
  const std::vector<float> stopped = FoamCells();
  ASSERT_GT(std::count_if(stopped.begin(), stopped.end(), [](float c) { return c != 0.0f; }), 0) << "no foam";
  GoToFrameNumber(2);
  EXPECT_TRUE(FoamCells() == stopped) << "the foam of the frame where the run stopped";
  const fs::path batch = dir_.path() / "batch";
  ExpectContinuedAsTheSession(batch, 2, 5);
  ExpectTheSessionsFoamImages(batch, 3);
}

// A column of water at rest under a Gravity daemon and a strong Drag Force:
// 1000, which holds every particle near the speed at which it balances
// gravity (about 0.1 m/s), and 1e8, for which no step the run may take is
// short enough (the drag would take a falling particle's whole velocity
// within microseconds) and which is then taken as its exact decay over the
// step the run takes. The drag never throws a particle back faster than it
// came: with the program's own steps, a fixed step of a tenth of a frame and
// a fixed step of a whole frame, the column stays where it stood.
TEST_F(SavedScene, AStrongDragHoldsAColumn) {
  constexpr int kSquareClass = 101, kDragClass = 7, kDragStrengthItem = 167;
  struct Case {
    const char* strength;
    int substeps;  // 0: the program's own steps
    int first, last;  // the frames checked (1000 settles from the start)
  };
  for (const Case c : {Case{"1000", 0, 3, 3}, Case{"1000", 10, 3, 3}, Case{"100000000", 0, 1, 2},
                       Case{"100000000", 10, 1, 2}, Case{"100000000", 1, 1, 2}}) {
    SCOPED_TRACE(std::string("strength ") + c.strength + ", " +
                 (c.substeps ? "fixed step of " + std::to_string(c.substeps) + " substeps" : "the program's steps"));
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    sim_options.timestep_fixed = c.substeps != 0;
    if (c.substeps) sim_options.substeps = c.substeps;
    UpdateTimeSteps();
    auto* column = static_cast<Creador*>(MakeNode(kSquareClass));
    Daemon* gravity = MakeDaemon(kGravityClass);
    Daemon* drag = MakeDaemon(kDragClass);
    ASSERT_TRUE(column && gravity && drag);
    column->fluid->Regenera();
    column->AddRefNode(gravity);
    column->AddRefNode(drag);
    ASSERT_TRUE(TypeOnPage(column, kVolumeItem, "0.3"));
    ASSERT_TRUE(TypeOnPage(drag, kDragStrengthItem, c.strength));
    for (int at = c.first; at <= c.last; ++at) {
      maxframes = at;
      RunToTheEnd();
      ASSERT_EQ(frame, at);
      const Fluido& f = *column->fluid;
      ASSERT_GT(f.count, 50);
      float fastest = 0, wide = 0;
      for (const Particula* p = f.First(); p; p = p->next) {
        fastest = std::max(fastest, p->velocity.Modulo());
        wide = std::max(wide, std::hypot(p->position.x, p->position.z));
      }
      SCOPED_TRACE("frame " + std::to_string(at));
      // Gravity alone gives a resting particle g dt in a step of dt.
      EXPECT_LT(fastest, c.substeps == 1 ? 1.0f : 0.5f);
      EXPECT_LT(wide, 1.0f);
    }
  }
  sim_options.timestep_fixed = false;
  sim_options.substeps = 10;
  UpdateTimeSteps();
}

// A run resumed by a fresh batch process over caches whose header claims a
// size past the file (planted, or cut short by a full disk), in place or with
// a second name: each cache is begun again at its frame's slot, never grown
// to the gigabytes its header points at.
TEST_F(ResumedRun, CachesWhoseHeaderReachesPastTheFileAreBegunAgain) {
  Body* crate = FloatingCrate(Vector());
  ASSERT_TRUE(crate);
  output_dynamics = true;
  maxframes = 4;
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  maxframes = 6;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a second name" : "in place");
    const fs::path batch = dir_.path() / (linked ? "linked" : "batch"), outside = dir_.path() / "snapshot";
    fs::remove_all(batch);
    fs::remove_all(outside);
    fs::create_directories(batch / "objects");
    fs::create_directories(outside);
    fs::copy_file(project_ / "scene.cvn", batch / "scene.cvn");
    int caches = 0;
    for (const auto& e : fs::directory_iterator(project_ / "objects")) {
      const fs::path cache = batch / "objects" / e.path().filename();
      fs::copy_file(e.path(), cache);
      if (e.path().extension() != ".sd") continue;
      ++caches;
      std::vector<char> bytes = Bytes(cache);
      const int32_t huge = 0x7fffff00;
      std::memcpy(&bytes[34], &huge, 4);
      std::ofstream(cache, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
      if (linked) fs::create_hard_link(cache, outside / e.path().filename());
    }
    ASSERT_EQ(caches, 2) << "the dynamics cache and the wave cache";
    ASSERT_EQ(RunCorvane(batch, {"-auto", (batch / "scene.cvn").string()}), 0)
        << shelltest::Slurp((batch / "run.err").string());
    for (const auto& e : fs::directory_iterator(batch / "objects")) {
      if (e.path().extension() != ".sd") continue;
      SCOPED_TRACE(e.path().filename().string());
      EXPECT_LT(fs::file_size(e.path()), 64u << 20);
      const std::vector<char> after = Bytes(e.path());
      for (int f = 5; f <= 6; ++f) EXPECT_FALSE(CachedFrame(after, f).empty()) << "frame " << f;
    }
  }
}
