// Start-up: the command line, the task marker, and the headless program's
// batch road on the example scene: what it writes, and the status it exits
// with when it cannot do its whole job.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "shell_test_util.h"

namespace {

namespace fs = std::filesystem;

struct ParseCase {
  const char* line;
  int flags;
  bool help, mesh;
  int task, first, last;
  const char* scene;  // null: no scene argument
  bool range_ok;
  const char* fault = "";  // the slip the line is refused for
};

TEST(CommandLine, WordsOptionsNumbersAndScene) {
  const ParseCase cases[] = {
      {"", 0, false, false, -1, -1, -1, nullptr, true},
      {"-auto scene.cvn", RF_AUTO, false, false, -1, -1, -1, "scene.cvn", true},
      {"-auto -tid 7 -mesh -play 10 20 /p/s.cvn", RF_AUTO | RF_TID | RF_PLAY, false, true, 7, 10, 20, "/p/s.cvn",
       true},
      // Numbers go to the task id first, then to the play frames.
      {"-play -tid 3 4 5 s", RF_PLAY | RF_TID, false, false, 3, 4, 5, "s", true},
      {"-play 20 10 s.cvn", RF_PLAY, false, false, -1, 20, 10, "s.cvn", false},
      {"-play 5", RF_PLAY, false, false, -1, 5, -1, nullptr, false},
      {"-play", RF_PLAY, false, false, -1, -1, -1, nullptr, true},
      {"-play 007 2147483647 s", RF_PLAY, false, false, -1, 7, 2147483647, "s", true},
      // A word in a number's place that is no whole number is a slip.
      {"-play 5 s.cvn", RF_PLAY, false, false, -1, 5, 0, nullptr, false,
       "The last frame after -play 's.cvn' is not a whole number"},
      {"-play 0 1e1 s", RF_PLAY, false, false, -1, 0, 0, "s", true,
       "The last frame after -play '1e1' is not a whole number"},
      {"-play 0 4294967297 s", RF_PLAY, false, false, -1, 0, 0, "s", true,
       "The last frame after -play '4294967297' is past the largest one, 2147483647"},
      {"-play 99999999999999999999 3 s", RF_PLAY, false, false, -1, 0, 3, "s", true,
       "The first frame after -play '99999999999999999999' is past the largest one, 2147483647"},
      {"-tid x7 s", RF_TID, false, false, 0, -1, -1, "s", true,
       "The task number after -tid 'x7' is not a whole number"},
      // The scene is the rest of the line, blanks, quotes and options included.
      {"-auto /my scenes/dam break.cvn", RF_AUTO, false, false, -1, -1, -1, "/my scenes/dam break.cvn", true},
      {"\"/a b/s.cvn\"", 0, false, false, -1, -1, -1, "\"/a b/s.cvn\"", true},
      {"s.cvn -auto -play 1 2", 0, false, false, -1, -1, -1, "s.cvn -auto -play 1 2", true},
      // Options are whole, case-sensitive words; any other word with a minus
      // before the scene is a slip (the first one is named).
      {"-HELP -Auto -autox -5 s", 0, false, false, -1, -1, -1, "s", true, "Unknown option -HELP on the command line"},
      {"-auto -mseh -play 0 1 s", RF_AUTO | RF_PLAY, false, false, -1, 0, 1, "s", true,
       "Unknown option -mseh on the command line"},
      {"-play -1 2 s", RF_PLAY, false, false, -1, 2, 0, nullptr, false, "Unknown option -1 on the command line"},
      {"-nogui -minimize s", RF_NOGUI | RF_MINIMIZE, false, false, -1, -1, -1, "s", true},
      {"   -auto    s.cvn", RF_AUTO, false, false, -1, -1, -1, "s.cvn", true},
      // "-help" stops the reading at once.
      {"-mesh -help -auto s", 0, true, true, -1, -1, -1, nullptr, true},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    const cv::CommandLine got = cv::ParseCommandLine(c.line);
    EXPECT_EQ(got.flags, c.flags);
    EXPECT_EQ(got.help, c.help);
    EXPECT_EQ(got.mesh, c.mesh);
    EXPECT_EQ(got.task_id, c.task);
    EXPECT_EQ(got.play_first, c.first);
    EXPECT_EQ(got.play_last, c.last);
    EXPECT_EQ(got.has_scene, c.scene != nullptr);
    EXPECT_EQ(got.scene, c.scene ? c.scene : "");
    EXPECT_EQ(got.RangeValid(), c.range_ok);
    EXPECT_EQ(got.fault, c.fault);
  }
}

TEST(CommandLine, SceneLosesOneLeadingAndOneTrailingQuote) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"/a b/s.cvn\"", "/a b/s.cvn"}, {"\"s.cvn", "s.cvn"}, {"s.cvn\"", "s.cvn"},
      {"\"\"s\"\"", "\"s\""},          {"\"", ""},            {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cv::StripSceneQuotes(in), out) << in;
}

