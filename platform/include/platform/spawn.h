#pragma once
// Starting other programs. The program and its arguments are passed as a
// vector straight to the new process: no shell ever parses them, so blanks,
// quotes and shell characters in an argument arrive exactly as given.

#include <string>
#include <sys/types.h>
#include <vector>

namespace cv {

struct SpawnOptions {
  // Look the program up in PATH when it has no "/" in it.
  bool search_path = true;
  // The folder the child starts in; empty keeps the parent's. Relative
  // names of the files below are taken in it.
  std::string working_dir;
  // Files for the child's standard output and error; empty keeps the
  // parent's. Truncated when they exist. When both name the same file, both
  // streams go to it, in the order written.
  std::string stdout_file;
  std::string stderr_file;
  // The child's environment: the parent's (none with `clear_env`), less the
  // variables named in `unset_env`, with the "NAME=value" entries of
  // `set_env` added, each in place of a variable of that name.
  bool clear_env = false;
  std::vector<std::string> unset_env;
  std::vector<std::string> set_env;
  // RunChild and RunProgram kill (SIGKILL) a child still running after this
  // many seconds; 0 waits as long as it runs.
  int time_limit_s = 0;
};

// Starts argv[0] with the arguments argv. Returns the child's process id, or
// -1 when it could not be started (empty argv, program not found, ...).
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits for a child started by Spawn. Returns its exit status (0..255), 128 +
// the signal number when a signal ended it, or -1 when the wait failed.
int WaitChild(pid_t pid);

// How a child run to its end by RunChild ended.
struct ChildResult {
  int status = -1;         // as WaitChild; -1 when it could not be started
  bool timed_out = false;  // killed at the time limit
  long peak_kb = 0;        // its peak resident memory, in kilobytes
};

// Spawn, and wait for the child within the options' time limit.
ChildResult RunChild(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Spawn and wait: the exit status, or -1 when the program could not be started.
int RunProgram(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace cv
