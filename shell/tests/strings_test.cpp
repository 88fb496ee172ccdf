// String files: the loader's line rules, lookups, context help, tooltips and
// the tip sequence.

#include "shell/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>

#include "shell_test_util.h"

namespace fs = std::filesystem;

namespace {

// Each test writes its string files into a temporary folder of its own, but the table they load
// into (string_entries, string_count) is global. A test therefore loads its own file before it
// reads the table.
class StringsTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) { return folder_.Write(name, text); }
  shelltest::TempFolder folder_{"cv_strings_"};
  // Initialised from folder_, so it has to stay declared after it.
  const fs::path& dir_ = folder_.path();
  shelltest::LogSpy spy_;
};

TEST_F(StringsTest, LinesBuildEntriesTitlesAndTexts) {
  std::string long_title(80, 'T');
  ASSERT_TRUE(LoadStringFile(Write("a.i",
                                   "@Orphan title\r\n"
                                   "orphan text\r\n"
                                   "100\r\n"
                                   "@Speed\r\n"
                                   "Fast\r\n"
                                   "\r\n"
                                   "   \r\n"
                                   "moving\r\n"
                                   "  7 rest of the id line is ignored\n"
                                   "@" + long_title + "\n"
                                   "-3\n"
                                   "8 apples\n")
                                 .c_str()));
  ASSERT_EQ(string_count, 4);
  EXPECT_EQ(string_entries[0].id, 100);
  EXPECT_STREQ(string_entries[0].title, "Speed");
  // The two text lines are joined with no separator, and the empty and all-blank lines between
  // them add nothing.
  EXPECT_STREQ(string_entries[0].text, "Fastmoving");
  EXPECT_EQ(string_entries[1].id, 7);
  // Titles are cut to 63 characters, so 17 of the 80 are lost.
  EXPECT_EQ(std::string(string_entries[1].title), long_title.substr(0, 63));
  EXPECT_STREQ(string_entries[1].text, "");
  // A text line that begins with a number starts an entry of its own.
  EXPECT_EQ(string_entries[2].id, -3);
  EXPECT_EQ(string_entries[3].id, 8);
  // The result is an index into string_entries, not an id: id 8 is the fourth entry, hence 3.
  EXPECT_EQ(FindStringEntry(8), 3);
  EXPECT_EQ(FindStringEntry(9), -1);
}

TEST_F(StringsTest, TextThatWouldOverflowIsDropped) {
  // After a, the text holds 300 characters. Adding b would make 600, over the 511 that fit, so b
  // is dropped whole. The shorter c still fits behind a: 300 + 211 = 511.
  std::string a(300, 'a'), b(300, 'b'), c(211, 'c');
  ASSERT_TRUE(LoadStringFile(Write("b.i", "1\n" + a + "\n" + b + "\n" + c + "\n").c_str()));
  EXPECT_EQ(std::string(string_entries[0].text), a + c);  // 511 characters exactly
}

TEST_F(StringsTest, LongLinesAreCutNotSplitIntoMoreLines) {
  // Characters past 511 of a line never become a line of their own (which
  // here would start a bogus entry 12345).
  std::string line = std::string(511, 'x') + "12345";
  ASSERT_TRUE(LoadStringFile(Write("c.i", "1\n" + line + "\n2\n").c_str()));
  ASSERT_EQ(string_count, 2);
  EXPECT_EQ(string_entries[1].id, 2);
  EXPECT_EQ(std::string(string_entries[0].text), std::string(511, 'x'));
}

TEST_F(StringsTest, TwoHundredEntriesAreTheLimit) {
  std::string text;
  // Three lines for each id, with five ids more than the table holds.
  for (int id = 1; id <= 205; ++id) text += std::to_string(id) + "\n@T\nbody\n";
  ASSERT_TRUE(LoadStringFile(Write("d.i", text).c_str()));
  EXPECT_EQ(string_count, kMaxStringEntries);
  EXPECT_EQ(string_entries[199].id, 200);
  EXPECT_STREQ(string_entries[199].title, "");  // the 200th keeps only its id
  EXPECT_STREQ(string_entries[198].text, "body");
  // One warning for the whole load, although several ids are left over, and the load still counts
  // as successful.
  ASSERT_EQ(spy_.boxes.size(), 1u);
  EXPECT_EQ(spy_.boxes[0].text, "String limit reached");
  EXPECT_EQ(spy_.boxes[0].caption, "Seaform");
  EXPECT_EQ(spy_.boxes[0].icon, kIconWarning);
}

