// The Object emitter: a linked object emits one layer of particles over its
// faces (a grid at the particle spacing, leaving along the face normals) or
// one particle per vertex each time its emission period has elapsed. The
// faces or vertices that emit are the emitter's sub-selection, picked on the
// object in the viewports; with none picked every one emits.

#include <cmath>
#include <cstring>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "fluid/collision.h"
#include "fluid/sim_globals.h"
#include "host/host.h"
#include "scene/simulation_options.h"
#include "objects/body.h"

namespace cv::emitters {
namespace {

// Emits particles from the faces or vertices of a linked object. Speed determines the period, and
// Crea waits until the fluid's accumulated time reaches it before handing over to EmitFromFaces or
// EmitFromVertices, as the mode says. Both walk the picked indices, or all of them when none is
// picked, and stop once the fluid is full. The link is saved by name and turned back into a
// pointer in PostLoad; Notify drops it when the object is deleted.
enum ObjectItem : int {
  kObject = 201,
  kParentVelocity = 269,
  kThreshold = 271,
  kJittering = 124,
  kSpeed = 432,
  kRandomness = 433,
  kSmoothNormals = 260,
  kUseTexture = 159,
  kSelectFaces = 112,
  kSelectVertex = 113,
  kClearSelection = 368,
};

// Save writes these numbers into the workspace, so changing them would alter the meaning of saved
// emitters.
enum EmitMode : int32_t { kFaces = 1, kVertices = 2 };

ParamBlock object_block;

// Fractional part of a texture coordinate, negative ones mirrored.
float Wrap(float x) { return std::fabs(x - std::trunc(x)); }

class ObjectEmitter : public Creador {
 public:
  ObjectEmitter() { CreateANI(this, &object_block, kSpeed, &speed_); }

  // ---- node operations ----
  void Display(GLView* view) override {
    Creador::Display(view);
    if (selnodo != this || !object_) return;
    if (mode_ == kFaces)
      DrawPickedFaces(*this, *object_);
    else
      DrawPickedVertices(*this, *object_);
  }

  // Load reads the fields back in this same order, so a new field needs a matching read there,
  // behind a version test.
  void Save() override {
    Creador::Save();
    PutU8(static_cast<uint8_t>(id & 0xFFu));
    PutU8(smooth_normals_);
    PutF32(speed_);
    PutF32(randomness_);
    PutF32(parent_velocity_);
    PutF32(period_);
    PutF32(threshold_);
    PutI32(mode_);
    PutF32(jittering_);
    PutU8(use_texture_);
    PutU8(object_ ? 1 : 0);
    if (object_) PutText(object_->name, 256);
    SaveAnimation(&speed_);
  }

  void Load() override {
    Creador::Load();
    uint8_t low = 0;
    // Only the low byte of the id is stored; the upper bits stay those of the live node. An id of
    // 0x1234 that reads 0x56 becomes 0x1256.
    if (GetU8(low)) id = (id & ~0xFFu) | low;
    GetFlag8(smooth_normals_);
    GetF32(speed_);
    GetF32(randomness_);
    // Workspaces before version 56 stored the percentage as a whole number. Reading those four
    // bytes as a float would give a wrong value.
    if (workspace_version < 56) {
      int32_t whole = 0;
      if (GetI32(whole)) parent_velocity_ = static_cast<float>(whole);
    } else {
      GetF32(parent_velocity_);
    }
    GetF32(period_);
    GetF32(threshold_);
    GetI32(mode_);
    if (workspace_version >= 56) GetF32(jittering_);
    if (workspace_version >= 98) GetFlag8(use_texture_);
    uint8_t has_object = 0;
    // Emptied first, so that an emitter saved without an object leaves PostLoad nothing to look
    // up.
    object_name_[0] = '\0';
    if (GetU8(has_object) && has_object) GetText(object_name_, sizeof object_name_);
    LoadAnimation(&speed_);
  }

  void PostLoad() override {
    Creador::PostLoad();
    if (object_name_[0]) object_ = AsObject(GetNode(object_name_));
  }

