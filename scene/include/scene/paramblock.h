#pragma once
// Parameter blocks: ordered lists of typed items, each bound to a variable of
// a node (or of the program). A block never writes a variable itself: a
// change goes to its callback, once per selected node. This is the model that
// a list panel displays; every decision of the panel (value texts, colours,
// what a click does, typed values, dragging, the wheel, undo) is made here, so
// the view only draws and forwards input.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/descriptor.h"  // ParamCallback
#include "host/host.h"

class Nodo;
class ParamBlock;

enum ParamItemType : int {
  PIT_INT = 1,
  PIT_FLOAT = 2,
  PIT_BOOL = 3,
  PIT_PICKER = 6,   // the callback picks a node or a file; also read-only texts
  PIT_CHOICE = 7,
  PIT_BUTTON = 8,
  PIT_TEXT = 10,
  PIT_SUBOBJECT = 11,
  PIT_COLOR = 12,
  PIT_DOUBLE = 13,
};

// One entry of a choice list; arrays end with an entry whose label is empty.
struct ItemList {
  char label[32];
  int32_t value;
  // Copies the label, cut to 31 characters.
  void Set(const char* text, int v);
};
// A choice list of these entries with its end marker, kept for the life of
// the program (the static blocks of the panels point into it).
ItemList* MakeItemList(std::initializer_list<std::pair<const char*, int>> entries);

struct ParamItem {
  ParamBlock* block = nullptr;
  int32_t id = 0;
  char label[256] = {};
  int32_t type = 0;
  void* value = nullptr;   // the bound variable; null until SetItem binds it
  ItemList* list = nullptr;
  HWND button = nullptr;
  float min = 0, max = 0, step = 0;
  bool enabled = true;
  bool animated = false;
  // A picker that chooses a file: its value is the path (null: none), and
  // its callback called with a path takes that path instead of asking.
  bool file_picker = false;
};

// Colours of one row as the panel draws it (0xRRGGBB).
struct ParamRowStyle {
  uint32_t label_background;
  uint32_t value_background;
  uint32_t label_text;
  uint32_t value_text;
  int state_image;   // yes/no items: 2 yes, 1 no; 0 otherwise
  bool button_row;   // types 8 and 11: a push button covers the row
};

// What a click on the value column asks the view to do.
enum class ParamClick {
  None,         // disabled item, button rows, unbound items
  Applied,      // the model applied the change (yes/no toggled, picker or colour called)
  OpenEditor,   // open the edit box over the cell with ParamEditor::text
  OpenChoices,  // open the drop-down list; current entry in ParamEditor::choice
};

class ParamBlock {
 public:
  ParamBlock() = default;
  ParamBlock(const ParamBlock&) = delete;
  ParamBlock& operator=(const ParamBlock&) = delete;
  ~ParamBlock();

  // Items (exported to the plug-ins).
  bool AddItem(int id, const char* label, int type, float min, float max, float step);
  bool AddItem(int id, const char* label, int type, ItemList* list);
  void SetItem(int id, void* value, bool enabled);
  // Binds a file picker to its path (null or empty: no file): a choice there
  // is one undo step.
  void SetFileItem(int id, const char* path, bool enabled);
  void* GetItem(int id);
  void DelItem(int id);
  void SetLabel(int id, const char* label);
  bool UpdateItemList(int id, ItemList* list);
  HWND CreateParamBlock(HWND parent, ParamCallback cb, unsigned short placeholder);

  // Lookups; -1 after the log line "Error in ParamBlock: item not found".
  int FindItem(int id);
  int GetItemIndex(const char* label);
  int IndexOfItem(const ParamItem* item);
  ParamItem* Item(int index) { return items[index].get(); }

  // The standard node items (type 2 adds "Lock animation", 4 "Xform particles").
  void AddTransformItems(int type);

  // The one way an edited value reaches the callback.
  void ApplyChange(int id, void* value);
  // Callback for each given node (once with no node without `multi`), then
  // the selected nodes' panels are refreshed and the viewports repainted.
  bool ApplyToNodes(int id, void* value, int count, Nodo** nodes);

  // ---- what the list panel decides ----
  // Text of the value column.
  std::string ValueText(int index) const;
  ParamRowStyle RowStyle(int index) const;
  // A click on the value column.
  ParamClick ClickValue(int index);
  // Text typed into the edit box, applied when the box loses the focus.
  // Returns true when a change was applied.
  bool ApplyTyped(int index, const char* text);
  // An entry chosen in the drop-down list of a choice item.
  bool ApplyChoice(int index, int entry);
  // A push button (types 8 and 11) was pressed.
  void PressButton(int index);
  // Bytes of a value of the item's kind, as the undo history keeps it: a
  // number, a choice, a yes/no or a colour by its width, a text (`value`
  // given) with its terminator; 0 for kinds no edit stores (buttons, pickers).
  std::size_t ValueWidth(int index, const void* value = nullptr) const;
  // Wheel over an item: notches > 0 up, < 0 down; each notch one step, not clamped.
  bool Wheel(int index, int notches);
  // Right-drag: begin over an item, then the cursor moved by `pixels_up`
  // (previous y minus current y) since the last call; end on release.
  bool BeginDrag(int index);
  bool DragBy(int pixels_up);
  void EndDrag();

