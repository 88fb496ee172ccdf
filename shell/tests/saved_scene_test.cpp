// The saved scene is the session: a scene set up and run in one process,
// saved, and read by a fresh batch process ("corvane -auto"), runs there as
// it ran here, file for file.

#include <cstring>
#include <map>
#include <fstream>

#include "saved_scene_util.h"
#include "solids.h"
#include "fluid/fluid_pages.h"
#include "fluid/particle_files.h"
#include "fluid/sim_settings.h"
#include "objects/objects_panel.h"
#include "sf2/sf2.h"
#include "shell/main_commands.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace savedscene;
using namespace solids;
constexpr int kFrames = 8;
constexpr int kGravityStrengthItem = 1003;
constexpr double kG = 9.8;  // the Gravity daemon's default pull

// A spinning box falls under a Gravity daemon: the fresh process reading
// the saved scene gives it its rigid body back, and its dynamics cache is
// the session's, byte for byte. Its centre of gravity falls with the body,
// and its corners move as a spinning body's do.
TEST_F(SavedScene, RigidBodiesRunInAFreshProcessAsInTheSession) {
  Body* box = FallingBox();
  ASSERT_TRUE(box);
  box->initial_angular_velocity = box->angular_velocity = Vector(0, 2.0f, 0);
  ResetRigidBody(box);
  maxframes = kFrames;
  output_dynamics = true;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  const float start_y = box->cg.y;
  RunToTheEnd();
  ASSERT_EQ(frame, kFrames);
  const double t = kFrames * frame_length;
  const statusInfo& s = *box->rigid->GetStatus(1);
  // It fell under the daemon's pull: between g t^2 / 2 for one frame less
  // (the world moves behind the pull it is given) and for the whole run.
  const double fell = start_y - s.position.y, late = t - frame_length;
  EXPECT_GT(fell, 0.5 * 9.8 * late * late - 0.01);
  EXPECT_LT(fell, 0.5 * 9.8 * t * t + 0.01);
  EXPECT_NEAR(box->cg.y, s.position.y, 1e-5);
  for (int i = 0; i < box->nv; ++i) {
    const Vector arm = box->vertices[i].world - Vector(s.position);
    const Vector want = Vector(s.velocity) + CrossProduct(Vector(s.angular_velocity), arm);
    EXPECT_LT((box->vertices[i].velocity - want).Modulo(), 1e-3f) << "corner " << i;
  }
  const std::vector<char> session = Bytes(project_ / "objects" / "dynamics.sd");
  ASSERT_FALSE(session.empty());

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(Bytes(batch / "objects" / "dynamics.sd") == session);
}

// A sound drives the particles of an emitter: the fresh process finds the
// daemon's WAV file again and writes the session's particles; with the file
// gone, the batch run fails and says which file.
TEST_F(SavedScene, AudioDaemonKeepsItsSound) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  const fs::path sound = dir_.path() / "sounds" / "beat.wav";
  fs::create_directories(sound.parent_path());
  WriteWave(sound, 8000);
  ASSERT_TRUE(SoundOn(emitter, sound));
  maxframes = 4;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, 4);
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 5u);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));

  fs::remove(sound);
  const fs::path gone = dir_.path() / "gone";
  EXPECT_NE(RunSavedCopy(gone), 0);
  const std::string last = LastLine(shelltest::Slurp((gone / "run.err").string()));
  EXPECT_NE(last.find("Batch run failed"), std::string::npos) << last;
  EXPECT_NE(last.find(sound.string()), std::string::npos) << last;
}

// The wave surface's foam mask: "Calculate texture" is kept, the fresh
// process writes the session's mask images; a mask that cannot be written
// fails the run, naming the file.
TEST_F(SavedScene, WaveSurfaceKeepsItsTextureAndAMaskNotWrittenFailsTheRun) {
  auto* surface = static_cast<Creador*>(MakeNode(kWaveSurfaceClass));
  ASSERT_TRUE(surface);
  surface->fluid->out_binary = true;
  uint8_t on = 1;
  ASSERT_TRUE(surface->descriptor->param_callback(kCalculateTextureItem, &on, surface));
  maxframes = 3;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto session = FilesIn(project_ / "images");
  ASSERT_EQ(session.size(), 4u);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "images"), session));

  // A folder where frame 2's mask goes: the image cannot take its place.
  const fs::path blocked = dir_.path() / "blocked";
  const std::string mask = session[2].first;
  fs::create_directories(blocked / "images" / mask);
  EXPECT_NE(RunSavedCopy(blocked), 0);
  const std::string last = LastLine(shelltest::Slurp((blocked / "run.err").string()));
  EXPECT_NE(last.find(mask), std::string::npos) << last;
}

// Caches that cannot be written fail the run, naming the file, as particle
// and mesh files do: the wave surface's and the dynamics' scene-data caches
// each with a folder where its file goes.
TEST_F(SavedScene, CachesThatCannotBeWrittenFailTheRunNamingTheFile) {
  auto* surface = static_cast<Creador*>(MakeNode(kWaveSurfaceClass));
  Body* box = Import("box", BoxObj(Vector(0, 3, 0), 1.0f));
  ASSERT_TRUE(surface && box);
  surface->fluid->out_binary = true;  // the surface's cache goes with its particle files
  MakeDynamic(box, DT_BOX, 2.0f);
  output_dynamics = true;
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path whole = dir_.path() / "whole";
  ASSERT_EQ(RunSavedCopy(whole), 0) << shelltest::Slurp((whole / "run.err").string());
  const std::string wave = std::string(surface->name) + ".sd";
  for (const std::string& cache : {wave, std::string("dynamics.sd")}) {
    SCOPED_TRACE(cache);
    ASSERT_TRUE(fs::is_regular_file(whole / "objects" / cache));
    const fs::path blocked = dir_.path() / ("blocked_" + cache);
    fs::create_directories(blocked / "objects" / cache);
    EXPECT_EQ(RunSavedCopy(blocked), 1);
    const std::string last = LastLine(shelltest::Slurp((blocked / "run.err").string()));
    EXPECT_TRUE(last.ends_with("Batch run failed: Frame 0 not written: " + (blocked / "objects" / cache).string()))
        << last;
  }
}

// A fractal wave with its own seed and an animated height, beside water
// that a Circle emitter scatters at random: the fresh process reading the
// scene moves the surface as the session did (the seed and the curve come
// back with the scene) and scatters the same water (the wave's noise leaves
// the random sequence of the thread that first meets it alone).
TEST_F(SavedScene, FractalWaveKeepsItsSeedAndCurvesAndLeavesTheRandomDrawsAlone) {
  // Made as the emitters panel's class list makes them.
  Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
  Creador* water = cv::CreateEmitterOfClass(kCircleClass);
  ASSERT_TRUE(surface && water);
  surface->fluid->out_binary = water->fluid->out_binary = true;
  ASSERT_TRUE(TypeOnPage(water, kHRandomItem, "0.4"));
  ASSERT_TRUE(TypeOnPage(surface, kFractalWaveItem, nullptr));
  ASSERT_TRUE(TypeOnPage(surface, kWaveSeedItem, "4321"));
  Wave* wave = SF_GetWave("Wave");
  ASSERT_TRUE(wave);
  ANIFloat* height = FindANI(&wave->height);
  ASSERT_TRUE(height);
  height->Animate(false);
  ASSERT_TRUE(height->envelope);
  ASSERT_TRUE(height->envelope->InsertKey(4.0f, 1.5f));
  height->Resample();
  maxframes = 4;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto particles = FilesIn(project_ / "particles");
  ASSERT_EQ(particles.size(), 10u);
  EXPECT_GT(ParticleCount(particles[4].second), 0);
  const std::vector<char> cache = Bytes(project_ / "objects" / "SF_Surface01.sd");
  ASSERT_FALSE(cache.empty());

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), particles));
  EXPECT_TRUE(Bytes(batch / "objects" / "SF_Surface01.sd") == cache) << "the surface moves otherwise";
}

// A Bitmap emitter's "Volume" fills its block of layers before the first
// step: a fresh process reading the scene fills it from the mask as the
// session did, and frame 0 holds the particles.
TEST_F(SavedScene, BitmapVolumeFillsFromTheFirstFrame) {
  auto* bitmap = static_cast<Creador*>(MakeNode(kBitmapClass));
  ASSERT_TRUE(bitmap);
  bitmap->fluid->out_binary = true;
  const fs::path mask = project_ / "mask.tga";
  WriteMask(mask, 16);
  ASSERT_TRUE(GiveMask(bitmap, mask));
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 3u);
  EXPECT_GT(ParticleCount(session[0].second), 0);

  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch);
  fs::copy_file(mask, batch / "mask.tga");
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
}

// A Bitmap emitter's mask picked on its page (the open dialog answered), a
// picture twice as wide as high, gives the square the picture's aspect; Start
// with no Reset before it emits over the whole picture at once: the session
// writes the files a fresh batch run of the scene saved then writes.
TEST_F(SavedScene, ABitmapMaskPickedOnItsPageEmitsAsItsSavedScene) {
  PickingHost dialogs;
  auto* bitmap = static_cast<Creador*>(MakeNode(kBitmapClass));
  ASSERT_TRUE(bitmap);
  bitmap->fluid->out_binary = true;
  const fs::path mask = project_ / "maps" / "wide.tga";
  fs::create_directories(mask.parent_path());
  WriteMask(mask, 32, 16);
  dialogs.path = mask.string();
  ClearSelection();
  bitmap->AddToSelection(false);
  selnodo = bitmap;
  bitmap->SetParameterBlock();
  ParamBlock* page = bitmap->descriptor->param_block;
  const float width_before = bitmap->scale.x;
  ASSERT_EQ(page->ClickValue(page->FindItem(kMaskItem)), ParamClick::Applied);
  EXPECT_EQ(bitmap->scale.x, 2.0f * width_before);
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 3u);
  EXPECT_GT(ParticleCount(session.back().second), 0);

  const fs::path batch = dir_.path() / "batch";
  fs::create_directories(batch / "maps");
  fs::copy_file(mask, batch / "maps" / "wide.tga");
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
}

// A Bitmap emitter's volume block, edited before the run as an artist edits
// it on its page: the fill follows what it is made of (the picture picked
// after the Volume was typed, a second picture picked over the first, an
// H random typed after a run and a return to frame 0), and a scene saved
// then and read by a fresh batch process keeps the fill it holds: Start in
// the session and the batch run write the same particle files.
TEST_F(SavedScene, ABitmapVolumeFillEditedBeforeTheRunIsTheFillItsSceneRuns) {
  class Dialogs : public shelltest::LogSpy {
   public:
    STR_File Abre(HWND, char) override {
      STR_File f;
      f.path = path.data();
      f.name = path.data() + path.rfind('/') + 1;
      return f;
    }
    // Start over the frames cached by an earlier run: overwrite them.
    int MessageBox(const char* text, const char* caption, int icon) override {
      LogSpy::MessageBox(text, caption, icon);
      return kAnswerYes;
    }
    std::string path;
  } dialogs;
  enum class Road { kMaskAfterVolume, kSecondMask, kRandomAfterARun };
  const std::pair<Road, const char*> roads[] = {{Road::kMaskAfterVolume, "mask picked after the Volume"},
                                                {Road::kSecondMask, "a second mask picked over the fill"},
                                                {Road::kRandomAfterARun, "H random typed after a run and |<"}};
  const fs::path square = project_ / "maps" / "square.tga", wide = project_ / "maps" / "wide.tga";
  fs::create_directories(square.parent_path());
  WriteMask(square, 16);
  WriteMask(wide, 32, 16);
  for (const auto& [road, what] : roads) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    fs::remove_all(project_ / "particles");
    auto* bitmap = static_cast<Creador*>(MakeNode(kBitmapClass));
    ASSERT_TRUE(bitmap);
    bitmap->fluid->out_binary = true;
    auto pick = [&](const fs::path& picture) {
      dialogs.path = picture.string();
      ClearSelection();
      bitmap->AddToSelection(false);
      selnodo = bitmap;
      bitmap->SetParameterBlock();
      ParamBlock* page = bitmap->descriptor->param_block;
      return page->ClickValue(page->FindItem(kMaskItem)) == ParamClick::Applied;
    };
    ASSERT_TRUE(TypeOnPage(bitmap, kHRandomItem, "0.3"));
    maxframes = 2;
    switch (road) {
      case Road::kMaskAfterVolume:
        ASSERT_TRUE(TypeOnPage(bitmap, kVolumeItem, "0.2"));
        ASSERT_EQ(bitmap->fluid->count, 0);
        ASSERT_TRUE(pick(square));
        break;
      case Road::kSecondMask: {
        ASSERT_TRUE(TypeOnPage(bitmap, kVolumeItem, "0.2"));
        ASSERT_TRUE(pick(square));
        const int first = bitmap->fluid->count;
        ASSERT_GT(first, 0);
        ASSERT_TRUE(pick(wide));
        EXPECT_NE(bitmap->fluid->count, first) << "the block is filled from the picture picked last";
        break;
      }
      case Road::kRandomAfterARun:
        ASSERT_TRUE(pick(square));
        ASSERT_TRUE(TypeOnPage(bitmap, kVolumeItem, "0.2"));
        RunToTheEnd();
        GoToFrameNumber(0);
        ASSERT_EQ(frame, 0);
        ASSERT_TRUE(TypeOnPage(bitmap, kHRandomItem, "0.6"));
        break;
    }
    EXPECT_GT(bitmap->fluid->count, 0);
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    RunToTheEnd();
    ASSERT_EQ(frame, 2);
    const auto session = FilesIn(project_ / "particles");
    ASSERT_EQ(session.size(), 3u);
    EXPECT_GT(ParticleCount(session[0].second), 0);

    const fs::path batch = dir_.path() / "batch";
    fs::remove_all(batch);
    fs::create_directories(batch / "maps");
    fs::copy_file(square, batch / "maps" / "square.tga");
    fs::copy_file(wide, batch / "maps" / "wide.tga");
    ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
    EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
  }
}

