#include "platform/safe_files.h"
#include "platform/carried_output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <functional>
#include <random>
#include <thread>

#include "platform/tests/file_size_limit.h"
#include "platform/tests/part_swapper.h"
#include "scratch_folder_test.h"

namespace fs = std::filesystem;

namespace {

class SafeFilesTest : public cv_test::ScratchFolderTest {
 protected:
  static bool Write(const std::string& target, const std::string& text,
                    cv::FileOwner owner = cv::FileOwner::kRun) {
    cv::ReplacingFile out(target, owner);
    std::FILE* f = out.Open();
    if (!f) return false;
    return out.Commit(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  }
};

// A replaced file keeps its ordinary permissions, but a planted file's
// set-id, sticky and world-write bits never reach the output.
TEST_F(SafeFilesTest, ReplacesTheFileKeepingItsOrdinaryPermissions) {
  const struct {
    mode_t planted, kept;
  } cases[] = {{0640, 0640}, {0755, 0755}, {06777, 0775}, {04755, 0755}, {02750, 0750}, {01777, 0775}, {0666, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    const std::string a = PathOf("a.bin");
    fs::remove(a);
    Spit(a, "old");
    ASSERT_EQ(::chmod(a.c_str(), c.planted), 0);
    ASSERT_TRUE(Write(a, "new contents"));
    EXPECT_EQ(Slurp(a), "new contents");
    struct stat st;
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.kept);
    EXPECT_FALSE(fs::exists(a + ".part"));
  }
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
  // A user's device is written as it is, never replaced by a file.
  EXPECT_FALSE(Write("/dev/full", "x", cv::FileOwner::kUser));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_FALSE(Write(dir_.string(), "x", cv::FileOwner::kUser));
  EXPECT_TRUE(fs::is_directory(dir_));
  // So is a user's named pipe, but only while something reads it: with no
  // reader the save fails at once (the program's exit, saving its settings
  // into a pipe in their place, waited for good).
  const std::string pipe = PathOf("pipe.ini");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto unreadable = std::async(std::launch::async, [&] { return Write(pipe, "x", cv::FileOwner::kUser); });
  if (unreadable.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the save waited for a reader";
    const int late = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    unreadable.wait();
    ::close(late);
  }
  EXPECT_FALSE(unreadable.get());
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(Write(pipe, "settings", cv::FileOwner::kUser));
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_STREQ(got, "settings");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(SafeFilesTest, TheUsersOwnLinkIsWrittenThroughAndLeftoversAreCleared) {
  fs::create_directories(dir_ / "real");
  const std::string real = PathOf("real/scene.cvn"), link = PathOf("scene.cvn");
  Spit(real, "v1");
  fs::create_symlink(real, link);
  Spit(link + ".part", "crash leftover");
  Spit(real + ".part", "crash leftover");
  ASSERT_TRUE(Write(link, "v2", cv::FileOwner::kUser));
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
  int parts = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    parts += e.path().filename().string().starts_with("shared.ini.part");
  EXPECT_EQ(parts, 2) << "each writer has a part file of its own";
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

// Someone who may write the folder can take the part file's name over while
// the file is written (the part renamed away, something else put in its
// place). Both roads a writer takes (the stream of the file, a stream of its
// own) then fail the write: nothing but the file written is ever put in
// place, nothing the name leads to is opened, and the target stays.
TEST_F(SafeFilesTest, APartFileTakenOverWhileWrittenIsNeverPutInPlace) {
  const std::string victim = PathOf("victim"), a = PathOf("a.bin"), part = a + ".part";
  enum Swap { kLinkToFile, kLinkToFolder, kPipe, kFolder, kFileOfItsOwn };
  for (const Swap swap : {kLinkToFile, kLinkToFolder, kPipe, kFolder, kFileOfItsOwn}) {
    for (const bool own_stream : {false, true}) {
      SCOPED_TRACE(testing::Message() << "swap " << swap << (own_stream ? ", own stream" : ", its stream"));
      Spit(victim, "keep");
      Spit(a, "previous");
      errno = 0;
      {
        cv::ReplacingFile out(a);
        std::FILE* f = own_stream ? out.OpenOwnStream() : out.Open();
        ASSERT_NE(f, nullptr);
        std::fputs("mine", f);
        std::fflush(f);
        ASSERT_EQ(::rename(part.c_str(), PathOf("taken").c_str()), 0);
        switch (swap) {
          case kLinkToFile: fs::create_symlink(victim, part); break;
          case kLinkToFolder: fs::create_directory_symlink(dir_, part); break;
          case kPipe: ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); break;
          case kFolder: fs::create_directory(part); break;
          case kFileOfItsOwn: Spit(part, "theirs"); break;
        }
        const bool ok = own_stream ? out.CommitClosed(std::fclose(f) == 0) : out.Commit();
        EXPECT_FALSE(ok);
        EXPECT_EQ(errno, ESTALE);
      }
      // (A pipe in the target's place would hold a read of it.)
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(a)));
      EXPECT_EQ(Slurp(a), "previous");
      EXPECT_EQ(Slurp(victim), "keep");
      EXPECT_EQ(Slurp(PathOf("taken")), "mine") << "the file written was never touched by name";
      fs::remove_all(part);
      fs::remove(PathOf("taken"));
    }
  }
  // What stands at the target's own name while the file is written: a link
  // or a pipe is replaced by the file, a folder fails the write.
  for (const int plant : {0, 1, 2}) {
    SCOPED_TRACE(plant);
    fs::remove_all(a);
    cv::ReplacingFile out(a);
    std::FILE* f = out.Open();
    ASSERT_NE(f, nullptr);
    std::fputs("mine", f);
    if (plant == 0) fs::create_symlink(victim, a);
    if (plant == 1) {
      ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0);
    }
    if (plant == 2) fs::create_directory(a);
    EXPECT_EQ(out.Commit(), plant != 2);
    if (plant != 2) {
      EXPECT_EQ(Slurp(a), "mine");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(a)));
    }
    EXPECT_EQ(Slurp(victim), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
  }
}

