// One whole step (three passes) of a block of liquid, with one worker and
// with one per hardware thread, reported as particle-steps per second; the
// run with all threads also reports its speed-up over the single worker.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "cvmath/random.h"
#include "fluid/fluid_driver.h"
#include "fluid/sim_globals.h"
#include "scene/simulation_options.h"

namespace {

// A liquid block on a lattice a little tighter than h, jittered by the
// simulator's own generator, starting at rest.
std::unique_ptr<Fluido> LiquidBlock(int particles) {
    auto f = std::make_unique<Fluido>(nullptr);
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(particles))));
    const float spacing = 0.09f;
    RandomSeed(7);
    auto jitter = [] { return (static_cast<float>(RandomDraw()) / 32767.0f - 0.5f) * 0.01f; };
    int made = 0;
    for (int i = 0; i < side && made < particles; ++i)
        for (int j = 0; j < side && made < particles; ++j)
            for (int k = 0; k < side && made < particles; ++k, ++made) {
                const float x = spacing * i + jitter(), y = spacing * j + jitter(), z = spacing * k + jitter();
                f->CreaParticula(Vector(x, y, z), Vector());
            }
    return f;
}

// Particle-steps per second of the single worker, per block size.
std::map<int, double>& SingleWorkerRate() {
    static std::map<int, double> rates;
    return rates;
}

int AllThreads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxPartitions); }

void BM_FluidStep(benchmark::State& state) {
    const int particles = static_cast<int>(state.range(0));
    const bool all = state.range(1) == 0;
    const int workers = all ? AllThreads() : static_cast<int>(state.range(1));
    // A fresh block for every case, so that both worker counts step the same state.
    const std::unique_ptr<Fluido> block = LiquidBlock(particles);
    Fluido& f = *block;
    const int saved = num_threads;
    num_threads = workers;
    tbuzz = 1.0f;  // past the first step: the step limit is the maximum step
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) cv::StepFluid(f);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    num_threads = saved;

    state.counters["workers"] = workers;
    state.counters["particle_steps_per_s"] =
        benchmark::Counter(static_cast<double>(particles), benchmark::Counter::kIsIterationInvariantRate);
    // The single-worker case of each size is registered first; the run with
    // all threads reports its speed-up over it.
    const double rate = particles * static_cast<double>(state.iterations()) / elapsed.count();
    if (workers == 1)
        SingleWorkerRate()[particles] = rate;
    else if (SingleWorkerRate().count(particles))
        state.counters["speedup"] = rate / SingleWorkerRate()[particles];
}

}  // namespace

BENCHMARK(BM_FluidStep)
    ->ArgNames({"particles", "workers"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