  void CalculaDependientes() override {
    Creador::CalculaDependientes();
    period_ = PeriodFor(*fluid, speed_);
  }

  // The deleted node is matched by id. Clearing the pointer matters because drawing, emission and
  // the panel all follow it whenever it is not null. The period depends on the particle spacing as
  // well as on Speed, so a spacing change recomputes it.
  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if (message == NM_DELETED && argument && object_ && static_cast<Nodo*>(argument)->id == object_->id)
      object_ = nullptr;
    if (message == NM_SPACING) period_ = PeriodFor(*fluid, speed_);
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    // Without a linked object only the picker is passed as on, since the other items act on that
    // object or its emission.
    const bool on = object_ != nullptr;
    object_block.SetItem(kObject, object_ ? object_->name : nullptr, true);
    object_block.SetItem(kSelectFaces, &face_picking_, on);
    object_block.SetItem(kSelectVertex, &vertex_picking_, on);
    object_block.SetItem(kSmoothNormals, &smooth_normals_, on);
    object_block.SetItem(kUseTexture, &use_texture_, on);
    object_block.SetItem(kJittering, &jittering_, on);
    object_block.SetItem(kSpeed, &speed_, on);
    object_block.SetItem(kRandomness, &randomness_, on);
    object_block.SetItem(kThreshold, &threshold_, on);
    object_block.SetItem(kParentVelocity, &parent_velocity_, on);
    object_block.SetItem(kClearSelection, nullptr, on);
  }

  // The faces or vertices are picked on the object, which counts and draws
  // them in the emitter's sub-object mode.
  int GetSubSize() override { return ObjectSubSize(object_, subsel_mode); }
  void DisplaySel(GLView* view) override { DisplayObjectSel(object_, subsel_mode, view); }
  void ProcSelBuffer(unsigned*, int) override {
    if (object_) ForceGLView();
  }

  // ---- emission ----
  float DameTiempoMaximo() override { return object_ && period_ > 0.0f ? period_ : 0.0f; }

  void Crea() override {
    if (!object_ || period_ <= 0.0f || !HasRoom(*fluid)) return;
    // At time 0 the first layer leaves without waiting for a full period.
    if (fluid->period_accum < period_ && tbuzz != 0.0f) return;
    // The accumulator restarts from 0 instead of keeping the excess: with a period of 0.02 and
    // 0.025 accumulated, the extra 0.005 is dropped.
    fluid->period_accum = 0.0f;
    if (mode_ == kVertices)
      EmitFromVertices();
    else if (mode_ == kFaces)
      EmitFromFaces();
  }

  // The two Select items ignore the value and toggle their state on each press, and the object
  // item opens a picker window. Speed also refreshes the period, which Crea would otherwise
  // compare against the old speed.
  bool Change(int item, const void* value) {
    switch (item) {
      case kObject: object_ = AsObject(OpenSelectNodoWindow(nullptr, object_, NT_OBJECT)); break;
      case kSelectFaces:
        // Picks are bare indices that the mode reads as faces or vertices, so vertex picks are
        // cleared before they could be taken for faces.
        if (vertex_picking_) {
          ClearPicks();
          vertex_picking_ = 0;
        }
        mode_ = kFaces;
        // A second press ends the picking but leaves the mode alone, so the picked faces go on
        // emitting.
        face_picking_ = face_picking_ ? 0 : 1;
        subsel_mode = face_picking_ ? 1 : 0;
        break;
      case kSelectVertex:
        if (face_picking_) {
          ClearPicks();
          face_picking_ = 0;
        }
        mode_ = kVertices;
        vertex_picking_ = vertex_picking_ ? 0 : 1;
        subsel_mode = vertex_picking_ ? 2 : 0;
        break;
      case kClearSelection: ClearPicks(); break;
      case kSpeed:
        speed_ = FloatValue(value);
        period_ = PeriodFor(*fluid, speed_);
        break;
      case kUseTexture:
        // Without texture data the check keeps its former state and the user is told why.
        if (!object_ || !object_->HasTexture())
          CVMessage("This object has no texture info available");
        else
          use_texture_ = CheckValue(value);
        break;
      case kSmoothNormals: smooth_normals_ = CheckValue(value); break;
      case kJittering: jittering_ = FloatValue(value); break;
      case kRandomness: randomness_ = FloatValue(value); break;
      case kThreshold: threshold_ = FloatValue(value); break;
      case kParentVelocity: parent_velocity_ = FloatValue(value); break;
      default: break;
    }
    return true;
  }

