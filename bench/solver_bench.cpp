// One whole step (three passes) of a block of liquid at rest density, with
// its particles created in lattice order and in random order (as they lie in
// memory after a fluid has mixed for a while), on 1, 2, 4 and 8 workers;
// reported as particle-steps per second and the speed-up over one worker.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "bench_blocks.h"
#include "fluid/fluid_driver.h"
#include "fluid/sim_globals.h"
#include "scene/simulation_options.h"

namespace {

// Particle-steps per second of the single worker, per block size and order.
std::map<std::pair<int, int>, double>& SingleWorkerRate() {
    static std::map<std::pair<int, int>, double> rates;
    return rates;
}

void BM_FluidStep(benchmark::State& state) {
    const int particles = static_cast<int>(state.range(0));
    const auto order = static_cast<cv::bench::Order>(state.range(1));
    const int workers = static_cast<int>(state.range(2));
    // A fresh block for every case, so that every worker count steps the same state.
    const std::unique_ptr<Fluido> block = cv::bench::LiquidBlock(particles, order);
    Fluido& f = *block;
    const int saved = num_threads;
    num_threads = workers;
    tbuzz = 1.0f;  // past the first step: the step limit is the maximum step
    cv::StepFluid(f);  // untimed: the pools take their blocks on the first step
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) cv::StepFluid(f);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    num_threads = saved;

    state.counters["particle_steps_per_s"] =
        benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsIterationInvariantRate);
    // The single-worker case of each size and order is registered first; the
    // others report their speed-up over it.
    const double rate = particles * static_cast<double>(state.iterations()) / elapsed.count();
    const auto key = std::make_pair(particles, static_cast<int>(order));
    if (workers == 1)
        SingleWorkerRate()[key] = rate;
    else if (SingleWorkerRate().count(key))
        state.counters["speedup"] = rate / SingleWorkerRate()[key];
}

void Cases(benchmark::internal::Benchmark* b) {
    for (int n : {100000, 1000000})
        for (int order : {0, 1})
            for (int workers : {1, 2, 4, 8}) b->Args({n, order, workers});
    b->ArgNames({"particles", "random", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

}  // namespace

BENCHMARK(BM_FluidStep)->Apply(Cases);
