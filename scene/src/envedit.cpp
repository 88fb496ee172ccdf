/*
 * Edits animation curves by mouse and by typed fields: picking, inserting, dragging and deleting
 * keys, bending their tangents, and zooming or panning the view. Everything works on the one state
 * from EnvEditor(), which holds the open channel, the current key, that key's owner and the part
 * grabbed. The owner can differ from the open channel, because picking searches all shown curves,
 * while the view limits come from the open channel's envelope. A press selects, drags change the
 * selection, and the release applies all channels to the scene. Key changes resample the owner
 * before the window is repainted.
 */
#include "scene/envedit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cvmath/cvmath.h"
#include "scene/timeline.h"
#include "host/host.h"
#include "host/numfields.h"
#include "host/scene_lock.h"

namespace cv {

namespace {

// Distance allowed on each side of a point, on both axes, so the target is a 16 pixel square.
constexpr float kPickPixels = 8.0f;
// Handles sit this many frames from their key. LeftDrag turns a handle's height back into a slope
// with the factor 0.1, the inverse of this value, so the two must change together.
constexpr float kHandleFrames = 10.0f;

Envelope* ChannelEnvelope() {
  ANIFloat* c = EnvEditor().channel;
  return c ? c->envelope : nullptr;
}

// A value as the record takes it: within its range, whole for yes/no.
float RecordValue(const ANIFloat* a, float v) {
  // Clamping comes before rounding: with a range of 0 to 1, a yes/no value of 7.3 first becomes 1
  // and stays 1.
  v = static_cast<float>(ClampToRange(v, a->min, a->max));
  if (a->value_type == ANI_BOOL) v = static_cast<float>(Redondea(v));
  return v;
}

bool IsEnd(const Envelope* e, const Pcontrol* k) { return k == e->First() || !k->next; }

// Moves an inner key to time `t`, letting it pass the inner keys it
// overtakes so the keys stay in time order. The end keys stay the ends: the
// key stops a whole frame short of either (as a new key may not share
// their frames); with no frame between them it stays where it is.
void PlaceKey(Envelope* e, Pcontrol* key, float t) {
  // With ends at frames 0 and 100 the key is held within 1 to 99. With ends at 0 and 1 the limits
  // cross (1 and 0), and the return below keeps std::clamp from getting an invalid range.
  const float low = e->First()->time + 1.0f;
  const float high = e->Last()->time - 1.0f;
  if (low > high) return;
  t = std::clamp(t, low, high);
  key->time = t;
  while (key->prev && key->prev != e->First() && t < key->prev->time) e->SwapWithPrev(key);
  while (key->next && key->next->next && t > key->next->time) e->SwapWithNext(key);
}

// The owner is named by the caller: removing a key makes the editor forget
// the key and its owner before the curve is sampled again.
void AfterKeyEdit(ANIFloat* owner = EnvEditor().key_owner) {
  // The default owner is read at the time of the call, so callers that pass none must set
  // key_owner first. Resampling precedes the repaint so that the new curve is drawn.
  if (owner) owner->Resample();
  if (EditorHooks().repaint) EditorHooks().repaint();
}

// The editor's current key leaves its curve, which is drawn and applied
// again; the editor has no current key after.
void RemoveEditorKey() {
  EnvelopeEditorState& ed = EnvEditor();
  ANIFloat* owner = ed.key_owner;
  Pcontrol* key = ed.key;
  if (key && owner && owner->envelope && owner->envelope->RemoveKey(key)) AfterKeyEdit(owner);
  // Cleared even when RemoveKey refuses, so no path leaves a current key behind.
  ed.key = nullptr;
  ed.key_owner = nullptr;
  ed.part = KEY_POINT;
}

bool Near(const EnvelopeViewMap& m, int px, int py, float frame, float value) {
  return std::fabs(m.PixelX(frame) - static_cast<float>(px)) <= kPickPixels &&
         std::fabs(m.PixelY(value) - static_cast<float>(py)) <= kPickPixels;
}

}  // namespace

EnvelopeEditorHooks& EditorHooks() {
  static EnvelopeEditorHooks hooks;
  return hooks;
}

EnvelopeEditorState& EnvEditor() {
  static EnvelopeEditorState state;
  return state;
}

// Keeps the editor from holding a pointer to a key that is going away. Any key other than the
// current one leaves the state alone.
void ForgetEditorKey(const Pcontrol* key) {
  EnvelopeEditorState& ed = EnvEditor();
  if (!key || ed.key != key) return;
  ed.key = nullptr;
  ed.key_owner = nullptr;
  ed.part = KEY_POINT;
}

// True for a curve that still says nothing beyond the initial value: exactly two keys, both at
// that value, and no expression or texture. The count is tested before k->next is read, which
// guarantees that the second key exists.
bool IsUntouched(const ANIFloat* a) {
  if (!a || !a->envelope || a->HasExpression() || a->texture_node) return false;
  const Pcontrol* k = a->envelope->First();
  return a->envelope->KeyCount() == 2 && k->value == a->initial_value &&
         k->next->value == a->initial_value;
}

void OpenEnvelopeEditor(ANIFloat* record) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  // A channel that was opened but never edited loses its curve when another is opened. Reopening
  // the same channel keeps it.
  if (ed.channel && ed.channel != record && IsUntouched(ed.channel)) ed.channel->Clear();
  ed.channel = record;
  ed.key = nullptr;
  ed.key_owner = nullptr;
  ed.term = record ? record->FirstTerm() : nullptr;
  if (record) record->shown = 1;
}