// The same race as it falls: a watcher takes part files' names over (and
// plants at final names not there yet) while files are written and written
// again, by both roads. A write that reports success leaves its own bytes as
// a regular file in place; one that fails says why; nothing outside is ever
// written or made. CI runs a few seeds; CV_PART_RACE_SEEDS=<n> runs n more.
TEST_F(SafeFilesTest, AWatcherSwappingPartFilesNeverGetsAWriteThroughOrLostFile) {
  int seeds = 3;
  if (const char* more = std::getenv("CV_PART_RACE_SEEDS"); more && *more) seeds = std::atoi(more);
  int failed_writes = 0, swaps = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const fs::path outside = dir_ / ("outside" + std::to_string(seed)), folder = dir_ / ("out" + std::to_string(seed));
    fs::create_directories(outside);
    fs::create_directories(folder);
    const std::string victim = (outside / "victim").string();
    Spit(victim, "keep");
    cv_test::PartSwapper swapper({folder.string()}, victim, outside.string(), seed);
    std::mt19937 rng(seed * 7919u);
    for (int i = 0; i < 150; ++i) {
      const std::string target = (folder / ("frame" + std::to_string(rng() % 40) + ".bin")).string();
      const std::string bytes(1 + rng() % 40000, static_cast<char>('a' + i % 26));
      cv::ReplacingFile out(target);
      const bool own_stream = rng() % 2;
      std::FILE* f = own_stream ? out.OpenOwnStream() : out.Open();
      if (!f) {
        // Refused: a pipe or folder planted at the final name.
        EXPECT_TRUE(errno == EISDIR || errno == EINVAL) << target << ": " << errno;
        continue;
      }
      const bool put = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      // Now and then the writer is slow, as a large file is: the watcher
      // is surely in before the file is put in place.
      if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300 + rng() % 700));
      errno = 0;
      const bool ok = own_stream ? out.CommitClosed(std::fclose(f) == 0 && put) : out.Commit(put);
      if (ok) {
        const bool regular = fs::is_regular_file(fs::symlink_status(target));
        EXPECT_TRUE(regular) << target;
        if (regular) {
          EXPECT_EQ(Slurp(target), bytes) << target;
        }
      } else {
        ++failed_writes;
        EXPECT_TRUE(errno == ESTALE || errno == EISDIR) << target << ": " << errno;
      }
    }
    swapper.Stop();
    swaps += swapper.part_swaps();
    EXPECT_EQ(Slurp(victim), "keep");
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(outside)) made.push_back(e.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{"victim"});
  }
  EXPECT_GT(swaps, 0) << "the watcher never got in";
  EXPECT_GT(failed_writes, 0) << "no swap ever reached a write";
}

