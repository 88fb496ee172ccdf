// Hashing plus neighbour search of a block of fluid at rest density, with one
// partition and with one per hardware thread (workers created and joined per
// pass, as the simulation thread does).

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "fluid/fluido.h"

namespace {

// A jittered lattice with spacing a little under h gives 30-40 neighbours
// within 2h, the crowding of a liquid at its rest density.
std::unique_ptr<Fluido> BlockOfFluid(int particles) {
    auto f = std::make_unique<Fluido>(nullptr);
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(particles))));
    const float spacing = 0.094f;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    int made = 0;
    for (int x = 0; x < side && made < particles; ++x)
        for (int y = 0; y < side && made < particles; ++y)
            for (int z = 0; z < side && made < particles; ++z, ++made)
                f->CreaParticula(Vector(x * spacing + jitter(rng), y * spacing + jitter(rng), z * spacing + jitter(rng)),
                                 Vector());
    f->voxel_needs = 3;
    f->CalculaAche();
    return f;
}

Fluido& CachedBlock(int particles) {
    static std::map<int, std::unique_ptr<Fluido>> blocks;
    auto& slot = blocks[particles];
    if (!slot) slot = BlockOfFluid(particles);
    return *slot;
}

void BM_HashAndNeighbours(benchmark::State& state) {
    const int particles = static_cast<int>(state.range(0));
    const int partitions = static_cast<int>(state.range(1));
    Fluido& f = CachedBlock(particles);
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

void Sizes(benchmark::internal::Benchmark* b) {
    const int all = std::max(1, std::min(32, static_cast<int>(std::thread::hardware_concurrency())));
    for (int n : {100000, 1000000})
        for (int t : {1, all}) b->Args({n, t});
    b->ArgNames({"particles", "partitions"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_HashAndNeighbours)->Apply(Sizes);

}  // namespace
