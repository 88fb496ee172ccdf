#pragma once
// What the two tool classes share: their static descriptors, the current
// tool their change callbacks act on, and the node a tool works from.

#include <cstdint>
#include <limits>
#include <new>

#include "scene/cvtool.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"

namespace cv::tools {

// Item limits of a number or text item that accepts anything.
constexpr float kAnyMin = -std::numeric_limits<float>::max();
constexpr float kAnyMax = std::numeric_limits<float>::max();

// Both tools pick their node with this item.
constexpr int kItemSelectSource = 108;

// The node a tool works from. The scene does not tell tools about deleted
// nodes, so the node is trusted only while it is still in the node list
// under the same id, and the picker shows a copy of its name rather than
// the node's own text.
class SourceRef {
 public:
  explicit SourceRef(int mask) : mask_(mask) {}
  // The node, or null when none was picked or it has left the scene.
  Nodo* Get();
  void Set(Nodo* node);
  // The text item 108 shows; null when there is no source.
  char* ShownName();
  // Opens the node picker on the current source; picking None clears it.
  void Pick();

 private:
  int mask_;
  Nodo* node_ = nullptr;
  uint32_t id_ = 0;
  char name_[sizeof Nodo::name] = {};
};

// A tool whose items are bound into its class's static parameter block.
class BlockTool : public CVTool {
 public:
  explicit BlockTool(ParamBlock& block) : block_(block) {}
  // The block outlives the tool: its items must not keep pointing into it.
  ~BlockTool() override;

 protected:
  ParamBlock& block_;
};

void FillToolDescriptor(Descriptor& d, int id, const char* class_name, const char* text, ParamBlock& block,
                        ParamCallback callback);

// One static descriptor per tool class.
template <class Tool>
class ToolDescriptor : public Descriptor {
 public:
  ToolDescriptor(int id, const char* class_name, const char* text, ParamBlock& block, ParamCallback callback) {
    FillToolDescriptor(*this, id, class_name, text, block, callback);
  }
  void* Create() override { return static_cast<CVTool*>(new (std::nothrow) Tool); }
};

// The host's current tool when it is one of this class, else null.
template <class Tool>
Tool* CurrentTool(const Descriptor& d) {
  return seltool && seltool->descriptor == &d ? static_cast<Tool*>(seltool) : nullptr;
}

// A tool class's change callback: the change goes to the host's current
// tool, whose items are then bound again so that labels, enabled states and
// shown texts follow it.
template <class Tool>
bool ChangeCurrentTool(const Descriptor& d, int id, const void* value) {
  Tool* tool = CurrentTool<Tool>(d);
  if (!tool) return false;
  tool->Change(id, value);
  tool->SetParameterBlock();
  return true;
}

// The int or float behind a callback's value pointer; `fallback` for none.
int32_t IntValue(const void* value, int32_t fallback);
float FloatValue(const void* value, float fallback);

Descriptor& CreateArrayDescriptor();
Descriptor& MeasureDescriptor();

}  // namespace cv::tools
