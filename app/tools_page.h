#pragma once
// The tools page of the node panel: the tool class combo box and the "Tool
// options" section with the chosen tool's parameter list (the Create-array
// and Measure tools of the tools plug-in). Picking an entry makes the tool
// (scene/cvtool.h); the tool's block does the rest.

#include <QObject>

namespace cv::desktop {

class ClassComboBox;
class NodePage;

class ToolsPage final : public QObject {
  Q_OBJECT
 public:
  explicit ToolsPage(NodePage* page);
  ClassComboBox* class_combo() const { return combo_; }
  // The section shows the current tool's parameter list (none without a tool).
  void ShowTool();

 private:
  NodePage* page_;
  ClassComboBox* combo_;
};

}  // namespace cv::desktop
