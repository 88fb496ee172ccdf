#include "node_watch.h"

#include <QListWidget>
#include <QTreeWidget>

#include "qt_host.h"
#include "scene/nodo.h"

namespace cv::desktop {

namespace {

// The deleting thread holds the scene for changing; the GUI thread answers
// while it waits for the scene, so the windows let go before the node is freed.
void Deleted(Nodo* node) {
  GuiSend([node] { emit NodeWatch::Of().NodeDeleted(node); });
}

}  // namespace

NodeWatch& NodeWatch::Of() {
  static NodeWatch watch;
  return watch;
}

void NodeWatch::Install() { NodeHooks().node_deleted = Deleted; }

void NodeWatch::Uninstall() { NodeHooks().node_deleted = nullptr; }

bool NodeAlive(const Nodo* node) {
  if (!node) return false;
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next())
    if (it.current == node) return true;
  return false;
}

QVariant NodeData(const Nodo* node) { return QVariant::fromValue(reinterpret_cast<quintptr>(node)); }

Nodo* NodeFromData(const QVariant& data) { return reinterpret_cast<Nodo*>(data.value<quintptr>()); }

void DropNodeItems(QTreeWidget* tree, int role, const Nodo* node) {
  const QSignalBlocker block(tree);
  for (QTreeWidgetItemIterator it(tree); *it;) {
    QTreeWidgetItem* item = *it;
    ++it;
    if (NodeFromData(item->data(0, role)) != node) continue;
    while (*it && (*it)->parent() == item) ++it;  // its children go with it
    delete item;
  }
}

void DropNodeRows(QListWidget* list, int role, const Nodo* node) {
  const QSignalBlocker block(list);
  for (int row = list->count(); row-- > 0;)
    if (NodeFromData(list->item(row)->data(role)) == node) delete list->takeItem(row);
}

}  // namespace cv::desktop
