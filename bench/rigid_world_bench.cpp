// The rigid-body world stepping whole scenes at 1/300 s: resting columns of
// boxes, the same boxes dropped tumbling into a pile, and a grid of balls.
// Each scene is weighed two ways: by the world's own gravity, and as the
// program weighs its objects, with the world's gravity off and a Gravity
// daemon's force applied to every body after each step (cleared, then
// pushed again, as the simulation thread does). Each run steps 3000 times
// and reports the milliseconds per step over the first 1000 steps, over all
// 3000 and over the last 1000 (processor time of the stepping thread), how many bodies sleep at the end, and the
// height error of the highest sleeping body (how far it is from where it
// would rest: its rest height for columns and balls, its drop to the body
// or floor under it in the pile), how deep the bodies lie in the floor
// (the deepest, and how many more than a centimetre), and how many were
// thrown beyond the floor's edge (a pile throws a few of its boxes that far;
// they fall on below it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "body_scenes.h"

namespace {

constexpr double kStep = 1.0 / 300.0;
constexpr int kSteps = 3000;

// The steps each run takes: kSteps, or as many as CV_RIGID_BENCH_STEPS asks
// (a shorter run, to count the instructions of its first steps alone).
int Steps() {
  const char* asked = std::getenv("CV_RIGID_BENCH_STEPS");
  const int n = asked ? std::atoi(asked) : 0;
  return n > 0 ? n : kSteps;
}
const DVector kGravity(0.0, 0.0, -10.0);

// The thread's processor time: the machine the benchmarks run on is shared,
// and wall time would count the other work on it.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

enum class Weight { kWorldGravity, kDaemon };

// Where a sleeping body would rest, -1 when the scene does not say.
using RestHeight = std::function<double(int index)>;

struct Scene {
  std::vector<rigid_body*> bodies;
  RestHeight rest_height;
};

using SceneBuilder = std::function<Scene(simulation_world&)>;

// The daemon's force as the program computes it, in single precision from
// the object's mass, and pushed through the rigid body's load.
void WeighAsTheProgram(const std::vector<rigid_body*>& bodies) {
  for (rigid_body* b : bodies) {
    b->ResetExternalForces();
    const float mass = static_cast<float>(b->GetMass());
    const DVector f(static_cast<float>(kGravity.x) * mass, static_cast<float>(kGravity.y) * mass,
                    static_cast<float>(kGravity.z) * mass);
    b->ApplyExternalForce(f);
  }
}

// How far the body can drop before it touches another body of the world.
double DropToSupport(simulation_world& world, rigid_body* body) {
  statusInfo& s = *body->GetStatus(1);
  const DVector at = s.position;
  auto touches = [&](double drop) {
    s.position = at - DVector(0, 0, drop);
    bool hit = false;
    for (List<rigid_body*>* list : {&world.movable, &world.immovable}) {
      for (ListItr<rigid_body*> it = list->first(); !it.isPastEnd() && !hit; it.advance())
        hit = it.retrieve() != body && body->CheckOverlap(it.retrieve());
    }
    return hit;
  };
  double lo = 0.0, hi = 1.0;
  if (touches(0.0)) {
    lo = hi = 0.0;
  } else {
    for (int i = 0; i < 30; ++i) {
      const double mid = 0.5 * (lo + hi);
      (touches(mid) ? hi : lo) = mid;
    }
  }
  s.position = at;
  body->Compute_WCenter();
  return hi;
}

double HighestRestingError(simulation_world& world, const Scene& scene) {
  int highest = -1;
  for (int i = 0; i < static_cast<int>(scene.bodies.size()); ++i) {
    const rigid_body* b = scene.bodies[i];
    if (b->IsActive()) continue;
    if (highest < 0 || b->status[1].position.z > scene.bodies[highest]->status[1].position.z) highest = i;
  }
  if (highest < 0) return 0.0;
  const double rest = scene.rest_height ? scene.rest_height(highest) : -1.0;
  if (rest >= 0.0) return std::fabs(scene.bodies[highest]->status[1].position.z - rest);
  return DropToSupport(world, scene.bodies[highest]);
}

// How deep the boxes lie in the floor (z = 0) at the end: the lowest corner
// of each, over the boxes still above the floor (not rolled off its edge).
struct FloorDepths {
  double deepest = 0.0;
  int over_1cm = 0;
  int beyond_edge = 0;
};

// Boxes within floor_half_side of the middle are measured; those beyond
// the edge are counted.
FloorDepths DepthsInFloor(const Scene& scene, double floor_half_side, double edge) {
  FloorDepths d;
  for (rigid_body* b : scene.bodies) {
    if (b->GetType() != BOX_BODY) continue;
    const statusInfo& s = *b->GetStatus(1);
    if (std::fabs(s.position.x) > edge || std::fabs(s.position.y) > edge) ++d.beyond_edge;
    if (std::fabs(s.position.x) > floor_half_side || std::fabs(s.position.y) > floor_half_side) continue;
    const DVector size = b->GetSize(), scale = b->GetScale();
    const DVector half(0.5 * size.x * scale.x, 0.5 * size.y * scale.y, 0.5 * size.z * scale.z);
    double lowest = cv::kLargestFloat;
    for (int c = 0; c < 8; ++c) {
      const DVector corner((c & 1) ? half.x : -half.x, (c & 2) ? half.y : -half.y, (c & 4) ? half.z : -half.z);
      lowest = std::fmin(lowest, (s.orientation * (b->GetOrientation() * corner) + b->Compute_WCenter()).z);
    }
    d.deepest = std::fmax(d.deepest, -lowest);
    if (-lowest > 0.01) ++d.over_1cm;
  }
  return d;
}

void RunScene(benchmark::State& state, Weight weight, const SceneBuilder& build) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<simulation_world>();
    cvscene::AddFloor(*world);
    const Scene scene = build(*world);
    if (weight == Weight::kDaemon) {
      world->DisableGravity();
      WeighAsTheProgram(scene.bodies);
    }
    state.ResumeTiming();

