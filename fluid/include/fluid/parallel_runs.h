#pragma once
// Work shared out among threads in fixed runs: run(t, from, to) for the t-th
// of `threads` runs of [0, n). Each run is a contiguous range that depends
// only on n and the thread count, and whatever a run writes belongs to its
// items alone, so the outcome does not depend on the number of threads.

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>

#include "fluid/voxel_grid.h"

namespace cv {

// Below this many items the work stays on the calling thread.
constexpr std::size_t kParallelItems = 16384;

template <class Run>
void InParallel(int threads, Run&& run) {
    threads = std::clamp(threads, 1, kMaxPartitions);
    std::thread pool[kMaxPartitions];
    for (int t = 1; t < threads; ++t) {
        try {
            pool[t] = std::thread([&run, t] { run(t); });
        } catch (const std::system_error&) {
            run(t);  // the runs are disjoint: doing this one here changes nothing
        }
    }
    run(0);
    for (int t = 1; t < threads; ++t)
        if (pool[t].joinable()) pool[t].join();
}

// Threads for n items with `workers` available; 1 for small n.
inline int RunsFor(std::size_t n, int workers) { return n < kParallelItems ? 1 : std::clamp(workers, 1, kMaxPartitions); }

template <class Run>
void ParallelRuns(std::size_t n, int threads, Run&& run) {
    threads = std::clamp(threads, 1, kMaxPartitions);
    InParallel(threads, [&](int t) { run(t, n * t / threads, n * (t + 1) / threads); });
}

}  // namespace cv
