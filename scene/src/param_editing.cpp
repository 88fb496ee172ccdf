// How a parameter panel turns user input into changes: value texts and row
// colours, clicks, typed values, choices, buttons, the wheel and right-drag,
// and the undo steps around every numeric change.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/scene_modified.h"
#include "scene/node_channels.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "host/numfields.h"
#include "host/scene_lock.h"

namespace {

ParamEditor g_editor;

// A numeric value in the width of its item's variable.
union NumberValue {
  int32_t i;
  float f;
  double d;
};

bool IsNumericType(int type) { return type == PIT_INT || type == PIT_FLOAT || type == PIT_DOUBLE; }
// Kinds of item an animated parameter can stand behind.
bool HasChannel(int type) { return IsNumericType(type) || type == PIT_BOOL; }

double ReadNumber(const ParamItem& item) {
  switch (item.type) {
    case PIT_INT: return *static_cast<const int32_t*>(item.value);
    case PIT_FLOAT: return *static_cast<const float*>(item.value);
    default: return *static_cast<const double*>(item.value);
  }
}

// An integer item's value from a double: fractions cut toward zero, values
// beyond the int32 range held at its ends (a drag clamped to a bound such as
// 2147483648 must not wrap to a negative number).
int32_t ToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

NumberValue MakeNumber(int type, double v) {
  NumberValue n{};
  if (type == PIT_INT)
    n.i = ToInt32(v);
  else if (type == PIT_FLOAT)
    n.f = static_cast<float>(v);
  else
    n.d = v;
  return n;
}

// Nodes a change applies to: the selection for a multi-node block.
void ChangeTargets(const ParamBlock& block, int* count, Nodo*** nodes) {
  if (block.edited_nodes) {
    static thread_local Nodo* edited[2];
    const int n = block.edited_nodes(edited);
    // A multi block names nodes only where its page shows one the
    // selection does not hold.
    if (!block.multi || n > 0) {
      *count = n;
      *nodes = edited;
      return;
    }
  }
  if (!block.multi) {
    *count = 0;
    *nodes = nullptr;
    return;
  }
  // The selected nodes the items belong to; with none selected, the node
  // the page shows (a page stays on its node while another kind is picked).
  static thread_local std::vector<Nodo*> targets;
  targets.clear();
  for (int i = 0; i < mulnodo_count; ++i)
    if (block.Edits(mulnodo[i])) targets.push_back(mulnodo[i]);
  if (targets.empty() && block.Edits(block.shown_node())) targets.push_back(block.shown_node());
  *count = static_cast<int>(targets.size());
  *nodes = targets.data();
}

bool IsRunActive() {
  auto run_active = cv::NodeHooks().run_active;
  return run_active && run_active();
}

int ChoiceCount(const ItemList* list) {
  int n = 0;
  while (list && list[n].label[0]) ++n;
  return n;
}

int ChoiceOf(const ParamItem& item) {
  if (!item.value || !item.list) return -1;
  int32_t v = *static_cast<const int32_t*>(item.value);
  for (int i = 0, n = ChoiceCount(item.list); i < n; ++i)
    if (item.list[i].value == v) return i;
  return -1;
}

uint32_t Rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

uint32_t ColorOf(const Vector& c) {
  auto channel = [](float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return static_cast<int>(f * 255.0f + 0.5f);
  };
  return Rgb(channel(c.x), channel(c.y), channel(c.z));
}

bool IsShadedLabel(const char* label) {
  static const char* const kShaded[] = {"Position X", "Position Y", "Position Z", "Scale X",   "Scale Y",
                                        "Scale Z",    "Velocity X", "Velocity Y", "Velocity Z"};
  for (const char* s : kShaded)
    if (std::strcmp(label, s) == 0) return true;
  return false;
}

// The text the edit box opens with: the cell's text, except that an empty
// text item starts empty rather than with its "void" mark, which leaving the
// box would otherwise store as the new text.
std::string EditorText(const ParamBlock& block, int index) {
  const ParamItem& item = *block.items[index];
  if (item.type == PIT_TEXT && item.value) return static_cast<const char*>(item.value);
  return block.ValueText(index);
}

// The bound variable's bytes of an item recorded once its callbacks stored
// the value; empty for numbers (recorded around the change) and for kinds
// no edit stores.
std::vector<uint8_t> StoredBytes(const ParamBlock& block, int index) {
  const ParamItem& item = *block.items[index];
  if (item.file_picker && !item.value) return {0};  // no file: the empty path
  if (!item.value || IsNumericType(item.type)) return {};
  const std::size_t width = block.ValueWidth(index, item.value);
  const auto* bytes = static_cast<const uint8_t*>(item.value);
  return std::vector<uint8_t>(bytes, bytes + width);
}

}  // namespace

