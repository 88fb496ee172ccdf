// The Fibers emitter: strings of particles grown from an object's vertices
// along their normals, pinned at the root, held at the particle spacing and
// bent back towards their line; optionally meshed as tapered tubes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "cvmath/random.h"
#include "emitter_classes.h"
#include "emitter_frame.h"
#include "fibre_tube.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "host/host.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_thread.h"
#include "scene/timeline.h"
#include "scene/simulation_options.h"

namespace cv::emitters {
namespace {

enum FibersItem : int {
  kObject = 201,
  kLength = 480,
  kLengthVariation = 487,
  kThreshold = 271,
  kStiffness = 481,
  kDamping = 483,
  kInterpolate = 482,
  kSelectVertex = 113,
  kClearSelection = 368,
  kCreate = 1428,
  kMeshTube = 1429,
  kMeshWidth = 484,
  kMeshWidthEnd = 147,
  kMeshSection = 485,
};

ParamBlock fibers_block;

// One fibre (particles) or one interpolated fibre (points).
struct Fiber {
  int32_t count = 0;
  std::vector<Vector> points;
  std::vector<Particula*> particles;
  std::vector<int32_t> ids;
  // The root as an index into the object's vertices, checked against the
  // object at every use, so that a reloaded or replaced geometry is never
  // read through a stale pointer; -1 when the fibre is not pinned.
  int32_t root = -1;
  int32_t Capacity() const { return static_cast<int32_t>(ids.size()); }
};

class FibersEmitter : public Creador {
 public:
  FibersEmitter() {
    flags = CAP_OWN_INTEGRATION | CAP_KEEP_FORCES | CAP_OWN_VOXEL_NEEDS | CAP_OWN_MESH;
    fluid->type = DUMBO;
  }

  // ---- node operations ----
  void Display(GLView* view) override {
    Creador::Display(view);
    // The fibres take the colour the highlight leaves.
    if (object_ && subsel_count > 0) DrawPickedVertices(*this, *object_);
    Pen& pen = CurrentPen();
    for (const Fiber& f : fibres_) {
      if (f.count <= 0) continue;
      pen.BeginLineStrip();
      for (int k = 0; k < f.count; ++k) {
        const Vector& p = f.particles[k]->position;
        pen.Vertex(p.x, p.y, p.z);
      }
      pen.End();
    }
    if (interpolated_.empty()) return;
    pen.Color(0.9f, 0.9f, 0.9f);
    for (const Fiber& f : interpolated_) {
      pen.BeginLineStrip();
      for (int k = 0; k < f.count; ++k) pen.Vertex(f.points[k].x, f.points[k].y, f.points[k].z);
      pen.End();
    }
  }

  void Save() override {
    Creador::Save();
    PutU8(object_ ? 1 : 0);
    if (object_) PutText(object_->name, 256);
    PutF32(threshold_);
    PutF32(interpolate_);
    PutF32(length_);
    PutF32(length_variation_);
    PutF32(stiffness_);
    PutF32(damping_);
    PutI32(static_cast<int32_t>(fibres_.size()));
    PutI32(static_cast<int32_t>(interpolated_.size()));
    PutU8(mesh_tube_);
    PutU8(spare_);
    PutI32(sections_);
    PutF32(mesh_width_);
    PutF32(mesh_width_end_);
    PutI32(created_for_);
    for (const Fiber& f : fibres_) {
      PutI32(f.count);
      PutI32(f.Capacity());
      for (int k = 0; k < f.count; ++k) {
        PutI32(f.ids[k]);
        // An unpinned fibre (its object picked again since it was made)
        // stays unpinned when read back: an index of no vertex pins none.
        if (k == 0 && object_) PutI32(f.root >= 0 ? f.root : -1);
      }
    }
  }

