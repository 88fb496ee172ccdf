// The arithmetic and bookkeeping behind the desktop's windows: the timeline's
// ruler, the simulation time text, the log's size limit, the window title,
// the recent scenes and the recent projects' order, and the project folders.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "scene/anifloat.h"
#include "scene/node_channels.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "fluid/sim_thread.h"
#include "shell/control_bar.h"
#include "shell/file_dialogs.h"
#include "shell/main_commands.h"
#include "shell/log_buffer.h"
#include "shell/projects.h"

namespace {

TEST(TimelineRuler, TickStepPositionsAndFrameUnderThePointer) {
  struct Step {
    int maxframes, width, step;
  } steps[] = {
      {100, 500, 10},    // 14 rounds down to 10
      {1000, 500, 140},  // 140 stays
      {10, 500, 1},      // 1
      {20, 500, 2},      // 2
      {50, 500, 5},      // 7 gives 5
      {60, 500, 10},     // 8 gives 10
      {0, 500, 1},       // no frames: a step that still ends the loop
      {100, 0, 1},
  };
  for (const Step& s : steps) EXPECT_EQ(cv::TimelineTickStep(s.maxframes, s.width), s.step) << s.maxframes;

  EXPECT_EQ(cv::TimelineX(0, 540, 100), 20);
  EXPECT_EQ(cv::TimelineX(100, 540, 100), 520);
  EXPECT_EQ(cv::TimelineX(33, 540, 100), 185);  // trunc(500 * 33 / 100) + 20
  EXPECT_EQ(cv::TimelineFrameAt(185, 540, 100), 33);
  EXPECT_EQ(cv::TimelineFrameAt(5, 540, 100), 0) << "left of the ruler";
  EXPECT_EQ(cv::TimelineFrameAt(900, 540, 100), 100) << "right of the ruler";
  // No frames, or no room: everything at the margin, never a division by 0.
  EXPECT_EQ(cv::TimelineX(7, 540, 0), 20);
  EXPECT_EQ(cv::TimelineFrameAt(300, 540, 0), 0);
  EXPECT_EQ(cv::TimelineFrameAt(300, 30, 100), 0);
}

TEST(SimTimeText, SplitsTheWallClockTime) {
  EXPECT_EQ(cv::SimTimeText(1.5, 0.01, 0.0), "Time: 1.50s   Step: 0.010000s   0h0m0s");
  // 125.5 minutes: 2 hours, 5 minutes, 30 seconds.
  EXPECT_EQ(cv::SimTimeText(12.345, 0.5, 125.5), "Time: 12.35s   Step: 0.500000s   2h5m30s");
}

TEST(LogBufferTest, AFullLogStartsAgainWithTheLineThatDidNotFit) {
  cv::LogBuffer log;
  const std::string line(100, 'x');
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(log.Append(line)) << i;
  EXPECT_EQ(log.text().size(), cv::LogBuffer::kCapacity);
  EXPECT_TRUE(log.Append("last\r\n"));
  EXPECT_EQ(log.text(), "last\r\n");
  // One line longer than the whole log keeps its head only.
  EXPECT_TRUE(log.Append(std::string(cv::LogBuffer::kCapacity + 10, 'y')));
  EXPECT_EQ(log.text().size(), cv::LogBuffer::kCapacity);
}

TEST(WindowTitle, NamesTheSceneAndTheFrameOfARun) {
  EXPECT_EQ(cv::TitleText("2.5.42", "/p/w.cvn", true, 7), "Corvane 2.5.42 - [/p/w.cvn] f:7");
  EXPECT_EQ(cv::TitleText("2.5.42", "/p/w.cvn", false, 7), "Corvane 2.5.42 - [/p/w.cvn]");
  EXPECT_EQ(cv::TitleText("2.5.42", "", true, 3), "Corvane 2.5.42 f:3");
  EXPECT_EQ(cv::TitleText("2.5.42", "", false, 3), "Corvane 2.5.42");
}

TEST(RecentScenesTest, ReopeningMovesToTheEndAndTheEleventhDropsTheOldest) {
  cv::RecentScenes recent;
  for (int i = 0; i < 10; ++i) recent.Add("/s/" + std::to_string(i) + ".cvn");
  recent.Add("/s/3.cvn");
  ASSERT_EQ(recent.paths().size(), 10u);
  EXPECT_EQ(recent.paths().back(), "/s/3.cvn");
  EXPECT_EQ(recent.at(3), "/s/4.cvn");
  recent.Add("/s/new.cvn");
  ASSERT_EQ(recent.paths().size(), 10u);
  EXPECT_EQ(recent.at(0), "/s/1.cvn") << "the oldest went";
  EXPECT_EQ(recent.at(9), "/s/new.cvn");
  EXPECT_EQ(recent.at(10), "");
  recent.Add("/S/new.cvn");  // paths compare exactly
  EXPECT_EQ(recent.at(8), "/s/new.cvn");
}

TEST(ScenePaths, SplitAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* folder;
    const char* file;
  } cases[] = {
      {"/work/Wave/Wave.cvn", "/work/Wave", "Wave.cvn"},
      {"Wave.cvn", "", "Wave.cvn"},
      {"/Wave.cvn", "", "Wave.cvn"},
      {"/work/Wave/", "/work/Wave", ""},
  };
  for (const Case& c : cases) {
    std::string folder, file;
    cv::SplitScenePath(c.path, &folder, &file);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(file, c.file) << c.path;
  }
}