const ParamEditor& CurrentParamEditor() { return g_editor; }

void CloseParamEditor() { g_editor = ParamEditor{}; }

std::size_t ParamBlock::ValueWidth(int index, const void* value) const {
  if (index < 0 || index >= static_cast<int>(items.size())) return 0;
  switch (items[index]->type) {
    case PIT_INT:
    case PIT_CHOICE: return sizeof(int32_t);
    case PIT_FLOAT: return sizeof(float);
    case PIT_DOUBLE: return sizeof(double);
    case PIT_BOOL: return sizeof(bool);
    case PIT_COLOR: return sizeof(Vector);
    case PIT_TEXT: return value ? std::strlen(static_cast<const char*>(value)) + 1 : 0;
    case PIT_PICKER:
      return items[index]->file_picker && value ? std::strlen(static_cast<const char*>(value)) + 1 : 0;
    default: return 0;
  }
}

bool ParamBlock::IsNumeric(int index) const { return IsNumericType(items[index]->type); }

// Without a callback the panel is read-only; a disabled item cannot be edited.
bool ParamBlock::Editable(int index) const { return callback && items[index]->enabled; }

// Every change of a parameter holds the scene lock: the viewports never draw
// a node while its callback changes it. A callback that asks for something
// (a file, a node, a colour) lets go for the dialog's length.
void ParamBlock::ApplyChange(int id, void* value) {
  if (!callback) return;
  cv::SceneChange change;
  int index = FindItem(id);
  if (index < 0) return;
  const ParamItem& item = *items[index];
  bool numeric = IsNumeric(index) && item.value;

  int count;
  Nodo** nodes;
  ChangeTargets(*this, &count, &nodes);
  if (multi && count == 0) return;  // no node of the page's kind to edit
  bool dragging = g_editor.dragging && g_editor.block == this && g_editor.index == index;

  // A value set by hand on a keyed parameter stays as its key at this frame
  // (the next frame would otherwise take it back from the curve); where an
  // expression or a running simulation sets it, it is refused with a word.
  cv::HandKeys keys;
  if (HasChannel(item.type) && value) {
    std::vector<Nodo*> targets(nodes, nodes + count);
    if (!multi) targets.assign(1, nullptr);
    for (Nodo* node : targets) {
      ANIFloat* channel = cv::ItemChannel(*this, index, node);
      if (const char* why = cv::HandValueRefusal(channel)) {
        CVMessage("\\W%s %s; the value stays", item.label, why);
        return;
      }
      keys.Track(channel);
    }
  }

  if (numeric && !dragging) {
    NumberValue old = MakeNumber(item.type, ReadNumber(item));
    UndoParamStep(false, count, nodes, this, id, &old);
  }
  // Choices, yes/no, colours and texts are one step each too: the variable
  // as it was, and as the callbacks left it (a colour chooser cancelled
  // leaves no step).
  const std::vector<uint8_t> stored_before = numeric ? std::vector<uint8_t>() : StoredBytes(*this, index);

  // A picker that names nodes keeps no value of its own: each node's
  // callback asks the node dialog, and what it held and what was chosen is
  // the step.
  const bool names_nodes = item.type == PIT_PICKER && !item.file_picker;
  std::vector<Nodo*> picked_for;
  std::vector<cv::NodePick> picks;
  auto pick_for = [&](Nodo* node) {
    if (!names_nodes) {
      callback(id, value, node);
      return;
    }
    cv::NodePickRecord record;
    cv::NodePlace before;
    cv::TakeNodePlace(node, before);
    callback(id, value, node);
    // The same choice again is no change, unless it set an object afloat
    // again (one whose floating was switched off since).
    const auto& afloat = record.pick().afloat;
    const bool made_afloat = std::any_of(afloat.begin(), afloat.end(), [](const cv::NodeAfloat& a) { return a.made; });
    if (!record.asked() || (record.pick().before == record.pick().after && !made_afloat)) return;
    cv::NodePick pick = record.pick();
    cv::KeepPickPlace(node, before, pick);
    if (node) picked_for.push_back(node);
    picks.push_back(std::move(pick));
  };
  if (multi) {
    // The callback may change the selection: walk a copy.
    std::vector<Nodo*> targets(nodes, nodes + count);
    for (Nodo* node : targets) pick_for(node);
    keys.Keep(item.label);
    SetSelParamBlocks();
    ForceGLView();
  } else {
    pick_for(nullptr);
    keys.Keep(item.label);
    if (!picks.empty()) {
      ChangeTargets(*this, &count, &nodes);
      picked_for.assign(nodes, nodes + count);
    }
  }
  if (!picks.empty()) {
    cv::Host().UndoNodePick(this, id, picked_for, picks);
    return;
  }
  // The history keeps the keys with the value, once it holds the step.
  auto record_keys = [&] {
    for (const cv::HandKeys::Changed& c : keys.changed()) cv::Host().UndoParamCurve(this, id, c.record, c.before);
  };

  if (!numeric) {
    if (stored_before.empty()) return;
    index = FindItem(id);
    const std::vector<uint8_t> stored_after = index < 0 ? std::vector<uint8_t>() : StoredBytes(*this, index);
    if (stored_after.empty() || stored_after == stored_before) return;
    ChangeTargets(*this, &count, &nodes);
    UndoParamStep(false, count, nodes, this, id, const_cast<uint8_t*>(stored_before.data()));
    UndoParamStep(true, count, nodes, this, id, const_cast<uint8_t*>(stored_after.data()));
    record_keys();
    return;
  }
  if (dragging && g_editor.drag_moved) {
    cv::Host().UndoParamDragValue(value);
  } else {
    // Completes the step (the first move of a drag completes the one its start opened).
    ChangeTargets(*this, &count, &nodes);
    UndoParamStep(true, count, nodes, this, id, value);
  }
  record_keys();
}

