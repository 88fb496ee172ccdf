#include "node_list.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "node_watch.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "window_handles.h"

namespace cv::desktop {

namespace {

constexpr int kNodeRole = Qt::UserRole + 1;

bool EnabledHasEnvelope(const Nodo* node) {
  const ANIFloat* record = FindANI(const_cast<bool*>(&node->enabled));
  return record && record->envelope;
}

}  // namespace

NodeList* NodeListOf(HWND handle) { return qobject_cast<NodeList*>(WidgetOf(handle)); }

NodeList::NodeList(int kind, QWidget* parent) : QListWidget(parent), kind_(kind) {
  setObjectName(QString("node_list_%1").arg(kind));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setStyleSheet("QListWidget { background: rgb(225,225,225); }");
  setMinimumHeight(60);
  setMaximumHeight(120);
  WindowHandle(this);
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!filling_) Renamed(item);
  });
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, &NodeList::DropNode);
  Refresh();
}

Nodo* NodeList::NodeAt(int row) const {
  const QListWidgetItem* it = item(row);
  return it ? NodeFromData(it->data(kNodeRole)) : nullptr;
}

int NodeList::FindNode(const Nodo* node) const {
  for (int i = 0; i < count(); ++i)
    if (NodeAt(i) == node) return i;
  return -1;
}

void NodeList::DropNode(const Nodo* node) {
  const int row = FindNode(node);
  if (row < 0) return;
  const bool was = filling_;
  filling_ = true;
  delete takeItem(row);
  filling_ = was;
}

NodeList::RowLook NodeList::LookOf(const Nodo* node) {
  // Every node's enabled flag has a record; the row marks a flag that really
  // is animated (has a curve).
  return {QString::fromUtf8(node->name), node->enabled, EnabledHasEnvelope(node)};
}

void NodeList::ShowRow(QListWidgetItem* it, const RowLook& look) {
  const bool was = filling_;
  filling_ = true;
  it->setText(look.name);
  it->setCheckState(look.enabled ? Qt::Checked : Qt::Unchecked);
  it->setBackground(look.animated ? QBrush(QColor(255, 200, 200)) : QBrush());
  filling_ = was;
}

void NodeList::Refresh() {
  // Read under the lock, then filled from the copy: a playback animates the
  // enabled flags meanwhile.
  std::vector<Nodo*> nodes;
  std::vector<RowLook> looks;
  {
    SceneReading reading;
    for (Iterator it(kind_); !it.IsDone(); it.Next()) {
      nodes.push_back(it.current);
      looks.push_back(LookOf(it.current));
    }
  }
  filling_ = true;
  // Rows are kept where they still match, so an open rename is not lost.
  bool same = count() == static_cast<int>(nodes.size());
  for (int i = 0; same && i < count(); ++i) same = NodeAt(i) == nodes[i];
  if (!same) {
    clicked_ = nullptr;
    clear();
    for (Nodo* node : nodes) {
      auto* it = new QListWidgetItem(this);
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
      it->setData(kNodeRole, NodeData(node));
    }
  }
  for (int i = 0; i < count(); ++i) ShowRow(item(i), looks[i]);
  filling_ = false;
  SyncSelection();
}

void NodeList::SyncSelection() {
  const bool was = filling_;
  filling_ = true;
  const QSignalBlocker block(this);
  // A pick in a view changes the selection meanwhile.
  std::vector<char> selected(count());
  int current;
  {
    SceneReading reading;
    for (int i = 0; i < count(); ++i) selected[i] = NodeAt(i)->IsSelected();
    current = FindNode(selnodo);
  }
  for (int i = 0; i < count(); ++i) item(i)->setSelected(selected[i]);
  // No row stands out for a node that is not the selected one.
  setCurrentRow(current, QItemSelectionModel::NoUpdate);
  if (current < 0 || !selected[current]) clicked_ = nullptr;
  filling_ = was;
  viewport()->update();
}

void NodeList::UpdateAnimIcon(const Nodo* node, const RowLook& look) {
  const int row = FindNode(node);
  if (row >= 0) ShowRow(item(row), look);
}

QRect NodeList::BoxRect(int row) const {
  const QRect r = visualItemRect(item(row));
  // The check indicator sits at the row's left end.
  return QRect(r.left(), r.top(), r.height() + 4, r.height());
}

void NodeList::ToggleEnabled(int row) {
  Nodo* node = NodeAt(row);
  if (!node || EnabledHasEnvelope(node)) return;
  SceneChange change;
  // Waiting for the scene answers other threads' requests: one may have
  // deleted the node (its row goes with it) or filled the list again.
  row = FindNode(node);
  if (row < 0) return;
  node->enabled = !node->enabled;
  ShowRow(item(row), node);
  ::ForceGLView();
}

