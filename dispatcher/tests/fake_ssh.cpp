// Takes the OpenSSH client's place in the tests: appends its arguments to the
// file named by CV_FAKE_SSH_LOG, one record per call
// ("<argc>\n" then "<length>\n<bytes>\n" per argument), and ends at once, or,
// for a run (not a kill) while CV_FAKE_SSH_HANG is set, keeps running like
// a remote run until a signal ends it (at most a minute), or until the file
// "$CV_FAKE_SSH_RELEASE.<host>" appears, when it ends with status 0 as a
// remote run that meshed its frames does.

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  std::string record = std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i)
    record += std::to_string(std::strlen(argv[i])) + "\n" + argv[i] + "\n";
  if (const char* log = std::getenv("CV_FAKE_SSH_LOG")) {
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      if (write(fd, record.data(), record.size()) < 0) return 3;
      close(fd);
    }
  }
  const bool is_kill = argc > 0 && std::strstr(argv[argc - 1], "kill ") != nullptr;
  if (std::getenv("CV_FAKE_SSH_HANG") && !is_kill) {
    // Let go of the test's output, so that nothing waits on a stray stand-in.
    for (int fd = 0; fd < 3; ++fd) close(fd);
    const char* release = std::getenv("CV_FAKE_SSH_RELEASE");
    const std::string released = release && argc > 4 ? std::string(release) + "." + argv[4] : std::string();
    for (int i = 0; i < 600; ++i) {
      if (!released.empty() && access(released.c_str(), F_OK) == 0) return 0;
      usleep(100000);
    }
  }
  return 0;
}
