// Where each shape puts its particles: one layer at time 0, the rim and edge
// rows, and the time-0 fills.

#include <cmath>
#include <map>
#include <set>

#include "emitters_fixture.h"
#include "scene/simulation_options.h"

namespace emtest {
namespace {

// Checks where emitter shapes place their particles and which way they launch them, comparing
// counts, positions and velocities with worked-out geometry. Emission tests go through Layer,
// which empties the fluid and runs a single Crea. Fill tests set a height or a fill flag instead
// and read what that already built at time 0. Transform or spacing values assigned directly need a
// CalculaDependientes call to take effect, and at time 0 that call also rebuilds a fill. The
// literal counts agree with a spacing of 0.1.
class Shapes : public EmittersTest {
 protected:
  // One layer: the first step of a run emits whatever the accumulator says.
  std::vector<Particula*> Layer(Creador* e) {
    // Setting a parameter can already have filled the fluid at time 0, so it is emptied first and
    // the result holds just what Crea adds.
    e->fluid->RemoveALLParticles();
    e->Crea();
    return Particles(e);
  }
  void Rescale(Creador* e, Vector s) {
    e->scale = s;
    e->CalculaDependientes();
  }
};

TEST_F(Shapes, CircleLayerIsRingsAroundTheCentre) {
  Creador* e = Make(kCircle);
  // The radius 0.5 becomes 0.625, so at spacing 0.1 the ring at 0.6 fits and the next, at 0.7,
  // does not.
  Rescale(e, Vector(1.25f, 1.0f, 1.25f));
  const auto ps = Layer(e);
  ASSERT_EQ(ps.size(), 130u);
  EXPECT_TRUE(Near(ps[0]->position, Vector(0, 1, 0)));
  // Rings of 1, 6, 12, 18, 25, 31, 37 particles, one spacing apart.
  std::map<int, int> per_ring;
  const float spacing = e->fluid->spacing;
  for (Particula* p : ps) {
    EXPECT_NEAR(p->position.y, 1.0f, 1e-5f);
    const float r = std::hypot(p->position.x, p->position.z);
    // Rounding to the nearest ring index absorbs float error: a radius of 0.29999 is ring 3, where
    // truncation would count it in ring 2.
    ++per_ring[static_cast<int>(std::lround(r / spacing))];
    EXPECT_TRUE(Near(p->velocity, Vector(0, -2, 0)));
  }
  EXPECT_EQ(per_ring, (std::map<int, int>{{0, 1}, {1, 6}, {2, 12}, {3, 18}, {4, 25}, {5, 31}, {6, 37}}));
}

TEST_F(Shapes, CircleRingRatioLeavesTheMiddleEmpty) {
  Creador* e = Make(kCircle);
  // The ratio is a fraction of the radius: 0.5 of 0.5 leaves a hole of radius 0.25.
  Set(e, 131, 0.5f);
  for (Particula* p : Layer(e)) EXPECT_GE(std::hypot(p->position.x, p->position.z), 0.25f - 1e-5f);
}

TEST_F(Shapes, CircleRimEmitsOutwardOnTheEdge) {
  Creador* e = Make(kCircle);
  SetCheck(e, 486, true);
  const auto ps = Layer(e);
  // The rim is pi long at radius 0.5, so this expects two particles per spacing of arc, truncated:
  // 62 at spacing 0.1.
  ASSERT_EQ(ps.size(), static_cast<size_t>(3.1415927f * 2.0f / e->fluid->spacing));
  for (Particula* p : ps) {
    const Vector radial(p->position.x, 0.0f, p->position.z);
    EXPECT_NEAR(radial.Modulo(), 0.5f, 1e-5f);
    EXPECT_TRUE(Near(p->velocity, Normaliza(radial) * 2.0f));
  }
}

TEST_F(Shapes, SquareGridCoversTheSquareWithTextureCoordinates) {
  Creador* e = Make(kSquare);
  SetCheck(e, 120, true);
  const auto ps = Layer(e);
  // Ten points a side, with both edges included, leave nine gaps, so neighbours are 1/9 apart
  // rather than exactly one spacing.
  ASSERT_EQ(ps.size(), 100u);
  EXPECT_TRUE(Near(ps.front()->position, Vector(-0.5f, 1, -0.5f)));
  EXPECT_TRUE(Near(ps.back()->position, Vector(0.5f, 1, 0.5f)));
  EXPECT_TRUE(Near(ps.front()->uvw, Vector(0, 0, 0)));
  EXPECT_TRUE(Near(ps.back()->uvw, Vector(1, 0, 1)));
  // Second particle: next along Z, one ninth of the side away.
  EXPECT_TRUE(Near(ps[1]->position, Vector(-0.5f, 1, -0.5f + 1.0f / 9.0f)));
  EXPECT_TRUE(Near(ps[1]->uvw, Vector(0, 0, 1.0f / 9.0f)));
}

TEST_F(Shapes, SquareFollowsItsTransform) {
  Creador* e = Make(kSquare);
  e->position = Vector(2, 3, 4);
  // The half turn about Z maps the default velocity (0, -2, 0) to (0, 2, 0) and keeps the square
  // level at y = 3.
  e->rotation = Vector(0, 0, 180);  // upside down: emits along +Y
  e->CalculaDependientes();
  const auto ps = Layer(e);
  ASSERT_EQ(ps.size(), 100u);
  for (Particula* p : ps) {
    EXPECT_NEAR(p->position.y, 3.0f, 1e-4f);
    EXPECT_TRUE(Near(p->velocity, Vector(0, 2, 0))) << p->velocity.x << " " << p->velocity.y;
  }
}

TEST_F(Shapes, SquareEdgesEmitOutwardWithoutRepeatingCorners) {
  Creador* e = Make(kSquare);
  SetCheck(e, 486, true);
  const auto ps = Layer(e);
  // Four rows of trunc(side / spacing) points, each without its first.
  const int n = static_cast<int>(1.0f / e->fluid->spacing);
  // At spacing 0.1, n is 10 and the outline has 36 points. Dropping the first of each row leaves a
  // corner to just one of the two rows that meet there.
  ASSERT_EQ(ps.size(), 4u * static_cast<size_t>(n - 1));
  std::set<std::pair<long, long>> seen;
  for (Particula* p : ps) {
    const float ax = std::fabs(p->position.x), az = std::fabs(p->position.z);
    EXPECT_NEAR(std::max(ax, az), 0.5f, 1e-5f);
    // Outward: along the edge's normal, away from the centre.
    const Vector out = ax > az - 1e-5f && ax >= az ? Vector(p->position.x > 0 ? 1.f : -1.f, 0, 0)
                                                   : Vector(0, 0, p->position.z > 0 ? 1.f : -1.f);
    // A corner belongs to two edges and may carry either normal, so its velocity is not compared.
    if (std::fabs(ax - az) > 1e-4f) {
      EXPECT_TRUE(Near(p->velocity, out * 2.0f));
    }
    // Positions are keyed in steps of 1e-4, so two particles on one spot collide despite float
    // noise and insert reports false.
    EXPECT_TRUE(seen.insert({std::lround(p->position.x * 1e4), std::lround(p->position.z * 1e4)}).second);
  }
}

TEST_F(Shapes, TriangleGridStaysInsideTheTriangle) {
  Creador* e = Make(kTriangle);
  const auto ps = Layer(e);
  ASSERT_FALSE(ps.empty());
  EXPECT_LT(ps.size(), 100u);
  for (Particula* p : ps) {
    const float dx = p->position.x, dz = p->position.z;
    // The slanted sides run from the apex (0, -0.5) to the base corners (±0.5, 0.5). The
    // comparison is strict because points on them count as outside, while the base itself is
    // included.
    EXPECT_GT(dz, std::fabs(2.0f * dx) - 0.5f);
    EXPECT_LE(dz, 0.5f + 1e-5f);
    EXPECT_NEAR(p->position.y, 1.0f, 1e-5f);
  }
  // The base row is whole; the apex row holds the single middle point at most.
  int base = 0;
  for (Particula* p : ps) base += std::fabs(p->position.z - 0.5f) < 1e-4f;
  // Of ten columns at z = 0.5, the ends x = ±0.5 give |2x| - 0.5 = 0.5, which z does not exceed,
  // so eight remain.
  EXPECT_EQ(base, 8);  // the two corners lie on the boundary, which is outside
}

TEST_F(Shapes, TriangleEdgesFollowTheThreeSides) {
  Creador* e = Make(kTriangle);
  SetCheck(e, 486, true);
  const auto ps = Layer(e);
  ASSERT_FALSE(ps.empty());
  for (Particula* p : ps) {
    const float dx = p->position.x, dz = p->position.z;
    const bool on_base = std::fabs(dz - 0.5f) < 1e-4f;
    const bool on_side = std::fabs(dz - (std::fabs(2.0f * dx) - 0.5f)) < 1e-4f;
    EXPECT_TRUE(on_base || on_side) << dx << " " << dz;
    // Base corners also lie on a slanted side and may take that side's normal, so only the points
    // between them must point along +Z.
    if (on_base && !on_side) {
      EXPECT_TRUE(Near(p->velocity, Vector(0, 0, 2)));
    }
  }
}

TEST_F(Shapes, LinearRowIsTruncatedNotRounded) {
  Creador* e = Make(kLinear);
  Set(e, 480, 1.05f);
  const auto ps = Layer(e);
  // 1.05 / 0.1 is 10.5, which truncates to 10 where rounding would give 11. The ten points still
  // span the whole length, 1.05 / 9 apart.
  ASSERT_EQ(ps.size(), 10u);
  EXPECT_TRUE(Near(ps.front()->position, Vector(0.525f, 1, 0)));
  EXPECT_TRUE(Near(ps.back()->position, Vector(-0.525f, 1, 0)));
  EXPECT_TRUE(Near(ps[1]->position, Vector(0.525f - 1.05f / 9.0f, 1, 0)));
  for (Particula* p : ps) EXPECT_TRUE(Near(p->velocity, Vector(0, -2, 0)));
}

TEST_F(Shapes, LinearShorterThanASpacingEmitsNothing) {
  Creador* e = Make(kLinear);
  Set(e, 480, 0.09f);
  EXPECT_TRUE(Layer(e).empty());
  // Between one and two spacings: the single point sits at end a.
  Set(e, 480, 0.15f);
  const auto ps = Layer(e);
  ASSERT_EQ(ps.size(), 1u);
  // With one point there are no gaps to divide the length by, so it must stay at the starting end,
  // half of 0.15 from the centre.
  EXPECT_TRUE(Near(ps[0]->position, Vector(0.075f, 1, 0)));
}

TEST_F(Shapes, LinearFollowsTheNodeScale) {
  Creador* e = Make(kLinear);
  Set(e, 480, 1.06f);
  Rescale(e, Vector(2, 1, 1));
  const auto ps = Layer(e);
  // The scale applies before the count is taken: 1.06 * 2 = 2.12 gives 21 points, with the first
  // at half of 2.12.
  ASSERT_EQ(ps.size(), 21u);
  EXPECT_TRUE(Near(ps.front()->position, Vector(1.06f, 1, 0)));
}

TEST_F(Shapes, SphereLayerIsLatitudeRingsOnTheSurface) {
  Creador* e = Make(kSphere);
  const auto ps = Layer(e);
  std::map<long, int> per_height;
  for (Particula* p : ps) {
    EXPECT_NEAR(p->position.Modulo(), 1.0f, 1e-5f);
    EXPECT_TRUE(Near(p->velocity, Normaliza(p->position) * 2.0f));
    ++per_height[std::lround(p->position.y * 1e4)];
  }
  EXPECT_EQ(per_height[0], 63);  // the equator, once
  // 16 latitudes per hemisphere; the pole ring has no room for a particle.
  EXPECT_EQ(per_height.size(), 29u);
  // Sixteen latitudes per hemisphere sharing the equator make 31 heights, less the two empty poles
  // 29. Indexing a missing mirror height inserts a zero, which fails the comparison; the size is
  // therefore checked before this loop, as the insertion would change it.
  for (auto [h, n] : per_height) EXPECT_EQ(per_height[-h], n);
}

TEST_F(Shapes, CylinderRowsStartAtTheBaseAndStopBelowTheTop) {
  Creador* e = Make(kCylinder);
  const auto ps = Layer(e);
  ASSERT_EQ(ps.size(), 310u);
  std::map<long, int> per_height;
  for (Particula* p : ps) {
    const Vector radial(p->position.x, 0.0f, p->position.z);
    EXPECT_NEAR(radial.Modulo(), 0.5f, 1e-5f);
    EXPECT_TRUE(Near(p->velocity, Normaliza(radial) * 2.0f));
    ++per_height[std::lround(p->position.y * 10)];
  }
  ASSERT_EQ(per_height.size(), 10u);
  EXPECT_EQ(per_height.begin()->first, 0);
  EXPECT_EQ(per_height.rbegin()->first, 9);
  // A row is a circle of length pi, which holds 31 particles at spacing 0.1; ten rows make the
  // 310.
  for (auto [h, n] : per_height) EXPECT_EQ(n, 31);
}

TEST_F(Shapes, FillsBuildTheirColumnAtTimeZero) {
  {
    Creador* e = Make(kCircle);
    Rescale(e, Vector(1.25f, 1.0f, 1.25f));
    Set(e, 412, 0.3f);  // 3 layers of the 130-particle disc, downwards
    // Crea is never called here: setting the height is enough to build the fill. Each block makes
    // its own emitter, so counts do not carry over from the block before.
    const auto ps = Particles(e);
    ASSERT_EQ(ps.size(), 390u);
    std::set<long> heights;
    for (Particula* p : ps) heights.insert(std::lround(p->position.y * 100));
    EXPECT_EQ(heights, (std::set<long>{80, 90, 100}));
    EXPECT_EQ(e->DameVolumen(), 0.3f);
  }
  {
    Creador* e = Make(kSquare);
    Set(e, 412, 0.3f);
    EXPECT_EQ(e->fluid->count, 300);
  }
  {
    Creador* e = Make(kLinear);
    Set(e, 480, 1.05f);
    Set(e, 412, 0.25f);  // two layers, at 0 and at the full height
    const auto ps = Particles(e);
    ASSERT_EQ(ps.size(), 20u);
    EXPECT_TRUE(Near(ps[0]->position, Vector(0.525f, 1, 0)));
    // The row is filled column by column: the second particle has the first one's x and sits a
    // full height of 0.25 lower.
    EXPECT_TRUE(Near(ps[1]->position, Vector(0.525f, 0.75f, 0)));
  }
  {
    Creador* e = Make(kTriangle);
    // One layer is measured before a height is set, then removed so that it is not counted with
    // the fill.
    const size_t layer = Layer(e).size();
    e->fluid->RemoveALLParticles();
    Set(e, 412, 0.3f);
    EXPECT_EQ(static_cast<size_t>(e->fluid->count), 3 * layer);
  }
  {
    Creador* e = Make(kSphere);
    SetCheck(e, 236, true);
    const auto ps = Particles(e);
    ASSERT_FALSE(ps.empty());
    float outer = 0.0f;
    for (Particula* p : ps) outer = std::max(outer, p->position.Modulo());
    EXPECT_NEAR(outer, 1.0f, 1e-5f);
    // Unlike an emitted layer, a filled sphere starts at rest.
    for (Particula* p : ps) EXPECT_TRUE(Near(p->velocity, Vector(0, 0, 0)));
  }
}

TEST_F(Shapes, FillsStopAtTheMaximumWithAMessage) {
  for (int id : {kCircle, kSquare, kTriangle, kLinear, kSphere}) {
    SCOPED_TRACE(id);
    host_.boxes.clear();
    Creador* e = Make(id);
    // The limit is below even one layer of the larger shapes, so the fill has to stop partway
    // through.
    e->fluid->max_particles = 25;
    if (id == kSphere)
      SetCheck(e, 236, true);
    else
      Set(e, 412, 0.5f);
    EXPECT_EQ(e->fluid->count, 25);
    // One box per fill, not one per particle that no longer fits.
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0], "Maximum number of particles reached");
    EXPECT_EQ(host_.captions[0], "Corvane");
  }
}

