// Preferences: defaults, the file's location, reading with each key's text
// default, writing every key back in its order and keeping the rest of the file.

#include "shell/preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "shell_test_util.h"
#include "objects/platform.h"
#include "scene/nodo.h"
#include "scene/workspace.h"
#include "host/numfields.h"
#include "host/scene_modified.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> recent;

// The settings, the hooks and the environment are shared by the whole process, so the fixture
// gives each test a known state in a temporary folder, and TearDown puts it back for whatever runs
// next.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "app");
    // Both variables are read before anything changes them: the next step overwrites
    // XDG_CONFIG_HOME, and one test unsets and replaces HOME.
    old_xdg_ = Env("XDG_CONFIG_HOME");
    old_home_ = Env("HOME");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    // appdir is the folder PreferencesFile falls back on when neither variable is set. snprintf
    // cuts a path that does not fit and still ends it with a null.
    std::snprintf(appdir, sizeof appdir, "%s", (dir_ / "app").c_str());
    SetPreferenceDefaults();
    preset = 1;
    // preset holds the number and SetPlatform applies it to the axes, such as AX, so the tests set
    // the two together.
    SetPlatform(1);
    scale_scene = 1.0f;
    confirm_reset = 1;
    notify_hostname[0] = mail_server[0] = '\0';
    scene_dir[0] = objects_dir[0] = '\0';
    recent.clear();
    cv::PreferenceHooks& hooks = cv::PreferencesHooks();
    hooks.clear_recent_scenes = [] { recent.clear(); };
    hooks.add_recent_scene = [](const char* path) { recent.push_back(path); };
    // Gives null past the end of the list, which the writer stores as an empty value: with two
    // scenes, Workspace2 to Workspace9 are written empty. The pointer is into the string held by
    // the list, so it is good only until the list changes.
    hooks.recent_scene = [](int k) {
      return k < static_cast<int>(recent.size()) ? recent[k].c_str() : nullptr;
    };
  }
  void TearDown() override {
    // A fresh hooks object drops the lambdas, so code that runs after this test no longer reaches
    // the list above.
    cv::PreferencesHooks() = cv::PreferenceHooks();
    Restore("XDG_CONFIG_HOME", old_xdg_);
    Restore("HOME", old_home_);
    SetPreferenceDefaults();
    // The number of decimals is also held outside the prefs record and ReadPreferences changes it,
    // so it needs its own reset; the same goes for display_at_frames.
    cv::SetFloatDecimals(3);
    display_at_frames = false;
    preset = 1;
    SetPlatform(1);
    scale_scene = 1.0f;
    confirm_reset = 1;
  }
  // An unset variable comes back as the one-character mark "\x01", which keeps it apart from a
  // variable set to an empty string.
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "\x01";
  }
  // The counterpart of Env: the mark unsets the variable, and any other text, the empty one
  // included, is set again as it was.
  static void Restore(const char* name, const std::string& v) {
    if (v == "\x01")
      ::unsetenv(name);
    else
      ::setenv(name, v.c_str(), 1);
  }
  // Lies under the folder SetUp gives as XDG_CONFIG_HOME. WriteUserFile spells the same relative
  // path, so the two must change together.
  std::string UserFile() const { return (dir_ / "config/Brevant/Corvane 2/corvane.ini").string(); }
  void WriteUserFile(const std::string& text) { folder_.Write("config/Brevant/Corvane 2/corvane.ini", text); }
  static std::string Slurp(const std::string& path) { return shelltest::Slurp(path); }

  shelltest::TempFolder folder_{"cv_prefs_"};
  // Refers to the path held by folder_, which must stay declared above it: members are initialized
  // in the order of their declaration.
  const fs::path& dir_ = folder_.path();
  std::string old_xdg_, old_home_;
  shelltest::LogSpy spy_;
};

