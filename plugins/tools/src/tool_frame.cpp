// The tools' shared pieces.

#include "tool_frame.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace cv::tools {

// Keeps track of a picked node that may vanish, unbinds a tool's items when it ends, fills
// descriptors and reads callback values. Get walks the node list and compares addresses before it
// reads an id, so a stale pointer is never followed; ShownName and Pick both go through it.
Nodo* SourceRef::Get() {
  if (!node_) return nullptr;
  for (Nodo* n = root; n; n = n->next)
    if (n == node_ && n->id == id_ && (n->type & mask_)) return n;
  node_ = nullptr;
  return nullptr;
}

void SourceRef::Set(Nodo* node) {
  node_ = node;
  id_ = node ? node->id : 0;
}

char* SourceRef::ShownName() {
  Nodo* n = Get();
  if (!n) return nullptr;
  // Copies the whole array, which has the same size as the node's, then forces a terminator into
  // the last byte.
  std::memcpy(name_, n->name, sizeof name_);
  name_[sizeof name_ - 1] = 0;
  return name_;
}

void SourceRef::Pick() { Set(OpenSelectNodoWindow(nullptr, Get(), mask_)); }

BlockTool::~BlockTool() {
  // Clears the bound values alone; the enabled flag is passed back unchanged.
  for (const auto& item : block_.items)
    if (item->value) block_.SetItem(item->id, nullptr, item->enabled);
}

void FillToolDescriptor(Descriptor& d, int id, const char* class_name, const char* text, ParamBlock& block,
                        ParamCallback callback) {
  d.category = NT_TOOL;
  d.class_id = id;
  d.reserved = 0;
  std::snprintf(d.name, sizeof d.name, "%s", class_name);
  std::snprintf(d.description, sizeof d.description, "%s", text);
  std::snprintf(d.author, sizeof d.author, "%s", "Brevant");
  std::snprintf(d.date, sizeof d.date, "%s", "Dec  2 2003");
  d.version = 1;
  d.dialog_id = 0;
  d.dialog_proc = nullptr;
  d.param_block = &block;
  block.topic = std::string("Tool: ") + class_name;
  d.param_callback = callback;
  d.panel = nullptr;
  // Tools are not nodes: a change goes to the callback once, with no node.
  block.multi = false;
}

int32_t IntValue(const void* value, int32_t fallback) {
  // A non-null pointer must lead to an int32_t, so the caller has to match the reader to the item.
  return value ? *static_cast<const int32_t*>(value) : fallback;
}

float FloatValue(const void* value, float fallback) { return value ? *static_cast<const float*>(value) : fallback; }

}  // namespace cv::tools