bool ParamBlock::ApplyToNodes(int id, void* value, int n, Nodo** nodes) {
  if (!callback) return false;
  cv::SceneChange change;
  if (!multi) {
    if (show_edited && n > 0 && !show_edited(nodes, n)) return false;
    return callback(id, value, nullptr);
  }
  for (int i = 0; i < n; ++i) callback(id, value, nodes[i]);
  SetSelParamBlocks();
  ForceGLView();
  return true;
}

std::string ParamBlock::ValueText(int index) const {
  const ParamItem& item = *items[index];
  if (!item.value) return "-";
  // A push button covers the row and shows the label itself.
  if (item.type == PIT_BUTTON || item.type == PIT_SUBOBJECT) return "";
  if (item.type == PIT_COLOR) return "";  // the cell is painted in the colour
  char text[64];
  switch (item.type) {
    case PIT_INT:
      std::snprintf(text, sizeof text, "%d", *static_cast<const int32_t*>(item.value));
      return text;
    case PIT_FLOAT: return FormatFloat(*static_cast<const float*>(item.value), text);
    case PIT_DOUBLE: return FormatFloat(static_cast<float>(*static_cast<const double*>(item.value)), text);
    case PIT_BOOL: return *static_cast<const bool*>(item.value) ? "Yes" : "No";
    case PIT_PICKER:
    case PIT_TEXT: {
      const char* s = static_cast<const char*>(item.value);
      return s[0] ? s : "void";
    }
    case PIT_CHOICE: {
      int choice = ChoiceOf(item);
      return choice < 0 ? "" : item.list[choice].label;
    }
    default: return "";
  }
}