TEST_F(PreferencesTest, DefaultsStandWithoutAFile) {
  // 5 is neither the record's default (3) nor the text default (2), so either one being applied by
  // a read without a file would show.
  prefs.decimals = 5;
  ReadPreferences();
  EXPECT_EQ(prefs.decimals, 5);  // nothing read
  SetPreferenceDefaults();
  EXPECT_EQ(prefs.auto_select, 1);
  EXPECT_EQ(prefs.scrubbing, 1);
  EXPECT_EQ(prefs.decimals, 3);
  EXPECT_FLOAT_EQ(prefs.drag_step, 0.1f);
  EXPECT_FLOAT_EQ(prefs.grid_size, 1.0f);
  EXPECT_EQ(prefs.grid_squares, 100);
  EXPECT_EQ(prefs.display_at_frames, 0);
  EXPECT_EQ(prefs.back_faces, 0);
  EXPECT_EQ(prefs.lights, 1);
  EXPECT_FLOAT_EQ(prefs.background.x, 0.2f);
  EXPECT_FLOAT_EQ(prefs.grid_color.x, 0.3f);
  EXPECT_FLOAT_EQ(prefs.grid_color.y, 0.23f);
  EXPECT_FLOAT_EQ(prefs.grid_color.z, 0.11f);
  EXPECT_EQ(prefs.language, 0);
  EXPECT_EQ(prefs.tip_of_day, 1);
  EXPECT_EQ(prefs.tip, 0);
  EXPECT_EQ(prefs.autocheck, 1);
  EXPECT_EQ(prefs.point_parameters, 0);
}

// Walks down the three places in order: XDG_CONFIG_HOME, then .config under HOME, then appdir.
// TearDown restores the variables removed on the way.
TEST_F(PreferencesTest, FileIsTheUsersElseTheInstallationFolders) {
  EXPECT_EQ(cv::PreferencesFile(), UserFile());
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(cv::PreferencesFile(), "/home/someone/.config/Brevant/Corvane 2/corvane.ini");
  ::unsetenv("HOME");
  // In the installation's folder the file lies directly in appdir, without the two folder levels
  // used under the user's configuration.
  EXPECT_EQ(cv::PreferencesFile(), std::string(appdir) + "/corvane.ini");
}

// Once a file exists, a key it lacks does not keep the value in memory but takes its text default,
// which can differ from SetPreferenceDefaults: Decimal gives 2 instead of 3, Background 0 instead
// of 0.2, and the grid color's y 0 instead of 0.23.
TEST_F(PreferencesTest, MissingKeysTakeTheirTextDefaults) {
  WriteUserFile("[corvane]\nLanguage=2\n");
  ReadPreferences();
  EXPECT_EQ(prefs.language, 2);
  EXPECT_EQ(prefs.decimals, 2);  // the text default, not the record's 3
  EXPECT_EQ(cv::FloatDecimals(), 2);
  EXPECT_FLOAT_EQ(prefs.background.x, 0.0f);
  EXPECT_FLOAT_EQ(prefs.grid_color.y, 0.0f);
  EXPECT_EQ(preset, 1);
  EXPECT_FLOAT_EQ(scale_scene, 1.0f);
  EXPECT_EQ(prefs.grid_squares, 100);
  EXPECT_EQ(confirm_reset, 1);
}

