#include "shell/undo.h"

#include <algorithm>
#include <cstring>

#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "objects/objects_panel_blocks.h"
#include "scene/anifloat.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/soundwave.h"
#include "scene/timeline.h"
#include "sf2/body.h"
#include "host/scene_lock.h"

namespace cv {

namespace {
constexpr int kPositionItem = 266, kRotationItem = 267, kScaleItem = 5110;

std::vector<uint8_t> CopyValue(ParamBlock* block, int item, const void* value) {
  const std::size_t width = value && block ? block->ValueWidth(block->FindItem(item), value) : 0;
  const auto* bytes = static_cast<const uint8_t*>(value);
  return width ? std::vector<uint8_t>(bytes, bytes + width) : std::vector<uint8_t>();
}
bool SameKey(const Pcontrol& a, const Pcontrol& b) {
  return a.time == b.time && a.value == b.value && a.tangent_in == b.tangent_in &&
         a.tangent_out == b.tangent_out && a.type == b.type && a.brk == b.brk && a.tension == b.tension &&
         a.continuity == b.continuity && a.bias == b.bias;
}

// The keys and the loop: what the user edits of a curve itself.
bool SameCurve(const Envelope& a, const Envelope& b) {
  if (a.loop != b.loop || a.loop_length != b.loop_length) return false;
  const Pcontrol* p = a.First();
  const Pcontrol* q = b.First();
  for (; p && q; p = p->next, q = q->next)
    if (!SameKey(*p, *q)) return false;
  return !p && !q;
}

bool SameSound(const SoundState& a, const SoundState& b) {
  if (a.attached != b.attached || a.mode != b.mode) return false;
  if (!a.attached) return true;
  if (a.threshold != b.threshold || a.offset != b.offset || a.scale != b.scale || a.block != b.block) return false;
  if (!a.whole || !b.whole) return true;
  const SoundWave& p = *a.wave;
  const SoundWave& q = *b.wave;
  return p.name == q.name && p.rate == q.rate && p.bits == q.bits && p.length == q.length &&
         p.samples8 == q.samples8 && p.samples16 == q.samples16;
}

// The curve's sound goes back to a recorded state: a whole state replaces
// the sound, a shape is set on the sound the curve holds (the history is
// linear, so that is the sound the shape was taken from).
void RestoreSound(Envelope& curve, const SoundState& state) {
  if (state.whole) {
    delete curve.sound;
    curve.sound = state.wave ? new SoundWave(*state.wave) : nullptr;
  } else if (curve.sound && state.attached) {
    curve.sound->threshold = state.threshold;
    curve.sound->offset = state.offset;
    curve.sound->scale = state.scale;
    if (curve.sound->block != state.block) curve.sound->FilterSamples(state.block);
  }
  curve.sound_mode = state.mode;
  if (curve.sound) curve.ComputeSoundCurve(FPS);
}

void RestoreDrive(ANIFloat& record, const DriveState& state) {
  FreeExpression(&record);
  ExprTerm* tail = &record.expression;
  for (const DriveState::Term& t : state.terms) {
    tail->next = new ExprTerm();
    tail = tail->next;
    tail->record = t.source == EXPR_RECORD ? FindANIByKey(t.record_key) : nullptr;
    tail->source = t.source == EXPR_RECORD && !tail->record ? EXPR_NONE : t.source;
    tail->coefficient = t.coefficient;
    tail->op = t.op;
    tail->function = t.function;
  }
  Nodo* node = state.texture_node ? GetNode(state.texture_node) : nullptr;
  record.texture_node = node && node->type == NT_OBJECT ? node : nullptr;
  record.texture_min = state.texture_min;
  record.texture_max = state.texture_max;
  EnvelopeEditorState& ed = EnvEditor();
  if (ed.channel == &record && !ed.term) ed.term = record.FirstTerm();
}

// The curve goes back to a recorded state: the editor's current key was one
// of the keys replaced, the samples and the parameters follow. A state with
// no curve removes it; a curve that had gone is made again first.
void ApplyEnvelope(const UndoStep& step) {
  const std::shared_ptr<const Envelope>& state = step.done ? step.new_envelope : step.old_envelope;
  ANIFloat* record = FindANIByKey(step.record_key);
  if (!record) return;
  if (!state) {
    record->Clear();
  } else {
    if (!record->envelope) record->Animate(false);
    if (!record->envelope) return;  // a run is active
    *record->envelope = *state;
    const ChannelParts& parts = step.done ? step.new_parts : step.old_parts;
    if (parts.sound) RestoreSound(*record->envelope, *parts.sound);
    if (parts.drive) RestoreDrive(*record, *parts.drive);
  }
  ResampleExpression(record);  // from the curve where no expression drives it
  UpdateAllANI(tuniversal);
  if (EditorHooks().refresh) EditorHooks().refresh();
  if (EditorHooks().repaint) EditorHooks().repaint();
  SetSelParamBlocks();  // the panels' animated marks
  ForceGLView();
}
// The curves a parameter or transform step kept its values in go back with
// the values (before them: applying a value writes no key).
void ApplyCurves(const UndoStep& step) {
  if (step.curves.empty()) return;
  for (const UndoStep::Curve& c : step.curves) {
    ANIFloat* record = FindANIByKey(c.record_key);
    const std::shared_ptr<const Envelope>& state = step.done ? c.after : c.before;
    if (!record || !record->envelope || !state) continue;
    *record->envelope = *state;
    record->Resample();
  }
  if (EditorHooks().refresh) EditorHooks().refresh();
  if (EditorHooks().repaint) EditorHooks().repaint();
}

// The values a step held were those of the frame it was made at: undone or
// redone at another frame, what its curves keep is what they give at the
// frame shown (the value the scene saved now reads there).
void StandOnCurves(const UndoStep& step) {
  if (!step.curves.empty() && step.frame != frame) UpdateAllANI(tuniversal);
}

// The last frame and the curves go back to a recorded state; a record
// deleted since is passed over.
void ApplyFrameEnd(const UndoStep& step) {
  const FrameEndState& state = step.done ? step.new_frame_end : step.old_frame_end;
  maxframes = state.frames;
  for (const auto& [key, curve] : state.curves)
    if (ANIFloat* record = FindANIByKey(key); record && record->envelope && curve) *record->envelope = *curve;
  UpdateAllANI(tuniversal);
  if (EditorHooks().refresh) EditorHooks().refresh();
  if (EditorHooks().repaint) EditorHooks().repaint();
  if (SettingsHooks().show_options) SettingsHooks().show_options();
  Requests().RepaintTimeline();
  SetSelParamBlocks();
  ForceGLView();
}
}  // namespace

FrameEndState CaptureFrameEnd() {
  FrameEndState state;
  state.frames = maxframes;
  for (ANIFloat* a = FirstANI(); a; a = a->next)
    if (a->envelope) state.curves.emplace_back(a->key, std::make_shared<const Envelope>(*a->envelope));
  return state;
}

SoundState CaptureSound(const Envelope* curve, bool whole) {
  SoundState state;
  state.whole = whole;
  if (!curve) return state;
  state.mode = curve->sound_mode;
  const SoundWave* sound = curve->sound;
  if (!sound) return state;
  state.attached = true;
  state.threshold = sound->threshold;
  state.offset = sound->offset;
  state.scale = sound->scale;
  state.block = sound->block;
  if (whole) state.wave = std::make_shared<const SoundWave>(*sound);
  return state;
}

DriveState CaptureDrive(const ANIFloat* record) {
  DriveState state;
  if (!record) return state;
  for (const ExprTerm* t = record->FirstTerm(); t; t = t->next)
    state.terms.push_back({t->source, t->source == EXPR_RECORD && t->record ? t->record->key : 0u, t->coefficient,
                           t->op, t->function});
  state.texture_node = record->texture_node ? record->texture_node->id : 0u;
  state.texture_min = record->texture_min;
  state.texture_max = record->texture_max;
  return state;
}

std::size_t ItemValueWidth(ParamBlock* block, int item) {
  return block ? block->ValueWidth(block->FindItem(item)) : 0;
}

UndoStep& UndoHistory::NewUndoStep(bool after, int kind) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (current_ >= 0 && after && !steps_[current_]->done) {
    steps_[current_]->done = true;
    return *steps_[current_];
  }
  if (current_ >= 0) {
    // What could be redone is gone: after a done step its successors, else
    // the pending step itself as well.
    const int keep = steps_[current_]->done ? current_ + 1 : current_;
    steps_.erase(steps_.begin() + keep, steps_.end());
  } else {
    steps_.clear();
  }
  auto step = std::make_unique<UndoStep>();
  step->kind = kind;
  step->frame = frame;
  steps_.push_back(std::move(step));
  current_ = static_cast<int>(steps_.size()) - 1;
  return *steps_.back();
}

