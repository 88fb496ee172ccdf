#include "scene/anifloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "anim_internal.h"
#include "chunkfile/le_io.h"
#include "host/numfields.h"
#include "host/scene_lock.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/timeline.h"
#include "scene/workspace.h"

namespace {

// Only the head's next link is used: the newest record.
ANIFloat list_head;

// The newest record of the list for each variable it drives, and the older
// ones on the same variable (rare), oldest first: a node's record is looked
// up for every channel it writes, and a walk of the whole list for each would
// make saving a scene of many objects quadratic. Changed with the list,
// under the change lock; looked up by any reader.
std::unordered_map<void*, ANIFloat*> newest;
std::unordered_map<void*, std::vector<ANIFloat*>> older;

void Index(ANIFloat* a) {
  const auto [at, fresh] = newest.try_emplace(a->variable, a);
  if (fresh) return;
  older[a->variable].push_back(at->second);
  at->second = a;
}

void Unindex(ANIFloat* a) {
  const auto at = newest.find(a->variable);
  if (at == newest.end()) return;
  const auto before = older.find(a->variable);
  if (at->second == a) {
    if (before == older.end()) {
      newest.erase(at);
      return;
    }
    at->second = before->second.back();
    before->second.pop_back();
  } else if (before != older.end()) {
    std::vector<ANIFloat*>& records = before->second;
    records.erase(std::remove(records.begin(), records.end(), a), records.end());
  }
  if (before != older.end() && before->second.empty()) older.erase(before);
}

// Identity keys start above the source codes 1..3 of expression terms, so a
// saved key is never taken for a code.
uint32_t next_key = 16;

uint32_t NewKey() {
  if (next_key < 16) next_key = 16;  // wrapped
  return next_key++;
}

cv::TextureSource texture_source = nullptr;

// The run control writes the state on the GUI thread while a run reads it.
bool IsRunning() { return std::atomic_ref<uint8_t>(sim_state).load() == 2; }

ANIFloat* NewRecord(Nodo* owner, void* variable, int value_type, const char* name, float mn, float mx) {
  ANIFloat* a = new ANIFloat();
  a->owner = owner;
  a->variable = variable;
  a->value_type = value_type;
  std::snprintf(a->name, sizeof a->name, "%s", name ? name : "");
  a->min = mn;
  a->max = mx;
  a->key = NewKey();
  // An int variable is not read: its record starts at 0.
  a->value = value_type == ANI_INT ? 0.0f : a->ReadVariable();
  a->initial_value = a->value;
  a->next = list_head.next;
  list_head.next = a;
  Index(a);
  return a;
}

// Converts a curve value into the variable's own type and stores it: through
// the item's change callback when the record is bound to an item (only when
// the value differs), else (or when the callback would write another
// element's field) directly. Ints are written only when asked:
// envelopes leave int variables alone, expressions set them.
thread_local int curve_values_applied = 0;

template <class T>
void Store(ANIFloat* a, T v) {
  T current;
  std::memcpy(&current, a->variable, sizeof(T));
  if (a->item && !a->writes_own_variable) {
    if (current == v) return;
    ParamCallback cb = a->item->block ? a->item->block->callback : nullptr;
    ++curve_values_applied;
    if (cb) cb(a->item_id, &v, a->owner);
    --curve_values_applied;
    return;
  }
  std::memcpy(a->variable, &v, sizeof(T));
}

void WriteVariable(ANIFloat* a, float v, bool write_int) {
  if (!a->variable) return;
  switch (a->value_type) {
    case ANI_FLOAT:
      Store<float>(a, v);
      break;
    case ANI_BOOL:
      Store<uint8_t>(a, v != 0.0f ? 1 : 0);
      break;
    case ANI_DOUBLE:
      Store<double>(a, static_cast<double>(v));
      break;
    case ANI_INT:
      if (write_int && std::isfinite(v)) {
        const float lo = static_cast<float>(std::numeric_limits<int32_t>::min());
        const float hi = 2147483520.0f;  // the largest float below 2^31
        Store<int32_t>(a, static_cast<int32_t>(std::trunc(std::fmin(std::fmax(v, lo), hi))));
      }
      break;
    default:
      break;
  }
}

// Reads a value of the record's type at `p`, as a float.
float ReadTyped(const ANIFloat* a, const void* p) {
  if (!p) return 0.0f;
  switch (a->value_type) {
    case ANI_INT: {
      int32_t i;
      std::memcpy(&i, p, sizeof i);
      return static_cast<float>(i);
    }
    case ANI_BOOL: {
      uint8_t b;
      std::memcpy(&b, p, 1);
      return b ? 1.0f : 0.0f;
    }
    case ANI_DOUBLE: {
      double d;
      std::memcpy(&d, p, sizeof d);
      return static_cast<float>(d);
    }
    case ANI_FLOAT: {
      float f;
      std::memcpy(&f, p, sizeof f);
      return f;
    }
    default:
      return 0.0f;
  }
}

void SetItemMark(ANIFloat* a, bool animated) {
  if (!a->item) return;
  a->item->animated = animated;
  if (!animated && cv::EditorHooks().redraw_item) cv::EditorHooks().redraw_item(a->item);
}

// `forget`: expressions of other records that read this one read nothing
// from now on (the caller that deletes many records at once does that for
// all of them in one pass).
// The record out of the list's index and of the curve editor, its readers
// forgetting it.
void LetGo(ANIFloat* a, bool forget) {
  Unindex(a);
  cv::EnvelopeEditorState& ed = cv::EnvEditor();
  if (ed.channel == a) {
    ed.channel = nullptr;
    if (cv::EditorHooks().hide) cv::EditorHooks().hide();
  }
  if (ed.key_owner == a) {
    ed.key_owner = nullptr;
    ed.key = nullptr;
  }
  for (ExprTerm* t = a->FirstTerm(); t; t = t->next)
    if (ed.term == t) ed.term = nullptr;
  if (forget) ForgetExpressionSource(a);
  if (cv::EditorHooks().record_deleted) cv::EditorHooks().record_deleted(a);
}

void DeleteRecord(ANIFloat* a, bool forget = true) {
  LetGo(a, forget);
  delete a;
}

}  // namespace