// Particles only stands the frames still and writes nothing, so a run of a
// scene saved with it on would step its fluids for ever: a fresh batch run
// of that scene ends at once with status 1, naming the switch, and writes
// no frame; saved again with the switch off, the same scene runs whole.
TEST_F(SavedScene, ABatchRunOfASceneSavedWithParticlesOnlyEndsNamingTheSwitch) {
  Creador* water = cv::CreateEmitterOfClass(kCircleClass);
  ASSERT_TRUE(water);
  water->fluid->out_binary = true;
  maxframes = 2;
  SimControlCommand(kParticlesOnlyButton);
  ASSERT_FALSE(cv::FullSimRequested());
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path only = dir_.path() / "only";
  fs::create_directories(only);
  fs::copy_file(project_ / "scene.cvn", only / "scene.cvn");
  // A run that never ends is killed after a minute (a whole one takes a
  // second or two).
  EXPECT_EQ(RunCorvane(only, {"-auto", (only / "scene.cvn").string()}, 60), 1);
  const std::string last = LastLine(shelltest::Slurp((only / "run.err").string()));
  EXPECT_NE(last.find("Batch run failed: The scene is saved with Particles only on"), std::string::npos) << last;
  EXPECT_TRUE(FilesIn(only / "particles").empty());

  SimControlCommand(kParticlesOnlyButton);
  ASSERT_TRUE(cv::FullSimRequested());
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path whole = dir_.path() / "whole";
  fs::create_directories(whole);
  fs::copy_file(project_ / "scene.cvn", whole / "scene.cvn");
  EXPECT_EQ(RunCorvane(whole, {"-auto", (whole / "scene.cvn").string()}, 60), 0)
      << shelltest::Slurp((whole / "run.err").string());
  EXPECT_EQ(FilesIn(whole / "particles").size(), 3u);

  // Playing the frames written writes no simulation: the scene saved with
  // the switch on still plays them, and meshes them, whole.
  const fs::path played = dir_.path() / "played";
  fs::create_directories(played);
  fs::copy(whole / "particles", played / "particles", fs::copy_options::recursive);
  fs::copy_file(only / "scene.cvn", played / "scene.cvn");
  EXPECT_EQ(RunCorvane(played, {"-auto", "-play", "0", "2", (played / "scene.cvn").string()}, 60), 0)
      << shelltest::Slurp((played / "run.err").string());
  EXPECT_EQ(MeshRange(played, "0", "2"), 0) << shelltest::Slurp((played / "run.err").string());
}

// A render farm meshes the frames of a simulated scene from its particle
// files ("-auto -mesh -play"): each mesh file it writes is the one the run
// wrote for that frame, byte for byte. Water falls onto a box it bounces
// off, meshed whole at every frame (its polygon size animated) and by a
// second mesh over a frame range; the run and the farm are two fresh
// processes on the saved scene.
TEST_F(SavedScene, FarmMeshesFromTheParticleFilesWhatTheRunMeshed) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  Daemon* gravity = MakeDaemon(kGravityClass);
  Body* floor = Import("floor", BoxObj(Vector(0, -0.8f, 0), 3.0f));
  ASSERT_TRUE(emitter && gravity && floor);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  emitter->AddRefNode(gravity);
  emitter->AddRefNode(floor);
  const struct {
    const char* prefix;
    int begin, end;  // the frame range; 0, 0 for every frame
  } meshes[] = {{"whole", 0, 0}, {"range", 3, 4}};
  Malla* whole = nullptr;
  for (const auto& m : meshes) {
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    Malla* mesh = cv::MeshPanel().mesh;
    ASSERT_TRUE(mesh);
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", m.prefix);
    mesh->outputs[OUT_BIN] = 1;
    mesh->polygon_size = 0.05f;
    mesh->full_sequence = m.end == 0;
    mesh->begin_frame = m.begin;
    mesh->end_frame = m.end;
    if (m.end == 0) whole = mesh;
  }
  // The whole water's polygons grow over the run: each frame is meshed with
  // the size of its own time.
  ANIFloat* size = FindANI(&whole->polygon_size);
  ASSERT_TRUE(size);
  for (auto [key, value] : std::initializer_list<std::pair<int, float>>{{0, 0.05f}, {6, 0.08f}}) {
    whole->polygon_size = value;
    AddKeyANI(key, &whole->polygon_size);
    SetKeyANI(key, &whole->polygon_size, size);
  }
  ASSERT_TRUE(size->envelope);
  for (Pcontrol* k = size->envelope->First(); k; k = k->next) k->type = PCONTROL_LINEAR;
  size->Resample();
  whole->polygon_size = 0.05f;
  const fs::path run = SaveAndRun(6);
  const auto simulated = FilesIn(run / "meshes");
  ASSERT_EQ(simulated.size(), 14u) << "frames 0 to 6 of both meshes";
  const fs::path farm = FarmCopy(run);
  ASSERT_EQ(MeshRange(farm, "0", "6"), 0)
      << shelltest::Slurp((farm / "run.err").string());

  // The farm writes the range's mesh only at the frames of its range, where
  // the run wrote it too; outside it the run wrote it empty.
  std::vector<std::pair<std::string, std::vector<char>>> want;
  for (const auto& file : simulated) {
    const int number = std::atoi(file.first.substr(file.first.size() - 9, 5).c_str());
    if (file.first.rfind("range", 0) == 0 && (number < 3 || number > 4)) continue;
    // At frame 0 nothing has been emitted yet.
    if (number > 0) {
      EXPECT_GT(file.second.size(), 1000u) << file.first << ": the water is meshed";
    }
    want.push_back(file);
  }
  EXPECT_TRUE(SameFiles(FilesIn(farm / "meshes"), want));
}


// A project of rigid bodies alone has no particle files: its farm ranges
// play the dynamics cache, and the mesh of the falling box is where the
// run had it at each frame.
TEST_F(SavedScene, FarmMeshesARigidOnlyProjectFromItsDynamicsCache) {
  Body* box = FallingBox();
  ASSERT_TRUE(box);
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  Malla* mesh = cv::MeshPanel().mesh;
  ASSERT_TRUE(mesh);
  mesh->SetLink(box);
  std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "box");
  mesh->outputs[OUT_BIN] = 1;
  output_dynamics = true;
  const fs::path run = SaveAndRun(3);
  const auto simulated = FilesIn(run / "meshes");
  ASSERT_EQ(simulated.size(), 4u);
  EXPECT_NE(simulated[1].second, simulated[3].second) << "the box falls";
  const fs::path farm = FarmCopy(run);
  ASSERT_EQ(MeshRange(farm, "1", "3"), 0)
      << shelltest::Slurp((farm / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(farm / "meshes"), {simulated.begin() + 1, simulated.end()}));
}

// Every kind of mesh a farm rebuilds from the particle files is the one the
// run wrote, byte for byte: each mesh type, a clipping box (moved, or keyed
// to slide) and a clipping object (still, or keyed to turn), every file format, prefixes and a frame offset, over two
// fluids. The run and each of two farm ranges are fresh processes.
TEST_F(SavedScene, FarmRangesRebuildEveryKindOfMeshAsTheRunWroteIt) {
  auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
  auto* oil = static_cast<Creador*>(MakeNode(kCircleClass));
  Daemon* gravity = MakeDaemon(kGravityClass);
  Body* box = Import("box", BoxObj(Vector(0.2f, -0.2f, 0), 0.5f));
  Body* inside = Import("inside", BoxObj(Vector(-0.1f, -0.1f, 0), 0.6f));
  Body* sliding = Import("sliding", BoxObj(Vector(0.2f, -0.2f, 0), 0.5f));
  Body* turning = Import("turning", BoxObj(Vector(-0.1f, -0.1f, 0), 0.6f));
  ASSERT_TRUE(water && oil && gravity && box && inside && sliding && turning);
  oil->position = Vector(0.15f, 0.05f, 0);
  oil->UpdateStaticMatrix();
  for (Creador* e : {water, oil}) {
    e->fluid->Regenera();
    e->fluid->out_binary = true;
    e->AddRefNode(gravity);
  }
  // The clipping box has slid along x since the mesh kept its bounds (a
  // box keyed to slide over the run moves in the run from the start of each
  // frame's last step, where the farm's frame has it at the frame's time:
  // the run meshes with the box a step behind).
  box->position.x = 0.3f;
  box->UpdateStaticMatrix();
  box->UpdateGlobalVertices();
  box->CalculateCG();
  // Another box slides along x over the run, and a clipping object turns
  // about z: each frame's mesh is clipped by them where their keys put them
  // at that frame.
  AddKeyANI(0, &sliding->position.x);
  sliding->position.x = 0.3f;
  AddKeyANI(4, &sliding->position.x);
  sliding->position.x = 0.0f;
  AddKeyANI(0, &turning->rotation.z);
  turning->rotation.z = 40.0f;
  AddKeyANI(4, &turning->rotation.z);
  turning->rotation.z = 0.0f;
  const struct Setting {
    const char* prefix;
    int32_t type;
    int output;  // the format
    int32_t offset;
    Body* clip_box;
    Body* clip_object;
  } settings[] = {
      {"quad", MESH_MPOLYGONS, OUT_BIN, 10, nullptr, nullptr},
      {"ball", MESH_METABALLS, OUT_BIN, 0, nullptr, nullptr},
      {"boxed", MESH_METABALLS, OUT_OBJ, 0, box, nullptr},
      {"inside", MESH_METABALLS, OUT_LWO2, 0, nullptr, inside},
      {"slid", MESH_METABALLS, OUT_OBJ, 0, sliding, nullptr},
      {"turned", MESH_METABALLS, OUT_OBJ, 0, nullptr, turning},
      {"quadobj", MESH_MPOLYGONS, OUT_OBJ, 0, nullptr, nullptr},
      {"old", MESH_METABALLS, OUT_LWOB, 100, nullptr, nullptr},
  };
  for (const Setting& m : settings) {
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    Malla* mesh = cv::MeshPanel().mesh;
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->LinkedEmitterCount(), 2);
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", m.prefix);
    mesh->mesh_type = m.type;
    mesh->outputs[m.output] = 1;
    mesh->frame_offset = m.offset;
    mesh->polygon_size = 0.05f;
    mesh->clip_box = m.clip_box;
    // The bounds the mesh keeps of its box are those of a box that has moved
    // away since: a build takes the box where it stands.
    if (m.clip_box) mesh->clip_min = Vector(5, 5, 5), mesh->clip_max = Vector(6, 6, 6);
    if (m.clip_object) {
      mesh->clip_objects = static_cast<Body**>(std::malloc(sizeof(Body*)));
      mesh->clip_objects[0] = m.clip_object;
      mesh->clip_object_count = 1;
    }
  }
  const fs::path run = SaveAndRun(4);
  const auto simulated = FilesIn(run / "meshes");
  ASSERT_EQ(simulated.size(), 5u * std::size(settings)) << "frames 0 to 4 of every mesh";
  // From frame 1 on (at frame 0 nothing has been emitted yet) each mesh
  // holds polygons, under its own name.
  for (const Setting& m : settings)
    for (int f = 1; f <= 4; ++f) {
      const bool lwo = m.output == OUT_LWOB || m.output == OUT_LWO2;
      char name[64];
      std::snprintf(name, sizeof name, lwo ? "%s%03d.lwo" : m.output == OUT_OBJ ? "%s%05d.obj" : "%s%05d.bin",
                    m.prefix, f + m.offset);
      const auto file = std::find_if(simulated.begin(), simulated.end(), [&](const auto& e) { return e.first == name; });
      ASSERT_NE(file, simulated.end()) << name;
      EXPECT_GT(file->second.size(), 200u) << name << ": the fluids are meshed";
    }
  const fs::path farm = FarmCopy(run);
  for (auto [first, last] : {std::pair{"0", "2"}, std::pair{"3", "4"}})
    ASSERT_EQ(MeshRange(farm, first, last), 0)
        << shelltest::Slurp((farm / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(farm / "meshes"), simulated));
}

