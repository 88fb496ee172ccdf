#pragma once
// One worker machine of the mesh dispatcher: its range of frames, its run
// state and the remote run that meshes them.

#include "dispatcher/remote.h"

#include <cstdint>
#include <optional>
#include <string>

// Failed: the worker's last remote run ended before its frames were all
// meshed, or ended with an error; its frames not counted are left to run
// again.
enum WorkerState : int16_t { Waiting = 1, Working = 2, Paused = 3, Failed = 4 };

class Worker {
 public:
  // Result of a launch that could not start the client (0x80010000).
  static constexpr int32_t kLaunchFailure = static_cast<int32_t>(0x80010000u);
  // Where the main program lives on a worker unless the user says otherwise.
  static const char* const kDefaultProgramPath;

  // Takes the next task id of the process (the ids of a dispatcher run start
  // from a random base).
  Worker();

  // Back to no range and no scene; machine, active flag, task id and the
  // client process stay.
  void Reset();

  // Starts the remote run at frame first + done; 0 or kLaunchFailure.
  int32_t Launch();
  // The process id in the worker's task marker, or -1.
  int32_t FindMarker() const;
  // Deletes the worker's task marker, if any.
  void DeleteMarker() const;
  // Stops the local client and the remote run (found by its marker, else by
  // its task id); the worker is Waiting after.
  int32_t Kill();

  // While Working: true once the client of the launch has ended, `*status`
  // then holding how (see ChildProcess::exit_status).
  bool ClientEnded(int* status);
  // The last line with text that the remote run (or the client) wrote to the
  // client's standard error; empty when there is none.
  std::string LastLogLine() const;
  // The number in the name of the first mesh file of `stem` ("<stem>NNNNN.bin",
  // the number as the main program writes it) that the current launch's run
  // said it saved, or nullopt. The run meshes its frames in order, so that
  // file is of the launch's first frame (launch_first): the two give the
  // mesh's frame offset.
  std::optional<int64_t> FirstSavedMeshNumber(const std::string& stem) const;
  // Removes the file that keeps the client's standard error.
  void RemoveClientLog();

  // The remote command of a launch and of a kill, as client arguments.
  std::vector<std::string> LaunchArgs() const;
  std::vector<std::string> KillArgs(int32_t pid) const;
  // What a kill runs on the worker: it ends `pid` only while that process is
  // still this worker's run (its arguments hold "-tid" and the task id).
  std::vector<std::string> KillCommand(int32_t pid) const;

  // The local client of the last launch.
  cv::ChildProcess& process() { return process_; }

  std::string machine = "empty";
  std::string scene_path;
  bool active = false;
  int32_t first = 0;
  int32_t last = 0;
  int32_t done = 0;
  int16_t state = Waiting;
  std::string program_path = kDefaultProgramPath;
  int32_t task_id = 0;
  bool has_range = false;
  // The first frame of the current launch (first + done when launched).
  int32_t launch_first = 0;
  // The run of the current launch ended with every frame of the range
  // meshed: only then is the worker done.
  bool finished = false;
  // Why the last remote run failed (state Failed); empty otherwise.
  std::string failure;

  // How long a kill may take before the dispatcher goes on (milliseconds).
  int kill_wait_ms = 10000;

 private:
  // Path of the first marker in the scene folder that carries this task id.
  std::string MarkerPath(int32_t* pid) const;
  // Runs the kill of `pid` (-1: by task id) on the worker, waiting for it at
  // most kill_wait_ms.
  void SendKill(int32_t pid) const;

  cv::ChildProcess process_;
  std::string client_log_;  // the client's standard error, made at the first launch
};