void NodeList::ClickRow(int row, Qt::KeyboardModifiers modifiers) {
  Nodo* node = NodeAt(row);
  if (!node) {
    SyncSelection();
    return;
  }
  // The list's own selection first (Ctrl toggles, Shift extends).
  {
    const QSignalBlocker block(this);
    if (modifiers & Qt::ShiftModifier) {
      const int anchor = std::max(0, currentRow());
      for (int i = std::min(anchor, row); i <= std::max(anchor, row); ++i) item(i)->setSelected(true);
    } else if (modifiers & Qt::ControlModifier) {
      item(row)->setSelected(!item(row)->isSelected());
    } else {
      clearSelection();
      item(row)->setSelected(true);
    }
    setCurrentRow(row, QItemSelectionModel::NoUpdate);
  }
  // The selection changes: the viewports draw it.
  SceneChange change;
  // Waiting for the scene answers other threads' requests: one may have
  // deleted the node (its row goes with it) or filled the list again. The
  // rows are read again from here on.
  if (FindNode(node) < 0) {
    SyncSelection();
    return;
  }
  if (selnodo && selnodo != node) selnodo->Notify(NM_DESELECTED, nullptr);
  // The page of its kind works on it (the objects panel's current object).
  SelectOfKind(static_cast<int>(node->type), node);
  // The selection is the list's selected rows, in list order.
  ClearSelection();
  selnodo = node;
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) NodeAt(i)->AddToSelection(true);
  if (!node->IsSelected()) node->AddToSelection(true);
  node->SetParameterBlock();
  clicked_ = node;
  ComboRenameNodo(nullptr, node);
  cv::Host().UpdatePanels();
  ::ForceGLView();
}

void NodeList::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  if (event->button() == Qt::RightButton) return;  // the context menu acts
  if (event->button() != Qt::LeftButton) return;
  if (!index.isValid()) {
    SyncSelection();
    ::cv::Host().FocusMainWindow();
    return;
  }
  const int row = index.row();
  if (BoxRect(row).contains(pos)) {
    ToggleEnabled(row);
    return;
  }
  // A second click on the only selected row starts a rename.
  if (event->modifiers() == Qt::NoModifier && item(row)->isSelected() && selectedItems().size() == 1 &&
      clicked_ && NodeAt(row) == clicked_ && selnodo == clicked_) {
    editItem(item(row));
    return;
  }
  ClickRow(row, event->modifiers());
}

void NodeList::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  Nodo* node = index.isValid() ? NodeAt(index.row()) : nullptr;
  if (!node) return;
  SceneChange change;
  if (FindNode(node) < 0) return;  // deleted while the scene was waited for
  if (ANIFloat* record = FindANI(&node->enabled)) record->Animate(true);
  node->SetParameterBlock();
}

void NodeList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    RunMainCommand(kCmdDelete, 0);
    return;
  }
  // Up and Down select the row above or below as a click does.
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    const int row = currentRow() + (event->key() == Qt::Key_Up ? -1 : 1);
    if (row >= 0 && row < count()) ClickRow(row, event->modifiers() & Qt::ShiftModifier);
    return;
  }
  QListWidget::keyPressEvent(event);
}

void NodeList::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  EditLinks();
}

void NodeList::EditLinks() {
  // The emitters list edits the emitters' links to daemons, objects and
  // emitters; the objects list the objects' links to daemons.
  if (kind_ == NT_DAEMON || GetNumberOfSelected() == 0) return;
  // The dialog lets go of the lock while it is open.
  SceneChange change;
  const int mask = kind_ == NT_EMITTER ? (NT_DAEMON | NT_OBJECT | NT_EMITTER) : NT_DAEMON;
  std::vector<Nodo*> owners;
  for (int i = 0; i < mulnodo_count; ++i)
    if (static_cast<int>(mulnodo[i]->type) == kind_) owners.push_back(mulnodo[i]);
  // Offered as chosen: the nodes every selected owner links.
  std::vector<Nodo*> shared;
  for (Iterator it(mask); !owners.empty() && !it.IsDone(); it.Next()) {
    bool all = true;
    for (Nodo* o : owners) all = all && o->GetRefNodeIndex(it.current) >= 0;
    if (all) shared.push_back(it.current);
  }
  std::vector<Nodo*> chosen = shared;
  if (!::OpenSelectNodoMultiple(WindowHandle(window()), chosen, mask)) return;
  // Only what the user changed: a shared link taken out goes from every
  // owner, a node chosen joins every owner; links that only some owners had
  // and the dialog never offered stay. The scene may have changed while the
  // dialog was open.
  auto in = [](const std::vector<Nodo*>& list, const Nodo* n) {
    return std::find(list.begin(), list.end(), n) != list.end();
  };
  LinkEdit edit;  // one step of the history
  for (Nodo* o : owners) {
    if (!NodeInScene(o)) continue;
    for (Nodo* n : shared)
      if (!in(chosen, n) && NodeInScene(n)) o->DelRefNode(n);
    for (Nodo* n : chosen)
      if (!in(shared, n) && NodeInScene(n)) o->AddRefNode(n);
  }
  ::ForceGLView();
}

void NodeList::Renamed(QListWidgetItem* it) {
  Nodo* node = NodeAt(row(it));
  if (!node) return;
  // The row is read before the scene is taken: waiting for it answers other
  // threads' requests, and one may delete the node with its row.
  const QByteArray text = it->text().toUtf8();
  SceneChange change;
  const int at = FindNode(node);
  if (at < 0) return;
  if (text != QByteArray(node->name)) RenameNode(node, text.constData());
  ShowRow(item(at), node);
  ComboRenameNodo(nullptr, node);
}

}  // namespace cv::desktop