// A frame whose particles spread past the grid's bound cannot be meshed: the
// farm's range refuses it with exit 1 and the simulation's reason, and
// writes no mesh for it (not an empty one).
TEST_F(SavedScene, FarmRefusesAFrameWhoseParticlesPassTheGridBound) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  Malla* mesh = cv::MeshPanel().mesh;
  ASSERT_TRUE(mesh);
  mesh->outputs[OUT_BIN] = 1;
  mesh->polygon_size = 0.05f;
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  const fs::path farm = dir_.path() / "farm";
  ASSERT_EQ(RunSavedCopy(farm), 0) << shelltest::Slurp((farm / "run.err").string());
  fs::remove_all(farm / "meshes");
  // Frame 2's first particle flung far off.
  fs::path file;
  for (const auto& [name, bytes] : FilesIn(farm / "particles"))
    if (name.ends_with("00002.bin")) file = farm / "particles" / name;
  ASSERT_FALSE(file.empty());
  std::vector<char> bytes = Bytes(file);
  ASSERT_GT(ParticleCount(bytes), 1);
  const float far[3] = {1.0e4f, 1.0e4f, 1.0e4f};
  std::memcpy(bytes.data() + cv::kParticleFileHeaderSize, far, sizeof far);
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  EXPECT_EQ(MeshRange(farm, "1", "2"), 1);
  const std::string last = LastLine(shelltest::Slurp((farm / "run.err").string()));
  EXPECT_NE(last.find("Batch run failed: Mesh"), std::string::npos) << last;
  EXPECT_NE(last.find("grid cells, more than the"), std::string::npos) << last;
  const auto written = FilesIn(farm / "meshes");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].first.ends_with("00001.bin")) << written[0].first;
}

// Meshes built from the mesh panel between two runs leave the simulation as
// it was: the session runs to frame 2, builds its meshes, and runs on to
// frame 5, writing the particles that a fresh batch process writes for the
// saved scene in one run. Loose particles leave at just under the speed
// that would limit their step to less than a frame, and fall faster: at
// the stop their speed would limit the step, and the step to come carries
// the emission of the next.
TEST_F(SavedScene, MeshesBuiltBetweenRunsLeaveTheNextRunAsTheBatchRunsIt) {
  Creador* water = cv::CreateEmitterOfClass(kCircleClass);
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(water && gravity);
  water->fluid->out_binary = true;
  water->AddRefNode(gravity);
  ASSERT_TRUE(TypeOnPage(water, kEmissionSpeedItem, "2.9"));
  ParamBlock* fluid_page = cv::BindFluidPages(*water->fluid);
  ASSERT_TRUE(fluid_page->ApplyChoice(fluid_page->FindItem(cv::kItemFluidType), DUMBO));
  ASSERT_EQ(water->fluid->type, DUMBO);
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
  ASSERT_TRUE(cv::MeshPanel().mesh);
  cv::MeshPanel().mesh->polygon_size = 0.05f;
  int32_t last = 5, stop = 2;
  ASSERT_TRUE(SimOptionsCallback(SO_FRAME_END, &last, nullptr));
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  ASSERT_TRUE(SimOptionsCallback(SO_FRAME_END, &stop, nullptr));
  RunToTheEnd();
  ASSERT_EQ(frame, stop);
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdBuild));
  cv::WaitMeshBuildThread();
  ASSERT_TRUE(SimOptionsCallback(SO_FRAME_END, &last, nullptr));
  RunToTheEnd();
  ASSERT_EQ(frame, last);
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 6u);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
}

// The mesh nodes of the scene, by file prefix, with their types.
std::vector<std::pair<std::string, int32_t>> MeshTypes() {
  std::vector<std::pair<std::string, int32_t>> out;
  for (Nodo* n = root; n; n = n->next)
    if (n->type == NT_MESH) out.emplace_back(static_cast<Malla*>(n)->file_prefix, static_cast<Malla*>(n)->mesh_type);
  std::sort(out.begin(), out.end());
  return out;
}

// A mesh keeps its type: an Mpolygons mesh and a Metaballs mesh of the same
// water, saved, are meshed by a fresh batch process as the session meshed
// them (their files differ from each other: the types are told apart), and
// the scene read and saved again is the same file. The type follows the
// record in a chunk of its own, written for Mpolygons only; a file without
// it (as every file written before it) reads as Metaballs.
TEST_F(SavedScene, MeshKeepsItsType) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  for (const auto& [prefix, type] : {std::pair{"poly", MESH_MPOLYGONS}, std::pair{"ball", MESH_METABALLS}}) {
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
    ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdInsertAllFluids));
    Malla* mesh = cv::MeshPanel().mesh;
    ASSERT_TRUE(mesh);
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", prefix);
    mesh->outputs[OUT_BIN] = 1;
    mesh->polygon_size = 0.05f;
    mesh->mesh_type = type;
  }
  maxframes = 2;
  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  const std::vector<char> saved = Bytes(scene);
  // The chunk: its id, its length, the type; once, for the Mpolygons mesh.
  const std::string chunk("\xC3\xDA\xBA\xFA\x04\0\0\0\x01\0\0\0", 12);
  const std::string text(saved.begin(), saved.end());
  const size_t at = text.find(chunk);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.find("\xC3\xDA\xBA\xFA", at + 1), std::string::npos);

  RunToTheEnd();
  const auto session = FilesIn(project_ / "meshes");
  ASSERT_EQ(session.size(), 6u) << "frames 0 to 2 of both meshes";
  for (size_t i = 1; i < 3; ++i) {  // at frame 0 nothing has been emitted yet
    EXPECT_EQ(session[i].first.substr(4), session[i + 3].first.substr(4));
    EXPECT_GT(session[i].second.size(), 1000u) << session[i].first;
    EXPECT_NE(session[i].second, session[i + 3].second) << session[i].first << " is meshed as " << session[i + 3].first;
  }

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "meshes"), session));

  // Read as File > Open reads it, from a project of its own, and saved again.
  const fs::path reread = dir_.path() / "reread";
  fs::create_directories(reread);
  fs::copy_file(scene, reread / "scene.cvn");
  ASSERT_TRUE(cv::OpenScenePath((reread / "scene.cvn").c_str(), false));
  using Types = std::vector<std::pair<std::string, int32_t>>;
  EXPECT_EQ(MeshTypes(), (Types{{"ball", MESH_METABALLS}, {"poly", MESH_MPOLYGONS}}));
  ASSERT_TRUE(SaveWorkspace((reread / "again.cvn").c_str()));
  EXPECT_TRUE(Bytes(reread / "again.cvn") == saved) << "the scene read and saved again differs";

  // The same file without the chunk: both meshes Metaballs, saved as read.
  const fs::path old = dir_.path() / "old";
  fs::create_directories(old);
  const std::string without = text.substr(0, at) + text.substr(at + chunk.size());
  std::ofstream(old / "scene.cvn", std::ios::binary) << without;
  ASSERT_TRUE(cv::OpenScenePath((old / "scene.cvn").c_str(), false));
  EXPECT_EQ(MeshTypes(), (Types{{"ball", MESH_METABALLS}, {"poly", MESH_METABALLS}}));
  ASSERT_TRUE(SaveWorkspace((old / "again.cvn").c_str()));
  const std::vector<char> resaved = Bytes(old / "again.cvn");
  EXPECT_TRUE(std::string(resaved.begin(), resaved.end()) == without);
}

// The scene read as File > Open reads it, from a project of its own, and
// saved again: the same file, or the byte where the two part.
::testing::AssertionResult SavesAgainAsRead(const fs::path& scene, const fs::path& reread) {
  fs::create_directories(reread);
  fs::copy_file(scene, reread / "scene.cvn");
  if (!cv::OpenScenePath((reread / "scene.cvn").c_str(), false))
    return ::testing::AssertionFailure() << "the saved scene was not read";
  if (!SaveWorkspace((reread / "again.cvn").c_str())) return ::testing::AssertionFailure() << "not saved again";
  const std::vector<char> saved = Bytes(scene), again = Bytes(reread / "again.cvn");
  if (again == saved) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < saved.size() && at < again.size() && saved[at] == again[at]) ++at;
  return ::testing::AssertionFailure() << "the scene read and saved again differs from byte " << at;
}

// A scene saved after a run reads back and saves again as the same file: the
// voxel grid the run's steps sized for a fluid is no part of the scene (a
// scene read back has none until its first step).
TEST_F(SavedScene, ASceneSavedAfterARunSavesAgainAsRead) {
  auto* emitter = static_cast<Creador*>(MakeNode(kCircleClass));
  ASSERT_TRUE(emitter);
  emitter->fluid->Regenera();
  maxframes = 2;
  RunToTheEnd();
  ASSERT_GT(emitter->fluid->voxels.nx, 0) << "the run sized a grid";
  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  EXPECT_TRUE(SavesAgainAsRead(scene, dir_.path() / "reread"));
}

// Objects imported where their files put them and never moved since (a still
// floor, a dynamic crate before its first full step, both met by particles
// settling with Particles only) hold the face and vertex normals, to the
// last bit, that the scene read back gives them: the session's settle and
// the farm's run of its file meet the same faces.
TEST_F(SavedScene, ObjectsNotMovedSinceImportedHoldTheNormalsTheirSceneReadsBack) {
  struct Kept {
    std::string name;
    std::vector<Vector> face, vertex;
  };
  std::vector<Kept> kept;
  // Places and sizes of no round value, as an artist's files have them.
  for (int n = 0; n < 12; ++n) {
    const Vector at(0.37f * float(n) - 1.9f, 0.83f + 0.29f * float(n % 5), 0.61f * float(n % 3) - 0.47f);
    const Vector sides(0.31f + 0.07f * float(n), 0.43f + 0.05f * float(n % 4), 0.29f + 0.11f * float(n % 3));
    Body* b = Import("crate" + std::to_string(n), BoxObj(at, sides));
    ASSERT_TRUE(b);
    if (n % 2) MakeDynamic(b, DT_BOX, 2.0f);
    Kept k{b->name, {}, {}};
    for (int i = 0; i < b->nf; ++i) k.face.push_back(b->faces[i].normal);
    for (int i = 0; i < b->nv; ++i) k.vertex.push_back(b->vertices[i].normal);
    kept.push_back(std::move(k));
  }
  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  const fs::path reread = dir_.path() / "reread";
  fs::create_directories(reread);
  fs::copy_file(scene, reread / "scene.cvn");
  ASSERT_TRUE(cv::OpenScenePath((reread / "scene.cvn").c_str(), false));
  auto same = [](const Vector& a, const Vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const Kept& k : kept) {
    const Body* b = static_cast<const Body*>(GetNode(k.name.c_str()));
    ASSERT_TRUE(b && b->type == NT_OBJECT) << k.name;
    ASSERT_EQ(size_t(b->nf), k.face.size());
    ASSERT_EQ(size_t(b->nv), k.vertex.size());
    for (int i = 0; i < b->nf; ++i) EXPECT_TRUE(same(b->faces[i].normal, k.face[i])) << k.name << " face " << i;
    for (int i = 0; i < b->nv; ++i)
      EXPECT_TRUE(same(b->vertices[i].normal, k.vertex[i])) << k.name << " vertex " << i;
  }
}

// A body of every fitted shape (sphere, box, cylinder, plane), turned over
// and made dynamic where it stands, keeps its fit in its own frame to the
// last bit, negative zeros too: the scene read and saved again is the same
// file.
TEST_F(SavedScene, EveryFittedShapeTurnedOverSavesAgainAsRead) {
  const Vector turns[] = {Vector(180, 0, 0), Vector(0, 90, 180), Vector(-90, 0, 0)};
  int n = 0;
  for (int type : {DT_SPHERE, DT_BOX, DT_CYLINDER, DT_PLANE}) {
    for (const Vector& turn : turns) {
      Body* b = Import("body" + std::to_string(n), BoxObj(Vector(1.5f * float(n % 6), 1.0f, 1.5f * float(n / 6)),
                                                          Vector(0.4f, 0.6f, 0.8f)));
      ++n;
      ASSERT_TRUE(b);
      b->rotation = turn;
      b->UpdateStaticMatrix();
      // Exact quarter turns, as a run's pose leaves a body that tumbled:
      // the vanishing terms are zeros, some of them negative.
      for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
          if (std::fabs(b->matrix(r, c)) < 1e-6f) b->matrix(r, c) = std::copysign(0.0f, b->matrix(r, c));
      b->world = b->matrix;
      b->UpdateGlobalVertices();
      b->CalculateCG();
      MakeDynamic(b, type, 3.0f);
      ASSERT_TRUE(b->rigid) << "type " << type;
    }
  }
  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  EXPECT_TRUE(SavesAgainAsRead(scene, dir_.path() / "reread"));
}

