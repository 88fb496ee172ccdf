#pragma once
// What the saved-scene tests share: a fixture with a project folder of its
// own, the files a scene reads (objects, sounds, masks), the files a run
// writes, and a fresh batch process that runs a saved copy.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <initializer_list>
#include <thread>
#include <vector>

#include "fluid/fluid_pages.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "fluid/run_control.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "fluid/sim_thread.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "objects/scene_data.h"
#include "platform/spawn.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envelope.h"
#include "scene/daemon.h"
#include "fluid/fluido.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_host.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "shell/startup.h"
#include "shell_test_util.h"
#include "solidsim/rigid_body.h"

namespace savedscene {

namespace fs = std::filesystem;


constexpr int kGravityClass = 3;
constexpr int kAudioClass = 19;
constexpr int kCircleClass = 103;
constexpr int kWaveSurfaceClass = 113;
constexpr int kAudioFileItem = 1014, kAudioThresholdItem = 1016, kAudioStrengthItem = 453;
constexpr int kCalculateTextureItem = 159;
constexpr int kFractalWaveItem = 130, kWaveSeedItem = 138;
constexpr int kHRandomItem = 114, kEmissionSpeedItem = 432;
constexpr int kBitmapClass = 112;
constexpr int kMaskItem = 103, kVolumeItem = 412;
// Where a binary particle file holds its particle count: after the magic,
// the emitter's name, the version, the scale, the type, the time, the frame
// and the frames per second.
constexpr size_t kParticleCountOffset = 4 + 250 + 2 + 4 + 4 + 4 + 4 + 4;

inline std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A saved scene without what it records of the runs made since the last
// reset, which going back to frame 0 keeps: the minutes they took (in the
// header) and the last frame they wrote (in the options), which tells a
// scene read again which frames its cache holds.
inline std::vector<char> WithoutRunRecord(std::vector<char> file) {
  constexpr size_t kMinutesAt = 20, kLastWrittenAt = 29;
  size_t at = 0;
  while (at + 8 <= file.size()) {
    uint32_t id = 0, length = 0;
    std::memcpy(&id, file.data() + at, 4);
    std::memcpy(&length, file.data() + at + 4, 4);
    const size_t payload = at + 8;
    if (id == WS_HEADER && length >= kMinutesAt + 8 && payload + kMinutesAt + 8 <= file.size())
      std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(payload + kMinutesAt), 8, '\0');
    if (id == WS_OPTIONS && length >= kLastWrittenAt + 4 && payload + kLastWrittenAt + 4 <= file.size())
      std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(payload + kLastWrittenAt), 4, '\0');
    at = payload + length;
  }
  return file;
}

// A box of side `side` centred at `c`, as a modelling package writes it.
inline std::string BoxObj(Vector c, Vector sides) {
  std::string text;
  const Vector h = sides * 0.5f;
  char line[96];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, "v %g %g %g\n", c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y),
                  c.z + (i & 4 ? h.z : -h.z));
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

inline std::string BoxObj(Vector c, float side) { return BoxObj(c, Vector(side, side, side)); }

// Boxes in one object, as one OBJ file holds them: each box's faces name
// its own corners, which follow the earlier boxes' in the file.
inline std::string BoxesObj(const std::vector<std::pair<Vector, Vector>>& boxes) {
  std::string text;
  int first = 0;
  for (const auto& [centre, sides] : boxes) {
    std::istringstream lines(BoxObj(centre, sides));
    for (std::string line; std::getline(lines, line);) {
      int a, b, c;
      if (std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c) == 3) {
        char face[64];
        std::snprintf(face, sizeof face, "f %d %d %d", a + first, b + first, c + first);
        line = face;
      }
      text += line + "\n";
    }
    first += 8;
  }
  return text;
}

// An 8-bit mono PCM sound of `samples` samples at 8000 Hz: loud, a square
// wave swinging far past any threshold near silence.
inline void WriteWave(const fs::path& path, int samples) {
  std::string data;
  for (int i = 0; i < samples; ++i) data += static_cast<char>((i / 40) % 2 ? 250 : 5);
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string fmt = u16(1) + u16(1) + u32(8000) + u32(8000) + u16(1) + u16(8);
  std::string riff = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(uint32_t(data.size())) + data;
  std::ofstream(path, std::ios::binary) << "RIFF" << u32(uint32_t(riff.size())) << riff;
}

