#include "dispatcher/worker.h"

#include "dispatcher/binary_file.h"
#include "dispatcher/frame_files.h"

#include <cstdio>
#include <random>
#include <vector>

namespace {

// Task ids name a run's markers on the workers. They start from a random
// base in every dispatcher run, so that a marker left by an earlier run (or
// by another user's dispatcher) never carries a task id of this one.
int32_t FirstTaskId() {
  std::random_device source;
  return static_cast<int32_t>(std::uniform_int_distribution<int32_t>(1 << 20, 1 << 30)(source));
}

int32_t task_counter = FirstTaskId();

// Run on the worker by sh with the process id and the task id as $1 and $2:
// kills the process only while it is still the run that was started, one
// whose arguments hold "-tid" and this task id (a process id may have been
// given to another program since).
constexpr const char* kKillScript =
    "tr '\\000' '\\n' </proc/\"$1\"/cmdline 2>/dev/null | "
    "awk -v t=\"$2\" 'p && $0 == t { f = 1 } { p = ($0 == \"-tid\") } END { exit !f }' && kill \"$1\"";

}  // namespace

const char* const Worker::kDefaultProgramPath = "/opt/Brevant/Corvane 2/corvane";

Worker::Worker() : task_id(task_counter++) {}

void Worker::Reset() {
  first = 0;
  last = 0;
  done = 0;
  scene_path.clear();
  state = Waiting;
  has_range = false;
  program_path = kDefaultProgramPath;
}

std::vector<std::string> Worker::LaunchArgs() const {
  return cv::RemoteShellArgs(machine, {program_path, "-auto", "-tid", std::to_string(task_id), "-mesh",
                                       "-play", std::to_string(first + done), std::to_string(last),
                                       scene_path});
}

std::vector<std::string> Worker::KillCommand(int32_t pid) const {
  return {"sh", "-c", kKillScript, "kill", std::to_string(pid), std::to_string(task_id)};
}

std::vector<std::string> Worker::KillArgs(int32_t pid) const { return cv::RemoteShellArgs(machine, KillCommand(pid)); }

int32_t Worker::Launch() {
  // A client still running from an earlier launch keeps running; it is only
  // no longer this worker's.
  process_.Abandon();
  if (!cv::IsValidHostName(machine)) return kLaunchFailure;
  if (!process_.Start(LaunchArgs())) return kLaunchFailure;
  state = Working;
  return 0;
}

std::string Worker::MarkerPath(int32_t* pid) const {
  const std::string folder = cv::FolderOfPath(scene_path);
  if (folder.empty()) return {};
  std::vector<std::string> names;
  ListFilesContaining(folder, ".run", names);
  for (const std::string& name : names) {
    const std::string path = cv::PathInFolder(folder, name);
    BinaryFile marker;
    marker.Open(path, BinaryFile::kRead);
    if (marker.failed()) continue;
    const int32_t marker_pid = marker.ReadInt();
    const int32_t marker_tid = marker.ReadInt();
    const bool whole = !marker.failed();
    marker.Close();
    if (whole && marker_tid == task_id) {
      if (pid) *pid = marker_pid;
      return path;
    }
  }
  return {};
}

int32_t Worker::FindMarker() const {
  int32_t pid = -1;
  MarkerPath(&pid);
  return pid;
}

void Worker::DeleteMarker() const {
  const std::string path = MarkerPath(nullptr);
  if (!path.empty()) std::remove(path.c_str());
}

int32_t Worker::Kill() {
  const int32_t pid = FindMarker();
  // Without a marker there is nothing to name: "kill -1" would end every
  // process of the user on the worker, and 0 its whole process group.
  if (pid > 0 && cv::IsValidHostName(machine)) {
    cv::ChildProcess killer;
    if (killer.Start(KillArgs(pid)) && !killer.WaitFor(kill_wait_ms)) killer.Abandon();
  }
  process_.Terminate();
  state = Waiting;
  return 0;
}
