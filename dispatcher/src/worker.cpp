#include "dispatcher/worker.h"

#include "dispatcher/binary_file.h"
#include "dispatcher/frame_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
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

// Run on the worker by sh with the process id (-1 when no marker gave one)
// and the task id as $1 and $2. A run is a process whose arguments hold
// "-tid" and this task id: a known process id is killed only while it is
// still that run (the id may have been given to another program since);
// without one, every process of the run is looked for and killed, so that a
// run stopped before it wrote its marker ends all the same. It holds no '!':
// the command reaches a csh-family login shell as it stands.
constexpr const char* kKillScript =
    "run() { { tr '\\000' '\\n' <\"/proc/$1/cmdline\"; } 2>/dev/null | "
    "awk -v t=\"$2\" 'p && $0 == t { f = 1 } { p = ($0 == \"-tid\") } END { exit f ? 0 : 1 }'; }; "
    "if [ \"$1\" -gt 0 ]; then run \"$1\" \"$2\" && kill \"$1\"; exit; fi; "
    "s=1; for f in $(grep -lzx -e \"$2\" /proc/[0-9]*/cmdline 2>/dev/null); do p=${f#/proc/}; p=${p%/cmdline}; "
    "[ \"$p\" -ne $$ ] && run \"$p\" \"$2\" && kill \"$p\" 2>/dev/null && s=0; done; exit $s";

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
  launch_first = 0;
  finished = false;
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
  // The remote run's log lines come back on the client's standard error; the
  // last one says why a run failed.
  if (client_log_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = (tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/cvdispatch-log-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) {
      ::close(fd);
      client_log_ = path;
    }
  }
  if (!process_.Start(LaunchArgs(), client_log_)) return kLaunchFailure;
  launch_first = first + done;
  finished = false;
  failure.clear();
  state = Working;
  return 0;
}

bool Worker::ClientEnded(int* status) {
  if (state != Working || !process_.started() || !process_.Poll()) return false;
  if (status) *status = process_.exit_status();
  return true;
}

std::string Worker::LastLogLine() const {
  std::ifstream in(client_log_, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // Only the end of the log matters: a long run may have written a lot.
  in.seekg(std::max<std::streamoff>(0, std::streamoff(in.tellg()) - 4096));
  std::string last;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) last = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
  }
  return last;
}

std::optional<int64_t> Worker::FirstSavedMeshNumber(const std::string& stem) const {
  if (client_log_.empty()) return std::nullopt;
  std::ifstream in(client_log_, std::ios::binary);
  // The main program's log line of a file it wrote: "... Save: <path>".
  const std::string marker = "Save: ", folder = "/meshes/" + stem;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const std::size_t at = line.find(marker);
    if (at == std::string::npos || !line.ends_with(".bin")) continue;
    const std::string path = line.substr(at + marker.size());
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::optional<int64_t> number = cv::FrameNumberOf(name, stem);
    if (!number) continue;
    const std::size_t tail = name.size() - stem.size();  // the number and ".bin"
    if (path.size() < folder.size() + tail ||
        path.compare(path.size() - tail - folder.size(), folder.size(), folder) != 0)
      continue;
    return number;
  }
  return std::nullopt;
}

void Worker::RemoveClientLog() {
  if (!client_log_.empty()) std::remove(client_log_.c_str());
  client_log_.clear();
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

void Worker::SendKill(int32_t pid) const {
  if (!cv::IsValidHostName(machine)) return;
  cv::ChildProcess killer;
  if (killer.Start(KillArgs(pid)) && !killer.WaitFor(kill_wait_ms)) killer.Abandon();
}

int32_t Worker::Kill() {
  // Without a marker the run is found by its task id on the worker ("kill
  // -1" would end every process of the user there).
  const int32_t pid = FindMarker();
  SendKill(pid > 0 ? pid : -1);
  process_.Terminate();
  // A run that had not started yet may have started from the client in the
  // meantime; with the client gone, no other can.
  if (pid <= 0) SendKill(-1);
  state = Waiting;
  return 0;
}