  void Load() override {
    Creador::Load();
    object_name_[0] = '\0';
    uint8_t has_object = 0;
    GetU8(has_object);
    if (has_object) GetText(object_name_, sizeof object_name_);
    GetF32(threshold_);
    GetF32(interpolate_);
    GetF32(length_);
    GetF32(length_variation_);
    GetF32(stiffness_);
    GetF32(damping_);
    int32_t fibre_count = 0, interpolated_count = 0;
    GetI32(fibre_count);
    GetI32(interpolated_count);
    GetFlag8(mesh_tube_);
    GetU8(spare_);
    GetI32(sections_);
    GetF32(mesh_width_);
    GetF32(mesh_width_end_);
    GetI32(created_for_);
    SetMeshFlag();
    fibres_.clear();
    interpolated_.clear();
    // A count no fluid could hold cannot be a record of this class.
    if (fibre_count < 0 || fibre_count > kMaxRecords) return;
    const bool with_roots = workspace_version >= 80 && has_object;
    for (int32_t i = 0; i < fibre_count; ++i) {
      Fiber f;
      int32_t count = 0, capacity = 0;
      if (!GetI32(count) || count < 0 || count > kMaxRecords) break;
      capacity = count;
      if (workspace_version >= 85 && (!GetI32(capacity) || capacity < count || capacity > kMaxRecords)) break;
      f.ids.assign(capacity, -1);
      f.particles.assign(capacity, nullptr);
      bool whole = true;
      for (int k = 0; k < count && whole; ++k) {
        whole = GetI32(f.ids[k]);
        if (whole && k == 0 && with_roots) whole = GetI32(f.root);
      }
      if (!whole) break;
      f.count = count;
      fibres_.push_back(std::move(f));
    }
  }

  void PostLoad() override {
    Creador::PostLoad();
    // Fibres made keep the fluid's smoothing length (the one their spacing
    // was made with, or a particle file's read since), which the record
    // holds: a run of the scene read recomputed it from the resolution.
    if (created_for_ > 0 || !fibres_.empty()) flags |= CAP_KEEP_SMOOTHING;
    if (object_name_[0]) object_ = AsObject(GetNode(object_name_));
    for (Fiber& f : fibres_) {
      RelinkParticles(f);
      if (!object_ || f.root < 0 || f.root >= object_->nv) f.root = -1;
    }
    RebuildIndex();
    InterpolateFibers(true);
  }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    switch (message) {
      case NM_DELETED:
        if (argument && object_ && static_cast<Nodo*>(argument)->id == object_->id) ForgetObject();
        break;
      case NM_FRAME_SET:
        for (Fiber& f : fibres_) RelinkParticles(f);
        RebuildIndex();
        // The interpolated fibres lie between the frame's particles, not
        // where the frame shown before left them.
        InterpolateFibers(false);
        break;
      case NM_RESET:
        // Put back at frame 0 holding that frame's particles, the fibres are
        // those particles again, found by their ids as a frame shown finds
        // them: fibres made anew would be a second set beside them, with
        // other random lengths. A fluid the reset emptied gets them anew.
        if (fluid->count > 0 && !fibres_.empty()) {
          for (Fiber& f : fibres_) RelinkParticles(f);
          RebuildIndex();
        } else {
          ResetFibers();
        }
        break;
      case NM_PARTICLE_REMOVED: CutAt(static_cast<Particula*>(argument)); break;
      default: break;
    }
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    const bool with_object = object_ != nullptr;
    const bool tube = mesh_tube_ != 0;
    fibers_block.SetItem(kObject, object_ ? object_->name : nullptr, true);
    fibers_block.SetItem(kSelectVertex, &vertex_picking_, with_object);
    fibers_block.SetItem(kLength, &length_, with_object);
    fibers_block.SetItem(kLengthVariation, &length_variation_, with_object);
    fibers_block.SetItem(kThreshold, &threshold_, with_object);
    fibers_block.SetItem(kStiffness, &stiffness_, true);
    fibers_block.SetItem(kDamping, &damping_, true);
    fibers_block.SetItem(kInterpolate, &interpolate_, with_object);
    fibers_block.SetItem(kMeshTube, &mesh_tube_, true);
    fibers_block.SetItem(kMeshWidth, &mesh_width_, tube);
    fibers_block.SetItem(kMeshWidthEnd, &mesh_width_end_, tube);
    fibers_block.SetItem(kMeshSection, &sections_, tube);
  }

