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

// The child's environment, folder and streams as the options give them.
TEST(SpawnTest, EnvironmentFolderAndStreams) {
  const fs::path dir = fs::temp_directory_path() / ("cv_spawn_env_" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("CV_SPAWN_KEPT", "kept", 1);
  setenv("CV_SPAWN_GONE", "gone", 1);
  setenv("CV_SPAWN_SET", "old", 1);
  cv::SpawnOptions options;
  options.working_dir = dir.string();
  options.stdout_file = "out.txt";  // in the working folder
  options.stderr_file = "out.txt";  // both streams, in order
  options.unset_env = {"CV_SPAWN_GONE"};
  options.set_env = {"CV_SPAWN_SET=new", "CV_SPAWN_ADDED=added"};
  ASSERT_EQ(cv::RunProgram({"/bin/sh", "-c",
                            "echo \"$CV_SPAWN_KEPT ${CV_SPAWN_GONE-unset} $CV_SPAWN_SET $CV_SPAWN_ADDED\"; "
                            "echo err >&2; env | grep -c '^CV_SPAWN_SET='; pwd"},
                           options),
            0);
  EXPECT_EQ(Slurp((dir / "out.txt").string()),
            "kept unset new added\nerr\n1\n" + fs::canonical(dir).string() + "\n");
  // From an empty environment: only what is set.
  cv::SpawnOptions bare;
  bare.clear_env = true;
  bare.set_env = {"ONLY=1"};
  bare.stdout_file = (dir / "env.txt").string();
  ASSERT_EQ(cv::RunProgram({"/usr/bin/env"}, bare), 0);
  EXPECT_EQ(Slurp(bare.stdout_file), "ONLY=1\n");
  unsetenv("CV_SPAWN_KEPT");
  unsetenv("CV_SPAWN_GONE");
  unsetenv("CV_SPAWN_SET");
  fs::remove_all(dir);
}

// A child still running at the time limit is killed and said to be; one
// that ends in time gives its status and its peak memory.
TEST(SpawnTest, TimeLimit) {
  cv::SpawnOptions options;
  options.time_limit_s = 1;
  const cv::ChildResult hung = cv::RunChild({"sleep", "30"}, options);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.status, 128 + 9);
  const cv::ChildResult quick = cv::RunChild({"/bin/sh", "-c", "exit 3"}, options);
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.status, 3);
  EXPECT_GT(quick.peak_kb, 0);
  EXPECT_EQ(cv::RunChild({"cv-no-such-program-xyz"}, options).status, -1);
}

}  // namespace
