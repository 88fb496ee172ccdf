#include "fluid/parallel_runs.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cv {

namespace {

// Threads kept for the whole process. A job is a number of runs taken one
// at a time by whoever comes first: the caller or a kept thread.
class KeptThreads {
 public:
  void Run(int runs, const std::function<void(int)>& run) {
    Job job{&run, runs};
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Grow(runs - 1);
      jobs_.push_back(&job);
    }
    // As many kept threads as the job has runs for; the rest sleep on.
    for (int t = 1; t < runs; ++t) wake_.notify_one();
    std::unique_lock<std::mutex> hold(mutex_);
    while (job.next < job.runs) {
      const int t = Claim(job);
      hold.unlock();
      run(t);
      hold.lock();
      ++job.done;
    }
    finished_.wait(hold, [&job] { return job.done == job.runs; });
  }

 private:
  struct Job {
    const std::function<void(int)>* run;
    int runs;
    int next = 0;  // first run nobody has taken
    int done = 0;  // runs that have returned
  };

  // Takes the next run of the job; the job leaves the queue with its last run.
  int Claim(Job& job) {
    const int t = job.next++;
    if (job.next == job.runs) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    return t;
  }

  // With the lock held: at least `helpers` kept threads, as far as the
  // system gives them (fewer only means the callers take more runs).
  void Grow(int helpers) {
    while (static_cast<int>(threads_.size()) < helpers) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  void Serve() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return !jobs_.empty(); });
      Job& job = *jobs_.front();
      const int t = Claim(job);
      hold.unlock();
      (*job.run)(t);
      hold.lock();
      if (++job.done == job.runs) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<Job*> jobs_;  // jobs with runs nobody has taken yet
  std::vector<std::thread> threads_;
};

// Never destroyed: a job may still be started while the process's static
// objects are torn down, and the kept threads end with the process.
KeptThreads& Kept() {
  static KeptThreads* kept = new KeptThreads;
  return *kept;
}

}  // namespace

void RunOnKeptThreads(int runs, const std::function<void(int)>& run) {
  runs = std::clamp(runs, 1, kMaxPartitions);
  if (runs == 1) {
    run(0);
    return;
  }
  Kept().Run(runs, run);
}

}  // namespace cv
