// When the shapes emit: periods, the first step, the period accumulator, the
// random carry of DUMBO fluids, the maximum; what the callbacks switch; the
// scale rules; clones.

#include <cmath>

#include "cvmath/random.h"
#include "emitters_fixture.h"
#include "fluid/sim_globals.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"

namespace emtest {
namespace {

const int kAllShapes[] = {kCircle, kSquare, kTriangle, kLinear, kSphere, kCylinder};

using Emission = EmittersTest;

// The expected spacing / 2 rests on a new emitter having speed (item 432) 2. Doubling the speed to
// 4 halves the period, and speed 0 has to give 0 rather than a division by zero.
TEST_F(Emission, PeriodIsTheSpacingOverTheSpeed) {
  for (int id : kAllShapes) {
    SCOPED_TRACE(id);
    Creador* e = Make(id);
    const float spacing = e->fluid->spacing;
    EXPECT_FLOAT_EQ(e->DameTiempoMaximo(), spacing / 2.0f);
    Set(e, 432, 4.0f);
    EXPECT_FLOAT_EQ(e->DameTiempoMaximo(), spacing / 4.0f);
    Set(e, 432, 0.0f);
    EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
  }
}

TEST_F(Emission, LayersComeOnTheFirstStepThenEveryPeriod) {
  for (int id : kAllShapes) {
    SCOPED_TRACE(id);
    Creador* e = Make(id);
    const float period = e->DameTiempoMaximo();
    e->Crea();
    const int layer = e->fluid->count;
    ASSERT_GT(layer, 0);
    // A tbuzz other than 0 means the run is past its first step, so from here the accumulator
    // decides whether a layer comes.
    tbuzz = 0.01f;
    // Half a period is too early: no particle is made, and Crea leaves the accumulator as it found
    // it. Crea does not add the step's time itself, which is why the test sets the accumulator by
    // hand.
    e->fluid->period_accum = period * 0.5f;
    e->Crea();
    EXPECT_EQ(e->fluid->count, layer);
    EXPECT_EQ(e->fluid->period_accum, period * 0.5f);
    // Reaching the period exactly is enough for a layer. Crea then sets the accumulator back to 0,
    // which the last expectation checks.
    e->fluid->period_accum = period;
    e->Crea();
    EXPECT_EQ(e->fluid->count, 2 * layer);
    EXPECT_EQ(e->fluid->period_accum, 0.0f);
    // The next shape in the loop needs tbuzz at 0 for its first Crea to count as a first step;
    // TearDown would reset it too late.
    tbuzz = 0.0f;
  }
}

TEST_F(Emission, ALayerStopsAtTheMaximumAndAFullFluidEmitsNothing) {
  Creador* e = Make(kSquare);
  // Below the 100 grid points of the default square, so the maximum cuts the layer short. The
  // second Crea, still at tbuzz 0, would otherwise add another layer.
  e->fluid->max_particles = 50;
  e->Crea();
  EXPECT_EQ(e->fluid->count, 50);
  e->Crea();
  EXPECT_EQ(e->fluid->count, 50);
  EXPECT_TRUE(host_.boxes.empty());
  // Rows stop at the maximum, silently.
  Creador* line = Make(kLinear);
  Set(line, 480, 1.05f);
  line->fluid->max_particles = 4;
  line->Crea();
  EXPECT_EQ(line->fluid->count, 4);
  EXPECT_TRUE(host_.boxes.empty());
  // A random draw on the edges makes a particle on each edge: the edges stop
  // at the maximum too.
  for (int id : {kSquare, kTriangle}) {
    SCOPED_TRACE(id);
    Creador* edges = Make(id);
    edges->fluid->type = DUMBO;
    SetCheck(edges, 486, true);
    // Five is a multiple of neither four nor three, so the maximum falls inside a draw: after one
    // edge of the second draw on the square, after two on the triangle.
    edges->fluid->max_particles = 5;
    inct = 1.0f;
    edges->Crea();
    EXPECT_EQ(edges->fluid->count, 5);
  }
}

TEST_F(Emission, DumboFluidsCarryTheFractionOfAParticle) {
  // Rate: the fluid's resolution per second for every shape but the square,
  // whose rate is its number of grid points.
  struct Case {
    int id;
    float step;
  };
  // The steps differ so that each shape is due the same 2.5 particles: 1000 per second * 0.0025 s
  // for the first three, 100 grid points * 0.025 s for the square.
  for (Case c : {Case{kSphere, 0.0025f}, Case{kCylinder, 0.0025f}, Case{kLinear, 0.0025f}, Case{kSquare, 0.025f}}) {
    SCOPED_TRACE(c.id);
    Creador* e = Make(c.id);
    e->fluid->type = DUMBO;
    inct = c.step;  // 2.5 particles per step
    // A leftover accumulator must not change the count: 0.7 goes in, two particles are still made,
    // and it comes out as 0.
    e->fluid->period_accum = 0.7f;
    e->Crea();
    EXPECT_EQ(e->fluid->count, 2);
    // emit_time keeps the sum before its whole part is taken. The steps run 0 + 2.5 gives 2
    // particles and carries 0.5, then 0.5 + 2.5 = 3.0 gives 3 and carries nothing, then 2.5 gives
    // 2 again: 2, 5 and 7 in total.
    EXPECT_FLOAT_EQ(e->emit_time, 2.5f);
    EXPECT_EQ(e->fluid->period_accum, 0.0f);
    e->Crea();  // 0.5 carried + 2.5
    EXPECT_EQ(e->fluid->count, 5);
    EXPECT_FLOAT_EQ(e->emit_time, 3.0f);
    e->Crea();  // nothing carried + 2.5
    EXPECT_EQ(e->fluid->count, 7);
    // Speed 0: no period, nothing at all.
    Set(e, 432, 0.0f);
    e->Crea();
    EXPECT_EQ(e->fluid->count, 7);
  }
}

TEST_F(Emission, DumboDrawsOutsideTheShapeEmitNothing) {
  Creador* e = Make(kCircle);
  e->fluid->type = DUMBO;
  inct = 1.0f;  // 1000 draws over the square around the disc
  e->Crea();
  // pi/4 of the draws land inside the disc.
  EXPECT_NEAR(e->fluid->count, 785, 60);
  for (Particula* p : Particles(e)) EXPECT_LE(std::hypot(p->position.x, p->position.z), 0.5f + 1e-5f);
}

TEST_F(Emission, DumboLinearSpreadsVRandomOverEveryAxis) {
  Creador* e = Make(kLinear);
  Set(e, 433, 1.0f);
  // Five times the bound checked below, so if this item did enter the draws the velocities would
  // break that bound.
  Set(e, 114, 5.0f);  // no part in the random draws
  e->fluid->type = DUMBO;
  inct = 0.1f;
  e->Crea();
  ASSERT_EQ(e->fluid->count, 100);
  float max_x = 0, max_z = 0;
  for (Particula* p : Particles(e)) {
    EXPECT_LE(std::fabs(p->velocity.x), 1.0f);
    EXPECT_LE(std::fabs(p->velocity.z), 1.0f);
    // The undisturbed velocity is (0, -2, 0), so the random part of y is what remains after adding
    // 2.
    EXPECT_LE(std::fabs(p->velocity.y + 2.0f), 1.0f);
    max_x = std::max(max_x, std::fabs(p->velocity.x));
    max_z = std::max(max_z, std::fabs(p->velocity.z));
  }
  // The bounds above would also hold if x and z stayed 0. A largest value over half the range
  // among 100 particles shows that the random part does reach these axes.
  EXPECT_GT(max_x, 0.5f);
  EXPECT_GT(max_z, 0.5f);
}

TEST_F(Emission, SameSeedSameParticles) {
  auto run = [this]() {
    // Seeding comes before Make, so draws made while the node is created or reset start from the
    // same state in both runs.
    RandomSeed(7);
    Creador* e = Make(kCylinder);
    Set(e, 433, 0.5f);
    Set(e, 114, 0.5f);
    e->Crea();
    std::vector<float> out;
    for (Particula* p : Particles(e))
      for (float v : {p->position.x, p->position.y, p->position.z, p->velocity.x, p->velocity.y, p->velocity.z})
        out.push_back(v);
    // The floats were copied into out beforehand, so the comparison does not depend on the deleted
    // node. Deleting it also lets the second run start without the first run's emitter in the
    // list.
    DeleteNodo(e, false);
    return out;
  };
  const auto first = run();
  EXPECT_EQ(first, run());
}

TEST_F(Emission, RandomTermsStayWithinTheirBounds) {
  // Square: V random along the direction, H random across it.
  Creador* e = Make(kSquare);
  Set(e, 433, 0.5f);
  Set(e, 114, 0.25f);
  e->Crea();
  for (Particula* p : Particles(e)) {
    // With speed 2 along -Y and a V random of 0.5, y lies between -2.5 and -1.5. H random moves x
    // and z by at most 0.25.
    EXPECT_LE(std::fabs(p->velocity.y + 2.0f), 0.5f);
    EXPECT_LE(std::fabs(p->velocity.x), 0.25f);
    EXPECT_LE(std::fabs(p->velocity.z), 0.25f);
  }
}

TEST_F(Emission, ANegativeSpeedIsClampedByTheClosedShapesAndTheTriangle) {
  for (int id : {kTriangle, kSphere, kCylinder}) {
    SCOPED_TRACE(id);
    Creador* e = Make(id);
    // F writes the bound member directly, so the item's callback does not run and it is Crea that
    // meets the negative value. Crea writes the clamped 0 back into the member, as the next
    // expectation shows.
    F(e, 432) = -1.0f;  // as an animation curve would leave it
    e->Crea();
    EXPECT_EQ(F(e, 432), 0.0f);
    EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
    EXPECT_EQ(e->fluid->count, 0);
  }
}

TEST_F(Emission, ANegativeSpeedNeverReportsANegativePeriod) {
  // A negative period would set a negative step limit in the host.
  for (int id : kAllShapes) {
    SCOPED_TRACE(id);
    Creador* e = Make(id);
    F(e, 432) = -2.0f;  // as an animation curve would leave it
    e->CalculaDependientes();
    // Checked before Crea has run, so the zero cannot come from the clamp that some shapes do
    // there.
    EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
    e->Crea();
    EXPECT_EQ(e->fluid->count, 0);
  }
}

// ---- callbacks ----

TEST_F(Emission, VolumeAndSpeedSwitchBetweenFillAndEmission) {
  for (int id : {kCircle, kSquare, kTriangle, kLinear}) {
    SCOPED_TRACE(id);
    Creador* e = Make(id);
    if (id == kLinear) Set(e, 480, 1.05f);
    // The callback of the volume fills the column at once and sets the speed to 0; no Crea is
    // needed. Setting a speed does the reverse: the volume goes to 0, the fill is removed and a
    // period exists again.
    Set(e, 412, 0.3f);
    EXPECT_EQ(F(e, 432), 0.0f);
    EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
    EXPECT_GT(e->fluid->count, 0);
    Set(e, 432, 2.0f);
    EXPECT_EQ(F(e, 412), 0.0f);
    EXPECT_EQ(e->fluid->count, 0);
    EXPECT_GT(e->DameTiempoMaximo(), 0.0f);
  }
}

TEST_F(Emission, AZeroVolumeIsIgnoredOnlyByTheSquare) {
  Creador* square = Make(kSquare);
  Set(square, 412, 0.3f);
  // The square keeps its 0.3 and its fill: 100 grid points in each of three layers make the 300
  // particles.
  Set(square, 412, 0.0f);
  EXPECT_EQ(F(square, 412), 0.3f);
  EXPECT_EQ(square->fluid->count, 300);
  Creador* circle = Make(kCircle);
  Set(circle, 412, 0.0f);
  EXPECT_EQ(F(circle, 412), 0.0f);
  // The circle accepts the 0 and still clears the speed, so it is left neither filled nor
  // emitting.
  EXPECT_EQ(F(circle, 432), 0.0f);
}

TEST_F(Emission, SideEmissionClearsTheVolumeWithoutRestartingEmission) {
  for (int id : {kCircle, kSquare, kTriangle}) {
    SCOPED_TRACE(id);
    Creador* e = Make(id);
    Set(e, 412, 0.3f);
    const int filled = e->fluid->count;
    // The speed was already set to 0 by the volume and is not restored here, so the period stays 0
    // while the particles of the fill remain.
    SetCheck(e, 486, true);
    EXPECT_EQ(F(e, 412), 0.0f);
    EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
    EXPECT_EQ(e->fluid->count, filled);  // no refill
    EXPECT_EQ(Item<uint8_t>(e, 486), 1);
  }
}

TEST_F(Emission, RandomnessRefillsOnlyAFilledColumn) {
  Creador* e = Make(kCircle);
  e->Crea();
  const int emitted = e->fluid->count;
  Set(e, 433, 0.5f);
  EXPECT_EQ(e->fluid->count, emitted);
  Set(e, 412, 0.3f);
  RandomSeed(3);
  // Setting a randomness item on a filled column makes the particles again with new draws, even
  // when the value is unchanged, as in the second call with 0.5. Without that refill the first
  // particle would keep its velocity and the comparison below would fail.
  Set(e, 114, 0.5f);
  const Vector first = Particles(e)[0]->velocity;
  RandomSeed(4);
  Set(e, 114, 0.5f);
  EXPECT_FALSE(Near(Particles(e)[0]->velocity, first, 1e-7f));
}

TEST_F(Emission, ARingRatioOtherThanZeroStartsAgain) {
  Creador* e = Make(kCircle);
  e->Crea();
  ASSERT_GT(e->fluid->count, 0);
  // A ratio of 0.5 removes what was emitted, and the next Crea starts over. Going back to 0 stores
  // the value but leaves the particles alone.
  Set(e, 131, 0.5f);
  EXPECT_EQ(e->fluid->count, 0);
  e->Crea();
  const int emitted = e->fluid->count;
  Set(e, 131, 0.0f);
  EXPECT_EQ(e->fluid->count, emitted);
  EXPECT_EQ(F(e, 131), 0.0f);
}

TEST_F(Emission, FillSphereSwitchesTheSpeed) {
  Creador* e = Make(kSphere);
  Set(e, 432, 5.0f);
  SetCheck(e, 236, true);
  EXPECT_EQ(F(e, 432), 0.0f);
  EXPECT_GT(e->fluid->count, 0);
  // Leaving the fill gives speed 2, not the 5 set before it: the earlier speed is not remembered.
  SetCheck(e, 236, false);
  EXPECT_EQ(F(e, 432), 2.0f);
  EXPECT_EQ(e->fluid->count, 0);
  // A reset refills a filling sphere.
  SetCheck(e, 236, true);
  const int filled = e->fluid->count;
  // Emptied by hand first, so that the count after the message can come only from the refill.
  e->fluid->RemoveALLParticles();
  e->Notify(NM_RESET, nullptr);
  EXPECT_EQ(e->fluid->count, filled);
}

TEST_F(Emission, UnknownItemsAreIgnored) {
  for (int id : kAllShapes) {
    Creador* e = Make(id);
    float v = 9.0f;
    // The callback still returns true for an item it does not know, and the speed keeps its
    // default of 2.
    EXPECT_TRUE(e->descriptor->param_callback(9999, &v, e));
    EXPECT_EQ(F(e, 432), 2.0f);
  }
}

// ---- scale rules ----

TEST_F(Emission, ScaleChangesKeepTheShapes) {
  struct Case {
    int id;
    Vector change, expected;
  };
  // Changes are added to the scale. The sphere stays round by applying one component to all axes,
  // the one that differs from the other two: (0.3, 0.3, 0.1) adds 0.1. The cylinder starts at
  // (0.5, 1, 0.5) and keeps x equal to z, the square ignores y, and the circle takes each axis as
  // given.
  const Case cases[] = {
      {kSphere, {0, 0.2f, 0}, {1.2f, 1.2f, 1.2f}},   {kSphere, {0.3f, 0.3f, 0.1f}, {1.1f, 1.1f, 1.1f}},
      {kSphere, {0.1f, 0.2f, 0.2f}, {1.1f, 1.1f, 1.1f}}, {kCylinder, {0.1f, 0, 0}, {0.6f, 1, 0.6f}},
      {kCylinder, {0, 0.3f, 0}, {0.5f, 1.3f, 0.5f}}, {kCylinder, {0, 0, 0.2f}, {0.7f, 1, 0.7f}},
      {kSquare, {0.5f, 0.5f, 0.25f}, {1.5f, 1, 1.25f}}, {kCircle, {0.5f, 0.5f, 0.25f}, {1.5f, 1.5f, 1.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Creador* e = Make(c.id);
    EXPECT_TRUE(e->Scale(c.change));
    EXPECT_TRUE(Near(e->scale, c.expected)) << e->scale.x << " " << e->scale.y << " " << e->scale.z;
    DeleteNodo(e, false);
  }
  // The sphere's radius is its X scale.
  Creador* e = Make(kSphere);
  // The 1 given for y reaches x as well, so the scale becomes 2 and the particles lie at distance
  // 2 from the centre.
  e->Scale(Vector(0, 1, 0));
  e->Crea();
  EXPECT_NEAR(Particles(e)[0]->position.Modulo(), 2.0f, 1e-5f);
}

// ---- clones ----

TEST_F(Emission, ClonesTakeValuesAndFluidSettings) {
  struct Case {
    int id;
    std::vector<std::pair<int, float>> values;
    bool speed_curve_copied;
  };
  const Case cases[] = {
      {kCircle, {{433, 0.25f}, {114, 0.5f}, {131, 0.3f}}, true},
      {kSquare, {{433, 0.25f}, {114, 0.5f}}, true},
      {kTriangle, {{433, 0.25f}, {114, 0.5f}}, true},
      {kLinear, {{480, 2.5f}, {433, 0.25f}, {114, 0.5f}}, false},
      {kSphere, {{433, 0.25f}}, false},
      {kCylinder, {{433, 0.25f}, {114, 0.5f}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Creador* e = Make(c.id);
    for (auto [item, v] : c.values) Set(e, item, v);
    Set(e, 432, 3.0f);
    // Gives the source's speed a curve, so that the clone can show whether it received one. The
    // value 3 must arrive in either case; the linear and the sphere emitters pass on the value
    // without the curve.
    FindANI(&F(e, 432))->Animate(false);
    e->fluid->SetResolution(8000.0);
    e->fluid->max_particles = 1234;
    auto* copy = static_cast<Creador*>(e->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->descriptor, e->descriptor);
    for (auto [item, v] : c.values) EXPECT_EQ(F(copy, item), v) << item;
    EXPECT_EQ(F(copy, 432), 3.0f);
    EXPECT_EQ(copy->fluid->max_particles, 1234);
    EXPECT_EQ(copy->fluid->resolution, 8000.0);
    ANIFloat* speed = FindANI(&F(copy, 432));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->envelope != nullptr, c.speed_curve_copied);
    // The clone needs an ANIFloat of its own, or animating one emitter would change the other.
    EXPECT_NE(speed, FindANI(&F(e, 432)));
  }
  // Flags of the fill are taken too.
  Creador* sphere = Make(kSphere);
  SetCheck(sphere, 236, true);
  Creador* copy = static_cast<Creador*>(sphere->Clone());
  EXPECT_EQ(Item<uint8_t>(copy, 236), 1);
  Creador* square = Make(kSquare);
  SetCheck(square, 120, true);
  SetCheck(square, 486, true);
  copy = static_cast<Creador*>(square->Clone());
  EXPECT_EQ(Item<uint8_t>(copy, 120), 1);
  EXPECT_EQ(Item<int32_t>(copy, 486), 1);
}

}  // namespace
}  // namespace emtest