// What may stand where a run's output goes: a link is replaced by the file
// (what it names never opened), anything else that is no writable regular
// file is refused at once (a pipe is never waited on), and outside the
// place nothing changes.
TEST_F(SafeFilesTest, ARunsOutputIsOnlyEverARegularFileInItsPlace) {
  fs::create_directories(dir_ / "outside");
  const std::string outside_file = PathOf("outside/victim"), outside_folder = PathOf("outside");
  enum Plant { kNothing, kLinkToFile, kLinkToFolder, kDanglingLink, kPipe, kFolder, kReadOnly, kHardLink };
  struct Case {
    const char* what;
    Plant plant;
    int refusal;  // 0: written, the file then regular
  };
  const Case cases[] = {
      {"nothing", kNothing, 0},
      {"a link to a file outside", kLinkToFile, 0},
      {"a link to a folder outside", kLinkToFolder, 0},
      {"a link that leads nowhere", kDanglingLink, 0},
      {"a named pipe", kPipe, EINVAL},
      {"a folder", kFolder, EISDIR},
      {"a read-only file", kReadOnly, EACCES},
      {"a second name of a file outside", kHardLink, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spit(outside_file, "keep");
    const std::string out = PathOf("frame00001.bin");
    fs::remove_all(out);
    switch (c.plant) {
      case kNothing: break;
      case kLinkToFile: fs::create_symlink(outside_file, out); break;
      case kLinkToFolder: fs::create_directory_symlink(outside_folder, out); break;
      case kDanglingLink: fs::create_symlink(PathOf("outside/new"), out); break;
      case kPipe: ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0); break;
      case kFolder: fs::create_directory(out); break;
      case kReadOnly:
        Spit(out, "mine");
        ::chmod(out.c_str(), 0444);
        break;
      case kHardLink: fs::create_hard_link(outside_file, out); break;
    }
    EXPECT_EQ(cv::OutputRefusal(out), c.refusal);
    errno = 0;
    EXPECT_EQ(Write(out, "frame"), c.refusal == 0);
    if (c.refusal == 0) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
      EXPECT_EQ(Slurp(out), "frame");
    } else {
      EXPECT_EQ(errno, c.refusal);
    }
    EXPECT_EQ(Slurp(outside_file), "keep");
    EXPECT_FALSE(fs::exists(PathOf("outside/new")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + ".part")));
    EXPECT_FALSE(fs::exists(PathOf("outside/victim.part")));
    ::chmod(out.c_str(), 0644);
  }
}

