// The splash emitter: chosen objects float on the wave surface, and where they
// cross it they throw spray (from the waterline, growing with the square of
// the crossing speed) and drip from their wet, fast, shallow body points.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "fluid/sim_globals.h"
#include "host/host.h"
#include "objects/body.h"
#include "sf2/sf2.h"

namespace cv::emitters {
namespace {

// These ids tie the item table, SetParameterBlock and Change together. Their values need not
// follow the order of declaration, but each must stay the same in all three places.
enum SplashItem : int {
  kObjects = 201,
  kWaterline = 1,
  kUnderwater = 2,
  kSpeedMultiplier = 432,
  kParentSpeed = 4,
  kNormalSpeed = 5,
  kDepthThreshold = 7,
  kSpeedThreshold = 8,
  kVariation = 6,
  kHStrength = 9,
  kVStrength = 10,
  kSideEmission = 13,
  kDrying = 14,
};

// Compared with the surface's meshType in Spray. On such a mesh the spray is steered by the
// surface normal instead of the world's y axis.
constexpr uint8_t kCustomMesh = 3;
// More objects than a scene could hold mean a damaged record.
constexpr int32_t kMaxObjects = 1 << 16;

// One block serves all emitters of this class, so SetParameterBlock has to point it at the fields
// of the node at hand.
ParamBlock splash_block;

// The three draws are separate declarations so that they happen in the order x, y, z. As
// constructor arguments their order would be left to the compiler, and the same random sequence
// could give other vectors.
DVector RandomTriple() {
  const double x = RandomSigned(), y = RandomSigned(), z = RandomSigned();
  return DVector(x, y, z);
}

}  // namespace

class SfSplashEmitter : public Creador {
 public:
  SfSplashEmitter() { fluid->type = DUMBO; }

  void Save() override {
    Creador::Save();
    // The count comes first because Load needs it to know how many names follow the floats.
    PutI32(static_cast<int32_t>(objects_.size()));
    // This order is the file layout, not the order of the members; Load has to read the same
    // fields in the same sequence. The accumulator is included so that the fraction carried by
    // Drip survives a save.
    for (float v : {reserved_, speed_multiplier_, parent_speed_, variation_, waterline_, accumulator_,
                    depth_threshold_, speed_threshold_, h_strength_, v_strength_, side_, normal_speed_, underwater_,
                    drying_})
      PutF32(v);
    for (Body* b : objects_) PutText(b->name, 256);
  }

  void Load() override {
    Creador::Load();
    int32_t count = 0;
    GetI32(count);
    for (float* v : {&reserved_, &speed_multiplier_, &parent_speed_, &variation_, &waterline_, &accumulator_,
                     &depth_threshold_, &speed_threshold_, &h_strength_, &v_strength_, &side_, &normal_speed_,
                     &underwater_})
      GetF32(*v);
    // Older workspaces hold a reserved stretch here instead of the drying value, so drying_ keeps
    // what it had, 0.1 in a new node.
    if (workspace_version >= 86)
      GetF32(drying_);
    else
      SkipReserved(8);
    // Load only collects names; the emitter has no objects until PostLoad has turned them into
    // pointers.
    objects_.clear();
    names_.clear();
    if (count < 0 || count > kMaxObjects) return;
    for (int32_t i = 0; i < count; ++i) {
      char text[256] = {};
      if (!GetText(text, sizeof text)) break;
      names_.emplace_back(text);
    }
  }