// The section and several keys are in another letter case than the writer's, and the lines end in
// CR LF. The numbers differ from what SetUp leaves, so an expectation cannot pass on a key that
// was skipped.
TEST_F(PreferencesTest, ReadsEveryKeyWhateverItsCase) {
  WriteUserFile(
      "[CORVANE]\r\nplatform=4.0\r\nGRID DIM=50\r\ngrid size=2.5\r\nBackface=1\r\nDisplayAtFrames=1\r\n"
      "Scale scene=0.01\r\nNum Autosel=0\r\nNum Drag=0\r\nDecimal=5\r\nDrag step=0.25\r\nLight=2\r\n"
      "Background=0.1 0.5 1\r\nGrid color=1 0.5 0.25\r\nLanguage=1\r\nTip of day=0\r\nTip=7\r\n"
      "Autocheck=0\r\nExt_pointparam=1\r\nHostname=farm-01\r\nMailserver=mail.example\r\nWarning=2\r\n"
      "Workspace0=/s/a.cvn\r\nWorkspace1=\r\nWorkspace2=/s/c d.cvn\r\n");
  ReadPreferences();
  // The text is "4.0": a whole number written with a decimal part is accepted.
  EXPECT_EQ(preset, 4);
  EXPECT_EQ(AX, 2);  // the preset was applied
  EXPECT_EQ(AZ, 0);
  EXPECT_EQ(prefs.grid_squares, 50);
  EXPECT_FLOAT_EQ(prefs.grid_size, 2.5f);
  EXPECT_EQ(prefs.back_faces, 1);
  EXPECT_EQ(prefs.display_at_frames, 1);
  EXPECT_TRUE(display_at_frames);
  EXPECT_FLOAT_EQ(scale_scene, 0.01f);
  EXPECT_EQ(prefs.auto_select, 0);
  EXPECT_EQ(prefs.scrubbing, 0);
  EXPECT_EQ(prefs.decimals, 5);
  EXPECT_FLOAT_EQ(prefs.drag_step, 0.25f);
  EXPECT_EQ(prefs.lights, 2);
  EXPECT_FLOAT_EQ(prefs.background.y, 0.5f);
  EXPECT_FLOAT_EQ(prefs.background.z, 1.0f);
  EXPECT_FLOAT_EQ(prefs.grid_color.z, 0.25f);
  EXPECT_EQ(prefs.language, 1);
  EXPECT_EQ(prefs.tip_of_day, 0);
  EXPECT_EQ(prefs.tip, 7);
  EXPECT_EQ(prefs.autocheck, 0);
  EXPECT_EQ(prefs.point_parameters, 1);
  // The carriage return before the line end must not become part of a text value.
  EXPECT_STREQ(notify_hostname, "farm-01");
  EXPECT_STREQ(mail_server, "mail.example");
  EXPECT_EQ(confirm_reset, 2);
  // The empty Workspace1 adds no entry, so the three keys give two scenes, and the space within
  // "/s/c d.cvn" is kept.
  EXPECT_EQ(recent, (std::vector<std::string>{"/s/a.cvn", "/s/c d.cvn"}));
}

TEST_F(PreferencesTest, SceneFolderIsTakenOnlyAsDefault) {
  // A folder unlike both the file's and the default, so the three possible outcomes can be told
  // apart.
  std::snprintf(scene_dir, sizeof scene_dir, "%s", "/start");
  WriteUserFile("[corvane]\nSceneDir=/elsewhere\n");
  ReadPreferences();
  EXPECT_STREQ(scene_dir, "/start");
  WriteUserFile("[corvane]\nSceneDir=DeFault\n");
  ReadPreferences();
  EXPECT_EQ(std::string(scene_dir), cv::DefaultScenesFolder());
}

TEST_F(PreferencesTest, InvalidPresetKeepsTheLastOne) {
  // Starts from a preset other than SetUp's 1, so that keeping the last one differs from falling
  // back to the first.
  preset = 4;
  SetPlatform(4);
  WriteUserFile("[corvane]\nPlatform=0\n");
  ReadPreferences();
  EXPECT_EQ(preset, 4);
  EXPECT_EQ(AX, 2);
  // Must be an ASSERT: calling back() on an empty vector is undefined.
  ASSERT_FALSE(spy_.logs.empty());
  EXPECT_EQ(spy_.logs.back(), "This SD file does not contain platform information.");
}

// The Environment page's scale and platform are the scene file's too: each
// choice marks the scene (so Revert and Exit ask), a save writes it and a
// read gives it back; a refused scale or the same value leaves the mark.
TEST_F(PreferencesTest, DefaultScaleAndEnvironmentAreChangesOfTheScene) {
  const std::string scene = (dir_ / "scene.cvn").string();
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  // Cleared here so that a mark found in the loop comes from the choice just made.
  cv::ClearSceneModified();
  struct Choice {
    const char* what;
    std::function<void()> act;
    bool marks;
  };
  // The cases run in turn on one scene, so their order matters: 1.0 and platform 1 are "the same
  // value" only while SetUp's settings still stand, before the last two cases change them.
  const Choice choices[] = {
      {"the scale it has", [] { EXPECT_TRUE(ChooseDefaultScale(1.0)); }, false},
      {"a scale of 0", [] { EXPECT_FALSE(ChooseDefaultScale(0.0)); }, false},
      {"the platform it has", [] { ChoosePlatform(1); }, false},
      {"a scale of 2.5", [] { EXPECT_TRUE(ChooseDefaultScale(2.5)); }, true},
      {"Maya (Y up)", [] { ChoosePlatform(4); }, true},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(cv::SceneModified(), c.marks);
    cv::ClearSceneModified();
  }
  // 2.5 is exact in a float, so plain equality holds here and after the scene is read back.
  EXPECT_EQ(scale_scene, 2.5f);
  EXPECT_EQ(AX, 2);
  ASSERT_TRUE(SaveWorkspace(scene.c_str()));
  // Moves both settings away from what was saved, so the 2.5 and the 4 expected below can come
  // only from the scene file.
  ChooseDefaultScale(1.0);
  ChoosePlatform(1);
  ASSERT_TRUE(LoadWorkspace(scene.c_str()));
  EXPECT_EQ(scale_scene, 2.5f);
  EXPECT_EQ(preset, 4);
  EXPECT_EQ(AX, 2);
}

