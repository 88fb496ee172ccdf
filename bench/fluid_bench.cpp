// Hashing plus neighbour search alone, on a block of 1M particles at rest
// density created in lattice order and in random order, on 1, 2, 4 and 8
// workers (the kept threads the simulation thread's passes run on). And the
// step bound of an elastic block whose springs a daemon's gain sharpens,
// which the step asks for at every step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench_blocks.h"
#include "fluid/muelle.h"
#include "fluid/parallel_runs.h"

namespace {

Fluido& CachedBlock(int particles, cv::bench::Order order) {
    static std::map<std::pair<int, int>, std::unique_ptr<Fluido>> blocks;
    auto& slot = blocks[{particles, static_cast<int>(order)}];
    if (!slot) slot = cv::bench::LiquidBlock(particles, order, 0.094f);
    return *slot;
}

void BM_HashAndNeighbours(benchmark::State& state) {
    const int particles = static_cast<int>(state.range(0));
    const auto order = static_cast<cv::bench::Order>(state.range(1));
    const int partitions = static_cast<int>(state.range(2));
    Fluido& f = CachedBlock(particles, order);
    const auto search = [&f, partitions] {
        f.CalculaPartiBBox();
        f.InitVoxels();
        f.HashParticles(partitions);
        // As the step does it: the lists in the cell order, then stored in the records.
        cv::InParallel(partitions, [&f](int k) { f.NeighbourSlots(k); });
        f.StoreSlots(Fluido::kStoreNeighbours);
        f.ResetVoxels();
    };
    search();  // untimed: the partitions' pools take their blocks the first time
    for (auto _ : state) {
        search();
        benchmark::DoNotOptimize(f.First()->nc);
    }
    long neighbours = 0;
    for (const Particula* p = f.First(); p; p = p->next) neighbours += p->nc;
    state.counters["neighbours_per_particle"] = static_cast<double>(neighbours) / particles;
    state.SetItemsProcessed(state.iterations() * particles);
}

void Cases(benchmark::internal::Benchmark* b) {
    for (int order : {0, 1})
        for (int t : {1, 2, 4, 8}) b->Args({1000000, order, t});
    b->ArgNames({"particles", "random", "partitions"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_HashAndNeighbours)->Apply(Cases);

// An elastic block whose every particle has a spring to its lattice
// neighbours (six each, away from the faces), under a gain above 1 (an
// unclamped Ellipsoid force's): the bound counts the springs of every
// particle.
void BM_SpringStepBound(benchmark::State& state) {
    const int particles = static_cast<int>(state.range(0));
    const auto order = static_cast<cv::bench::Order>(state.range(1));
    const std::unique_ptr<Fluido> block = cv::bench::LiquidBlock(particles, cv::bench::Order::Lattice);
    Fluido& f = *block;
    f.type = ELASTICS;
    f.elastic.spring = 1e4f;
    f.elastic.damping = 20.0f;
    f.acceleration_gain = 8.0f;
    // In random order a particle's lattice neighbours lie anywhere in memory.
    std::vector<Particula*> all;
    for (Particula* p = f.First(); p; p = p->next) all.push_back(p);
    if (order == cv::bench::Order::Random) std::shuffle(all.begin(), all.end(), std::mt19937(2));
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(particles))));
    for (int n = 0; n < particles; ++n)
        for (int step : {1, side, side * side})
            if (n + step < particles) cv::AttachSpring(*all[n], all[n + step], 0.09f, 0.0f);
    for (auto _ : state) benchmark::DoNotOptimize(f.SpringStepBound());
    state.SetItemsProcessed(state.iterations() * particles);
}

BENCHMARK(BM_SpringStepBound)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->ArgNames({"particles", "random"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
