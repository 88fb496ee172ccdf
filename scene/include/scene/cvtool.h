#pragma once
// The tool base class: tools are made from plug-in classes in the tools
// panel; they are not nodes and are never saved.

class Descriptor;

class CVTool {
 public:
  CVTool() = default;
  CVTool(const CVTool&) = delete;
  CVTool& operator=(const CVTool&) = delete;

  // The virtual operations, in this order.
  virtual ~CVTool();
  // Binds the tool's fields to its parameter block and fills its page.
  virtual void SetParameterBlock();
  // Runs the tool; only the tool's own parameter callback calls it.
  virtual void DoIt();

  Descriptor* descriptor = nullptr;  // set by the host right after the factory
};

// The tool chosen in the tools panel, null when none.
extern CVTool* seltool;

// Makes the current tool from a class id (0: none), as the tools panel does
// when a class is picked: the previous tool is destroyed first. Returns the
// new tool, null for none or on failure.
CVTool* SelectTool(int class_id);
// Destroys the current tool (a new scene, unloading the plug-ins).
void DestroyCurrentTool();