 private:
  std::vector<int32_t> Picked(int count) const { return PickedOrAll(*this, count); }

  // The emitter holds the picks that emission uses and the object has a selection of its own, so
  // both are cleared together.
  void ClearPicks() {
    CleanSel();
    if (object_) object_->CleanSel();
  }

  void AddRandomness(Vector& velocity) const {
    velocity.x += RandomSigned() * randomness_;
    velocity.y += RandomSigned() * randomness_;
    velocity.z += RandomSigned() * randomness_;
  }

  void EmitFromVertices() {
    for (int32_t i : Picked(object_->nv)) {
      if (!HasRoom(*fluid)) return;
      const Vertex& v = object_->vertices[i];
      // Parent velocity is a percentage: 50 adds half of the vertex's own velocity.
      Vector velocity = v.normal * speed_ + v.velocity * (parent_velocity_ * 0.01f);
      AddRandomness(velocity);
      fluid->CreaParticula(v.world, velocity);
    }
  }

  // Lays a grid over each face along its first edge and the perpendicular to it, then keeps the
  // points that fall inside the triangle. The surviving points' barycentric weights also blend the
  // texture coordinates and vertex velocities.
  void EmitFromFaces() {
    const float d = fluid->spacing;
    const bool masked = use_texture_ && object_->HasTexture();
    for (int32_t f : Picked(object_->nf)) {
      Face& face = object_->faces[f];
      if (!face.v[0] || !face.v[1] || !face.v[2]) continue;
      const Vector p0 = face.v[0]->world;
      const Vector e1 = face.v[1]->world - p0;
      const Vector e2 = face.v[2]->world - p0;
      const Vector n = CrossProduct(e2, e1);
      const float l1 = e1.Modulo(), l2 = e2.Modulo(), ln = n.Modulo();
      // A face of no area has no inside to emit from.
      if (l1 <= 0.0f || l2 <= 0.0f || ln <= 0.0f) continue;
      const Vector u = Normaliza(CrossProduct(n, e1));
      // The part of e2 perpendicular to e1, which makes the grid rectangular even on a slanted
      // triangle. For e1 (1,0,0) and e2 (0.5,1,0) it is (0,1,0).
      const Vector w = u * (e2 * u);
      // Edge lengths measured in particle spacings: an edge of 1 at a spacing of 0.25 gives 4, so
      // point i = 1 sits a quarter of the way along, exactly one spacing from the corner.
      const float s1 = l1 / d, s2 = w.Modulo() / d;
      // Points of the face's grid: no more than the fluid could hold.
      const int n1 = BoundedSteps(*fluid, s1) + 1, n2 = BoundedSteps(*fluid, s2) + 1;
      const float sine = ln / (l1 * l2);
      // The inset as a barycentric weight, a quarter spacing corrected for the corner's angle.
      // With a spacing of 0.1, an edge of 1 and a right angle it is 0.025.
      const float margin = (0.25f * d / sine) / l1;
      for (int i = 0; i < n1; ++i) {
        for (int j = 0; j < n2; ++j) {
          float a = static_cast<float>(i) / s1;
          float b = static_cast<float>(j) / s2;
          if (jittering_ > 0.0f) {
            // The shift is scaled to one grid step: with s1 at 4 and Jittering at 1, the random
            // number is multiplied by 0.075. It comes before the inside test, so a point pushed
            // over an edge is dropped.
            a += RandomSigned() * jittering_ * (1.0f / s1) * 0.3f;
            b += RandomSigned() * jittering_ * (1.0f / s2) * 0.3f;
          }
          const Vector point = p0 + e1 * a + w * b;
          float alpha = 0.0f, beta = 0.0f;
          DameAlfaBetaPlease(&face, point, &alpha, &beta);
          // Written as a negated test so that weights that are not numbers are rejected too.
          // Unjittered points on the first edge have a beta of 0 and fail the margin.
          if (!(alpha >= margin && beta >= margin && alpha + beta <= 1.0f - margin)) continue;
          const float gamma = 1.0f - alpha - beta;
          if (masked) {
            const Vector t = face.uv[0] * gamma + face.uv[1] * alpha + face.uv[2] * beta;
            // The texture acts as a mask: a value of 0 or less emits nothing, and a larger one
            // does not scale the emission.
            if (object_->GetTextureValue(Vector(Wrap(t.x), Wrap(t.y), Wrap(t.z))) <= 0.0f) continue;
          }
          // A full fluid ends the emission of this step.
          if (!HasRoom(*fluid)) return;
          // The offset follows the flat face normal even with Smooth normals on, which changes
          // only the direction of the velocity.
          const Vector position = point + face.normal * threshold_;
          Vector direction = face.normal;
          if (smooth_normals_) {
            Vector smooth;
            object_->GetNormalSmooth(alpha, beta, &face, &smooth);
            direction = Normaliza(smooth);
          }
          Vector velocity = direction * speed_;
          if (parent_velocity_ != 0.0f)
            velocity = velocity + (face.v[0]->velocity * gamma + face.v[1]->velocity * alpha +
                                   face.v[2]->velocity * beta) * (parent_velocity_ * 0.01f);
          if (randomness_ != 0.0f) AddRandomness(velocity);
          fluid->CreaParticula(position, velocity);
        }
      }
    }
  }