TEST(CommandLine, ArgumentsJoinWithOneBlank) {
  const char* argv[] = {"corvane", "-auto", "/my scenes/dam.cvn"};
  const std::string line = cv::JoinArguments(3, argv);
  EXPECT_EQ(line, "-auto /my scenes/dam.cvn");
  EXPECT_EQ(cv::ParseCommandLine(line.c_str()).scene, "/my scenes/dam.cvn");
}

std::vector<uint8_t> Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TaskMarker, ProcessIdThenTaskIdLittleEndian) {
  shelltest::TempFolder dir("cv_marker");
  const std::string scene = (dir.path() / "dam.cvn").string();
  WriteRunFile(scene.c_str(), 0x01020304);
  const int pid = static_cast<int>(::getpid());
  const fs::path marker = dir.path() / (std::to_string(pid) + "_16909060.run");
  const std::vector<uint8_t> want = {
      uint8_t(pid), uint8_t(pid >> 8), uint8_t(pid >> 16), uint8_t(pid >> 24), 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(Bytes(marker), want);
  // Written again, the file is truncated, not appended to.
  WriteRunFile(scene.c_str(), 0x01020304);
  EXPECT_EQ(Bytes(marker), want);
}

TEST(TaskMarker, NamedBesideTheSceneOrNotAtAll) {
  EXPECT_EQ(cv::RunFilePath("/farm/p/dam.cvn", 12, 7), "/farm/p/12_7.run");
  EXPECT_EQ(cv::RunFilePath("C:\\farm\\dam.cvn", 12, -1), "C:\\farm/12_-1.run");
  EXPECT_EQ(cv::RunFilePath("dam.cvn", 12, 7), "");
  EXPECT_EQ(cv::RunFilePath(nullptr, 12, 7), "");
  // A folder that does not exist: nothing is written, nothing reported.
  shelltest::LogSpy spy;
  WriteRunFile("/nonexistent-folder-of-corvane/dam.cvn", 1);
  EXPECT_TRUE(spy.boxes.empty());
}

// A host for runs whose log lines come from the simulation and playback
// threads too.
class RunHost : public cv::HostServices {
 public:
  RunHost() { previous_ = cv::SetHostServices(this); }
  ~RunHost() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind, const char* message, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    logs.emplace_back(message);
  }
  int MessageBox(const char* text, const char* caption, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes.emplace_back(std::string(caption) + ": " + text);
    return 2;
  }
  std::vector<std::string> logs, boxes;

 private:
  std::mutex mutex_;
  cv::HostServices* previous_;
};

int RunCorvane(std::vector<std::string> words) {
  std::vector<const char*> argv = {"corvane"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return cv::CorvaneMain(static_cast<int>(argv.size()), argv.data());
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // No display and no user settings of the machine.
    ::unsetenv("DISPLAY");
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").string().c_str(), 1);
  }
  RunHost host_;
  shelltest::TempFolder dir_{"cv_program"};
};

TEST_F(Program, HelpShowsTheUsageAndStops) {
  EXPECT_EQ(RunCorvane({"-help", "-tid", "1", (dir_.path() / "s.cvn").string()}), 0);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0], std::string("Corvane: ") + cv::kUsageText);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A range that is no range fails before anything is touched: no marker.
TEST_F(Program, RefusedPlayRangeStopsBeforeTheMarker) {
  EXPECT_EQ(RunCorvane({"-tid", "4", "-play", "20", "10", (dir_.path() / "s.cvn").string()}), cv::kExitJobFailed);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0],
            "Corvane: Invalid range of frames to play when using the -play command line option.");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- the batch road on the example's small copy ----

// The chunks of a scene file: id, then payload offset and length.
struct Chunk {
  uint32_t id;
  std::size_t offset;
  uint32_t length;
};