// ---- record ----------------------------------------------------------------

ANIFloat::~ANIFloat() {
  delete envelope;
  FreeExpression(this);
}

float ANIFloat::ReadVariable() const { return ReadTyped(this, variable); }

void ANIFloat::Animate(bool open_editor) {
  if (IsRunning()) return;
  // A playback evaluates the curves at every frame, wherever this comes from.
  // Waiting for the scene answers other threads' requests on the GUI thread,
  // and one may delete this record: it goes on only if it is still listed.
  const uint32_t own_key = key;
  cv::SceneChange change;
  if (FindANIByKey(own_key) != this) return;
  if (!envelope) {
    // A switch too: its record keeps the value it was made with while the
    // row sets the variable, and the curve must start from the switch as it
    // stands. Int variables are not read.
    if (value_type == ANI_FLOAT || value_type == ANI_DOUBLE || value_type == ANI_BOOL) {
      value = ReadVariable();
      initial_value = value;
    }
    envelope = new Envelope(maxframes, value, min, max, maxframes);
    Resample();
    envelope->color = cv::CurveColor(name);
    if (cv::EditorHooks().refresh) cv::EditorHooks().refresh();
  }
  SetItemMark(this, true);
  if (open_editor) {
    cv::OpenEnvelopeEditor(this);
    if (cv::EditorHooks().open) cv::EditorHooks().open(this);
  }
}

void ANIFloat::Clear() {
  delete envelope;
  envelope = nullptr;
  value = initial_value;
  cv::EnvelopeEditorState& ed = cv::EnvEditor();
  if (ed.key_owner == this) {
    ed.key = nullptr;
    ed.key_owner = nullptr;
  }
  ed.term = nullptr;
  FreeExpression(this);
  texture_node = nullptr;
  shown = 0;
  SetItemMark(this, false);
}

void ANIFloat::Copy(ANIFloat* source) {
  if (!source || source == this) return;
  value = source->value;
  initial_value = source->initial_value;
  std::memcpy(name, source->name, sizeof name);
  if (source->envelope) {
    delete envelope;
    envelope = new Envelope(*source->envelope);
  }
}

float ANIFloat::GetValue(float time) const {
  if (!envelope) return value;
  float f = time * static_cast<float>(FPS);
  // A loop of no length does not loop.
  if (envelope->loop && envelope->loop_length > 0.0f && f > envelope->loop_length)
    f = std::fmod(f, envelope->loop_length);
  return value_type == ANI_BOOL ? envelope->EvaluateStep(f) : envelope->Evaluate(f);
}

void ANIFloat::Resample() {
  if (envelope) envelope->Resample(value_type == ANI_BOOL);
}