void UndoHistory::UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item,
                                const void* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused()) return;
  UndoStep& step = NewUndoStep(after, UndoStep::kParam);
  if (step.done) {
    step.new_value = CopyValue(step.block, step.item, value);
    return;
  }
  step.block = block;
  step.item = item;
  step.nodes.assign(nodes, nodes + (nodes && count > 0 ? count : 0));
  step.old_value = CopyValue(block, item, value);
}

void UndoHistory::UndoTransformStep(bool after, int count, Nodo** nodes, int transform) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused()) return;
  UndoStep& step = NewUndoStep(after, UndoStep::kTransform);
  step.transform = transform;
  auto record = [&](std::vector<Vector>& p, std::vector<Vector>& r, std::vector<Vector>& s) {
    p.clear(), r.clear(), s.clear();
    for (Nodo* node : step.nodes) {
      p.push_back(node->position);
      r.push_back(node->rotation);
      s.push_back(node->scale);
    }
  };
  if (step.done) {
    record(step.new_position, step.new_rotation, step.new_scale);
    return;
  }
  step.nodes.assign(nodes, nodes + (nodes && count > 0 ? count : 0));
  record(step.old_position, step.old_rotation, step.old_scale);
}

bool UndoHistory::UndoEnvelopeEdit(ANIFloat* record, const Envelope& before) {
  return record && record->envelope && UndoEnvelopeEdit(record, &before);
}

