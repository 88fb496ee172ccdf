#pragma once
// Work shared out among threads in fixed runs: run(t) for t in [0, runs), or
// run(t, from, to) for the t-th of `runs` contiguous ranges of [0, n), taken
// by up to `threads` threads (one per run unless told). Each run depends
// only on its index, and whatever a run writes belongs to it alone, so the
// outcome does not depend on which thread takes which run.
//
// The runs go to threads kept for the life of the process (one set for the
// solver's passes, the per-step list walks and the mesh build): a pass costs
// a wake-up, not a thread start. The calling thread takes runs too, and a
// run no kept thread has taken by then is done by the caller, so a helper
// the system schedules late is never waited for.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

#include "fluid/voxel_grid.h"

namespace cv {

// Below this many items the work stays on the calling thread.
constexpr std::size_t kParallelItems = 16384;

// Calls run(t) once for every t in [0, runs) and returns when all calls have
// returned. At most `threads` threads take the runs, the caller among them:
// each its own contiguous block of runs first (a kept thread the same block
// whenever runs and threads are the same, so that passes over the same
// data find it in its cache), then, whenever it is free, runs nobody has
// taken from the others' blocks: runs smaller than a thread's share even
// out runs that cost more and threads the system schedules late. Several threads may call this at once, and a
// run may call it again; runs is clamped to 1 .. kMaxPartitions.
void RunOnKeptThreads(int runs, int threads, const std::function<void(int)>& run);

template <class Run>
void InParallel(int runs, int threads, Run&& run) {
    runs = std::clamp(runs, 1, kMaxPartitions);
    threads = std::clamp(threads, 1, runs);
    if (threads == 1) {
        for (int t = 0; t < runs; ++t) run(t);
        return;
    }
    RunOnKeptThreads(runs, threads, [&run](int t) { run(t); });
}

// One thread per run.
template <class Run>
void InParallel(int threads, Run&& run) {
    InParallel(threads, threads, std::forward<Run>(run));
}

// Threads for n items with `workers` available; 1 for small n.
inline int RunsFor(std::size_t n, int workers) { return n < kParallelItems ? 1 : std::clamp(workers, 1, kMaxPartitions); }

// Runs of a walk over n items shared by `workers` threads: several per
// worker, each taken by whichever thread is free next, so that a worker the
// system schedules late leaves most of its share to the others; 1 for small n.
constexpr int kWalkRunsPerWorker = 4;
inline int WalkRuns(std::size_t n, int workers) {
    workers = std::clamp(workers, 1, kMaxPartitions);
    return n < kParallelItems || workers == 1 ? 1 : std::min(kMaxPartitions, workers * kWalkRunsPerWorker);
}

template <class Run>
void ParallelRuns(std::size_t n, int runs, int threads, Run&& run) {
    runs = std::clamp(runs, 1, kMaxPartitions);
    InParallel(runs, threads, [&](int t) { run(t, n * t / runs, n * (t + 1) / runs); });
}

template <class Run>
void ParallelRuns(std::size_t n, int threads, Run&& run) {
    ParallelRuns(n, threads, threads, std::forward<Run>(run));
}

// run(t, from, to) over [0, n) in WalkRuns(n, workers) runs on up to
// `workers` threads.
template <class Run>
void ParallelWalk(std::size_t n, int workers, Run&& run) {
    ParallelRuns(n, WalkRuns(n, workers), workers, std::forward<Run>(run));
}

}  // namespace cv