// Daemons and objects that follow a parent (the Link command, or an Object
// field's object) hold the parent's place and turn in their matrix. Read
// back, each stands where it stood when saved, not where its own transform
// alone puts it: the scene read saves again byte for byte, and a fresh
// batch process blows the particles as the session does.
TEST_F(SavedScene, NodesFollowingAParentStandWhereTheyStoodWhenRead) {
  auto* water = static_cast<Creador*>(MakeNode(kCircleClass));
  auto* parent = static_cast<Creador*>(MakeNode(kCircleClass));
  Body* post = Import("post", BoxObj(Vector(0.0f, 0.5f, 0.0f), 0.4f));
  ASSERT_TRUE(water && parent && post);
  water->fluid->Regenera();
  water->fluid->out_binary = true;
  // Moved and turned through the node page's handler, as an edit or an
  // undo of one moves a node.
  auto place = [](Nodo* node, Vector at, Vector turn) {
    return ProcesaItemNodo(266, &at, node) && ProcesaItemNodo(267, &turn, node);
  };
  ASSERT_TRUE(place(parent, Vector(0.6f, 1.2f, -0.3f), Vector(25.0f, 40.0f, -15.0f)));
  ASSERT_TRUE(place(post, Vector(0.3f, 0.2f, 0.1f), Vector(0.0f, 30.0f, 10.0f)));
  // Gravity, Wind and Ellipsoid force follow the turned emitter, the Object
  // field its object.
  struct Follower {
    int class_id;
    Nodo* parent;
  };
  const Follower followers[] = {{kGravityClass, parent}, {9, parent}, {27, parent}, {16, post}};
  std::map<std::string, Matrix> stood;
  for (const Follower& f : followers) {
    Daemon* d = MakeDaemon(f.class_id);
    ASSERT_TRUE(d) << "daemon class " << f.class_id;
    ASSERT_TRUE(place(d, Vector(0.2f, -0.1f, 0.4f), Vector(10.0f, 0.0f, 20.0f)));
    d->SetLink(f.parent);
    ASSERT_EQ(d->link, f.parent);
    water->AddRefNode(d);
    stood[d->name] = d->matrix;
  }
  // An object rides on the turned emitter too.
  Body* rider = Import("rider", BoxObj(Vector(0.0f, 0.0f, 0.0f), 0.3f));
  ASSERT_TRUE(rider && place(rider, Vector(0.1f, 0.4f, 0.0f), Vector(0.0f, 0.0f, 30.0f)));
  rider->SetLink(parent);
  ASSERT_EQ(rider->link, parent);
  stood[rider->name] = rider->matrix;
  // And emitters of every simple shape: Square, Triangle, Circle, Sphere,
  // Linear, Cylinder and Bitmap.
  for (int class_id : {101, 102, kCircleClass, 104, 105, 107, kBitmapClass}) {
    Nodo* e = MakeNode(class_id);
    ASSERT_TRUE(e) << "emitter class " << class_id;
    ASSERT_TRUE(place(e, Vector(-0.2f, 0.3f, 0.1f), Vector(0.0f, 15.0f, 0.0f)));
    e->SetLink(parent);
    ASSERT_EQ(e->link, parent);
    stood[e->name] = e->matrix;
  }
  maxframes = 3;
  const fs::path scene = project_ / "scene.cvn";
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  RunToTheEnd();
  ASSERT_EQ(frame, 3);
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 4u);
  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));

  const fs::path reread = dir_.path() / "reread";
  fs::create_directories(reread);
  fs::copy_file(scene, reread / "scene.cvn");
  ASSERT_TRUE(cv::OpenScenePath((reread / "scene.cvn").c_str(), false));
  for (const auto& [name, matrix] : stood) {
    Nodo* d = GetNode(name.c_str());
    ASSERT_TRUE(d && d->link) << name;
    EXPECT_EQ(std::memcmp(d->matrix.e, matrix.e, sizeof matrix.e), 0) << name << " stands elsewhere once read";
  }
  ASSERT_TRUE(SaveWorkspace((reread / "again.cvn").c_str()));
  EXPECT_TRUE(Bytes(reread / "again.cvn") == Bytes(scene)) << "the scene read and saved again differs";
}

}  // namespace

namespace {

// ---- every shape on every floor, in saved scenes run by fresh processes ----

// An upright can: a prism of 16 sides on a circle of `radius`.
Solid Can(float radius, float height) {
  std::vector<std::pair<float, float>> ring;
  for (int i = 0; i < 16; ++i) {
    const double a = 2.0 * 3.141592653589793 * i / 16;
    ring.emplace_back(radius * static_cast<float>(std::cos(a)), radius * static_cast<float>(std::sin(a)));
  }
  return Extrusion(ring, height);
}

// An L: a 1 x 0.5 foot and a 0.5 x 0.5 upright, 0.6 deep; its first corner
// is the inner one, which sees every other.
Solid LShape() {
  return Extrusion({{0.0f, 0.0f}, {0.0f, 0.25f}, {-0.5f, 0.25f}, {-0.5f, -0.25f}, {0.5f, -0.25f}, {0.5f, 0.0f}}, 0.6f);
}

// A ball's corners on a sphere: an octahedron of `radius`.
Solid Ball(float radius) {
  Solid s;
  s.v = {Vector(radius, 0, 0), Vector(-radius, 0, 0), Vector(0, radius, 0),
         Vector(0, -radius, 0), Vector(0, 0, radius), Vector(0, 0, -radius)};
  for (int x : {0, 1})
    for (int y : {2, 3})
      for (int z : {4, 5}) AddFace(s, {x, y, z}, s.v[x] + s.v[y] + s.v[z]);
  return s;
}

// All corners at one point.
Solid Speck() {
  Solid s = Block(1, 1, 1);
  for (Vector& c : s.v) c = Vector(0, 0, 0);
  return s;
}

// The lowest of the solid's height above its local origin... its extent down.
float Depth(const Solid& s) {
  float low = 0.0f;
  for (const Vector& c : s.v) low = std::fmin(low, c.y);
  return -low;
}

double TiltDegrees(const Body& b) {
  const Vector up = TransformaEje(b.world, Vector(0, 1, 0));
  const double c = std::clamp(static_cast<double>(up.y) / std::fmax(1e-12, up.Modulo()), -1.0, 1.0);
  return std::acos(c) * 180.0 / 3.141592653589793;
}

}  // namespace

// Every shape dropped flat on every kind of floor, through saved scenes run
// by fresh batch processes (one a floor, side by side) and read back from
// their dynamics caches: it rests flat at its height and sleeps; bodies
// launched at 2 m/s with friction 0.3 slide as far as friction allows; a
// crate asleep on the floor moves under a push above its friction as
// friction allows and stays under one below it; a box rests level on an
// upright can; an object whose corners all coincide is refused with a
// message and leaves no NaN in the cache.
TEST_F(SavedScene, EveryShapeRestsFlatOnEveryFloorKindInAFreshProcess) {
  struct FloorKind {
    const char* name;
    int type;
  };
  const FloorKind floors[] = {{"box", DT_BOX}, {"plane", DT_PLANE}, {"mesh", DT_MESH}};
  enum Role { kDrop, kSlide, kPushAbove, kPushBelow, kCan, kLid, kSpeck };
  struct Case {
    Role role;
    const char* name;
    int type;
    Solid solid;
    Vector at;  // where its lowest point starts, the floor's top being y = 0
  };
  const Case cases[] = {
      {kDrop, "sphere", DT_SPHERE, Ball(0.5f), Vector(-12, 0.05f, -8)},
      {kDrop, "box", DT_BOX, Block(0.7f, 1.0f, 0.7f), Vector(-8, 0.05f, -8)},
      {kDrop, "plane", DT_PLANE, Tile(1.0f), Vector(-4, 0.05f, -8)},
      {kDrop, "cylinder", DT_CYLINDER, Can(0.4f, 1.0f), Vector(0, 0.05f, -8)},
      {kDrop, "hull", DT_CONVEX_HULL, Block(0.7f, 1.0f, 0.7f), Vector(4, 0.05f, -8)},
      {kDrop, "mesh", DT_MESH, LShape(), Vector(8, 0.05f, -8)},
      {kDrop, "deformable", DT_DEFORMABLE, Block(0.7f, 1.0f, 0.7f), Vector(12, 0.05f, -8)},
      {kSlide, "box", DT_BOX, Block(0.7f, 1.0f, 0.7f), Vector(-12, 0, 0)},
      {kSlide, "cylinder", DT_CYLINDER, Can(0.4f, 1.0f), Vector(-6, 0, 0)},
      {kSlide, "hull", DT_CONVEX_HULL, Block(0.7f, 1.0f, 0.7f), Vector(0, 0, 0)},
      {kSlide, "mesh", DT_MESH, Block(0.7f, 1.0f, 0.7f), Vector(6, 0, 0)},
      {kSlide, "deformable", DT_DEFORMABLE, Block(0.7f, 1.0f, 0.7f), Vector(12, 0, 0)},
      {kSlide, "plane", DT_PLANE, Tile(1.0f), Vector(16, 0, 0)},
      {kPushAbove, "crate", DT_BOX, Block(1, 1, 1), Vector(-15, 0, 8)},
      {kPushBelow, "crate", DT_BOX, Block(1, 1, 1), Vector(0, 0, 8)},
      {kCan, "can", DT_CYLINDER, Can(0.4f, 1.0f), Vector(10, 0, 8)},
      {kLid, "lid", DT_BOX, Block(1.0f, 0.2f, 1.0f), Vector(10.05f, 1.0f, 8)},
      {kSpeck, "speck", DT_SPHERE, Speck(), Vector(15, 3, 15)},
      {kSpeck, "speck", DT_BOX, Speck(), Vector(16, 3, 15)},
  };
  constexpr int kPushFrom = 41, kPushFrames = 24, kLast = 150;
  constexpr float kPushOver = 12.0f, kPushUnder = 3.0f, kCrateFriction = 0.6f, kSlideFriction = 0.3f;
  constexpr float kLaunch = 2.0f;
  auto object_name = [](const Case& c, int i) { return std::string(c.name) + "_" + std::to_string(i); };
  // The names the objects were given on import, a floor's by case.
  std::vector<std::vector<std::string>> names;

  // One scene a floor, saved into a project of its own.
  std::vector<fs::path> projects;
  for (const FloorKind& floor : floors) {
    ASSERT_TRUE(NewScene());
    maxframes = kLast;
    project_ = dir_.path() / (std::string("floor_") + floor.name);
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    Daemon* gravity = MakeDaemon(kGravityClass);
    ASSERT_TRUE(gravity);
    names.emplace_back(std::size(cases));
    Body* ground = Fixed("floor",
                         SolidObj(floor.type == DT_PLANE ? Tile(40) : Block(40, 1, 40),
                                  Vector(0, floor.type == DT_PLANE ? 0.0f : -0.5f, 0)),
                         floor.type, kSlideFriction);
    ASSERT_TRUE(ground);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      if (c.role == kSpeck && floor.type != DT_BOX) continue;
      Body* b = Import(object_name(c, static_cast<int>(i)),
                       SolidObj(c.solid, c.at + Vector(0, Depth(c.solid), 0)));
      ASSERT_TRUE(b) << c.name;
      names.back()[i] = b->name;
      b->object_friction = c.role == kPushAbove || c.role == kPushBelow ? kCrateFriction : kSlideFriction;
      b->elasticity = 0.0f;
      MakeDynamic(b, c.type, 1.0f);
      b->AddRefNode(gravity);
      if (c.role == kSlide) {
        b->initial_velocity = b->velocity = Vector(kLaunch, 0, 0);
        ResetRigidBody(b);
      }
      if (c.role == kPushAbove || c.role == kPushBelow) {
        // A second pull turned to +X, off until the crate has slept, then
        // steady for a second, then off again.
        Daemon* push = MakeDaemon(kGravityClass);
        ASSERT_TRUE(push);
        push->rotation = Vector(0, 0, 90);
        push->UpdateStaticMatrix();
        ASSERT_GT(TransformaEje(push->world, Vector(0, -1, 0)).x, 0.99f);
        ANIFloat* pull = FindANIByItem(push, kGravityStrengthItem);
        ASSERT_TRUE(pull && pull->variable);
        float& strength = *static_cast<float*>(pull->variable);
        const float on = c.role == kPushAbove ? kPushOver : kPushUnder;
        strength = 0.0f;
        for (auto [key, value] : std::initializer_list<std::pair<int, float>>{{0, 0.0f}, {kPushFrom - 1, 0.0f}, {kPushFrom, on},
                                  {kPushFrom + kPushFrames - 1, on}, {kPushFrom + kPushFrames, 0.0f}}) {
          strength = value;
          AddKeyANI(key, &strength);
          SetKeyANI(key, &strength, pull);
        }
        ASSERT_TRUE(pull->envelope);
        for (Pcontrol* k = pull->envelope->First(); k; k = k->next) k->type = PCONTROL_LINEAR;
        pull->Resample();
        strength = 0.0f;
        b->AddRefNode(push);
      }
    }
    output_dynamics = true;
    frame = 0;
    ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    projects.push_back(project_);
  }

  // The three fresh processes side by side.
  std::vector<int> status(projects.size(), -1);
  {
    std::vector<std::thread> runs;
    for (size_t k = 0; k < projects.size(); ++k)
      runs.emplace_back([&, k] { status[k] = RunSavedCopy(projects[k].string() + "_batch", projects[k]); });
    for (std::thread& t : runs) t.join();
  }

  const double coulomb = kLaunch * kLaunch / (2.0 * kSlideFriction * kG);
  for (size_t k = 0; k < projects.size(); ++k) {
    const fs::path batch = projects[k].string() + "_batch";
    const std::string where = std::string(" on a ") + floors[k].name + " floor";
    ASSERT_EQ(status[k], 0) << where << shelltest::Slurp((batch / "run.err").string());
    ASSERT_TRUE(NewScene());
    ASSERT_TRUE(LoadWorkspace((batch / "scene.cvn").c_str())) << where;
    std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
    auto body = [&](int i) {
      Nodo* n = names[k][i].empty() ? nullptr : GetNode(names[k][i].c_str());
      return n && n->type == NT_OBJECT ? static_cast<Body*>(n) : nullptr;
    };
    // Where each body started, at frame 0.
    SD_LoadDynamics(0);
    std::vector<double> start_x(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
      if (Body* b = body(static_cast<int>(i)); b && b->rigid) start_x[i] = b->rigid->GetStatus(1)->position.x;
    SD_LoadDynamics(kPushFrom - 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (cases[i].role != kPushAbove && cases[i].role != kPushBelow) continue;
      Body* b = body(static_cast<int>(i));
      ASSERT_TRUE(b && b->rigid) << "crate" << where;
      EXPECT_TRUE(Asleep(*b)) << "crate before its push" << where;
    }
    // Under the push it gains speed as friction allows: measured from the
    // cache's velocities well inside the push.
    std::vector<double> early_v(std::size(cases));
    constexpr int kEarly = kPushFrom + 4, kLate = kPushFrom + kPushFrames - 4;
    SD_LoadDynamics(kEarly);
    for (size_t i = 0; i < std::size(cases); ++i)
      if (Body* b = body(static_cast<int>(i)); b && b->rigid && cases[i].role == kPushAbove)
        early_v[i] = b->rigid->GetStatus(1)->velocity.x;
    SD_LoadDynamics(kLate);
    for (size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].role == kPushAbove) {
        Body* b = body(static_cast<int>(i));
        ASSERT_TRUE(b && b->rigid);
        const double a = (b->rigid->GetStatus(1)->velocity.x - early_v[i]) / ((kLate - kEarly) * frame_length);
        const double want = kPushOver - kCrateFriction * kG;
        EXPECT_NEAR(a, want, 0.1 * want) << "crate pushed above friction" << where;
        EXPECT_GT(b->rigid->GetStatus(1)->position.x - start_x[i], 1.0) << "crate pushed above friction" << where;
      }
    SD_LoadDynamics(kLast);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      if (c.role == kSpeck) continue;
      Body* b = body(static_cast<int>(i));
      ASSERT_TRUE(b && b->rigid) << c.name << where;
      const std::string what = std::string(c.name) + where;
      const double moved = b->rigid->GetStatus(1)->position.x - start_x[i];
      switch (c.role) {
        case kDrop:
        case kCan:
        case kLid:
          EXPECT_LT(TiltDegrees(*b), 0.5) << what;
          EXPECT_NEAR(Lowest(*b), c.at.y - (c.role == kDrop ? 0.05f : 0.0f), 0.005) << what;
          break;
        case kSlide:
          EXPECT_NEAR(moved, coulomb, 0.1 * coulomb) << "sliding " << what;
          break;
        case kPushBelow:
          EXPECT_LT(std::fabs(moved), 0.01) << "crate pushed below friction" << where;
          break;
        default:
          break;
      }
      EXPECT_TRUE(Asleep(*b)) << what;
    }
  }

  // The specks: refused with a message in the fresh process, and static;
  // the cache holds numbers for them, never NaN.
  const fs::path batch = projects[0].string() + "_batch";
  const std::string log = shelltest::Slurp((batch / "run.log").string()) + shelltest::Slurp((batch / "run.err").string());
  EXPECT_NE(log.find("has no extent"), std::string::npos) << log;
  ASSERT_TRUE(NewScene());
  ASSERT_TRUE(LoadWorkspace((batch / "scene.cvn").c_str()));
  std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
  SD_LoadDynamics(kLast);
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].role != kSpeck) continue;
    Nodo* node = GetNode(names[0][i].c_str());
    ASSERT_TRUE(node && node->type == NT_OBJECT) << names[0][i];
    auto* b = static_cast<Body*>(node);
    EXPECT_EQ(b->rigid, nullptr);
    for (int e = 0; e < 16; ++e) EXPECT_TRUE(std::isfinite(b->world.e[e])) << b->name;
    EXPECT_NEAR(Lowest(*b), cases[i].at.y, 1e-4) << b->name;
  }
}