bool UndoHistory::UndoEnvelopeEdit(ANIFloat* record, const Envelope* before) {
  return UndoEnvelopeEdit(record, before, nullptr);
}

bool UndoHistory::UndoEnvelopeEdit(ANIFloat* record, const Envelope* before, const ChannelParts* parts_before) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused() || !record) return false;
  const Envelope* now = record->envelope;
  if (!before && !now) return false;
  ChannelParts parts_now;
  bool parts_changed = false;
  if (parts_before && parts_before->sound) {
    parts_now.sound = CaptureSound(now, parts_before->sound->whole);
    parts_changed = !SameSound(*parts_before->sound, *parts_now.sound);
  }
  if (parts_before && parts_before->drive) {
    parts_now.drive = CaptureDrive(record);
    parts_changed = parts_changed || !(*parts_before->drive == *parts_now.drive);
  }
  if (before && now && SameCurve(*before, *now) && !parts_changed) return false;
  UndoStep& step = NewUndoStep(false, UndoStep::kEnvelope);
  step.record_key = record->key;
  if (before) step.old_envelope = std::make_shared<const Envelope>(*before);
  if (now) step.new_envelope = std::make_shared<const Envelope>(*now);
  if (parts_changed) {
    step.old_parts = *parts_before;
    step.new_parts = std::move(parts_now);
  }
  step.done = true;
  return true;
}

