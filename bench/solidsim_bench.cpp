#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "solidsim/box_overlap.h"
#include "solidsim/contact_system.h"
#include "solidsim/orientation.h"
#include "solidsim/pending_contacts.h"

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

// Unit boxes as a tumbling pile meets them: a box turned at random just
// into the one under it, both still moving, so that faces, edges and
// corners all come to rest on faces.
std::vector<std::pair<poseInfo, poseInfo>> TouchingBoxes(int n) {
  std::vector<std::pair<poseInfo, poseInfo>> pairs;
  uint32_t state = 7;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) * (1.0 / 16777216.0);
  };
  const DVector half(0.5, 0.5, 0.5);
  while (static_cast<int>(pairs.size()) < n) {
    const double z = 2 * next() - 1, a = 6.283185307179586 * next(), s = std::sqrt(1 - z * z);
    DMatrix3 turn;
    AxisAngleToMatrix(turn, DVector(s * std::cos(a), s * std::sin(a), z), 6.283185307179586 * next());
    const poseInfo below(DMatrix3(), DVector(0, 0, 0), half);
    // The lowest corner of the turned box 0 to 5 mm into the top face.
    double reach = 0.0;
    for (int i = 0; i < 3; ++i) reach += std::fabs(turn(2, i)) * 0.5;
    const DVector at(0.6 * (next() - 0.5), 0.6 * (next() - 0.5), 0.5 + reach - 0.005 * next());
    const poseInfo above(turn, at, half);
    if (BoxesOverlap(&below, &above)) pairs.emplace_back(below, above);
  }
  return pairs;
}

// The polyhedron driver and the box pair's own search on the same pairs.
template <bool kFaces>
void BoxContacts(benchmark::State& state) {
  std::vector<std::pair<poseInfo, poseInfo>> pairs = TouchingBoxes(256);
  DVector points[4], normal;
  int count = 0;
  double depth = 0.0;
  size_t i = 0;
  for (auto _ : state) {
    auto& [a, b] = pairs[i++ % pairs.size()];
    const DVector da(0, 0, 0.01), db(0.02, 0, -0.03);
    benchmark::DoNotOptimize(kFaces ? cv::BoxFaceContacts(&a, &b, da, db, points, &count, &normal, &depth)
                                    : BoxBoxContacts(&a, &b, da, db, points, &count, &normal, &depth));
    benchmark::DoNotOptimize(count);
  }
}
void BM_BoxBoxContacts(benchmark::State& state) { BoxContacts<false>(state); }
void BM_BoxFaceContacts(benchmark::State& state) { BoxContacts<true>(state); }
BENCHMARK(BM_BoxBoxContacts);
BENCHMARK(BM_BoxFaceContacts);

}  // namespace
