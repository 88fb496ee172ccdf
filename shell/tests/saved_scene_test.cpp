// The saved scene is the session: a scene set up and run in one process,
// saved, and read by a fresh batch process ("corvane -auto"), runs there as
// it ran here, file for file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fluid/run_control.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "fluid/sim_thread.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "platform/spawn.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "fluid/fluido.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "shell/startup.h"
#include "shell_test_util.h"
#include "solidsim/rigid_body.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGravityClass = 3;
constexpr int kAudioClass = 19;
constexpr int kCircleClass = 103;
constexpr int kWaveSurfaceClass = 113;
constexpr int kAudioFileItem = 1014, kAudioThresholdItem = 1016, kAudioStrengthItem = 453;
constexpr int kCalculateTextureItem = 159;
constexpr int kBitmapClass = 112;
constexpr int kMaskItem = 103, kVolumeItem = 412;
// Where a binary particle file holds its particle count: after the magic,
// the emitter's name, the version, the scale, the type, the time, the frame
// and the frames per second.
constexpr size_t kParticleCountOffset = 4 + 250 + 2 + 4 + 4 + 4 + 4 + 4;
constexpr int kFrames = 8;

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A box of side `side` centred at `c`, as a modelling package writes it.
std::string BoxObj(Vector c, float side) {
  std::string text;
  const float h = side / 2;
  char line[96];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, "v %g %g %g\n", c.x + (i & 1 ? h : -h), c.y + (i & 2 ? h : -h),
                  c.z + (i & 4 ? h : -h));
    text += line;
  }
  // Two triangles a side, wound outwards.
  const int quads[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  for (const auto& q : quads) {
    std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", q[0], q[1], q[2], q[0], q[2], q[3]);
    text += line;
  }
  return text;
}

// An 8-bit mono PCM sound of `samples` samples at 8000 Hz: loud, a square
// wave swinging far past any threshold near silence.
void WriteWave(const fs::path& path, int samples) {
  std::string data;
  for (int i = 0; i < samples; ++i) data += static_cast<char>((i / 40) % 2 ? 250 : 5);
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string fmt = u16(1) + u16(1) + u32(8000) + u32(8000) + u16(1) + u16(8);
  std::string riff = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(uint32_t(data.size())) + data;
  std::ofstream(path, std::ios::binary) << "RIFF" << u32(uint32_t(riff.size())) << riff;
}

// The files of a project folder below `sub`, by name, with their bytes.
std::vector<std::pair<std::string, std::vector<char>>> FilesIn(const fs::path& folder) {
  std::vector<std::pair<std::string, std::vector<char>>> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) out.emplace_back(e.path().filename().string(), Bytes(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

// An uncompressed grey Targa image of `side` pixels, white in its middle
// half, black around.
void WriteMask(const fs::path& path, int side) {
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = char(side);
  t[14] = char(side);
  t[16] = 24;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool in = x >= side / 4 && x < 3 * side / 4 && y >= side / 4 && y < 3 * side / 4;
      t += std::string(3, in ? char(255) : char(0));
    }
  std::ofstream(path, std::ios::binary) << t;
}

int32_t ParticleCount(const std::vector<char>& file) {
  if (file.size() < kParticleCountOffset + 4) return -1;
  int32_t n = 0;
  std::memcpy(&n, file.data() + kParticleCountOffset, 4);
  return n;
}

// Equal files, or where the first one differs.
::testing::AssertionResult SameFiles(const std::vector<std::pair<std::string, std::vector<char>>>& got,
                                     const std::vector<std::pair<std::string, std::vector<char>>>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " files, not " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].first != want[i].first) return ::testing::AssertionFailure() << got[i].first << " for " << want[i].first;
    const auto& a = got[i].second;
    const auto& b = want[i].second;
    if (a == b) continue;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << got[i].first << " differs from byte " << at << " (sizes " << a.size()
                                         << ", " << b.size() << ")";
  }
  return ::testing::AssertionSuccess();
}

