// Texture Gizmo: coordinates from its box or from an object's surface at the
// texture frame, at once with "Texture now", after a move, and put back by
// particle id during a playback; and its record with its version gates.

#include <memory>

#include "daemons_test_util.h"
#include "fluid/run_control.h"
#include "record_file.h"
#include "scene/creador.h"
#include "scene/timeline.h"
#include "host/host.h"

namespace daemontest {
namespace {


class PickHost : public cv::HostServices {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
  Nodo* pick = nullptr;
};

class TextureGizmo : public DaemonsTest {
 protected:
  void SetUp() override {
    DaemonsTest::SetUp();
    previous_host_ = cv::SetHostServices(&host_);
    file_ = RecordFile::ForTest(folder_);
    frame = 0;
    flag_framechange = false;
  }
  void TearDown() override {
    frame = 0;
    flag_framechange = false;
    file_.reset();
    cv::SetHostServices(previous_host_);
    DaemonsTest::TearDown();
  }
  // An emitter linked to the gizmo, with one particle at each place.
  Creador* Emitter(Daemon* gizmo, std::initializer_list<Vector> places) {
    auto* e = new Creador();
    e->AttachToList();
    e->AddRefNode(gizmo);
    for (const Vector& p : places) e->fluid->CreaParticula(p, Vector())->uvw = Vector(9, 9, 9);
    return e;
  }
  // A one-triangle object with texture coordinates at its corners.
  Body* Triangle() {
    Body* b = MakeObject(1.0f, Vector());
    b->nv = 3;
    b->vertices = new Vertex[3];
    b->vertices[0].world = Vector(0, 0, 0);
    b->vertices[1].world = Vector(1, 0, 0);
    b->vertices[2].world = Vector(0, 0, 1);
    b->nf = 1;
    b->faces = new Face[1];
    for (int i = 0; i < 3; ++i) b->faces[0].v[i] = &b->vertices[i];
    b->faces[0].uv[0] = Vector(0.1f, 0.2f, 0.3f);
    b->faces[0].uv[1] = Vector(0.4f, 0.5f, 0.6f);
    b->faces[0].uv[2] = Vector(0.7f, 0.8f, 0.9f);
    b->CalculateFaceBBoxes();
    b->CalculateFaceGlobalNormals();
    std::snprintf(b->name, sizeof b->name, "%s", "Tri");
    return b;
  }
  PickHost host_;
  cv::HostServices* previous_host_ = nullptr;
  std::unique_ptr<RecordFile> file_;
};

TEST_F(TextureGizmo, BoxMapsItsSquareToZeroOneAtTheTextureFrame) {
  Daemon* gizmo = Make(kTextureGizmo);
  EXPECT_EQ(gizmo->daemon_flags, 1u);
  Set<int32_t>(gizmo, 119, 2);
  Creador* e = Emitter(gizmo, {Vector(0.25f, 0.3f, -0.5f)});
  Particula* p = e->fluid->First();
  frame = 1;
  gizmo->Affect(e->fluid);
  ExpectVectorNear(p->uvw, Vector(9, 9, 9));
  frame = 2;
  gizmo->Affect(e->fluid);
  ExpectVectorNear(p->uvw, Vector(0.75f, 0.3f, 0.0f));
  // Scaled and moved: the square still spans 0..1.
  Place(gizmo, Vector(10, 0, 0), Vector(), Vector(4, 2, 4));
  p->position = Vector(12, 1, 2);
  gizmo->Affect(e->fluid);
  ExpectVectorNear(p->uvw, Vector(1.0f, 0.5f, 1.0f));
  frame = 3;
  p->position = Vector(10, 0, 0);
  gizmo->Affect(e->fluid);
  ExpectVectorNear(p->uvw, Vector(1.0f, 0.5f, 1.0f));  // later frames keep them
}

TEST_F(TextureGizmo, TextureNowAndMovesRetextureWhateverTheFrame) {
  Daemon* gizmo = Make(kTextureGizmo);
  Set<int32_t>(gizmo, 119, 50);
  Creador* e = Emitter(gizmo, {Vector(0, 0, 0)});
  Particula* p = e->fluid->First();
  frame = 7;
  Set<int32_t>(gizmo, 120, 0);
  ExpectVectorNear(p->uvw, Vector(0.5f, 0, 0.5f));
  // With an object chosen a move still maps by the box.
  host_.pick = Triangle();
  Set<int32_t>(gizmo, 129, 0);
  p->uvw = Vector(9, 9, 9);
  EXPECT_TRUE(gizmo->Move(Vector(0.5f, 0, 0)));
  ExpectVectorNear(p->uvw, Vector(0.0f, 0, 0.5f));
  p->uvw = Vector(9, 9, 9);
  EXPECT_TRUE(gizmo->Scale(Vector(1, 1, 1)));
  EXPECT_NE(p->uvw.x, 9.0f);
}

TEST_F(TextureGizmo, ObjectMapsTheNearestSurfacePointSwappingVAndW) {
  Daemon* gizmo = Make(kTextureGizmo);
  host_.pick = Triangle();
  Set<int32_t>(gizmo, 129, 0);
  EXPECT_STREQ(static_cast<const char*>(
                   [&] {
                     gizmo->SetParameterBlock();
                     for (auto& i : gizmo->descriptor->param_block->items)
                       if (i->id == 129) return i->value;
                     return static_cast<void*>(nullptr);
                   }()),
               "Tri");
  // Above each corner: that corner's coordinates, the second and third exchanged.
  Creador* e = Emitter(gizmo, {Vector(0, 1, 0)});
  Particula* p = e->fluid->First();
  const Vector corners[3] = {Vector(0, 1, 0), Vector(1, 1, 0), Vector(0, 1, 1)};
  Vector seen[3];
  for (int i = 0; i < 3; ++i) {
    p->position = corners[i];
    gizmo->Affect(e->fluid);
    seen[i] = p->uvw;
  }
  // Each corner takes one of the three stored coordinates, in (u, w, v) order.
  const Vector want[3] = {Vector(0.1f, 0.3f, 0.2f), Vector(0.4f, 0.6f, 0.5f), Vector(0.7f, 0.9f, 0.8f)};
  for (const Vector& w : want) {
    bool found = false;
    for (const Vector& s : seen) found = found || (s - w).Modulo() < 1e-5f;
    EXPECT_TRUE(found) << w.x << " " << w.y << " " << w.z;
  }
}

TEST_F(TextureGizmo, PlaybackPutsRecordedCoordinatesBackById) {
  Daemon* gizmo = Make(kTextureGizmo);
  Set<uint8_t>(gizmo, 140, 1);
  Creador* e = Emitter(gizmo, {Vector(0.25f, 0, 0), Vector(-0.25f, 0, 0)});
  flag_framechange = true;
  gizmo->Affect(e->fluid);  // frame 0: textured and recorded
  for (Particula* p = e->fluid->First(); p; p = p->next) p->uvw = Vector(7, 7, 7);
  Particula* fresh = e->fluid->CreaParticula(Vector(), Vector());
  fresh->uvw = Vector(3, 3, 3);
  frame = 4;
  gizmo->Affect(e->fluid);
  std::vector<float> us;
  for (Particula* p = e->fluid->First(); p; p = p->next)
    if (p != fresh) us.push_back(p->uvw.x);
  std::sort(us.begin(), us.end());
  ASSERT_EQ(us.size(), 2u);
  EXPECT_FLOAT_EQ(us[0], 0.25f);
  EXPECT_FLOAT_EQ(us[1], 0.75f);
  ExpectVectorNear(fresh->uvw, Vector(3, 3, 3));
  // Without the frame-change flag nothing is put back.
  flag_framechange = false;
  e->fluid->First()->uvw = Vector(7, 7, 7);
  gizmo->Affect(e->fluid);
  ExpectVectorNear(e->fluid->First()->uvw, Vector(7, 7, 7));
  EXPECT_EQ(gizmo->Clone(), nullptr);
}

// A texture object that is deleted is forgotten: "Texture now", the next
// step and saving use the box and never reach the freed object, and an
// object made afterwards is not taken for it.
TEST_F(TextureGizmo, ADeletedTextureObjectIsForgotten) {
  Daemon* gizmo = Make(kTextureGizmo);
  Body* b = ListedTriangle("Tri");
  host_.pick = b;
  Set<int32_t>(gizmo, 129, 0);
  Creador* e = Emitter(gizmo, {Vector(0, 1, 0)});
  Particula* p = e->fluid->First();
  DeleteNodo(b, false);
  ListedTriangle("Later");  // perhaps where the deleted one was

  Set<int32_t>(gizmo, 120, 0);
  ExpectVectorNear(p->uvw, Vector(0.5f, 1, 0.5f));  // the box
  p->uvw = Vector(9, 9, 9);
  gizmo->Affect(e->fluid);
  ExpectVectorNear(p->uvw, Vector(0.5f, 1, 0.5f));
  gizmo->SetParameterBlock();
  for (auto& item : gizmo->descriptor->param_block->items) {
    if (item->id == 129) {
      EXPECT_EQ(item->value, nullptr);
    }
  }
  // Saved without an object: frame, flag 0, remap.
  const std::vector<uint8_t> bytes = file_->Save(gizmo);
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
}

TEST_F(TextureGizmo, RecordRoundTripsAndOlderScenesKeepDefaults) {
  Body* tri = Triangle();
  tri->AttachToList();
  std::snprintf(tri->name, sizeof tri->name, "%s", "Tri");  // the list gave it a serial name
  Daemon* gizmo = Make(kTextureGizmo);
  Set<int32_t>(gizmo, 119, 12);
  Set<uint8_t>(gizmo, 140, 1);
  host_.pick = tri;
  Set<int32_t>(gizmo, 129, 0);
  const std::vector<uint8_t> saved = file_->Save(gizmo);
  // frame, flag byte, name, remap byte
  ASSERT_GE(saved.size(), 4u + 1 + 256 + 1);
  const uint8_t* tail = saved.data() + saved.size() - (4 + 1 + 256 + 1);
  cv::ByteReader r(tail, 4 + 1 + 256 + 1);
  int32_t i = 0;
  uint8_t u = 0;
  char name[256];
  r.GetI32(i);
  EXPECT_EQ(i, 12);
  r.GetU8(u);
  EXPECT_EQ(u, 1);
  r.GetText(name, 256);
  EXPECT_STREQ(name, "Tri");
  r.GetU8(u);
  EXPECT_EQ(u, 1);
  Daemon* loaded = Make(kTextureGizmo);
  file_->Load(saved, loaded, kWorkspaceVersion);
  EXPECT_EQ(file_->Save(loaded), saved);
  EXPECT_EQ(Get<int32_t>(loaded, 119), 12);

  // Version 91: no remap byte.
  std::vector<uint8_t> v91 = saved;
  v91.pop_back();
  Daemon* older = Make(kTextureGizmo);
  file_->Load(v91, older, 91);
  EXPECT_FALSE(Get<bool>(older, 140));
  EXPECT_EQ(Get<int32_t>(older, 119), 12);
  // Versions 17 and 56: an older node record, then only what they held.
  for (int version : {17, 56}) {
    SCOPED_TRACE(version);
    Daemon* old = Make(kTextureGizmo);
    cv::ByteWriter w;
    PutOldBase(w, old, version);
    w.PutI32(1);
    if (version > 17) w.PutI32(33);
    file_->Load(w.bytes(), old, version);
    EXPECT_EQ(Get<int32_t>(old, 119), version > 17 ? 33 : 0);
    old->SetParameterBlock();
    // No object: the gizmo maps by its box.
    Creador* e = Emitter(old, {Vector(0, 0, 0)});
    Set<int32_t>(old, 120, 0);
    ExpectVectorNear(e->fluid->First()->uvw, Vector(0.5f, 0, 0.5f));
  }
}

}  // namespace
}  // namespace daemontest