ParamRowStyle ParamBlock::RowStyle(int index) const {
  const ParamItem& item = *items[index];
  const uint32_t grey_text = Rgb(110, 110, 110);
  ParamRowStyle style{};
  style.label_background = Rgb(197, 197, 197);
  style.value_background = Rgb(255, 255, 255);
  style.label_text = item.enabled ? 0 : grey_text;
  style.value_text = style.label_text;
  style.button_row = item.type == PIT_BUTTON || item.type == PIT_SUBOBJECT;
  if (style.button_row) style.value_background = style.label_background;

  if (item.type == PIT_BOOL && item.value) style.state_image = *static_cast<const bool*>(item.value) ? 2 : 1;
  if (item.type == PIT_PICKER && item.value && !static_cast<const char*>(item.value)[0])
    style.value_text = Rgb(255, 0, 0);

  if (item.type == PIT_COLOR && item.value) {
    style.value_background = ColorOf(*static_cast<const Vector*>(item.value));
  } else if (item.animated) {
    bool key_here = item.value && cv::ValueHasKeyAtCurrentFrame(item.value) && !IsRunActive();
    style.value_background = key_here ? Rgb(255, 150, 150) : Rgb(255, 200, 100);
  } else if (IsShadedLabel(item.label)) {
    style.value_background = Rgb(230, 230, 230);
  }
  return style;
}

ParamClick ParamBlock::ClickValue(int index) {
  ParamItem& item = *items[index];
  if (!Editable(index)) return ParamClick::None;
  switch (item.type) {
    case PIT_BOOL: {
      if (!item.value) return ParamClick::None;
      bool toggled = !*static_cast<const bool*>(item.value);
      ApplyChange(item.id, &toggled);
      return ParamClick::Applied;
    }
    case PIT_PICKER:
    case PIT_COLOR: ApplyChange(item.id, nullptr); return ParamClick::Applied;
    case PIT_INT:
    case PIT_FLOAT:
    case PIT_TEXT:
    case PIT_DOUBLE:
      g_editor = ParamEditor{};
      g_editor.block = this;
      g_editor.index = index;
      g_editor.edit_open = true;
      g_editor.text = EditorText(*this, index);
      return ParamClick::OpenEditor;
    case PIT_CHOICE:
      g_editor = ParamEditor{};
      g_editor.block = this;
      g_editor.index = index;
      g_editor.choice = ChoiceOf(item);
      return ParamClick::OpenChoices;
    default: return ParamClick::None;
  }
}

bool ParamBlock::ApplyNumber(int index, double v) {
  const ParamItem& item = *items[index];
  NumberValue n = MakeNumber(item.type, v);
  ApplyChange(item.id, &n);
  return true;
}

bool ParamBlock::ApplyTyped(int index, const char* text) {
  ParamItem& item = *items[index];
  if (!Editable(index) || !text) return false;
  switch (item.type) {
    case PIT_TEXT: {
      std::string typed(text);
      ApplyChange(item.id, typed.data());
      return true;
    }
    case PIT_PICKER:
    case PIT_COLOR: ApplyChange(item.id, nullptr); return true;
    case PIT_INT:
    case PIT_FLOAT:
    case PIT_DOUBLE: break;
    default: return false;
  }
  if (!item.value) return false;
  double v = 0;
  bool read;
  if (item.type == PIT_INT) {
    // A whole number a 32-bit item holds ("1e39" is refused, not cut).
    long long i = 0;
    read = cv::ParseWholeNumber(text, &i);
    v = static_cast<double>(i);
  } else {
    read = cv::ParseNumber(text, &v);
    if (item.type == PIT_FLOAT) v = static_cast<float>(v);
  }
  // "nan", "inf" and numbers beyond a float are no values a scene can hold;
  // like any text that is not a number they leave the value as it was.
  if (!read || !cv::FiniteFloat(v)) {
    if (cv::OutOfRangeNumber(text))
      CVMessage("\\W%s: %s is out of range; the value stays", item.label, text);
    else
      CVMessage("\\W%s: \"%s\" is not a number; the value stays", item.label, text);
    return false;
  }
  if (v == ReadNumber(item)) return false;
  if (!cv::WithinRange(v, item.min, item.max)) {
    const bool below = item.min != cv::kNoBound && v < item.min;
    CVMessage("\\W%s: %g is %s %g; the value stays", item.label, v, below ? "below" : "above",
              static_cast<double>(below ? item.min : item.max));
    return false;
  }
  return ApplyNumber(index, v);
}

