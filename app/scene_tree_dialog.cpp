/*
 * Shows the links between the scene's nodes as a two-level tree and lets the user change them. The
 * rows are a copy of the links: an action edits the nodes first, then refills the whole tree,
 * refills one branch or deletes one row. Link edits run under a SceneChange and inside a LinkEdit,
 * so one action makes one step of the history. A node can be deleted while the dialog is open, so
 * its rows are dropped on NodeDeleted, and RemoveLink looks its row up again after waiting for the
 * scene.
 */
#include "scene_tree_dialog.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>
#include <utility>

#include "host/host.h"
#include "host/scene_modified.h"

#include "host/scene_lock.h"
#include "icons.h"
#include "node_watch.h"
#include "scene/nodo.h"
#include "select_node_dialog.h"

namespace cv::desktop {

namespace {

// The role under which tree items and list rows alike carry their node; NodeData writes it and
// NodeFromData reads it.
constexpr int kNodeRole = Qt::UserRole + 1;
// A linking action takes at most this many nodes of the list.
constexpr std::size_t kMaxLinked = 256;

Nodo* NodeOf(const QTreeWidgetItem* item) { return item ? NodeFromData(item->data(0, kNodeRole)) : nullptr; }


// Copies the nodes out first, so callers can nest loops and change links without an iterator open.
// `kind` may combine several kinds, as in NT_OBJECT | NT_EMITTER.
std::vector<Nodo*> NodesOf(int kind) {
  std::vector<Nodo*> nodes;
  for (Iterator it(kind); !it.IsDone(); it.Next()) nodes.push_back(it.current);
  return nodes;
}

// Links `node` to `owner` as the user chose it, and says why a link is
// refused (a node already linked is no news). An object takes daemons only:
// its branch shows nothing else. `said` keeps a refusal to one line per node
// and kind of owner when one choice goes to many owners.
void LinkChosen(Nodo* owner, Nodo* node, std::set<std::pair<Nodo*, int>>& said) {
  if (!owner || !node || owner->GetRefNodeIndex(node) >= 0) return;
  const bool object = owner->type == NT_OBJECT;
  // The object rule is tested first, so AddRefNode is not even tried for a node an object may not
  // take. A negative result from AddRefNode counts as a refusal and goes on to the message.
  if (!(object && node->type != NT_DAEMON) && owner->AddRefNode(node) >= 0) return;
  // For example, a daemon refused by three emitters is reported for the first; for the other two
  // the pair is already in `said` and the function returns. A refusal by an object has another
  // type in its pair and gets its own line.
  if (!said.insert({node, static_cast<int>(owner->type)}).second) return;
  if (node == owner)
    CVMessage("\\Y%s cannot be linked to itself", node->name);
  else if (object && node->type != NT_DAEMON)
    CVMessage("\\Y%s is not linked to %s: objects take daemons only", node->name, owner->name);
  else
    CVMessage("\\Y%s is not linked to %s: it does not act on %s", node->name, owner->name,
              object ? "objects" : "emitters");
}

// Tries every pair and ignores the result, so refusals stay silent here. With emitters on both
// sides, three emitters make nine pairs, three of them a node with itself; refusing those is left
// to AddRefNode.
void LinkAll(int owners, int linked) {
  for (Nodo* o : NodesOf(owners))
    for (Nodo* n : NodesOf(linked)) o->AddRefNode(n);
}

}  // namespace

SceneTreeDialog::SceneTreeDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("scene_tree_dialog");
  setWindowTitle("Scene tree");
  resize(520, 380);
  auto* row = new QHBoxLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("scene_tree");
  tree_->setHeaderHidden(true);
  // Drag events go to the viewport, not to the tree widget, so the viewport must accept drops and
  // have the filter; the filter on the tree itself is for the Delete key.
  tree_->viewport()->setAcceptDrops(true);
  tree_->viewport()->installEventFilter(this);
  tree_->installEventFilter(this);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  row->addWidget(tree_, 1);

