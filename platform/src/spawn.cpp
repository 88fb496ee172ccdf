// Starting programs without a shell: see spawn.h.

#include "platform/spawn.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

// Starts programs through posix_spawn, so arguments reach the child as given, with no shell
// parsing them. Spawn prepares the arguments, environment and redirections and returns a pid the
// caller must reap, for which WaitChild serves. RunChild starts and reaps in one call, adding a
// time limit and peak memory, and RunProgram passes on just its status.
extern char** environ;

namespace cv {

namespace {

// "NAME=value" or "NAME" names NAME.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> ChildEnvironment(const SpawnOptions& options) {
  std::vector<std::string> env;
  // Names in set_env are dropped from the inherited list too, so the child gets no second entry
  // for them. unset_env does not filter set_env: a name in both ends up set.
  auto dropped = [&](const std::string& name) {
    for (const std::string& u : options.unset_env)
      if (u == name) return true;
    for (const std::string& s : options.set_env)
      if (NameOf(s) == name) return true;
    return false;
  };
  if (!options.clear_env)
    for (char** e = environ; e && *e; ++e)
      if (!dropped(NameOf(*e))) env.emplace_back(*e);
  for (const std::string& s : options.set_env) env.push_back(s);
  return env;
}

// Folds both endings into one number as shells do: exit code 3 gives 3, death by SIGKILL (9) gives
// 137.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  // These pointers lead into env's strings, so env must stay unchanged until the spawn call
  // returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  // File actions run in the order added, so relative output paths below resolve inside
  // working_dir.
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  if (!options.stdout_file.empty())
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(), flags, 0644);
  // For one shared file, descriptor 2 duplicates 1 and shares its offset; a second open would have
  // its own offset and overwrite the other stream's text.
  if (!options.stderr_file.empty()) {
    if (options.stderr_file == options.stdout_file)
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
      posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file.c_str(), flags, 0644);
  }

  pid_t pid = -1;
  int rc = options.search_path ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data())
                               : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitChild(pid_t pid) {
  // waitpid takes 0 and negative values as groups of children, so a failed Spawn's -1 must not
  // reach it.
  if (pid <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return -1;
  return StatusOf(status);
}

ChildResult RunChild(const std::vector<std::string>& argv, const SpawnOptions& options) {
  ChildResult result;
  const pid_t pid = Spawn(argv, options);
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  pid_t r;
  if (options.time_limit_s > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_s);
    // With WNOHANG, 0 means the child still runs, so the deadline is checked about every 10 ms.
    while ((r = wait4(pid, &status, WNOHANG, &usage)) == 0 || (r < 0 && errno == EINTR)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        result.timed_out = true;
        // The killed child must still be reaped, now with a blocking wait.
        do {
          r = wait4(pid, &status, 0, &usage);
        } while (r < 0 && errno == EINTR);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    do {
      r = wait4(pid, &status, 0, &usage);
    } while (r < 0 && errno == EINTR);
  }
  if (r != pid) return result;
  result.status = StatusOf(status);
  result.peak_kb = usage.ru_maxrss;
  return result;
}

int RunProgram(const std::vector<std::string>& argv, const SpawnOptions& options) {
  return RunChild(argv, options).status;
}

}  // namespace cv