  // The object's vertices are picked through the emitter: the object draws
  // and counts them in the emitter's sub-object mode.
  int GetSubSize() override { return ObjectSubSize(object_, subsel_mode); }
  void DisplaySel(GLView* view) override { DisplayObjectSel(object_, subsel_mode, view); }
  void ProcSelBuffer(unsigned*, int) override {
    if (object_) ForceGLView();
  }

  // ---- emitter operations ----
  void Crea() override {}
  float DameTiempoMaximo() override { return 0.01f; }

  void AreVoxelsNeeded() override {
    if (fluid->type == DUMBO && (fluid->voxel_needs & 2) && mesh_tube_) fluid->voxel_needs &= ~uint16_t{3};
  }

  void HowManyPoli(int* vertices, int* faces) override {
    FibreTube tube = Tube();
    tube.Count(vertices, faces);
  }

  void Poligoniza(Malla* mesh) override {
    if (!mesh_tube_ || !mesh) return;
    FibreTube tube = Tube();
    tube.Build(*mesh);
  }

  void Affect() override {
    fluid->period_accum = 0.0f;
    for (Fiber& f : fibres_) {
      if (f.count == 0) continue;
      Particula** p = f.particles.data();
      const int n = f.count;
      const Vertex* root = Root(f);
      if (root) {
        p[0]->position = root->world + root->normal * threshold_;
        p[0]->velocity = root->velocity;
      }
      for (int k = n - 1; k >= 1; --k) {
        const Vector dir = Normaliza(p[k]->position - p[k - 1]->position);
        if (k >= 2) {
          const Vector prev = Normaliza(p[k - 1]->position - p[k - 2]->position);
          const float theta = std::asin(std::min(1.0f, CrossProduct(prev, dir).Modulo()));
          if (theta > 0.01f) p[k]->acceleration = p[k]->acceleration + Normaliza(prev - dir * (dir * prev)) * (theta * stiffness_);
        } else if (root) {
          const float c = std::fabs(dir * root->normal);
          // The first segment is pulled back towards the vertex normal, as
          // every further segment is towards the one before it.
          if (c < 0.99f) p[1]->acceleration = p[1]->acceleration + Normaliza(root->normal - dir * (dir * root->normal)) * ((1.0f - c) * stiffness_);
        }
      }
      for (int k = 0; k < n; ++k) {
        p[k]->velocity = p[k]->velocity + p[k]->acceleration * (inct * 0.5f);
        if (k == 0) continue;
        const Vector dir = Normaliza(p[k]->position - p[k - 1]->position);
        p[k]->velocity = p[k]->velocity - dir * (dir * p[k]->velocity) + dir * (dir * p[k - 1]->velocity);
      }
      for (int k = n - 1; k >= 1; --k) {
        const Vector dir = Normaliza(p[k - 1]->position - p[k]->position);
        p[k - 1]->acceleration = p[k - 1]->acceleration + dir * (dir * p[k]->acceleration);
      }
      for (int k = n - 1; k >= 1; --k)
        p[k]->velocity = p[k - 1]->velocity + (p[k]->velocity - p[k - 1]->velocity) * (1.0f - damping_);
    }
  }

  void Integra() override {
    const float d = fluid->spacing;
    for (Fiber& f : fibres_) {
      for (int k = 0; k < f.count; ++k) {
        Particula* p = f.particles[k];
        p->position = p->position + p->velocity * inct;
        if (k == 0) continue;
        const Vector v = p->position - f.particles[k - 1]->position;
        const float length = v.Modulo();
        // Two coincident particles give no direction to correct along:
        // the particle keeps its place rather than turning into NaN.
        if (length <= 0.0f) {
          p->force = Vector();
          continue;
        }
        const Vector dir = v * (1.0f / length);
        const float e = length - d;
        p->force = dir * e;
        p->position = p->position - dir * e;
      }
    }
    InterpolateFibers(false);
  }