namespace {

// The solid as triangles written with six significant digits, each
// triangle begun on its longest side (a quad's diagonal) when `diagonal_first`.
std::string TriangleObj(const Solid& s, Vector at, bool diagonal_first) {
  std::string text = SolidObj(Solid{s.v, {}}, at);
  char line[96];
  for (const auto& face : s.f)
    for (size_t i = 1; i + 1 < face.size(); ++i) {
      int t[3] = {face[0], face[i], face[i + 1]};
      if (diagonal_first) {
        int longest = 0;
        float most = -1.0f;
        for (int k = 0; k < 3; ++k) {
          const float len = (s.v[t[(k + 1) % 3]] - s.v[t[k]]).Modulo();
          if (len > most) {
            most = len;
            longest = k;
          }
        }
        std::rotate(t, t + longest, t + 3);
      }
      std::snprintf(line, sizeof line, "f %d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
      text += line;
    }
  return text;
}

// How far above its lowest corner the body's fourth lowest corner lies:
// nothing for a block lying flat on a face, much for one on an edge.
float FourthCornerRise(const Body& b) {
  std::vector<float> y;
  for (int i = 0; i < b.nv; ++i) y.push_back(b.vertices[i].world.y);
  std::sort(y.begin(), y.end());
  return y.size() < 4 ? 0.0f : y[3] - y[0];
}

}  // namespace

// Through a saved scene run by a fresh batch process and read back from its
// dynamics cache: two crates stacked in mid-air, touching, fall together
// and land; cubes dropped turned by up to 15 degrees end flat on a face
// rather than asleep on an edge; cubes and squares turned and written with
// six significant digits, their triangles begun on an edge or on a
// diagonal, are fitted as the unit cube and square they are.
TEST_F(SavedScene, StackedCratesLandTiltedCubesEndFlatAndSixDigitModelsFitTheirSize) {
  maxframes = 120;
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity);
  Body* ground = Fixed("floor", SolidObj(Block(40, 1, 40), Vector(0, -0.5f, 0)), DT_BOX);
  ASSERT_TRUE(ground);
  auto drop = [&](const std::string& name, const std::string& obj, int type) {
    Body* b = Import(name, obj);
    if (!b) return b;
    b->elasticity = 0.0f;
    MakeDynamic(b, type, 1.0f);
    b->AddRefNode(gravity);
    return b;
  };
  // The stack: the lower crate's bottom 2 m up, the upper one on it.
  std::vector<std::string> crates;
  for (int k = 0; k < 2; ++k) {
    Body* b = drop("crate" + std::to_string(k), SolidObj(Block(1, 1, 1), Vector(-8, 2.5f + k, 0)), DT_BOX);
    ASSERT_TRUE(b);
    crates.push_back(b->name);
  }
  // Tilted cubes, their lowest corner 0.3 m up: box bodies, and behind them
  // convex hulls.
  const double tilts[] = {0.0, 5.0, 7.5, 10.0, 15.0};
  std::vector<std::string> tilted;
  for (const int type : {DT_BOX, DT_CONVEX_HULL}) {
    for (size_t i = 0; i < std::size(tilts); ++i) {
      const Solid s = Turned(Block(1, 1, 1), Vector(1, 0, 0.3f), tilts[i]);
      float low = 0.0f;
      for (const Vector& v : s.v) low = std::fmin(low, v.y);
      const float z = type == DT_BOX ? 6.0f : 9.0f;
      Body* b = drop("tilted" + std::to_string(type) + "_" + std::to_string(i),
                     SolidObj(s, Vector(-4 + 2.5f * i, 0.3f - low, z)), type);
      ASSERT_TRUE(b);
      tilted.push_back(b->name);
    }
  }
  // Turned six-digit models, kept in place.
  struct Model {
    const char* what;
    Solid solid;
    int type;
    DVector size;  // sorted
  };
  const Model models[] = {{"cube", Block(1, 1, 1), DT_BOX, DVector(1, 1, 1)}, {"square", Tile(1), DT_PLANE, DVector(0, 1, 1)}};
  const struct {
    Vector axis;
    double degrees;
  } turns[] = {{Vector(1, 2, 3), 35.0}, {Vector(0, 1, 0), 45.0}, {Vector(-2, 1, 0.5f), 70.0}};
  std::vector<std::pair<std::string, DVector>> fitted;
  int n = 0;
  for (const Model& m : models)
    for (const auto& turn : turns)
      for (const bool diagonal_first : {false, true}) {
        const Vector at(-15 + 2.5f * (n % 12), 3, -10 - 2.5f * (n / 12));
        Body* b = Fixed(std::string(m.what) + std::to_string(n++),
                        TriangleObj(Turned(m.solid, turn.axis, turn.degrees), at, diagonal_first), m.type);
        ASSERT_TRUE(b);
        fitted.emplace_back(b->name, m.size);
      }
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  auto body = [](const std::string& name) {
    Nodo* node = GetNode(name.c_str());
    return node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr;
  };
  for (const auto& [name, size] : fitted) {
    Body* b = body(name);
    ASSERT_TRUE(b && b->rigid) << name;
    const DVector got = b->rigid->GetSize();
    double s[3] = {got.x, got.y, got.z};
    std::sort(s, s + 3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[k], size[k], 1e-4) << name;
  }
  SD_LoadDynamics(maxframes);
  for (size_t k = 0; k < crates.size(); ++k) {
    Body* b = body(crates[k]);
    ASSERT_TRUE(b && b->rigid) << crates[k];
    EXPECT_NEAR(Lowest(*b), static_cast<float>(k), 0.01) << crates[k];
    EXPECT_TRUE(Asleep(*b)) << crates[k];
  }
  for (size_t i = 0; i < tilted.size(); ++i) {
    Body* b = body(tilted[i]);
    ASSERT_TRUE(b && b->rigid) << tilted[i];
    // Flat on a face: within a tenth of a degree (under 2 mm over the
    // cube's side), not propped on an edge or a corner a degree up.
    const std::string what = tilted[i] + ", dropped at " + std::to_string(tilts[i % std::size(tilts)]) + " degrees";
    EXPECT_LT(FourthCornerRise(*b), 0.002f) << what;
    EXPECT_TRUE(Asleep(*b)) << what;
    EXPECT_NEAR(Lowest(*b), 0.0f, 0.01) << what;
  }
}