  // The objects come back by name; a name that is no object's is dropped.
  void PostLoad() override {
    Creador::PostLoad();
    objects_.clear();
    for (const std::string& n : names_)
      if (Body* b = AsObject(GetNode(n.c_str()))) objects_.push_back(b);
    names_.clear();
  }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if (message == NM_RESET) {
      // Dries every sample, so that drips after a reset depend on wetness gained since then and
      // not on the previous run.
      for (Body* b : objects_)
        if (SfBody* body = b->sf_body)
          for (int i = 0; i < body->samples.count; ++i) body->samples.data[i].wetness = 0.0f;
    } else if (message == NM_DELETED && argument) {
      // A deleted object no longer splashes.
      objects_.erase(std::remove(objects_.begin(), objects_.end(), static_cast<Nodo*>(argument)), objects_.end());
    }
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    ParamBlock& p = splash_block;
    if (objects_.size() == 1)
      p.SetItem(kObjects, objects_[0]->name, true);
    else
      p.SetItem(kObjects, objects_.empty() ? nullptr : const_cast<char*>("Multiple"), true);
    const bool on = !objects_.empty();
    p.SetItem(kWaterline, &waterline_, on);
    p.SetItem(kUnderwater, &underwater_, on);
    p.SetItem(kSpeedMultiplier, &speed_multiplier_, on);
    p.SetItem(kParentSpeed, &parent_speed_, on);
    p.SetItem(kNormalSpeed, &normal_speed_, on);
    p.SetItem(kDepthThreshold, &depth_threshold_, on);
    p.SetItem(kSpeedThreshold, &speed_threshold_, on);
    p.SetItem(kVariation, &variation_, on);
    p.SetItem(kHStrength, &h_strength_, on);
    p.SetItem(kVStrength, &v_strength_, on);
    p.SetItem(kSideEmission, &side_, on);
    // Drying changes wetness, which only the underwater drips read, so the item is greyed out
    // while they are off.
    p.SetItem(kDrying, &drying_, on && underwater_ != 0.0f);
  }

  Vector DameCentro() override { return position; }

  void Crea() override {
    // The inverse spacing scales both emission amounts: halving the particle spacing doubles them.
    // The spacing must not be zero.
    const float inv = 1.0f / fluid->spacing;
    SFMalla* s = SF_GetSurface();
    for (Body* b : objects_) {
      SfBody* body = b->sf_body;
      if (!body) continue;
      // A false return means the fluid is full, so the whole pass ends and later objects emit
      // nothing in this step.
      if (waterline_ > 0.0f && !Spray(*s, *body, inv)) return;
      if (underwater_ > 0.0f && !Drip(*body, inv)) return;
    }
  }

  bool Change(int item, const void* value) {
    switch (item) {
      case kObjects: ChooseObjects(); break;
      case kDrying:
        drying_ = FloatValue(value);
        // The drying rate is also kept in each floating body, so a new value has to be copied
        // there; setting the field alone would change nothing for bodies already afloat.
        for (Body* b : objects_)
          if (b->sf_body) b->sf_body->wetDecay = drying_;
        break;
      default:
        if (float* field = Field(item)) *field = FloatValue(value);
        break;
    }
    return true;
  }

 private:
  // Covers the items that are plain floats. The object picker and the drying rate are left out
  // because they need more than an assignment; for them, and for unknown ids, the result is null.
  float* Field(int item) {
    switch (item) {
      case kWaterline: return &waterline_;
      case kUnderwater: return &underwater_;
      case kSpeedMultiplier: return &speed_multiplier_;
      case kParentSpeed: return &parent_speed_;
      case kNormalSpeed: return &normal_speed_;
      case kDepthThreshold: return &depth_threshold_;
      case kSpeedThreshold: return &speed_threshold_;
      case kVariation: return &variation_;
      case kHStrength: return &h_strength_;
      case kVStrength: return &v_strength_;
      case kSideEmission: return &side_;
      default: return nullptr;
    }
  }

  void ChooseObjects() {
    // The dialog starts from the current choice, and a cancelled one returns before objects_ is
    // touched.
    std::vector<Nodo*> chosen(objects_.begin(), objects_.end());
    if (!OpenSelectNodoMultiple(nullptr, chosen, NT_OBJECT)) return;
    objects_.clear();
    for (Nodo* n : chosen)
      if (Body* b = AsObject(n)) objects_.push_back(b);
    for (Body* b : objects_) MakeFloat(*b);
  }

  void MakeFloat(Body& b) {
    // How it floated before, for the history to give back.
    NodeAfloat was;
    was.object = &b;
    was.made = !b.sf_body;
    was.was_floating = b.floating;
    if (!b.sf_body) {
      SfBody* body = SF_BodyNew(b.nv, b.nf, b.id, b.name);
      // When no body can be made, the object is left as it was and no history record is written.
      if (!body) return;
      b.floating = true;
      b.sf_body = body;
      for (int i = 0; i < b.nv; ++i) body->SetVertex(i, &b.vertices[i].world);
      for (int f = 0; f < b.nf; ++f) body->SetFace(f, b.faces[f].index);
      body->SetFrom(b.dynamics && !b.lock_animation ? 1u : 0u);
      body->Init();
    } else {
      // The old rate must be read before the assignment below overwrites it, or the history would
      // give back the new one.
      was.wet_decay = b.sf_body->wetDecay;
    }
    b.sf_body->wetDecay = drying_;
    NodePickRecord::Afloat(was);
  }

