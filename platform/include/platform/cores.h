#pragma once
// How many cores the process may use. Render-farm nodes share a machine by
// CPU affinity and by control-group quotas, so the machine's processor count
// is not what a job gets.

#include <string>

namespace cv {

// The processors of the process's affinity mask, capped by the CPU quota of
// its control group and of every group above it (rounded up to whole
// cores); at least 1.
int UsableCores();

// The tightest CPU quota, in whole cores rounded up, of the control groups
// the process belongs to (cgroup v2 "cpu.max", v1 "cpu.cfs_quota_us" over
// "cpu.cfs_period_us"); 0 when no group limits it. The files
// "/proc/self/cgroup", "/proc/self/mountinfo" and the groups' folders are read
// under `root` ("" on a running system, a fake tree in tests).
int CgroupCoreLimit(const std::string& root = "");

}  // namespace cv