// Through a saved scene run by a fresh batch process and read back from its
// dynamics cache: box and convex-hull cubes set at rest on slopes with
// friction 0.6 (immovable boxes and plane bodies), or dropped half a metre
// onto them, slide where the slope is steeper than their friction allows
// (40 degrees), as far as Coulomb's friction lets them, and sleep where
// they land where it is gentler (20 degrees). Ten steps a frame (1/300 s):
// there cubes set on the steep slope once fell asleep at once, and a hull
// landing on it slid a quarter farther than friction allows.
TEST_F(SavedScene, CubesOnSlopesSlideOnlyWhereTheirFrictionLetsThem) {
  maxframes = 45;
  sim_options.timestep_fixed = true;
  sim_options.substeps = 10;
  UpdateTimeSteps();
  constexpr float kFriction = 0.6f;
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity);
  struct Cube {
    std::string name;
    double degrees;
    Vector start;  // its centre
    double drop;   // how high above the slope it starts
    const char* slope;
  };
  std::vector<Cube> cubes;
  int n = 0;
  // A plane body's slope: a 4 x 40 m rectangle.
  Solid strip;
  strip.v = {Vector(-2, 0, -20), Vector(2, 0, -20), Vector(2, 0, 20), Vector(-2, 0, 20)};
  AddFace(strip, {0, 1, 2, 3}, Vector(0, 1, 0));
  for (const int slope_type : {DT_BOX, DT_PLANE})
  for (const double degrees : {40.0, 20.0}) {
    for (const int type : {DT_BOX, DT_CONVEX_HULL})
    for (const double drop : {0.0, 0.5}) {
      const double a = degrees * 3.141592653589793 / 180.0;
      // The slope's top face passes through `base`, its normal turned from
      // up by `degrees` about X.
      const Vector normal(0, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
      const Vector base(-45.0f + 6.0f * n, 0, 0);
      Body* slope = Fixed("slope" + std::to_string(n),
                          slope_type == DT_PLANE ? SolidObj(Turned(strip, Vector(1, 0, 0), degrees), base)
                                                 : SolidObj(Turned(Block(4, 1, 40), Vector(1, 0, 0), degrees),
                                                            base - normal * 0.5f),
                          slope_type, kFriction);
      ASSERT_TRUE(slope);
      const Vector at = base + normal * static_cast<float>(0.5 + drop);
      Body* b = Import("cube" + std::to_string(n), SolidObj(Turned(Block(1, 1, 1), Vector(1, 0, 0), degrees), at));
      ASSERT_TRUE(b);
      b->object_friction = kFriction;
      b->elasticity = 0.0f;
      b->air_friction = 0.0f;  // friction alone holds it back
      MakeDynamic(b, type, 1.0f);
      b->AddRefNode(gravity);
      cubes.push_back({b->name, degrees, at, drop, slope_type == DT_PLANE ? "plane" : "box"});
      ++n;
    }
  }
  output_dynamics = true;
  frame = 0;
  bool kept = false;
  ASSERT_TRUE(KeptForTheDesktop(&kept));
  if (kept) GTEST_SKIP() << "the scene kept for the desktop's run";
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  auto rigid = [](const Cube& c) {
    Nodo* node = GetNode(c.name.c_str());
    return node && node->type == NT_OBJECT ? static_cast<Body*>(node)->rigid : nullptr;
  };
  // The slide's acceleration from the cache's velocities, from a third of
  // the run to its end.
  constexpr int kEarly = 15;
  std::vector<DVector> early_v;
  SD_LoadDynamics(kEarly);
  for (const Cube& c : cubes) {
    ASSERT_TRUE(rigid(c)) << c.name;
    early_v.push_back(rigid(c)->GetStatus(1)->velocity);
  }
  SD_LoadDynamics(maxframes);
  const double t = maxframes * frame_length;
  for (size_t i = 0; i < cubes.size(); ++i) {
    const Cube& c = cubes[i];
    Nodo* node = GetNode(c.name.c_str());
    Body* b = static_cast<Body*>(node);
    const double a = c.degrees * 3.141592653589793 / 180.0;
    const DVector downhill(0, -std::sin(a), std::cos(a));
    const statusInfo& s = *b->rigid->GetStatus(1);
    const DVector moved = s.position - DVector(c.start.x, c.start.y, c.start.z);
    const double coulomb = kG * (std::sin(a) - kFriction * std::cos(a));
    const std::string what = c.name + " on a " + c.slope + " slope of " + std::to_string(c.degrees) +
                             " degrees, dropped from " + std::to_string(c.drop);
    if (coulomb > 0.0) {
      EXPECT_FALSE(Asleep(*b)) << what;
      const double got = DotProduct(s.velocity - early_v[i], downhill) / ((maxframes - kEarly) * frame_length);
      EXPECT_NEAR(got, coulomb, 0.02 * coulomb) << what;
      // From rest at the start, within the step the run starts with: a
      // dropped cube falls for t0, lands with the slope's share of its
      // speed less what the impact's friction takes (acc t0), and slides on.
      const double t0 = std::sqrt(2.0 * c.drop / (kG * std::cos(a)));
      const double slide = c.drop * std::tan(a) + coulomb * t0 * (t - t0) + 0.5 * coulomb * (t - t0) * (t - t0);
      EXPECT_NEAR(DotProduct(moved, downhill), slide, 0.06 * slide) << what;
    } else {
      // Where it landed: its fall carried it drop tan a down the slope.
      EXPECT_TRUE(Asleep(*b)) << what;
      EXPECT_NEAR(DotProduct(moved, downhill), c.drop * std::tan(a), 0.01) << what;
      EXPECT_NEAR(DotProduct(moved, DVector(0, std::cos(a), std::sin(a))), -c.drop, 0.01) << what;
    }
  }
}

// Through a saved scene run by a fresh batch process at the program's own
// step (a new scene's: a frame of 1/30 s in the steps the program takes) and
// read back from its dynamics cache: box and convex-hull cubes of every size
// from 1 cm to 10 m fall freely as gravity gives, and slide down a 40-degree
// slope with friction 0.6, set at rest on it or dropped 2 cm onto it, as
// Coulomb's friction gives. Cubes of a few centimetres once fell in slow
// motion, and slowed every body beside them, while the cache said they
// moved at speed; a small cube set 35 m from the origin had its centre
// found outside it and sank into the slope. Cubes of 0.3 m and 3 m, their
// boxes fitted to the file's rounded vertices leaning a few hundredths of a
// millimetre against the slope, slid along their own faces: beside a cube
// of a centimetre (whose size makes the world's contacts finer) they rose
// off the slope, lost their friction every few sub-steps and slid up to
// half as fast again.
TEST_F(SavedScene, CubesOfEverySizeFallAndSlideAsGravityAndFrictionGiveAtTheProgramsStep) {
  constexpr int kFrames = 45, kEarly = 15;
  constexpr float kFriction = 0.6f;
  constexpr double kDegrees = 40.0;
  maxframes = kFrames;
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity);
  const double a = kDegrees * 3.141592653589793 / 180.0;
  const Vector normal(0, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
  // Downhill, along the slope's own Z.
  const Vector down(0, -static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)));
  Body* slope = Fixed("slope", SolidObj(Turned(Block(60, 1, 80), Vector(1, 0, 0), kDegrees), normal * -0.5f), DT_BOX,
                      kFriction);
  ASSERT_TRUE(slope);
  struct Cube {
    std::string name, what;
    float side;
    Vector start;
    double drop;  // 0: set at rest on the slope; < 0: falling free
  };
  std::vector<Cube> cubes;
  const float sides[] = {0.01f, 0.02f, 0.05f, 0.1f, 0.3f, 1.0f, 3.0f, 10.0f};
  int row = 0, on_slope = 0;
  for (const int type : {DT_BOX, DT_CONVEX_HULL})
    for (const double drop : {-1.0, 0.0, 0.02}) {
      float x = -28.0f;
      for (const float side : sides) {
        // Free fall is the same for either shape.
        if (drop < 0.0 && type != DT_BOX) continue;
        Vector at;
        if (drop < 0.0) {
          // High above everything, well aside of the slope.
          at = Vector(x + side / 2, 60.0f, 100.0f + 15.0f * static_cast<float>(row));
        } else {
          at = down * (-34.0f + 17.0f * static_cast<float>(on_slope)) + normal * static_cast<float>(side / 2 + drop) +
               Vector(x + side / 2, 0, 0);
        }
        x += side + 0.5f;
        const std::string name = "cube" + std::to_string(cubes.size());
        Body* b = Import(name, SolidObj(Turned(Block(side, side, side), Vector(1, 0, 0), drop < 0.0 ? 0.0 : kDegrees), at));
        ASSERT_TRUE(b);
        b->object_friction = kFriction;
        b->elasticity = 0.0f;
        b->air_friction = 0.0f;  // gravity and friction alone
        MakeDynamic(b, type, 1.0f);
        b->AddRefNode(gravity);
        char what[160];
        std::snprintf(what, sizeof what, "%s cube of %g m %s", type == DT_BOX ? "box" : "hull", side,
                      drop < 0.0 ? "falling free" : drop == 0.0 ? "set at rest on the slope" : "dropped 2 cm onto the slope");
        cubes.push_back({b->name, what, side, at, drop});
      }
      ++row;
      if (drop >= 0.0) ++on_slope;
    }
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  auto rigid = [](const Cube& c) {
    Nodo* node = GetNode(c.name.c_str());
    return node && node->type == NT_OBJECT ? static_cast<Body*>(node)->rigid : nullptr;
  };
  std::vector<DVector> early_v;
  SD_LoadDynamics(kEarly);
  for (const Cube& c : cubes) {
    ASSERT_TRUE(rigid(c)) << c.what;
    early_v.push_back(rigid(c)->GetStatus(1)->velocity);
  }
  SD_LoadDynamics(kFrames);
  const double t = kFrames * frame_length, span = (kFrames - kEarly) * frame_length;
  const DVector downhill(down.x, down.y, down.z);
  for (size_t i = 0; i < cubes.size(); ++i) {
    const Cube& c = cubes[i];
    const statusInfo& s = *rigid(c)->GetStatus(1);
    const DVector moved = s.position - DVector(c.start.x, c.start.y, c.start.z);
    if (c.drop < 0.0) {
      // Its speed as the world moved it, and as the cache says.
      EXPECT_NEAR(-s.velocity.y, kG * t, 0.01 * kG * t) << c.what;
      EXPECT_NEAR(-(s.velocity.y - early_v[i].y) / span, kG, 0.01 * kG) << c.what;
      EXPECT_NEAR(-moved.y, 0.5 * kG * t * t, 0.02 * 0.5 * kG * t * t) << c.what;
      continue;
    }
    const double coulomb = kG * (std::sin(a) - kFriction * std::cos(a));
    EXPECT_NEAR(DotProduct(s.velocity - early_v[i], downhill) / span, coulomb, 0.03 * coulomb) << c.what;
    const double t0 = std::sqrt(2.0 * c.drop / (kG * std::cos(a)));
    const double slide = c.drop * std::tan(a) + coulomb * t0 * (t - t0) + 0.5 * coulomb * (t - t0) * (t - t0);
    EXPECT_NEAR(DotProduct(moved, downhill), slide, 0.06 * slide) << c.what;
    // On the slope, not sunk into it nor bouncing off it.
    EXPECT_NEAR(DotProduct(moved, DVector(normal.x, normal.y, normal.z)), -c.drop, 0.002 + 0.01 * c.side) << c.what;
  }
}

// Through a saved scene run by a fresh batch process and read back from its
// dynamics cache: tiles and boxes dropped turned by up to 20 degrees onto
// floors of convex-hull, mesh and deformable bodies land on them (a tile
// once fell through all three), rest flat and sleep; two deformable blocks
// stacked on a deformable floor rest on each other, not sunk in.
TEST_F(SavedScene, TiltedTilesAndBoxesLandOnHullMeshAndDeformableFloors) {
  maxframes = 120;
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity);
  const struct {
    const char* name;
    int type;
  } floors[] = {{"hull", DT_CONVEX_HULL}, {"mesh", DT_MESH}, {"deformable", DT_DEFORMABLE}};
  const struct {
    const char* name;
    int type;
    Solid solid;
    double degrees;
    float span;  // across the face it lands on
  } drops[] = {{"tile", DT_PLANE, Tile(0.8f), 3.0, 1.13f},
               {"tile", DT_PLANE, Tile(0.8f), 6.0, 1.13f},
               {"tile", DT_PLANE, Tile(0.8f), 12.0, 1.13f},
               {"tile", DT_PLANE, Tile(0.8f), 16.0, 1.13f},
               {"tile", DT_PLANE, Tile(0.8f), 20.0, 1.13f},
               {"box", DT_BOX, Block(0.7f, 0.5f, 0.6f), 10.0, 0.92f},
               {"hull", DT_CONVEX_HULL, Block(0.7f, 0.5f, 0.6f), 15.0, 0.92f}};
  struct Dropped {
    std::string name, what;
    float span;
  };
  std::vector<Dropped> dropped;
  for (size_t f = 0; f < std::size(floors); ++f) {
    const float x = -12.0f + 12.0f * static_cast<float>(f);
    Body* ground =
        Fixed(std::string("floor_") + floors[f].name, SolidObj(Block(10, 1, 10), Vector(x, -0.5f, 0)), floors[f].type);
    ASSERT_TRUE(ground);
    for (size_t i = 0; i < std::size(drops); ++i) {
      const Solid s = Turned(drops[i].solid, Vector(1, 0, 0.4f), drops[i].degrees);
      Body* b = Import(std::string(drops[i].name) + "_" + floors[f].name + std::to_string(i),
                       SolidObj(s, Vector(x - 4.0f + 1.3f * static_cast<float>(i), 0.3f + Depth(s), 0)));
      ASSERT_TRUE(b);
      b->elasticity = 0.0f;
      MakeDynamic(b, drops[i].type, 1.0f);
      b->AddRefNode(gravity);
      dropped.push_back({b->name, std::string(drops[i].name) + " dropped at " + std::to_string(drops[i].degrees) +
                                      " degrees on a " + floors[f].name + " floor",
                         drops[i].span});
    }
  }
  // Two deformable blocks 0.5 high stacked on the deformable floor, the
  // lower one's bottom 0.46 m up.
  std::vector<std::string> stack;
  for (int k = 0; k < 2; ++k) {
    Body* b = Import("stacked" + std::to_string(k), SolidObj(Block(0.7f, 0.5f, 0.6f), Vector(12.0f - 0.02f * static_cast<float>(k), 0.71f + 0.55f * static_cast<float>(k), 3.0f - 0.01f * static_cast<float>(k))));
    ASSERT_TRUE(b);
    b->elasticity = 0.0f;
    MakeDynamic(b, DT_DEFORMABLE, 1.0f);
    b->AddRefNode(gravity);
    stack.push_back(b->name);
  }
  output_dynamics = true;
  frame = 0;
  bool kept = false;
  ASSERT_TRUE(KeptForTheDesktop(&kept));
  if (kept) GTEST_SKIP() << "the scene kept for the desktop's run";
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  SD_LoadDynamics(maxframes);
  // Each rests on what is under it, sunk by millimetres at most.
  for (size_t k = 0; k < stack.size(); ++k) {
    Nodo* node = GetNode(stack[k].c_str());
    ASSERT_TRUE(node && node->type == NT_OBJECT) << stack[k];
    const Body& b = *static_cast<Body*>(node);
    EXPECT_NEAR(Lowest(b), 0.5f * static_cast<float>(k), 0.006f) << stack[k];
    EXPECT_TRUE(Asleep(b)) << stack[k];
  }
  for (const Dropped& d : dropped) {
    Nodo* node = GetNode(d.name.c_str());
    ASSERT_TRUE(node && node->type == NT_OBJECT) << d.what;
    const Body& b = *static_cast<Body*>(node);
    ASSERT_TRUE(b.rigid) << d.what;
    // On the floor's top, within two degrees of flat (its four lowest
    // corners within tan 2° across the face), asleep.
    EXPECT_GT(Lowest(b), -0.01f) << d.what;
    EXPECT_LT(Lowest(b), 0.01f) << d.what;
    EXPECT_LT(FourthCornerRise(b), 0.035f * d.span) << d.what;
    EXPECT_TRUE(Asleep(b)) << d.what;
  }
}