void CloseEnvelopeEditor() {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (ed.channel) {
    if (IsUntouched(ed.channel)) ed.channel->Clear();
    ed.channel->shown = 0;
  }
  if (EditorHooks().hide) EditorHooks().hide();
}

// The value range is symmetric about zero. A largest magnitude of 0.4 gives 1.1 to -1.1, and one
// of 3 gives 6 to -6; the sound curve counts too when the envelope has sound.
void FitEnvelopeView(Envelope* e) {
  if (!e) return;
  float b = 0.0f;
  for (const Vector& s : e->samples) b = std::fmax(b, std::fabs(s.y));
  if (e->sound)
    for (const Vector& s : e->sound_curve) b = std::fmax(b, std::fabs(s.y));
  e->view_x_start = 0.0f;
  e->view_x_end = static_cast<float>(maxframes);
  if (b < 1.0f) {
    e->view_y_top = 1.1f;
    e->view_y_bottom = -1.1f;
  } else {
    e->view_y_top = 2.0f * b;
    e->view_y_bottom = -2.0f * b;
  }
}

// The letter must follow a space and may stand anywhere in the name; X is tested first. A null
// name gets the default colour.
Vector CurveColor(const char* name) {
  if (name && std::strstr(name, " X")) return Vector(0.8f, 0.0f, 0.0f);
  if (name && std::strstr(name, " Y")) return Vector(0.0f, 0.6f, 0.0f);
  if (name && std::strstr(name, " Z")) return Vector(0.0f, 0.0f, 0.8f);
  return Vector(0.5f, 0.5f, 1.0f);
}

// ---- view ------------------------------------------------------------------

float EnvelopeViewMap::Frame(float px) const {
  // The view has a margin of mx frames at both sides. For frames 0 to 100 in 800 pixels mx is
  // 1.25, so pixel 0 is frame -1.25 and pixel 800 is frame 101.25.
  return (x_end - x_start + 2 * mx) * px / static_cast<float>(width) + (x_start - mx);
}

// Pixel rows grow downwards, so row 0 is y_top. There is no vertical margin here; my only scales
// the drags.
float EnvelopeViewMap::Value(float py) const {
  return y_top + (y_bottom - y_top) * py / static_cast<float>(height);
}

// Exact inverse of Frame; change both together or picking will miss what is drawn.
float EnvelopeViewMap::PixelX(float frame) const {
  return (frame - (x_start - mx)) * static_cast<float>(width) / (x_end - x_start + 2 * mx);
}

