#pragma once
// A hostile neighbour for tests of writers: someone who may write the folders
// a program writes its files in. It watches them and, as each part file
// appears, takes its name over (removes it and puts a link to a file or a
// folder elsewhere, a named pipe or a folder in its place), or plants the
// same at the file's final name while that is not there yet. Its choices
// come from a seed, so a failing seed replays the same kinds of swap (the
// moments still fall as the two sides race).

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace cv_test {

// How hard it tries: it acts on one part file in `act_one_in`, and with
// `links_only` it plants links alone (a link renamed into place is what a run
// could take for its file; a pipe or folder would fail it anyway).
struct SwapMix {
  unsigned act_one_in = 1;
  bool links_only = false;
};

class PartSwapper {
 public:
  using Mix = SwapMix;
  // `victim` is a file and `outside` a folder the links lead to; neither
  // may ever be written through them.
  PartSwapper(std::vector<std::string> folders, std::string victim, std::string outside, uint32_t seed, Mix mix = {})
      : folders_(std::move(folders)), victim_(std::move(victim)), outside_(std::move(outside)), rng_(seed), mix_(mix) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& f : folders_) watches_.push_back(::inotify_add_watch(fd_, f.c_str(), IN_CREATE | IN_MOVED_TO));
    thread_ = std::thread([this] { Run(); });
  }
  ~PartSwapper() { Stop(); }
  PartSwapper(const PartSwapper&) = delete;
  PartSwapper& operator=(const PartSwapper&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int part_swaps() const { return part_swaps_; }
  int final_plants() const { return final_plants_; }

 private:
  // What is put at a name: a link to the file or the folder outside, a
  // named pipe or a folder.
  bool Plant(const std::string& at, unsigned kind) {
    switch (mix_.links_only ? kind % 2 : kind % 4) {
      case 0: return ::symlink(victim_.c_str(), at.c_str()) == 0;
      case 1: return ::symlink(outside_.c_str(), at.c_str()) == 0;
      case 2: return ::mkfifo(at.c_str(), 0666) == 0;
      default: return ::mkdir(at.c_str(), 0777) == 0;
    }
  }

  void Handle(const std::string& folder, const std::string& name) {
    const std::size_t at = name.find(".part");
    if (at == std::string::npos || at == 0) return;
    const std::string part = folder + "/" + name;
    // Only a writer's part file (a regular file) is taken over: the plants
    // of this watcher raise events of their own.
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (mix_.act_one_in > 1 && rng_() % mix_.act_one_in != 0) return;  // left alone
    const unsigned choice = rng_() % 6;
    if (choice < 4) {
      if (::unlink(part.c_str()) == 0 && Plant(part, rng_())) ++part_swaps_;
      return;
    }
    if (Plant(folder + "/" + name.substr(0, at), rng_())) ++final_plants_;
  }

  void Run() {
    alignas(struct inotify_event) char buffer[16384];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + i);
        i += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        if (e->len == 0 || (e->mask & IN_ISDIR)) continue;
        for (std::size_t w = 0; w < watches_.size(); ++w)
          if (watches_[w] == e->wd) Handle(folders_[w], e->name);
      }
    }
  }

  std::vector<std::string> folders_;
  std::string victim_, outside_;
  std::mt19937 rng_;
  Mix mix_;
  int fd_ = -1;
  std::vector<int> watches_;
  std::atomic<bool> stop_{false};
  std::atomic<int> part_swaps_{0}, final_plants_{0};
  std::thread thread_;
};

}  // namespace cv_test