bool ParamBlock::ApplyChoice(int index, int entry) {
  ParamItem& item = *items[index];
  bool ok = Editable(index) && item.type == PIT_CHOICE && entry >= 0 && entry < ChoiceCount(item.list);
  if (ok) {
    int32_t v = item.list[entry].value;
    ApplyChange(item.id, &v);
  }
  CloseParamEditor();
  return ok;
}

void ParamBlock::PressButton(int index) {
  const ParamItem& item = *items[index];
  if (Editable(index) && (item.type == PIT_BUTTON || item.type == PIT_SUBOBJECT)) ApplyChange(item.id, nullptr);
}

bool ParamBlock::Wheel(int index, int notches) {
  const ParamItem& item = *items[index];
  if (!Editable(index) || !IsNumeric(index) || !item.value || notches == 0) return false;
  return ApplyNumber(index, ReadNumber(item) + notches * static_cast<double>(item.step));
}

bool ParamBlock::BeginDrag(int index) {
  const ParamItem& item = *items[index];
  if (!Editable(index) || !IsNumeric(index) || !item.value) return false;
  // Said once here, not at every move of a drag that could change nothing.
  int count;
  Nodo** nodes;
  ChangeTargets(*this, &count, &nodes);
  if (const char* why = cv::HandValueRefusal(cv::ItemChannel(*this, index, multi && count > 0 ? nodes[0] : nullptr))) {
    CVMessage("\\W%s %s; the value stays", item.label, why);
    return false;
  }
  g_editor = ParamEditor{};
  g_editor.block = this;
  g_editor.index = index;
  g_editor.dragging = true;
  return true;
}

bool ParamBlock::DragBy(int pixels_up) {
  if (!g_editor.dragging || g_editor.block != this || pixels_up == 0) return false;
  const ParamItem& item = *items[g_editor.index];
  if (!g_editor.drag_moved) {
    // The drag is one undo step: its old value before the first move (the
    // first change completes it), its new value following the drag. A drag
    // that never moves leaves no step behind, not even a half one.
    int count;
    Nodo** nodes;
    ChangeTargets(*this, &count, &nodes);
    NumberValue old = MakeNumber(item.type, ReadNumber(item));
    UndoParamStep(false, count, nodes, this, item.id, &old);
  }
  double v = ReadNumber(item) + pixels_up * static_cast<double>(item.step);
  v = cv::ClampToRange(v, item.min, item.max);
  ApplyNumber(g_editor.index, v);
  g_editor.drag_moved = true;
  return true;
}

void ParamBlock::EndDrag() {
  if (g_editor.block == this && g_editor.dragging) CloseParamEditor();
}

void EditNextItem(bool previous) {
  if (!g_editor.edit_open || !g_editor.block) return;
  ParamBlock* block = g_editor.block;
  int next = g_editor.index + (previous ? -1 : 1);
  if (next < 0 || next >= static_cast<int>(block->items.size())) return;
  g_editor.index = next;
  const ParamItem& item = *block->items[next];
  bool editable = item.enabled && (IsNumericType(item.type) || item.type == PIT_TEXT);
  g_editor.edit_open = editable;
  g_editor.text = editable ? EditorText(*block, next) : std::string();
}
