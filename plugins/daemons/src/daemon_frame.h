#pragma once
// The pattern every daemon class of this library shares: its descriptor, its
// items and their binding, the change callback, the record in the scene file,
// cloning, matrix upkeep, the glyph frame, and the ways an effect reaches
// particles and objects. A class only says what is its own.

#include <cstdint>
#include <initializer_list>
#include <new>

#include "cvmath/cvmath.h"
#include "scene/plugin_api.h"
#include "scene/stored_numbers.h"

struct Fluido;
struct Particula;
class Body;

namespace cv {
class Pen;
}

namespace cv::daemons {

// Range of every numeric item unless a class gives its own minimum.
constexpr float kItemMin = -3.4028235e38f;
constexpr float kItemMax = 3.4028235e38f;
constexpr float kItemStep = 0.1f;

// The "Affect" choice: 4 adds to the particle's acceleration, anything else
// to its extra-velocity term (`force`), unless a class says otherwise.
constexpr int32_t kAffectForce = 4;
constexpr int32_t kAffectVelocity = 1;
constexpr int kItemAffect = 101;

// The chunk after a daemon's record that holds the settings its record
// leaves out.
constexpr unsigned kTailChunk = 0xFABADAD7;

// Node types a daemon may be linked to.
constexpr int kLinksObjectsAndEmitters = NT_OBJECT | NT_EMITTER;
constexpr int kLinksEmittersOnly = NT_EMITTER;

// Shared choice lists ("Force"/"Velocity"; "Linear"/"Square"/"Cubic").
ItemList* AffectList();
ItemList* AttenuationList();

struct ItemSpec {
  int id;
  const char* label;
  int type;
  ItemList* list = nullptr;  // choice items only
  float min = kItemMin;
  float max = kItemMax;
  float step = kItemStep;
};
// Registers the items in panel order.
void AddItems(ParamBlock& block, std::initializer_list<ItemSpec> items);

// Reads or writes a record's raw fields in one order, so that the order is
// written down once per class. Reading stops at the first short read; the
// fields after it keep their values.
class FieldStream {
 public:
  explicit FieldStream(bool saving) : saving_(saving) {}
  bool Saving() const { return saving_; }
  // A field that scene files hold only after `version`.
  bool After(int version) const;
  void F32(float& v);
  void I32(int32_t& v);
  void Bool(bool& v);
  void Vec(Vector& v);
  // A part read by other means came short: the fields after it keep their values.
  void Fail();
  bool ok() const { return ok_; }

 private:
  bool saving_;
  bool ok_ = true;
};

// An animated field in the order of its record; records of files up to
// `after_version` do not hold it.
struct AnimatedField {
  float* field;
  int after_version = 0;
};

// How the node matrix follows position, rotation and a parent link.
enum class Dependents { Keep, Static, Follow };

class ForceDaemon : public Daemon {
 public:
  ForceDaemon(Descriptor& descriptor, ParamBlock& block, int link_types, Dependents dependents);

  void Display(GLView* view) override;
  void Save() override;
  void Load() override;
  // The number items of its page.
  void ListStoredNumbers(cv::StoredNumbers& list) override;
  void CalculaDependientes() override;
  Nodo* Clone() override;
  void SetParameterBlock() override;
  int GetLinkTypes() override { return link_types_; }

  // The change callback's work for one item: stores the value with the
  // item's width (one byte for yes/no items), then the class's extra work.
  virtual void StoreItem(int id, const void* value);
  // The change callback's answer: a class may refuse a change (false).
  virtual bool HandleItem(int id, const void* value) {
    StoreItem(id, value);
    return true;
  }

