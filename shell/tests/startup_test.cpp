// Start-up: the command line, the task marker, and the headless program
// running the bundled example scene in batch mode.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "fluid/run_control.h"
#include "shell/command_line.h"
#include "host/host.h"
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
      // A non-numeric word in a number's place reads as 0.
      {"-play 5 s.cvn", RF_PLAY, false, false, -1, 5, 0, nullptr, false},
      {"-tid x7 s", RF_TID, false, false, 0, -1, -1, "s", true},
      // The scene is the rest of the line, blanks, quotes and options included.
      {"-auto /my scenes/dam break.cvn", RF_AUTO, false, false, -1, -1, -1, "/my scenes/dam break.cvn", true},
      {"\"/a b/s.cvn\"", 0, false, false, -1, -1, -1, "\"/a b/s.cvn\"", true},
      {"s.cvn -auto -play 1 2", 0, false, false, -1, -1, -1, "s.cvn -auto -play 1 2", true},
      // Options are whole, case-sensitive words; others with a minus are ignored.
      {"-HELP -Auto -autox -5 s", 0, false, false, -1, -1, -1, "s", true},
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

TEST_F(Program, RefusedPlayRangeStopsBeforeTheMarker) {
  EXPECT_EQ(RunCorvane({"-tid", "4", "-play", "20", "10", (dir_.path() / "s.cvn").string()}), 0);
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

// The example scene in batch mode: simulated to its last frame, then its
// frames played back from the cache with meshes built, as a dispatcher's
// worker does.
TEST_F(Program, ExampleSceneSimulatesThenPlaysItsRangeAndExits) {
  const fs::path project = dir_.path() / "dam";
  fs::create_directories(project);
  const fs::path scene = project / "dam.cvn";
  fs::copy_file(CV_EXAMPLE_SCENE, scene);

  ASSERT_EQ(RunCorvane({"-auto", scene.string()}), 0);
  const std::vector<std::string> particles = {"Dam00000.bin", "Dam00001.bin", "Dam00002.bin", "Dam00003.bin",
                                              "Dam00004.bin", "Dam00005.bin", "Dam00006.bin"};
  EXPECT_EQ(Names(project / "particles"), particles);
  const std::vector<std::string> meshes = {"dam00001.bin", "dam00002.bin", "dam00003.bin",
                                           "dam00004.bin", "dam00005.bin", "dam00006.bin"};
  EXPECT_EQ(Names(project / "meshes"), meshes);
  EXPECT_TRUE(host_.boxes.empty());

  // A worker's copy of the project without its meshes folder.
  fs::remove_all(project / "meshes");
  ASSERT_EQ(RunCorvane({"-auto", "-tid", "9", "-mesh", "-play", "2", "4", "\"" + scene.string() + "\""}), 0);
  const int pid = static_cast<int>(::getpid());
  EXPECT_EQ(Bytes(project / (std::to_string(pid) + "_9.run")).size(), 8u);
  const std::vector<std::string> played = Names(project / "meshes");
  for (const char* name : {"dam00002.bin", "dam00003.bin", "dam00004.bin"})
    EXPECT_NE(std::find(played.begin(), played.end(), name), played.end()) << name;
  for (const char* name : {"dam00001.bin", "dam00005.bin"})
    EXPECT_EQ(std::find(played.begin(), played.end(), name), played.end()) << name;
  EXPECT_EQ(Names(project / "particles"), particles);
}

}  // namespace

namespace {

// "-play" from the last frame (or past it) only shows that frame, building
// its meshes with "-mesh", and closes at once; a scene that does not load
// starts nothing.
TEST_F(Program, PlayFromTheLastFrameClosesAtOnce) {
  const fs::path project = dir_.path() / "dam";
  fs::create_directories(project);
  const fs::path scene = project / "dam.cvn";
  fs::copy_file(CV_EXAMPLE_SCENE, scene);
  for (const char* first : {"6", "99"}) {
    SCOPED_TRACE(first);
    fs::remove_all(project / "meshes");
    ASSERT_EQ(RunCorvane({"-auto", "-mesh", "-play", first, "100", scene.string()}), 0);
    EXPECT_EQ(Names(project / "meshes"), std::vector<std::string>{"dam00006.bin"});
    EXPECT_TRUE(Names(project / "particles").empty());
  }
}

TEST_F(Program, SceneThatDoesNotLoadStartsNothing) {
  const fs::path scene = dir_.path() / "missing" / "none.cvn";
  EXPECT_EQ(RunCorvane({"-auto", scene.string()}), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

}  // namespace