TEST_F(Shapes, ATinySpacingFromAFileFillsNoMoreThanTheFluidHolds) {
  for (int id : {kCircle, kSquare, kTriangle, kLinear, kSphere}) {
    SCOPED_TRACE(id);
    Creador* e = Make(id);
    e->fluid->max_particles = 25;
    if (id == kSphere)
      SetCheck(e, 236, true);
    else
      Set(e, 412, 0.5f);
    e->fluid->RemoveALLParticles();
    // A side of 1 over this spacing is about 1e30, far beyond the range of int, so counts taken
    // from it must be bounded before they are converted or looped over.
    e->fluid->spacing = 1e-30f;  // as a damaged scene may hold it
    e->CalculaDependientes();
    // The bound is twice the limit, looser than the exact 25 expected at a normal spacing.
    EXPECT_LE(e->fluid->count, 2 * 25);
  }
}

TEST_F(Shapes, NoFillOnceTimeHasBeenStepped) {
  Creador* e = Make(kSquare);
  Set(e, 412, 0.3f);
  // Shows that the fill works at time 0, so the zero at the end comes from the changed time and
  // not from a fill that never ran.
  ASSERT_EQ(e->fluid->count, 300);
  tbuzz = 0.5f;
  e->fluid->RemoveALLParticles();
  e->CalculaDependientes();
  EXPECT_EQ(e->fluid->count, 0);
}

}  // namespace
}  // namespace emtest
