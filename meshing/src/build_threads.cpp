/*
 * Shares one job out between the calling thread and a set of helper threads that live as long as
 * the object. Run publishes the job under the mutex, wakes the helpers and calls the job itself,
 * so the job must divide its own work among everyone who calls it. One Run at a time: the job
 * pointer and generation are shared.
 */
#include "meshing/build_threads.h"

#include <system_error>

BuildThreads::BuildThreads(int threads) {
  for (int t = 1; t < threads; ++t) {
    try {
      helpers_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers: the batches are cut into fewer runs
    }
  }
}

BuildThreads::~BuildThreads() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void BuildThreads::Run(const std::function<void()>& run) {
  if (helpers_.empty()) {
    run();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    job_ = &run;
    open_ = true;
    ++generation_;
  }
  wake_.notify_all();
  run();
  std::unique_lock<std::mutex> hold(mutex_);
  // Closing the job first turns away helpers that wake late; waiting for the active ones then
  // keeps the caller's function alive until its last use.
  open_ = false;
  done_.wait(hold, [this] { return active_ == 0; });
  job_ = nullptr;
}

void BuildThreads::Serve() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    if (!open_) continue;  // woke after the work was done
    ++active_;
    const std::function<void()>* job = job_;
    hold.unlock();
    (*job)();
    hold.lock();
    if (--active_ == 0) done_.notify_one();
  }
}