float EnvelopeViewMap::PixelY(float value) const {
  return (value - y_top) * static_cast<float>(height) / (y_bottom - y_top);
}

EnvelopeViewMap CurrentViewMap() {
  const EnvelopeEditorState& ed = EnvEditor();
  EnvelopeViewMap m{};
  const Envelope* e = ChannelEnvelope();
  m.x_start = e ? e->view_x_start : 0.0f;
  m.x_end = e ? e->view_x_end : 1.0f;
  m.y_top = e ? e->view_y_top : 1.1f;
  m.y_bottom = e ? e->view_y_bottom : -1.1f;
  // A window without a size yet counts as one pixel, which avoids dividing by zero.
  m.width = std::max(ed.width, 1);
  m.height = std::max(ed.height, 1);
  // Ten pixels' worth of frames and of value. The drags multiply these by 0.1 to get the amount
  // for one pixel.
  m.mx = (m.x_end - m.x_start) * 10.0f / static_cast<float>(m.width);
  m.my = (m.y_top - m.y_bottom) * 10.0f / static_cast<float>(m.height);
  return m;
}

float GridStep(float top, float bottom) {
  // Picks a power of ten from half the visible height: a height of 40 gives 10, and 10 gives 1.
  // Below 2.5 the step is 0.1 and below 0.25 it is 0.01, which is also the floor for an empty
  // range.
  const float a = std::fabs(top - bottom);
  float step = 0.0f;
  if (a > 0.0f) {
    const int e = static_cast<int>(std::trunc(std::log10(a / 2.0f)));
    step = e >= 0 ? std::pow(10.0f, static_cast<float>(e)) : 0.0f;
  }
  if (a < 2.5f) step = 0.1f;
  if (a < 0.25f) step = 0.01f;
  return std::max(step, 0.01f);
}

// ---- mouse -------------------------------------------------------------------

bool PickKey(int px, int py) {
  EnvelopeEditorState& ed = EnvEditor();
  const EnvelopeViewMap m = CurrentViewMap();
  // The first hit in list order wins, and a key's point is tried before its handles. A key at
  // frame 20, value 1, with tangent_in 0.05 has its incoming handle at frame 10, value 0.5. A miss
  // leaves the current key as it was.
  for (ANIFloat* a = FirstANI(); a; a = a->next) {
    if (!a->shown || !a->envelope || a->HasExpression()) continue;
    for (Pcontrol* k = a->envelope->First(); k; k = k->next) {
      int part = -1;
      if (Near(m, px, py, k->time, k->value))
        part = KEY_POINT;
      else if (k->type == PCONTROL_TANGENT &&
               Near(m, px, py, k->time - kHandleFrames, k->value - k->tangent_in * kHandleFrames))
        part = KEY_HANDLE_IN;
      else if (k->type == PCONTROL_TANGENT &&
               Near(m, px, py, k->time + kHandleFrames, k->value + k->tangent_out * kHandleFrames))
        part = KEY_HANDLE_OUT;
      if (part >= 0) {
        ed.key = k;
        ed.key_owner = a;
        ed.part = part;
        return true;
      }
    }
  }
  return false;
}

void LeftDown(int px, int py, bool ctrl, bool shift) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  const EnvelopeViewMap m = CurrentViewMap();
  Envelope* e = ChannelEnvelope();
  // Ctrl inserts a key on the open channel. Shift deletes the key under the cursor, or starts a
  // zoom rectangle on empty ground. A plain press selects, or clears the selection on a miss.
  if (ctrl) {
    const int f = Redondea(m.Frame(static_cast<float>(px)));
    if (e && f < e->SampleCount()) {
      const float v = RecordValue(ed.channel, m.Value(static_cast<float>(py)));
      if (Pcontrol* k = e->InsertKey(static_cast<float>(f), v)) {
        ed.key = k;
        ed.key_owner = ed.channel;
        ed.part = KEY_POINT;
        AfterKeyEdit();
      }
    }
  } else if (shift) {
    if (PickKey(px, py)) {
      RemoveEditorKey();
    } else {
      ed.banding = true;
      ed.anchor_x = px;
      ed.anchor_y = py;
    }
  } else if (!PickKey(px, py)) {
    ed.key = nullptr;
    ed.key_owner = nullptr;
  }
  if (EditorHooks().refresh) EditorHooks().refresh();
}

