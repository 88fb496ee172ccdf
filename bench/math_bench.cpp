/*
 * Times single calls of the noise and matrix operations, each loop changing its own input so that
 * no iteration repeats the last.
 */
#include <benchmark/benchmark.h>

#include "cvmath/cvmath.h"

namespace {

void BM_Noise3(benchmark::State& state) {
  Vector p(0.1f, 0.2f, 0.3f);
  const Vector step(0.013f, 0.007f, 0.011f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Noise3(p));
    // A fixed point would let the compiler compute the noise once and reuse it.
    p = p + step;
  }
}
BENCHMARK(BM_Noise3);

void BM_MatrixTimesVector(benchmark::State& state) {
  Matrix m = cv::EulerRotation(Vector(20, 35, -50), 1);
  m.SetTranslation(Vector(1, 2, 3));
  Vector v(0.5f, -1.0f, 2.0f);
  for (auto _ : state) {
    // Each product is the next one's input, so the multiplications can't overlap and the time is
    // their latency.
    v = m * v;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_MatrixTimesVector);

void BM_MatrixTimesMatrix(benchmark::State& state) {
  const Matrix a = cv::EulerRotation(Vector(20, 35, -50), 1);
  Matrix b = cv::EulerRotation(Vector(-5, 60, 12), 2);
  for (auto _ : state) {
    // Chained through b as above, with a constant.
    b = a * b;
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_MatrixTimesMatrix);

}  // namespace