// A cache that grows in place is opened only as the regular file it is;
// whatever else stands there is left for the writer that replaces.
TEST_F(SafeFilesTest, AnOutputIsUpdatedInPlaceOnlyWhenItIsItsOwnRegularFile) {
  const std::string victim = PathOf("victim"), cache = PathOf("cache.sd");
  Spit(victim, "keep");
  struct Case {
    const char* what;
    std::function<void()> plant;
    int error;  // 0: opened
  };
  const Case cases[] = {
      {"its own file", [&] { Spit(cache, "0123"); }, 0},
      {"nothing", [] {}, ENOENT},
      {"a link", [&] { fs::create_symlink(victim, cache); }, ELOOP},
      {"a second name", [&] { fs::create_hard_link(victim, cache); }, EMLINK},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0); }, EINVAL},
      {"a read-only file", [&] { Spit(cache, "0123"); ::chmod(cache.c_str(), 0444); }, EACCES},
      // Bits a replaced output never takes over are not kept by growing the
      // file either (a process that may set any bit keeps them on writing).
      {"a set-id file", [&] { Spit(cache, "0123"); ::chmod(cache.c_str(), 06775); }, EPERM},
      {"a sticky file", [&] { Spit(cache, "0123"); ::chmod(cache.c_str(), 01664); }, EPERM},
      {"a world-writable file", [&] { Spit(cache, "0123"); ::chmod(cache.c_str(), 0666); }, EPERM},
      {"a group-writable file", [&] { Spit(cache, "0123"); ::chmod(cache.c_str(), 0775); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(cache);
    c.plant();
    errno = 0;
    std::FILE* f = cv::OpenOutputForUpdate(cache.c_str());
    EXPECT_EQ(f != nullptr, c.error == 0);
    if (f) {
      std::fseek(f, 2, SEEK_SET);
      std::fputs("x", f);
      std::fclose(f);
      EXPECT_EQ(Slurp(cache), "01x3") << "updated in place, not truncated";
    } else {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(Slurp(victim), "keep");
  }
}

// An output that could not be updated in place goes on in a copy of its
// own: what the old file holds is carried into the new one up to where the
// writer asks (the frames before the one written now), the other name of a
// file with two keeps its bytes, a link is replaced without its file being
// read, and a file the writer cannot go on from leaves the new one empty.
TEST_F(SafeFilesTest, AnOutputWrittenAfreshCarriesWhatItHeldOver) {
  const std::string cache = PathOf("cache.sd"), other = PathOf("snapshot.sd"), victim = PathOf("victim");
  Spit(victim, "outside");
  struct Case {
    const char* what;
    std::function<void()> plant;
    long carried;           // what the writer asks for
    std::string result;     // the new file after "XY" is written at byte 4
  };
  const std::string empty_then("\0\0\0\0XY", 6);
  const Case cases[] = {
      {"a second name", [&] { Spit(cache, "0123456789"); fs::create_hard_link(cache, other); }, 6, "0123XY"},
      {"all of it", [&] { Spit(cache, "0123456789"); }, 100, "0123XY6789"},
      {"none of it", [&] { Spit(cache, "0123456789"); }, 0, empty_then},
      {"a link", [&] { fs::create_symlink(victim, cache); }, 6, empty_then},
      {"nothing", [] {}, 6, empty_then},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(cache);
    fs::remove(other);
    c.plant();
    cv::ReplacingFile fresh(cache);
    std::FILE* f = fresh.Open();
    ASSERT_NE(f, nullptr);
    bool asked = false;
    const bool kept = cv::CarryOverOutput(cache.c_str(), f, [&](std::FILE* old) {
      asked = true;
      EXPECT_EQ(std::fgetc(old), '0') << "the old file, from its start";
      return c.carried;
    });
    EXPECT_EQ(kept, c.carried > 0 && std::string(c.what) != "a link" && std::string(c.what) != "nothing");
    EXPECT_EQ(asked, std::string(c.what) != "a link" && std::string(c.what) != "nothing") << "a link is never read";
    std::fseek(f, 4, SEEK_SET);
    std::fputs("XY", f);
    ASSERT_TRUE(fresh.Commit());
    EXPECT_EQ(Slurp(cache), c.result);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache)));
    if (fs::exists(other)) {
      EXPECT_EQ(Slurp(other), "0123456789") << "the other name keeps its bytes";
    }
    EXPECT_EQ(Slurp(victim), "outside");
  }
}

// The program's rule keeps a run's outputs in allowed folders, also when a
// link leads there: nothing is made in a refused folder.
TEST_F(SafeFilesTest, AFolderTheRuleRefusesTakesNoOutput) {
  static std::string refused;
  refused = PathOf("elsewhere");
  fs::create_directories(refused);
  cv::SetOutputFolderRule([](const std::string& folder) { return folder != refused; });
  const std::string out = refused + "/a.bin";
  errno = 0;
  EXPECT_FALSE(Write(out, "x"));
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(cv::OpenOutputForUpdate(out.c_str()), nullptr);
  EXPECT_TRUE(fs::is_empty(refused));
  EXPECT_TRUE(Write(PathOf("a.bin"), "x"));
  EXPECT_TRUE(Write(out, "x", cv::FileOwner::kUser)) << "a file the user names is theirs to place";
  cv::SetOutputFolderRule(nullptr);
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
  // A run's own output read back: its own file, never a link's.
  const std::string link = PathOf("link");
  fs::create_symlink(a, link);
  f = cv::OpenForReading(link.c_str());
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(cv::OpenOutputForReading(link.c_str()), nullptr);
  EXPECT_EQ(cv::OpenOutputForReading(pipe.c_str()), nullptr);
  f = cv::OpenOutputForReading(a.c_str());
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

}  // namespace