// Through a saved scene run by a fresh batch process at the program's own
// step and read back from its dynamics cache: columns of six deformable
// crates (1 m, the program's friction and elasticity) set one above the
// other a few millimetres to centimetres apart, each shifted by up to 5 cm
// and turned about the vertical by up to 8.6 degrees, on a box floor and on
// a mesh floor, all come to rest and sleep within 10 s, every crate on the
// one below, sunk by millimetres at most. Crates touching over part of a
// face once touched along one edge only when the upper leaned a fraction of
// a degree, and such columns rocked and crept awake for good.
TEST_F(SavedScene, ColumnsOfDeformableCratesComeToRestAndSleepOnBoxAndMeshFloors) {
  maxframes = 300;
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity);
  constexpr int kCrates = 6, kColumns = 3;
  const struct {
    const char* name;
    int type;
  } floors[] = {{"box", DT_BOX}, {"mesh", DT_MESH}};
  // A fixed stream: the same columns every run (on the old contacts, the
  // first column on the mesh floor rocked awake to the end).
  uint32_t draw = 7u;
  auto next = [&draw] {
    draw = draw * 1664525u + 1013904223u;
    return static_cast<float>(draw >> 8) * (1.0f / 16777216.0f);
  };
  std::vector<std::vector<std::string>> columns;
  for (size_t f = 0; f < std::size(floors); ++f) {
    const float x0 = -8.0f + 16.0f * static_cast<float>(f);
    Body* ground =
        Fixed(std::string("floor_") + floors[f].name, SolidObj(Block(12, 1, 12), Vector(x0, -0.5f, 0)), floors[f].type);
    ASSERT_TRUE(ground);
    for (int c = 0; c < kColumns; ++c) {
      columns.emplace_back();
      for (int k = 0; k < kCrates; ++k) {
        const Solid s = Turned(Block(1, 1, 1), Vector(0, 1, 0), 17.2 * (next() - 0.5));
        const float dx = 0.1f * (next() - 0.5f), dz = 0.1f * (next() - 0.5f);
        const float y = 0.5f + static_cast<float>(k) + 0.01f * static_cast<float>(k + 1) * next();
        Body* b = Import(std::string("crate_") + floors[f].name + std::to_string(c) + "_" + std::to_string(k),
                         SolidObj(s, Vector(x0 - 3.0f + 3.0f * static_cast<float>(c) + dx, y, dz)));
        ASSERT_TRUE(b);
        MakeDynamic(b, DT_DEFORMABLE, 1.0f);
        b->AddRefNode(gravity);
        columns.back().push_back(b->name);
      }
    }
  }
  output_dynamics = true;
  frame = 0;
  bool kept = false;
  ASSERT_TRUE(KeptForTheDesktop(&kept));
  if (kept) GTEST_SKIP() << "the scene kept for the desktop's run";
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  SD_LoadDynamics(maxframes);
  for (const std::vector<std::string>& column : columns) {
    for (size_t k = 0; k < column.size(); ++k) {
      Nodo* node = GetNode(column[k].c_str());
      ASSERT_TRUE(node && node->type == NT_OBJECT) << column[k];
      const Body& b = *static_cast<Body*>(node);
      ASSERT_TRUE(b.rigid) << column[k];
      // On the one below, level, sunk by millimetres at most, asleep.
      EXPECT_NEAR(Lowest(b), static_cast<float>(k), 0.004f * static_cast<float>(k + 1)) << column[k];
      EXPECT_LT(TiltDegrees(b), 1.0) << column[k];
      EXPECT_TRUE(Asleep(b)) << column[k];
    }
  }
}

// A slope made by turning nodes: slabs (a box body and a mesh body) and
// crates resting on them, each object turned 40 degrees about the same axis
// by its node's rotation (typed on the page, turned before or after its
// dynamics are switched on, and keyed there as the control bar keys a typed
// value), through a saved scene run by a fresh batch process at the
// program's own step. Every crate slides from the first frame on as
// Coulomb's friction gives. A deformable crate once took, beside its bottom
// face's contacts, one of each side face measured across the whole slab to
// its far corner, metres away: such a contact stopped it dead in one
// sub-step now and then, or held it on the slope asleep from the start.
TEST_F(SavedScene, CratesOnSlabsTurnedByTheirNodesSlideAsFrictionGives) {
  constexpr int kFrames = 30;
  constexpr float kFriction = 0.6f;
  constexpr float kDegrees = 40.0f;
  maxframes = kFrames;
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity);
  auto turn = [&](Body* b) {
    float value = kDegrees;
    ASSERT_TRUE(ProcesaItemNodo(1543, &value, b)) << b->name;
  };
  struct Crate {
    const char* what;
    int type;
    Solid solid;
    bool turned_first;  // turned before its dynamics are switched on
    bool keyed;         // its turn keyed at frame 0
    std::string name{};
    const char* slab = nullptr;
    DVector start{};
  };
  const Crate every[] = {{"box", DT_BOX, Block(1, 1, 1), false, false},
                         {"hull", DT_CONVEX_HULL, Block(1, 1, 1), false, false},
                         {"mesh", DT_MESH, Block(1, 1, 1), false, false},
                         {"cylinder", DT_CYLINDER, Can(0.5f, 1.0f), false, false},
                         {"tile", DT_PLANE, Tile(1.0f), false, false},
                         {"deformable", DT_DEFORMABLE, Block(1, 1, 1), false, false},
                         {"deformable", DT_DEFORMABLE, Block(1, 1, 1), true, false},
                         {"deformable", DT_DEFORMABLE, Block(1, 1, 1), false, true},
                         {"deformable", DT_DEFORMABLE, Block(1, 1, 1), true, true},
                         {"box", DT_BOX, Block(1, 1, 1), true, true}};
  std::vector<Crate> crates;
  const struct {
    const char* name;
    int type;
    float x;  // the slab's middle
  } slabs[] = {{"box", DT_BOX, 0.0f}, {"mesh", DT_MESH, 45.0f}};
  std::string slab_name;
  for (const auto& s : slabs) {
    Body* slab = Import(std::string("slab_") + s.name, SolidObj(Block(40, 1, 60), Vector(s.x, -0.5f, 0)));
    ASSERT_TRUE(slab);
    slab->lock_animation = true;
    slab->object_friction = kFriction;
    turn(slab);
    MakeDynamic(slab, s.type, 1.0f);
    slab_name = slab->name;
    int n = 0;
    for (const Crate& kind : every) {
      // The deformable crates, whose fault it was, on the mesh slab too.
      if (s.type != DT_BOX && kind.type != DT_DEFORMABLE) continue;
      Crate c = kind;
      c.slab = s.name;
      Body* b = Import("crate" + std::to_string(crates.size()),
                       SolidObj(c.solid, Vector(s.x - 16.0f + 3.5f * static_cast<float>(n++), Depth(c.solid), 15.0f)));
      ASSERT_TRUE(b);
      c.name = b->name;
      b->object_friction = kFriction;
      b->elasticity = 0.0f;
      b->air_friction = 0.0f;  // friction alone holds it back
      b->AddRefNode(gravity);
      if (c.turned_first) turn(b);
      MakeDynamic(b, c.type, 1.0f);
      if (!c.turned_first) turn(b);
      if (c.keyed) AddKeyANI(0, &b->rotation.x);
      ASSERT_TRUE(b->rigid);
      c.start = b->rigid->GetStatus(1)->position;
      crates.push_back(c);
    }
  }
  output_dynamics = true;
  frame = 0;
  bool kept = false;
  ASSERT_TRUE(KeptForTheDesktop(&kept));
  if (kept) GTEST_SKIP() << "the scene kept for the desktop's run";
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  // The slabs' top, turned by their nodes.
  Nodo* slab_node = GetNode(slab_name.c_str());
  ASSERT_TRUE(slab_node && slab_node->type == NT_OBJECT);
  const Vector up = TransformaEje(static_cast<Body*>(slab_node)->world, Vector(0, 1, 0));
  const DVector normal = Normaliza(DVector(up.x, up.y, up.z));
  const DVector downhill = Normaliza(DVector(0, -1, 0) - normal * -normal.y);
  const double a = kDegrees * 3.141592653589793 / 180.0;
  const double coulomb = kG * (std::sin(a) - kFriction * std::cos(a));
  auto what = [](const Crate& c) {
    return std::string(c.what) + " on the " + c.slab + " slab" +
           (c.turned_first ? ", turned before its dynamics" : ", turned after its dynamics") +
           (c.keyed ? ", keyed" : "");
  };
  for (int f = 1; f <= kFrames; ++f) {
    SD_LoadDynamics(f);
    const double t = f * frame_length;
    for (const Crate& c : crates) {
      Nodo* node = GetNode(c.name.c_str());
      ASSERT_TRUE(node && node->type == NT_OBJECT);
      const Body& b = *static_cast<Body*>(node);
      ASSERT_TRUE(b.rigid) << what(c);
      const statusInfo& s = *b.rigid->GetStatus(1);
      const DVector moved = s.position - c.start;
      // Awake and sliding at every frame, on the slab's face.
      ASSERT_FALSE(Asleep(b)) << what(c) << " at frame " << f;
      ASSERT_NEAR(DotProduct(moved, downhill), 0.5 * coulomb * t * t, 0.01 * 0.5 * coulomb * t * t + 1e-4)
          << what(c) << " at frame " << f;
      ASSERT_NEAR(DotProduct(moved, normal), 0.0, 0.002) << what(c) << " at frame " << f;
    }
  }
}

// GCC says a sanitized build by its own macros, clang by __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SAVED_SCENE_CLANG_SANITIZED 1
#endif
#endif
#ifndef SAVED_SCENE_CLANG_SANITIZED
#define SAVED_SCENE_CLANG_SANITIZED 0
#endif