  int32_t count = 0;
  HWND page = nullptr;
  HWND list = nullptr;
  bool multi = true;
  // Without `multi` a block may edit one thing that its panel shows now (a
  // mesh's fluid link). `edited_nodes` names it (up to two nodes) for the
  // undo history; with `multi`, it names the node the panel shows when the
  // selection does not hold it (0 nodes: the selection is edited); `show_edited` shows it again before an undo step's value
  // is applied (false when it is gone), so the step changes what it recorded.
  int (*edited_nodes)(Nodo* nodes[2]) = nullptr;
  bool (*show_edited)(Nodo* const* nodes, int count) = nullptr;
  // The kinds of node whose page these items are (NT_ bits; 0: any), and
  // whether they are one plug-in class's page (its descriptor's block): an
  // edit reaches only the selected nodes the items belong to. A page keeps
  // showing its node when the selection moves to a node of another kind or
  // to none; the edit then reaches the node shown (`ShowNode`, set by the
  // binding), never a node of another kind or class.
  uint32_t node_types = 0;
  bool class_page = false;
  // The node whose fields the items are bound to now (null: none). A node
  // being destroyed is forgotten by every block that shows it.
  void ShowNode(Nodo* node);
  Nodo* shown_node() const { return shown_; }
  // Whether an edit of these items may reach `node`.
  bool Edits(const Nodo* node) const;
  HWND toolbar = nullptr;
  void* toolbar_buttons = nullptr;
  // Items in display order; each has a stable address (animated parameters
  // keep pointers to their items).
  std::vector<std::unique_ptr<ParamItem>> items;
  ParamCallback callback = nullptr;
  // The section of the manual's parameter reference that explains these
  // items (a node class's name, "Fluid", "Mesh: Filters", ...); the context
  // help and the tooltips of the rows read their entries there.
  std::string topic;

 private:
  bool IsNumeric(int index) const;
  bool Editable(int index) const;
  bool ApplyNumber(int index, double v);
  Nodo* shown_ = nullptr;
};

// The state of the one in-place editor shared by all blocks.
struct ParamEditor {
  ParamBlock* block = nullptr;
  int index = -1;           // current item
  bool edit_open = false;   // the edit box is over the current item's value cell
  std::string text;         // its text when it opened
  int choice = -1;          // entry of the current value when the drop-down opened
  bool dragging = false;
  bool drag_moved = false;
};
const ParamEditor& CurrentParamEditor();
// Closes the editors (a row became selected elsewhere, a panel went away).
void CloseParamEditor();

// Moves the open edit box to the previous or next row (Tab / Shift+Tab).
void EditNextItem(bool previous);

namespace cv {

// Ids of the standard node items: position X, Y, Z, rotation X, Y, Z, scale
// X, Y, Z, then the others.
constexpr int kTransformItemIds[9] = {1540, 1541, 1542, 1543, 1544, 1545, 5356, 5357, 5358};
constexpr int kItemLinkTo = 159;
constexpr int kItemColor = 197;
constexpr int kItemId = 240;
constexpr int kItemXformParticles = 238;  // emitters
constexpr int kItemLockAnimation = 284;   // objects

// The static standard block of a node type (daemon, object, emitter), its
// standard items added; null for other types. Its callback passes every
// change to the node item handler.
ParamBlock* StandardParamBlock(int type);
// Every block that shows `node` lets go of it (the node is being destroyed):
// its items are unbound, so no panel reads or edits the freed node.
void ForgetShownNode(const Nodo* node);
// What a change of a standard item does to its node (the node items of the
// objects library, installed with the engine): the one handler behind the
// standard blocks, for a panel's edit and an animated value alike.
using NodeItemHandler = bool (*)(int item, void* value, Nodo* node);
void SetNodeItemHandler(NodeItemHandler handler);
// What a node's SetParameterBlock would bind, without binding it: while a
// probe lives on this thread, SetItem and SetFileItem only note the item and
// the value, SetLabel and UpdateItemList change nothing, and the nodes' own
// SetParameterBlock reach no window (no control bar, no panel hook). The
// scene reader uses it to look at every number a node's pages show.
class BindingProbe {
 public:
  struct Bound {
    ParamBlock* block;
    int index;
    void* value;
  };
  BindingProbe();
  ~BindingProbe();
  BindingProbe(const BindingProbe&) = delete;
  BindingProbe& operator=(const BindingProbe&) = delete;
  // The probe of this thread, null when none.
  static BindingProbe* Active();
  void Note(ParamBlock* block, int index, void* value) { bound_.push_back({block, index, value}); }
  const std::vector<Bound>& bound() const { return bound_; }

 private:
  std::vector<Bound> bound_;
  BindingProbe* previous_;
};

}  // namespace cv