 protected:
  // ---- what each class gives ----
  // The raw fields of its record, in file order.
  virtual void Stream(FieldStream& s) = 0;
  // Its animated fields, in record order; returns how many (at most 8).
  virtual int Animated(AnimatedField* out) = 0;
  // Settings that follow the record and its animated records in a chunk of
  // their own (kTailChunk), written only by classes that have them; a file
  // without the chunk leaves them at their defaults.
  virtual bool HasTail() const { return false; }
  virtual void Tail(FieldStream& s) { (void)s; }
  // The field an item is bound to; null for ids the class does not have.
  virtual void* ItemField(int id) = 0;
  // Whether the item is usable under the current settings.
  virtual bool ItemEnabled(int id) { (void)id; return true; }
  // Extra work after an item's value was stored.
  virtual void ItemChanged(int id) { (void)id; }
  // After the record was read (derived values).
  virtual void Loaded() {}
  // The glyph in local coordinates.
  virtual void DrawGlyph(Pen& pen) { (void)pen; }
  // Copies the class's own fields from a node of the same class.
  virtual void CopyFields(const ForceDaemon& source) = 0;
  // A few classes make no copy; one copies its fields after the base.
  virtual bool Clonable() const { return true; }
  virtual bool CopiesAfterBase() const { return false; }

  // Creates the animated parameter of an item bound to `field`.
  void Animate(int item_id, float* field);
  // Rebuilds the node matrix from position, rotation and scale.
  void ResetTransform(bool position_too);

  Descriptor& class_descriptor_;
  ParamBlock& block_;

 private:
  int link_types_;
  Dependents dependents_;
};

// The class's own fields live in one record `f`, so a clone copies them in
// one assignment.
template <class Fields>
class FieldsDaemon : public ForceDaemon {
 public:
  using ForceDaemon::ForceDaemon;
  Fields f;

 protected:
  void CopyFields(const ForceDaemon& source) override {
    f = static_cast<const FieldsDaemon&>(source).f;
  }
};

// The change callback of every class.
bool ItemCallback(int id, void* value, Nodo* node);

// One static descriptor per class.
template <class Class>
class DaemonDescriptor : public Descriptor {
 public:
  DaemonDescriptor(int id, const char* class_name, const char* text, int class_version, ParamBlock& block,
                   std::initializer_list<ItemSpec> items) {
    Fill(*this, id, class_name, text, class_version, block);
    AddItems(block, items);
  }
  void* Create() override { return static_cast<Nodo*>(new (std::nothrow) Class); }
};
void Fill(Descriptor& d, int id, const char* class_name, const char* text, int class_version,
          ParamBlock& block);

// ---- particles ----
template <class F>
void ForEachParticle(Fluido* fluid, F&& f);
// The same on the solver's workers, for a law that reads only its own
// particle and the daemon and writes only its own particle: the particles
// are shared out in list order, so any number of workers gives the same bits.
template <class F>
void ForEachParticleOnWorkers(Fluido* fluid, F&& f);
// Adds v to the acceleration (affect 4) or to the extra-velocity term.
void Push(Particula& p, const Vector& v, int32_t affect);

// ---- objects: nothing happens to an object without a rigid body ----
// Adds the force to the body's accumulated external force and wakes it.
void PushObject(Body* body, const Vector& force);
// The same, plus the torque of the force applied at `point`.
void PushObjectAt(Body* body, const Vector& force, const Vector& point);
// Fields of the object that the force laws read.
float ObjectMass(const Body* body);
Vector ObjectCentre(const Body* body);
Vector ObjectVelocity(const Body* body);

// 1 when p lies strictly inside the box with local corners lo and hi placed
// by m, else 0; a point on a face is outside.
int InsideOrientedBox(const Vector& p, const Vector& lo, const Vector& hi, const Matrix& m);

}  // namespace cv::daemons

#include "fluid/fluido.h"
#include "fluid/parallel_runs.h"
#include "fluid/sim_globals.h"

template <class F>
void cv::daemons::ForEachParticle(Fluido* fluid, F&& f) {
  if (!fluid) return;
  for (Particula* p = fluid->First(); p; p = p->next) f(*p);
}

template <class F>
void cv::daemons::ForEachParticleOnWorkers(Fluido* fluid, F&& f) {
  if (!fluid) return;
  const std::vector<Particula*>& all = fluid->ListSnapshot();
  cv::ParallelWalk(all.size(), num_threads, [&](int, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) f(*all[i]);
  });
}