TEST(ScenePaths, ANewProjectsSceneAndItsParentFolder) {
  EXPECT_EQ(cv::ProjectScenePath("/work/Projects", "Wave"), "/work/Projects/Wave/Wave.cvn");
  EXPECT_EQ(cv::ProjectScenePath("", "Wave"), "");
  EXPECT_EQ(cv::ProjectScenePath("/work", ""), "");
  EXPECT_EQ(cv::ProjectParentFolder("/work/Projects/Wave/Wave.cvn"), "/work/Projects");
  EXPECT_EQ(cv::ProjectParentFolder("/Wave/Wave.cvn"), "");
  EXPECT_EQ(cv::ProjectParentFolder("Wave.cvn"), "");
}

TEST(RecentProjects, ModifiedTextsAndTheirOrder) {
  const long long day = 86400;
  const long long june_first = 1717243200;  // 2024-06-01 12:00 UTC
  const long long now = june_first + day;
  EXPECT_EQ(cv::ModifiedText(now - 3600, now), "Today");
  EXPECT_EQ(cv::ModifiedText(june_first, now), "Yesterday");
  // The last day of May is not "Yesterday" on the first of June.
  EXPECT_EQ(cv::ModifiedText(june_first - day, june_first), "[31/05/2024]");
  EXPECT_EQ(cv::ModifiedText(june_first - 40 * day, now), "[22/04/2024]");

  std::vector<std::string> texts = {"[22/04/2024]", "Yesterday", "[31/05/2024]", "Today"};
  std::sort(texts.begin(), texts.end(),
            [](const std::string& a, const std::string& b) { return cv::CompareRecentProjects(a, b) < 0; });
  EXPECT_EQ(texts, (std::vector<std::string>{"Today", "Yesterday", "[31/05/2024]", "[22/04/2024]"}));
}