float ANIFloat::GetTextureValue(float u, float v) const {
  cv::TextureImage img;
  if (!texture_node || !cv::GetTextureImage(texture_node, &img) || !img.pixels || img.width <= 0 ||
      img.height <= 0) {
    CVMessage("Invalid call GetTextureValue");
    return 0.0f;
  }
  // Coordinates at or beyond the edges read the edge pixel.
  auto index = [](float c, int size) {
    if (!(c > 0.0f)) return 0;
    // Decided before converting: a huge or infinite product has no integer.
    if (!(c < 1.0f)) return size - 1;
    return std::min(static_cast<int>(static_cast<float>(size) * c), size - 1);
  };
  const int row = index(v, img.height);
  const int col = index(u, img.width);
  const uint8_t texel = img.pixels[(static_cast<size_t>(row) * img.width + col) * 3];
  return texture_min + static_cast<float>(texel) * (texture_max - texture_min) * (1.0f / 255.0f);
}

void ANIFloat::UpdateMaxFrames() {
  if (envelope) envelope->UpdateMaxFrames(maxframes, value_type == ANI_BOOL);
}

void ANIFloat::Save() const {
  // The fixed fields at once: every record is written for the modified mark
  // at every change, a thousand objects' some thirty each.
  std::uint8_t head[4 + 4 * 4 + 4 + 1];
  cv::PlaceSink w(head);
  w.PutI32(1);
  w.PutF32(value);
  w.PutF32(initial_value);
  w.PutF32(min);
  w.PutF32(max);
  w.PutI32(value_type);
  w.PutU8(envelope ? 1 : 0);
  cv::PutBytes(head, sizeof head);
  if (envelope) envelope->WriteBlock();
  cv::PutU32(key);
}

bool ANIFloat::Load() {
  int32_t version = 0, type = 0;
  float v, iv, mn, mx;
  uint8_t has_envelope = 0;
  if (!cv::GetI32(version) || !cv::GetF32(v) || !cv::GetF32(iv) || !cv::GetF32(mn) ||
      !cv::GetF32(mx) || !cv::GetI32(type) || !cv::GetU8(has_envelope))
    return false;
  Envelope* e = nullptr;
  if (has_envelope) {
    e = new Envelope();
    if (!e->ReadBlock()) {
      delete e;
      return false;
    }
  }
  uint32_t k = key;
  if (workspace_version > 66 && !cv::GetU32(k)) {
    delete e;
    return false;
  }
  // A value or key that is not a finite number would carry NaN into every
  // step the parameter drives: the record is refused, the reader says which.
  bool finite = cv::CheckReadNumber(owner, name, v) && cv::CheckReadNumber(owner, name, iv);
  for (const Pcontrol* p = e ? e->First() : nullptr; finite && p; p = p->next)
    for (float f : {p->value, p->tangent_in, p->tangent_out, p->tension, p->continuity, p->bias})
      finite = finite && cv::CheckReadNumber(owner, name, f);
  if (!finite) {
    delete e;
    return false;
  }
  value = v;
  initial_value = iv;
  min = mn;
  max = mx;
  // The variable's width is fixed by its binding: a bound record keeps its
  // own type whatever the file says.
  if (!variable) value_type = type;
  if (e) {
    delete envelope;
    envelope = e;
    envelope->color = cv::CurveColor(name);
    Resample();
  }
  key = k;
  if (k >= next_key) next_key = k + 1;
  // The file's key wins: any other record that holds it (made before the
  // scene was read, or not read from it) takes a new one, so that keys stay
  // unique and the next save refers to each record once.
  for (ANIFloat* other = list_head.next; other; other = other->next)
    if (other != this && other->key == k) other->key = NewKey();
  return true;
}

// ---- list --------------------------------------------------------------------

ANIFloat* CreateANI(Nodo* owner, void* variable, int value_type, const char* name, float mn, float mx) {
  return NewRecord(owner, variable, value_type, name, mn, mx);
}

ANIFloat* CreateANI(Nodo* owner, ParamBlock* block, int item_id, void* variable) {
  if (!block) return nullptr;
  int index = block->FindItem(item_id);
  if (index < 0) return nullptr;
  ParamItem* item = block->Item(index);
  ANIFloat* a = NewRecord(owner, variable, item->type, item->label, item->min, item->max);
  a->item = item;
  a->item_id = item_id;
  return a;
}

ANIFloat* FirstANI() { return list_head.next; }

