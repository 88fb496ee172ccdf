// Crates riding locked platforms that their host moves by keys, stepped as
// the program steps them (its default: a clock step of a whole frame at
// 30 frames a second, taken by the world in equal calls no longer than its
// safe step, the platforms placed where their keys put them after each
// call): a platform sliding 1 m/s sideways, one turning 45 degrees each half
// second and one sinking 1 m/s, each with two 0.4 m crates set at rest on
// it, over 60 frames (moving from frame 5 to 50). Argument 1 lets the world
// carry the platforms along within its calls (as the program does); 0 has
// the host alone place them between calls, with their velocities, for the
// cost and the ride of that way. Argument 2 carries them too, with 300 more
// crates at rest on a fixed floor beside them (hundreds of objects, as a
// set dressed with props is), for what the platforms cost a scene that is
// mostly still. Reported: milliseconds of the stepping thread per frame, the
// world's calls per frame, and how far a crate on the sinking platform rode
// above it at most from frame 20 to 50.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "body_scenes.h"

namespace {

constexpr double kFrame = 1.0 / 30.0;
constexpr int kFrames = 60;

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

struct Platform {
  rigid_body* body = nullptr;
  DVector start;
  DVector velocity;  // while its keys move it
  double spin = 0.0;  // about z, while its keys move it
  // Its pose at clock time t: moving from frame 5 to frame 50.
  double Moving(double t) const { return std::clamp(t - 5 * kFrame, 0.0, 45 * kFrame); }
  DVector PositionAt(double t) const { return start + velocity * Moving(t); }
  DMatrix3 OrientationAt(double t) const {
    const double a = spin * Moving(t);
    DMatrix3 r;
    r(0, 0) = std::cos(a), r(0, 1) = -std::sin(a), r(0, 2) = 0;
    r(1, 0) = std::sin(a), r(1, 1) = std::cos(a), r(1, 2) = 0;
    r(2, 0) = 0, r(2, 1) = 0, r(2, 2) = 1;
    return r;
  }
  void Place(double t) {
    statusInfo& s = *body->GetStatus(1);
    s.position = PositionAt(t);
    s.orientation = OrientationAt(t);
    body->SetAngularVelocity(s.angular_velocity);
    body->SetAllStatusTo(1);
  }
};

void BM_RidingKeyedPlatforms(benchmark::State& state) {
  const bool carried = state.range(0) != 0;
  const bool crowd = state.range(0) == 2;
  for (auto _ : state) {
    state.PauseTiming();
    simulation_world world;
    world.EnableAdaptativeTime();
    world.SetGravity(DVector(0, 0, -9.8));
    const cvscene::Material m{0.6, 0.0};
    std::vector<Platform> platforms;
    std::vector<rigid_body*> crates;
    const double slide = 1.0, turn = (std::numbers::pi / 4) / (15 * kFrame);
    const struct {
      DVector velocity;
      double spin;
    } motions[] = {{DVector(slide, 0, 0), 0.0}, {DVector(), turn}, {DVector(0, 0, -1.0), 0.0}};
    double x = 0.0;
    for (const auto& motion : motions) {
      Platform p;
      p.start = DVector(x, 0, -0.1);
      p.velocity = motion.velocity;
      p.spin = motion.spin;
      p.body = cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(3, 3, 0.2)), p.start, DMatrix3(), 1.0,
                                  true, m);
      world.InsertBody(p.body);
      platforms.push_back(p);
      for (const DVector at : {DVector(x - 0.9, -0.3, 0.2), DVector(x + 0.6, 0.6, 0.2)}) {
        crates.push_back(cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(0.4, 0.4, 0.4)), at,
                                            DMatrix3(), 1.0, false, m));
        world.InsertBody(crates.back());
      }
      x += 5.0;
    }
    if (crowd) {
      world.InsertBody(cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(30, 30, 0.2)),
                                          DVector(5, 20, -0.1), DMatrix3(), 1.0, true, m));
      for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 15; ++j)
          world.InsertBody(cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(0.4, 0.4, 0.4)),
                                              DVector(-5 + 1.0 * i, 8 + 1.0 * j, 0.2), DMatrix3(), 1.0, false, m));
    }
    state.ResumeTiming();

    const double start = ThreadMs();
    int calls = 0;
    double rode_above = 0.0;
    for (int f = 0; f < kFrames; ++f) {
      const double t0 = f * kFrame;
      for (Platform& p : platforms) {
        statusInfo& s = *p.body->GetStatus(1);
        const double moving = (p.Moving(t0 + kFrame) - p.Moving(t0)) / kFrame;
        s.velocity = p.velocity * moving;
        p.body->SetAngularVelocity(DVector(0, 0, p.spin * moving));
        p.body->SetAllStatusTo(1);
        p.body->carried = carried && moving > 0.0;
      }
      double left = kFrame, taken_all = 0.0;
      while (left > 0.0) {
        double sub = left;
        const double safe = world.ComputeSafeSimulationTime();
        if (safe > 0.0 && safe < left) sub = left / std::ceil(left / safe * (1.0 - 1e-9));
        const float taken = static_cast<float>(sub);
        world.Simulate(taken);
        ++calls;
        left = sub == left ? 0.0 : left - taken;
        taken_all += taken;
        for (Platform& p : platforms) p.Place(left > 0.0 ? t0 + taken_all : t0 + kFrame);
      }
      if (f >= 20 && f < 50) {
        const double top = platforms[2].body->GetStatus(1)->position.z + 0.1;
        for (int k = 4; k < 6; ++k)
          rode_above = std::max(rode_above, crates[k]->GetStatus(1)->position.z - 0.2 - top);
      }
    }
    const double end = ThreadMs();
    state.counters["ms_frame"] = (end - start) / kFrames;
    state.counters["calls_frame"] = static_cast<double>(calls) / kFrames;
    state.counters["sink_ride_mm"] = 1000.0 * rode_above;
  }
}

BENCHMARK(BM_RidingKeyedPlatforms)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
