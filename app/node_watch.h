#pragma once
// How a window learns that a node it shows is gone. Every window, list and
// dialog that keeps a node (a row, a combo entry, the node a dialog edits)
// connects to NodeWatch::NodeDeleted and drops it or closes. The signal comes
// on the GUI thread while the node is still whole, before it is freed,
// whichever thread deletes it: a row may keep a plain pointer because of it.

#include <QObject>
#include <QVariant>

class Nodo;
class QListWidget;
class QTreeWidget;

namespace cv::desktop {

class NodeWatch final : public QObject {
  Q_OBJECT
 public:
  static NodeWatch& Of();
  // Wires (and unwires) the scene's deletion hook to the signal.
  static void Install();
  static void Uninstall();

 signals:
  void NodeDeleted(Nodo* node);
};

// The node is still in the scene's node list (a request posted earlier may
// name a node deleted since).
bool NodeAlive(const Nodo* node);

// A row's node, kept under an item data role.
QVariant NodeData(const Nodo* node);
Nodo* NodeFromData(const QVariant& data);
// Deletes every item of the tree (with its children) and every row of the
// list whose node, under `role`, is `node`.
void DropNodeItems(QTreeWidget* tree, int role, const Nodo* node);
void DropNodeRows(QListWidget* list, int role, const Nodo* node);

}  // namespace cv::desktop