void UndoHistory::UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes,
                               const std::vector<NodePick>& picks) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused() || picks.empty()) return;
  UndoStep& step = NewUndoStep(false, UndoStep::kNodePick);
  step.block = block;
  step.item = item;
  step.nodes = nodes;
  step.picks = picks;
  step.done = true;
}

bool UndoHistory::UndoFrameEnd(const FrameEndState& before) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused() || before.frames == maxframes) return false;
  UndoStep& step = NewUndoStep(false, UndoStep::kFrameEnd);
  step.old_frame_end = before;
  step.new_frame_end = CaptureFrameEnd();
  step.done = true;
  return true;
}

void UndoHistory::UndoParamDragValue(const void* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused() || current_ < 0) return;
  UndoStep& step = *steps_[current_];
  if (step.kind == UndoStep::kParam && step.done) step.new_value = CopyValue(step.block, step.item, value);
}

void UndoHistory::AttachCurve(UndoStep& step, ANIFloat* record, const Envelope* before) {
  if (!record || !record->envelope || !before) return;
  auto now = std::make_shared<const Envelope>(*record->envelope);
  for (UndoStep::Curve& c : step.curves)
    if (c.record_key == record->key) {
      c.after = std::move(now);
      return;
    }
  step.curves.push_back({record->key, std::make_shared<const Envelope>(*before), std::move(now)});
}

void UndoHistory::UndoParamCurve(ParamBlock* block, int item, ANIFloat* record, const Envelope* before) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused() || current_ < 0) return;
  UndoStep& step = *steps_[current_];
  if (step.kind == UndoStep::kParam && step.done && step.block == block && step.item == item)
    AttachCurve(step, record, before);
}

void UndoHistory::UndoTransformCurve(ANIFloat* record, const Envelope* before) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (applying_ || RecordingRefused() || current_ < 0) return;
  UndoStep& step = *steps_[current_];
  if (step.kind == UndoStep::kTransform && step.done) AttachCurve(step, record, before);
}

void UndoHistory::ApplyUndo(int direction) {
  // Undone or redone, the scene changes as an edit does (taken before the
  // history's own lock, as every command takes them).
  SceneChange change;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Undoing under a drag would undo the step before it, and the drag's end
  // would then write its new state into that step.
  if (current_ < 0 || drag_) return;
  if (direction != 1) {
    if (steps_[current_]->done) {
      if (current_ + 1 >= static_cast<int>(steps_.size())) return;
      ++current_;
    }
    steps_[current_]->done = true;
  } else if (steps_[current_]->done) {
    steps_[current_]->done = false;
  } else {
    if (current_ == 0) return;
    --current_;
    steps_[current_]->done = false;
  }
  applying_ = true;
  Apply(*steps_[current_]);
  applying_ = false;
}

