// Parameter blocks: items, binding, lookups and the way changes reach the
// callback.

#include "scene/paramblock.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "scene/node_channels.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"

namespace {

constexpr const char* kNotFound = "Error in ParamBlock: item not found";

void CopyLabel(char* dst, std::size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

// Index of the item with this id, without a message.
int QuietIndex(const ParamBlock& block, int id) {
  for (std::size_t i = 0; i < block.items.size(); ++i)
    if (block.items[i]->id == id) return static_cast<int>(i);
  return -1;
}

}  // namespace

void ItemList::Set(const char* text, int v) {
  CopyLabel(label, sizeof label, text);
  value = v;
}

ItemList* MakeItemList(std::initializer_list<std::pair<const char*, int>> entries) {
  static std::vector<std::unique_ptr<ItemList[]>> lists;
  lists.emplace_back(new ItemList[entries.size() + 1]);
  ItemList* list = lists.back().get();
  int i = 0;
  for (const auto& e : entries) list[i++].Set(e.first, e.second);
  list[i].Set("", 0);
  return list;
}

namespace {

// The blocks that show a node now (few: the standard blocks, the shown
// classes' pages, the fluid and object pages). Kept to the end: static
// blocks made before it let go of their node as the program exits.
std::vector<ParamBlock*>& ShowingBlocks() {
  static auto* blocks = new std::vector<ParamBlock*>;
  return *blocks;
}

}  // namespace

void ParamBlock::ShowNode(Nodo* node) {
  auto& showing = ShowingBlocks();
  auto at = std::find(showing.begin(), showing.end(), this);
  if (node && at == showing.end()) showing.push_back(this);
  if (!node && at != showing.end()) showing.erase(at);
  shown_ = node;
}

bool ParamBlock::Edits(const Nodo* node) const {
  if (!node) return false;
  if (node_types && !(node->type & node_types)) return false;
  // A class's page edits the nodes of that class alone: another class's
  // node has other fields behind the same item ids.
  if (class_page) return node->descriptor && node->descriptor->param_block == this;
  return true;
}

void cv::ForgetShownNode(const Nodo* node) {
  auto& showing = ShowingBlocks();
  for (std::size_t i = 0; i < showing.size();) {
    ParamBlock* block = showing[i];
    if (block->shown_node() != node) {
      ++i;
      continue;
    }
    block->ShowNode(nullptr);  // erases it
    // The items point into the node (or what it owns), which is about to be
    // freed: a panel still showing the block reads and edits nothing of it.
    if (CurrentParamEditor().block == block) CloseParamEditor();
    for (std::size_t k = 0; k < block->items.size(); ++k) {
      ParamItem& item = *block->items[k];
      if (!item.value) continue;
      item.value = nullptr;
      item.enabled = false;
      item.animated = false;
      cv::Host().RefreshParamItem(block, static_cast<int>(k));
    }
  }
}

ParamBlock::~ParamBlock() {
  ShowNode(nullptr);
  if (CurrentParamEditor().block == this) CloseParamEditor();
  // A plug-in's blocks go when its library is unloaded (a rescan).
  UndoRemoveBlock(this);
  if (list) cv::Host().DestroyParamPanel(this);
}

bool ParamBlock::AddItem(int id, const char* label, int type, float min, float max, float step) {
  ParamItem* item = new (std::nothrow) ParamItem;
  if (!item) return false;
  item->block = this;
  item->id = id;
  CopyLabel(item->label, sizeof item->label, label);
  item->type = type;
  item->min = min;
  item->max = max;
  item->step = step;
  try {
    items.emplace_back(item);
  } catch (const std::bad_alloc&) {
    delete item;
    return false;
  }
  ++count;
  return true;
}

bool ParamBlock::AddItem(int id, const char* label, int type, ItemList* choices) {
  if (!AddItem(id, label, type, 0.0f, 0.0f, 0.0f)) return false;
  items.back()->list = choices;
  return true;
}

namespace {
thread_local cv::BindingProbe* active_probe = nullptr;
}  // namespace

cv::BindingProbe::BindingProbe() : previous_(active_probe) { active_probe = this; }
cv::BindingProbe::~BindingProbe() { active_probe = previous_; }
cv::BindingProbe* cv::BindingProbe::Active() { return active_probe; }

void ParamBlock::SetItem(int id, void* value, bool enabled) {
  int index = QuietIndex(*this, id);
  if (active_probe) {
    if (index >= 0) active_probe->Note(this, index, value);
    return;
  }
  if (index < 0) {
    CVMessageBox("ParameterBlock error: Item not found in SetItem", "Corvane", kIconWarning);
    return;
  }
  ParamItem& item = *items[index];
  item.enabled = enabled;
  item.value = value;
  item.animated = value && cv::IsValueAnimated(value);
  cv::Host().RefreshParamItem(this, index);
}

void ParamBlock::SetFileItem(int id, const char* path, bool enabled) {
  SetItem(id, const_cast<char*>(path), enabled);
  if (active_probe) return;
  if (const int index = QuietIndex(*this, id); index >= 0) items[index]->file_picker = true;
}

void* ParamBlock::GetItem(int id) {
  int index = FindItem(id);
  return index < 0 ? nullptr : items[index]->value;
}

void ParamBlock::DelItem(int id) {
  int index = QuietIndex(*this, id);
  if (index < 0) return;
  const ParamEditor& editor = CurrentParamEditor();
  if (editor.block == this) CloseParamEditor();
  items.erase(items.begin() + index);
  --count;
  cv::Host().RebuildParamPanel(this);
}

void ParamBlock::SetLabel(int id, const char* label) {
  if (active_probe) return;
  int index = FindItem(id);
  if (index < 0) return;
  CopyLabel(items[index]->label, sizeof items[index]->label, label);
  cv::Host().RefreshParamItem(this, index);
}

bool ParamBlock::UpdateItemList(int id, ItemList* choices) {
  if (active_probe) return true;
  int index = QuietIndex(*this, id);
  if (index < 0) {
    CVMessage("ParameterBlock error: Item not found in UpdateItemList");
    return false;
  }
  if (items[index]->type != PIT_CHOICE) return false;
  items[index]->list = choices;
  cv::Host().RefreshParamItem(this, index);
  return true;
}

HWND ParamBlock::CreateParamBlock(HWND parent, ParamCallback cb, unsigned short placeholder) {
  // The callback first: the panel being made shows its buttons usable only
  // when a callback will take their presses.
  callback = cb;
  HWND made = cv::Host().CreateParamPanel(this, parent, placeholder);
  if (!made) return nullptr;
  list = made;
  return list;
}

int ParamBlock::FindItem(int id) {
  int index = QuietIndex(*this, id);
  if (index < 0) CVMessage("%s", kNotFound);
  return index;
}

int ParamBlock::GetItemIndex(const char* label) {
  for (std::size_t i = 0; label && i < items.size(); ++i)
    if (strcasecmp(items[i]->label, label) == 0) return static_cast<int>(i);
  CVMessage("%s", kNotFound);
  return -1;
}

int ParamBlock::IndexOfItem(const ParamItem* item) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == item) return static_cast<int>(i);
  CVMessage("%s", kNotFound);
  return -1;
}

