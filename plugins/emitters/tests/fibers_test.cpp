// The Fibers emitter through the real plug-in: fibres laid out on an
// object's vertices, their dynamics, cuts by particle removal, interpolated
// fibres, the scene record and the tube mesh it hands a mesh node.

#include <cmath>
#include <cstring>
#include <memory>

#include "emitters_fixture.h"
#include "chunkfile/le_io.h"
#include "cvmath/random.h"
#include "fluid/sim_globals.h"
#include "meshing/malla.h"
#include "scene/simulation_options.h"
#include "objects/body.h"

namespace emtest {
namespace {

constexpr int kFibers = 115;

class PickingHost : public RecordingHost {
 public:
  Nodo* OpenSelectNodoWindow(HWND, Nodo*, int) override { return pick; }
  Nodo* pick = nullptr;
};

class Fibers : public EmittersTest {
 protected:
  // An object whose vertices lie at `places` with normal +Y, one face over
  // the first three.
  Body* Object(std::initializer_list<Vector> places) {
    auto* b = new Body();
    b->AttachToList();
    std::snprintf(b->name, sizeof b->name, "%s", "Carpet");
    b->nv = static_cast<int32_t>(places.size());
    b->vertices = new Vertex[places.size()];
    int i = 0;
    for (const Vector& p : places) {
      b->vertices[i].world = p;
      b->vertices[i].normal = Vector(0, 1, 0);
      b->vertices[i].index = i;
      ++i;
    }
    if (b->nv >= 3) {
      b->nf = 1;
      b->faces = new Face[1];
      for (int k = 0; k < 3; ++k) b->faces[0].v[k] = &b->vertices[k];
    }
    return b;
  }
  // A Fibers emitter on the object with the given length, fibres made.
  Creador* Grow(Body* object, float length) {
    Creador* e = Make(kFibers);
    picker_.pick = object;
    Set(e, 201, 0.0f);
    Set(e, 480, length);
    return e;
  }
  static std::pair<int, int> TubeSize(Creador* e) {
    int v = -1, f = -1;
    e->HowManyPoli(&v, &f);
    return {v, f};
  }
  void Step(Creador* e, int steps) {
    for (int i = 0; i < steps; ++i) {
      e->Affect();
      e->Integra();
    }
  }
  PickingHost picker_;
};

TEST_F(Fibers, NewEmitterTakesItsCapabilitiesAndMakesNoCopy) {
  Creador* e = Make(kFibers);
  EXPECT_EQ(e->flags, 0x1bu);
  EXPECT_EQ(e->fluid->type, DUMBO);
  EXPECT_EQ(e->DameTiempoMaximo(), 0.01f);
  EXPECT_EQ(e->Clone(), nullptr);
  // No object: the fluid is reset and nothing is made.
  Set(e, 1428, 0.0f);
  ASSERT_FALSE(picker_.logs.empty());
  EXPECT_EQ(picker_.logs.back(), " You did not select any object");
  EXPECT_EQ(e->fluid->count, 0);
}

TEST_F(Fibers, EveryVertexCarriesAFibreTipFirstAlongItsNormal) {
  Body* object = Object({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  Creador* e = Grow(object, 1.0f);
  // Length 1 at a spacing of 0.1: eleven particles per fibre.
  ASSERT_EQ(e->fluid->count, 33);
  EXPECT_EQ(e->flags & CAP_KEEP_SMOOTHING, CAP_KEEP_SMOOTHING);
  const std::vector<Particula*> p = Particles(e);
  const float d = e->fluid->spacing;
  for (int fibre = 0; fibre < 3; ++fibre)
    for (int j = 0; j < 11; ++j) {
      const int k = 10 - j;  // made tip first
      const Vector expected = object->vertices[fibre].world + Vector(0, 0.1f + d * static_cast<float>(k), 0);
      EXPECT_TRUE(Near(p[fibre * 11 + j]->position, expected)) << fibre << " " << k;
    }
  // Three picked vertices give exactly three fibres, in pick order; one
  // picked vertex gives one.
  e->subsel = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
  e->subsel[0] = 2;
  e->subsel_count = 1;
  Set(e, 1428, 0.0f);
  ASSERT_EQ(e->fluid->count, 11);
  EXPECT_TRUE(Near(Particles(e)[10]->position, Vector(0, 0.1f, 1)));
  // Length 0: fibres of one particle, which make no tube.
  Set(e, 480, 0.0f);
  EXPECT_EQ(e->fluid->count, 1);
  EXPECT_EQ(TubeSize(e), std::make_pair(0, 0));
}

TEST_F(Fibers, AFibreAtRestStaysStraightAndEveryStepKeepsTheSpacing) {
  Body* object = Object({{0, 0, 0}, {1, 0, 0}});
  Creador* e = Grow(object, 0.5f);
  const std::vector<Particula*> p = Particles(e);
  std::vector<Vector> start;
  for (Particula* q : p) start.push_back(q->position);
  inct = 0.01f;
  Step(e, 50);
  for (size_t i = 0; i < p.size(); ++i) EXPECT_TRUE(Near(p[i]->position, start[i], 1e-5f)) << i;
  // Shaken sideways, each particle is put back one spacing from its
  // predecessor after every integration.
  for (Particula* q : p) q->velocity = Vector(RandomSigned() * 3, RandomSigned() * 3, RandomSigned() * 3);
  for (int s = 0; s < 20; ++s) {
    Step(e, 1);
    for (int fibre = 0; fibre < 2; ++fibre)
      for (int k = 1; k < 6; ++k) {
        // Creation order is tip first: index 5 - k within each fibre.
        const Vector a = p[fibre * 6 + 5 - k]->position, b = p[fibre * 6 + 6 - k]->position;
        EXPECT_NEAR((a - b).Modulo(), e->fluid->spacing, 1e-5f);
      }
  }
  // The roots are pinned again to their vertices.
  e->Affect();
  EXPECT_TRUE(Near(p[5]->position, Vector(0, 0.1f, 0)));
}

TEST_F(Fibers, DampingOneHandsEveryParticleItsPredecessorsVelocity) {
  Body* object = Object({{0, 0, 0}});
  Creador* e = Grow(object, 0.3f);
  Set(e, 483, 1.0f);
  const std::vector<Particula*> p = Particles(e);  // tip first: p[3 - k]
  for (int k = 1; k < 4; ++k) p[3 - k]->velocity = Vector(static_cast<float>(k), 0, 0);
  object->vertices[0].velocity = Vector(0, 0, 0.5f);
  e->Affect();
  EXPECT_TRUE(Near(p[3]->velocity, Vector(0, 0, 0.5f)));
  EXPECT_TRUE(Near(p[2]->velocity, Vector(0, 0, 0.5f)));
  EXPECT_TRUE(Near(p[1]->velocity, Vector(1, 0, 0)));
  EXPECT_TRUE(Near(p[0]->velocity, Vector(2, 0, 0)));
}

TEST_F(Fibers, RemovingAParticleCutsItsFibreAndTheTubeFollows) {
  Body* object = Object({{0, 0, 0}, {1, 0, 0}});
  Creador* e = Grow(object, 0.3f);  // two fibres of four
  int32_t sections = 4;
  EXPECT_TRUE(e->descriptor->param_callback(485, &sections, e));
  EXPECT_EQ(TubeSize(e), std::make_pair(32, 36));
  // The tip of the first fibre goes: a fibre of three and one of four.
  std::vector<Particula*> p = Particles(e);
  e->fluid->RemoveParticula(p[0]);
  EXPECT_EQ(TubeSize(e), std::make_pair(28, 30));

  Malla mesh;
  mesh.AddRefNode(e);
  mesh.display_color = Vector(0.2f, 0.4f, 0.6f);
  PoligonizaMalla(&mesh, false);
  ASSERT_EQ(mesh.nv, 28);
  ASSERT_EQ(mesh.nf, 30);
  const MeshTriangle first_of_second = mesh.faces[12];
  EXPECT_EQ(first_of_second.v[0], 12);
  EXPECT_EQ(first_of_second.v[1], 17);
  EXPECT_EQ(first_of_second.v[2], 16);
  // Rings close on a seam; a straight fibre up +Y keeps the seed (0, 0, 1).
  for (int ring = 0; ring < 7; ++ring) EXPECT_TRUE(Near(mesh.vertices[ring * 4], mesh.vertices[ring * 4 + 3]));
  EXPECT_TRUE(Near(mesh.vertices[0], Vector(-0.05f, 0.1f, 0)));
  // The tip ring of the four-particle fibre has exactly the end width.
  const Vector tip_centre(1, 0.1f + 3 * e->fluid->spacing, 0);
  EXPECT_NEAR((mesh.vertices[24] - tip_centre).Modulo(), 0.01f, 1e-5f);
  EXPECT_TRUE(Near(mesh.vertex_colours[5], Vector(0.2f, 0.4f, 0.6f)));
  EXPECT_TRUE(Near(mesh.bbox_min, Vector(-0.05f, 0.1f, -0.0433013f)));

  // The remove mark goes to the rest of a cut fibre.
  p = Particles(e);
  e->fluid->RemoveParticula(p[5]);  // second particle of the second fibre
  EXPECT_EQ(p[6]->flags & PF_REMOVE, 0);
  EXPECT_NE(p[4]->flags & PF_REMOVE, 0);
  EXPECT_EQ(TubeSize(e), std::make_pair(12, 12));

  // Without the tube nothing is written and the voxel needs stay.
  SetCheck(e, 1429, false);
  EXPECT_EQ(e->flags & CAP_OWN_MESH, 0u);
  mesh.nv = -7;
  e->Poligoniza(&mesh);
  EXPECT_EQ(mesh.nv, -7);
  e->fluid->voxel_needs = 3;
  e->AreVoxelsNeeded();
  EXPECT_EQ(e->fluid->voxel_needs, 3);
  SetCheck(e, 1429, true);
  e->AreVoxelsNeeded();
  EXPECT_EQ(e->fluid->voxel_needs, 0);
  mesh.DelRefNode(e);
}

TEST_F(Fibers, InterpolatedFibresTakeTheShortestCornerAndFollowTheParticles) {
  Body* object = Object({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  Creador* e = Grow(object, 0.7f);  // three fibres of eight
  std::vector<Particula*> p = Particles(e);
  e->fluid->RemoveParticula(p[8 + 2]);   // second fibre: particle 5 of 8
  e->fluid->RemoveParticula(p[16 + 0]);  // third fibre: particle 7 of 8
  // Counts 8, 5 and 7; at 10 per unit of edge the face holds 21
  // interpolated fibres, each of 5 points.
  Set(e, 482, 10.0f);
  EXPECT_EQ(TubeSize(e).first, (8 + 5 + 7) * 6 + 21 * 5 * 6);
  Set(e, 482, 0.0f);
  EXPECT_EQ(TubeSize(e).first, (8 + 5 + 7) * 6);
  // Below three interpolated steps along the first edge a face makes none.
  Set(e, 482, 2.9f);
  EXPECT_EQ(TubeSize(e).first, (8 + 5 + 7) * 6);
}

TEST_F(Fibers, RecordSavesLoadsAndSavesAgainByteForByte) {
  Body* object = Object({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  Creador* e = Grow(object, 0.2f);  // three fibres of three
  Set(e, 481, 7.5f);
  const std::vector<uint8_t> base = BaseBytes(e);
  const std::vector<uint8_t> bytes = SaveBytes(e);
  ASSERT_GT(bytes.size(), base.size());
  cv::ByteReader r(bytes.data() + base.size(), bytes.size() - base.size());
  uint8_t has = 0;
  char name[256];
  float threshold = 0, interpolate = -1, length = 0, variation = -1, stiffness = 0, damping = 0;
  int32_t fibres = 0, interpolated = -1;
  r.GetU8(has);
  r.GetText(name, 256);
  r.GetF32(threshold), r.GetF32(interpolate), r.GetF32(length), r.GetF32(variation);
  r.GetF32(stiffness), r.GetF32(damping);
  r.GetI32(fibres), r.GetI32(interpolated);
  EXPECT_EQ(has, 1);
  EXPECT_STREQ(name, "Carpet");
  EXPECT_EQ(threshold, 0.1f);
  EXPECT_EQ(length, 0.2f);
  EXPECT_EQ(stiffness, 7.5f);
  EXPECT_EQ(damping, 0.4f);
  EXPECT_EQ(fibres, 3);
  uint8_t tube = 0, spare = 0;
  int32_t sections = 0, created_for = 0;
  float width = 0, width_end = 0;
  r.GetU8(tube), r.GetU8(spare), r.GetI32(sections), r.GetF32(width), r.GetF32(width_end), r.GetI32(created_for);
  EXPECT_EQ(tube, 1);
  EXPECT_EQ(spare, 1);
  EXPECT_EQ(sections, 6);
  EXPECT_EQ(created_for, 3);
  // Per fibre: count, capacity, then the ids with the root index after the first.
  const std::vector<Particula*> p = Particles(e);
  for (int f = 0; f < 3; ++f) {
    int32_t count = 0, capacity = 0, id0 = 0, root = -1, id1 = 0, id2 = 0;
    r.GetI32(count), r.GetI32(capacity), r.GetI32(id0), r.GetI32(root), r.GetI32(id1), r.GetI32(id2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(capacity, 3);
    EXPECT_EQ(root, f);
    EXPECT_EQ(id0, p[f * 3 + 2]->id);
    EXPECT_EQ(id2, p[f * 3]->id);
  }
  EXPECT_TRUE(r.ok());

  LoadBytes(bytes, e, kWorkspaceVersion);
  e->PostLoad();
  EXPECT_EQ(SaveBytes(e), bytes);
  EXPECT_EQ(TubeSize(e).first, 9 * 6);
  // Roots came back: the fibres stay pinned to their vertices.
  object->vertices[1].world = Vector(5, 0, 0);
  e->Affect();
  EXPECT_TRUE(Near(p[5]->position, Vector(5, 0.1f, 0)));
}

TEST_F(Fibers, DeletingTheObjectUnpinsTheFibresAndResetDropsThem) {
  Body* object = Object({{0, 0, 0}});
  Creador* e = Grow(object, 0.2f);
  DeleteNodo(object, false);
  // The fibres stay but no longer follow a vertex.
  EXPECT_EQ(TubeSize(e).first, 18);
  const std::vector<Particula*> p = Particles(e);
  const Vector root = p[2]->position;
  e->Affect();
  EXPECT_TRUE(Near(p[2]->position, root));
  e->fluid->Regenera();
  e->Notify(NM_RESET, nullptr);
  EXPECT_EQ(TubeSize(e).first, 0);
}

// Fibres of varied lengths made again where a run starts (a reset): each
// emitter draws its own lengths, and draws them the same at every reset.
TEST_F(Fibers, FibresMadeAgainAtAResetDrawLengthsOfTheirOwn) {
  Body* object = Object({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  std::vector<Creador*> emitters;
  for (int i = 0; i < 2; ++i) {
    Creador* e = Grow(object, 1.0f);
    Set(e, 487, 0.6f);  // length variation
    emitters.push_back(e);
  }
  auto reset = [](Creador* e) {
    e->fluid->Regenera();
    e->Notify(NM_RESET, nullptr);
    std::vector<float> out;
    for (const Particula* p : Particles(e)) out.insert(out.end(), {p->position.x, p->position.y, p->position.z});
    return out;
  };
  const std::vector<float> a = reset(emitters[0]), b = reset(emitters[1]);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b) << "two emitters on one object grow alike";
  EXPECT_EQ(reset(emitters[0]), a) << "made again otherwise";
}

// While a run's frames are cached their particles are found again by the
// fibres' ids: Length, Length variation and Threshold are kept but the
// fibres stay as those frames hold them, CREATE makes nothing; each says so.
// With no frames cached they are made again at once.
TEST_F(Fibers, OverARunsCachedFramesTheFibresStayAndTheValueIsKept) {
  Body* object = Object({{0, 0, 0}, {1, 0, 0}});
  Creador* e = Grow(object, 0.5f);
  const std::vector<Particula*> made = Particles(e);
  const auto tube = TubeSize(e);
  struct Cached {
    Cached() { SetLastOutputFrame(3); }
    ~Cached() { SetLastOutputFrame(0); }
  };
  auto cached = std::make_unique<Cached>();
  struct Edit { int item; float value; };
  for (const Edit& edit : {Edit{480, 0.2f}, Edit{487, 0.3f}, Edit{271, 0.2f}, Edit{1428, 0.0f}}) {
    SCOPED_TRACE(edit.item);
    picker_.logs.clear();
    Set(e, edit.item, edit.value);
    EXPECT_TRUE(Particles(e) == made) << "the fibres' particles stay";
    EXPECT_EQ(TubeSize(e), tube);
    ASSERT_EQ(picker_.logs.size(), 1u);
    EXPECT_NE(picker_.logs[0].find("Reset"), std::string::npos) << picker_.logs[0];
    if (edit.item == 1428) continue;
    e->SetParameterBlock();
    ParamBlock* block = e->descriptor->param_block;
    const int index = block->FindItem(edit.item);
    ASSERT_GE(index, 0);
    EXPECT_EQ(*static_cast<const float*>(block->items[index]->value), edit.value);
  }
  cached.reset();
  picker_.logs.clear();
  Set(e, 1428, 0.0f);
  EXPECT_TRUE(picker_.logs.empty());
  // Length 0.2 and a variation of up to 0.3 kept: 3 to 6 particles a fibre.
  EXPECT_GE(e->fluid->count, 2 * 3);
  EXPECT_LE(e->fluid->count, 2 * 6);
}

}  // namespace
}  // namespace emtest