namespace {

// Where a reset puts the node back, as a pick kept it (placing the node
// just now made where it stands that place).
void PutResetPlace(Nodo* node, const NodePlace& place) {
  const float* r = place.reset;
  for (int v = 0; v < 4; ++v) node->extra_vectors[v] = Vector(r[3 * v], r[3 * v + 1], r[3 * v + 2]);
  for (int e = 0; e < 16; ++e) node->extra_matrix.e[e] = r[12 + e];
}

// Undone, a choice's objects float as they did before it: those it set
// afloat come out of the water (the choice given again sets them afloat
// again), the others get their drying speed back.
void PutBackAfloat(const NodePick& pick) {
  for (const NodeAfloat& a : pick.afloat) {
    if (!a.object || a.object->type != NT_OBJECT) continue;
    auto* b = static_cast<Body*>(a.object);
    if (a.made) {
      b->RemoveFloatingBody();
      b->floating = a.was_floating;
      // A Seaform page showing it lets go of the floating body.
      if (ObjectPanel().seaform.shown_node() == b) BindObjectPanel(b);
    } else if (b->sf_body) {
      b->sf_body->wetDecay = a.wet_decay;
    }
  }
}

// The nodes go back to what a node dialog held, or forward to what was
// chosen, by the road the choice took: the dialog asked again answers it.
// A node that a parent given or taken placed otherwise in its parent's
// frame gets its transform back as well.
void ApplyNodePick(const UndoStep& step) {
  auto chosen = [&](const NodePick& p) -> const std::vector<Nodo*>& { return step.done ? p.after : p.before; };
  auto place = [&](Nodo* node, const NodePick& p) {
    if (!node) return;
    const NodePlace& to = step.done ? p.place_after : p.place_before;
    if (p.placed) {
      const float* v = to.transform;
      Vector position(v[0], v[1], v[2]), rotation(v[3], v[4], v[5]), scale(v[6], v[7], v[8]);
      ProcesaItemNodo(kScaleItem, &scale, node);
      ProcesaItemNodo(kRotationItem, &rotation, node);
      ProcesaItemNodo(kPositionItem, &position, node);
    }
    if (p.reset_placed) PutResetPlace(node, to);
  };
  // Given to the callbacks in place of no value: the choice comes from the
  // history, not from a dialog the page would open for several nodes.
  Nodo* given = nullptr;
  if (!step.block && !step.picks.empty() && step.picks.front().links) {
    // The links nodes hold, with their records.
    for (std::size_t i = 0; i < step.nodes.size() && i < step.picks.size(); ++i) {
      const NodePick& p = step.picks[i];
      SetNodeLinks(step.nodes[i], step.done ? p.before : p.after, chosen(p), step.done ? p.links->after : p.links->before, *p.links,
                   !(step.done && p.links->silent));
      if (step.nodes[i]->type == NT_MESH) MeshLinksSetAnew(static_cast<Malla*>(step.nodes[i]));
    }
    UpdatePanels();
  } else if (!step.block) {
    for (std::size_t i = 0; i < step.nodes.size() && i < step.picks.size(); ++i) {
      NodePickAnswer answer(chosen(step.picks[i]));
      given = answer.chosen().empty() ? nullptr : answer.chosen().front();
      ProcesaItemNodo(step.item, &given, step.nodes[i]);
      place(step.nodes[i], step.picks[i]);
    }
  } else if (!step.block->multi || step.nodes.empty()) {
    NodePickAnswer answer(chosen(step.picks.front()));
    step.block->ApplyToNodes(step.item, &given, static_cast<int>(step.nodes.size()),
                             const_cast<Nodo**>(step.nodes.data()));
  } else {
    for (std::size_t i = 0; i < step.nodes.size() && i < step.picks.size(); ++i) {
      NodePickAnswer answer(chosen(step.picks[i]));
      Nodo* node = step.nodes[i];
      step.block->ApplyToNodes(step.item, &given, 1, &node);
      place(node, step.picks[i]);
    }
  }
  if (!step.done)
    for (const NodePick& p : step.picks) PutBackAfloat(p);
  if (selnodo) selnodo->SetParameterBlock();
  ForceGLView();
}

}  // namespace

// A state never recorded (an edit whose after call did not come) is not
// applied: there is nothing to go back or forward to.
void UndoHistory::Apply(const UndoStep& step) {
  if (step.kind == UndoStep::kNodePick) {
    ApplyNodePick(step);
    return;
  }
  if (step.kind == UndoStep::kEnvelope) {
    ApplyEnvelope(step);
    return;
  }
  if (step.kind == UndoStep::kFrameEnd) {
    ApplyFrameEnd(step);
    return;
  }
  ApplyCurves(step);
  if (step.kind == UndoStep::kParam) {
    const std::vector<uint8_t>& value = step.done ? step.new_value : step.old_value;
    if (value.empty() || !step.block) return;
    std::vector<uint8_t> copy = value;  // the callback may not change the history's bytes
    step.block->ApplyToNodes(step.item, copy.data(), static_cast<int>(step.nodes.size()),
                             const_cast<Nodo**>(step.nodes.data()));
    StandOnCurves(step);
    return;
  }
  const std::vector<Vector>* values = nullptr;
  int item = kPositionItem;
  switch (step.transform) {
    case 3: values = step.done ? &step.new_rotation : &step.old_rotation, item = kRotationItem; break;
    case 4: values = step.done ? &step.new_scale : &step.old_scale, item = kScaleItem; break;
    default: values = step.done ? &step.new_position : &step.old_position; break;
  }
  if (values->size() != step.nodes.size()) return;
  for (std::size_t i = 0; i < step.nodes.size(); ++i) {
    Vector v = (*values)[i];
    ProcesaItemNodo(item, &v, step.nodes[i]);
  }
  StandOnCurves(step);
  if (selnodo) selnodo->SetParameterBlock();
  ForceGLView();
}

