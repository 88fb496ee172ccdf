// The kept threads behind the solver's passes and the mesh build: every run
// of a job is done exactly once, whoever calls and however calls nest.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fluid/parallel_runs.h"
#include "fluid/step_timers.h"

namespace {

// Runs `runs` runs of which each counts itself, `rounds` times over.
bool EveryRunOnce(int runs, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::atomic<int>> seen(kMaxPartitions);
        cv::InParallel(runs, [&](int t) { seen[t].fetch_add(1); });
        for (int t = 0; t < kMaxPartitions; ++t)
            if (seen[t].load() != (t < runs ? 1 : 0)) return false;
    }
    return true;
}

TEST(KeptThreads, EveryRunIsDoneExactlyOnceForAnyNumberOfRuns) {
    for (int runs : {1, 2, 3, 7, 8, 32}) {
        SCOPED_TRACE(runs);
        EXPECT_TRUE(EveryRunOnce(runs, 50));
    }
}

TEST(KeptThreads, CallersAtOnceAndNestedCallsEachGetTheirRuns) {
    // Two threads share the kept threads (a step and a mesh build), and
    // every run of the outer jobs starts a job of its own.
    std::atomic<int> inner{0};
    auto job = [&inner] {
        for (int r = 0; r < 20; ++r)
            cv::InParallel(4, [&inner](int) { cv::InParallel(3, [&inner](int) { inner.fetch_add(1); }); });
    };
    std::thread other(job);
    job();
    other.join();
    EXPECT_EQ(inner.load(), 2 * 20 * 4 * 3);
}

TEST(KeptThreads, MoreRunsThanThreadsAreEachDoneOnceByAtMostThatManyThreadsAtOnce) {
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> seen(kMaxPartitions);
        std::atomic<int> busy{0}, most{0};
        for (int r = 0; r < 20; ++r)
            cv::InParallel(kMaxPartitions, threads, [&](int t) {
                const int now = busy.fetch_add(1) + 1;
                for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
                }
                seen[t].fetch_add(1);
                std::this_thread::yield();
                busy.fetch_sub(1);
            });
        for (int t = 0; t < kMaxPartitions; ++t) EXPECT_EQ(seen[t].load(), 20);
        EXPECT_LE(most.load(), threads);
    }
}

TEST(KeptThreads, RunsLeftInAHeldThreadsBlockAreTakenByTheOthers) {
    // The caller takes run 0, the first of its own block, and holds it
    // until every other run is done: the rest of its block must be taken
    // by the kept threads once theirs are.
    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(threads);
        constexpr int kRuns = 16;
        std::atomic<int> others{0};
        bool all_others_done = false;
        cv::InParallel(kRuns, threads, [&](int t) {
            if (t != 0) {
                others.fetch_add(1);
                return;
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (others.load() < kRuns - 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            all_others_done = others.load() == kRuns - 1;
        });
        EXPECT_TRUE(all_others_done);
        EXPECT_EQ(others.load(), kRuns - 1);
    }
}

TEST(KeptThreads, TimedJobsCountEveryRunOnceAgainstTheThreadThatTookIt) {
    // Jobs of a timed part of a step: the runs counted by thread add up to
    // the runs, each thread's time in them to the part's, and no thread is
    // counted in more jobs than there were.
    cv::ResetStepTimers();
    constexpr int kJobs = 10, kRuns = 16;
    {
        const cv::StepTimer step;
        const cv::PartTimer part(cv::StepPart::Neighbours);
        for (int j = 0; j < kJobs; ++j)
            cv::InParallel(kRuns, 4, [](int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    }
    const cv::StepTimes t = cv::StepTimers();
    const int part = static_cast<int>(cv::StepPart::Neighbours);
    EXPECT_EQ(t.jobs[part], kJobs);
    int64_t runs = 0;
    double busy = 0.0;
    for (int k = 0; k < cv::kTimedThreads; ++k) {
        runs += t.thread_runs[k];
        busy += t.thread_busy[k];
        EXPECT_LE(t.thread_jobs[k], kJobs);
        EXPECT_GE(t.thread_join[k], 0.0);
    }
    EXPECT_EQ(runs, kJobs * kRuns);
    EXPECT_NEAR(busy, t.busy[part], 1e-9);
    EXPECT_GE(busy, kJobs * kRuns * 200e-6);
    cv::ResetStepTimers();
}

TEST(KeptThreads, FixedRunsCoverTheRangeInContiguousPieces) {
    std::vector<int> owner(100000, -1);
    cv::ParallelRuns(owner.size(), 7, [&](int t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) owner[i] = t;
    });
    for (std::size_t i = 1; i < owner.size(); ++i) ASSERT_TRUE(owner[i] == owner[i - 1] || owner[i] == owner[i - 1] + 1);
    EXPECT_EQ(owner.front(), 0);
    EXPECT_EQ(owner.back(), 6);
}

}  // namespace
