#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cvmath/cvmath.h"
#include "test_util.h"

namespace {

std::vector<int> Draws(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(RandomDraw());
  return out;
}

// Expected sequences computed outside this library from
// state = state * 214013 + 2531011 (mod 2^32), draw = (state >> 16) & 0x7FFF.
TEST(RandomTest, FirstDrawsForKnownSeeds) {
  RandomSeed(1);
  EXPECT_EQ(Draws(6), (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724}));
  RandomSeed(665);
  EXPECT_EQ(Draws(6), (std::vector<int>{2210, 11985, 6128, 13756, 19535, 1632}));
  RandomSeed(0);
  EXPECT_EQ(Draws(3), (std::vector<int>{38, 7719, 21238}));
}

TEST(RandomTest, EachThreadStartsAtOneAndKeepsItsOwnState) {
  RandomSeed(665);
  RandomDraw();
  std::vector<int> other;
  std::thread t([&] { other = Draws(3); });
  t.join();
  EXPECT_EQ(other, (std::vector<int>{41, 18467, 6334}));
  // This thread's sequence went on undisturbed.
  EXPECT_EQ(RandomDraw(), 11985);
}

TEST(RandomTest, UnitAndSignedExtremes) {
  // Seeds whose first draw is 32767 and 0 (solved for outside this library).
  RandomSeed(4028364353u);
  EXPECT_EQ(RandomUnit(), 1.0f);
  RandomSeed(4028364353u);
  EXPECT_EQ(RandomSigned(), 1.0f);
  RandomSeed(2708534849u);
  EXPECT_EQ(RandomUnit(), 0.0f);
  RandomSeed(2708534849u);
  EXPECT_EQ(RandomSigned(), -1.0f);

  RandomSeed(1);
  EXPECT_FLOAT_EQ(RandomUnit(), 41 * 3.0518509e-05f);
  EXPECT_FLOAT_EQ(RandomSigned(), (18467 * 3.0518509e-05f - 0.5f) * 2.0f);
}

TEST(RandomTest, LcgValueMatchesThePerThreadGenerator) {
  cv::Lcg gen(665);
  RandomSeed(665);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(gen.Draw(), RandomDraw());
}

