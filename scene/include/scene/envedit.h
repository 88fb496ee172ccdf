#pragma once

// The envelope editor's model: which channel and key are current, the view
// mapping between pixels and (frame, value), and every edit that a click, a
// drag, a field or a menu command makes on the curves. The window only draws
// this state and forwards its input here. Every edit holds the scene's
// change lock: a run evaluates the same curves at every step.

#include "scene/anifloat.h"

namespace cv {

// The editor window registers these; each may stay null.
// Who sets it: the desktop program open, refresh, repaint, hide, clear_tree, redraw_item, record_deleted.
struct EnvelopeEditorHooks {
  void (*open)(ANIFloat* record) = nullptr;        // show the window on the record
  void (*refresh)() = nullptr;                     // refill the pages
  void (*repaint)() = nullptr;                     // redraw the curves when visible
  void (*hide)() = nullptr;                        // hide the window
  void (*clear_tree)() = nullptr;                  // empty the channel tree
  void (*redraw_item)(ParamItem* item) = nullptr;  // redraw an item in its panel
  // A record is being deleted: the window lets go of whatever names it.
  void (*record_deleted)(ANIFloat* record) = nullptr;
};
EnvelopeEditorHooks& EditorHooks();

// What a pick hit on a key.
enum KeyPart { KEY_POINT = 0, KEY_HANDLE_IN = 1, KEY_HANDLE_OUT = 2 };

struct EnvelopeEditorState {
  ANIFloat* channel = nullptr;    // the current channel: its envelope gives the view
  Pcontrol* key = nullptr;        // the current (picked) key
  ANIFloat* key_owner = nullptr;  // the record whose envelope holds it
  int part = KEY_POINT;
  ExprTerm* term = nullptr;       // the expression page's current term
  bool grid = true;
  bool frames = false;            // times in frames (else seconds)
  int width = 400;                // curve view size in pixels
  int height = 200;
  bool banding = false;           // a zoom rectangle is being dragged
  int anchor_x = 0, anchor_y = 0; // where a drag started (pixels)
};
EnvelopeEditorState& EnvEditor();
// Called for every key that is freed: when it is the current key, the editor
// has no current key any more (so no edit writes through a freed key).
void ForgetEditorKey(const Pcontrol* key);

// A record whose envelope was only looked at: exactly two keys both holding
// the initial value, no expression, no texture.
bool IsUntouched(const ANIFloat* record);
// Opens the editor on `record`: an untouched previous channel is cleared, the
// record is shown and becomes current, its first term current, no key.
void OpenEnvelopeEditor(ANIFloat* record);
// Closing: an untouched current channel is cleared and no longer shown.
void CloseEnvelopeEditor();
// Fits the view to the curve (and the sound curve) over frames 0..maxframes.
void FitEnvelopeView(Envelope* envelope);
// The colour of a new curve, chosen from the parameter's name.
Vector CurveColor(const char* name);

// The view of the current channel's envelope with a 10-pixel margin on each
// side in x (and the value scale my for 10 pixels).
struct EnvelopeViewMap {
  float x_start, x_end, y_top, y_bottom;
  float mx, my;
  int width, height;
  float Frame(float px) const;
  float Value(float py) const;
  float PixelX(float frame) const;
  float PixelY(float value) const;
};
// Null-safe: without a current channel the map is that of frames 0..1.
EnvelopeViewMap CurrentViewMap();

// Value step of the horizontal grid lines for a view from `bottom` to `top`.
float GridStep(float top, float bottom);

// ---- mouse ----
// The first key (or tangent handle of a tangent key) within 8 pixels of the
// point, over the shown records in list order; sets key, owner and part.
bool PickKey(int px, int py);
// Left button down. Ctrl: a key at the rounded frame (below the curve's frame
// count) and the cursor's value, clamped to the record's range, whole for
// yes/no records. Shift: the picked key is deleted, or a zoom rectangle
// starts. Otherwise: the picked key becomes current.
void LeftDown(int px, int py, bool ctrl, bool shift);
// Left drag: the current key (or its handle) follows the cursor.
void LeftDrag(int px, int py, bool shift);
// Left button up: a zoom rectangle drawn right and down becomes the view.
void LeftUp(int px, int py);
// Right drag zooms, middle drag pans, relative to the drag anchor.
void BeginViewDrag(int px, int py);
void ZoomDrag(int px, int py);
void PanDrag(int px, int py);

// ---- fields and commands ----
// "Create key": a key at `x` (seconds, or frames with the frames switch) and
// `y`; nothing at or beyond the last frame. Returns the new current key.
Pcontrol* CreateKeyFromFields(float x, float y);
// Leaving the X field: the current key (not the first or last) moves to
// `frame` (not beyond the curve's frame count), passing neighbours as needed.
void MoveCurrentKey(float frame);
// Leaving the Y field: the current key's value, not clamped.
void SetCurrentKeyValue(float value);
// The key-type menu on the current key.
void SetCurrentKeyType(int type);
void ToggleCurrentKeyBreak();
void DeleteCurrentKey();
// "Spline controls": tension, continuity and bias, not clamped.
void SetCurrentKeyTcb(float tension, float continuity, float bias);

}  // namespace cv
