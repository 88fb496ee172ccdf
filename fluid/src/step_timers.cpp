// Wall time per part of a simulation step.

#include "fluid/step_timers.h"

#include <iterator>

namespace cv {

namespace {

constexpr int kParts = static_cast<int>(StepPart::kCount);

// Bookkeeping is left out because ~StepTimer derives it as the remainder after these parts.
double SumOfParts(const StepTimes& t) {
    double sum = 0.0;
    for (int i = 0; i < kParts; ++i)
        if (i != static_cast<int>(StepPart::Bookkeeping)) sum += t.seconds[i];
    return sum;
}

}  // namespace

const char* StepPartName(StepPart part) {
    // Entries follow the order of StepPart; the assert checks only their number, so reordering the
    // enum means reordering this list too.
    static const char* const names[] = {"objects",  "emitters",  "daemons",     "grid",       "neighbours",
                                        "springs",  "forces",    "collision",   "integration", "frame_files",
                                        "mesh_build", "mesh_write", "previews", "bookkeeping"};
    static_assert(std::size(names) == kParts);
    const int i = static_cast<int>(part);
    return i >= 0 && i < kParts ? names[i] : "";
}

StepTimes& StepTimers() {
    static StepTimes times;
    return times;
}

// Call between steps: a live StepTimer holds a sum taken before the reset, which would skew its
// bookkeeping share.
void ResetStepTimers() { StepTimers() = StepTimes(); }

StepTimer::StepTimer()
    : start_(std::chrono::steady_clock::now()), parts_before_(SumOfParts(StepTimers())), outer_(current_step_part) {
    current_step_part = static_cast<int>(StepPart::Bookkeeping);
}

StepTimer::~StepTimer() {
    StepTimes& t = StepTimers();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
    t.total += d.count();
    ++t.steps;
    // The totals run across steps, so only their growth counts: a 10 ms step whose named parts
    // grew by 7 ms adds 3 ms to bookkeeping.
    const double named = SumOfParts(t) - parts_before_;
    t.seconds[static_cast<int>(StepPart::Bookkeeping)] += d.count() - named;
    current_step_part = outer_;
}

}  // namespace cv