// The project dialog lists the scenes of one day in the File menu's order,
// the newest first; a scene whose file went is dropped.
TEST(RecentProjects, TheDialogListsTheNewestFirstAsTheMenuDoes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "cv_recent_rows";
  std::filesystem::create_directories(dir);
  cv::RecentScenes& recent = cv::RecentSceneList();
  const std::vector<std::string> kept = recent.paths();
  for (const std::string& p : kept) recent.Remove(p);
  for (const char* name : {"a", "b", "gone", "c"}) {
    const std::string path = (dir / (std::string(name) + ".cvn")).string();
    if (std::string(name) != "gone") std::ofstream(path) << "x";
    cv::AddRecentScene(path.c_str());
  }
  std::vector<std::string> titles;
  for (const cv::RecentProjectRow& row : cv::RecentProjectRows(static_cast<long long>(std::time(nullptr))))
    titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(recent.paths().size(), 3u);
  for (const std::string& p : std::vector<std::string>(recent.paths())) recent.Remove(p);
  for (const std::string& p : kept) recent.Add(p);
  std::filesystem::remove_all(dir);
}

TEST(AxisConstraints, ToolbarButtonsAndRotationMode) {
  struct Case {
    int plane, button;
    bool pressed;
    int result;
  } cases[] = {
      {0, cv::kCmdAxisZ, true, 5},   // X, then Z: the XZ plane
      {5, cv::kCmdAxisY, true, 1},   // then Y: Y alone
      {1, cv::kCmdAxisY, false, 1},  // releasing Y there leaves it
      {1, cv::kCmdAxisX, true, 3},  {3, cv::kCmdAxisX, false, 1}, {6, cv::kCmdAxisX, true, 0},
      {2, cv::kCmdAxisY, true, 6},  {6, cv::kCmdAxisY, false, 2}, {3, cv::kCmdAxisZ, true, 2},
      {6, cv::kCmdAxisZ, false, 1}, {4, cv::kCmdAxisX, true, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cv::AxisConstraint(c.plane, c.button, c.pressed), c.result) << c.plane << " " << c.button;
  EXPECT_EQ(cv::RotationConstraint(3), 2) << "the XY plane turns into the Z axis";
  EXPECT_EQ(cv::RotationConstraint(5), 1);
  EXPECT_EQ(cv::RotationConstraint(6), 0);
  EXPECT_EQ(cv::RotationConstraint(1), 1);
}

TEST(FileDialogs, KindsFiltersAndResults) {
  EXPECT_EQ(cv::OpenedFileKind(17, "/o/ship.LWS"), 4);
  EXPECT_EQ(cv::OpenedFileKind(17, "/o/ship.obj"), 10);
  EXPECT_EQ(cv::OpenedFileKind(17, "/o.lwo/ship"), 17) << "a dot in a folder is no extension";
  EXPECT_EQ(cv::SavedFileKind(21, "/i/f.JPG"), 20);
  EXPECT_EQ(cv::SavedFileKind(21, "/i/f.png"), 21);
  EXPECT_TRUE(cv::RemembersObjectsFolder(17));
  EXPECT_FALSE(cv::RemembersObjectsFolder(3));
  EXPECT_FALSE(cv::OpenDialogSetup(7).known);
  EXPECT_FALSE(cv::SaveDialogSetup(2 + 17).known);
  const cv::FileDialogSetup scenes = cv::OpenDialogSetup(3);
  EXPECT_EQ(scenes.title, "Load Corvane file");
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(cv::FilterEntries(scenes.filter), (Entries{{"Corvane files (*.cvn)", "*.cvn"}}));
  EXPECT_EQ(cv::FilterEntries(cv::OpenDialogSetup(8).filter), (Entries{{"Surface files (*.srf;*.prw)", "*.srf;*.prw"}}));
  EXPECT_EQ(cv::FilterEntries(cv::OpenDialogSetup(17).filter).size(), 6u);
  // Every pattern of every dialog names an extension ("*obj" would take any
  // name ending in those letters, and shows so in the dialog).
  for (int kind = 0; kind < 64; ++kind)
    for (const cv::FileDialogSetup& setup : {cv::OpenDialogSetup(kind), cv::SaveDialogSetup(kind)})
      for (const auto& [label, patterns] : cv::FilterEntries(setup.filter)) {
        std::size_t start = 0;
        while (start <= patterns.size()) {
          const std::size_t end = std::min(patterns.find(';', start), patterns.size());
          const std::string pattern = patterns.substr(start, end - start);
          EXPECT_TRUE(pattern == "*.*" || (pattern.rfind("*.", 0) == 0 && pattern.size() > 2))
              << "kind " << kind << ": " << label << " has " << pattern;
          start = end + 1;
        }
      }

  cv::FileResultBuffers buffers;
  STR_File first = cv::FileResult(buffers, "/p/Wave/Wave.cvn", 3);
  EXPECT_STREQ(first.name, "Wave.cvn");
  EXPECT_STREQ(first.folder, "/p/Wave/");
  STR_File second = cv::FileResult(buffers, "", 3);
  EXPECT_STREQ(first.path, "") << "the next result overwrites the buffer";
  EXPECT_STREQ(second.name, "");
}

// Without a window the commands still guard themselves: nothing to revert
// is said, and a declined question deletes nothing.
TEST(MainCommandsHeadless, RevertWithoutASceneAndDeclinedCleaning) {
  scene_file[0] = '\0';
  EXPECT_TRUE(cv::RunMainCommand(cv::kCmdRevert));
  EXPECT_FALSE(cv::RunMainCommand(999999));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "cv_clean_declined";
  std::filesystem::create_directories(dir / "particles");
  std::ofstream(dir / "particles" / "a00001.bin") << "x";
  std::snprintf(scene_dir, sizeof scene_dir, "%s", dir.c_str());
  EXPECT_TRUE(cv::RunMainCommand(cv::kCmdCleanDataFolders));
  EXPECT_TRUE(std::filesystem::exists(dir / "particles" / "a00001.bin"));
  std::filesystem::remove_all(dir);
  scene_dir[0] = '\0';
}

// Keyframe commands on the selection: a key at the current frame on the
// three channels of the chosen vector, deleted again at that frame, or all
// keys cleared.
TEST(KeyframeCommands, AddDeleteAndClear) {
  Nodo* node = new Nodo;
  node->type = NT_DAEMON;
  node->AttachToList();
  CreateTransformANI(node);
  ClearSelection();
  node->AddToSelection(true);
  selnodo = node;
  frame = 5;
  ASSERT_TRUE(cv::RunMainCommand(cv::kCmdKeyRotation));
  EXPECT_TRUE(cv::ValueHasKeyAtCurrentFrame(&node->rotation.y));
  EXPECT_FALSE(cv::ValueHasKeyAtCurrentFrame(&node->position.y));
  cv::RunMainCommand(cv::kCmdKeyPosition);
  cv::RunMainCommand(cv::kCmdDelKey);
  EXPECT_FALSE(cv::ValueHasKeyAtCurrentFrame(&node->rotation.y));
  EXPECT_FALSE(cv::ValueHasKeyAtCurrentFrame(&node->position.x));
  cv::RunMainCommand(cv::kCmdKeyScale);
  frame = 9;
  cv::RunMainCommand(cv::kCmdKeyScale);
  cv::RunMainCommand(cv::kCmdDelAllKeys);
  frame = 5;
  EXPECT_FALSE(cv::ValueHasKeyAtCurrentFrame(&node->scale.z));
  frame = 0;
  DeleteNodos(NT_ALL);
  ClearSelection();
  RemAllANI();
}

// The frame keys with Shift go from key frame to key frame of the selected
// node and do nothing past the last key; Ctrl held selects for a while.
TEST(FrameKeys, KeyFramesAndCtrl) {
  Nodo* node = new Nodo;
  node->type = NT_DAEMON;
  node->AttachToList();
  CreateTransformANI(node);
  selnodo = node;
  maxframes = 10;
  for (int f : {3, 7}) {
    frame = f;
    AddKeyANI(f, &node->position.x);
  }
  frame = 0;
  cv::PressFrameKey(cv::FrameKey::Right, true, false);
  EXPECT_EQ(frame, 3);
  cv::PressFrameKey(cv::FrameKey::Right, true, false);
  EXPECT_EQ(frame, 7);
  // A channel's curve also ends with a key on the last frame.
  cv::PressFrameKey(cv::FrameKey::Right, true, false);
  EXPECT_EQ(frame, 10);
  cv::PressFrameKey(cv::FrameKey::Right, true, false);
  EXPECT_EQ(frame, 10) << "no later key: nothing";
  cv::PressFrameKey(cv::FrameKey::Left, true, false);
  EXPECT_EQ(frame, 7);
  cv::PressFrameKey(cv::FrameKey::Up, false, false);
  EXPECT_EQ(frame, 10);
  cv::PressFrameKey(cv::FrameKey::Right, false, false);
  EXPECT_EQ(frame, 10);
  cv::PressFrameKey(cv::FrameKey::Down, false, false);
  cv::PressFrameKey(cv::FrameKey::Left, false, false);
  EXPECT_EQ(frame, 0);

  transform_tool = cv::kToolMove;
  cv::CtrlPressed();
  EXPECT_EQ(transform_tool, cv::kToolSelect);
  cv::CtrlPressed();  // auto-repeat keeps the first saved mode
  cv::CtrlReleased();
  EXPECT_EQ(transform_tool, cv::kToolMove);
  transform_tool = cv::kToolSelect;
  selnodo = nullptr;
  DeleteNodos(NT_ALL);
  RemAllANI();
  maxframes = 500;
}

// W switches to one viewport and back to the layout it replaced (four when
// none was stored); Alt+D switches the main graphic window.
TEST(ViewCommands, SingleLayoutAndGraphicsSwitch) {
  view_settings.layout_mode = 5;
  cv::RunMainCommand(cv::kCmdSingleLayout);
  EXPECT_EQ(view_settings.layout_mode, 1);
  cv::RunMainCommand(cv::kCmdSingleLayout);
  EXPECT_EQ(view_settings.layout_mode, 5);
  const bool graphics = flag_graphics;
  cv::RunMainCommand(cv::kCmdToggleGraphics);
  EXPECT_NE(flag_graphics, graphics);
  cv::RunMainCommand(cv::kCmdToggleGraphics);
  EXPECT_EQ(flag_graphics, graphics);
  view_settings.layout_mode = 8;
}

class ProjectFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("cv_projects_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    scene_dir[0] = objects_dir[0] = preview_dir[0] = '\0';
  }
  std::filesystem::path root_;
};

