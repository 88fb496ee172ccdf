// Texture Gizmo: gives the particles texture coordinates once, at a chosen
// frame, from its own box or from the nearest point of an object's surface,
// and can put the recorded coordinates back on later frames of a playback.

#include <algorithm>
#include <cstring>
#include <vector>

#include "chunkfile/le_io.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "fluid/run_control.h"
#include "glyph.h"
#include "linked_emitters.h"
#include "objects/body.h"
#include "scene/timeline.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

// Work is driven by the frame number: on the chosen frame Affect maps the fluid and, with remap on
// during a frame change, copies the coordinates into table_ by particle id. On later frames it
// only looks particles up in that table. The button and a changed transform map at once, whatever
// the frame. The object is saved by name, so after a load its pointer is set only once PostLoad
// has looked the name up.
constexpr int kItemFrame = 119;
constexpr int kItemObject = 129;
constexpr int kItemRemap = 140;
constexpr int kItemNow = 120;
// One width serves the buffer, the writer and the reader, so a read is never given a limit larger
// than saved_name.
constexpr size_t kNameWidth = 256;

struct RecordedUVW {
  int32_t id;
  Vector uvw;
};

struct GizmoFields {
  Body* object = nullptr;
  bool texture_now = false;
  bool remap = false;
  int32_t frame = 0;
  char saved_name[kNameWidth] = {};
};

ParamBlock gizmo_block;

class TextureGizmoDaemon : public FieldsDaemon<GizmoFields> {
 public:
  TextureGizmoDaemon() : FieldsDaemon(TextureGizmoDescriptor(), gizmo_block, kLinksEmittersOnly, Dependents::Static) {
    daemon_flags = kDaemonActsOnReload;
    scale = Vector(1, 1, 1);
    ResetTransform(true);
  }

  // The base class call is the argument, so the transform has changed before Retextured maps with
  // it.
  bool Move(Vector d) override { return Retextured(Daemon::Move(d)); }
  bool Rotate(Vector d) override { return Retextured(Daemon::Rotate(d)); }
  bool Scale(Vector d) override { return Retextured(Daemon::Scale(d)); }

  void PostLoad() override {
    // An empty name, an unknown one or a node of another type all end as null, which means mapping
    // by the box. The type test has to come before the cast to Body.
    Nodo* node = f.saved_name[0] ? GetNode(f.saved_name) : nullptr;
    f.object = node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr;
  }

  // A deleted texture object is forgotten: the gizmo maps by its box again,
  // and saving, "Texture now" or the next step never reach the freed node.
  void Notify(unsigned message, void* argument) override {
    Daemon::Notify(message, argument);
    if (message == NM_DELETED && argument && argument == f.object) f.object = nullptr;
  }

  void SetParameterBlock() override {
    Daemon::SetParameterBlock();
    block_.SetItem(kItemFrame, &f.frame, true);
    block_.SetItem(kItemRemap, &f.remap, true);
    block_.SetItem(kItemObject, f.object ? f.object->name : nullptr, true);
  }

  void StoreItem(int id, const void* value) override {
    if (id == kItemObject) {
      f.object = static_cast<Body*>(OpenSelectNodoWindow(nullptr, f.object, NT_OBJECT));
    } else if (id == kItemNow) {
      // The flag is set again for each emitter because Affect clears it after mapping. It is also
      // cleared here, since Affect returns early on a null fluid and would leave it set for the
      // next step.
      ForEachLinkedEmitter(this, [&](Creador* e) {
        f.texture_now = true;
        Affect(e->fluid);
        f.texture_now = false;
      });
    } else {
      FieldsDaemon::StoreItem(id, value);
    }
  }

  void Affect(Fluido* fluid) override {
    if (!fluid) return;
    if (frame == f.frame || f.texture_now) {
      if (f.object)
        MapByObject(*fluid);
      else
        MapByBox(*fluid);
      if (flag_framechange && f.remap) Record(*fluid);
      f.texture_now = false;
    }
    if (frame > f.frame && flag_framechange && f.remap && !table_.empty()) {
      for (Particula* p = fluid->First(); p; p = p->next) {
        // The search gives the first entry whose id is not smaller, so the id still has to be
        // compared. With ids 3, 7 and 9 recorded, particle 8 lands on 9 and keeps its own
        // coordinates, as does a particle born after the recording.
        const auto at = std::lower_bound(table_.begin(), table_.end(), p->id,
                                         [](const RecordedUVW& r, int32_t id) { return r.id < id; });
        if (at != table_.end() && at->id == p->id) p->uvw = at->uvw;
      }
    }
  }

