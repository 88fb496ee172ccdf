#include "dispatcher/remote.h"

#include "platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace cv {

namespace {

// Characters that mean nothing to a POSIX shell inside a word. '=' is left
// out: a first word with it would be taken as an assignment.
bool IsPlainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == '/' || c == ',' || c == '+' || c == ':' || c == '@' || c == '%';
}

// Reaps `pid` when it has ended; true then, with how it ended in `*status`
// when given (-1 when that is unknown).
bool TryReap(pid_t pid, int* exit_status = nullptr) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (exit_status && r == pid)
    *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  // An error (no such child) also means there is nothing left to wait for.
  return r == pid || r < 0;
}

std::mutex& AbandonedLock() {
  static std::mutex lock;
  return lock;
}

std::vector<pid_t>& Abandoned() {
  static std::vector<pid_t> list;
  return list;
}

}  // namespace

bool IsValidHostName(const std::string& host) {
  if (host.empty() || host.front() == '-') return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::string QuoteForRemoteShell(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word) plain = plain && IsPlainChar(c);
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += "'";
  return quoted;
}

std::string CommandForAnyLoginShell(const std::string& command) {
  // '!' (history) and line ends keep their meaning inside quotes in the
  // csh family; every other character is safe in the POSIX quoting.
  const bool plain = std::none_of(command.begin(), command.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '!' || u < 0x20 || u == 0x7f;
  });
  if (plain) return command;
  // The command goes to sh as octal escapes, which mean nothing to any
  // login shell inside single quotes: a backslash and three digits a byte.
  // Its standard input is then the pipe: the run gets an empty one instead.
  const std::string whole = "exec " + command + " </dev/null";
  std::string out = "printf '";
  for (char c : whole) {
    const auto u = static_cast<unsigned char>(c);
    out += '\\';
    out += static_cast<char>('0' + (u >> 6));
    out += static_cast<char>('0' + ((u >> 3) & 7));
    out += static_cast<char>('0' + (u & 7));
  }
  out += "' | sh";
  return out;
}

std::vector<std::string> RemoteShellArgs(const std::string& host,
                                         const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& w : words) {
    if (!command.empty()) command += ' ';
    command += QuoteForRemoteShell(w);
  }
  return {"ssh", "-o", "BatchMode=yes", "--", host, CommandForAnyLoginShell(command)};
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& error_file) {
  SpawnOptions options;
  options.stderr_file = error_file;
  exit_status_ = -1;
  pid_ = Spawn(argv, options);
  return pid_ > 0;
}

bool ChildProcess::Poll() {
  if (pid_ <= 0) return true;
  int status = -1;
  if (!TryReap(pid_, &status)) return false;
  exit_status_ = status;
  pid_ = -1;
  return true;
}

bool ChildProcess::WaitFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Poll()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void ChildProcess::Terminate() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!WaitFor(2000)) {
    ::kill(pid_, SIGKILL);
    exit_status_ = WaitChild(pid_);
    pid_ = -1;
  }
}

void ChildProcess::Abandon() {
  if (pid_ > 0 && !Poll()) {
    std::lock_guard<std::mutex> hold(AbandonedLock());
    Abandoned().push_back(pid_);
  }
  pid_ = -1;
}

void ReapAbandonedChildren() {
  std::lock_guard<std::mutex> hold(AbandonedLock());
  auto& list = Abandoned();
  std::erase_if(list, [](pid_t pid) { return TryReap(pid); });
}

}  // namespace cv
