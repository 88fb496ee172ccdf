#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every argument reaches the program exactly as given: nothing is split at
// blanks, unquoted, expanded or taken as a command separator.
TEST(SpawnTest, ArgumentsArriveUntouched) {
  std::string out = (fs::temp_directory_path() / ("cv_spawn_" + std::to_string(getpid()))).string();
  std::vector<std::string> args = {"printf", "[%s]\\n", "two words", "\"quoted\"", "it's",
                                   "$HOME", "a;echo injected", "`id`", "*", ""};
  cv::SpawnOptions options;
  options.stdout_file = out;
  ASSERT_EQ(cv::RunProgram(args, options), 0);
  EXPECT_EQ(Slurp(out),
            "[two words]\n[\"quoted\"]\n[it's]\n[$HOME]\n[a;echo injected]\n[`id`]\n[*]\n[]\n");
  fs::remove(out);
}

TEST(SpawnTest, ExitStatusAndFailures) {
  EXPECT_EQ(cv::RunProgram({"true"}), 0);
  EXPECT_EQ(cv::RunProgram({"false"}), 1);
  EXPECT_EQ(cv::RunProgram({"/bin/sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(cv::RunProgram({"cv-no-such-program-xyz"}), -1);
  EXPECT_EQ(cv::RunProgram({}), -1);
  // Without the PATH search a bare name is not found.
  cv::SpawnOptions no_search;
  no_search.search_path = false;
  EXPECT_EQ(cv::RunProgram({"true"}, no_search), -1);
  EXPECT_EQ(cv::WaitChild(-1), -1);
}

}  // namespace