ANIFloat* FindANI(void* variable) {
  const auto found = newest.find(variable);
  return found == newest.end() ? nullptr : found->second;
}

ANIFloat* FindANIByKey(uint32_t key) {
  for (ANIFloat* a = list_head.next; a; a = a->next)
    if (a->key == key) return a;
  return nullptr;
}

ANIFloat* FindANIByItem(Nodo* owner, int item_id) {
  for (ANIFloat* a = list_head.next; a; a = a->next)
    if (a->owner == owner && a->item && a->item_id == item_id) return a;
  return nullptr;
}

bool IsANIAnimated(void* variable) {
  ANIFloat* a = FindANI(variable);
  return a && a->envelope;
}

void RemANI(ANIFloat* record) {
  for (ANIFloat* p = &list_head; p->next; p = p->next) {
    if (p->next == record) {
      p->next = record->next;
      DeleteRecord(record);
      return;
    }
  }
}

void DetachANI(ANIFloat* record) {
  for (ANIFloat* p = &list_head; p->next; p = p->next) {
    if (p->next == record) {
      p->next = record->next;
      record->next = nullptr;
      LetGo(record, true);
      return;
    }
  }
}

void AttachANI(ANIFloat* record) {
  if (!record) return;
  record->next = list_head.next;
  list_head.next = record;
  Index(record);
  // The curve editor fills its list again, as when a record goes.
  if (cv::EditorHooks().record_deleted) cv::EditorHooks().record_deleted(record);
}

void RemNodeANI(Nodo* owner) {
  if (!owner) return;
  // The node's records leave the list first; one pass over the others then
  // forgets every expression term that reads one of them (a node may own
  // thousands of records: a pass per record would take minutes).
  std::vector<ANIFloat*> gone;
  ANIFloat* p = &list_head;
  while (p->next) {
    ANIFloat* a = p->next;
    if (a->owner == owner) {
      p->next = a->next;
      gone.push_back(a);
    } else {
      p = a;
    }
  }
  for (ANIFloat* a = list_head.next; a; a = a->next) {
    if (a->texture_node == owner) a->texture_node = nullptr;
    for (ExprTerm* t = a->FirstTerm(); t; t = t->next)
      if (t->source == EXPR_RECORD && t->record && t->record->owner == owner) {
        t->source = EXPR_NONE;
        t->record = nullptr;
      }
  }
  for (ANIFloat* a : gone) DeleteRecord(a, false);
}

void RemAllANI() {
  while (list_head.next) {
    ANIFloat* a = list_head.next;
    list_head.next = a->next;
    DeleteRecord(a);
  }
  if (cv::EditorHooks().clear_tree) cv::EditorHooks().clear_tree();
}

// ---- keys --------------------------------------------------------------------

void AddKeyANI(int f, void* variable) {
  ANIFloat* a = FindANI(variable);
  if (!a || a->texture_node || a->HasExpression()) return;
  a->Animate(false);
  if (!a->envelope) return;  // a run is active
  const float t = static_cast<float>(f);
  if (a->envelope->FindKey(t)) return;
  if (a->envelope->InsertKey(t, a->ReadVariable())) a->Resample();
}

void SetKeyANI(int f, void* value, ANIFloat* record) {
  if (!record || !record->envelope) return;
  Pcontrol* key = record->envelope->FindKey(static_cast<float>(f));
  if (key && value) {
    switch (record->value_type) {
      case ANI_INT:
      case ANI_FLOAT:
      case ANI_BOOL:
      case ANI_DOUBLE:
        key->value = ReadTyped(record, value);
        break;
      default:
        break;
    }
  }
  if (key) record->Resample();
  if (cv::EditorHooks().repaint) cv::EditorHooks().repaint();
}

void SetKeyANIByItem(int f, Nodo* owner, int item_id, void* value) {
  SetKeyANI(f, value, FindANIByItem(owner, item_id));
}

bool KeepValueAsKey(int f, ANIFloat* record) {
  if (!record || !record->envelope) return false;
  const float t = static_cast<float>(f);
  const float v = record->ReadVariable();
  Pcontrol* key = record->envelope->FindKey(t);
  if (!key) key = record->envelope->InsertKey(t, v);
  if (!key) return false;
  key->value = v;
  record->Resample();
  if (cv::EditorHooks().repaint) cv::EditorHooks().repaint();
  return true;
}