TEST_F(PreferencesTest, WritesEveryKeyInOrderAndKeepsOtherSections) {
  // Language is already in the file and is replaced where it stands, which puts it ahead of
  // Platform in the result. Keys the file lacks are added after it in the writer's order, while
  // the unknown key Old and the window section stay.
  WriteUserFile("[window]\nx=1\n\n[corvane]\nOld=kept\nLanguage=9\n");
  // The default scenes folder, in other letter case.
  std::string scenes = cv::DefaultScenesFolder();
  // Replaces the last six characters, so the default folder's path must end in a six-letter name,
  // "scenes" in some letter case. The file then says SceneDir=default, which shows that the
  // comparison ignores case.
  scenes.replace(scenes.size() - 6, 6, "SCENES");
  std::snprintf(scene_dir, sizeof scene_dir, "%s", scenes.c_str());
  std::snprintf(objects_dir, sizeof objects_dir, "%s", "/my objects");
  // The first entry becomes Workspace0. Reading adds the keys in that same order, so the list does
  // not turn round from one session to the next.
  recent = {"/s/oldest.cvn", "/s/newer.cvn"};
  preset = 2;
  SetPlatform(2);
  scale_scene = 0.5f;
  std::snprintf(notify_hostname, sizeof notify_hostname, "%s", "farm");
  confirm_reset = 2;
  ASSERT_TRUE(WritePreferences());
  EXPECT_EQ(Slurp(UserFile()),
            "[window]\nx=1\n\n[corvane]\nOld=kept\nLanguage=0\n"
            "Platform=2\nGrid dim=100\nGrid size=1.000000\nBackface=0\nDisplayAtFrames=0\n"
            "Scale scene=0.500000\nNum Autosel=1\nNum Drag=1\nDecimal=3\nDrag step=0.100000\nLight=1\n"
            "Background=0.200000 0.200000 0.200000\nGrid color=0.300000 0.230000 0.110000\n"
            "Tip of day=1\nTip=0\nAutocheck=1\nExt_pointparam=0\nHostname=farm\nMailserver=\nWarning=2\n"
            "SceneDir=default\nObjDir=/my objects\n"
            "Workspace0=/s/oldest.cvn\nWorkspace1=/s/newer.cvn\nWorkspace2=\nWorkspace3=\nWorkspace4=\n"
            "Workspace5=\nWorkspace6=\nWorkspace7=\nWorkspace8=\nWorkspace9=\n");
}

TEST_F(PreferencesTest, WriteReadWriteIsByteIdentical) {
  prefs.grid_squares = 64;
  // Quarters and halves are exact in binary and within the six decimals written, so the round trip
  // loses nothing.
  prefs.background = Vector(0.25f, 0.5f, 0.75f);
  prefs.tip = 12;
  // Set through the program's own setting and not through prefs.decimals: the 4 expected in the
  // record after the read shows that this value reaches the file.
  cv::SetFloatDecimals(4);
  display_at_frames = true;
  std::snprintf(mail_server, sizeof mail_server, "%s", "smtp.local");
  // The objects folder inside appdir counts as the default, so the file holds the word "default"
  // and not the path, as the last check confirms.
  std::snprintf(objects_dir, sizeof objects_dir, "%s", (std::string(appdir) + "/objects").c_str());
  recent = {"/a.cvn", "/b c.cvn", "/d.cvn"};
  ASSERT_TRUE(WritePreferences());
  const std::string first = Slurp(UserFile());

  // The settings checked below are moved away from what was written, so that they can only come
  // back from the file.
  SetPreferenceDefaults();
  cv::SetFloatDecimals(3);
  display_at_frames = false;
  mail_server[0] = '\0';
  recent.clear();
  ReadPreferences();
  EXPECT_EQ(prefs.grid_squares, 64);
  EXPECT_EQ(prefs.decimals, 4);
  EXPECT_TRUE(display_at_frames);
  EXPECT_EQ(recent, (std::vector<std::string>{"/a.cvn", "/b c.cvn", "/d.cvn"}));
  ASSERT_TRUE(WritePreferences());
  EXPECT_EQ(Slurp(UserFile()), first);
  EXPECT_NE(first.find("ObjDir=default\n"), std::string::npos);
}

