#pragma once
// Where a step of the simulation goes: wall time per part of the step,
// summed on the thread that steps (the simulation thread, or a headless
// step), read between steps by whoever measures. The parts do not overlap;
// what no part names is bookkeeping. Work a part shares out among threads
// (parallel_runs.h) is timed as well: how long the part waited for it and
// how long the threads that took its runs were busy with them, so that the
// time the other workers sat idle can be told apart from the work.

#include <chrono>
#include <cstdint>

namespace cv {

enum class StepPart : int {
    Objects,       // animated objects, the rigid-body world, poses back in the objects
    Emitters,      // emission and an emitter's own per-step work
    Daemons,       // daemons before and after the forces
    Grid,          // bounding box, grid, hashing, cell order
    Neighbours,    // neighbour lists, densities, pressures
    Springs,
    Forces,        // pressure and viscosity accelerations
    Collision,     // faces hashed and particles collided against them
    Integration,
    FrameFiles,    // particle files and the other per-frame outputs
    MeshBuild,
    MeshWrite,
    Previews,
    Bookkeeping,   // everything else: the step's share not named above
    kCount
};

const char* StepPartName(StepPart part);

// Threads told apart in the shared work's figures: 0 is the thread that
// steps (or any other caller), k the k-th kept thread.
constexpr int kTimedThreads = 32;

struct StepTimes {
    double seconds[static_cast<int>(StepPart::kCount)] = {};
    // Of seconds[p]: the wall time spent in shared work, and the time of
    // that work's runs summed over the threads that took them.
    double shared[static_cast<int>(StepPart::kCount)] = {};
    double busy[static_cast<int>(StepPart::kCount)] = {};
    int64_t jobs[static_cast<int>(StepPart::kCount)] = {};  // pieces of shared work
    // Of the shared work, by thread: the time spent in runs, the runs taken,
    // the jobs joined, and the time from a job's start to the thread's first
    // run of it, summed over the jobs it joined (how late a kept thread
    // comes to the work).
    double thread_busy[kTimedThreads] = {};
    int64_t thread_runs[kTimedThreads] = {};
    int64_t thread_jobs[kTimedThreads] = {};
    double thread_join[kTimedThreads] = {};
    double total = 0.0;  // whole steps, bookkeeping included
    int64_t steps = 0;
};

// The sums so far; Reset starts them again.
StepTimes& StepTimers();
void ResetStepTimers();

// The part this thread's timers are in, -1 outside any step.
inline thread_local int current_step_part = -1;

// Adds the time of its own life to one part.
class PartTimer {
public:
    explicit PartTimer(StepPart part)
        : part_(part), outer_(current_step_part), start_(std::chrono::steady_clock::now()) {
        current_step_part = static_cast<int>(part);
    }
    ~PartTimer() {
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
        StepTimers().seconds[static_cast<int>(part_)] += d.count();
        current_step_part = outer_;
    }
    PartTimer(const PartTimer&) = delete;
    PartTimer& operator=(const PartTimer&) = delete;

private:
    StepPart part_;
    int outer_;
    std::chrono::steady_clock::time_point start_;
};

// A whole step: its time, and the bookkeeping as what the parts left over.
class StepTimer {
public:
    StepTimer();
    ~StepTimer();
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
    double parts_before_;
    int outer_;
};

}  // namespace cv