  // Waterline spray; false once the fluid is full.
  bool Spray(const SFMalla& s, SfBody& body, float inv) {
    const bool custom = s.meshType == kCustomMesh;
    // Declared outside the loops, so its small sideways steps add up from particle to particle
    // over the whole call. Its y stays 1, so it never becomes a null vector.
    DVector up(0.0, 1.0, 0.0);
    for (int i = 0; i < body.waterline.count; ++i) {
      const WaterlineSegment& w = body.waterline.data[i];
      if (w.face < 0 || w.face >= body.faceCount) continue;
      // Vertex index 0 counts as no vertex, just like an index out of range; the body's velocity
      // is then used uncorrected and the world's up stands in for the surface normal.
      const bool on_vertex = w.surfaceVertex > 0 && w.surfaceVertex < s.vertexCount && s.vertices;
      const SurfaceVertex* sv = on_vertex ? &s.vertices[w.surfaceVertex] : nullptr;
      DVector v = w.velocity;
      if (sv) v -= sv->normal * sv->surfaceSpeed;
      const DVector n = body.faces[w.face].normal;
      const double d = v * n, speed = v.Modulo();
      // Written as a negation so that a speed that is not a number is skipped too. With a
      // threshold of zero or more, the division by speed below cannot be by zero.
      if (!(speed > speed_threshold_)) continue;
      // With speed 6, d of 3, side 0.5, spacing 0.1, waterline 1 and a step of 0.01, this is (0.5
      // + 0.5) * 10 * 0.01 * 36 = 3.6, so three particles. The fraction is dropped, not carried to
      // the next step.
      const double amount = (std::fabs(d) / speed + side_) * inv * waterline_ * inct * speed * speed;
      const int count = static_cast<int>(amount);
      const DVector along = Normaliza(w.velocity);
      for (int j = 0; j < count; ++j) {
        if (!HasRoom(*fluid)) return false;
        // Spreads the particles along the segment, starting at b: an amount of 3.6 gives weights
        // 0, 0.28 and 0.56 towards a.
        const double weight = j / amount;
        DVector p = w.a * weight + w.b * (1.0 - weight);
        up.x += RandomSigned() * 0.05;
        up.z += RandomSigned() * 0.05;
        // Taking away the part along the face normal leaves the direction that climbs along the
        // face.
        const DVector dir = Normaliza(up - n * (up * n));
        DVector vel(dir.x * d, -dir.y * d, dir.z * d);
        // Sideways strength depends on how the body moves against its face: at h_strength_ 0.5 the
        // factor is 0 when moving along the normal, 0.5 when moving across it and 1 when moving
        // against it.
        const double h = (1.0 - along * n) * h_strength_;
        vel.x = -vel.x * h;
        vel.z = -vel.z * h;
        const DVector normal = sv ? sv->normal : DVector(0.0, 1.0, 0.0);
        if (!custom) {
          vel.y = (vel.y - w.velocity.y) * v_strength_;
          vel.x += w.velocity.x * parent_speed_;
          vel.z += w.velocity.z * parent_speed_;
        } else {
          const double q = w.velocity * normal;
          vel = (vel - normal * (q * v_strength_)) + (vel - normal * q) * parent_speed_;
        }
        const DVector r = RandomTriple();
        p += DVector(r.x * dir.x, r.y * dir.y, r.z * dir.z) * 0.05;
        vel = vel * speed_multiplier_;
        if (!custom) {
          if (vel.y < 0.0) vel.y = -vel.y;
        } else if (vel * normal < 0.0) {
          // Mirrors a velocity that points into the surface: a normal part of -2 becomes +2. The
          // random variation is added afterwards, so a particle can still end up heading down.
          vel -= normal * (2.0 * (vel * normal));
        }
        vel += RandomTriple() * variation_;
        vel = vel * (1.0 + 0.25 * RandomSigned());
        fluid->CreaParticula(Vector(p), Vector(vel));
      }
    }
    return true;
  }

