// Hashing plus neighbour search alone, on a block of 1M particles at rest
// density created in lattice order and in random order, on 1, 2, 4 and 8
// workers (the kept threads the simulation thread's passes run on).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_blocks.h"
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

}  // namespace