void LeftDrag(int px, int py, bool shift) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (!ed.key || !ed.key_owner || !ed.key_owner->envelope) return;
  const EnvelopeViewMap m = CurrentViewMap();
  Envelope* e = ed.key_owner->envelope;
  Pcontrol* k = ed.key;
  const float value = m.Value(static_cast<float>(py));
  if (ed.part == KEY_POINT) {
    k->value = RecordValue(ed.key_owner, value);
    // The end keys change only in value; their frames stay put.
    if (!IsEnd(e, k)) {
      const float t = std::clamp(m.Frame(static_cast<float>(px)), 0.0f, static_cast<float>(e->SampleCount()));
      PlaceKey(e, k, t);
    }
    // Widens the open channel's view so that the dragged value stays visible, even if the key
    // belongs to another curve.
    if (Envelope* view = ChannelEnvelope()) {
      if (k->value > view->view_y_top) view->view_y_top = k->value;
      if (k->value < view->view_y_bottom) view->view_y_bottom = k->value;
    }
  } else {
    const bool incoming = ed.part == KEY_HANDLE_IN;
    // Slope in value per frame: an outgoing handle dragged from a key at 1 up to 1.5 gives 0.05.
    // The cursor's horizontal position plays no part.
    const float slope = incoming ? (k->value - value) * 0.1f : (value - k->value) * 0.1f;
    if (shift) k->brk = 1;
    // Until the key is broken, both sides take the same slope. Shift breaks it before this test,
    // so only the grabbed side changes.
    if (incoming || !k->brk) k->tangent_in = slope;
    if (!incoming || !k->brk) k->tangent_out = slope;
  }
  AfterKeyEdit();
}

void LeftUp(int px, int py) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (ed.banding) {
    ed.banding = false;
    Envelope* e = ChannelEnvelope();
    // Only a rectangle drawn right and down counts, which keeps start before end and top above
    // bottom. Other directions leave the view unchanged.
    if (e && px > ed.anchor_x && py > ed.anchor_y) {
      const EnvelopeViewMap m = CurrentViewMap();
      const float x0 = m.Frame(static_cast<float>(ed.anchor_x)), x1 = m.Frame(static_cast<float>(px));
      const float y0 = m.Value(static_cast<float>(ed.anchor_y)), y1 = m.Value(static_cast<float>(py));
      e->view_x_start = x0;
      e->view_x_end = x1;
      e->view_y_top = y0;
      e->view_y_bottom = y1;
    }
  }
  if (EditorHooks().repaint) EditorHooks().repaint();
  // Left until the release, so a drag only resamples the curve being edited.
  UpdateAllANI(tuniversal);
  ForceGLView();
}

// Must be called at the start of a zoom or pan, or the first step is measured from an old anchor.
// The zoom rectangle uses the same two fields.
void BeginViewDrag(int px, int py) {
  EnvEditor().anchor_x = px;
  EnvEditor().anchor_y = py;
}

// Zoom and pan move the view by the cursor's travel since the last call.
void ZoomDrag(int px, int py) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  Envelope* e = ChannelEnvelope();
  if (!e) return;
  const EnvelopeViewMap m = CurrentViewMap();
  // The left edge stays fixed. With frames 0 to 100 across 800 pixels, moving 8 pixels left shows
  // one more frame.
  e->view_x_end += static_cast<float>(ed.anchor_x - px) * m.mx * 0.1f;
  e->view_x_end = std::max(std::min(e->view_x_end, static_cast<float>(maxframes)), 1.0f);
  const float dy = static_cast<float>(py - ed.anchor_y) * m.my * 0.1f;
  // Top and bottom move apart or together by the same amount. The limits keep zero strictly
  // between them, so the height never reaches nothing.
  e->view_y_top = std::max(e->view_y_top + dy, 0.001f);
  e->view_y_bottom = std::min(e->view_y_bottom - dy, -0.001f);
  BeginViewDrag(px, py);
  if (EditorHooks().repaint) EditorHooks().repaint();
}