void ParamBlock::AddTransformItems(int type) {
  // The standard items are added once; a block keeps them for its lifetime.
  if (QuietIndex(*this, cv::kTransformItemIds[0]) >= 0) return;
  static const char* const kLabels[9] = {"Position X", "Position Y", "Position Z",
                                         "Rotation X", "Rotation Y", "Rotation Z",
                                         "Scale X",    "Scale Y",    "Scale Z"};
  const float big = 3.4028235e38f;
  for (int i = 0; i < 9; ++i) AddItem(cv::kTransformItemIds[i], kLabels[i], PIT_FLOAT, -big, big, 0.1f);
  AddItem(cv::kItemLinkTo, "Link to", PIT_PICKER, 0.0f, 0.0f, 0.0f);
  AddItem(cv::kItemColor, "Color", PIT_COLOR, 0.0f, 0.0f, 0.0f);
  AddItem(cv::kItemId, "Id", PIT_INT, 1.0f, 2147483648.0f, 0.1f);
  if (type == NT_EMITTER) AddItem(cv::kItemXformParticles, "Xform particles", PIT_BOOL, 0.0f, 0.0f, 0.0f);
  if (type == NT_OBJECT) AddItem(cv::kItemLockAnimation, "Lock animation", PIT_BOOL, 0.0f, 0.0f, 0.0f);
}

namespace {

cv::NodeItemHandler node_item_handler = nullptr;

// The standard blocks' own change callback: the block binds animated items
// (the transform channels, "Lock animation"), whose values reach their nodes
// through it on every road, with a node page shown or not.
bool StandardNodeItem(int item, void* value, Nodo* node) {
  return node_item_handler ? node_item_handler(item, value, node) : true;
}

}  // namespace

void cv::SetNodeItemHandler(NodeItemHandler handler) { node_item_handler = handler; }

ParamBlock* cv::StandardParamBlock(int type) {
  // Daemons get the standard items without the type-specific ones.
  static ParamBlock daemons, objects, emitters;
  static bool built = false;
  if (!built) {
    // Every node's items are explained once in the reference.
    for (ParamBlock* b : {&daemons, &objects, &emitters}) {
      b->topic = "Every node";
      b->callback = StandardNodeItem;
    }
    daemons.node_types = NT_DAEMON;
    objects.node_types = NT_OBJECT;
    emitters.node_types = NT_EMITTER;
    daemons.AddTransformItems(0);
    objects.AddTransformItems(NT_OBJECT);
    emitters.AddTransformItems(NT_EMITTER);
    built = true;
  }
  switch (type) {
    case NT_DAEMON: return &daemons;
    case NT_OBJECT: return &objects;
    case NT_EMITTER: return &emitters;
    default: return nullptr;
  }
}
