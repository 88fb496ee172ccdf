// The rigid-body world stepping whole scenes at 1/300 s: resting columns of
// boxes, the same boxes dropped tumbling into a pile, and a grid of balls.
// Each run steps 1000 times and reports the milliseconds per step and how
// many bodies sleep at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "body_scenes.h"

namespace {

constexpr double kStep = 1.0 / 300.0;
constexpr int kSteps = 1000;

using SceneBuilder = std::function<std::vector<rigid_body*>(simulation_world&)>;

void RunScene(benchmark::State& state, const SceneBuilder& build) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<simulation_world>();
    cvscene::AddFloor(*world);
    const std::vector<rigid_body*> bodies = build(*world);
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) world->Simulate(kStep);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;

    state.counters["ms_per_step"] = spent.count() / kSteps;
    state.counters["asleep"] = cvscene::Sleeping(bodies);
    state.counters["bodies"] = static_cast<double>(bodies.size());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}

void BM_RestingBoxColumns(benchmark::State& state) {
  RunScene(state, [](simulation_world& w) { return cvscene::BoxColumns(w, 10, 10, 1.5); });
}
BENCHMARK(BM_RestingBoxColumns)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TumblingBoxPile(benchmark::State& state) {
  RunScene(state, [](simulation_world& w) { return cvscene::TumblingBoxes(w, 10, 10, 1.8); });
}
BENCHMARK(BM_TumblingBoxPile)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BallGrid(benchmark::State& state) {
  RunScene(state, [](simulation_world& w) {
    std::vector<rigid_body*> balls;
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        // Dropped from up to a metre, so they bounce before they settle.
        const double drop = 0.1 * ((i * 10 + j) % 11);
        balls.push_back(cvscene::AddSphere(w, DVector(1.5 * (i - 4.5), 1.5 * (j - 4.5), 0.5 + drop)));
      }
    }
    return balls;
  });
}
BENCHMARK(BM_BallGrid)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
