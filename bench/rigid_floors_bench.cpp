// Every shape dropped flat on every kind of floor, timed: each body starts
// 0.1 above where it rests and is stepped at 1/300 s until it sleeps (at
// most 3000 steps). Reported: the milliseconds per step (processor time of
// the stepping thread), the steps it took to fall asleep, and how it lies
// at the end: its tilt in degrees and its height error in millimetres.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <numbers>
#include <string>

#include "body_scenes.h"
#include "shape_fixtures.h"

namespace {

using Factory = rigid_body* (*)(poly3D*);

struct Kind {
  const char* name;
  Factory factory;
  std::function<poly3D*()> mesh;
  double rest;  // height of its centre at rest, the floor's top at z = 0
};

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

void DropOnFloor(benchmark::State& state, const Kind& floor, const Kind& shape) {
  for (auto _ : state) {
    state.PauseTiming();
    simulation_world world;
    world.SetGravity(DVector(0, 0, -10));
    world.InsertBody(cvscene::Configure(floor.factory, floor.mesh(), DVector(0, 0, floor.rest), DMatrix3(), 1.0,
                                        true, {}));
    rigid_body* body = cvscene::Configure(shape.factory, shape.mesh(), DVector(0.1, -0.2, shape.rest + 0.1),
                                          DMatrix3(), 1.0, false, {});
    world.InsertBody(body);
    state.ResumeTiming();
    const double start = ThreadMs();
    int steps = 0;
    while (steps < 3000 && body->IsActive()) {
      world.Simulate(1.0 / 300.0);
      ++steps;
    }
    const double end = ThreadMs();
    const double c = std::clamp(body->GetStatus(1)->orientation(2, 2), -1.0, 1.0);
    state.counters["ms_step"] = (end - start) / std::max(1, steps);
    state.counters["steps_to_sleep"] = body->IsActive() ? -1 : steps;
    state.counters["tilt_deg"] = std::acos(c) * 180.0 / std::numbers::pi;
    state.counters["height_err_mm"] = 1000.0 * std::fabs(body->GetStatus(1)->position.z - shape.rest);
  }
}

// The table: three floors, seven shapes.
const int kRegistered = [] {
  const DVector block(0.7, 0.7, 1.0);
  const Kind floors[] = {
      {"box", dlCreate_BoxBody, [] { return cvscene::BlockMesh(DVector(40, 40, 1)); }, -0.5},
      {"plane", dlCreate_PlaneBody, [] { return cvscene::FloorMesh(40); }, 0.0},
      {"mesh", dlCreate_MeshBody, [] { return cvscene::BlockMesh(DVector(40, 40, 1)); }, -0.5},
  };
  const Kind shapes[] = {
      {"sphere", dlCreate_SphereBody, [] { return cvscene::OctahedronMesh(0.5); }, 0.5},
      {"box", dlCreate_BoxBody, [=] { return cvscene::BlockMesh(block); }, 0.5},
      {"plane", dlCreate_PlaneBody, [] { return cvscene::FloorMesh(1.0); }, 0.0},
      {"cylinder", dlCreate_CilinderBody, [] { return cvtest::MakePrism(16, 0.4, 1.0); }, 0.5},
      {"hull", dlCreate_ConvexHullBody, [=] { return cvscene::BlockMesh(block); }, 0.5},
      {"mesh", dlCreate_MeshBody, [=] { return cvscene::BlockMesh(block); }, 0.5},
      {"deformable", dlCreate_DeformableBody, [=] { return cvscene::BlockMesh(block); }, 0.5},
  };
  int n = 0;
  for (const Kind& f : floors)
    for (const Kind& s : shapes) {
      const std::string name = std::string("BM_DropOnFloor/") + s.name + "_on_" + f.name;
      benchmark::RegisterBenchmark(name.c_str(), [f, s](benchmark::State& st) { DropOnFloor(st, f, s); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      ++n;
    }
  return n;
}();

}  // namespace
