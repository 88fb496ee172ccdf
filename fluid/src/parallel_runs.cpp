#include "fluid/parallel_runs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fluid/step_timers.h"

namespace cv {

namespace {

using Clock = std::chrono::steady_clock;

// The number this thread goes by in the shared work's figures: 0 for a
// caller, k for the k-th kept thread.
thread_local int t_thread_number = 0;

// How long a kept thread that finds no job, or a caller whose last runs are
// still with other threads, keeps looking before it sleeps: a step's passes
// follow one another within microseconds, and a thread woken from sleep
// starts later than that.
constexpr std::chrono::microseconds kSpin{60};

void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Calls done() until it holds or kSpin has passed; whether it held. After
// the first tries the thread yields between tries, so that on a busy
// machine a thread with work to do (the stepping thread, or another
// program's) gets the core.
template <class Done>
bool SpinFor(Done&& done) {
  const Clock::time_point until = Clock::now() + kSpin;
  for (int i = 1;; ++i) {
    if (done()) return true;
    if (i < 64)
      Pause();
    else
      std::this_thread::yield();
    if (i % 16 == 0 && Clock::now() >= until) return false;
  }
}

// Threads kept for the whole process. A job is a number of runs taken one
// at a time by the caller and the kept threads that join it. The runs are
// dealt out in contiguous blocks, one per thread the job asks for; each
// thread takes the runs of its own block first (a kept thread always the
// same block of a job of the same shape, so that consecutive passes over
// the same data find it in that thread's cache), then runs left in the
// others' blocks, so that a thread scheduled late is never waited for.
class KeptThreads {
 public:
  void Run(int runs, int threads, const std::function<void(int)>& run) {
    const int helpers = std::min(runs, threads) - 1;
    Job job(&run, runs, helpers);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Grow(helpers);
      jobs_.push_back(&job);
      posted_.fetch_add(1, std::memory_order_release);
    }
    // The kept threads that sleep look for the job; those it has no room
    // for sleep on. One call, not one per helper: the caller starts its own
    // runs sooner.
    if (helpers == 1)
      wake_.notify_one();
    else
      wake_.notify_all();
    for (int t; (t = job.Claim(0)) >= 0;) {
      run(t);
      job.done.fetch_add(1, std::memory_order_release);
    }
    // Every run is taken: no kept thread may join the job any more. Then
    // the runs still under way, and the kept threads still looking at it.
    {
      std::lock_guard<std::mutex> hold(mutex_);
      const auto it = std::find(jobs_.begin(), jobs_.end(), &job);
      if (it != jobs_.end()) jobs_.erase(it);
    }
    const auto over = [&job] {
      return job.done.load(std::memory_order_acquire) == job.runs && job.inside.load(std::memory_order_acquire) == 0;
    };
    if (over() || SpinFor(over)) return;
    std::unique_lock<std::mutex> hold(mutex_);
    finished_.wait(hold, over);
  }

 private:
  struct Job {
    Job(const std::function<void(int)>* r, int n, int wanted)
        : run(r), runs(n), helpers_wanted(wanted), blocks(wanted + 1) {
      for (int b = 0; b < blocks; ++b)
        range[b].store(Pack(runs * b / blocks, runs * (b + 1) / blocks), std::memory_order_relaxed);
    }
    const std::function<void(int)>* run;
    int runs;
    int helpers_wanted;  // kept threads that may take runs besides the caller
    int blocks;          // block 0 is the caller's
    int helpers = 0;     // kept threads that have joined it (changed with the lock held)
    // The runs of each block nobody has taken, [from, to) packed in one
    // word: its owner takes them from the front, others from the back.
    std::atomic<uint32_t> range[kMaxPartitions];
    std::atomic<int> done{0};    // runs that have returned
    std::atomic<int> inside{0};  // kept threads that joined it and have not left

    static uint32_t Pack(int from, int to) { return static_cast<uint32_t>(from) | static_cast<uint32_t>(to) << 16; }
    static int From(uint32_t v) { return static_cast<int>(v & 0xffffu); }
    static int To(uint32_t v) { return static_cast<int>(v >> 16); }

    bool Open() const {
      for (int b = 0; b < blocks; ++b) {
        const uint32_t v = range[b].load(std::memory_order_relaxed);
        if (From(v) < To(v)) return true;
      }
      return false;
    }

    // The next run of the block; with none left there, the last run of the
    // block with the most left (its own thread goes on from the front);
    // -1 when every run is taken.
    int Claim(int block) {
      uint32_t v = range[block].load(std::memory_order_relaxed);
      while (From(v) < To(v))
        if (range[block].compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
          return From(v);
      for (;;) {
        int best = -1, most = 0;
        uint32_t seen = 0;
        for (int b = 0; b < blocks; ++b) {
          const uint32_t w = range[b].load(std::memory_order_relaxed);
          if (To(w) - From(w) > most) {
            most = To(w) - From(w);
            best = b;
            seen = w;
          }
        }
        if (best < 0) return -1;
        if (range[best].compare_exchange_strong(seen, seen - (1u << 16), std::memory_order_acq_rel,
                                                std::memory_order_relaxed))
          return To(seen) - 1;
      }
    }
  };

