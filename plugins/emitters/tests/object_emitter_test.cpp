// The Object emitter through the real plug-in: layers over an object's faces,
// particles on its vertices, the period, the picks and the scene record.

#include <cmath>
#include <cstring>

#include "chunkfile/le_io.h"
#include "emitters_fixture.h"
#include "fluid/collision.h"
#include "objects/body.h"
#include "scene/simulation_options.h"

namespace emtest {
namespace {

class ObjectEmitterTest : public EmittersTest {
 protected:
  // A flat right triangle in the XZ plane with legs `leg`, facing +Y.
  Body* Floor(float leg) {
    Body* b = MakeObject("Floor", {{0, 0, 0}, {leg, 0, 0}, {0, 0, leg}}, {{0, 1, 2}});
    if (b->faces[0].normal.y < 0.0f) {
      delete b;
      b = MakeObject("Floor", {{0, 0, 0}, {leg, 0, 0}, {0, 0, leg}}, {{0, 2, 1}});
    }
    return b;
  }
  Creador* On(Body* object) {
    Creador* e = Make(kObjectEmitter);
    host_.pick = object;
    Set(e, 201, 0.0f);
    e->CalculaDependientes();
    return e;
  }
};

TEST_F(ObjectEmitterTest, FacesEmitOneLayerInsideTheMarginsAlongTheNormal) {
  Body* floor = Floor(1.0f);
  Creador* e = On(floor);
  const float d = e->fluid->spacing;
  EXPECT_FLOAT_EQ(e->DameTiempoMaximo(), d / 2.0f);
  EXPECT_EQ(e->flags, 0u);
  EXPECT_EQ(e->Clone(), nullptr);
  tbuzz = 0.0f;
  e->Crea();  // time 0: one layer at once
  const std::vector<Particula*> layer = Particles(e);
  ASSERT_FALSE(layer.empty());
  // Roughly the grid points of the triangle's inside, never one on its rim.
  const float points = 0.5f / (d * d);
  EXPECT_GT(static_cast<float>(layer.size()), 0.5f * points);
  EXPECT_LT(static_cast<float>(layer.size()), 1.2f * points);
  for (Particula* p : layer) {
    EXPECT_NEAR(p->position.y, 0.1f, 1e-6f);  // the distance threshold along the normal
    EXPECT_TRUE(Near(p->velocity, Vector(0, 2, 0)));
    const Vector on_face(p->position.x, 0.0f, p->position.z);
    float alpha = 0, beta = 0;
    DameAlfaBetaPlease(&floor->faces[0], on_face, &alpha, &beta);
    EXPECT_GE(std::min(alpha, beta), 0.25f * d - 1e-5f);
    EXPECT_LE(alpha + beta, 1.0f - 0.25f * d + 1e-5f);
  }
  // Afterwards a layer only each time the accumulator reaches the period.
  tbuzz = 0.01f;
  e->fluid->period_accum = 0.5f * d / 2.0f;
  e->Crea();
  EXPECT_EQ(e->fluid->count, static_cast<int>(layer.size()));
  e->fluid->period_accum = d / 2.0f;
  e->Crea();
  EXPECT_EQ(e->fluid->count, 2 * static_cast<int>(layer.size()));
  EXPECT_EQ(e->fluid->period_accum, 0.0f);
}

TEST_F(ObjectEmitterTest, NothingComesFromTinyFacesZeroSpeedOrNoObject) {
  Creador* none = Make(kObjectEmitter);
  none->CalculaDependientes();
  none->Crea();
  EXPECT_EQ(none->fluid->count, 0);
  EXPECT_EQ(none->DameTiempoMaximo(), 0.0f);

  Body* tiny = Floor(0.5f * 0.1f);
  Creador* e = On(tiny);
  e->Crea();
  EXPECT_EQ(e->fluid->count, 0);
  // A face of no area.
  Body* flat = MakeObject("Flat", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
  Creador* f = On(flat);
  f->Crea();
  EXPECT_EQ(f->fluid->count, 0);
  // Speed 0: no period, nothing emitted whatever the accumulator holds.
  Creador* g = On(Floor(1.0f));
  Set(g, 432, 0.0f);
  g->fluid->period_accum = 100.0f;
  g->Crea();
  EXPECT_EQ(g->fluid->count, 0);
}

TEST_F(ObjectEmitterTest, VerticesEmitAtTheirPlacesWithTheParentShare) {
  Body* box = MakeBox("Box", Vector(0, 0, 0), Vector(0.5f, 0.5f, 0.5f));
  for (int i = 0; i < box->nv; ++i) box->vertices[i].velocity = Vector(1, 0, 0);
  Creador* e = On(box);
  Set(e, 113, 0.0f);  // vertex picking: mode 2
  EXPECT_EQ(e->subsel_mode, 2);
  // The emitter counts the object's vertices in its own mode; the object's
  // own mode (faces, here) is left as it is (views pick on other threads).
  box->subsel_mode = 1;
  EXPECT_EQ(e->GetSubSize(), box->nv);
  EXPECT_EQ(box->subsel_mode, 1);
  EXPECT_EQ(box->GetSubSize(), box->nf);
  box->subsel_mode = 0;
  Set(e, 269, 50.0f);
  // Picks from a file may name vertices the object does not have.
  e->subsel = static_cast<int32_t*>(std::malloc(3 * sizeof(int32_t)));
  e->subsel[0] = 6, e->subsel[1] = 99, e->subsel[2] = 1;
  e->subsel_count = 3;
  e->Crea();
  const std::vector<Particula*> p = Particles(e);
  ASSERT_EQ(p.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const Vertex& v = box->vertices[k == 0 ? 6 : 1];
    EXPECT_TRUE(Near(p[k]->position, v.world));
    EXPECT_TRUE(Near(p[k]->velocity, v.normal * 2.0f + Vector(0.5f, 0, 0)));
  }
  // Switching to faces clears both picks.
  Set(e, 112, 0.0f);
  EXPECT_EQ(e->subsel_count, 0);
  EXPECT_EQ(e->subsel_mode, 1);
}

TEST_F(ObjectEmitterTest, TextureNeedsTextureDataAndADeletedObjectIsForgotten) {
  Body* floor = Floor(1.0f);
  Creador* e = On(floor);
  SetCheck(e, 159, true);
  ASSERT_FALSE(host_.logs.empty());
  EXPECT_EQ(host_.logs.back(), "This object has no texture info available");
  EXPECT_EQ(Item<uint8_t>(e, 159), 0);
  DeleteNodo(floor, false);
  e->Crea();
  EXPECT_EQ(e->fluid->count, 0);
  EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
}

TEST_F(ObjectEmitterTest, RecordSavesLoadsAndSavesAgainAndResolvesOnlyAnObject) {
  Body* floor = Floor(1.0f);
  Creador* e = On(floor);
  Set(e, 269, 25.0f);
  Set(e, 124, 0.5f);
  SetCheck(e, 260, true);
  const std::vector<uint8_t> base = BaseBytes(e);
  const std::vector<uint8_t> bytes = SaveBytes(e);
  cv::ByteWriter w;
  w.PutU8(static_cast<uint8_t>(e->id & 0xFF));
  w.PutU8(1);        // smooth normals
  w.PutF32(2.0f);    // speed
  w.PutF32(0.0f);    // randomness
  w.PutF32(25.0f);   // parent velocity
  w.PutF32(e->fluid->spacing / 2.0f);  // period
  w.PutF32(0.1f);    // distance threshold
  w.PutI32(1);       // mode
  w.PutF32(0.5f);    // jittering
  w.PutU8(0);        // use texture
  w.PutU8(1);
  w.PutText("Floor", 256);
  const std::vector<uint8_t> own(bytes.begin() + static_cast<long>(base.size()), bytes.end());
  ASSERT_GE(own.size(), w.bytes().size());
  for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(own[i], w.bytes()[i]) << i;

  Creador* copy = Make(kObjectEmitter);
  LoadBytes(bytes, copy, kWorkspaceVersion);
  copy->PostLoad();
  copy->id = e->id;
  std::snprintf(copy->name, sizeof copy->name, "%s", e->name);
  EXPECT_EQ(SaveBytes(copy), bytes);

  // A name that is not an object's leaves the emitter without one.
  Creador* other = Make(kCircle);
  std::snprintf(other->name, sizeof other->name, "%s", "Floor");
  std::snprintf(floor->name, sizeof floor->name, "%s", "Renamed");
  Creador* lost = Make(kObjectEmitter);
  LoadBytes(bytes, lost, kWorkspaceVersion);
  lost->PostLoad();
  lost->CalculaDependientes();
  EXPECT_EQ(lost->DameTiempoMaximo(), 0.0f);
}

}  // namespace
}  // namespace emtest