bool UndoHistory::RecordingRefused() const { return drag_ && std::this_thread::get_id() != drag_thread_; }

void UndoHistory::BeginDrag() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  drag_ = true;
  drag_thread_ = std::this_thread::get_id();
}

void UndoHistory::EndDrag() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  drag_ = false;
}

bool UndoHistory::DragInFlight() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return drag_;
}

void UndoHistory::EraseStep(std::size_t s) {
  steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(s));
  const int removed = static_cast<int>(s);
  if (current_ > removed || (current_ == removed && current_ >= static_cast<int>(steps_.size()))) --current_;
}

void UndoHistory::UndoRemoveBlock(const ParamBlock* block) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (std::size_t s = steps_.size(); s-- > 0;)
    if ((steps_[s]->kind == UndoStep::kParam || steps_[s]->kind == UndoStep::kNodePick) &&
        steps_[s]->block == block)
      EraseStep(s);
}

void UndoHistory::ClearUndo() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  steps_.clear();
  current_ = -1;
}

void UndoHistory::UndoRemoveNode(Nodo* node) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (std::size_t s = 0; s < steps_.size();) {
    UndoStep& step = *steps_[s];
    // A choice of the node can no longer be given back.
    const bool chose_it = std::any_of(step.picks.begin(), step.picks.end(), [&](const NodePick& p) {
      return std::find(p.before.begin(), p.before.end(), node) != p.before.end() ||
             std::find(p.after.begin(), p.after.end(), node) != p.after.end();
    });
    if (chose_it) {
      EraseStep(s);
      continue;
    }
    bool removed_any = false;
    for (std::size_t i = step.nodes.size(); i-- > 0;) {
      if (step.nodes[i] != node) continue;
      removed_any = true;
      step.nodes.erase(step.nodes.begin() + i);
      // (A pick of each node, where the choice was the node's own.)
      if (step.kind == UndoStep::kNodePick && (!step.block || step.block->multi) && i < step.picks.size())
        step.picks.erase(step.picks.begin() + i);
      for (std::vector<Vector>* a : {&step.old_position, &step.old_rotation, &step.old_scale, &step.new_position,
                                     &step.new_rotation, &step.new_scale})
        if (i < a->size()) a->erase(a->begin() + i);
    }
    // A step whose last node went goes with it; a step that never had nodes
    // (a block of the scene itself) stays.
    if (removed_any && step.nodes.empty()) {
      EraseStep(s);
      continue;
    }
    ++s;
  }
}

std::size_t UndoHistory::size() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return steps_.size();
}
int UndoHistory::current() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return current_;
}
const UndoStep* UndoHistory::step(std::size_t index) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return index < steps_.size() ? steps_[index].get() : nullptr;
}
bool UndoHistory::CanUndo() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return current_ >= 0 && (steps_[current_]->done || current_ > 0);
}
bool UndoHistory::CanRedo() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return current_ >= 0 && (!steps_[current_]->done || current_ + 1 < static_cast<int>(steps_.size()));
}

UndoHistory& Undo() {
  static UndoHistory history;
  return history;
}

}  // namespace cv
