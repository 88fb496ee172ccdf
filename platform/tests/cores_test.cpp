// Cores a process may use: affinity and the control groups' CPU quotas, read
// from fake /proc and /sys trees.

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/cores.h"
#include "scratch_folder_test.h"

namespace {

namespace fs = std::filesystem;

// Checks core counting in two ways. The table test writes small proc and sys trees into the
// scratch folder and hands that folder to CgroupCoreLimit as the root, so the quotas come from the
// table. The affinity test works on the live thread instead: it narrows the mask, calls
// UsableCores and puts the mask back. Tree only adds or overwrites files, so the folder has to be
// emptied between rows.
class CoresTest : public cv_test::ScratchFolderTest {
 protected:
  // Writes every file of a fake tree, paths relative to the scratch folder.
  void Tree(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) {
      const fs::path full = dir_ / path;
      fs::create_directories(full.parent_path());
      Spit(full.string(), text);
    }
  }
  int Limit() const { return cv::CgroupCoreLimit(dir_.string()); }
};

// In a mountinfo line the fourth field is the mounted root within its file system, the fifth is
// the mount point, and the type follows the lone dash.
const char kV2Mount[] = "30 1 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const char kV1Mount[] = "31 1 0:27 / /sys/fs/cgroup/cpu,cpuacct rw shared:5 - cgroup cgroup rw,cpu,cpuacct\n";

TEST_F(CoresTest, QuotasOfTheGroupAndItsParentsCapTheCount) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    int cores;
  };
  // The expected count is quota over period, rounded up, with 0 for no limit, and the tightest
  // level wins. In the hybrid row v1 gives 600000/100000 = 6 and v2 gives 2.5, rounded up to 3, so
  // 3 is expected. A v1 quota of -1 means none, and \040 is mountinfo's octal escape for a blank.
  const Case cases[] = {
      {"v2 without a limit",
       {{"proc/self/cgroup", "0::/farm/job\n"}, {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/farm/job/cpu.max", "max 100000\n"}},
       0},
      {"v2 quota of one and a half cores, rounded up",
       {{"proc/self/cgroup", "0::/farm/job\n"}, {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/farm/job/cpu.max", "150000 100000\n"}},
       2},
      {"v2 parent tighter than the group",
       {{"proc/self/cgroup", "0::/farm/job\n"}, {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/farm/job/cpu.max", "800000 100000\n"},
        {"sys/fs/cgroup/farm/cpu.max", "300000 100000\n"}},
       3},
      {"v2 in a namespace: the group lies above the mount's root",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", "30 1 0:26 /kubepods/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2},
      {"v1 cpu controller",
       {{"proc/self/cgroup", "4:memory:/job\n3:cpu,cpuacct:/job\n"}, {"proc/self/mountinfo", kV1Mount},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "400000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       4},
      {"v1 without a quota",
       {{"proc/self/cgroup", "3:cpu,cpuacct:/job\n"}, {"proc/self/mountinfo", kV1Mount},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"hybrid: the tighter of v1 and v2",
       {{"proc/self/cgroup", "3:cpu,cpuacct:/job\n0::/job\n"},
        {"proc/self/mountinfo", std::string(kV1Mount) + kV2Mount},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "600000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/job/cpu.max", "250000 100000\n"}},
       3},
      {"mount point with a blank",
       {{"proc/self/cgroup", "0::/job\n"},
        {"proc/self/mountinfo", "30 1 0:26 / /sys/fs/my\\040groups rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/my groups/job/cpu.max", "100000 100000\n"}},
       1},
      {"damaged files", {{"proc/self/cgroup", "garbage\n0::\n"}, {"proc/self/mountinfo", "1 2 3\n - \n"}}, 0},
      {"nothing to read", {}, 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Tree(c.files);
    EXPECT_EQ(Limit(), c.cores) << c.what;
  }
}

TEST(UsableCoresTest, FollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // Picks a CPU already in the mask: CPU 0 may lie outside it, and a mask holding no permitted CPU
  // is refused.
  int first = -1;
  for (int i = 0; i < CPU_SETSIZE && first < 0; ++i)
    if (CPU_ISSET(i, &saved)) first = i;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int cores = cv::UsableCores();
  // Restored before the checks, because the last two need the full mask and later tests on this
  // thread would otherwise keep the narrow one.
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(cores, 1);
  // These are bounds, not an exact count: with 8 CPUs in the mask, a result of 2 passes too.
  EXPECT_GE(cv::UsableCores(), 1);
  EXPECT_LE(cv::UsableCores(), CPU_COUNT(&saved));
}

}  // namespace
