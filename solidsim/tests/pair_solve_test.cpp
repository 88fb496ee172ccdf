// A lone pair, with friction or without, solved on its own path, ends
// exactly where the general solver (Clear, Add, Solve, Finish) leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "solidsim/src/contact_solver.h"
#include "test_bodies.h"

namespace {

struct Case {
  const char* name;
  int n;                // contact points, on the face between the boxes
  bool a_takes, b_takes;
  bool b_sleeps;        // b starts asleep (and wakes if it takes an impulse)
  double restitution;
  DVector va;           // a's velocity (b moves at (0, 0, 0.2))
  double friction = -1.0;  // below 0: none
  double gap = 0.0;        // the first point's gap (the others touch)
};

struct Scene {
  std::unique_ptr<rigid_body> a, b;
  DVector points[8], normals[8];
  double gaps[8] = {};
};

void MakeScene(const Case& c, Scene& s) {
  s.a.reset(cvtest::MakeBody(1.0, DVector(1, 1, 1), DVector(0.02, -0.01, 1.0), c.va, DVector(0.5, 0.2, -0.3)));
  s.b.reset(cvtest::MakeBody(2.0, DVector(1, 2, 1), DVector(), DVector(0, 0, 0.2), DVector(-0.1, 0.4, 0.05)));
  // A turned body: its world inverse inertia has every entry.
  statusInfo* sa = s.a->GetStatus(1);
  sa->inverse_inertia = DMatrix3(6.0, 0.7, -0.4, 0.7, 5.0, 0.3, -0.4, 0.3, 7.0);
  sa->angular_momentum = sa->inverse_inertia.Inverse() * sa->angular_velocity;
  if (c.b_sleeps) s.b->DeActivate();
  for (int i = 0; i < c.n; ++i) {
    s.points[i] = DVector((i & 1) ? 0.47 : -0.52, (i & 2) ? 0.49 : -0.45, 0.5 - 0.003 * i);
    const DVector n(0.03 * (i - 1), -0.02 * i, 1.0);
    s.normals[i] = n / n.Modulo();
  }
  s.gaps[0] = c.gap;
}

cv::ContactSolver::Pair PairOf(const Case& c, Scene& s) {
  return {.a = s.a.get(),
          .b = s.b.get(),
          .points = s.points,
          .normals = s.normals,
          .n = c.n,
          .a_takes_impulses = c.a_takes,
          .b_takes_impulses = c.b_takes,
          .restitution = c.restitution,
          .friction = c.friction,
          .gaps = s.gaps,
          .inverse_step = 300.0};
}

bool SameBits(const DVector& x, const DVector& y) { return std::memcmp(&x, &y, sizeof(DVector)) == 0; }

TEST(PairSolveTest, LonePairMatchesTheGeneralSolve) {
  const Case cases[] = {
      {"both take, four points", 4, true, true, false, 0.0, DVector(0.3, -0.1, -1.0)},
      {"b a wall", 4, true, false, false, 0.0, DVector(0.3, -0.1, -1.0)},
      {"a a wall", 3, false, true, false, 0.0, DVector(0.3, -0.1, -1.0)},
      {"sleeper woken", 4, true, true, true, 0.0, DVector(0.0, 0.0, -0.6)},
      {"coming apart", 4, true, true, true, 0.0, DVector(0.0, 0.0, 1.5)},
      {"bouncing, one point", 1, true, true, false, 0.5, DVector(-0.2, 0.1, -2.0)},
      {"eight points", 8, true, true, false, 0.0, DVector(0.1, 0.2, -0.8)},
      // Sliding as it lands: the friction holds some of the slide (first
      // sweeps) and lets the rest go (the cone bounds it).
      {"friction, both take", 4, true, true, false, 0.0, DVector(0.3, -0.1, -1.0), 0.5},
      {"friction, b a wall", 4, true, false, false, 0.0, DVector(2.0, -0.7, -1.0), 0.3},
      {"friction, a a wall", 3, false, true, false, 0.0, DVector(0.3, -0.1, -1.0), 0.8},
      {"friction, sleeper woken", 4, true, true, true, 0.0, DVector(0.1, 0.05, -0.6), 0.6},
      {"friction, coming apart", 4, true, true, true, 0.0, DVector(0.4, 0.0, 1.5), 0.6},
      {"friction, bouncing, one point", 1, true, true, false, 0.5, DVector(-0.2, 0.1, -2.0), 1.0},
      {"friction, eight points", 8, true, true, false, 0.0, DVector(0.1, 0.2, -0.8), 0.2},
      {"friction, no slide", 4, true, true, false, 0.0, DVector(0.0, 0.0, -1.0), 0.5},
      {"friction, a point with a gap", 4, true, false, false, 0.0, DVector(0.5, 0.3, -1.0), 0.5, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene general, lone;
    MakeScene(c, general);
    MakeScene(c, lone);
    const DVector va_before = general.a->GetStatus(1)->velocity;
    const DVector vb_before = general.b->GetStatus(1)->velocity;
    cv::ContactSolver solver(1);
    solver.Clear();
    solver.Add(PairOf(c, general));
    solver.Solve(8);
    solver.Finish();
    cv::ContactSolver::SolvePair(PairOf(c, lone), 8);
    for (auto [x, y] : {std::pair{general.a.get(), lone.a.get()}, std::pair{general.b.get(), lone.b.get()}}) {
      const statusInfo& sx = *x->GetStatus(1);
      const statusInfo& sy = *y->GetStatus(1);
      EXPECT_TRUE(SameBits(sx.velocity, sy.velocity));
      EXPECT_TRUE(SameBits(sx.angular_velocity, sy.angular_velocity));
      EXPECT_TRUE(SameBits(sx.angular_momentum, sy.angular_momentum));
      EXPECT_EQ(x->IsActive(), y->IsActive());
    }
    // The cases push (or, coming apart, do not): the comparison is not of
    // bodies left alone.
    const bool pushed = !SameBits(general.a->GetStatus(1)->velocity, va_before) ||
                        !SameBits(general.b->GetStatus(1)->velocity, vb_before);
    EXPECT_EQ(pushed, c.va.z < 0.0);
    if (c.b_sleeps) {
      EXPECT_EQ(lone.b->IsActive(), c.va.z < 0.0);
    }
  }
}

}  // namespace
