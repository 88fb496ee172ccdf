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
  // Files for the child's standard output and error; empty keeps the
  // parent's. Truncated when they exist.
  std::string stdout_file;
  std::string stderr_file;
};

// Starts argv[0] with the arguments argv. Returns the child's process id, or
// -1 when it could not be started (empty argv, program not found, ...).
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits for a child started by Spawn. Returns its exit status (0..255), 128 +
// the signal number when a signal ended it, or -1 when the wait failed.
int WaitChild(pid_t pid);

// Spawn and wait: the exit status, or -1 when the program could not be started.
int RunProgram(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace cv