TEST(RedondeaTest, RoundsHalvesAwayFromZero) {
  struct Case {
    float in;
    int out;
  } cases[] = {
      {2.49f, 2}, {2.5f, 3}, {7.0f, 7}, {0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {99.99f, 100},
      {-2.2f, -2}, {-2.5f, -3}, {-2.7f, -3}, {-0.4f, 0},
      // Outside int: saturated, never an undefined conversion.
      {16777216.0f, 16777216}, {2147483520.0f, 2147483520}, {1e10f, INT_MAX}, {INFINITY, INT_MAX},
      {-1e10f, -INT_MAX}, {NAN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Redondea(c.in), c.out) << c.in;
}

// Reference values from an independent double-precision evaluation of the
// same noise (gradients from seed 665, the fixed permutation, smoothstep).
TEST(NoiseTest, MatchesReferenceValues) {
  struct Case {
    Vector p;
    double expected;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, 0.1794500467041295},
      {{0.25f, 1.75f, -3.5f}, -0.3451695039843444},
      {{10.3f, -7.6f, 2.2f}, 0.39222955950319743},
      {{-0.125f, 0.375f, 100.0625f}, 0.1070822056810656},
      {{200.5f, 3.25f, -1.5f}, -0.21107448614881474},
  };
  for (const Case& c : cases) EXPECT_NEAR(Noise3(c.p), c.expected, 2e-6) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(NoiseTest, ZeroAtLatticePoints) {
  const Vector points[] = {{0, 0, 0}, {1, 2, 3}, {-1, -7, 4}, {255, 256, 257}, {-300, 12, 1e6f}};
  for (const Vector& p : points) EXPECT_EQ(Noise3(p), 0.0f) << p.x << " " << p.y << " " << p.z;
}

TEST(NoiseTest, RepeatsWithPeriod256) {
  // Fractions exact in float, so that the shifted points keep the same offset in their cell.
  const Vector points[] = {{0.375f, 0.625f, 0.125f}, {-4.25f, 9.5f, 2.75f}, {100.125f, -50.5f, 7.875f}};
  for (const Vector& p : points) {
    const float v = Noise3(p);
    EXPECT_EQ(Noise3(p + Vector(256, 0, 0)), v);
    EXPECT_EQ(Noise3(p + Vector(0, -256, 0)), v);
    EXPECT_EQ(Noise3(p + Vector(0, 0, 512)), v);
  }
}

TEST(NoiseTest, ContinuousAcrossCellBoundaries) {
  // Approach each face of a cell from both sides; the values must meet.
  const float eps = 1e-4f;
  const Vector bases[] = {{2, 0.3f, 0.6f}, {0.3f, -3, 0.6f}, {0.3f, 0.6f, 5}};
  const Vector dirs[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    const float below = Noise3(bases[i] - dirs[i] * eps);
    const float above = Noise3(bases[i] + dirs[i] * eps);
    EXPECT_NEAR(below, above, 1e-3f);
    EXPECT_NEAR(Noise3(bases[i]), above, 1e-3f);
  }
}

TEST(NoiseTest, StaysInRangeAndVaries) {
  float lo = 0, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    const Vector p(i * 0.173f, i * 0.071f - 20, i * 0.029f + 3);
    const float v = Noise3(p);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, -1.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, -0.2f);
  EXPECT_GT(hi, 0.2f);
}

TEST(NoiseTest, HugeAndNonFiniteCoordinates) {
  // Beyond the range of int the cell still follows the low bits of floor(x).
  EXPECT_EQ(Noise3(Vector(1e30f, 0.5f, 0.5f)), Noise3(Vector(std::fmod(1e30f, 256.0f), 0.5f, 0.5f)));
  EXPECT_TRUE(std::isnan(Noise3(Vector(std::nanf(""), 0.5f, 0.5f))));
  EXPECT_TRUE(std::isnan(Noise3(Vector(0.5f, INFINITY, 0.5f))));
}

TEST(NoiseTest, VNoise3ComposesOffsetSamples) {
  const Vector p(0.3f, 1.7f, -2.2f);
  const Vector v = VNoise3(p);
  EXPECT_EQ(v.x, Noise3(p));
  EXPECT_EQ(v.y, Noise3(p + Vector(2, 2, 2)));
  EXPECT_EQ(v.z, Noise3(p + Vector(5, 5, 5)));
}

// A thread's first noise call leaves that thread 512 draws past seed 665,
// whether or not another thread has made noise before (a run on a fresh
// simulation thread draws the same numbers early or late in a session); its
// later calls and threads that make no noise are not touched.
TEST(NoiseTest, FirstUseInEachThreadReseedsThatThreadOnly) {
  auto first_use_in_a_new_thread = [] {
    bool ok = false;
    std::thread t([&] {
      cv::Lcg after_table(665);
      for (int i = 0; i < 512; ++i) after_table.Draw();
      RandomDraw();
      Noise3(Vector(0.5f, 0.5f, 0.5f));
      ok = RandomDraw() == after_table.Draw();
      Noise3(Vector(1.5f, 0.5f, 0.5f));  // no second reseed
      ok = ok && RandomDraw() == after_table.Draw();
    });
    t.join();
    return ok;
  };
  EXPECT_TRUE(first_use_in_a_new_thread());
  EXPECT_TRUE(first_use_in_a_new_thread());  // the table exists by now
  int other = -1;
  std::thread t([&] { other = RandomDraw(); });
  t.join();
  EXPECT_EQ(other, 41);
}

// The reseed a thread owes is state a run carries on to another thread: a
// thread told it was made leaves its draws alone at its first noise call, and
// one told it was not reseeds at its next call even after making noise.
TEST(NoiseTest, TheReseedOwedGoesWithTheRun) {
  std::thread t([] {
    EXPECT_FALSE(NoiseReseedDone());
    SetNoiseReseedDone(true);
    RandomSeed(12345);
    cv::Lcg same(12345);
    Noise3(Vector(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(RandomDraw(), same.Draw());
    SetNoiseReseedDone(false);
    Noise3(Vector(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(NoiseReseedDone());
    cv::Lcg after_table(665);
    for (int i = 0; i < 512; ++i) after_table.Draw();
    EXPECT_EQ(RandomDraw(), after_table.Draw());
  });
  t.join();
}

TEST(NoiseTest, ConcurrentFirstUseAgrees) {
  // CTest runs each test in its own process, so this is the first use here.
  const Vector p(10.3f, -7.6f, 2.2f);
  std::vector<float> results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { results[i] = Noise3(p); });
  for (auto& t : threads) t.join();
  for (float r : results) EXPECT_EQ(r, results[0]);
  EXPECT_NEAR(results[0], 0.39222955950319743, 2e-6);
}

}  // namespace
