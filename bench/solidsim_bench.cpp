#include <benchmark/benchmark.h>

#include <cmath>

#include "solidsim/contact_system.h"
#include "solidsim/orientation.h"

namespace {

// A contact-like system: normals spread over a cone, every row coupled.
void FillSystem(cv::DenseMatrix& A, cv::DenseVector& b, int n) {
  for (int i = 0; i < n; ++i) {
    const double ai = 0.7 * i;
    const DVector di = Normaliza(DVector(0.3 * std::cos(ai), 0.3 * std::sin(ai), 1.0));
    for (int j = 0; j < n; ++j) {
      const double aj = 0.7 * j;
      const DVector dj = Normaliza(DVector(0.3 * std::cos(aj), 0.3 * std::sin(aj), 1.0));
      A(i, j) = DotProduct(di, dj) + (i == j ? 0.5 : 0.0);
    }
    b[i] = (i % 3 == 2) ? -0.5 : 1.0;  // some contacts pull and get dropped
  }
}

void BM_ActiveSetSolve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    cv::DenseMatrix* A;
    cv::DenseVector *x, *b, *y;
    GetContactSystem(n, &A, &x, &b, &y);
    FillSystem(*A, *b, n);
    cv::SolveActiveSet(*A, *x, *b, *y);
    benchmark::DoNotOptimize((*x)[0]);
  }
}
BENCHMARK(BM_ActiveSetSolve)->Arg(4)->Arg(16)->Arg(30);

void BM_SymmetricEigen3(benchmark::State& state) {
  const DMatrix3 covariance(4, 1, 2, 1, 3, 0.5, 2, 0.5, 5);
  double values[3];
  for (auto _ : state) {
    DMatrix3 m = covariance;
    SymmetricEigen3(m, values);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_SymmetricEigen3);

void BM_OrientationStep(benchmark::State& state) {
  DMatrix3 r;
  const DVector w(0.3, -0.2, 0.9);
  for (auto _ : state) {
    DMatrix3 turn;
    AxisAngleToMatrix(turn, w, 0.01);
    r = turn * r;
    Ortonormaliza(r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OrientationStep);

}  // namespace