  // Drips of the wet body points; false once the fluid is full.
  bool Drip(SfBody& body, float inv) {
    // Keeps only the fraction of the last total. The accumulator belongs to the emitter, so the
    // fraction passes from one body to the next.
    if (accumulator_ > 1.0f) accumulator_ -= std::floor(accumulator_);
    accumulator_ += underwater_ * inct * inv * 100.0f;
    const int points = body.samples.count;
    // A body without points has nothing to drip from.
    if (!(accumulator_ > 0.0f) || points <= 0 || !body.samples.data) return true;
    float threshold = 0.0f;
    // Counts draws, not particles: a total of 2.5 gives three draws, and each may still be
    // rejected below.
    for (int j = 0; j < accumulator_; ++j) {
      if (!HasRoom(*fluid)) return false;
      // RandomUnit reaches 1: the last point, never one past it.
      const int k = std::min(static_cast<int>(RandomUnit() * points), points - 1);
      // One threshold holds for as many draws as there are points, then a new one is drawn. With
      // 100 points and 250 draws that happens at 0, 100 and 200; wetter points pass more of them.
      if (j % points == 0) threshold = RandomUnit();
      const WakeSample& point = body.samples.data[k];
      if (!(point.wetness >= threshold && point.speed > speed_threshold_)) continue;
      // A threshold of zero switches the depth limit off.
      if (depth_threshold_ > 0.0f && point.depth > depth_threshold_) continue;
      const DVector normal =
          point.face >= 0 && point.face < body.faceCount ? body.faces[point.face].normal : DVector();
      DVector vel = point.velocity * parent_speed_ + RandomTriple() * variation_ - normal * normal_speed_;
      vel = vel * (1.0 + 0.25 * RandomSigned());
      vel = vel * speed_multiplier_;
      fluid->CreaParticula(Vector(point.position), Vector(vel));
    }
    return true;
  }

  // Not owned; Notify has to remove an object when it is deleted, or a dangling pointer would stay
  // here.
  std::vector<Body*> objects_;
  std::vector<std::string> names_;
  // Saved and loaded to hold its place in the record; no calculation here uses it.
  float reserved_ = 1.0f;
  float speed_multiplier_ = 1.0f;
  float parent_speed_ = 1.0f;
  float variation_ = 0.5f;
  float waterline_ = 1.0f;
  float accumulator_ = 0.0f;
  float depth_threshold_ = 0.0f;
  float speed_threshold_ = 0.5f;
  float h_strength_ = 0.5f;
  float v_strength_ = 0.5f;
  float side_ = 0.5f;
  float normal_speed_ = 0.0f;
  float underwater_ = 0.0f;
  float drying_ = 0.1f;
};

namespace {

const ItemDef kSplashItems[] = {
    PlainItem(kObjects, "Objects", PIT_PICKER),
    ItemDef{kWaterline, "Waterline mult.", PIT_FLOAT, 0.0f, 1.0f, 0.05f},
    ItemDef{kUnderwater, "Underwater mult.", PIT_FLOAT, 0.0f, 1.0f, 0.05f},
    PlainItem(kSpeedMultiplier, "Speed multiplier", PIT_FLOAT),
    PlainItem(kParentSpeed, "Parent Obj Speed", PIT_FLOAT),
    PlainItem(kNormalSpeed, "Normal speed", PIT_FLOAT),
    PlainItem(kDepthThreshold, "Depth threshold", PIT_FLOAT),
    PlainItem(kSpeedThreshold, "Speed threshold", PIT_FLOAT),
    PlainItem(kVariation, "Speed variation", PIT_FLOAT),
    PlainItem(kHStrength, "H strength", PIT_FLOAT),
    PlainItem(kVStrength, "V strength", PIT_FLOAT),
    PlainItem(kSideEmission, "Side emission", PIT_FLOAT),
    PlainItem(kDrying, "Drying speed", PIT_FLOAT),
};

// A null value is replaced by four zero bytes, so Change can read a float, 0, without checking the
// pointer. Without a node there is nothing to change and the answer is true.
bool SplashCallback(int id, void* value, Nodo* node) {
  static const uint8_t kNoValue[4] = {};
  return node ? static_cast<SfSplashEmitter*>(node)->Change(id, value ? value : kNoValue) : true;
}

// Defined after the block and the item table because objects in one file are built in order of
// definition, and this one receives the addresses of both.
EmitterDescriptor splash_descriptor(114, "SF_Splash", "SF_Splash", &splash_block, kSplashItems,
                                    static_cast<int>(std::size(kSplashItems)), SplashCallback,
                                    MakeEmitter<SfSplashEmitter>);

}  // namespace

// The descriptor is a static object of this file, so callers must not delete it.
Descriptor* SfSplashDescriptor() { return &splash_descriptor; }

}  // namespace cv::emitters
