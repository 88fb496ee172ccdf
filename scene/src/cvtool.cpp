// The tool base class and the current tool of the tools panel.

#include "scene/cvtool.h"

#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"

CVTool* seltool = nullptr;

CVTool::~CVTool() = default;
void CVTool::SetParameterBlock() {}
void CVTool::DoIt() {}

void DestroyCurrentTool() {
  CVTool* tool = seltool;
  seltool = nullptr;
  delete tool;
}

CVTool* SelectTool(int class_id) {
  DestroyCurrentTool();
  if (class_id == 0) return nullptr;
  Descriptor* descriptor = LoadedDescriptor(LoadClassDescriptor(class_id));
  // Only a tool class makes a CVTool; anything else would be taken for one.
  if (!descriptor || descriptor->category != NT_TOOL) return nullptr;
  auto* tool = static_cast<CVTool*>(descriptor->Create());
  if (!tool) return nullptr;
  seltool = tool;
  tool->descriptor = descriptor;
  tool->SetParameterBlock();
  return tool;
}