  bool Change(int id, const void* value) {
    switch (id) {
      case kObject: {
        Nodo* picked = OpenSelectNodoWindow(nullptr, object_, NT_OBJECT);
        if (picked != object_) {
          object_ = AsObject(picked);
          // Roots of the old object mean nothing on the new one.
          Unpin();
        }
        break;
      }
      case kLength: length_ = FloatValue(value); Recreate("Length"); break;
      case kLengthVariation: length_variation_ = FloatValue(value); Recreate("Length variation"); break;
      case kThreshold: threshold_ = FloatValue(value); Recreate("Threshold"); break;
      case kStiffness: stiffness_ = FloatValue(value); break;
      case kDamping: damping_ = FloatValue(value); break;
      case kMeshWidth: mesh_width_ = FloatValue(value); break;
      case kMeshWidthEnd: mesh_width_end_ = FloatValue(value); break;
      case kMeshSection: sections_ = *static_cast<const int32_t*>(value); break;
      case kInterpolate:
        interpolate_ = FloatValue(value);
        InterpolateFibers(true);
        ForceGLView();
        break;
      case kSelectVertex:
        vertex_picking_ = vertex_picking_ ? 0 : 1;
        subsel_mode = vertex_picking_ ? 2 : 0;
        break;
      case kClearSelection:
        CleanSel();
        if (object_) object_->CleanSel();
        break;
      case kCreate: Recreate(nullptr); break;
      case kMeshTube:
        mesh_tube_ = CheckValue(value);
        SetMeshFlag();
        break;
      default: break;
    }
    return true;
  }

 private:
  static constexpr int32_t kMaxRecords = 1 << 24;

  void SetMeshFlag() {
    if (mesh_tube_)
      flags |= CAP_OWN_MESH;
    else
      flags &= ~uint32_t{CAP_OWN_MESH};
  }

  const Vertex* Root(const Fiber& f) const {
    return object_ && f.root >= 0 && f.root < object_->nv ? &object_->vertices[f.root] : nullptr;
  }

  void Unpin() {
    for (Fiber& f : fibres_) f.root = -1;
  }

  void ForgetObject() {
    object_ = nullptr;
    Unpin();
  }

  // Every frame a run wrote holds these fibres' particles, and showing one
  // (frame 0 after |< among them) finds them again by their ids. Fibres made
  // anew while such frames are cached would be found there among the other
  // fibres' particles by number, in the window, in the scene saved and on
  // the farm alike: the value typed is kept, and the fibres are made from it
  // by the Reset, which forgets those frames. Frame 0's files are written as
  // a run writing files starts: a run stopped inside frame 0 has them too.
  void Recreate(const char* typed) {
    const bool inside_frame_zero = ShownFrame() == 0 && tuniversal != 0.0f && any_file_output;
    if (ShownLastOutputFrame() != 0 || inside_frame_zero) {
      if (typed)
        CVMessage("\\W%s kept: the fibres are not made again over the run's frames; Reset makes them with it", typed);
      else
        CVMessage("\\WCREATE: the fibres are not made again over the run's frames; Reset makes them again");
      return;
    }
    fluid->Regenera();
    CreateFibers();
    ForceGLView();
  }

  void CreateFibers() {
    if (!object_) {
      CVMessage(" You did not select any object");
      return;
    }
    const bool picked = subsel_count >= 1;
    const int n = picked ? subsel_count : object_->nv;
    created_for_ = n;
    fibres_.clear();
    fibres_.reserve(n);
    const float d = fluid->spacing;
    for (int i = 0; i < n; ++i) {
      const int index = picked ? subsel[i] : i;
      // A picked index the object no longer has carries no fibre.
      if (index < 0 || index >= object_->nv) continue;
      const Vertex& v = object_->vertices[index];
      const int c = Redondea((RandomUnit() * length_variation_ + length_) / d) + 1;
      Fiber f;
      f.particles.assign(c, nullptr);
      f.ids.assign(c, -1);
      bool made = true;
      for (int k = c - 1; k >= 0; --k) {
        Particula* p = fluid->CreaParticula(v.world + v.normal * (d * static_cast<float>(k)) + v.normal * threshold_,
                                            Vector());
        if (!p) {
          made = false;
          break;
        }
        f.particles[k] = p;
        f.ids[k] = p->id;
      }
      // A fibre whose particles could not all be made keeps none of them.
      if (!made) {
        for (Particula* p : f.particles)
          if (p) fluid->RemoveParticula(p);
        continue;
      }
      f.count = c;
      f.root = index;
      fibres_.push_back(std::move(f));
    }
    RebuildIndex();
    flags |= CAP_KEEP_SMOOTHING;
    InterpolateFibers(true);
    if (fibres_.empty()) CVMessage(" You did not select any vertices");
  }

