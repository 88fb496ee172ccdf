// The force laws of the eight force daemons on one particle, case by case:
// (particle position, velocity) -> the change of its acceleration, extra
// velocity or velocity, from worked and hand-computed values.

#include "cvmath/noise.h"
#include "daemons_test_util.h"

namespace daemontest {
namespace {

// One row of a law table: the particle state handed to the daemon and the acceleration it should
// leave. Settings of the daemon are not part of a row, so they must be made before the table is
// run.
struct Case {
  const char* what;
  Vector position;
  Vector velocity;
  Vector expected;  // the particle's acceleration afterwards, from zero
};

// Each test gets a fresh fluid and daemon, but inside a test the settings pile up: a Set or Place
// stays in force for the later tables until it is changed back.
class Laws : public DaemonsTest {
 protected:
  // Runs every case and compares the acceleration; the extra-velocity term
  // stays untouched.
  void Expect(Daemon* d, std::initializer_list<Case> cases) {
    // Run reuses the fluid's first particle and resets its position, velocity, acceleration and
    // extra velocity, so rows do not affect each other through these. Mass and neighbours are not
    // reset.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Outcome out = Run(d, c.position, c.velocity);
      ExpectVectorNear(out.acceleration, c.expected);
      // This check makes the helper fit for the acceleration mode alone; tests that set item 101
      // to 1 call Run directly instead.
      ExpectVectorNear(out.force, Vector());
    }
  }
};

// ---- Gravity ----

TEST_F(Laws, GravityPushesAlongTheTurnedAxisWhateverTheMass) {
  Daemon* g = Make(kGravity);
  // This call is here to create the particle, as First() is null in an empty fluid. The mass set
  // next survives the later runs because Run leaves it alone.
  Run(g, Vector());
  fluid_.First()->mass = 50.0f;
  Expect(g, {{"anywhere", Vector(3, -7, 2), Vector(1, 1, 1), Vector(0, -9.8f, 0)}});
  // Turned upside down: the push turns; the node's scale does not change it.
  Place(g, Vector(), Vector(180, 0, 0), Vector(3, 3, 3));
  Expect(g, {{"turned", Vector(), Vector(), Vector(0, 9.8f, 0)}});
  // With 101 at 1 the same push lands in the extra-velocity term and the acceleration stays at
  // zero.
  Set(g, 101, 1);
  const Outcome out = Run(g, Vector());
  ExpectVectorNear(out.force, Vector(0, 9.8f, 0));
  ExpectVectorNear(out.acceleration, Vector());
}

TEST_F(Laws, GravityBounds) {
  Daemon* g = Make(kGravity);
  const Vector push(0, -9.8f, 0);
  // The local box is half the scale each way, and the node's matrix scales
  // it again: [-1, 3] x [-2, 2] x [-2, 2].
  Set<int32_t>(g, 455, 1);
  Place(g, Vector(1, 0, 0), Vector(), Vector(2, 2, 2));
  // The faces do not belong to the box: x = 3 is exactly 1 + 2 and already gets no push.
  Expect(g, {{"inside", Vector(2.5f, 1.5f, -1.5f), Vector(), push},
             {"on a face", Vector(3, 0, 0), Vector(), Vector()},
             {"outside", Vector(3.5f, 0, 0), Vector(), Vector()}});
  Set<int32_t>(g, 455, 2);  // the side gravity points to, from y = 1 down
  // Leaving out rotation and scale also puts them back to zero and one, so the plane is level.
  // Unlike a box face, the plane itself counts as inside.
  Place(g, Vector(0, 1, 0));
  Expect(g, {{"on the plane", Vector(5, 1, 5), Vector(), push},
             {"below", Vector(0, 0.5f, 0), Vector(), push},
             {"above", Vector(0, 2, 0), Vector(), Vector()}});
  Set<int32_t>(g, 455, 3);
  Expect(g, {{"push spares particles", Vector(), Vector(), Vector()}});
}

// ---- Vortex ----

TEST_F(Laws, VortexClassicFallsOffFromTheAxis) {
  Daemon* v = Make(kVortex);
  // The tangential push is 1 / (d + 1), with d the distance from the Y axis: 1/2 at d = 1 and 1/3
  // at d = 2. On the axis there is no tangent, so nothing is added.
  Expect(v, {{"d = 1", Vector(1, 0, 0), Vector(), Vector(0, 0, 0.5f)},
             {"d = 2", Vector(2, 0, 0), Vector(), Vector(0, 0, 1.0f / 3.0f)},
             {"height does not matter", Vector(1, 5, 0), Vector(), Vector(0, 0, 0.5f)},
             {"on the axis", Vector(0, 1, 0), Vector(), Vector()}});
  // The fall-off is raised to a power: at d = 1 the half becomes 1/4 squared and 1/8 cubed.
  Set<int32_t>(v, 123, 2);
  Expect(v, {{"square", Vector(1, 0, 0), Vector(), Vector(0, 0, 0.25f)}});
  Set<int32_t>(v, 123, 3);
  Expect(v, {{"cubic", Vector(1, 0, 0), Vector(), Vector(0, 0, 0.125f)}});
  Set<int32_t>(v, 123, 7);  // any other value falls off as the cube
  Expect(v, {{"other", Vector(1, 0, 0), Vector(), Vector(0, 0, 0.125f)}});
}

TEST_F(Laws, VortexCentralPullAndBounds) {
  Daemon* v = Make(kVortex);
  Set(v, 114, 2.0f);
  // On the axis d is 0, so the fall-off is 1 and the whole pull of 2 acts, straight down from y =
  // 3. At the position itself the pull has no direction and gives zero.
  Expect(v, {{"on the axis: pulled to the position", Vector(0, 3, 0), Vector(), Vector(0, -2, 0)},
             {"at the position: nothing", Vector(), Vector(), Vector()},
             // tangent (0, 0, 0.5) and a pull of 0.5 x 2 towards the position
             {"off the axis", Vector(1, 0, 0), Vector(), Vector(-1, 0, 0.5f)}});
  // The pull is switched off again so that the bounded rows show the tangential push alone.
  Set(v, 114, 0.0f);
  Set<uint8_t>(v, 455, 1);  // boundary 2, bound sup and inf 1
  // The limits differ at their edges: a particle at distance 2 is already out, while one at height
  // 1 is still in.
  Expect(v, {{"inside", Vector(1, 0, 0), Vector(), Vector(0, 0, 0.5f)},
             {"at the boundary", Vector(2, 0, 0), Vector(), Vector()},
             {"beyond the boundary", Vector(3, 0, 0), Vector(), Vector()},
             {"above bound sup", Vector(1, 1.5f, 0), Vector(), Vector()},
             {"below bound inf", Vector(1, -1.5f, 0), Vector(), Vector()},
             {"at bound sup", Vector(1, 1, 0), Vector(), Vector(0, 0, 0.5f)}});
}

TEST_F(Laws, VortexComplexAndVelocityMode) {
  Daemon* v = Make(kVortex);
  Set<int32_t>(v, 102, 2);
  Set(v, 114, 5.0f);  // ignored by the complex law
  // The values follow d inside the core (0.5 at 0.5) and 1/d outside it (1/3 at 3). Had the
  // central pull of 5 acted, it would show as an X component.
  Expect(v, {{"inside the core", Vector(0.5f, 0, 0), Vector(), Vector(0, 0, 0.5f)},
             {"outside the core", Vector(3, 0, 0), Vector(), Vector(0, 0, 1.0f / 3.0f)}});
  Set<int32_t>(v, 101, 1);
  const Outcome out = Run(v, Vector(0.5f, 0, 0), Vector(1, 0, 0));
  // The stored velocity changes; the extra-velocity term does not.
  ExpectVectorNear(out.velocity, Vector(1, 0, 0.5f));
  ExpectVectorNear(out.force, Vector());
  ExpectVectorNear(out.acceleration, Vector());
}

TEST_F(Laws, VortexZeroSizesLeaveTheParticleAlone) {
  Daemon* v = Make(kVortex);
  Set<uint8_t>(v, 455, 1);
  Set(v, 210, 0.0f);
  Set(v, 114, 1.0f);
  // A nonzero starting acceleration tells a particle left alone from one whose acceleration was
  // overwritten with zero.
  const Vector start(0.5f, -0.25f, 2);
  // The particle sits on the axis, so a ratio of distance to the zero boundary would be 0/0; one
  // NaN would spoil the acceleration.
  Outcome out = Run(v, Vector(0, 0.5f, 0), Vector(), start);
  ExpectVectorNear(out.acceleration, start);
  // The bounds go off and the complex law comes on, so that the zero size under test is now item
  // 209.
  Set<uint8_t>(v, 455, 0);
  Set<int32_t>(v, 102, 2);
  Set(v, 209, 0.0f);
  out = Run(v, Vector(0, 0.5f, 0), Vector(), start);
  EXPECT_TRUE(Finite(out.acceleration));
  ExpectVectorNear(out.acceleration, start);
}

// ---- Attractor ----

TEST_F(Laws, AttractorSpherical) {
  Daemon* a = Make(kAttractor);
  // The pull is S · r / (r + 1): with S = 5 at r = 3 it is 5 · 3/4 = 3.75.
  Expect(a, {{"r = 3", Vector(3, 0, 0), Vector(), Vector(-3.75f, 0, 0)},
             {"centre", Vector(), Vector(), Vector()}});
  Set<uint8_t>(a, 555, 1);  // internal 5 inside 1, external 1 beyond 5
  // Between the two radii S runs linearly from 5 at r = 1 to 1 at r = 5. At r = 3 it is 3, giving
  // 3 · 3/4 = 2.25; at r = 6 it stays 1, giving 6/7.
  Expect(a, {{"r = Ri", Vector(1, 0, 0), Vector(), Vector(-2.5f, 0, 0)},
             {"between", Vector(0, 3, 0), Vector(), Vector(0, -2.25f, 0)},
             {"r = Re", Vector(0, 0, 5), Vector(), Vector(0, 0, -5.0f / 6.0f)},
             {"beyond Re", Vector(6, 0, 0), Vector(), Vector(-6.0f / 7.0f, 0, 0)}});
  Set<uint8_t>(a, 455, 1);
  Set(a, 210, 2.0f);
  Expect(a, {{"outside the boundary", Vector(3, 0, 0), Vector(), Vector()},
             {"inside the boundary", Vector(1, 0, 0), Vector(), Vector(-2.5f, 0, 0)}});
}

TEST_F(Laws, AttractorAxialAndPlanetary) {
  Daemon* a = Make(kAttractor);
  Set<int32_t>(a, 102, 2);  // axial strength 1, internal force 5
  // Both rows are 2 from the centre and share the factor r / (r + 1)² = 2/9. It is multiplied by
  // the axial strength 1 along the axis and by the internal force 5 across it, giving 2/9 and
  // 10/9.
  Expect(a, {{"on the axis", Vector(0, 2, 0), Vector(), Vector(0, -2.0f / 9.0f, 0)},
             {"across the axis", Vector(2, 0, 0), Vector(), Vector(-10.0f / 9.0f, 0, 0)},
             {"centre: no force", Vector(), Vector(), Vector()}});
  Set<int32_t>(a, 102, 3);  // planet radius 0.5
  // At 0.25, half the planet's radius, half the internal force of 5 acts.
  Expect(a, {{"inside the planet", Vector(0.25f, 0, 0), Vector(), Vector(-2.5f, 0, 0)},
             {"outside the planet", Vector(0, 0, 2), Vector(), Vector(0, 0, -2)},
             {"centre", Vector(), Vector(), Vector()}});
  // With no radius, a ratio of distance to radius at the centre would be 0/0, so the row expects
  // plain zero.
  Set(a, 450, 0.0f);
  Expect(a, {{"no planet, centre", Vector(), Vector(), Vector()}});
  Set<int32_t>(a, 102, 9);
  Expect(a, {{"unknown type", Vector(1, 0, 0), Vector(), Vector()}});
  // Back to the spherical type, since the unknown type gives no force that could show up in the
  // other channel.
  Set<int32_t>(a, 102, 1);
  Set<int32_t>(a, 101, 1);
  ExpectVectorNear(Run(a, Vector(3, 0, 0)).force, Vector(-3.75f, 0, 0));
}

TEST_F(Laws, AttractorFollowsItsPositionAndAxis) {
  Daemon* a = Make(kAttractor);
  Set<int32_t>(a, 102, 2);
  Place(a, Vector(10, 0, 0), Vector(0, 0, 90));  // axis along X, either way round
  // The particle is 2 from the position along the turned axis and gets the axial 2/9. An axis
  // still along Y would give the across value 10/9.
  Expect(a, {{"on the turned axis", Vector(12, 0, 0), Vector(), Vector(-2.0f / 9.0f, 0, 0)}});
}

// ---- Drag Force ----

TEST_F(Laws, DragGrowsWithTheSquareOfTheSpeed) {
  Daemon* d = Make(kDragForce);
  // The drag is 0.1 · speed² against the motion. At speed 5 that is 2.5 along (0, -0.6, -0.8),
  // hence (0, -1.5, -2). The position plays no part while the daemon is unbounded.
  Expect(d, {{"at rest", Vector(), Vector(), Vector()},
             {"speed 2", Vector(9, 9, 9), Vector(2, 0, 0), Vector(-0.4f, 0, 0)},
             {"speed 4", Vector(), Vector(4, 0, 0), Vector(-1.6f, 0, 0)},
             {"speed 5", Vector(), Vector(0, 3, 4), Vector(0, -1.5f, -2)}});
}

TEST_F(Laws, DragForceLimitCapsBeforeTheDrag) {
  Daemon* d = Make(kDragForce);
  Set(d, 128, 1.0f);
  // The starting (3, 4, 0) has length 5 and is cut to the limit 1, giving (0.6, 0.8, 0); then the
  // drag takes 0.4 from X. Capping after the drag would give another direction.
  Outcome out = Run(d, Vector(), Vector(2, 0, 0), Vector(3, 4, 0));
  ExpectVectorNear(out.acceleration, Vector(0.6f - 0.4f, 0.8f, 0));
  // With no drag strength the cap is seen alone: length 5 is cut to 1, while length 0.5 is left as
  // it is and not stretched to the limit.
  Set(d, 167, 0.0f);
  out = Run(d, Vector(), Vector(2, 0, 0), Vector(0, 0, -5));
  ExpectVectorNear(out.acceleration, Vector(0, 0, -1));
  out = Run(d, Vector(), Vector(2, 0, 0), Vector(0, 0.5f, 0));
  ExpectVectorNear(out.acceleration, Vector(0, 0.5f, 0));
  // A limit of 0 means no limit, not an acceleration cut to zero.
  Set(d, 128, 0.0f);
  out = Run(d, Vector(), Vector(2, 0, 0), Vector(0, 0, -5));
  ExpectVectorNear(out.acceleration, Vector(0, 0, -5));
}

TEST_F(Laws, DragBoundedWithAttenuation) {
  Daemon* d = Make(kDragForce);
  Set<uint8_t>(d, 455, 1);
  Set(d, 450, 2.0f);
  const Vector v(2, 0, 0);
  // The factor is 1 - r/2, so r = 1 halves the drag of 0.4. The point (1.5, 1.5, 0) is within 2 on
  // each axis but 2.12 from the centre, which shows that the bound is a sphere and not a box.
  Expect(d, {{"centre: full", Vector(), v, Vector(-0.4f, 0, 0)},
             {"half way", Vector(1, 0, 0), v, Vector(-0.2f, 0, 0)},
             {"rim", Vector(0, -2, 0), v, Vector()},
             {"outside", Vector(1.5f, 1.5f, 0), v, Vector()},
             {"outside beyond one axis", Vector(2.5f, 0, 0), v, Vector()}});
  // The power applies to the factor 1/2 at r = 1: 0.4 · 1/4 = 0.1, then 0.4 · 1/8 = 0.05.
  Set<int32_t>(d, 123, 2);
  Expect(d, {{"square", Vector(1, 0, 0), v, Vector(-0.1f, 0, 0)}});
  Set<int32_t>(d, 123, 3);
  Expect(d, {{"cubic", Vector(1, 0, 0), v, Vector(-0.05f, 0, 0)}});
  Set<uint8_t>(d, 110, 0);
  Expect(d, {{"no attenuation", Vector(1, 0, 0), v, Vector(-0.4f, 0, 0)}});
  // A radius of 0 leaves only the centre, where the fall-off is 0/0.
  Set<uint8_t>(d, 110, 1);
  Set(d, 450, 0.0f);
  const Outcome out = Run(d, Vector(), v, Vector(1, 1, 1));
  ExpectVectorNear(out.acceleration, Vector(1, 1, 1));
}

TEST_F(Laws, DragShieldByNeighboursBehind) {
  Daemon* d = Make(kDragForce);
  Set<uint8_t>(d, 1015, 1);
  Particula* q1 = fluid_.CreaParticula(Vector(-1, 0, 0), Vector());
  Particula* q2 = fluid_.CreaParticula(Vector(1, 0, 0), Vector());
  Particula* q3 = fluid_.CreaParticula(Vector(-1, 1, 0), Vector());
  Particula* p = fluid_.CreaParticula(Vector(), Vector(2, 0, 0));
  Particula* list[3] = {q1, q2, q3};
  // Runs the daemon with the first nc entries of the list as the neighbours of p. They are
  // detached afterwards because the list is a local array, while the fluid outlives the test body.
  auto run = [&](int nc) {
    for (Particula* q = fluid_.First(); q; q = q->next) q->acceleration = Vector();
    p->nc = nc;
    p->neighbours = list;
    d->Affect(&fluid_);
    p->nc = 0;
    p->neighbours = nullptr;
    return p->acceleration;
  };
  ExpectVectorNear(run(0), Vector(-0.4f, 0, 0));
  // The drag is divided by S + 1, where S sums the cosines between the backward direction and the
  // neighbours: 0.4 / 2 = 0.2 here, and 0.4 / 2.707 with all three.
  ExpectVectorNear(run(1), Vector(-0.2f, 0, 0));  // one right behind: S = 1
  ExpectVectorNear(run(2), Vector(-0.2f, 0, 0));  // one ahead adds nothing
  const float s = 1.0f + std::sqrt(0.5f);         // one behind at 45 degrees
  ExpectVectorNear(run(3), Vector(-0.4f / (s + 1.0f) * 1.0f, 0, 0));
}

// ---- Wind and Noise field ----

TEST_F(Laws, WindIsConstantPlusPositionNoise) {
  Daemon* w = Make(kWind);
  Set(w, 435, 0.0f);
  Expect(w, {{"no noise", Vector(3, 4, 5), Vector(1, 0, 0), Vector(0, -1, 0)}});
  Set(w, 1003, 2.0f);
  Place(w, Vector(7, 7, 7), Vector(180, 0, 0));
  Expect(w, {{"turned, stronger", Vector(), Vector(), Vector(0, 2, 0)}});
  Set(w, 435, 0.5f);
  Set(w, 436, 2.0f);
  const Vector at(0.3f, 1.7f, -2.2f);
  // The noise is sampled at the particle's world position times 2; neither the node's place at (7,
  // 7, 7) nor its half turn enters that term.
  const Vector want = Vector(0, 2, 0) + VNoise3(at * 2.0f) * 0.5f;
  Expect(w, {{"with noise", at, Vector(), want}});
  Set<int32_t>(w, 101, 1);
  ExpectVectorNear(Run(w, at).force, want);
}

TEST_F(Laws, NoiseFieldInsideItsSphere) {
  Daemon* n = Make(kNoiseField);
  Place(n, Vector(1, 0, 0));
  Set(n, 453, 2.0f);
  Set(n, 451, 0.5f);
  const Vector at(2.5f, -1, 0.75f);
  // The noise point is the node's matrix applied to position x scale.
  Expect(n, {{"unbounded", at, Vector(), VNoise3(at * 0.5f + Vector(1, 0, 0)) * 2.0f}});
  Set<uint8_t>(n, 455, 1);  // radius 3 around (1, 0, 0)
  const Vector centre(1, 0, 0), rim(4, 0, 0), off(5, 0, 0);
  // The fall-off is 1 - d/3 from the node's position, so the centre gets the full noise and the
  // rim at d = 3 none.
  Expect(n, {{"centre", centre, Vector(), VNoise3(centre * 0.5f + Vector(1, 0, 0)) * 2.0f},
             {"rim", rim, Vector(), Vector()},
             {"outside", off, Vector(), Vector()}});
  Set(n, 450, 6.0f);  // the particle at 4 from the centre feels it at once
  Expect(n, {{"wider", off, Vector(), VNoise3(off * 0.5f + Vector(1, 0, 0)) * ((1.0f - 4.0f / 6.0f) * 2.0f)}});
  Set(n, 450, 0.0f);
  // At the centre with radius 0 the ratio would be 0/0; the starting acceleration must come back
  // unchanged.
  const Outcome out = Run(n, centre, Vector(), Vector(1, 2, 3));
  ExpectVectorNear(out.acceleration, Vector(1, 2, 3));
}

// ---- Coriolis and Limbo ----

TEST_F(Laws, CoriolisTurnsTheVelocity) {
  Daemon* c = Make(kCoriolis);
  // The result is 2 · (v × Y): X turns into +Z and Z into -X, while a velocity along Y has no
  // cross product and gives nothing.
  Expect(c, {{"at rest", Vector(), Vector(), Vector()},
             {"along the axis", Vector(), Vector(0, 3, 0), Vector()},
             {"across", Vector(5, 5, 5), Vector(1, 0, 0), Vector(0, 0, 2)},
             {"across, other way", Vector(), Vector(0, 0, 1), Vector(-2, 0, 0)}});
  // The strength scales the result, so 2 · 0.5 · 1 leaves 1 along Z.
  Set(c, 1003, 0.5f);
  Set<int32_t>(c, 101, 1);
  ExpectVectorNear(Run(c, Vector(), Vector(1, 0, 0)).force, Vector(0, 0, 1));
}

TEST_F(Laws, LimboPushesBackIntoTheSlab) {
  Daemon* l = Make(kLimbo);
  // The slab reaches 0.5 to each side of the middle plane, and its two planes count as inside.
  Expect(l, {{"above", Vector(0, 0.9f, 0), Vector(), Vector(0, -1, 0)},
             {"below", Vector(0, -0.9f, 0), Vector(), Vector(0, 1, 0)},
             {"on the upper plane", Vector(3, 0.5f, 0), Vector(), Vector()},
             {"on the lower plane", Vector(0, -0.5f, 3), Vector(), Vector()},
             {"inside", Vector(), Vector(), Vector()}});
  Set<uint8_t>(l, 235, 1);
  Set<uint8_t>(l, 236, 1);
  Set(l, 464, 2.0f);
  Expect(l, {{"attenuated above at 0.9", Vector(0, 0.9f, 0), Vector(), Vector(0, -1, 0)},
             {"attenuated above at 1.9", Vector(0, 1.9f, 0), Vector(), Vector(0, -0.5f, 0)},
             {"attenuated below at -1.9", Vector(0, -1.9f, 0), Vector(), Vector(0, 1, 0)}});
  // The middle plane goes through the node's position.
  Place(l, Vector(0, 10, 0));
  // The slab now spans 9.5 to 10.5, so 10.9 lies 0.4 above it, the same depth as 0.9 did before
  // the move.
  Expect(l, {{"moved", Vector(0, 10.9f, 0), Vector(), Vector(0, -1, 0)},
             {"inside, moved", Vector(0, 10, 0), Vector(), Vector()}});
}

TEST_F(Laws, EveryParticleOfTheFluidIsVisited) {
  Daemon* g = Make(kGravity);
  // The particles are made by hand because Run touches just the first one.
  for (int i = 0; i < 5; ++i) fluid_.CreaParticula(Vector(static_cast<float>(i), 0, 0), Vector());
  g->Affect(&fluid_);
  // The second call adds to the first, as Affect does not clear the acceleration: 2 · -9.8 =
  // -19.6.
  g->Affect(&fluid_);
  int visited = 0;
  for (Particula* p = fluid_.First(); p; p = p->next, ++visited) ExpectVectorNear(p->acceleration, Vector(0, -19.6f, 0));
  // The count keeps the loop above from passing on a list that is short or empty.
  EXPECT_EQ(visited, 5);
  Fluido empty(nullptr);
  // A fluid with no particles must be accepted too.
  g->Affect(&empty);
}

}  // namespace
}  // namespace daemontest