std::string LastLine(const std::string& log) {
  std::string text = log;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t at = text.find_last_of('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

class SavedScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv("DISPLAY");
    cv::InitEngine();
  }
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").string().c_str(), 1);
    SetPluginsFolder(CV_PLUGINS_FOLDER);
    ASSERT_TRUE(ScanPlugins());
    if (!cv::SimThread().Exists()) {
      ASSERT_TRUE(cv::SimThread().Create());
    }
    flag_graphics = false;
    // Each case starts from a new scene, as File > New gives it.
    ASSERT_TRUE(NewScene());
    output_dynamics = false;
    project_ = dir_.path() / "session";
    fs::create_directories(project_ / "objects");
    std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.c_str());
  }
  void TearDown() override {
    cv::SimThread().Quit();
    DeleteNodos(NT_ALL);
    FreeAllPlugins();
  }

  // An object imported from an OBJ file of the project, as the import
  // command reads one.
  Body* Import(const std::string& name, const std::string& obj) {
    const fs::path path = project_ / "objects" / (name + ".obj");
    std::ofstream(path) << obj;
    ImportObject(path.c_str());
    return selnodo && selnodo->type == NT_OBJECT ? static_cast<Body*>(selnodo) : nullptr;
  }
  Nodo* MakeNode(int class_id) {
    Descriptor* d = LoadedDescriptor(LoadClassDescriptor(class_id));
    if (!d) return nullptr;
    Nodo* node = CreaNodo(d);
    if (!node) return nullptr;
    node->AttachToList();
    node->UpdateStaticMatrix();
    return node;
  }
  Daemon* MakeDaemon(int class_id) {
    Descriptor* d = LoadedDescriptor(LoadClassDescriptor(class_id));
    if (!d) return nullptr;
    auto* daemon = static_cast<Daemon*>(CreaNodo(d));
    daemon->AttachToList();
    daemon->UpdateStaticMatrix();
    return daemon;
  }
  // Dynamics switched on as the objects page does.
  static void MakeDynamic(Body* b, int type, float mass) {
    b->mass = mass;
    b->dynamics = true;
    b->dynamics_type = type;
    BuildAndInsertRigidBody(b);
  }

  // Start, as the button does, and wait for the run to stop itself at the
  // last frame.
  static void RunToTheEnd() {
    SimControlCommand(kStartStopButton);
    while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The saved scene with its objects' files, in a project of its own, run
  // by a fresh batch process; its exit status.
  int RunSavedCopy(const fs::path& copy) {
    fs::create_directories(copy / "objects");
    for (const auto& e : fs::directory_iterator(project_ / "objects"))
      if (e.path().extension() == ".obj") fs::copy_file(e.path(), copy / "objects" / e.path().filename());
    fs::copy_file(project_ / "scene.cvn", copy / "scene.cvn");
    return RunCorvane(copy, {"-auto", (copy / "scene.cvn").string()});
  }
  // A fresh batch process on a project's scene with `options` before it.
  static int RunCorvane(const fs::path& project, std::vector<std::string> words) {
    cv::SpawnOptions options;
    options.stdout_file = (project / "run.log").string();
    options.stderr_file = (project / "run.err").string();
    words.insert(words.begin(), CV_CORVANE_PROGRAM);
    return cv::RunProgram(words, options);
  }

  shelltest::TempFolder dir_{"cv_saved_scene"};
  fs::path project_;
};

