// The shared daemon pattern: descriptors, items, change callback, record,
// clone, matrix upkeep, glyph frame, and effects on particles and objects.

#include "daemon_frame.h"

#include <cstdio>
#include <cstring>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "glyph.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/record_io.h"
#include "scene/workspace.h"
#include "solidsim/rigid_body.h"

namespace cv::daemons {

ItemList* AffectList() {
  static ItemList list[] = {{"Force", kAffectForce}, {"Velocity", kAffectVelocity}, {"", 0}};
  return list;
}

ItemList* AttenuationList() {
  static ItemList list[] = {{"Linear", 1}, {"Square", 2}, {"Cubic", 3}, {"", 0}};
  return list;
}

void AddItems(ParamBlock& block, std::initializer_list<ItemSpec> items) {
  for (const ItemSpec& item : items) {
    if (item.type == PIT_CHOICE)
      block.AddItem(item.id, item.label, item.type, item.list);
    else
      block.AddItem(item.id, item.label, item.type, item.min, item.max, item.step);
  }
}

void Fill(Descriptor& d, int id, const char* class_name, const char* text, int class_version,
          ParamBlock& block) {
  d.category = NT_DAEMON;
  d.class_id = id;
  d.reserved = 0;
  std::snprintf(d.name, sizeof d.name, "%s", class_name);
  std::snprintf(d.description, sizeof d.description, "%s", text);
  std::snprintf(d.author, sizeof d.author, "%s", "Brevant");
  std::snprintf(d.date, sizeof d.date, "%s", "Dec  2 2003");
  d.version = class_version;
  d.dialog_id = 0;
  d.dialog_proc = nullptr;
  d.param_block = &block;
  block.topic = std::string("Daemon: ") + class_name;
  d.param_callback = ItemCallback;
  d.panel = nullptr;
}

// ---- record fields ----

bool FieldStream::After(int version) const { return saving_ || workspace_version > version; }

void FieldStream::F32(float& v) {
  if (saving_)
    PutF32(v);
  else if (ok_ && !GetF32(v))
    ok_ = false;
}

void FieldStream::I32(int32_t& v) {
  if (saving_)
    PutI32(v);
  else if (ok_ && !GetI32(v))
    ok_ = false;
}

void FieldStream::Bool(bool& v) {
  if (saving_) {
    PutU8(v ? 1 : 0);
    return;
  }
  uint8_t byte = 0;
  if (ok_ && GetU8(byte))
    v = byte != 0;
  else
    ok_ = false;
}

void FieldStream::Fail() {
  if (!saving_) ok_ = false;
}

void FieldStream::Vec(Vector& v) {
  // All three or none.
  if (saving_)
    PutVector(v);
  else if (ok_ && !GetVector(v))
    ok_ = false;
}

// ---- the daemon pattern ----

ForceDaemon::ForceDaemon(Descriptor& descriptor, ParamBlock& block, int link_types, Dependents dependents)
    : class_descriptor_(descriptor), block_(block), link_types_(link_types), dependents_(dependents) {}

void ForceDaemon::Animate(int item_id, float* field) { CreateANI(this, &block_, item_id, field); }

void ForceDaemon::ResetTransform(bool position_too) {
  if (position_too) position = Vector();
  rotation = Vector();
  UpdateStaticMatrix();
}

void ForceDaemon::Display(GLView* view) {
  Daemon::Display(view);
  Pen& pen = CurrentPen();
  pen.PushMatrix();
  pen.MultMatrix(world.e);
  DrawGlyph(pen);
  pen.PopMatrix();
}

void ForceDaemon::Save() {
  Daemon::Save();
  FieldStream s(true);
  Stream(s);
  AnimatedField fields[8];
  const int n = Animated(fields);
  for (int i = 0; i < n; ++i)
    if (ANIFloat* a = FindANI(fields[i].field)) a->Save();
  if (HasTail()) {
    WriteChunk(kTailChunk);
    FieldStream tail(true);
    Tail(tail);
  }
}

void ForceDaemon::Load() {
  Daemon::Load();
  FieldStream s(false);
  Stream(s);
  AnimatedField fields[8];
  const int n = Animated(fields);
  bool ok = s.ok();
  for (int i = 0; ok && i < n; ++i) {
    if (workspace_version <= fields[i].after_version) continue;
    if (ANIFloat* a = FindANI(fields[i].field)) ok = a->Load();
  }
  // A file written before the class kept these settings has no such chunk:
  // they keep their defaults.
  if (ok && HasTail() && ReadChunk(kTailChunk)) {
    FieldStream tail(false);
    Tail(tail);
  }
  Loaded();
  // The daemon stands where its stored matrix puts it, as it stood when
  // saved: a parent's transform is part of that matrix, and the parent is
  // not linked yet while the node records are read (building the matrix
  // from the daemon's own transform here dropped it, and a daemon following
  // a moved body or emitter then acted from another place than the
  // session's until its parent next moved). A file older than the stored
  // matrix builds it from the transform.
  if (workspace_version < 60) {
    if (link)
      UpdateLink();
    else
      UpdateStaticMatrix();
  }
}

void ForceDaemon::ListStoredNumbers(cv::StoredNumbers& list) {
  Daemon::ListStoredNumbers(list);
  for (const auto& item : block_.items) {
    if (item->type != PIT_FLOAT && item->type != PIT_DOUBLE) continue;
    const void* field = ItemField(item->id);
    if (field && item->type == PIT_FLOAT) list.Add(item->label, static_cast<const float*>(field));
    if (field && item->type == PIT_DOUBLE) list.Add(item->label, static_cast<const double*>(field));
  }
}

void ForceDaemon::CalculaDependientes() {
  // While a scene file that stores the matrices is read, the daemon keeps the
  // stored one (see Load): a daemon following a dynamic object was placed at
  // the start of the last step, before the body moved, and its parent's
  // matrix as read is the body's pose after it.
  if (loading_workspace && workspace_version >= 60) return;
  switch (dependents_) {
    case Dependents::Keep:
      break;
    case Dependents::Static:
      if (!link) UpdateStaticMatrix();
      break;
    case Dependents::Follow:
      if (link)
        UpdateLink();
      else
        UpdateStaticMatrix();
      break;
  }
}

Nodo* ForceDaemon::Clone() {
  if (!Clonable()) return Nodo::Clone();
  auto* copy = static_cast<Nodo*>(class_descriptor_.Create());
  if (!copy) return nullptr;
  auto* daemon = static_cast<ForceDaemon*>(copy);
  if (CopiesAfterBase()) {
    BaseCopy(copy, this);
    daemon->CopyFields(*this);
  } else {
    daemon->CopyFields(*this);
    BaseCopy(copy, this);
  }
  return copy;
}

void ForceDaemon::SetParameterBlock() {
  Daemon::SetParameterBlock();
  for (const auto& item : block_.items) block_.SetItem(item->id, ItemField(item->id), ItemEnabled(item->id));
}

void ForceDaemon::StoreItem(int id, const void* value) {
  void* field = ItemField(id);
  if (!field || !value) return;
  size_t width = 4;
  for (const auto& item : block_.items)
    if (item->id == id && item->type == PIT_BOOL) width = 1;
  std::memcpy(field, value, width);
  ItemChanged(id);
}

bool ItemCallback(int id, void* value, Nodo* node) {
  if (node && node->type == NT_DAEMON) return static_cast<ForceDaemon*>(node)->HandleItem(id, value);
  return true;
}

// ---- particles and objects ----

void Push(Particula& p, const Vector& v, int32_t affect) {
  if (affect == kAffectForce)
    p.acceleration = p.acceleration + v;
  else
    p.force = p.force + v;
}

void PushObject(Body* body, const Vector& force) {
  if (body && body->rigid) body->rigid->ApplyExternalForce(DVector(force));
}

void PushObjectAt(Body* body, const Vector& force, const Vector& point) {
  if (body && body->rigid) body->rigid->ApplyExternalForce(DVector(force), DVector(point));
}

// A mass keyed or typed to zero or below leaves the rigid body the one it
// had: gravity pulls with that one (with the object's, it pushed the body up).
float ObjectMass(const Body* body) { return static_cast<float>(body->MassInUse()); }
Vector ObjectCentre(const Body* body) { return body->cg; }
Vector ObjectVelocity(const Body* body) { return body->velocity; }

int InsideOrientedBox(const Vector& p, const Vector& lo, const Vector& hi, const Matrix& m) {
  // Inside the three face planes through each of the two corners.
  const Vector corners[2] = {lo, hi};
  for (int c = 0; c < 2; ++c) {
    const Vector edge = corners[1 - c] - corners[c];
    const Vector d = p - m * corners[c];
    for (int axis = 0; axis < 3; ++axis) {
      Vector e;
      e[axis] = edge[axis];
      if (d * TransformaEje(m, e) <= 0.0f) return 0;
    }
  }
  return 1;
}

}  // namespace cv::daemons