  // Borrowed from the scene: this class never deletes it.
  Body* object_ = nullptr;
  char object_name_[256] = {};
  float speed_ = 2.0f;
  float randomness_ = 0.0f;
  float threshold_ = 0.1f;
  float period_ = 0.0f;
  float jittering_ = 0.0f;
  float parent_velocity_ = 0.0f;
  uint8_t smooth_normals_ = 0;
  int32_t mode_ = kFaces;
  int32_t face_picking_ = 0;
  int32_t vertex_picking_ = 0;
  uint8_t use_texture_ = 0;
};

const ItemDef kObjectItems[] = {
    PlainItem(kObject, "Object", PIT_PICKER),
    FloatItem(kParentVelocity, "Parent velocity (%)"),
    PlainItem(kThreshold, "Distance threshold", PIT_FLOAT),
    ItemDef{kJittering, "Jittering", PIT_FLOAT, 0.0f, 1.0f, 0.1f},
    FloatItem(kSpeed, "Speed"),
    FloatItem(kRandomness, "Randomness"),
    CheckItem(kSmoothNormals, "Smooth normals"),
    CheckItem(kUseTexture, "Use texture"),
    PlainItem(kSelectFaces, "Select Faces", PIT_SUBOBJECT),
    PlainItem(kSelectVertex, "Select Vertex", PIT_SUBOBJECT),
    PlainItem(kClearSelection, "Clear selection", PIT_BUTTON),
};

bool ObjectCallback(int id, void* value, Nodo* node) {
  static const uint8_t kNoValue = 0;
  // The object picker, the Select items and the clear button do not read a value, so a null one
  // must still reach Change; it is replaced by the address of a zero byte.
  return node ? static_cast<ObjectEmitter*>(node)->Change(id, value ? value : &kNoValue) : true;
}

EmitterDescriptor object_descriptor(108, "Object emitter",
                                    "This emitter will let an object emit particles from the faces", &object_block,
                                    kObjectItems, static_cast<int>(std::size(kObjectItems)), ObjectCallback,
                                    MakeEmitter<ObjectEmitter>);

}  // namespace

Descriptor* ObjectEmitterDescriptor() { return &object_descriptor; }

}  // namespace cv::emitters
