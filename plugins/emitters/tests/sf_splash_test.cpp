// The splash emitter through the real plug-in: chosen objects float, spray
// leaves their waterline with the square of the crossing speed, wet points
// drip, a reset dries them, and the record names the objects.

#include <cmath>

#include "emitters_fixture.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "sf2/sf2.h"

namespace emtest {
namespace {

constexpr int kSplash = 114;

class Splash : public EmittersTest {
 protected:
  void TearDown() override {
    DeleteNodos(NT_ALL);
    while (SfBody* b = SF_BodyFirst()) SF_BodyRemove(b);
    EmittersTest::TearDown();
  }
  Creador* Over(Body* object) {
    Creador* e = Make(kSplash);
    host_.picks = {object};
    Set(e, 201, 0.0f);
    return e;
  }
  // One waterline point on face 0 crossing along the face's normal at `speed`.
  static void Crossing(SfBody& body, double speed) {
    delete[] body.waterline.data;
    body.waterline.data = new WaterlineSegment[1];
    body.waterline.count = body.waterline.capacity = 1;
    WaterlineSegment& w = body.waterline.data[0];
    w.velocity = body.faces[0].normal * speed;
    w.a = DVector(0, 0, 0);
    w.b = DVector(0.1, 0, 0);
    w.surfaceVertex = 0;
    w.face = 0;
  }
  static void Points(SfBody& body, int count, float wetness) {
    delete[] body.samples.data;
    body.samples.data = count ? new WakeSample[count] : nullptr;
    body.samples.count = body.samples.capacity = count;
    for (int i = 0; i < count; ++i) {
      body.samples.data[i].wetness = wetness;
      body.samples.data[i].speed = 1.0f;
      body.samples.data[i].face = 0;
    }
  }
};

TEST_F(Splash, ChosenObjectsFloatAndKeepABodyTheyHave) {
  Body* box = MakeBox("Boat", Vector(0, 0, 0), Vector(0.25f, 0.25f, 0.25f));
  Creador* e = Over(box);
  EXPECT_EQ(e->fluid->type, DUMBO);
  EXPECT_EQ(e->flags, 0u);
  EXPECT_EQ(e->Clone(), nullptr);
  ASSERT_NE(box->sf_body, nullptr);
  EXPECT_TRUE(box->floating);
  EXPECT_FLOAT_EQ(box->sf_body->wetDecay, 0.1f);
  SfBody* body = box->sf_body;
  Set(e, 14, 0.3f);
  EXPECT_FLOAT_EQ(body->wetDecay, 0.3f);
  // Chosen again: the same body, only the drying speed set.
  Set(e, 201, 0.0f);
  EXPECT_EQ(box->sf_body, body);
  EXPECT_EQ(SF_BodyNext(SF_BodyFirst()), nullptr);
}

TEST_F(Splash, WaterlineSprayGrowsWithTheSquareOfTheSpeedAndNeedsMoreThanTheThreshold) {
  Body* box = MakeBox("Boat", Vector(0, 0, 0), Vector(0.25f, 0.25f, 0.25f));
  Creador* e = Over(box);
  inct = 0.01f;
  Set(e, 8, 10.0f);  // speed threshold
  auto spray = [&](double speed) {
    e->fluid->RemoveALLParticles();
    Crossing(*box->sf_body, speed);
    e->Crea();
    return e->fluid->count;
  };
  // (|d| / s + side) x (1 / spacing) x multiplier x step x s^2, whole particles.
  const double per_s2 = (1.0 + 0.5) / e->fluid->spacing * 0.01;
  const int slow = spray(10.5), fast = spray(21.0);
  EXPECT_EQ(slow, static_cast<int>(per_s2 * 10.5 * 10.5));
  EXPECT_EQ(fast, static_cast<int>(per_s2 * 21.0 * 21.0));
  EXPECT_NEAR(static_cast<double>(fast) / slow, 4.0, 0.3);
  EXPECT_EQ(spray(10.0), 0);  // exactly at the threshold
  Set(e, 1, 0.0f);            // no waterline multiplier: no spray at any speed
  EXPECT_EQ(spray(21.0), 0);
  // Spray never moves down into the water on a grid surface.
  Set(e, 1, 1.0f);
  spray(21.0);
  for (Particula* p = e->fluid->First(); p; p = p->next) EXPECT_GE(p->velocity.y, 0.0f);
}

TEST_F(Splash, WetPointsDripAndAResetDriesThem) {
  Body* box = MakeBox("Boat", Vector(0, 0, 0), Vector(0.25f, 0.25f, 0.25f));
  Creador* e = Over(box);
  Set(e, 1, 0.0f);
  inct = 0.01f;
  SfBody* body = box->sf_body;
  // A body without points drips nothing and reads past nothing.
  Points(*body, 0, 1.0f);
  Set(e, 2, 1.0f);
  e->Crea();
  EXPECT_EQ(e->fluid->count, 0);
  Points(*body, 3, 1.0f);
  e->Crea();
  EXPECT_GT(e->fluid->count, 0);
  e->Notify(NM_RESET, nullptr);
  for (int i = 0; i < body->samples.count; ++i) EXPECT_EQ(body->samples.data[i].wetness, 0.0f);
  // Dry points: a threshold above 0 is drawn before any drip.
  e->fluid->RemoveALLParticles();
  for (int i = 0; i < 20; ++i) e->Crea();
  EXPECT_LE(e->fluid->count, 1);
}

TEST_F(Splash, RecordSavesLoadsAndFindsItsObjectsAgain) {
  Body* a = MakeBox("Boat", Vector(0, 0, 0), Vector(0.25f, 0.25f, 0.25f));
  Body* b = MakeBox("Raft", Vector(2, 0, 0), Vector(0.25f, 0.25f, 0.25f));
  Creador* e = Make(kSplash);
  host_.picks = {a, b};
  Set(e, 201, 0.0f);
  Set(e, 9, 0.75f);
  e->SetParameterBlock();
  EXPECT_STREQ(static_cast<const char*>(e->descriptor->param_block->GetItem(201)), "Multiple");
  const std::vector<uint8_t> bytes = SaveBytes(e);
  Creador* copy = Make(kSplash);
  LoadBytes(bytes, copy, kWorkspaceVersion);
  copy->PostLoad();
  copy->id = e->id;
  std::snprintf(copy->name, sizeof copy->name, "%s", e->name);
  EXPECT_EQ(SaveBytes(copy), bytes);
  EXPECT_EQ(F(copy, 9), 0.75f);
  // A deleted object is dropped from the list.
  DeleteNodo(b, false);
  copy->SetParameterBlock();
  EXPECT_STREQ(static_cast<const char*>(copy->descriptor->param_block->GetItem(201)), "Boat");
}

}  // namespace
}  // namespace emtest
