#pragma once
// "Scene tree": every emitter (then every object) with the nodes it links,
// beside a list of every emitter, daemon and object. Nodes selected in the
// list are linked by dragging them onto a tree item (to that item's root
// node) or with the ADD buttons; the Delete key or the "Remove item" menu on
// a link unlinks it; "Clean ALL >>" drops every link. Linking goes through
// the nodes' own rules (no node links itself, no duplicates, daemons only
// where they can act).

#include <QDialog>

#include <vector>

class Nodo;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace cv::desktop {

class SceneTreeDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit SceneTreeDialog(QWidget* parent = nullptr);

  QTreeWidget* tree() const { return tree_; }
  QListWidget* list() const { return list_; }
  // The whole tree again from the links.
  void Rebuild();
  // The root item of a node, null when none.
  QTreeWidgetItem* RootOf(const Nodo* node) const;
  // The list's selected nodes dropped on `item`: its root node links them.
  void DropOn(QTreeWidgetItem* item);
  // Unlinks the link shown by `item` (nothing for a root).
  void RemoveLink(QTreeWidgetItem* item);
  // The link of `owner` to `linked`, if its row is still shown.
  void RemoveLink(Nodo* owner, Nodo* linked);
  // A button's action by its control id (158, 5215, 5217, 5213, 5221, 5351).
  void PressButton(int id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillRoot(QTreeWidgetItem* root, Nodo* node);
  std::vector<Nodo*> ListSelection() const;

  QTreeWidget* tree_;
  QListWidget* list_;
};

}  // namespace cv::desktop
