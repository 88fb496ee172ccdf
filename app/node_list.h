#pragma once
// The list of the nodes of one kind (emitters, objects, daemons) on its
// page of the node panel. Rows follow the scene's node list; each shows the
// node's name and a box ticked while the node is enabled (on a pink ground
// when the enabled flag is animated). A click selects (Ctrl and Shift extend
// the selection) and the panels follow; a click on the box switches the
// node on or off without touching the selection; F2 or a click on the
// selected row renames once it was clicked before (refused on a name another node has); a right click
// on the emitters (objects) list edits the links of the selected emitters
// (objects) with the "Select elements" dialog; Delete deletes the selection.

#include <QListWidget>

#include "host/host.h"

class Nodo;

namespace cv::desktop {

class NodeList final : public QListWidget {
  Q_OBJECT
 public:
  // `kind`: NT_EMITTER, NT_OBJECT or NT_DAEMON.
  NodeList(int kind, QWidget* parent = nullptr);

  int kind() const { return kind_; }
  // Rows again from the scene's node list, then the selection from the nodes.
  void Refresh();
  // Selects the rows of the selected nodes (SyncListSelection).
  void SyncSelection();
  // Row of `node`, -1 when none (FindNodeItem).
  int FindNode(const Nodo* node) const;
  Nodo* NodeAt(int row) const;
  // The node is being deleted: its row goes at once.
  void DropNode(const Nodo* node);
  // What a node's row shows, read where the node holds still: under the
  // scene lock, or on this thread while no run or playback animates it.
  struct RowLook {
    QString name;
    bool enabled = false;
    bool animated = false;  // the enabled flag has a curve
  };
  static RowLook LookOf(const Nodo* node);
  // The node's box follows its enabled flag and its animation (UpdateAnimIcon),
  // as read into `look`.
  void UpdateAnimIcon(const Nodo* node, const RowLook& look);
  // A click on a row as the user makes it (the selection rules of the list).
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // A click on a row's box: switches the node on or off.
  void ToggleEnabled(int row);
  // The right click's link editing of the selected nodes.
  void EditLinks();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowRow(QListWidgetItem* item, const Nodo* node) { ShowRow(item, LookOf(node)); }
  void ShowRow(QListWidgetItem* item, const RowLook& look);
  void Renamed(QListWidgetItem* item);
  QRect BoxRect(int row) const;

  int kind_;
  bool filling_ = false;
  // The node whose row the user's last click in this list selected: a
  // click on the only selected row renames it only when that row was
  // clicked before (a row selected by a scene read or a pick in a view is
  // shown by its first click, not renamed).
  const Nodo* clicked_ = nullptr;
};

// Every node list of the program (for the host's InsertNodeItem / UpdateAnimIcon).
NodeList* NodeListOf(HWND handle);

}  // namespace cv::desktop
