#pragma once
// The meshes page of the node panel: the tree of the meshes with their
// linked fluids, the page's buttons (new, delete, insert fluids, build the
// frame's meshes, the mesh build switch), the tree's context menus, and the
// two stacks of sections: the current mesh's ("Mesh" ... "Display") or the
// current fluid link's ("Field", "Noise", "Deform"). Every decision, and the
// refusal of edits while a build holds the mesh, is the mesh panel model's
// (meshing/mesh_panel.h).

#include <QObject>

class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace cv::desktop {

class NodePage;

class MeshesPage final : public QObject {
  Q_OBJECT
 public:
  explicit MeshesPage(NodePage* page);

  QTreeWidget* tree() const { return tree_; }
  QToolButton* button(int command) const;
  // Runs a command of the page or the tree as the buttons and menus do.
  void Command(int command);
  // The tree and the stacks again from the model.
  void Refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Clicked(QTreeWidgetItem* item, bool on_icon);
  void Renamed(QTreeWidgetItem* item);
  void ContextMenu(const QPoint& pos);

  NodePage* page_;
  QTreeWidget* tree_;
  QWidget* tree_viewport_;
  int first_link_section_ = 0;
  bool filling_ = false;
};

}  // namespace cv::desktop