  // Made again where a run starts (a put-back, a reset), the fibres are the
  // run's start: their lengths are drawn from the emitter's own seed, so
  // that every put-back (a save's at frame 0, then a Start's) makes the
  // fibres the saved scene holds, and two emitters on one object do not
  // grow alike; the session's own draws go on as if none were made.
  void ResetFibers() {
    if (object_) {
      const unsigned session_draws = RandomState();
      RandomSeed(KeyedSeed(id));
      CreateFibers();
      RandomSeed(session_draws);
      ForceGLView();
    } else {
      fibres_.clear();
      interpolated_.clear();
      index_.clear();
    }
  }

  void RelinkParticles(Fiber& f) {
    f.count = 0;
    for (int k = 0; k < f.Capacity(); ++k) {
      Particula* p = fluid->FindParticle(f.ids[k]);
      if (!p) break;
      f.particles[k] = p;
      f.ids[k] = p->id;
      f.count = k + 1;
    }
  }

  // Where each particle of the fibres sits, so that a removal finds its
  // fibre without walking them all.
  void RebuildIndex() {
    index_.clear();
    for (int32_t i = 0; i < static_cast<int32_t>(fibres_.size()); ++i)
      for (int32_t k = 0; k < fibres_[i].count; ++k) index_[fibres_[i].particles[k]] = {i, k};
  }

  void CutAt(Particula* removed) {
    auto it = index_.find(removed);
    if (it == index_.end()) return;
    const auto [i, k] = it->second;
    index_.erase(it);
    Fiber& f = fibres_[i];
    if (k >= f.count || f.particles[k] != removed) return;
    for (int j = k; j < f.count; ++j) f.particles[j]->flags |= PF_REMOVE;
    f.count = k;
  }

  // The interpolated fibres of the faces whose three corners carry fibres.
  void InterpolateFibers(bool rebuild) {
    if (!object_ || fibres_.empty()) return;
    if (rebuild) interpolated_.clear();
    if (interpolate_ == 0.0f) return;
    // The last fibre standing on a vertex counts for it.
    std::unordered_map<int32_t, const Fiber*> on_vertex;
    for (const Fiber& f : fibres_)
      if (f.count != 0 && f.root >= 0) on_vertex[f.root] = &f;
    size_t next = 0;
    for (int face = 0; face < object_->nf; ++face) {
      const Face& fc = object_->faces[face];
      const Fiber* corner[3] = {};
      bool all = true;
      for (int c = 0; c < 3 && all; ++c) {
        const int32_t v = fc.v[c] ? static_cast<int32_t>(fc.v[c] - object_->vertices) : -1;
        auto found = on_vertex.find(v);
        all = found != on_vertex.end();
        if (all) corner[c] = found->second;
      }
      if (!all) continue;
      const Vector e1 = fc.v[1]->world - fc.v[0]->world;
      const Vector e2 = fc.v[2]->world - fc.v[0]->world;
      const int n1 = static_cast<int>(e1.Modulo() * interpolate_) - 1;
      if (n1 <= 1) continue;
      for (int a = 1; a <= n1 - 1; ++a) {
        const float s = static_cast<float>(a) / static_cast<float>(n1);
        const float t = 1.0f - s;
        const int n2 = static_cast<int>(e2.Modulo() * t * interpolate_) - 1;
        if (n2 <= 1) continue;
        for (int b = 1; b <= n2 - 1; ++b) {
          const float u = t * static_cast<float>(b) / static_cast<float>(n2);
          Fiber* target = nullptr;
          if (rebuild) {
            if (!AppendInterpolated(std::min({corner[0]->count, corner[1]->count, corner[2]->count}))) return;
            target = &interpolated_.back();
          } else {
            if (next >= interpolated_.size()) return;
            target = &interpolated_[next++];
          }
          const int limit = std::min({target->count, corner[0]->count, corner[1]->count, corner[2]->count});
          for (int k = 0; k < limit; ++k) {
            const Vector p0 = corner[0]->particles[k]->position;
            target->points[k] = p0 + (corner[1]->particles[k]->position - p0) * s +
                                (corner[2]->particles[k]->position - p0) * u;
          }
        }
      }
    }
  }

