/*
 * Works out how many cores the process may use by taking the smaller of its affinity count and its
 * control-group CPU quota. The quota search first reads the process's group paths, then finds
 * where the v2 and v1 hierarchies are mounted, and joins the two into folders whose limit files
 * are read from the group up to the mount point. Throughout, 0 means "no limit", so an unreadable
 * or malformed file never lowers the result.
 */
#include "platform/cores.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace cv {

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes blanks and other awkward bytes of a path as "\ooo".
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bound leaves room for three digits after the backslash; "\040" becomes character 32, a
    // blank, and anything shorter is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Compares whole comma-separated entries, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool HasWord(const std::string& list, const std::string& word) {
  std::istringstream in(list);
  for (std::string w; std::getline(in, w, ',');)
    if (w == word) return true;
  return false;
}

struct Hierarchy {
  std::string group;  // the process's group, as /proc/self/cgroup names it
  std::string mount_root, mount_point;
  bool found_group = false, mounted = false;
};

// Whole cores of a quota over a period, rounded up; 0 for no limit.
int CoresOf(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // A quota of 150000 over 100000 gives 249999 / 100000 = 2 cores. The cap keeps the narrowing to
  // int in range.
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

int ReadLimit(const std::string& folder, bool v2) {
  if (v2) {
    std::ifstream in(folder + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max") return 0;
    try {
      // The quota is read as text because it may be the word "max"; text that is no number, or too
      // large a one, throws and counts as no limit.
      return CoresOf(std::stoll(quota), period);
    } catch (...) {
      return 0;
    }
  }
  long long quota = 0, period = 0;
  std::ifstream q(folder + "/cpu.cfs_quota_us"), p(folder + "/cpu.cfs_period_us");
  if (!(q >> quota) || !(p >> period)) return 0;
  return CoresOf(quota, period);
}

// The tightest limit from the process's group up to the hierarchy's top.
int HierarchyLimit(const std::string& root, const Hierarchy& h, bool v2) {
  if (!h.found_group || !h.mounted) return 0;
  // Inside a namespace the group may lie above the mount's root: then the
  // mount itself is the process's group.
  std::string below;
  if (h.mount_root == "/") below = h.group;
  else if (h.group.compare(0, h.mount_root.size(), h.mount_root) == 0) below = h.group.substr(h.mount_root.size());
  std::string folder = root + h.mount_point;
  while (!below.empty() && below.back() == '/') below.pop_back();
  int limit = 0;
  // For "/a/b" this reads "/a/b", "/a" and then the mount point itself, since a parent's quota
  // also binds its children.
  for (;;) {
    const int here = ReadLimit(folder + below, v2);
    if (here > 0) limit = limit ? std::min(limit, here) : here;
    const std::size_t slash = below.rfind('/');
    if (below.empty() || slash == std::string::npos) break;
    below.erase(slash);
  }
  return limit;
}

}  // namespace

int CgroupCoreLimit(const std::string& root) {
  Hierarchy v1, v2;
  std::ifstream groups(root + "/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) {
      v2.group = path;
      v2.found_group = true;
    } else if (HasWord(controllers, "cpu")) {
      v1.group = path;
      v1.found_group = true;
    }
  }
  std::ifstream mounts(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    const std::vector<std::string> w = Words(line);
    const auto dash = std::find(w.begin(), w.end(), "-");
    // The number of optional fields before "-" varies, so type and options are found from the
    // dash; the size checks keep w[4] and dash[3] in range.
    if (w.size() < 5 || dash == w.end() || w.end() - dash < 4) continue;
    const std::string& type = dash[1];
    const std::string& options = dash[3];
    Hierarchy* h = type == "cgroup2" ? &v2 : (type == "cgroup" && HasWord(options, "cpu")) ? &v1 : nullptr;
    if (!h || h->mounted) continue;
    // Unescaped only after the split, so an escaped blank cannot break a path into two words.
    h->mount_root = Unescape(w[3]);
    h->mount_point = Unescape(w[4]);
    h->mounted = true;
  }
  const int a = HierarchyLimit(root, v2, true), b = HierarchyLimit(root, v1, false);
  // When either limit is 0, max picks the other one, or 0 if both are.
  return a && b ? std::min(a, b) : std::max(a, b);
}

int UsableCores() {
  int cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = 1;
  const int quota = CgroupCoreLimit();
  return quota > 0 ? std::min(cores, quota) : cores;
}

}  // namespace cv
