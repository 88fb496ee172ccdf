// Magic: draws every particle towards a point of its own on the surface of
// a chosen object, so that the fluid gathers on the object's shape. The
// point is kept per particle as a face and two weights on it.

#include <cmath>
#include <cstring>

#include "chunkfile/le_io.h"
#include "cvmath/noise.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"
#include "linked_emitters.h"
#include "objects/body.h"
#include "particle_channel.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

// Pushes each particle of a fluid towards a point on a face of the chosen object. The points live
// in a data channel on the fluid, keyed by this daemon: linking an emitter attaches it, unlinking
// frees it, and Affect looks up its index on each call. ChooseTarget fills a particle's block when
// the particle has none, when another object is picked, or on each call in nearest mode. The
// object is not owned: its pointer is dropped when the object is deleted, and a saved scene holds
// its name, which PostLoad turns back into a pointer.
constexpr int kItemObject = 199;
constexpr int kItemStrength = 216;
constexpr int kItemNearest = 130;
constexpr int kItemRandom = 1395;
constexpr size_t kNameWidth = 256;
// Must equal the size of Target, three floats of four bytes, as whole Targets are copied in and
// out of the block.
constexpr int kBlockSize = 12;

struct MagicFields {
  Body* object = nullptr;
  float strength = 1.0f;
  int32_t affect = kAffectForce;
  bool random = true;
  bool nearest = false;
  char object_name[kNameWidth] = {};
};

// A particle's target: weights s and t of the face's first and second corner
// and the face index, all three floats.
struct Target {
  // The third corner's weight is not stored, being 1 - s - t. A face of -1 means that no face has
  // been chosen yet.
  float s, t, face;
};
Target ReadTarget(const void* block) {
  // The channel hands out untyped bytes; copying them makes no assumption about their alignment.
  Target r;
  std::memcpy(&r, block, sizeof r);
  return r;
}
void WriteTarget(void* block, const Target& r) { std::memcpy(block, &r, sizeof r); }

ParamBlock magic_block;

// A flask, about one unit high, drawn where the caller's matrix stands.
struct FlaskOutline {
  float points[110][3];
  FlaskOutline() {
    // Half-width of the flask at height y: a round body below, a neck above.
    auto half_width = [](float y) {
      if (y < 0.55f) {
        const float r = (y - 0.011f) / 0.539f;  // 0 at the base, 1 at the shoulder
        // The body widens from about 0.22 at the base to 0.35 at the shoulder. The fmax keeps
        // rounding from passing a negative number to the square root.
        return 0.35f * std::sqrt(std::fmax(0.0f, 1.0f - (1.0f - r) * (1.0f - r) * 0.6f));
      }
      return 0.12f;
    };
    // Up the right side from the lip, over the rim, down the left side and
    // back to the lip, so that the outline closes near where it starts.
    points[0][0] = 0.342f, points[0][1] = 0.845f, points[0][2] = 0.0f;
    // The first half of the points runs down the left side and the second half up the right: k = 1
    // and k = 108 both lie at height 1.029, on opposite sides.
    for (int k = 1; k < 109; ++k) {
      const float a = static_cast<float>(k - 1) / 107.0f;  // 0 .. 1 round the outline
      float y, side;
      if (a < 0.5f) {
        y = 1.029f - (a / 0.5f) * (1.029f - 0.011f);
        side = -1.0f;
      } else {
        y = 0.011f + ((a - 0.5f) / 0.5f) * (1.029f - 0.011f);
        side = 1.0f;
      }
      const float w = half_width(y);
      // Above height 0.8 the right side is pushed out by 0.16, which makes the lip.
      points[k][0] = side < 0.0f ? -w : std::fmin(0.51f, w + 0.16f * (y > 0.8f ? 1.0f : 0.0f));
      points[k][1] = y;
      points[k][2] = 0.0f;
    }
    points[109][0] = 0.432f, points[109][1] = 0.878f, points[109][2] = 0.0f;
  }
};