  bool AppendInterpolated(int count) {
    try {
      interpolated_.emplace_back();
    } catch (const std::bad_alloc&) {
      interpolated_.clear();
      CVMessageBox("Memory error - fiber interpolation", "Corvane", kIconWarning);
      return false;
    }
    Fiber& f = interpolated_.back();
    try {
      f.points.assign(count, Vector());
      f.count = count;
    } catch (const std::bad_alloc&) {
      f.count = 0;
    }
    return true;
  }

  FibreTube Tube() const {
    FibreTube tube;
    tube.sections = sections_;
    tube.width = mesh_width_;
    tube.width_end = mesh_width_end_;
    for (const Fiber& f : fibres_) tube.AddFibre(f.particles.data(), f.count);
    for (const Fiber& f : interpolated_) tube.AddInterpolated(f.points.data(), f.count);
    return tube;
  }

  Body* object_ = nullptr;
  float threshold_ = 0.1f;
  float interpolate_ = 0.0f;
  float length_ = 1.0f;
  float length_variation_ = 0.0f;
  float stiffness_ = 10.0f;
  float damping_ = 0.4f;
  std::vector<Fiber> fibres_;
  std::vector<Fiber> interpolated_;
  uint8_t mesh_tube_ = 1;
  uint8_t spare_ = 1;
  int32_t sections_ = 6;
  float mesh_width_ = 0.05f;
  float mesh_width_end_ = 0.01f;
  int32_t vertex_picking_ = 0;
  int32_t created_for_ = 0;
  char object_name_[256] = {};
  std::unordered_map<const Particula*, std::pair<int32_t, int32_t>> index_;
};

const ItemDef kFibersItems[] = {
    ItemDef{kObject, "Object", PIT_PICKER, -kFloatMax, kFloatMax, 0.1f},
    FloatItem(kLength, "Length"),
    FloatItem(kLengthVariation, "Length variation"),
    FloatItem(kThreshold, "Threshold"),
    FloatItem(kStiffness, "Stiffness"),
    FloatItem(kDamping, "Damping"),
    FloatItem(kInterpolate, "Interpolate"),
    ItemDef{kSelectVertex, "Select Vertex", PIT_SUBOBJECT, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kClearSelection, "Clear selection", PIT_BUTTON, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kCreate, "CREATE", PIT_BUTTON, -kFloatMax, kFloatMax, 0.1f},
    CheckItem(kMeshTube, "Mesh tube"),
    FloatItem(kMeshWidth, "- Mesh width"),
    FloatItem(kMeshWidthEnd, "- Mesh width end"),
    ItemDef{kMeshSection, "- Mesh section", PIT_INT, -kFloatMax, kFloatMax, 0.1f},
};

bool FibersCallback(int id, void* value, Nodo* node) {
  if (!node) return true;
  static const uint8_t kNoValue = 0;
  return static_cast<FibersEmitter*>(node)->Change(id, value ? value : &kNoValue);
}

EmitterDescriptor fibers_descriptor(
    115, "Fibers",
    "This emitter will create strings of particles simulating fibers, attached to the object's vertices",
    &fibers_block, kFibersItems, static_cast<int>(sizeof kFibersItems / sizeof kFibersItems[0]), FibersCallback,
    MakeEmitter<FibersEmitter>);

}  // namespace

Descriptor* FibersDescriptor() { return &fibers_descriptor; }

}  // namespace cv::emitters
