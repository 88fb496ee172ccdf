#include "platform/safe_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/tests/file_size_limit.h"
#include "scratch_folder_test.h"

namespace fs = std::filesystem;

namespace {

class SafeFilesTest : public cv_test::ScratchFolderTest {
 protected:
  static bool Write(const std::string& target, const std::string& text) {
    cv::ReplacingFile out(target);
    std::FILE* f = out.Open();
    if (!f) return false;
    return out.Commit(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  }
};

TEST_F(SafeFilesTest, ReplacesTheFileKeepingItsPermissions) {
  const std::string a = PathOf("a.bin");
  Spit(a, "old");
  ::chmod(a.c_str(), 0640);
  ASSERT_TRUE(Write(a, "new contents"));
  EXPECT_EQ(Slurp(a), "new contents");
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(fs::exists(a + ".part"));
}

TEST_F(SafeFilesTest, AFailedOrAbandonedWriteLeavesThePreviousFile) {
  const std::string a = PathOf("a.bin");
  Spit(a, "previous");
  {
    cv_test::FileSizeLimit limit(1000);
    EXPECT_FALSE(Write(a, std::string(5000, 'x')));  // the disk fills part-way
  }
  EXPECT_EQ(Slurp(a), "previous");
  EXPECT_FALSE(fs::exists(a + ".part"));
  {
    cv::ReplacingFile out(a);
    ASSERT_NE(out.Open(), nullptr);
    std::fputs("half", out.file());
  }  // dropped without Commit
  EXPECT_EQ(Slurp(a), "previous");
  EXPECT_FALSE(fs::exists(a + ".part"));
  {
    cv::ReplacingFile out(a);
    ASSERT_NE(out.Open(), nullptr);
    EXPECT_FALSE(out.Commit(false));  // the writer saw a fault of its own
  }
  EXPECT_EQ(Slurp(a), "previous");
  EXPECT_FALSE(Write(PathOf("missing/a.bin"), "x"));
  // A device is written as it is, never replaced by a file.
  EXPECT_FALSE(Write("/dev/full", "x"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_FALSE(Write(dir_.string(), "x"));
  EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(SafeFilesTest, ALinkIsWrittenThroughAndLeftoversAreCleared) {
  fs::create_directories(dir_ / "real");
  const std::string real = PathOf("real/scene.cvn"), link = PathOf("scene.cvn");
  Spit(real, "v1");
  fs::create_symlink(real, link);
  Spit(link + ".part", "crash leftover");
  Spit(real + ".part", "crash leftover");
  ASSERT_TRUE(Write(link, "v2"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(real), "v2");
  EXPECT_FALSE(fs::exists(link + ".part"));
  EXPECT_FALSE(fs::exists(real + ".part"));
}

TEST_F(SafeFilesTest, TwoWritersOfOneFileAtOnceEachWriteWholeFiles) {
  const std::string a = PathOf("shared.ini");
  cv::ReplacingFile first(a), second(a);
  std::FILE* f1 = first.Open();
  ASSERT_NE(f1, nullptr);
  std::fputs("one", f1);
  std::FILE* f2 = second.Open();  // the first's part file is in use: not taken
  ASSERT_NE(f2, nullptr);
  EXPECT_NE(second.TempPath(), first.TempPath());
  std::fputs("two", f2);
  ASSERT_TRUE(second.Commit());
  EXPECT_EQ(Slurp(a), "two");
  ASSERT_TRUE(first.Commit());
  EXPECT_EQ(Slurp(a), "one");
  EXPECT_FALSE(fs::exists(a + ".part"));
}

TEST_F(SafeFilesTest, APlantedLinkAtThePartNameIsNotWrittenThrough) {
  const std::string a = PathOf("a.bin"), victim = PathOf("victim");
  Spit(victim, "keep");
  fs::create_symlink(victim, a + ".part");
  ASSERT_TRUE(Write(a, "mine"));
  EXPECT_EQ(Slurp(victim), "keep");
  EXPECT_EQ(Slurp(a), "mine");
}

TEST_F(SafeFilesTest, ReadersRefuseWhatIsNotARegularFile) {
  const std::string a = PathOf("a.bin");
  Spit(a, "x");
  std::FILE* f = cv::OpenForReading(a.c_str());
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(cv::IsRegularFile(a.c_str()));
  errno = 0;
  EXPECT_EQ(cv::OpenForReading(dir_.c_str()), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(cv::OpenForReading("/dev/null"), nullptr);
  const std::string pipe = PathOf("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(cv::OpenForReading(pipe.c_str()), nullptr);  // refused at once, not waited on
  EXPECT_EQ(cv::OpenForReading(PathOf("missing").c_str()), nullptr);
  EXPECT_EQ(cv::OpenForReading(""), nullptr);
  EXPECT_FALSE(cv::IsRegularFile(dir_.c_str()));
}

}  // namespace