  auto* buttons = new QVBoxLayout;
  const struct {
    int id;
    const char* caption;
  } kButtons[] = {{158, "<< ADD All Fluids"}, {5215, "<< ADD All Daemons"}, {5217, "<< ADD All Objects"},
                  {5213, "<< ADD Selection"}, {5221, "<< ADD All"},         {5351, "Clean ALL >>"}};
  for (const auto& b : kButtons) {
    auto* button = new QPushButton(b.caption, this);
    button->setObjectName(QString("tree_button_%1").arg(b.id));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them and change links.
    button->setAutoDefault(false);
    // The id is captured by value because `b` ends with its turn of the loop, long before a click.
    connect(button, &QPushButton::clicked, this, [this, id = b.id] { PressButton(id); });
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  row->addLayout(buttons);

  list_ = new QListWidget(this);
  list_->setObjectName("scene_tree_list");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setDragEnabled(true);
  for (int kind : {NT_EMITTER, NT_DAEMON, NT_OBJECT})
    for (Nodo* n : NodesOf(kind)) {
      auto* item = new QListWidgetItem(NodeKindIcon(kind), QString::fromUtf8(n->name), list_);
      item->setData(kNodeRole, NodeData(n));
    }
  row->addWidget(list_, 1);

  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QTreeWidgetItem* item = tree_->itemAt(pos);
    if (!item || !item->parent()) return;
    // The row is read before the menu opens: its event loop may see the
    // row go (a node deleted) or the tree filled again.
    Nodo* owner = NodeOf(item->parent());
    Nodo* linked = NodeOf(item);
    QMenu menu(this);
    QAction* remove = menu.addAction("Remove item");
    // Passes nodes, not the item, which may have been deleted while the menu was open; RemoveLink
    // finds the row again from them.
    if (menu.exec(tree_->viewport()->mapToGlobal(pos)) == remove) RemoveLink(owner, linked);
  });
  // The dialog is modal, but a run or a console command may still delete a node.
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, [this](Nodo* node) {
    DropNodeItems(tree_, kNodeRole, node);
    DropNodeRows(list_, kNodeRole, node);
  });
  Rebuild();
  tree_->setFocus();
}

// Appends one row per link, daemons first, then objects, then emitters; a root that is not an
// emitter shows daemons only. It does not clear old rows, so the caller must empty the root first
// or they would show twice.
void SceneTreeDialog::FillRoot(QTreeWidgetItem* root, Nodo* node) {
  const int kinds = node->type == NT_EMITTER ? (NT_DAEMON | NT_OBJECT | NT_EMITTER) : NT_DAEMON;
  for (int kind : {NT_DAEMON, NT_OBJECT, NT_EMITTER}) {
    if (!(kinds & kind)) continue;
    for (Iterator it(kind, node); !it.IsDone(); it.Next()) {
      auto* child = new QTreeWidgetItem(root, {QString::fromUtf8(it.current->name)});
      child->setIcon(0, NodeKindIcon(kind));
      child->setData(0, kNodeRole, NodeData(it.current));
    }
  }
}

// Deletes every item, so no QTreeWidgetItem pointer may be kept across this call.
void SceneTreeDialog::Rebuild() {
  tree_->clear();
  for (int kind : {NT_EMITTER, NT_OBJECT})
    for (Nodo* n : NodesOf(kind)) {
      auto* root = new QTreeWidgetItem(tree_, {QString::fromUtf8(n->name)});
      QFont bold = root->font(0);
      bold.setBold(true);
      root->setFont(0, bold);
      root->setIcon(0, NodeKindIcon(kind == NT_EMITTER ? 0 : NT_OBJECT));
      root->setData(0, kNodeRole, NodeData(n));
      FillRoot(root, n);
      // Comes after FillRoot, since the child count decides whether an emitter opens.
      root->setExpanded(kind == NT_OBJECT || root->childCount() > 0);
    }
}

QTreeWidgetItem* SceneTreeDialog::RootOf(const Nodo* node) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    if (NodeOf(tree_->topLevelItem(i)) == node) return tree_->topLevelItem(i);
  return nullptr;
}

// Goes in row order and stops at kMaxLinked: with 300 rows selected, the first 256 are returned
// and the rest are left out.
std::vector<Nodo*> SceneTreeDialog::ListSelection() const {
  std::vector<Nodo*> nodes;
  for (int i = 0; i < list_->count() && nodes.size() < kMaxLinked; ++i)
    if (list_->item(i)->isSelected())
      nodes.push_back(NodeFromData(list_->item(i)->data(kNodeRole)));
  return nodes;
}