// The peak resident memory of a running process (its VmHWM), 0 once it has
// ended.
static long PeakKbOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Damaged scene files that once made a fresh batch process take the machine's
// memory or minutes (the scene fuzz target's corpus): each is refused with
// its reason before it is set up, in a small part of that memory, and
// File > Open refuses it as well. Outside the sanitizers the child's address
// space is capped too, and a child still running after two minutes is
// killed, so a fault fails the test rather than the machine.
TEST_F(SavedScene, DamagedScenesAreRefusedInBoundedMemory) {
  constexpr long kPeakKb = 512 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || SAVED_SCENE_CLANG_SANITIZED
  // The sanitizers reserve terabytes of address space for their shadow.
  const std::vector<std::string> cap;
#else
  const std::vector<std::string> cap = {"/bin/sh", "-c", "ulimit -v 2097152 && exec \"$0\" \"$@\""};
#endif
  int files = 0;
  for (const auto& entry : fs::directory_iterator(CV_SCENE_FUZZ_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    const fs::path project = dir_.path() / ("damaged" + std::to_string(files));
    fs::create_directories(project);
    const fs::path scene = project / "scene.cvn";
    fs::copy_file(entry.path(), scene);
    std::vector<std::string> words = cap;
    for (const std::string& w : {std::string(CV_CORVANE_PROGRAM), std::string("-auto"), scene.string()})
      words.push_back(w);
    cv::SpawnOptions options;
    options.stdout_file = (project / "run.log").string();
    options.stderr_file = (project / "run.err").string();
    const pid_t child = cv::Spawn(words, options);
    ASSERT_GT(child, 0);
    int status = 0;
    pid_t waited = 0;
    // The child's own peak, read while it runs: the peak a wait reports
    // counts the memory of this process too, which the child shared until it
    // started the program (a whole test program run in one process has
    // passed the limit by then).
    long peak_kb = 0;
    for (int ticks = 0; (waited = waitpid(child, &status, WNOHANG)) == 0; ++ticks) {
      peak_kb = std::max(peak_kb, PeakKbOf(child));
      if (ticks == 6000) kill(child, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(waited, child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_LT(peak_kb, kPeakKb);
    const std::string last = LastLine(shelltest::Slurp((project / "run.err").string()));
    // The reason follows.
    const std::string refused = "Batch run failed: Scene not loaded: ";
    const std::size_t at = last.find(refused);
    ASSERT_NE(at, std::string::npos) << last;
    EXPECT_GT(last.size(), at + refused.size()) << last;
    // The desktop's File > Open refuses it too, with its reason, and sets
    // nothing up (only once the batch run showed it bounded).
    if (HasFailure()) return;
    EXPECT_FALSE(cv::OpenScenePath(scene.c_str(), false));
    EXPECT_EQ(GetNumberOfNodes(NT_ALL), 0);
    EXPECT_FALSE(cv::WorkspaceReadFault().empty());
  }
  EXPECT_GT(files, 0);
}

namespace {

// Bodies set at rest over the edge of an immovable table (its top 1 m up,
// its edge at x = 0), whose weight together lies beyond an edge, for box,
// convex-hull, mesh and deformable bodies, through a saved scene run by a fresh batch
// process: a board lying flat with its centre 0.2 m out under a cube; a
// pair (a slab 0.1 m in from the edge, a cube on its outer part) whose
// joint centre lies out; a cube 0.7 m out on another, a third on top; a
// cube across two beyond their edge. Each falls (a sleep test that held a
// body carrying, or carried by, another at once left them hanging asleep);
// a board wholly on the table under a cube sleeps where it lies.
class OverAnEdge : public SavedScene {
 protected:
  void Run(bool finer) {
    maxframes = 36;
    if (finer) {
      sim_options.timestep_fixed = true;
      sim_options.substeps = 10;
      UpdateTimeSteps();
    }
    Daemon* gravity = MakeDaemon(kGravityClass);
    ASSERT_TRUE(gravity);
    auto fixed = [&](const std::string& name, const Solid& s, Vector at) {
      Body* b = Fixed(name, SolidObj(s, at), DT_BOX);
      ASSERT_TRUE(b);
    };
    fixed("ground", Block(40, 1, 40), Vector(0, -0.5f, 0));
    fixed("table", Block(4, 1, 40), Vector(-2, 0.5f, 0));
    struct Placed {
      std::string name;
      float lowest;  // where it was set
      bool over;     // beyond the edge, to fall
    };
    std::vector<Placed> placed;
    auto set = [&](const std::string& name, int type, const Solid& s, Vector at, bool over) {
      Body* b = Import(name, SolidObj(s, at));
      ASSERT_TRUE(b);
      b->elasticity = 0.0f;
      MakeDynamic(b, type, 1.0f);
      b->AddRefNode(gravity);
      placed.push_back({b->name, at.y - Depth(s), over});
    };
    const struct {
      const char* what;
      int type;
    } kinds[] = {{"box", DT_BOX}, {"hull", DT_CONVEX_HULL}, {"mesh", DT_MESH}, {"deformable", DT_DEFORMABLE}};
    float z = -19.0f;
    for (const auto& kind : kinds) {
      const std::string k = kind.what;
      set(k + "_board", kind.type, Block(1, 0.1f, 0.8f), Vector(0.2f, 1.05f, z), true);
      set(k + "_on_board", kind.type, Block(0.3f, 0.3f, 0.3f), Vector(0.45f, 1.25f, z), true);
      z += 2.4f;
      // The slab alone is held: once the cube has slid off, it may lie back.
      set(k + "_slab", kind.type, Block(1, 0.2f, 1), Vector(-0.1f, 1.1f, z), false);
      set(k + "_on_slab", kind.type, Block(0.6f, 0.6f, 0.6f), Vector(0.3f, 1.5f, z), true);
      z += 2.4f;
      set(k + "_under", kind.type, Block(1, 1, 1), Vector(-0.6f, 1.5f, z), false);
      set(k + "_out", kind.type, Block(1, 1, 1), Vector(0.1f, 2.5f, z), true);
      set(k + "_on_out", kind.type, Block(1, 1, 1), Vector(0.1f, 3.5f, z), true);
      z += 2.4f;
      set(k + "_left", kind.type, Block(1, 1, 1), Vector(-0.5f, 1.5f, z - 0.55f), false);
      set(k + "_right", kind.type, Block(1, 1, 1), Vector(-0.5f, 1.5f, z + 0.55f), false);
      set(k + "_across", kind.type, Block(1, 1, 1), Vector(0.1f, 2.5f, z), true);
      z += 2.4f;
    }
    set("board_in", DT_BOX, Block(1, 0.1f, 0.8f), Vector(-2, 1.05f, 19), false);
    set("on_board_in", DT_BOX, Block(0.3f, 0.3f, 0.3f), Vector(-2, 1.25f, 19), false);
    output_dynamics = true;
    frame = 0;
    ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
    SD_LoadDynamics(maxframes);
    for (const Placed& p : placed) {
      Nodo* node = GetNode(p.name.c_str());
      ASSERT_TRUE(node && node->type == NT_OBJECT) << p.name;
      const Body& b = *static_cast<Body*>(node);
      if (p.over) EXPECT_LT(Lowest(b), p.lowest - 0.3f) << p.name << " hangs over the edge where it was set";
    }
    // The last two: the board wholly on the table and its cube.
    for (size_t i = placed.size() - 2; i < placed.size(); ++i) {
      const Body& b = *static_cast<Body*>(GetNode(placed[i].name.c_str()));
      EXPECT_TRUE(Asleep(b)) << placed[i].name;
      EXPECT_NEAR(Lowest(b), placed[i].lowest, 0.01f) << placed[i].name;
    }
  }
};

TEST_F(OverAnEdge, BodiesSetAtRestOverAnEdgeFallAtTheProgramsStep) { Run(false); }
TEST_F(OverAnEdge, BodiesSetAtRestOverAnEdgeFallAtTenStepsAFrame) { Run(true); }

}  // namespace

// A bin modelled as an open surface (the floor and walls of a 2 x 1 x 2
// block, no lid, faces looking out), made an immovable deformable body and
// standing on the ground, and crates of box, convex-hull and deformable
// bodies dropped into it, through a saved scene run by a fresh batch
// process at the program's step: each falls in and ends on the bin's floor.
// Every corner of an open surface lies behind each of its faces, as a
// convex body's do: taken as convex, the bin met the crates with the lid
// its convex hull has, and they slept on it at the rim's height.
TEST_F(SavedScene, CratesDroppedIntoAnOpenDeformableBinLandOnItsFloor) {
  maxframes = 45;
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(gravity);
  Body* ground = Fixed("ground", SolidObj(Block(40, 1, 40), Vector(0, -0.5f, 0)), DT_BOX);
  ASSERT_TRUE(ground);
  const Solid block = Block(2, 1, 2);
  Solid bin;
  bin.v = block.v;
  for (const auto& f : block.f) {
    bool lid = true;
    for (int i : f) lid = lid && block.v[i].y > 0.0f;
    if (!lid) bin.f.push_back(f);
  }
  const struct {
    const char* what;
    int type;
  } kinds[] = {{"box", DT_BOX}, {"hull", DT_CONVEX_HULL}, {"deformable", DT_DEFORMABLE}};
  std::vector<std::pair<std::string, float>> crates;  // name, the bin's centre x
  for (size_t k = 0; k < std::size(kinds); ++k) {
    const float x = -4.0f + 4.0f * static_cast<float>(k);
    Body* b = Fixed(std::string("bin_") + kinds[k].what, SolidObj(bin, Vector(x, 0.5f, 0)), DT_DEFORMABLE);
    ASSERT_TRUE(b);
    Body* crate = Import(std::string("crate_") + kinds[k].what,
                         SolidObj(Block(0.5f, 0.5f, 0.5f), Vector(x + 0.2f, 1.6f, 0.1f)));
    ASSERT_TRUE(crate);
    MakeDynamic(crate, kinds[k].type, 1.0f);
    crate->AddRefNode(gravity);
    crates.emplace_back(crate->name, x);
  }
  output_dynamics = true;
  frame = 0;
  ASSERT_TRUE(SaveRunAndReadBack(dir_.path() / "batch"));
  SD_LoadDynamics(maxframes);
  for (const auto& [name, x] : crates) {
    Nodo* node = GetNode(name.c_str());
    ASSERT_TRUE(node && node->type == NT_OBJECT) << name;
    const Body& b = *static_cast<Body*>(node);
    EXPECT_NEAR(Lowest(b), 0.0f, 0.01f) << name << " is not on the bin's floor";
    EXPECT_LT(std::fabs(b.cg.x - x), 0.75f) << name;
    EXPECT_LT(std::fabs(b.cg.z), 0.75f) << name;
  }
}

namespace {

using namespace savedscene;

// A particle file written with another smoothing length, read into an
// emitter (File > Import, the frame-0 read), gives the fluid its spacing;
// what the emitter works out from the spacing (its emission period, the
// step limit it sets) follows in the session as a scene read works it out,
// so the scene saved reads back and saves again byte for byte.
TEST_F(SavedScene, AParticleFileReadIntoAnEmitterLeavesItAsAFreshReadHasIt) {
  constexpr int kSplineClass = 111, kObjectEmitterClass = 108, kObjectItem = 201;
  Body* body = Import("ground", BoxObj(Vector(0, 0, 0), 1.0f));
  ASSERT_TRUE(body);
  const fs::path file = dir_.path() / "other00000.bin";
  {
    Fluido other(nullptr);
    other.h = 0.23f;
    other.CreaParticula(Vector(0, 2, 0), Vector());
    ASSERT_TRUE(cv::SaveBinOrval(other, file.c_str()));
  }
  // Every emitter that works a period out from the spacing: the shapes
  // (Square, Triangle, Circle, Sphere, Linear, Cylinder), the Bitmap, the
  // Object emitter and the Spline.
  constexpr int kSquareClass = 101, kTriangleClass = 102, kSphereClass = 104, kLinearClass = 105,
                kCylinderClass = 107;
  for (int class_id : {kObjectEmitterClass, kSplineClass, kCircleClass, kSquareClass, kTriangleClass, kSphereClass,
                       kLinearClass, kCylinderClass, kBitmapClass}) {
    SCOPED_TRACE(class_id);
    ASSERT_TRUE(NewScene());
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
    body = Import("ground", BoxObj(Vector(0, 0, 0), 1.0f));
    auto* emitter = static_cast<Creador*>(MakeNode(class_id));
    ASSERT_TRUE(emitter && body);
    emitter->CalculaDependientes();
    if (class_id == kObjectEmitterClass) {
      cv::NodePickAnswer answer({body});
      emitter->descriptor->param_callback(kObjectItem, nullptr, emitter);
    }
    const float before = emitter->DameTiempoMaximo();
    ASSERT_GT(before, 0.0f);
    ASSERT_TRUE(cv::LoadBinOrval(*emitter->fluid, file.c_str()));
    const float session = emitter->DameTiempoMaximo();
    EXPECT_NE(session, before);
    const fs::path check = dir_.path() / ("check" + std::to_string(class_id));
    fs::create_directories(check / "objects");
    fs::copy_file(project_ / "objects" / "ground.obj", check / "objects" / "ground.obj");
    ASSERT_TRUE(SaveWorkspace((check / "scene.cvn").c_str()));
    ASSERT_EQ(ReadAndWriteAgain(check), 0) << shelltest::Slurp((check / "run.err").string());
    {
      const std::vector<char> saved = Bytes(check / "scene.cvn"), again = Bytes(check / "again.cvn");
      size_t at = 0;
      while (at < saved.size() && at < again.size() && saved[at] == again[at]) ++at;
      EXPECT_EQ(at, saved.size()) << "read and written again, the file differs from byte " << at << " of "
                                  << saved.size() << " (" << again.size() << ")";
    }
    ASSERT_TRUE(NewScene());
    ASSERT_TRUE(LoadWorkspace((check / "scene.cvn").c_str())) << cv::WorkspaceReadFault();
    EXPECT_EQ(static_cast<Creador*>(GetNode(NT_EMITTER, 0))->DameTiempoMaximo(), session);
  }
}

}  // namespace
