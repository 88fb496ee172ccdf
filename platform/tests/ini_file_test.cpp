/*
 * Exercises reading, changing and saving settings files, then the parsing of integer values and
 * the paths worked out from the environment and the running program. The file tests use a scratch
 * folder and check both ways in: an IniFile object that is parsed or filled and then saved, and
 * the profile calls, which take a path and work on the file itself. Defaults are chosen to differ
 * from any stored value where a test must tell a missing key from one that was read. The
 * environment test changes variables of the whole process, so it puts them back before it ends.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "scratch_folder_test.h"

namespace fs = std::filesystem;

namespace {

using IniFileTest = cv_test::ScratchFolderTest;

TEST_F(IniFileTest, LookupIgnoresCaseTrimsBlanksAndToleratesCrLf) {
  cv::IniFile ini;
  // Language stands in two sections with different values, so a lookup that ignored the section
  // would return 2 for both or 7 for both.
  ini.Parse("; comment\r\n[Corvane]\r\n  Grid Dim = 100 \r\nLanguage=2\r\nName=\"two words\"\r\n[other]\r\nLanguage=7\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"corvane", "grid dim", "100"}, {"CORVANE", "GRID DIM", "100"}, {"corvane", "language", "2"},
      {"Other", "LANGUAGE", "7"},     {"corvane", "name", "two words"}, {"corvane", "missing", "dflt"},
      {"nosection", "Language", "dflt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.Get(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
  EXPECT_TRUE(ini.HasKey("CorVane", "LANGUAGE"));
  EXPECT_FALSE(ini.HasKey("corvane", "; comment"));
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  std::string path = PathOf("none.ini");
  cv::IniFile ini;
  EXPECT_FALSE(ini.Load(path));
  EXPECT_EQ(ini.Get("corvane", "Decimal", "2"), "2");
  EXPECT_EQ(cv::GetProfileString(path, "corvane", "Hostname", ""), "");
  EXPECT_EQ(cv::GetProfileInt(path, "corvane", "Language", 0), 0);
  // Asking for a value must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(IniFileTest, WriteBackKeepsOtherSectionsAndLines) {
  std::string path = PathOf("keep.ini");
  Spit(path, "# mine\r\n[first]\r\na=1\r\n\r\n[corvane]\r\nLanguage=1\r\nTip=3\r\n\r\n[last]\r\nz=9\r\n");
  ASSERT_TRUE(cv::WriteProfileString(path, "CORVANE", "language", "2"));
  ASSERT_TRUE(cv::WriteProfileString(path, "corvane", "Decimal", "4"));
  ASSERT_TRUE(cv::WriteProfileString(path, "new", "k", "v w"));
  // A changed key keeps its line but takes the caller's spelling (Language=1 becomes language=2).
  // A new key goes after the section's last entry, before the blank line, and a new section goes
  // at the end. CR LF endings come back as LF.
  EXPECT_EQ(Slurp(path),
            "# mine\n[first]\na=1\n\n[corvane]\nlanguage=2\nTip=3\nDecimal=4\n\n[last]\nz=9\n\n[new]\nk=v w\n");
  EXPECT_EQ(cv::GetProfileInt(path, "corvane", "Language", 0), 2);
  EXPECT_EQ(cv::GetProfileString(path, "last", "z", ""), "9");
}

TEST_F(IniFileTest, SaveLoadSaveIsByteIdentical) {
  cv::IniFile ini;
  ini.Set("corvane", "Background", "0.200000 0.200000 0.200000");
  ini.Set("corvane", "Workspace0", "/scenes/a b.cvn");
  ini.Set("corvane", "Hostname", "");
  std::string a = PathOf("a.ini"), b = PathOf("b.ini");
  ASSERT_TRUE(ini.Save(a));
  cv::IniFile again;
  ASSERT_TRUE(again.Load(a));
  EXPECT_EQ(again.Get("corvane", "workspace0", "?"), "/scenes/a b.cvn");
  // A key stored with an empty value counts as present, so the default "?" is not returned.
  EXPECT_EQ(again.Get("corvane", "hostname", "?"), "");
  ASSERT_TRUE(again.Save(b));
  EXPECT_EQ(Slurp(a), Slurp(b));
  EXPECT_EQ(Slurp(a), "[corvane]\nBackground=0.200000 0.200000 0.200000\nWorkspace0=/scenes/a b.cvn\nHostname=\n");
}

TEST_F(IniFileTest, SaveIntoMissingFolderFailsWithoutLeavingFiles) {
  cv::IniFile ini;
  ini.Set("s", "k", "v");
  EXPECT_FALSE(ini.Save(PathOf("no/such/folder.ini")));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(IniFileTest, LineBreaksInAValueNeverStartANewSection) {
  cv::IniFile ini;
  ini.Set("corvane", "Hostname", "h\n[x]\r\nLanguage=9");
  ini.Set("corvane", "Language", "2");
  const std::string path = PathOf("a.ini");
  ASSERT_TRUE(ini.Save(path));
  cv::IniFile back;
  ASSERT_TRUE(back.Load(path));
  // Each line-break character becomes one space: the lone LF gives one, the CR LF pair two.
  EXPECT_EQ(back.Get("corvane", "Hostname", "-"), "h [x]  Language=9");
  EXPECT_EQ(back.Get("corvane", "Language", "-"), "2");
  EXPECT_FALSE(back.HasKey("x", "Language"));
}

// A folder or a named pipe where the settings file should be gives the
// defaults at once: the pipe is never waited on (no writer ever comes); so
// does a file no settings file grows to (a sparse file of zeros, read whole
// on every start of the program, held farm runs for minutes).
TEST_F(IniFileTest, AFolderOrAPipeIsNoSettingsFile) {
  const std::string pipe = PathOf("settings.ini"), huge = PathOf("huge.ini");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  { std::ofstream(huge) << "[s]\nk=1\n"; }
  // Growing the file to 64 MiB leaves k=1 at its start, so getting 7 below shows that the file was
  // refused whole, not read in part.
  std::filesystem::resize_file(huge, std::uintmax_t{64} << 20);
  for (const std::string& path : {dir_.string(), pipe, huge}) {
    SCOPED_TRACE(path);
    cv::IniFile ini;
    EXPECT_FALSE(ini.Load(path));
    EXPECT_EQ(cv::GetProfileInt(path, "s", "k", 7), 7);
  }
}

TEST(ProfileIntTest, ReadsTheLeadingInteger) {
  // Reading stops at the first character that cannot continue the number, text without leading
  // digits gives 0, and values beyond the int range are clamped to its ends.
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"1.0", 1}, {" 42", 42}, {"-7x", -7}, {"abc", 0}, {"", 0}, {"+3", 3},
               {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(cv::ProfileInt(c.text), c.value) << c.text;
}

TEST(PathsTest, UserConfigFileFollowsXdgThenHome) {
  // Copied into strings because later setenv calls may invalidate what getenv returned.
  std::string old_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(cv::UserConfigFile(), "/cfg/Brevant/Corvane 2/corvane.ini");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME is ignored, as if unset.
  EXPECT_EQ(cv::UserConfigFile(), "/home/u/.config/Brevant/Corvane 2/corvane.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(cv::UserConfigFolder(), "/home/u/.config/Brevant/Corvane 2");
  ::unsetenv("HOME");
  EXPECT_EQ(cv::UserConfigFile(), "");
  if (!old_home.empty()) ::setenv("HOME", old_home.c_str(), 1);
  if (!old_xdg.empty()) ::setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
}

TEST(PathsTest, InstallationFolderIsTheTestProgramsFolder) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(cv::InstallationFolder(), exe.parent_path().string());
}

}  // namespace