// A spinning box falls under a Gravity daemon: the fresh process reading
// the saved scene gives it its rigid body back, and its dynamics cache is
// the session's, byte for byte. Its centre of gravity falls with the body,
// and its corners move as a spinning body's do.
TEST_F(SavedScene, RigidBodiesRunInAFreshProcessAsInTheSession) {
  Body* box = Import("box", BoxObj(Vector(0, 3, 0), 1.0f));
  Daemon* gravity = MakeDaemon(kGravityClass);
  ASSERT_TRUE(box && gravity);
  MakeDynamic(box, DT_BOX, 2.0f);
  box->AddRefNode(gravity);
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
  Daemon* audio = MakeDaemon(kAudioClass);
  ASSERT_TRUE(emitter && audio);
  emitter->fluid->Regenera();
  emitter->fluid->out_binary = true;
  emitter->AddRefNode(audio);
  const fs::path sound = dir_.path() / "sounds" / "beat.wav";
  fs::create_directories(sound.parent_path());
  WriteWave(sound, 8000);
  ASSERT_TRUE(audio->descriptor->param_callback(kAudioFileItem, const_cast<char*>(sound.c_str()), audio));
  float threshold = 20.0f, strength = 0.05f;
  ASSERT_TRUE(audio->descriptor->param_callback(kAudioThresholdItem, &threshold, audio));
  ASSERT_TRUE(audio->descriptor->param_callback(kAudioStrengthItem, &strength, audio));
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

// A Bitmap emitter's "Volume" fills its block of layers before the first
// step: a fresh process reading the scene fills it from the mask as the
// session did, and frame 0 holds the particles.
TEST_F(SavedScene, BitmapVolumeFillsFromTheFirstFrame) {
  auto* bitmap = static_cast<Creador*>(MakeNode(kBitmapClass));
  ASSERT_TRUE(bitmap);
  bitmap->fluid->out_binary = true;
  const fs::path mask = project_ / "mask.tga";
  WriteMask(mask, 16);
  ASSERT_TRUE(bitmap->descriptor->param_callback(kMaskItem, const_cast<char*>(mask.c_str()), bitmap));
  float volume = 0.2f;
  ASSERT_TRUE(bitmap->descriptor->param_callback(kVolumeItem, &volume, bitmap));
  maxframes = 2;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
  RunToTheEnd();
  const auto session = FilesIn(project_ / "particles");
  ASSERT_EQ(session.size(), 3u);
  EXPECT_GT(ParticleCount(session[0].second), 0);

  const fs::path batch = dir_.path() / "batch";
  ASSERT_EQ(RunSavedCopy(batch), 0) << shelltest::Slurp((batch / "run.err").string());
  EXPECT_TRUE(SameFiles(FilesIn(batch / "particles"), session));
}

// A render farm meshes the frames of a simulated scene from its particle
// files ("-auto -mesh -play"): each mesh file it writes is the one the run
// wrote for that frame, byte for byte. Water falls onto a box it bounces
// off, meshed whole at every frame and by a second mesh over a frame range;
// the run and the farm are two fresh processes on the saved scene.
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
  }
  maxframes = 6;
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  const fs::path run = dir_.path() / "run";
  ASSERT_EQ(RunSavedCopy(run), 0) << shelltest::Slurp((run / "run.err").string());
  const auto simulated = FilesIn(run / "meshes");
  ASSERT_EQ(simulated.size(), 12u);
  const fs::path farm = dir_.path() / "farm";
  fs::copy(run, farm, fs::copy_options::recursive);
  fs::remove_all(farm / "meshes");
  ASSERT_EQ(RunCorvane(farm, {"-auto", "-mesh", "-play", "1", "6", (farm / "scene.cvn").string()}), 0)
      << shelltest::Slurp((farm / "run.err").string());

  // The farm writes the range's mesh only at the frames of its range, where
  // the run wrote it too; outside it the run wrote it empty.
  std::vector<std::pair<std::string, std::vector<char>>> want;
  for (const auto& file : simulated) {
    const int number = std::atoi(file.first.substr(file.first.size() - 9, 5).c_str());
    if (file.first.rfind("range", 0) == 0 && (number < 3 || number > 4)) continue;
    EXPECT_GT(file.second.size(), 1000u) << file.first << ": the water is meshed";
    want.push_back(file);
  }
  EXPECT_TRUE(SameFiles(FilesIn(farm / "meshes"), want));
}

}  // namespace