    const double start = ThreadMs();
    double at_1000 = 0.0, at_2000 = 0.0;
    const int steps = Steps();
    for (int i = 0; i < steps; ++i) {
      world->Simulate(kStep);
      if (weight == Weight::kDaemon) WeighAsTheProgram(scene.bodies);
      if (i == 999) at_1000 = ThreadMs();
      if (i == 1999) at_2000 = ThreadMs();
    }
    const double end = ThreadMs();

    state.counters["ms_step_1000"] = (at_1000 - start) / 1000;
    state.counters["ms_step_3000"] = (end - start) / steps;
    state.counters["ms_step_last1000"] = (end - at_2000) / 1000;
    state.counters["asleep"] = cvscene::Sleeping(scene.bodies);
    state.counters["bodies"] = static_cast<double>(scene.bodies.size());
    state.PauseTiming();
    state.counters["rest_err_mm"] = 1000.0 * HighestRestingError(*world, scene);
    // The floor is 40 m wide; a body rolled off its edge falls on.
    const FloorDepths floor = DepthsInFloor(scene, 19.0, 20.0);
    state.counters["floor_depth_mm"] = 1000.0 * floor.deepest;
    state.counters["over_1cm"] = floor.over_1cm;
    state.counters["beyond_edge"] = floor.beyond_edge;
    world.reset();
    state.ResumeTiming();
  }
}

Scene Columns(simulation_world& w) {
  // Ten boxes a column, bottom first: box k of a column rests at 0.5 + k.
  return {cvscene::BoxColumns(w, 10, 10, 1.5), [](int i) { return 0.5 + i % 10; }};
}

Scene Pile(simulation_world& w) { return {cvscene::TumblingBoxes(w, 10, 10, 1.8), nullptr}; }

Scene Balls(simulation_world& w) {
  Scene s;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      // Dropped from up to a metre, so they bounce before they settle.
      const double drop = 0.1 * ((i * 10 + j) % 11);
      s.bodies.push_back(cvscene::AddSphere(w, DVector(1.5 * (i - 4.5), 1.5 * (j - 4.5), 0.5 + drop)));
    }
  }
  s.rest_height = [](int) { return 0.5; };
  return s;
}

void BM_RestingBoxColumns(benchmark::State& state) { RunScene(state, Weight::kWorldGravity, Columns); }
void BM_RestingBoxColumnsDaemon(benchmark::State& state) { RunScene(state, Weight::kDaemon, Columns); }
void BM_TumblingBoxPile(benchmark::State& state) { RunScene(state, Weight::kWorldGravity, Pile); }
void BM_TumblingBoxPileDaemon(benchmark::State& state) { RunScene(state, Weight::kDaemon, Pile); }
void BM_BallGrid(benchmark::State& state) { RunScene(state, Weight::kWorldGravity, Balls); }
void BM_BallGridDaemon(benchmark::State& state) { RunScene(state, Weight::kDaemon, Balls); }

BENCHMARK(BM_RestingBoxColumns)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestingBoxColumnsDaemon)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TumblingBoxPile)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TumblingBoxPileDaemon)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BallGrid)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BallGridDaemon)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
