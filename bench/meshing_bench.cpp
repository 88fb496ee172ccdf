// Polygonising a ball of 100,000 and of 1,000,000 particles at rest spacing: the cluster
// search, the sweep and the vertex and face emission of one mesh build, as
// the simulation thread runs it at a frame (the step's neighbour lists serve
// the cluster search) and as the build thread does (it collects them anew),
// on one thread and on one per hardware thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "meshing/malla.h"
#include "meshing/poligonizador.h"
#include "scene/creador.h"

namespace {

struct Ball {
  Creador emitter;
  Malla mesh;

  explicit Ball(int particles) {
    Fluido& f = *emitter.fluid;
    f.max_particles = particles;
    const float spacing = 0.094f;
    const float radius = spacing * std::cbrt(3.0f * particles / (4.0f * 3.14159265f));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    const int side = static_cast<int>(radius / spacing) + 1;
    for (int x = -side; x <= side && f.count < particles; ++x)
      for (int y = -side; y <= side && f.count < particles; ++y)
        for (int z = -side; z <= side && f.count < particles; ++z) {
          const Vector p(x * spacing + jitter(rng), y * spacing + jitter(rng), z * spacing + jitter(rng));
          if (p.Modulo() <= radius) f.CreaParticula(p, Vector());
        }
    f.voxel_needs = 3;
    f.CalculaAche();
    f.CalculaPartiBBox();
    f.InitVoxels();
    f.HashParticles(1);
    f.CalculaVecinos(0);
    mesh.AddRefNode(&emitter, new MallaData(&mesh));
    mesh.polygon_size = 0.05f;
  }
  ~Ball() { mesh.DelRefNode(&emitter); }
};

void BM_PolygoniseBall(benchmark::State& state) {
  static std::map<int, std::unique_ptr<Ball>> balls;
  auto& slot = balls[static_cast<int>(state.range(0))];
  if (!slot) slot = std::make_unique<Ball>(static_cast<int>(state.range(0)));
  Ball& ball = *slot;
  const bool build_thread = state.range(1) != 0;
  const int threads = state.range(2) == 0 ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 32)
                                          : static_cast<int>(state.range(2));
  const int saved = num_threads;
  num_threads = threads;
  for (auto _ : state) {
    ball.mesh.ResetBuffers();
    auto* p = new Poligonizador(&ball.mesh, build_thread);
    p->Sweep();
    delete p;
    benchmark::DoNotOptimize(ball.mesh.nf);
  }
  num_threads = saved;
  state.counters["threads"] = threads;
  state.counters["particles"] = static_cast<double>(ball.emitter.fluid->count);
  state.counters["faces"] = static_cast<double>(ball.mesh.nf);
}
BENCHMARK(BM_PolygoniseBall)
    ->ArgNames({"particles", "build_thread", "threads"})
    ->Args({100000, 0, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 1})
    ->Args({100000, 1, 0})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
