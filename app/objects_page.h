#pragma once
// The objects page of the node panel: under the objects list its buttons
// (select all, reload, import, remove selected, remove all) and the object's
// sections "Particle interaction", "Rigid body", "Seaform", "Texture" and
// "Display", each the parameter list of its block. The blocks, their
// bindings and every command are the objects panel model's
// (objects/objects_panel.h, objects/objects_panel_blocks.h).

#include <QObject>

class QToolButton;

namespace cv::desktop {

class NodePage;

class ObjectsPage final : public QObject {
  Q_OBJECT
 public:
  explicit ObjectsPage(NodePage* page);
  QToolButton* button(const char* name) const;

 private:
  NodePage* page_;
};

}  // namespace cv::desktop