void PanDrag(int px, int py) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  Envelope* e = ChannelEnvelope();
  if (!e) return;
  const EnvelopeViewMap m = CurrentViewMap();
  const float dx = static_cast<float>(ed.anchor_x - px) * m.mx * 0.1f;
  // The horizontal shift is taken whole or not at all, so the visible width is kept. A view
  // already spanning 0 to maxframes cannot move sideways.
  if (e->view_x_start + dx > 0.0f && e->view_x_end + dx < static_cast<float>(maxframes)) {
    e->view_x_start += dx;
    e->view_x_end += dx;
  }
  const float dy = static_cast<float>(py - ed.anchor_y) * m.my * 0.1f;
  e->view_y_top += dy;
  e->view_y_bottom += dy;
  BeginViewDrag(px, py);
  if (EditorHooks().repaint) EditorHooks().repaint();
}

// ---- fields and commands -------------------------------------------------------

Pcontrol* CreateKeyFromFields(float x, float y) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  Envelope* e = ChannelEnvelope();
  if (!e) return nullptr;
  // The field holds frames or seconds: 2 seconds at an FPS of 25 is frame 50.
  const float f = ed.frames ? x : x * static_cast<float>(FPS);
  // Written as a negated test so that a NaN is refused too.
  if (!(f < static_cast<float>(maxframes))) return nullptr;
  Pcontrol* k = e->InsertKey(f, y);
  if (!k) return nullptr;
  ed.key = k;
  ed.key_owner = ed.channel;
  ed.part = KEY_POINT;
  AfterKeyEdit();
  // A value outside the visible range refits the whole view, which also resets any horizontal
  // zoom.
  if (y > e->view_y_top || y < e->view_y_bottom) FitEnvelopeView(e);
  return k;
}

void MoveCurrentKey(float frame) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (!ed.key || !ed.key_owner || !ed.key_owner->envelope) return;
  Envelope* e = ed.key_owner->envelope;
  // Takes frames, without the seconds conversion of CreateKeyFromFields. End keys, negative or NaN
  // frames and frames past the curve are ignored; PlaceKey then keeps the key between the ends.
  if (IsEnd(e, ed.key) || !(frame >= 0.0f) || frame > static_cast<float>(e->SampleCount())) return;
  PlaceKey(e, ed.key, frame);
  AfterKeyEdit();
}

void SetCurrentKeyValue(float value) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (!ed.key) return;
  ed.key->value = value;
  AfterKeyEdit();
}

void SetCurrentKeyType(int type) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (!ed.key || type < PCONTROL_SMOOTH || type > PCONTROL_LINEAR) return;
  ed.key->type = type;
  // A smooth key has no separate handles, so a later change to tangent starts with them joined.
  if (type == PCONTROL_SMOOTH) ed.key->brk = 0;
  AfterKeyEdit();
}

void ToggleCurrentKeyBreak() {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (!ed.key || ed.key->type != PCONTROL_TANGENT) return;
  // The slopes themselves stay as they are. After rejoining, they become equal only at the next
  // handle drag.
  ed.key->brk = ed.key->brk ? 0 : 1;
  AfterKeyEdit();
}

void DeleteCurrentKey() {
  SceneChange change;
  RemoveEditorKey();
  if (EditorHooks().refresh) EditorHooks().refresh();
}

void SetCurrentKeyTcb(float tension, float continuity, float bias) {
  SceneChange change;
  EnvelopeEditorState& ed = EnvEditor();
  if (!ed.key) return;
  ed.key->tension = tension;
  ed.key->continuity = continuity;
  ed.key->bias = bias;
  AfterKeyEdit();
}

}  // namespace cv
