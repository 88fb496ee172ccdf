/*
 * Two modal dialogs for picking scene nodes: one returns a single node or none, the other a set.
 * Both fill a list when constructed, either from the kinds in a mask or, for the set, from given
 * candidates. The buttons record the answer in members and accept; Choose runs the dialog through
 * ExecModal and then hands the answer over. Both listen to NodeDeleted, so a node deleted
 * meanwhile leaves the list and the recorded answer.
 */
#include "select_node_dialog.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "icons.h"
#include "node_watch.h"
#include "scene/nodo.h"
#include "qt_host.h"

namespace cv::desktop {

namespace {

constexpr int kNodeRole = Qt::UserRole + 1;
// The order in which NodesOfMask groups the kinds, and so the order of the rows.
constexpr int kKindOrder[4] = {NT_EMITTER, NT_DAEMON, NT_OBJECT, NT_MESH};

// The multiple dialog reopens at the size it was left at.
QSize& RememberedSize() {
  static QSize size(250, 250);
  return size;
}

Nodo* NodeOf(const QListWidgetItem* item) { return item ? NodeFromData(item->data(kNodeRole)) : nullptr; }

QListWidgetItem* AddRow(QListWidget* list, Nodo* node) {
  auto* item = new QListWidgetItem(NodeKindIcon(static_cast<int>(node->type)), QString::fromUtf8(node->name), list);
  item->setData(kNodeRole, NodeData(node));
  return item;
}

// Opens to the left of the cursor when the cursor leaves room for it.
void PlaceNearCursor(QDialog* dialog) {
  const QPoint cursor = QCursor::pos();
  // A dialog 220 wide with the cursor at x 500 gets its left edge at 280; at x 150 it is not
  // moved. The width must be set before this is called.
  if (cursor.x() > dialog->width()) dialog->move(cursor.x() - dialog->width(), cursor.y() - 20);
}

}  // namespace

std::vector<Nodo*> NodesOfMask(int mask) {
  std::vector<Nodo*> nodes;
  for (int kind : kKindOrder)
    if (mask & kind)
      for (Iterator it(kind); !it.IsDone(); it.Next()) nodes.push_back(it.current);
  return nodes;
}

// Only a mask of exactly one kind has its own title; combined kinds and 0 get the general one.
QString SelectNodesTitle(int mask) {
  switch (mask) {
    case NT_DAEMON: return "Select daemons";
    case NT_OBJECT: return "Select objects";
    case NT_EMITTER: return "Select emitters";
    case NT_MESH: return "Select meshes";
    default: return "Select elements";
  }
}

// The answer starts as `current`, so OK without a choice keeps it, even when the mask leaves it
// out of the list.
SelectNodeDialog::SelectNodeDialog(QWidget* parent, Nodo* current, int mask)
    : QDialog(parent), current_(current), chosen_(current) {
  setObjectName("select_node_dialog");
  setWindowTitle("Select element");
  resize(220, 260);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("select_node_list");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (Nodo* node : NodesOfMask(mask)) {
    QListWidgetItem* item = AddRow(list_, node);
    if (node == current) list_->setCurrentItem(item);
  }
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("select_ok");
  auto* none = new QPushButton("None", this);
  none->setObjectName("select_none");
  buttons->addWidget(ok);
  buttons->addWidget(none);
  layout->addLayout(buttons);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chosen_ = NodeOf(item); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    chosen_ = NodeOf(item);
    accept();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // Moving through the list with the keyboard sends no itemClicked, so OK reads the current row
    // itself. A current row that is not selected does not count.
    if (QListWidgetItem* item = list_->currentItem(); item && item->isSelected()) chosen_ = NodeOf(item);
    accept();
  });
  connect(none, &QPushButton::clicked, this, [this] {
    // A flag of its own, so that None wins over a row clicked earlier.
    none_ = true;
    accept();
  });
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, [this](Nodo* node) {
    DropNodeRows(list_, kNodeRole, node);
    if (chosen_ == node) chosen_ = nullptr;
  });
  PlaceNearCursor(this);
}

// Cancelling returns the node the caller passed in, while None returns null, so the caller can
// tell "no change" from "no node".
Nodo* SelectNodeDialog::Choose() {
  if (ExecModal(*this) != QDialog::Accepted) return current_;
  return none_ ? nullptr : chosen_;
}

SelectNodesDialog::SelectNodesDialog(QWidget* parent, const std::vector<Nodo*>& chosen, int mask,
                                     const std::vector<Nodo*>& candidates)
    : QDialog(parent) {
  setObjectName("select_nodes_dialog");
  // Candidates replace the kinds of the mask.
  if (!candidates.empty()) mask = 0;
  // With candidates the mask is now 0, which gives the general title.
  setWindowTitle(SelectNodesTitle(mask));
  list_ = new QListWidget(this);
  list_->setObjectName("select_nodes_list");
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  std::vector<Nodo*> offered = candidates.empty() ? NodesOfMask(mask) : candidates;
  for (Nodo* node : offered)
    AddRow(list_, node)->setSelected(std::find(chosen.begin(), chosen.end(), node) != chosen.end());
  none_ = new QPushButton("None", this);
  none_->setObjectName("select_none");
  all_ = new QPushButton("All", this);
  all_->setObjectName("select_all");
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("select_ok");
  for (QPushButton* b : {none_, all_, ok_}) b->resize(64, 24);
  connect(ok_, &QPushButton::clicked, this, [this] {
    // The answer is fixed when a button is pressed; Choose reads `result_`, not the list.
    result_ = Selected();
    accept();
  });
  connect(all_, &QPushButton::clicked, this, [this] {
    list_->selectAll();
    result_ = Selected();
    accept();
  });
  connect(none_, &QPushButton::clicked, this, [this] {
    result_.clear();
    accept();
  });
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, [this](Nodo* node) {
    DropNodeRows(list_, kNodeRole, node);
    // Covers a node deleted after the button press but before Choose copies the result.
    std::erase(result_, node);
  });
  // resizeEvent places the list and the three buttons, so they must exist before the first resize.
  resize(RememberedSize());
  PlaceNearCursor(this);
  list_->setFocus();
}

std::vector<Nodo*> SelectNodesDialog::Selected() const {
  std::vector<Nodo*> nodes;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) nodes.push_back(NodeOf(list_->item(i)));
  return nodes;
}

// Does the work of a layout. At 250 by 250 the list is 170 by 220 and the buttons start at x 180;
// in a tiny window the list keeps at least 10 by 10. Every resize is remembered, even if the
// dialog is then cancelled.
void SelectNodesDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width(), h = height();
  list_->setGeometry(2, 2, std::max(10, w - 80), std::max(10, h - 30));
  none_->move(w - 70, 2);
  all_->move(w - 70, 30);
  ok_->move(w - 70, 58);
  RememberedSize() = size();
}

// On cancel it returns false and leaves `chosen` untouched. True with an empty vector is a real
// answer: None, or OK with nothing selected.
bool SelectNodesDialog::Choose(std::vector<Nodo*>& chosen) {
  if (ExecModal(*this) != QDialog::Accepted) return false;
  chosen = result_;
  return true;
}

}  // namespace cv::desktop