class MagicDaemon : public FieldsDaemon<MagicFields> {
 public:
  MagicDaemon() : FieldsDaemon(MagicDescriptor(), magic_block, kLinksEmittersOnly, Dependents::Keep) {
    Animate(kItemStrength, &f.strength);
  }

  void Display(GLView* view) override {
    Daemon::Display(view);
    // Built on the first display and then shared by all daemons of this class, since the outline
    // does not depend on any of their fields.
    static const FlaskOutline flask;
    DrawStrip(flask.points, 110);
  }

  void Notify(unsigned message, void* argument) override {
    Daemon::Notify(message, argument);
    if (message == NM_DELETED && argument && argument == f.object) {
      // The object is going away: keep no pointer to it.
      f.object = nullptr;
    } else if (message == NM_LINKED) {
      Fluido* fluid = EmitterFluid(argument);
      if (!fluid) return;
      const int c = AttachChannel(*fluid, this, kBlockSize);
      // Particles that exist already get their targets at once; with no object chosen yet, this
      // waits until one is picked.
      if (c >= 0 && f.object) RetargetAll(*fluid, c);
    } else if (message == NM_UNLINKED) {
      if (Fluido* fluid = EmitterFluid(argument)) fluid->FreeData(this);
    }
  }

  void PostLoad() override {
    f.object = nullptr;
    if (!f.object_name[0]) return;
    Nodo* node = GetNode(f.object_name);
    // A name that now belongs to another kind of node leaves the daemon without an object, because
    // the cast to Body holds for objects alone.
    if (node && node->type == NT_OBJECT) f.object = static_cast<Body*>(node);
  }

  void SetParameterBlock() override {
    Daemon::SetParameterBlock();
    const bool has_object = f.object != nullptr;
    block_.SetItem(kItemAffect, &f.affect, true);
    block_.SetItem(kItemObject, has_object ? f.object->name : nullptr, true);
    block_.SetItem(kItemStrength, &f.strength, has_object);
    block_.SetItem(kItemNearest, &f.nearest, has_object);
    block_.SetItem(kItemRandom, &f.random, has_object);
  }

  void StoreItem(int id, const void* value) override {
    if (id != kItemObject) {
      FieldsDaemon::StoreItem(id, value);
      return;
    }
    f.object = static_cast<Body*>(OpenSelectNodoWindow(nullptr, f.object, NT_OBJECT));
    if (!f.object) return;
    // The stored face numbers refer to the object chosen before, so the particles of every linked
    // emitter get new targets.
    ForEachLinkedEmitter(this, [&](Creador* e) {
      if (!e->fluid) return;
      const int c = e->fluid->FindData(this, kDaemonChannelKind);
      if (c >= 0) RetargetAll(*e->fluid, c);
    });
  }

  void Affect(Fluido* fluid) override {
    if (!fluid || !f.object || f.object->nf <= 0 || !f.object->faces) return;
    const int c = fluid->FindData(this, kDaemonChannelKind);
    if (c < 0) return;
    Body& body = *f.object;
    for (Particula* p = fluid->First(); p; p = p->next) {
      const bool fresh = !p->data || !p->data[c];
      if (fresh || f.nearest) ChooseTarget(*p, c);
      // ChooseTarget may have failed to allocate the block, so it is checked again before it is
      // read.
      if (!p->data || !p->data[c]) continue;
      Target target = ReadTarget(p->data[c]);
      int i = static_cast<int>(target.face);
      // The stored number can lie outside the face list: -1 if no face was found, or too high if
      // the mesh now has fewer faces. It is clamped before it is used as an index.
      if (i >= body.nf) i = body.nf - 1;
      if (i < 0) i = 0;
      // The face stays the same and the point on it is drawn afresh on each call, so the particle
      // is pulled towards the whole face rather than one spot.
      if (f.random) {
        target.s = RandomUnit();
        target.t = RandomUnit() * (1.0f - target.s);
      }
      const Face& face = body.faces[i];
      // Uses the corners' present world positions, so the target follows the object as it moves or
      // deforms.
      const Vector aim = face.v[0]->world * target.s + face.v[1]->world * target.t +
                         face.v[2]->world * (1.0f - target.s - target.t);
      // Normalising drops the distance: the pull is as strong far from the object as near it.
      Push(*p, Normaliza(aim - p->position) * f.strength, f.affect);
    }
  }