// A drop on a link row counts for the root above it. The inner block ends the history step before
// the rows are refilled, and only this branch is refilled because only its node is given links.
void SceneTreeDialog::DropOn(QTreeWidgetItem* item) {
  if (!item) return;
  while (item->parent()) item = item->parent();
  Nodo* owner = NodeOf(item);
  std::set<std::pair<Nodo*, int>> said;
  {
    SceneChange change;  // links are drawn
    LinkEdit edit;       // one step of the history
    for (Nodo* n : ListSelection()) LinkChosen(owner, n, said);
  }
  // takeChildren detaches the rows without deleting them, so they are deleted here.
  qDeleteAll(item->takeChildren());
  FillRoot(item, owner);
  item->setExpanded(true);
}

void SceneTreeDialog::RemoveLink(QTreeWidgetItem* item) {
  if (!item) return;
  if (!item->parent()) {
    // A node of the scene is deleted elsewhere; here only its links go.
    if (Nodo* node = NodeOf(item))
      CVMessage("\\Y%s is not a link: Delete here unlinks a node shown under it", node->name);
    return;
  }
  RemoveLink(NodeOf(item->parent()), NodeOf(item));
}

void SceneTreeDialog::RemoveLink(Nodo* owner, Nodo* linked) {
  SceneChange change;  // links are drawn
  // Found again once the scene is held: waiting for it answers other
  // threads' requests, and one may delete either node (its rows go with it).
  QTreeWidgetItem* root = RootOf(owner);
  // Up to this point both nodes are only compared as pointers, never dereferenced, so a node
  // deleted during the wait does no harm: its row is not found and the function returns.
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; root && !row && i < root->childCount(); ++i)
    if (NodeOf(root->child(i)) == linked) row = root->child(i);
  if (!row) return;
  {
    LinkEdit edit;  // one step of the history
    owner->DelRefNode(linked);
  }
  // Deleting the item also takes it out of its parent, so the branch needs no refill.
  delete row;
}

// The scene is held and the history step is open for the whole action, including the Rebuild at
// the end. An unknown id returns without touching the tree.
void SceneTreeDialog::PressButton(int id) {
  SceneChange change;
  LinkEdit edit;  // one step of the history
  switch (id) {
    case 158: LinkAll(NT_EMITTER, NT_EMITTER); break;
    case 5215: LinkAll(NT_OBJECT | NT_EMITTER, NT_DAEMON); break;
    case 5217: LinkAll(NT_EMITTER, NT_OBJECT); break;
    case 5213: {
      const std::vector<Nodo*> chosen = ListSelection();
      std::set<std::pair<Nodo*, int>> said;
      for (Nodo* e : NodesOf(NT_EMITTER))
        for (Nodo* n : chosen) LinkChosen(e, n, said);
      // Other kinds are skipped here rather than passed to LinkChosen, which would report each as
      // refused by objects although the button also serves emitters.
      for (Nodo* o : NodesOf(NT_OBJECT))
        for (Nodo* n : chosen)
          if (n->type == NT_DAEMON) LinkChosen(o, n, said);
      break;
    }
    case 5221:
      LinkAll(NT_EMITTER, NT_DAEMON | NT_OBJECT | NT_EMITTER);
      LinkAll(NT_OBJECT, NT_DAEMON);
      break;
    case 5351:
      for (Nodo* n : NodesOf(NT_OBJECT | NT_EMITTER)) n->DelAllRefNodes();
      break;
    default: return;
  }
  Rebuild();
}

// Returning true consumes the event. Drags that do not start in this dialog's list return false
// and get the viewport's normal handling.
bool SceneTreeDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    RemoveLink(tree_->currentItem());
    return true;
  }
  if (watched == tree_->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->source() != list_) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() != list_) return false;
        // The scene is taken before itemAt runs, because waiting for it may let a node's deletion
        // remove rows; an item found earlier could be gone. DropOn takes its own SceneChange
        // inside this one. A drop on empty space gives a null item, which DropOn ignores.
        SceneChange change;
        DropOn(tree_->itemAt(drop->position().toPoint()));
        drop->acceptProposedAction();
        return true;
      }
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cv::desktop
