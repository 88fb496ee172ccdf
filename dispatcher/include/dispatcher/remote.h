#pragma once
// Running commands on worker machines through the OpenSSH client, and the
// local client processes that carry them.
//
// The remote command travels as one string that the worker's shell splits
// again, so every word is quoted for that shell; host names are checked
// before they ever reach the client's argument vector.

#include <string>
#include <sys/types.h>
#include <vector>

namespace cv {

// Letters, digits, '.', '-', '_' and ':' (IPv6), not empty, not starting with
// '-'. Anything else is refused before a client is started.
bool IsValidHostName(const std::string& host);

// One word quoted for a POSIX shell: plain words stay as they are, others are
// wrapped in single quotes (with embedded quotes as '\'').
std::string QuoteForRemoteShell(const std::string& word);

// A POSIX command line made safe for whatever login shell the worker's user
// has (sh, bash, tcsh, csh): as it is when it holds no '!' and no control
// character; otherwise one that pipes it, as octal escapes, to sh.
std::string CommandForAnyLoginShell(const std::string& command);

// The client's argument vector that runs `words` on `host`:
// ssh -o BatchMode=yes -- host "<quoted words>".
std::vector<std::string> RemoteShellArgs(const std::string& host,
                                         const std::vector<std::string>& words);

// A local child process. Copies refer to the same child; whoever ends it
// reaps it.
class ChildProcess {
 public:
  // Starts argv (looked up in PATH, no shell), its standard error going to
  // `error_file` when one is named; false when it could not start.
  bool Start(const std::vector<std::string>& argv, const std::string& error_file = {});
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True once the child has ended (it is then reaped and forgotten).
  bool Poll();
  // How the last child reaped by Poll, WaitFor or Terminate ended: its exit
  // status (0..255), 128 + the signal that ended it, -1 when none was seen.
  int exit_status() const { return exit_status_; }
  // Waits at most `ms` milliseconds; true when the child ended.
  bool WaitFor(int ms);
  // Ends the child (a polite signal first, then a hard one) and reaps it.
  void Terminate();
  // Forgets a child that is still running; it is reaped later by
  // ReapAbandonedChildren so that it never lingers as a zombie.
  void Abandon();

 private:
  pid_t pid_ = -1;
  int exit_status_ = -1;
};

// Reaps the abandoned children that have ended since the last call.
void ReapAbandonedChildren();

}  // namespace cv