 protected:
  void CopyFields(const ForceDaemon& source) override {
    const MagicFields& s = static_cast<const MagicDaemon&>(source).f;
    f.object = s.object;
    f.affect = s.affect;
    f.random = s.random;
    f.strength = s.strength;
  }
  void Stream(FieldStream& s) override {
    s.F32(f.strength);
    s.I32(f.affect);
    if (s.Saving()) {
      // Random, nearest and two zero bytes make up the four that loading reads back in one go.
      const uint8_t flags[4] = {static_cast<uint8_t>(f.random ? 1 : 0), static_cast<uint8_t>(f.nearest ? 1 : 0), 0, 0};
      PutBytes(flags, 4);
      PutU8(f.object ? 1 : 0);
      // The name is present just when the byte before it is 1, so loading must test that byte
      // before reading on.
      if (f.object) PutText(f.object->name, kNameWidth);
      return;
    }
    if (!s.ok()) return;
    uint8_t flags[4] = {};
    uint8_t has_object = 0;
    if (!GetBytes(flags, 4)) return;
    f.random = flags[0] != 0;
    f.nearest = flags[1] != 0;
    if (!GetU8(has_object)) return;
    // Clears any earlier name, so that a record without an object does not make PostLoad find the
    // old one.
    f.object_name[0] = '\0';
    if (has_object == 1) GetText(f.object_name, kNameWidth);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.strength};
    return 1;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemStrength: return &f.strength;
      case kItemNearest: return &f.nearest;
      case kItemRandom: return &f.random;
    }
    return nullptr;
  }

 private:
  void RetargetAll(Fluido& fluid, int c) {
    for (Particula* p = fluid.First(); p; p = p->next) ChooseTarget(*p, c);
  }

  void ChooseTarget(Particula& p, int c) {
    if (!p.data || !p.data[c]) {
      if (!p.AllocData(c)) return;
      WriteTarget(p.data[c], {0.0f, 0.0f, -1.0f});
    }
    Body& body = *f.object;
    Target target = ReadTarget(p.data[c]);
    if (f.nearest) {
      int face = static_cast<int>(target.face);
      float u = 0.0f, v = 0.0f, distance = 0.0f;
      Vector closest;
      Vector at = p.position;
      // When no closest face is found, the particle keeps the target it had before.
      if (body.nf <= 0 || !body.CalculateClosest(at, face, u, v, closest, distance) || face < 0) return;
      target = {u, v, static_cast<float>(face)};
    } else {
      // The whole part is the face number and the fraction is dropped on use: with 12 faces, a
      // draw of 0.3 gives 3.6, which is face 3.
      target.face = RandomUnit() * static_cast<float>(body.nf);
      target.s = RandomUnit();
      // Limiting t to what s leaves keeps the point inside the triangle: s = 0.5 and a draw of 0.4
      // give t = 0.2 and 0.3 for the third corner.
      target.t = RandomUnit() * (1.0f - target.s);
    }
    WriteTarget(p.data[c], target);
  }
};

DaemonDescriptor<MagicDaemon> descriptor(5, "Magic", "This will add an attraction force (or morphing) from the faces of an object",
                                         1, magic_block,
                                         {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                          {kItemObject, "Object", PIT_PICKER},
                                          {kItemStrength, "Magic strength", PIT_FLOAT},
                                          {kItemNearest, "Nearest", PIT_BOOL},
                                          {kItemRandom, "Random", PIT_BOOL}});

}  // namespace

Descriptor& MagicDescriptor() { return descriptor; }

}  // namespace cv::daemons