 protected:
  bool Clonable() const override { return false; }
  // Loading must follow the order written here: frame, object flag, name if the flag is 1, remap.
  // Fields whose After test fails are not read and keep their values. A failed read of the flag or
  // the name returns before remap, which would otherwise be taken from the wrong place.
  void Stream(FieldStream& s) override {
    if (s.Saving()) {
      PutI32(f.frame);
      PutU8(f.object ? 1 : 0);
      if (f.object) PutText(f.object->name, kNameWidth);
      PutU8(f.remap ? 1 : 0);
      return;
    }
    if (s.After(17)) s.I32(f.frame);
    if (s.ok() && s.After(56)) {
      uint8_t has_object = 0;
      if (!GetU8(has_object)) return;
      if (has_object == 1 && !GetText(f.saved_name, kNameWidth)) return;
    }
    if (s.After(91)) s.Bool(f.remap);
  }
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int id) override {
    switch (id) {
      case kItemFrame: return &f.frame;
      case kItemRemap: return &f.remap;
    }
    return nullptr;
  }
  void DrawGlyph(Pen& pen) override {
    const float square[5][3] = {{0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    pen.Stipple(true, 8, 0xAAAA);
    DrawStrip(square, 5);
    pen.Stipple(false, 8, 0xAAAA);
  }

 private:
  void MapByBox(Fluido& fluid) {
    // Textura takes no argument, so the box has to be set in the fluid first.
    fluid.texture_matrix = world;
    fluid.Textura();
  }

  void MapByObject(Fluido& fluid) {
    Body& body = *f.object;
    for (Particula* p = fluid.First(); p; p = p->next) {
      int face = 0;
      float s = 0.0f, t = 0.0f, distance = 0.0f;
      Vector point = p->position, closest;
      // An object without faces has no surface to take coordinates from.
      if (body.nf <= 0 || !body.CalculateClosest(point, face, s, t, closest, distance)) continue;
      const Face& fc = body.faces[face];
      // The three weights add up to 1: s = 0.2 and t = 0.3 leave 0.5 for the third corner.
      const Vector uv = fc.uv[0] * s + fc.uv[1] * t + fc.uv[2] * (1.0f - s - t);
      // The second and third components swap places: (0.2, 0.7, 0) becomes (0.2, 0, 0.7).
      p->uvw = Vector(uv.x, uv.z, uv.y);
    }
  }

  void Record(const Fluido& fluid) {
    table_.clear();
    // A negative count would turn into a huge size_t, hence the floor of 0.
    table_.reserve(static_cast<size_t>(std::max(fluid.count, 0)));
    for (Particula* p = fluid.First(); p; p = p->next) table_.push_back({p->id, p->uvw});
    // Affect's binary search needs the ids in ascending order.
    std::stable_sort(table_.begin(), table_.end(), [](const RecordedUVW& a, const RecordedUVW& b) { return a.id < b.id; });
  }

  // Passes the transform's result on to the caller; when nothing changed, the fluids are left
  // alone.
  bool Retextured(bool changed) {
    if (!changed) return false;
    ForEachLinkedEmitter(this, [&](Creador* e) {
      if (!e->fluid) return;
      MapByBox(*e->fluid);
      if (flag_framechange && f.remap) Record(*e->fluid);
    });
    return true;
  }

  std::vector<RecordedUVW> table_;
};

DaemonDescriptor<TextureGizmoDaemon> gizmo_descriptor(
    13, "Texture Gizmo", "This will add UVW texture coordinates between 0 and 1 inside the gizmo box", 1, gizmo_block,
    {{kItemFrame, "Texture at frame", PIT_INT},
     {kItemObject, "Texture from obj", PIT_PICKER},
     {kItemRemap, "Remap in Play mode", PIT_BOOL},
     {kItemNow, "Texture now", PIT_BUTTON}});

}  // namespace

Descriptor& TextureGizmoDescriptor() { return gizmo_descriptor; }

}  // namespace cv::daemons