TEST_F(ProjectFoldersTest, CreatesTheProjectWithItsFiveOutputFolders) {
  cv::CreateProjectFolders(root_.c_str(), "Wave");
  EXPECT_EQ(std::string(scene_dir), (root_ / "Wave").string());
  EXPECT_EQ(std::string(objects_dir), (root_ / "Wave" / "objects").string());
  EXPECT_EQ(std::string(preview_dir), (root_ / "Wave" / "preview").string());
  for (const char* sub : {"particles", "meshes", "objects", "preview", "images"})
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "Wave" / sub)) << sub;
}

TEST_F(ProjectFoldersTest, DeletesOnlyMatchingFilesOfTheFolder) {
  for (const char* name : {"Fl00001.bin", "Fl00002.bin", "Fl00002.asc", ".hidden.bin"})
    std::ofstream(root_ / name) << "x";
  std::filesystem::create_directories(root_ / "sub.bin");
  std::ofstream(root_ / "sub.bin" / "inner.bin") << "x";
  EXPECT_EQ(cv::DeleteFilesMatching(root_.string(), "*.bin"), 2);
  EXPECT_TRUE(std::filesystem::exists(root_ / "Fl00002.asc"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "sub.bin" / "inner.bin")) << "folders are not entered";
  EXPECT_EQ(cv::DeleteFilesMatching((root_ / "missing").string(), "*"), 0);
}

}  // namespace
