#pragma once
// Threads kept for the length of one mesh build, so that the many small
// batches of a sweep (one or two per slice) do not each start threads.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BuildThreads {
 public:
  // Starts up to threads - 1 helpers; Count() says how many runs a batch has.
  explicit BuildThreads(int threads);
  ~BuildThreads();
  BuildThreads(const BuildThreads&) = delete;
  BuildThreads& operator=(const BuildThreads&) = delete;

  int Count() const { return static_cast<int>(helpers_.size()) + 1; }
  // Calls run() on the calling thread and on every helper that wakes up
  // before the calling thread's own call returns; returns when every call
  // has. run() takes its share of the work from a common counter, so a
  // helper that the system does not schedule in time is simply not waited
  // for. (Whatever run() computes must not depend on who computes it.)
  void Run(const std::function<void()>& run);

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void()>* job_ = nullptr;
  uint64_t generation_ = 0;
  bool open_ = false;  // helpers may still join the current job
  int active_ = 0;     // helpers inside the current job
  bool stop_ = false;
  std::vector<std::thread> helpers_;
};