// The files of a project folder below `sub`, by name, with their bytes.
inline std::vector<std::pair<std::string, std::vector<char>>> FilesIn(const fs::path& folder) {
  std::vector<std::pair<std::string, std::vector<char>>> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) out.emplace_back(e.path().filename().string(), Bytes(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

// The scene's stored state (what its file holds but the particles and the
// clocks), as the modified mark compares it.
inline std::string StoredState() {
  cv::SceneChange change;
  CapturedBytes bytes;
  cv::TakeStoredSceneDigest(bytes);
  return std::string(bytes.data(), bytes.size());
}

// An uncompressed grey Targa image of `side` pixels (`side` by `height`
// when a height is given), white in its middle half, black around.
inline void WriteMask(const fs::path& path, int side, int height = 0) {
  const int rows = height > 0 ? height : side;
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = char(side);
  t[14] = char(rows);
  t[16] = 24;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < side; ++x) {
      const bool in = x >= side / 4 && x < 3 * side / 4 && y >= rows / 4 && y < 3 * rows / 4;
      t += std::string(3, in ? char(255) : char(0));
    }
  std::ofstream(path, std::ios::binary) << t;
}

inline int32_t ParticleCount(const std::vector<char>& file) {
  if (file.size() < kParticleCountOffset + 4) return -1;
  int32_t n = 0;
  std::memcpy(&n, file.data() + kParticleCountOffset, 4);
  return n;
}

// Runs as the Start button does until a step after which `ends` holds: the
// stop is asked for on the simulation thread as the step tells its
// progress, as a click on Stop then lands, however fast the steps go.
inline void RunUntilAStep(std::function<bool()> ends) {
  struct StopAfter : cv::SimRequests {
    std::function<bool()> ends;
    void PostProgress(int percent) override {
      cv::SimRequests::PostProgress(percent);
      if (ends()) StopRunBeforeNextStep();
    }
  } stop;
  stop.ends = std::move(ends);
  cv::SimRequests* const before = cv::SetSimRequests(&stop);
  SimControlCommand(kStartStopButton);
  while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  cv::SetSimRequests(before);
}

// A settle with Particles only goes on to the end of the frame it stands in
// (a whole frame when it stands at one's start); the switch is off again
// after it, latched for the frame the settle ended.
inline void SettleToTheFramesEnd() {
  SimControlCommand(kParticlesOnlyButton);
  RunUntilAStep([] { return tframe >= frame_length; });
  SimControlCommand(kParticlesOnlyButton);
}

// Starts the run and stops it once a step ended inside a frame (with
// `past`, past that part of it), as a click on Stop then does. A frame of
// one step has no inside: its runs go to the end, and the next try starts
// again from the frame the first one started from.
inline void StopInsideAFrame(float past = 0.0f) {
  const int from = frame;
  for (int tries = 0; tframe == 0.0f && tries < 3; ++tries) {
    if (tries > 0 && frame >= maxframes) GoToFrameNumber(from);
    RunUntilAStep([past] { return tframe > past * frame_length && tframe < frame_length; });
  }
}

// A frame's record in the dynamics cache, as the cache holds it; empty when
// the cache has none.
inline std::vector<char> CachedFrame(const std::vector<char>& cache, int at) {
  int32_t header = 0, size = 0;
  if (cache.size() < cv::sd::kSizesOffset + 8) return {};
  std::memcpy(&header, cache.data() + cv::sd::kSizesOffset, 4);
  std::memcpy(&size, cache.data() + cv::sd::kSizesOffset + 4, 4);
  const size_t from = static_cast<size_t>(header) + static_cast<size_t>(at) * size;
  if (header <= 0 || size <= 0 || from + size > cache.size()) return {};
  return {cache.begin() + from, cache.begin() + from + size};
}

// The batch run's cache `got` holds the session's frames `from` to `to`
// of `want` byte for byte; or the first frame where the two part.
inline ::testing::AssertionResult SameCachedFrames(const std::vector<char>& got, const std::vector<char>& want, int from,
                                                   int to) {
  for (int f = from; f <= to; ++f) {
    const std::vector<char> wanted = CachedFrame(want, f);
    if (wanted.empty()) return ::testing::AssertionFailure() << "the session's cache has no frame " << f;
    if (CachedFrame(got, f) != wanted)
      return ::testing::AssertionFailure() << "the batch run parts from the session at frame " << f;
  }
  return ::testing::AssertionSuccess();
}

// Start over the frames the first run cached: overwrite them.
struct Overwriting : shelltest::LogSpy {
  int MessageBox(const char* text, const char* caption, int style) override {
    LogSpy::MessageBox(text, caption, style);
    return kAnswerYes;
  }
};

// The scene's scale as the toolbar sets it, for one case, then 1 again (the
// scale is the program's setting: a new scene keeps it).
struct SceneScale {
  explicit SceneScale(float scale) : ok(SetSceneScale(scale)) {}
  ~SceneScale() { SetSceneScale(1.0f); }
  SceneScale(const SceneScale&) = delete;
  SceneScale& operator=(const SceneScale&) = delete;
  bool ok;
};

// Equal files, or where the first one differs.
inline ::testing::AssertionResult SameFiles(const std::vector<std::pair<std::string, std::vector<char>>>& got,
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

inline std::string LastLine(const std::string& log) {
  std::string text = log;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t at = text.find_last_of('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Keys a node channel as the curve editor does, joined by straight lines.
inline void KeyLinear(ANIFloat* a, std::initializer_list<std::pair<int, float>> keys) {
  ASSERT_NE(a, nullptr);
  a->Animate(false);
  ASSERT_NE(a->envelope, nullptr);
  for (auto [f, v] : keys) {
    Pcontrol* k = a->envelope->FindKey(static_cast<float>(f));
    if (k) k->value = v;
    else ASSERT_NE(a->envelope->InsertKey(static_cast<float>(f), v), nullptr);
  }
  for (Pcontrol* k = a->envelope->First(); k; k = k->next) k->type = PCONTROL_LINEAR;
  a->Resample();
}

// One node of every emitter and daemon class the plug-ins offer, in their
// order, made as the panels' class lists make them (null for a class that
// could not be made).
inline std::vector<Nodo*> NodeOfEveryClass() {
  std::vector<Nodo*> nodes;
  for (int dll = 0; dll < GetNumberOfPluginDlls(); ++dll) {
    const PluginDll* record = GetPluginDll(dll);
    for (std::size_t c = 0; c < record->class_ids.size(); ++c) {
      const int id = record->class_ids[c];
      if (record->categories[c] == NT_EMITTER) nodes.push_back(cv::CreateEmitterOfClass(id));
      if (record->categories[c] == NT_DAEMON) nodes.push_back(cv::CreateDaemonOfClass(id));
    }
  }
  return nodes;
}

// A file dialog that answers with `path`, as the user picks that file.
struct PickingHost : shelltest::LogSpy {
  STR_File Abre(HWND, char) override {
    STR_File f;
    f.path = path.data();
    f.name = path.data() + path.rfind('/') + 1;
    return f;
  }
  std::string path;
};

// While it lives, the session's blocks take the change callbacks that the
// desktop's pages give them (the node pages' and the objects page's),
// whatever the engine gives them by itself: a value that reaches its node
// only through a page shown in the desktop makes the session differ from the
// batch run.
class DesktopPageCallbacks {
 public:
  DesktopPageCallbacks() {
    cv::ObjectPanelBlocks& pages = cv::ObjectPanel();
    swapped_ = {{cv::StandardParamBlock(NT_EMITTER), ProcesaItemNodo},
                {cv::StandardParamBlock(NT_DAEMON), ProcesaItemNodo},
                {cv::StandardParamBlock(NT_OBJECT), ProcesaItemNodo},
                {&pages.particle, ParticleInteractionCallback},
                {&pages.rigid, RigidBodyPageCallback},
                {&pages.seaform, SeaformPageCallback},
                {&pages.texture, TexturePageCallback},
                {&pages.display, DisplayPageCallback}};
    for (auto& [block, callback] : swapped_) std::swap(block->callback, callback);
  }
  ~DesktopPageCallbacks() {
    for (auto& [block, callback] : swapped_) std::swap(block->callback, callback);
  }
  DesktopPageCallbacks(const DesktopPageCallbacks&) = delete;
  DesktopPageCallbacks& operator=(const DesktopPageCallbacks&) = delete;

 private:
  std::vector<std::pair<ParamBlock*, ParamCallback>> swapped_;
};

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
  // An object the others land on: dynamics on, held where it stands by the
  // node page's "Lock animation", with its own friction when one is given.
  Body* Fixed(const std::string& name, const std::string& obj, int type, std::optional<float> friction = {}) {
    Body* b = Import(name, obj);
    if (!b) return nullptr;
    b->lock_animation = true;
    if (friction) b->object_friction = *friction;
    MakeDynamic(b, type, 1.0f);
    return b;
  }

  // The node's item set on its page as the user sets it: a number typed,
  // or (with no text) a check box clicked.
  static bool TypeOnPage(Nodo* node, int item_id, const char* text) {
    // Held as the panels hold it: the simulation thread reads the selection
    // and the pages while a run steps.
    cv::SceneChange change;
    ClearSelection();
    node->AddToSelection(false);
    selnodo = node;
    node->SetParameterBlock();
    ParamBlock* block = node->descriptor ? node->descriptor->param_block : nullptr;
    const int index = block ? block->FindItem(item_id) : -1;
    if (index < 0) return false;
    return text ? block->ApplyTyped(index, text) : block->ClickValue(index) == ParamClick::Applied;
  }

  // A dynamic box of 2 kg, side 1, three units up, pulled by a Gravity
  // daemon; null when it could not be made.
  Body* FallingBox() {
    Body* box = Import("box", BoxObj(Vector(0, 3, 0), 1.0f));
    Daemon* gravity = MakeDaemon(kGravityClass);
    if (!box || !gravity) return nullptr;
    MakeDynamic(box, DT_BOX, 2.0f);
    box->AddRefNode(gravity);
    return box;
  }

  // The Bitmap emitter's mask and "Volume" (0.2) set as its page sets them.
  static bool GiveMask(Creador* bitmap, const fs::path& mask) {
    float volume = 0.2f;
    return bitmap->descriptor->param_callback(kMaskItem, const_cast<char*>(mask.c_str()), bitmap) &&
           bitmap->descriptor->param_callback(kVolumeItem, &volume, bitmap);
  }
  // An Audio daemon playing `sound` (threshold 20, strength 0.05) on the
  // emitter; null when it could not be made.
  Daemon* SoundOn(Creador* emitter, const fs::path& sound) {
    Daemon* audio = MakeDaemon(kAudioClass);
    if (!audio) return nullptr;
    emitter->AddRefNode(audio);
    float threshold = 20.0f, strength = 0.05f;
    const bool set =
        audio->descriptor->param_callback(kAudioFileItem, const_cast<char*>(sound.c_str()), audio) &&
        audio->descriptor->param_callback(kAudioThresholdItem, &threshold, audio) &&
        audio->descriptor->param_callback(kAudioStrengthItem, &strength, audio);
    return set ? audio : nullptr;
  }

  // Start, as the button does, and wait for the run to stop itself at the
  // last frame.
  static void RunToTheEnd() {
    SimControlCommand(kStartStopButton);
    while (sim_active) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The scene saved, run by a fresh batch process in a copy at `batch`, and
  // read back from that copy (its dynamics cache then at hand); what went
  // wrong, if anything.
  ::testing::AssertionResult SaveRunAndReadBack(const fs::path& batch) {
    if (!SaveWorkspace((project_ / "scene.cvn").c_str())) return ::testing::AssertionFailure() << "not saved";
    if (const int status = RunSavedCopy(batch); status != 0)
      return ::testing::AssertionFailure() << "the batch run exited " << status << ": "
                                           << shelltest::Slurp((batch / "run.err").string());
    if (!NewScene() || !LoadWorkspace((batch / "scene.cvn").c_str()))
      return ::testing::AssertionFailure() << "the batch run's scene not read back";
    std::snprintf(scene_dir, sizeof scene_dir, "%s", batch.c_str());
    return ::testing::AssertionSuccess();
  }

  // CV_SAVED_SCENE_OUT=<folder>: the scene as built so far saved there with
  // its objects' files, for the desktop's test to open and run; true when it
  // was asked for (the case then stops: the desktop runs the scene).
  ::testing::AssertionResult KeptForTheDesktop(bool* kept) {
    *kept = false;
    const char* out = std::getenv("CV_SAVED_SCENE_OUT");
    if (!out || !*out) return ::testing::AssertionSuccess();
    if (!SaveWorkspace((project_ / "scene.cvn").c_str())) return ::testing::AssertionFailure() << "not saved";
    std::error_code error;
    fs::remove_all(out, error);
    fs::create_directories(fs::path(out) / "objects");
    for (const auto& e : fs::directory_iterator(project_ / "objects"))
      if (e.path().extension() == ".obj") fs::copy_file(e.path(), fs::path(out) / "objects" / e.path().filename());
    fs::copy_file(project_ / "scene.cvn", fs::path(out) / "scene.cvn");
    *kept = true;
    return ::testing::AssertionSuccess();
  }

  // The saved scene with its objects' files, in a project of its own, run
  // by a fresh batch process; its exit status.
  int RunSavedCopy(const fs::path& copy) { return RunSavedCopy(copy, project_); }
  static int RunSavedCopy(const fs::path& copy, const fs::path& project) {
    fs::create_directories(copy / "objects");
    for (const auto& e : fs::directory_iterator(project / "objects"))
      if (e.path().extension() == ".obj") fs::copy_file(e.path(), copy / "objects" / e.path().filename());
    fs::copy_file(project / "scene.cvn", copy / "scene.cvn");
    return RunCorvane(copy, {"-auto", (copy / "scene.cvn").string()});
  }
  // The scene saved with `frames` frames and run by a fresh batch process in
  // a project of its own, "run"; that project.
  fs::path SaveAndRun(int frames) {
    maxframes = frames;
    EXPECT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));
    const fs::path run = dir_.path() / "run";
    EXPECT_EQ(RunSavedCopy(run), 0) << shelltest::Slurp((run / "run.err").string());
    return run;
  }
  // A farm's copy of a run's project: all the run wrote but its meshes.
  fs::path FarmCopy(const fs::path& run) {
    const fs::path farm = dir_.path() / "farm";
    fs::copy(run, farm, fs::copy_options::recursive);
    fs::remove_all(farm / "meshes");
    return farm;
  }
  // Frames `first` to `last` of the project's scene meshed from its particle
  // files by a fresh batch process, as a farm task meshes its range.
  static int MeshRange(const fs::path& project, const std::string& first, const std::string& last) {
    return RunCorvane(project, {"-auto", "-mesh", "-play", first, last, (project / "scene.cvn").string()});
  }
  // A fresh batch process with the command line `words` (killed after
  // `time_limit_s` seconds when one is given); its output goes to the
  // project's run.log and run.err.
  static int RunCorvane(const fs::path& project, std::vector<std::string> words, int time_limit_s = 0) {
    cv::SpawnOptions options;
    options.time_limit_s = time_limit_s;
    options.stdout_file = (project / "run.log").string();
    options.stderr_file = (project / "run.err").string();
    words.insert(words.begin(), CV_CORVANE_PROGRAM);
    return cv::RunProgram(words, options);
  }

#ifdef CV_REREAD_PROGRAM
  // A fresh process reads `folder`/scene.cvn and writes it again as
  // again.cvn, its output in run.log and run.err there; its exit status.
  static int ReadAndWriteAgain(const fs::path& folder) {
    cv::SpawnOptions options;
    options.stdout_file = (folder / "run.log").string();
    options.stderr_file = (folder / "run.err").string();
    return cv::RunProgram(
        {CV_REREAD_PROGRAM, CV_PLUGINS_FOLDER, (folder / "scene.cvn").string(), (folder / "again.cvn").string()},
        options);
  }
#endif

  shelltest::TempFolder dir_{"cv_saved_scene"};
  fs::path project_;
};

}  // namespace savedscene