TEST_F(PreferencesTest, NumbersIgnoreTheUsersLocale) {
  // A locale that writes decimal commas must not change the file.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string the pointer refers to.
  std::string saved = old ? old : "C";
  // When the locale is not installed, setlocale returns null and changes nothing. The checks still
  // run then, and the test reports itself as skipped at the end.
  bool have_comma_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  prefs.drag_step = 0.5f;
  ASSERT_TRUE(WritePreferences());
  // With a comma as the decimal sign, "0.500000" could be read as 0. Starting from 0 makes such a
  // read fail the check for 0.5.
  prefs.drag_step = 0.0f;
  ReadPreferences();
  // Restored before the skip below, which returns from the test.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(Slurp(UserFile()).find("Drag step=0.500000\n"), std::string::npos);
  EXPECT_FLOAT_EQ(prefs.drag_step, 0.5f);
  if (!have_comma_locale) GTEST_SKIP() << "no comma locale installed; checked in the C locale only";
}

}  // namespace

// A grid dimension the views cannot draw is brought to its bound when read.
TEST_F(PreferencesTest, GridDimensionIsBounded) {
  // 2147483647 is the largest 32-bit int and comes down to the upper bound, -5 comes up to 0, and
  // 250 lies within the bounds and passes unchanged.
  for (const auto& [text, squares] : std::vector<std::pair<const char*, int>>{
           {"2147483647", cv::kMaxGridSquares}, {"-5", 0}, {"250", 250}}) {
    WriteUserFile(std::string("[corvane]\nGrid dim=") + text + "\n");
    ReadPreferences();
    EXPECT_EQ(prefs.grid_squares, squares) << text;
  }
}

// A real setting that is no finite number keeps its default.
TEST_F(PreferencesTest, RealsThatAreNoNumbersTakeTheirDefaults) {
  // "-1e39" is finite as a double but beyond a float's range of about 3.4e38, so a check made
  // before narrowing to float would miss it.
  for (const char* text : {"nan", "inf", "-1e39"}) {
    WriteUserFile(std::string("[corvane]\nScale scene=") + text + "\nDrag step=" + text + "\n");
    ReadPreferences();
    EXPECT_EQ(scale_scene, 1.0f) << text;
    EXPECT_EQ(prefs.drag_step, 0.1f) << text;
  }
}

// At exit only what the program changes by itself is written into an
// existing file; a file that does not exist gets every key.
TEST_F(PreferencesTest, SessionKeysAreKeptAtExit) {
  WriteUserFile("[corvane]\nDecimal=5\nScale scene=3.000000\n");
  // The file is never read here, so memory (scale 7, decimals 3) disagrees with it (3 and 5). The
  // file's values surviving shows that the exit does not write those keys.
  scale_scene = 7.0f;
  prefs.tip = 4;
  recent = {"/s/a.cvn"};
  ASSERT_TRUE(WriteSessionPreferences());
  const std::string path = cv::PreferencesFile();
  std::string text = Slurp(path);
  EXPECT_NE(text.find("Scale scene=3.000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Decimal=5\n"), std::string::npos);
  EXPECT_NE(text.find("Tip=4\n"), std::string::npos);
  EXPECT_NE(text.find("Workspace0=/s/a.cvn\n"), std::string::npos);
  // With the file gone, the same call must write the full set, including Decimal and Background,
  // which it left alone before.
  std::filesystem::remove(path);
  ASSERT_TRUE(WriteSessionPreferences());
  text = Slurp(path);
  EXPECT_NE(text.find("Decimal="), std::string::npos) << text;
  EXPECT_NE(text.find("Background="), std::string::npos);
  EXPECT_NE(text.find("Workspace0=/s/a.cvn\n"), std::string::npos);
  scale_scene = 1.0f;
  prefs.tip = 0;
}

