// Hashing plus neighbour search alone, on a block of 1M particles at rest
// density created in lattice order and in random order, on 1, 2, 4 and 8
// workers (created and joined per pass, as the simulation thread does).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bench_blocks.h"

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
    for (auto _ : state) {
        f.CalculaPartiBBox();
        f.InitVoxels();
        f.HashParticles(partitions);
        if (partitions < 2) {
            f.CalculaVecinos(0);
        } else {
            std::vector<std::thread> workers;
            workers.reserve(partitions);
            for (int k = 0; k < partitions; ++k) workers.emplace_back([&f, k] { f.CalculaVecinos(k); });
            for (auto& w : workers) w.join();
        }
        f.ResetVoxels();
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
    b->ArgNames({"particles", "random", "partitions"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_HashAndNeighbours)->Apply(Cases);

}  // namespace
