#pragma once

// Animated parameters. An ANIFloat is bound to the address of the variable it
// drives (int, float, bool or double) and takes its value from an envelope,
// an expression or a texture. All records live in one global list, newest
// first, and are found by the variable's address.

#include <cstdint>

#include "host/host.h"
#include "scene/envelope.h"
#include "scene/expression.h"

class Nodo;
class ParamBlock;
struct ParamItem;

// Value types: the parameter item type codes.
enum AniValueType : int32_t { ANI_INT = 1, ANI_FLOAT = 2, ANI_BOOL = 3, ANI_DOUBLE = 13 };

class ANIFloat {
 public:
  ANIFloat() = default;
  ANIFloat(const ANIFloat&) = delete;
  ANIFloat& operator=(const ANIFloat&) = delete;
  ~ANIFloat();

  // Gives the record a flat envelope over the frames 0..maxframes holding
  // the current value (no-op while a run is active); with `open_editor` the
  // envelope editor opens on it.
  void Animate(bool open_editor);
  // Drops the envelope, the expression and the texture; value goes back to
  // the initial value (the variable is not written).
  void Clear();
  // Takes value, initial value, name and a deep copy of the envelope (when
  // the source has one) from `source`; binding and expression stay.
  void Copy(ANIFloat* source);
  // The envelope's value at `time` seconds, looped, as a step curve for bool.
  float GetValue(float time) const;
  // Re-samples the envelope for display (step curve for bool).
  void Resample();
  // Value of the texture at (u, v): texture min .. max over texel 0 .. 255.
  float GetTextureValue(float u, float v) const;
  // Adapts the envelope to the current last frame.
  void UpdateMaxFrames();
  // The record's block in the current chunk file.
  void Save() const;
  // Reads the block written by Save; false on a damaged block.
  bool Load();

  bool HasExpression() const { return expression.next != nullptr; }
  ExprTerm* FirstTerm() const { return expression.next; }
  // The variable's current value as a float, read by the value type.
  float ReadVariable() const;

  float value = 0.0f;
  float initial_value = 0.0f;
  char name[256] = {};
  Envelope* envelope = nullptr;
  float max = 0.0f;
  float min = 0.0f;
  // Unique among the records of the process; the saved form of references
  // from expression terms to this record.
  uint32_t key = 0;
  Nodo* owner = nullptr;
  ParamItem* item = nullptr;
  int32_t item_id = 0;
  // The curve of one of several elements the item shows in turn (a layer of
  // a stack): the item's callback writes whichever element the page shows,
  // so the value goes straight into this record's own variable.
  bool writes_own_variable = false;
  uint8_t shown = 0;
  void* variable = nullptr;
  int32_t value_type = ANI_FLOAT;
  ExprTerm expression;  // head: its next is the first term
  uint8_t texture_allowed = 0;
  Nodo* texture_node = nullptr;
  float texture_min = 0.0f;
  float texture_max = 1.0f;
  ANIFloat* next = nullptr;
};

namespace cv {
// Whether the item change under way on this thread is a curve's value (an
// animated item set at a step or a frame shown) rather than an edit.
bool ApplyingCurveValue();
}  // namespace cv

// ---- the global list ----
ANIFloat* CreateANI(Nodo* owner, void* variable, int value_type, const char* name, float min, float max);
// Bound to a parameter item: name, type and range from the item. Null when
// the block has no such item.
ANIFloat* CreateANI(Nodo* owner, ParamBlock* block, int item_id, void* variable);
// The newest record bound to `variable`, else null.
ANIFloat* FindANI(void* variable);
ANIFloat* FindANIByKey(uint32_t key);
ANIFloat* FindANIByItem(Nodo* owner, int item_id);
bool IsANIAnimated(void* variable);
// The first record of the list (the newest), for walking with `next`.
ANIFloat* FirstANI();
// Unlinks and frees the record with its envelope and expression; terms of
// other records that read it lose their source.
void RemANI(ANIFloat* record);
// Removes every record of `owner`; texture bindings to it are cleared.
void RemNodeANI(Nodo* owner);
// The record leaves the list as RemANI takes it (terms that read it lose
// their source, the curve editor lets go of it) but lives on, with its key,
// for AttachANI to put back; the caller owns it meanwhile (RemANI of a
// record put back frees it).
void DetachANI(ANIFloat* record);
void AttachANI(ANIFloat* record);
void RemAllANI();

// ---- keys by parameter address (f = frame) ----
void AddKeyANI(int f, void* variable);
void SetKeyANI(int f, void* value, ANIFloat* record);
void SetKeyANIByItem(int f, Nodo* owner, int item_id, void* value);
void DelKeyANI(int f, void* variable);
// A value set by hand on a keyed parameter stays as its key at frame f: the
// key there takes the variable's current value, or is made when there is
// none. False when the record has no curve or no key can sit at f (it lies
// past the curve's last key).
bool KeepValueAsKey(int f, ANIFloat* record);
// Next (forward) or previous key time over the node's nine transform
// channels, relative to the current frame; -1 when there is none.
int NextKeyFrame(Nodo* node, bool forward);

// Reads a dialog's number field into an animated parameter: the text (at
// most 9 characters) is limited to the record's own min and max under the
// range rule; each store first keeps the current value as the previous one
// (`initial_value`), so an entry within the limits leaves the old value
// there, while a clamped entry leaves the limit in both. A text that is not
// a number shows the current value again and changes nothing.
void DameANIFloat(HWND dialog, int control, ANIFloat* record);

// Evaluates every record at `time` seconds and writes the variables.
void UpdateAllANI(float time);
// UpdateAllANI for the records of the nodes whose type is in `node_types`
// alone, evaluated as it evaluates them (expressions at the clock's time).
void UpdateAllANIOfType(uint32_t node_types, float time);
// UpdateAllANI but for the records `left_out` names.
void UpdateAllANIBut(float time, bool (*left_out)(const ANIFloat*));
// The same for the records of the nodes whose type is in `node_types` (a
// mask of NodoType bits); their expressions are evaluated at `time` too.
void UpdateNodeTypeANI(uint32_t node_types, float time);

namespace cv {

// A loaded texture image: 3 bytes a pixel, rows of `width` pixels.
struct TextureImage {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};
// Provided by the object nodes: fills `image` and returns true when `node`
// holds a loaded texture image.
using TextureSource = bool (*)(Nodo* node, TextureImage* image);
void SetTextureSource(TextureSource source);
bool GetTextureImage(Nodo* node, TextureImage* image);

}  // namespace cv