  // The block of the job that kept thread `me` takes first.
  static int BlockOf(const Job& job, int me) { return 1 + me % (job.blocks - 1); }

  // The oldest job with runs left that another kept thread may join.
  Job* OpenJob() const {
    for (Job* job : jobs_)
      if (job->helpers < job->helpers_wanted && job->Open()) return job;
    return nullptr;
  }

  // With the lock held: at least `helpers` kept threads, as far as the
  // system gives them (fewer only means the callers take more runs).
  void Grow(int helpers) {
    while (static_cast<int>(threads_.size()) < helpers) {
      try {
        const int me = static_cast<int>(threads_.size());
        threads_.emplace_back([this, me] { Serve(me); });
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  // A kept thread joins one job and takes its runs until none is left. It
  // joins with the lock held, while the job is queued, and counts itself
  // inside until it has done with the job: its caller waits for that before
  // it returns (and frees the job). Runs are taken without the lock.
  void Serve(int me) {
    t_thread_number = std::min(me + 1, kTimedThreads - 1);
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      Job* job = OpenJob();
      if (!job) {
        // Before sleeping, a while looking for the next job to be posted.
        const uint64_t seen = posted_.load(std::memory_order_relaxed);
        hold.unlock();
        const bool posted = SpinFor([this, seen] { return posted_.load(std::memory_order_acquire) != seen; });
        hold.lock();
        if (!posted || !(job = OpenJob()))
          wake_.wait(hold, [this, &job] { return (job = OpenJob()) != nullptr; });
      }
      ++job->helpers;
      job->inside.fetch_add(1, std::memory_order_relaxed);
      hold.unlock();
      const int block = BlockOf(*job, me);
      const std::function<void(int)>& run = *job->run;
      for (int t; (t = job->Claim(block)) >= 0;) {
        run(t);
        job->done.fetch_add(1, std::memory_order_release);
      }
      // The job may be gone once this thread has left it.
      const bool last = job->inside.fetch_sub(1, std::memory_order_acq_rel) == 1;
      hold.lock();
      if (last) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<Job*> jobs_;  // jobs whose callers still take runs
  std::atomic<uint64_t> posted_{0};  // jobs posted so far
  std::vector<std::thread> threads_;
};

// Never destroyed: a job may still be started while the process's static
// objects are torn down, and the kept threads end with the process.
KeptThreads& Kept() {
  static KeptThreads* kept = new KeptThreads;
  return *kept;
}

// Whether this thread is inside a job it started while a step part was
// timed: work a run shares out again belongs to the outer job's time.
thread_local bool t_timing_job = false;

void RunJob(int runs, int threads, const std::function<void(int)>& run) {
  if (runs == 1 || threads <= 1) {
    for (int t = 0; t < runs; ++t) run(t);
    return;
  }
  Kept().Run(runs, threads, run);
}

}  // namespace

void RunOnKeptThreads(int runs, int threads, const std::function<void(int)>& run) {
  runs = std::clamp(runs, 1, kMaxPartitions);
  threads = std::clamp(threads, 1, runs);
  const int part = current_step_part;
  if (part < 0 || t_timing_job) {
    RunJob(runs, threads, run);
    return;
  }
  // A job of a timed step part: its wall time, and each run's own time
  // whichever thread took it. Each thread writes only its own record, and
  // its last write comes before the job counts its run done.
  t_timing_job = true;
  struct Share {
    int64_t busy = 0, first = 0;  // nanoseconds
    int runs = 0;
  };
  Share by[kTimedThreads];
  const Clock::time_point start = Clock::now();
  RunJob(runs, threads, [&run, &by, start](int t) {
    const Clock::time_point from = Clock::now();
    run(t);
    Share& mine = by[t_thread_number];
    mine.busy += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count();
    if (mine.runs++ == 0) mine.first = std::chrono::duration_cast<std::chrono::nanoseconds>(from - start).count();
  });
  const std::chrono::duration<double> wall = Clock::now() - start;
  t_timing_job = false;
  StepTimes& times = StepTimers();
  times.shared[part] += wall.count();
  ++times.jobs[part];
  for (int k = 0; k < kTimedThreads; ++k) {
    if (by[k].runs == 0) continue;
    times.busy[part] += 1e-9 * static_cast<double>(by[k].busy);
    times.thread_busy[k] += 1e-9 * static_cast<double>(by[k].busy);
    times.thread_runs[k] += by[k].runs;
    ++times.thread_jobs[k];
    times.thread_join[k] += 1e-9 * static_cast<double>(by[k].first);
  }
}

}  // namespace cv