// A settings file far larger than any (a log written there, megabytes of
// line ends) is not read; at exit it is kept aside and a sound one written,
// so the session's recent scenes reach the next start.
TEST_F(PreferencesTest, AnOversizedFileIsKeptAsideAndWrittenAnewAtExit) {
  // A valid Decimal=5 stands ahead of 15 MiB of line ends, so decimals other than 5 show that not
  // even the sound beginning was taken.
  WriteUserFile("[corvane]\nDecimal=5\n" + std::string(std::size_t{15} << 20, '\n'));
  const std::string path = cv::PreferencesFile();
  const auto damaged_size = fs::file_size(path);
  ReadPreferences();
  EXPECT_NE(prefs.decimals, 5);
  ASSERT_FALSE(spy_.logs.empty());
  EXPECT_NE(spy_.logs.back().find("kept aside as <name>.damaged"), std::string::npos) << spy_.logs.back();
  EXPECT_NE(spy_.logs.back().find(path), std::string::npos) << spy_.logs.back();
  // A batch run never writes the settings: its log promises no exit it has not.
  rflags |= RF_AUTO;
  ReadPreferences();
  rflags &= ~RF_AUTO;
  EXPECT_EQ(spy_.logs.back().find("at exit"), std::string::npos) << spy_.logs.back();
  EXPECT_NE(spy_.logs.back().find(path), std::string::npos) << spy_.logs.back();

  recent = {"/s/a.cvn"};
  ASSERT_TRUE(WriteSessionPreferences());
  EXPECT_EQ(fs::file_size(path + ".damaged"), damaged_size);
  EXPECT_NE(spy_.logs.back().find("Settings file " + path + ", far larger"), std::string::npos) << spy_.logs.back();
  EXPECT_LT(fs::file_size(path), 4096u);
  // Emptied so that the scene expected next must come from the newly written file.
  recent.clear();
  ReadPreferences();
  EXPECT_EQ(recent, std::vector<std::string>{"/s/a.cvn"});
  EXPECT_NE(Slurp(path).find("Background="), std::string::npos);
  // Oversized again in a later session: the copy kept before stays.
  WriteUserFile(std::string(std::size_t{3} << 20, '\n'));
  ReadPreferences();
  ASSERT_TRUE(WriteSessionPreferences());
  EXPECT_EQ(fs::file_size(path + ".damaged"), damaged_size);
  // 3 MiB against the first file's 15 MiB: the sizes tell the two kept copies apart and show that
  // the second did not replace the first.
  EXPECT_EQ(fs::file_size(path + ".damaged.2"), std::size_t{3} << 20);
  EXPECT_NE(spy_.logs.back().find("kept aside as corvane.ini.damaged.2 "), std::string::npos) << spy_.logs.back();
}

// An oversized settings file that cannot be kept aside (every .damaged name
// taken by a folder) is left as it is by the Preferences' close as by the
// exit: neither writes over what the log says is kept.
TEST_F(PreferencesTest, AnOversizedFileNotKeptAsideIsNotWrittenOver) {
  const std::string big = "[corvane]\nDecimal=5\n" + std::string(std::size_t{2} << 20, '\n');
  WriteUserFile(big);
  const std::string path = cv::PreferencesFile();
  fs::create_directories(path + ".damaged/inside");
  // Together with .damaged this takes all nine names, up to .damaged.9. The folder inside keeps
  // each from being empty, so a plain remove cannot clear it out of the way.
  for (int k = 2; k <= 9; ++k) fs::create_directories(path + ".damaged." + std::to_string(k) + "/inside");
  ReadPreferences();
  EXPECT_FALSE(WriteSessionPreferences());
  EXPECT_EQ(fs::file_size(path), big.size());
  // The refusal must hold on a second attempt and through the other writer, which would otherwise
  // put every key into the oversized file.
  EXPECT_FALSE(WritePreferences());
  EXPECT_EQ(fs::file_size(path), big.size());
  EXPECT_NE(spy_.logs.back().find("could not be kept aside"), std::string::npos) << spy_.logs.back();
}