TEST_F(StringsTest, MissingFileKeepsTheTableAndHelpFallsBack) {
  ASSERT_TRUE(LoadStringFile(Write("e.i", "5\n@Five\nfive\n").c_str()));
  EXPECT_FALSE(LoadStringFile((dir_ / "none.i").c_str()));
  EXPECT_EQ(string_count, 1);

  cv::HelpText found = cv::ContextHelpFor(5);
  EXPECT_EQ(found.title, "Five");
  EXPECT_EQ(found.text, "five");
  EXPECT_EQ(found.index, 0);
  // An unknown id gets the stock title and text, and index -1 tells it from a real entry.
  cv::HelpText none = cv::ContextHelpFor(6);
  EXPECT_EQ(none.title, "Context help");
  EXPECT_EQ(none.text, "No help available for this item");
  EXPECT_EQ(none.index, -1);
  EXPECT_STREQ(cv::TooltipText(5), "five");
  // Without an entry the tooltip is an empty string, not null.
  EXPECT_STREQ(cv::TooltipText(6), "");

  // An empty file empties the table.
  ASSERT_TRUE(LoadStringFile(Write("f.i", "").c_str()));
  EXPECT_EQ(string_count, 0);
  EXPECT_EQ(cv::ContextHelpFor(5).text, "No help available for this item");
}

TEST_F(StringsTest, TipsRunThroughTheSequence) {
  std::string text;
  for (int id : cv::kTipIds) text += std::to_string(id) + "\ntip " + std::to_string(id) + "\n";
  ASSERT_TRUE(LoadStringFile(Write("g.i", text).c_str()));
  // NextTip reads the index it is given and overwrites it with the next one. Index 12 goes back to
  // 0, so stepping on passes over 13, which still yields its own tip when passed in directly.
  // Indices outside the list give null and restart at 0.
  struct Case {
    int32_t index;
    const char* tip;
    int32_t next;
  } cases[] = {{0, "tip 200", 1}, {1, "tip 198", 2}, {11, "tip 215", 12},
               {12, "tip 216", 0}, {13, "tip 217", 0}, {-4, nullptr, 0}, {99, nullptr, 0}};
  for (const Case& c : cases) {
    // A copy, because NextTip changes its argument and the case is const.
    int32_t index = c.index;
    const char* tip = cv::NextTip(index);
    if (c.tip)
      EXPECT_STREQ(tip, c.tip) << c.index;
    else
      EXPECT_EQ(tip, nullptr) << c.index;
    EXPECT_EQ(index, c.next) << c.index;
  }
  // A tip without an entry shows nothing but still moves on.
  ASSERT_TRUE(LoadStringFile(Write("h.i", "200\nfirst\n").c_str()));
  int32_t index = 1;
  EXPECT_EQ(cv::NextTip(index), nullptr);
  EXPECT_EQ(index, 2);
}

TEST_F(StringsTest, LanguageChoosesTheFile) {
  // The user's own settings come first: none here.
  const char* user = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = user ? user : "";
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  // The path follows from the language number alone; a number without a file name gives an empty
  // path.
  EXPECT_EQ(cv::StringFilePath("/opt/cv", 0), "/opt/cv/strings/default.i");
  EXPECT_EQ(cv::StringFilePath("/opt/cv", 1), "/opt/cv/strings/strings_eng.i");
  EXPECT_EQ(cv::StringFilePath("/opt/cv", 2), "/opt/cv/strings/strings_spa.i");
  EXPECT_EQ(cv::StringFilePath("/opt/cv", 3), "");

  Write("strings/default.i", "1\ndefault\n");
  Write("strings/strings_spa.i", "1\nspanish\n");
  const std::string app = dir_.string();
  // No start-up ini: language 0.
  EXPECT_EQ(cv::LoadLanguageStrings(app.c_str()), 0);
  EXPECT_STREQ(cv::TooltipText(1), "default");
  // This ini and the later one differ in the case of section and key and in line endings, and both
  // are read.
  Write("corvane.ini", "[Corvane]\r\nlanguage=2\r\n");
  EXPECT_EQ(cv::LoadLanguageStrings(app.c_str()), 2);
  EXPECT_STREQ(cv::TooltipText(1), "spanish");
  // English has no file here: the table stays as it was.
  Write("corvane.ini", "[corvane]\nLanguage=1\n");
  // The configured language is returned even though its file could not be loaded.
  EXPECT_EQ(cv::LoadLanguageStrings(app.c_str()), 1);
  EXPECT_STREQ(cv::TooltipText(1), "spanish");
  // An unset variable is unset again rather than left empty. The checks above are all EXPECT,
  // since a failing ASSERT would return before this point and leave the variable changed for later
  // tests.
  if (user)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