void DelKeyANI(int f, void* variable) {
  ANIFloat* a = FindANI(variable);
  if (!a || !a->envelope) return;
  if (a->envelope->RemoveKey(a->envelope->FindKey(static_cast<float>(f)))) a->Resample();
}

int NextKeyFrame(Nodo* node, bool forward) {
  if (!node) return -1;
  const float now = static_cast<float>(frame);
  bool found = false;
  float best = 0.0f;
  for (ANIFloat* a : node->ani) {
    if (!a || !a->envelope) continue;
    for (const Pcontrol* k = a->envelope->First(); k; k = k->next) {
      const bool candidate = forward ? k->time > now : k->time < now;
      if (candidate && (!found || (forward ? k->time < best : k->time > best))) {
        best = k->time;
        found = true;
      }
    }
  }
  return found ? static_cast<int>(best) : -1;
}

// ---- evaluation ----------------------------------------------------------------

namespace {

// Writes the animated values into their nodes: under the scene lock (taken
// again by a simulation step or a reset that holds it already), so that a
// drawing never sees a node half updated. The records of the nodes whose
// type is in `node_types` (every record, of a node or none, with `all`):
// keyed ones first, then expressions at the clock's time.
void UpdateANIOf(float time, bool all, uint32_t node_types, bool (*left_out)(const ANIFloat*) = nullptr) {
  const auto of = [all, node_types, left_out](const ANIFloat* a) {
    if (left_out && left_out(a)) return false;
    return all || (a->owner && (a->owner->type & node_types) != 0);
  };
  cv::SceneChange change;
  for (ANIFloat* a = list_head.next; a; a = a->next) {
    if (!a->envelope || a->HasExpression() || !of(a)) continue;
    const float v = a->GetValue(time);
    a->value = v;
    WriteVariable(a, v, false);
    if (a->owner) a->owner->Notify(NM_ANIMATED, nullptr);
  }
  for (ANIFloat* a = list_head.next; a; a = a->next) {
    if (!a->HasExpression() || !of(a)) continue;
    const float v = EvaluateExpression(a, -1.0f);
    a->value = v;
    WriteVariable(a, v, true);
    // Its owner takes the value as it takes a keyed one.
    if (a->owner) a->owner->Notify(NM_ANIMATED, nullptr);
  }
}

}  // namespace

void UpdateAllANI(float time) { UpdateANIOf(time, true, 0); }

void UpdateAllANIOfType(uint32_t node_types, float time) { UpdateANIOf(time, false, node_types); }

void UpdateAllANIBut(float time, bool (*left_out)(const ANIFloat*)) { UpdateANIOf(time, true, 0, left_out); }

void UpdateNodeTypeANI(uint32_t node_types, float time) {
  cv::SceneChange change;
  auto of_type = [node_types](const ANIFloat* a) { return a->owner && (a->owner->type & node_types) != 0; };
  for (ANIFloat* a = list_head.next; a; a = a->next) {
    if (!of_type(a) || !a->envelope || a->HasExpression()) continue;
    const float v = a->GetValue(time);
    a->value = v;
    WriteVariable(a, v, false);
    a->owner->Notify(NM_ANIMATED, nullptr);
  }
  for (ANIFloat* a = list_head.next; a; a = a->next) {
    if (!of_type(a) || !a->HasExpression()) continue;
    const float v = EvaluateExpression(a, time);
    a->value = v;
    WriteVariable(a, v, true);
    a->owner->Notify(NM_ANIMATED, nullptr);
  }
}

// ---- services ------------------------------------------------------------------

namespace cv {

bool ApplyingCurveValue() { return curve_values_applied > 0; }

void SetTextureSource(TextureSource source) { texture_source = source; }

bool GetTextureImage(Nodo* node, TextureImage* image) {
  return node && texture_source && texture_source(node, image);
}

}  // namespace cv

void DameANIFloat(HWND dialog, int control, ANIFloat* record) {
  if (!record) return;
  char text[10] = {};
  cv::Host().GetFieldText(dialog, control, text, sizeof text);
  double v = 0;
  auto store = [record](double x) {
    record->initial_value = record->value;
    record->value = static_cast<float>(x);
  };
  if (!cv::ParseNumber(text, &v)) {
    PonFloat(dialog, control, record->value);
    return;
  }
  const double limited = cv::ClampToRange(v, record->min, record->max);
  if (limited != v) {
    v = limited;
    store(v);
    PonFloat(dialog, control, static_cast<float>(v));
  }
  store(v);
}