uint32_t U32At(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void PutU32At(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

std::vector<Chunk> Chunks(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> out;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8 + U32At(bytes, at + 4))
    out.push_back({U32At(bytes, at), at + 8, U32At(bytes, at + 4)});
  return out;
}

// Changes the bytes of a project's scene file.
void EditScene(const fs::path& project, void (*change)(std::vector<uint8_t>&)) {
  std::vector<uint8_t> bytes = Bytes(project / "dam.cvn");
  change(bytes);
  std::ofstream(project / "dam.cvn", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The example's small copy (the bundled scene with a few thousand particles
// and six frames) as a project of its own. The scene names its objects by
// their place in the build.
fs::path CopyExample(const fs::path& project) {
  fs::create_directories(project);
  fs::copy_file(CV_SMALL_EXAMPLE, project / "dam.cvn");
  return project / "dam.cvn";
}

const std::vector<std::string> kParticleFiles = {"Dam00000.bin", "Dam00001.bin", "Dam00002.bin", "Dam00003.bin",
                                                 "Dam00004.bin", "Dam00005.bin", "Dam00006.bin"};
const std::vector<std::string> kMeshFiles = {"dam00000.bin", "dam00001.bin", "dam00002.bin", "dam00003.bin",
                                             "dam00004.bin", "dam00005.bin", "dam00006.bin"};

// The small example simulated once for the suite: its particle cache and the
// meshes the run wrote. Tests copy the project; none changes it.
class BatchRoad : public Program {
 protected:
  static void SetUpTestSuite() {
    simulated_ = fs::temp_directory_path() / ("cv_batch_cache" + std::to_string(::getpid()));
    fs::remove_all(simulated_);
    RunHost host;
    ::unsetenv("DISPLAY");
    ::setenv("XDG_CONFIG_HOME", (simulated_ / "config").string().c_str(), 1);
    run_status_ = RunCorvane({"-auto", CopyExample(simulated_ / "dam").string()});
    run_log_ = host.logs;
    run_boxes_ = host.boxes;
  }
  static void TearDownTestSuite() { fs::remove_all(simulated_); }

  // A copy of the simulated project.
  fs::path SimulatedProject() {
    const fs::path project = dir_.path() / "dam";
    fs::copy(simulated_ / "dam", project, fs::copy_options::recursive);
    return project;
  }
  std::string LastLog() const { return host_.logs.empty() ? std::string() : host_.logs.back(); }

  static fs::path simulated_;
  static int run_status_;
  static std::vector<std::string> run_log_, run_boxes_;
};
fs::path BatchRoad::simulated_;
int BatchRoad::run_status_ = -1;
std::vector<std::string> BatchRoad::run_log_, BatchRoad::run_boxes_;

// "-auto" simulates to the last frame, writing every frame's particles and
// meshes; the water falls: its lowest particle is lower at the end.
TEST_F(BatchRoad, SimulatesEveryFrameAndSucceeds) {
  EXPECT_EQ(run_status_, 0);
  EXPECT_TRUE(run_boxes_.empty()) << run_boxes_.front();
  ASSERT_FALSE(run_log_.empty());
  EXPECT_EQ(run_log_.back(), "Simulation stopped");
  const fs::path project = simulated_ / "dam";
  EXPECT_EQ(Names(project / "particles"), kParticleFiles);
  EXPECT_EQ(Names(project / "meshes"), kMeshFiles);
  for (const std::string& mesh : kMeshFiles) EXPECT_GT(fs::file_size(project / "meshes" / mesh), 1000u) << mesh;
}

// A worker of the mesh dispatcher meshes the cached frames of its range, each
// from its own particles: the scene file knows nothing of the cache.
TEST_F(BatchRoad, WorkerMeshesTheCachedFramesOfItsRange) {
  const fs::path project = SimulatedProject();
  const fs::path scene = project / "dam.cvn";
  fs::remove_all(project / "meshes");  // a worker's copy without them
  ASSERT_EQ(RunCorvane({"-auto", "-tid", "9", "-mesh", "-play", "2", "4", "\"" + scene.string() + "\""}), 0)
      << LastLog();
  const int pid = static_cast<int>(::getpid());
  EXPECT_EQ(Bytes(project / (std::to_string(pid) + "_9.run")).size(), 8u);
  EXPECT_EQ(Names(project / "meshes"), (std::vector<std::string>{"dam00002.bin", "dam00003.bin", "dam00004.bin"}));
  EXPECT_EQ(Names(project / "particles"), kParticleFiles);
  const std::vector<uint8_t> two = Bytes(project / "meshes" / "dam00002.bin");
  const std::vector<uint8_t> three = Bytes(project / "meshes" / "dam00003.bin");
  const std::vector<uint8_t> four = Bytes(project / "meshes" / "dam00004.bin");
  EXPECT_NE(two, three);
  EXPECT_NE(three, four);
  // The meshes the run wrote for those frames, byte for byte.
  EXPECT_TRUE(two == Bytes(simulated_ / "dam" / "meshes" / "dam00002.bin"));
  EXPECT_TRUE(three == Bytes(simulated_ / "dam" / "meshes" / "dam00003.bin"));
  EXPECT_TRUE(four == Bytes(simulated_ / "dam" / "meshes" / "dam00004.bin"));
}

// Loads a project's scene as the program does, lets `change` edit it, and
// saves it back.
void EditLoadedScene(const fs::path& scene, const std::function<void()>& change) {
  const cv::CommandLine line = cv::ParseCommandLine(scene.c_str());
  cv::ApplyCommandLine(line);
  cv::BatchWork work;
  int code = 0;
  ASSERT_TRUE(cv::StartUp(line, &work, &code));
  // The meshes shown with the scene are built again on their thread.
  cv::WaitMeshBuildThread();
  change();
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  cv::SimThread().Quit();
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
}

// The faces of a binary mesh file with their corners' positions.
std::vector<std::array<Vector, 3>> MeshFaces(const std::vector<uint8_t>& b) {
  std::vector<std::array<Vector, 3>> out;
  auto i32 = [&](std::size_t at) { return static_cast<int32_t>(U32At(b, at)); };
  auto f32 = [&](std::size_t at) {
    const uint32_t u = U32At(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  if (b.size() < 16) return out;
  const int32_t nv = i32(12);
  const std::size_t faces_at = 16 + 12 * std::size_t(nv);
  if (nv < 0 || b.size() < faces_at + 4) return out;
  const int32_t nf = i32(faces_at);
  for (int32_t f = 0; f < nf && b.size() >= faces_at + 4 + 12 * std::size_t(f + 1); ++f) {
    std::array<Vector, 3> face;
    for (int k = 0; k < 3; ++k) {
      const int32_t v = i32(faces_at + 4 + 12 * std::size_t(f) + 4 * std::size_t(k));
      if (v < 0 || v >= nv) return {};
      const std::size_t at = 16 + 12 * std::size_t(v);
      face[k] = Vector(f32(at), f32(at + 4), f32(at + 8));
    }
    out.push_back(face);
  }
  return out;
}

// Frame 0 of an Mpolygons mesh is meshed before the run's first step: its
// quads still have area, turned as the water's surface is, and a farm's
// range from frame 0 writes the run's file byte for byte.
TEST_F(BatchRoad, FrameZeroQuadsHaveAreaAndTheFarmMeshesThemAlike) {
  const fs::path project = dir_.path() / "quads";
  const fs::path scene = CopyExample(project);
  EditLoadedScene(scene, [] {
    for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) static_cast<Malla*>(it.current)->mesh_type = MESH_MPOLYGONS;
    maxframes = 1;
  });
  ASSERT_EQ(RunCorvane({"-auto", scene.string()}), 0) << LastLog();
  const std::vector<uint8_t> run = Bytes(project / "meshes" / "dam00000.bin");
  for (const char* name : {"dam00000.bin", "dam00001.bin"}) {
    const auto faces = MeshFaces(Bytes(project / "meshes" / name));
    ASSERT_GT(faces.size(), 1000u) << name;
    int flat = 0, up = 0;
    for (const auto& f : faces) {
      const Vector n = (f[1] - f[0]) ^ (f[2] - f[0]);
      if (n.Modulo() < 1e-8f) ++flat;
      else if (std::fabs(Normaliza(n).y) > 0.999f) ++up;
    }
    EXPECT_EQ(flat, 0) << name << ": faces without area";
    // Turned by the particles' own normals, not all one way.
    EXPECT_LT(up, static_cast<int>(faces.size()) / 2) << name;
  }
  fs::rename(project / "meshes", project / "run-meshes");
  ASSERT_EQ(RunCorvane({"-auto", "-mesh", "-play", "0", "0", scene.string()}), 0) << LastLog();
  EXPECT_EQ(Names(project / "meshes"), std::vector<std::string>{"dam00000.bin"});
  EXPECT_TRUE(Bytes(project / "meshes" / "dam00000.bin") == run);
}

// Every batch command line ends with the truth: 0 when its whole job was
// done, else 1 with the reason on the last log line. A run refused for its
// range or its scene writes nothing; a range meshes its frames and no other.
TEST_F(BatchRoad, BatchCommandLinesEndWithTheirOutcome) {
  const fs::path project = SimulatedProject();
  const std::string scene = project.string() + "/dam.cvn";
  fs::copy(project, dir_.path() / "ends_below_zero", fs::copy_options::recursive);
  const std::string below_zero = (dir_.path() / "ends_below_zero" / "dam.cvn").string();
  EditLoadedScene(below_zero, [] { maxframes = -1; });
  fs::copy(project, dir_.path() / "at_the_end", fs::copy_options::recursive);
  const std::string at_the_end = (dir_.path() / "at_the_end" / "dam.cvn").string();
  EditLoadedScene(at_the_end, [] { frame = maxframes; });
  const std::string failed = "Batch run failed: ";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string last_line;  // for a failed run
    std::vector<std::string> meshes;
  };
  const Case cases[] = {
      {{"-auto", "-mesh", "-play", "5", "6", scene}, 0, "", {"dam00005.bin", "dam00006.bin"}},
      {{"-auto", "-mesh", "-play", "6", "6", scene}, 0, "", {"dam00006.bin"}},
      {{"-auto", "-tid", "3", "-mesh", "-play", "4", "2", scene}, 1, failed + cv::kPlayRangeError, {}},
      // The scene taken for the missing last frame is no number.
      {{"-auto", "-mesh", "-play", "4", scene}, 1,
       failed + "The last frame after -play '" + scene + "' is not a whole number", {}},
      {{"-auto", "-mesh", "-play", "5", "7", scene}, 1,
       failed + "Frames 5 to 7 asked for, but the scene ends at frame 6", {}},
      {{"-auto", "-mesh", "-play", "99", "100", scene}, 1,
       failed + "Frames 99 to 100 asked for, but the scene ends at frame 6", {}},
      {{"-auto"}, 1, failed + "No scene named on the command line: nothing to run", {}},
      {{"-auto", "-mesh", "-play", "0", "0", below_zero}, 1,
       failed + "The scene's last frame is -1: there is no frame to run", {}},
      {{"-auto", below_zero}, 1, failed + "The scene's last frame is -1: there is no frame to run", {}},
      {{"-auto", at_the_end}, 1,
       failed + "Frame 6 is the scene's last frame: there is no frame to simulate (set the scene to an earlier "
                "frame, or raise Frame End)",
       {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a.substr(0, 12);
    SCOPED_TRACE(line);
    fs::remove_all(project / "meshes");
    fs::remove_all(dir_.path() / "ends_below_zero" / "meshes");
    fs::remove_all(dir_.path() / "at_the_end" / "meshes");
    host_.logs.clear();
    EXPECT_EQ(RunCorvane(c.args), c.status) << LastLog();
    if (c.status != 0) {
      EXPECT_EQ(LastLog(), c.last_line);
    }
    EXPECT_EQ(Names(project / "meshes"), c.meshes);
    EXPECT_TRUE(Names(dir_.path() / "ends_below_zero" / "meshes").empty());
    EXPECT_TRUE(Names(dir_.path() / "at_the_end" / "meshes").empty());
    for (const std::string& name : Names(project)) EXPECT_EQ(name.find(".run"), std::string::npos) << name;
  }
}

// A scene saved in the window after its run stands at an earlier frame with
// the run's frames cached beyond it. A batch run of it is asked to simulate,
// so it does, from where the scene stands, writing over the cached frames as
// it goes; it never stops at the window's question with nothing done.
TEST_F(BatchRoad, ASceneSavedOverItsCachedFramesRunsOverThem) {
  struct Case {
    const char* name;
    int32_t frame;
  };
  for (const Case c : {Case{"at_the_start", 0}, Case{"mid_way", 3}}) {
    SCOPED_TRACE(c.name);
    const fs::path project = dir_.path() / c.name;
    fs::copy(simulated_ / "dam", project, fs::copy_options::recursive);
    const fs::path scene = project / "dam.cvn";
    const int32_t at = c.frame;
    EditLoadedScene(scene, [at] {
      frame = at;
      SetLastOutputFrame(maxframes);
    });
    for (const std::string& name : kParticleFiles)
      if (name > "Dam0000" + std::to_string(c.frame)) fs::remove(project / "particles" / name);
    host_.logs.clear();
    ASSERT_EQ(RunCorvane({"-auto", scene.string()}), 0) << LastLog();
    EXPECT_EQ(LastLog(), "Simulation stopped");
    EXPECT_EQ(Names(project / "particles"), kParticleFiles);
    // Run again from its start, the scene writes its first run's frames.
    if (c.frame == 0) {
      for (const std::string& name : kParticleFiles)
        EXPECT_TRUE(Bytes(project / "particles" / name) == Bytes(simulated_ / "dam" / "particles" / name)) << name;
    }
  }
}

// A range that ends with the scene's last frame ends there: the playback
// does not wrap round to frame 0 and go on to mesh frame 1 (which belongs to
// another worker) before the program closes. Timing decides whether it
// shows, so the run is repeated; each time only 4 to 6 are written and the
// particle cache is untouched.
TEST_F(BatchRoad, RangeEndingAtTheLastFrameWritesOnlyItsOwnFrames) {
  const fs::path project = SimulatedProject();
  const std::string scene = (project / "dam.cvn").string();
  std::vector<std::vector<uint8_t>> cache;
  for (const std::string& name : kParticleFiles) cache.push_back(Bytes(project / "particles" / name));
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    fs::remove_all(project / "meshes");
    ASSERT_EQ(RunCorvane({"-auto", "-mesh", "-play", "4", "6", scene}), 0) << LastLog();
    EXPECT_EQ(Names(project / "meshes"), (std::vector<std::string>{"dam00004.bin", "dam00005.bin", "dam00006.bin"}));
    for (std::size_t i = 0; i < kParticleFiles.size(); ++i)
      EXPECT_EQ(Bytes(project / "particles" / kParticleFiles[i]), cache[i]) << kParticleFiles[i];
  }
}

// A frame of the range whose particle file is missing is refused: the worker
// stops there, fails, and says which file it lacked. Nothing is meshed under
// its name from other particles.
TEST_F(BatchRoad, WorkerRefusesAFrameWithoutItsParticleFile) {
  const fs::path project = SimulatedProject();
  const fs::path scene = project / "dam.cvn";
  fs::remove_all(project / "meshes");
  fs::remove(project / "particles" / "Dam00003.bin");
  EXPECT_EQ(RunCorvane({"-auto", "-mesh", "-play", "2", "4", scene.string()}), cv::kExitJobFailed);
  EXPECT_EQ(LastLog(), "Batch run failed: Frame 3 refused: its particle file " +
                           (project / "particles" / "Dam00003.bin").string() + " cannot be read");
  EXPECT_EQ(Names(project / "meshes"), std::vector<std::string>{"dam00002.bin"});

  // With no cache at all, the first frame is refused.
  fs::remove_all(project / "meshes");
  fs::remove_all(project / "particles");
  host_.logs.clear();
  EXPECT_EQ(RunCorvane({"-auto", "-mesh", "-play", "6", "6", scene.string()}), cv::kExitJobFailed);
  EXPECT_EQ(LastLog().rfind("Batch run failed: Frame 6 refused: its particle file ", 0), 0u) << LastLog();
  EXPECT_TRUE(Names(project / "meshes").empty());
}

// A particle file of the range whose particles stand nowhere a mesh can be
// made (every position not a number, infinite, or out where a float cannot
// tell two points a smoothing length apart), or that is a sparse file of
// zeros or of an impossible size, is refused naming it: the worker fails
// there and writes no empty mesh under the frame's name.
TEST_F(BatchRoad, WorkerRefusesAParticleFileWithNoParticleInReach) {
  const std::string name = "Dam00003.bin";
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> damage;
    std::string reason;
  };
  auto positions = [](float value) {
    return [value](const fs::path& file) {
      std::vector<uint8_t> b = Bytes(file);
      int32_t count = 0;
      std::memcpy(&count, b.data() + 4 + 250 + 2 + 4 + 4 + 12, 4);
      ASSERT_GT(count, 0);
      for (int32_t i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a)
          std::memcpy(b.data() + cv::kParticleFileHeaderSize + std::size_t(i) * cv::kParticleRecordSize + 4 * a,
                      &value, 4);
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
  };
  const std::string nowhere = " holds no particle at a usable position", unreadable = " cannot be read";
  std::vector<Case> cases = {
      {"not a number", positions(std::nanf("")), nowhere},
      {"infinite", positions(-INFINITY), nowhere},
      {"1e30", positions(1e30f), nowhere},
      {"64 GB of zeros",
       [](const fs::path& file) {
         fs::remove(file);
         std::ofstream(file, std::ios::binary).close();
         fs::resize_file(file, uintmax_t{64} << 30);
       },
       unreadable},
  };
  // A real header before a terabyte no memory holds.
  cases.push_back({"a terabyte after its header",
                   [](const fs::path& file) { fs::resize_file(file, uintmax_t{1} << 40); }, unreadable});
  // A header announcing as many particles as three quarters of the memory
  // holds in file records, the file (sparse) that long: the file would fit,
  // its particles would not, besides it.
  cases.push_back({"more particles than memory holds",
                   [](const fs::path& file) {
                     const uintmax_t memory = uintmax_t(sysconf(_SC_PHYS_PAGES)) * uintmax_t(sysconf(_SC_PAGESIZE));
                     const int32_t count = static_cast<int32_t>(
                         std::min<uintmax_t>(memory / 4 * 3 / cv::kParticleRecordSize, INT32_MAX));
                     std::vector<uint8_t> b = Bytes(file);
                     std::memcpy(b.data() + 4 + 250 + 2 + 4 + 4 + 12, &count, 4);
                     b.resize(cv::kParticleFileHeaderSize);
                     std::ofstream(file, std::ios::binary)
                         .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
                     fs::resize_file(file, b.size() + uintmax_t(count) * cv::kParticleRecordSize);
                   },
                   unreadable});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path project = SimulatedProject();
    const fs::path file = project / "particles" / name;
    c.damage(file);
    fs::remove_all(project / "meshes");
    host_.logs.clear();
    EXPECT_EQ(RunCorvane({"-auto", "-mesh", "-play", "3", "3", (project / "dam.cvn").string()}), cv::kExitJobFailed);
    EXPECT_EQ(LastLog(), "Batch run failed: Frame 3 refused: its particle file " + file.string() + c.reason);
    EXPECT_TRUE(Names(project / "meshes").empty());
    fs::remove_all(project);
  }
}

// A scene that does not read whole is not run: the program fails at once with
// the reason on its last log line, and writes nothing.
TEST_F(BatchRoad, SceneThatDoesNotReadWholeFailsWithItsReason) {
  struct Case {
    const char* what;
    void (*damage)(const fs::path& project);
    std::string reason;  // after "Batch run failed: "; <p> stands for the project folder
  };
  const Case cases[] = {
      {"no scene file", [](const fs::path& p) { fs::remove(p / "dam.cvn"); },
       "Scene not loaded: Error reading workspace: <p>/dam.cvn"},
      {"damaged options section",
       [](const fs::path& p) {
         EditScene(p, [](std::vector<uint8_t>& b) {
           // The options become the last chunk and end after 100 bytes.
           for (const Chunk& c : Chunks(b))
             if (c.id == WS_OPTIONS) {
               b.resize(c.offset + 100);
               PutU32At(b, c.offset - 4, 100);
               return;
             }
         });
       },
       "Scene not loaded: Error reading workspace: damaged options section"},
      {"missing view section",
       [](const fs::path& p) {
         EditScene(p, [](std::vector<uint8_t>& b) {
           for (const Chunk& c : Chunks(b))
             if (c.id == WS_VIEWS) PutU32At(b, c.offset - 8, 0x0BADC0DE);
         });
       },
       "Scene not loaded: I/O error in view data section"},
      {"missing plug-in class",
       [](const fs::path& p) {
         EditScene(p, [](std::vector<uint8_t>& b) {
           // The Gravity daemon's record: class id 3, type daemon.
           for (const Chunk& c : Chunks(b))
             if (c.id == WS_NODE && U32At(b, c.offset) == 3 && U32At(b, c.offset + 4) == NT_DAEMON)
               PutU32At(b, c.offset, 77);
         });
       },
       "Scene not read whole: Plugin module not found (class id 77)"},
      {"missing object file",
       [](const fs::path& p) {
         EditScene(p, [](std::vector<uint8_t>& b) {
           // The pillar's file is named "pillar.gon", which is nowhere.
           const std::string from = "pillar.obj", to = "pillar.gon";
           for (auto at = std::search(b.begin(), b.end(), from.begin(), from.end()); at != b.end();
                at = std::search(at, b.end(), from.begin(), from.end()))
             at = std::copy(to.begin(), to.end(), at);
         });
       },
       "Scene not read whole: Object not read: " +
           (fs::path(CV_SMALL_EXAMPLE).parent_path() / "objects" / "pillar.gon").string()},
      // Bytes past the last chunk no writer leaves: refused at once, however
      // many (a hole of a gigabyte in a sparse file reads as zeros).
      {"zeros after the last chunk",
       [](const fs::path& p) { EditScene(p, [](std::vector<uint8_t>& b) { b.resize(b.size() + (1 << 20)); }); },
       "Scene not loaded: Error reading workspace: bytes past the last section"},
      {"a sparse hole after the last chunk",
       [](const fs::path& p) { fs::resize_file(p / "dam.cvn", fs::file_size(p / "dam.cvn") + (uintmax_t{1} << 30)); },
       "Scene not loaded: Error reading workspace: bytes past the last section"},
      {"a last chunk longer than the file",
       [](const fs::path& p) {
         EditScene(p, [](std::vector<uint8_t>& b) { PutU32At(b, Chunks(b).back().offset - 4, 0xFFFFFFF0u); });
       },
       "Scene not loaded: I/O error in view data section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path project = dir_.path() / c.what;
    const fs::path scene = CopyExample(project);
    c.damage(project);
    host_.logs.clear();
    EXPECT_EQ(RunCorvane({"-auto", scene.string()}), cv::kExitJobFailed);
    std::string reason = c.reason;
    if (const std::size_t at = reason.find("<p>"); at != std::string::npos)
      reason.replace(at, 3, fs::canonical(project).string());
    EXPECT_EQ(LastLog(), "Batch run failed: " + reason);
    EXPECT_FALSE(fs::exists(project / "particles"));
    EXPECT_FALSE(fs::exists(project / "meshes"));
  }
}

// The example's small copy (water colliding with the tank and the pillar
// under a Gravity daemon, a mesh every frame) run by "-auto" on 1, 2, 3, 7
// and 8 workers writes the same particle files and meshes, byte for byte. The
// worker count is chosen as the user would, once the program has started.
int chosen_workers = 1;
bool ChooseWorkers() {
  cv::RequestWorkerCount(chosen_workers);
  return true;
}

TEST_F(BatchRoad, TheExampleWritesTheSameFilesWhateverTheWorkerCount) {
  cv::StartupHooks& ui = cv::StartupUi();
  const cv::StartupHooks saved = ui;
  ui.create_main_window = ChooseWorkers;
  std::vector<std::vector<uint8_t>> first;
  for (int workers : {1, 2, 3, 7, 8}) {
    SCOPED_TRACE(workers);
    chosen_workers = workers;
    const fs::path project = dir_.path() / ("dam" + std::to_string(workers));
    ASSERT_EQ(RunCorvane({"-auto", CopyExample(project).string()}), 0) << LastLog();
    std::vector<std::vector<uint8_t>> files;
    for (const std::string& name : kParticleFiles) files.push_back(Bytes(project / "particles" / name));
    for (const std::string& name : kMeshFiles) files.push_back(Bytes(project / "meshes" / name));
    if (first.empty()) {
      first = files;
      continue;
    }
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(files[i] == first[i]) << "file " << i;
  }
  ui = saved;
}

// A frame whose file cannot be written fails the run, which stops there
// with one message naming the file: a particle file, or a mesh file (both
// put in place while the next steps run).
TEST_F(BatchRoad, FrameThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char* folder;
    int frame;
    const char* file;
  };
  for (const Case c : {Case{"particles", 0, "Dam00000.bin"}, Case{"meshes", 0, "dam00000.bin"}}) {
    SCOPED_TRACE(c.folder);
    const fs::path project = dir_.path() / c.folder / "dam";
    const fs::path scene = CopyExample(project);
    std::ofstream(project / c.folder) << "a file where the folder should be";
    host_.logs.clear();
    host_.boxes.clear();
    EXPECT_EQ(RunCorvane({"-auto", scene.string()}), cv::kExitJobFailed);
    const fs::path first = project / c.folder / c.file;
    EXPECT_EQ(LastLog(), "Batch run failed: Frame " + std::to_string(c.frame) + " not written: " + first.string());
    EXPECT_EQ(host_.boxes, std::vector<std::string>{"Corvane: File write error: " + first.string()});
  }
}

// A fluid that writes into a folder of its own inside the project has it
// made by the run.
TEST_F(BatchRoad, FluidsOwnFolderIsMade) {
  const fs::path project = dir_.path() / "dam";
  const fs::path scene = CopyExample(project);
  {
    const cv::CommandLine line = cv::ParseCommandLine(scene.c_str());
    cv::ApplyCommandLine(line);
    cv::BatchWork work;
    int code = 0;
    ASSERT_TRUE(cv::StartUp(line, &work, &code));
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      std::snprintf(static_cast<Creador*>(it.current)->fluid->output_folder, 256, "%s", "water");
    ASSERT_TRUE(SaveWorkspace(scene.c_str()));
    cv::SimThread().Quit();
    DeleteNodos(NT_ALL);
    FreeAllPlugins();
  }
  ASSERT_EQ(RunCorvane({"-auto", scene.string()}), 0) << LastLog();
  EXPECT_EQ(Names(project / "water" / "particles"), kParticleFiles);
}

// A fluid's output folder that leads out of the project through a link is
// refused as one that climbs out by its name: the files go to the project
// folder, the log says so, and nothing is written where the link points.
TEST_F(BatchRoad, OutputFolderThroughALinkOutOfTheProjectIsRefused) {
  const fs::path project = dir_.path() / "dam", outside = dir_.path() / "outside";
  const fs::path scene = CopyExample(project);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, project / "link");
  EditLoadedScene(scene, [] {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      std::snprintf(static_cast<Creador*>(it.current)->fluid->output_folder, 256, "%s", "link/deeper");
  });
  ASSERT_EQ(RunCorvane({"-auto", scene.string()}), 0) << LastLog();
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(Names(project / "particles"), kParticleFiles);
  const std::string said = "Output folder link/deeper of Dam lies outside the project folder: its files go to ";
  EXPECT_NE(std::find_if(host_.logs.begin(), host_.logs.end(),
                         [&](const std::string& l) { return l.rfind(said, 0) == 0; }),
            host_.logs.end());
}

// A scene under a path longer than the system takes is refused, not cut.
TEST_F(Program, SceneUnderTooLongAPathIsRefused) {
  const std::string scene = (dir_.path() / std::string(kMaxPath, 'x')).string() + "/dam.cvn";
  EXPECT_EQ(RunCorvane({"-auto", scene}), cv::kExitJobFailed);
  ASSERT_FALSE(host_.boxes.empty());
  EXPECT_EQ(host_.boxes[0].rfind("Corvane: Path too long (", 0), 0u) << host_.boxes[0];
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// The bundled example reads whole: a dam of about 100,000 particles, a
// Gravity daemon acting on it, the tank and the pillar it meets, and a mesh of
// it written every frame of two seconds.
TEST_F(Program, BundledExampleReadsWhole) {
  const fs::path project = dir_.path() / "dam";
  fs::create_directories(project);
  fs::copy(fs::path(CV_BUNDLED_EXAMPLE).parent_path() / "objects", project / "objects");
  fs::copy_file(CV_BUNDLED_EXAMPLE, project / "dam.cvn");
  const cv::CommandLine line = cv::ParseCommandLine((project / "dam.cvn").c_str());
  cv::ApplyCommandLine(line);
  cv::BatchWork work;
  int code = 0;
  ASSERT_TRUE(cv::StartUp(line, &work, &code));
  EXPECT_TRUE(host_.boxes.empty()) << host_.boxes.front();
  EXPECT_EQ(cv::WorkspaceReadFault(), "");
  EXPECT_EQ(maxframes, 60);
  EXPECT_EQ(FPS, 30);
  auto* dam = static_cast<Creador*>(GetNode("Dam"));
  Nodo* gravity = GetNode("Gravity");
  auto* mesh = static_cast<Malla*>(GetNode("DamMesh"));
  ASSERT_TRUE(dam && gravity && mesh && GetNode("Tank") && GetNode("Pillar"));
  EXPECT_NEAR(dam->fluid->count, 100000, 2000);
  EXPECT_TRUE(dam->fluid->out_binary);
  EXPECT_EQ(std::string(gravity->descriptor->name), "Gravity");
  std::vector<std::string> links;
  for (int i = 0; i < dam->ref_count; ++i) links.emplace_back(dam->refs[i]->name);
  EXPECT_EQ(links, (std::vector<std::string>{"Gravity", "Tank", "Pillar"}));
  EXPECT_EQ(mesh->LinkedEmitter(0), dam);
  EXPECT_TRUE(mesh->outputs[OUT_BIN]);
  EXPECT_GT(static_cast<Body*>(GetNode("Pillar"))->nf, 0);
  cv::SimThread().Quit();
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
}

}  // namespace
