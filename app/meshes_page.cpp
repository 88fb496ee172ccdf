/*
 * Shows the mesh model as a tree of two levels, meshes above and their links below, and turns
 * buttons, clicks, renames and keys into calls on that model. A row carries its node as item data,
 * which the handlers read back through NodeOf. After a change they call Refresh, which builds the
 * rows anew from MeshTree(), so an item pointer must not be used past that call. The filling_ flag
 * tells the changes made by a fill from a rename by the user.
 */
#include "meshes_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "host/host.h"
#include "host/scene_lock.h"
#include "icons.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "node_watch.h"
#include "node_page.h"
#include "page_button.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "scene/nodo.h"

namespace cv::desktop {

namespace {

// Null for a null item, so a current item can be passed without a check.
Nodo* NodeOf(const QTreeWidgetItem* item) { return item ? NodeFromData(item->data(0, Qt::UserRole)) : nullptr; }

// Tree icons: a mesh switched on (1) or off (0), a linked fluid (4).
QIcon TreeIcon(int kind) {
  return ArrowIcon(kind == 4 ? QColor(150, 150, 150) : kind == 1 ? QColor(230, 200, 0) : QColor(90, 90, 90));
}

constexpr int kIconWidth = 16;

}  // namespace

MeshesPage::MeshesPage(NodePage* page) : QObject(page), page_(page) {
  tree_ = new QTreeWidget(page->top_area());
  tree_->setObjectName("mesh_tree");
  tree_->setHeaderHidden(true);
  tree_->setStyleSheet("QTreeWidget { background: rgb(225,225,225); }");
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  tree_->setMinimumHeight(110);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_viewport_ = tree_->viewport();
  // Both need the filter: mouse presses arrive at the viewport, key presses at the tree itself.
  tree_viewport_->installEventFilter(this);
  tree_->installEventFilter(this);
  page->top_area()->layout()->addWidget(tree_);
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { Renamed(item); });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &MeshesPage::ContextMenu);
  // A deleted mesh's row, or a deleted emitter's rows under its meshes, go at once.
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this,
          [this](Nodo* node) { DropNodeItems(tree_, Qt::UserRole, node); });

  struct Button {
    int command;
    const char* text;
    const char* tip;
    Picture picture;
  };
  static const Button kButtons[] = {
      {kMeshCmdNew, "New", "Create a new mesh", Picture::NewMesh},
      {kMeshCmdDelete, "Del", "Delete mesh", Picture::Delete},
      {kMeshCmdInsertFluids, "Fluids", "Insert fluids into the mesh", Picture::InsertFluids},
      {kMeshCmdBuild, "Build", "Build the meshes of this frame", Picture::Build},
      {kMeshCmdBuildSwitch, "Auto", "Build meshes when frames are shown", Picture::AutoBuild},
  };
  for (const Button& b : kButtons) {
    // The object name is the key by which button() finds the button again.
    QToolButton* button = AddPageButton(page->toolbar_area(), qPrintable(QString("mesh_command_%1").arg(b.command)),
                                        b.text, b.tip, b.command == kMeshCmdBuildSwitch, PictureIcon(b.picture));
    connect(button, &QToolButton::clicked, this, [this, id = b.command] { Command(id); });
  }

  // Both stacks in the page's one column; the model says which one shows.
  SectionStack* stack = page->sections();
  auto add = [&](const MeshPanelSection& s) {
    stack->AddSection(s.title, MakeParamPanel(s.block, s.block->callback, page->content()), s.open_at_start);
  };
  for (const MeshPanelSection& s : MeshStackSections()) add(s);
  // Taken between the two loops, this index parts the stacks: if count() is 6 here, sections 0 to
  // 5 are the mesh's side and those from 6 on are the link's.
  first_link_section_ = stack->count();
  for (const MeshPanelSection& s : FluidLinkSections()) add(s);
  // Comes last, since it needs the Auto button and first_link_section_ in place.
  Refresh();
}

QToolButton* MeshesPage::button(int command) const {
  // Null for a command that has no button, such as kMeshCmdRemoveFluid, which the context menu
  // runs.
  return page_->findChild<QToolButton*>(QString("mesh_command_%1").arg(command));
}

// The page's commands, clicks and renames change meshes, their links and the
// selection: under the scene lock.
void MeshesPage::Command(int command) {
  SceneChange change;
  MeshPanelCommand(command);
  if (command == kMeshCmdNew) UpdatePanels();
  Refresh();
}

void MeshesPage::Refresh() {
  const MeshPanelState& state = MeshPanel();
  // Setting data, icon or flags on a row in the tree emits itemChanged; without the flag, Renamed
  // would take that for an edit and refresh again in the middle of the fill.
  filling_ = true;
  tree_->clear();
  for (const MeshTreeRow& mesh : MeshTree()) {
    // Latin-1 here matches the toLatin1() in Renamed, so a name goes out and comes back in the
    // same encoding.
    auto* item = new QTreeWidgetItem(tree_, {QString::fromLatin1(mesh.text.c_str())});
    item->setData(0, Qt::UserRole, NodeData(mesh.node));
    item->setIcon(0, TreeIcon(mesh.icon));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    for (const MeshTreeRow& link : mesh.children) {
      auto* child = new QTreeWidgetItem(item, {QString::fromLatin1(link.text.c_str())});
      child->setData(0, Qt::UserRole, NodeData(link.node));
      child->setIcon(0, TreeIcon(link.icon));
      if (mesh.node == state.mesh && link.node == state.link_emitter) tree_->setCurrentItem(child);
    }
    item->setExpanded(true);
    // Runs after the links, so it has the last word: with a link_emitter set but link_stack_shown
    // false, the loop above made the link's row current and this moves the mark back to the mesh.
    if (mesh.node == state.mesh && !(state.link_stack_shown && state.link_emitter)) tree_->setCurrentItem(item);
  }
  filling_ = false;

  SectionStack* stack = page_->sections();
  const bool link = state.link_stack_shown && state.link;
  // Shows a section when its side matches the wanted one. With first_link_section_ at 6 and a link
  // shown, section 6 gives true == true and appears, section 2 gives false == true and hides;
  // without a link the two swap.
  for (int i = 0; i < stack->count(); ++i) stack->SetShown(i, (i >= first_link_section_) == link);
  stack->Layout(state.mesh != nullptr);
  // setChecked does not emit clicked, so following the flag here does not run the command again.
  button(kMeshCmdBuildSwitch)->setChecked(mesh_build_flag);
}

void MeshesPage::Clicked(QTreeWidgetItem* item, bool on_icon) {
  Nodo* node = NodeOf(item);
  if (!node) return;
  // The row is read before the scene is taken: waiting for it answers other
  // threads' requests, and one may fill the tree again, or delete the mesh
  // or the fluid (their rows go with them).
  const QTreeWidgetItem* parent = item->parent();
  // A top-level row holds the mesh itself; a link's row holds the fluid, and its mesh is read from
  // the parent row.
  auto* mesh = static_cast<Malla*>(parent ? NodeOf(parent) : node);
  SceneChange change;
  // The pointers were read before the wait, so they are looked up in the scene before anything
  // uses them as nodes.
  if (!NodeInScene(mesh) || !NodeInScene(node)) return;
  if (parent) SelectMeshTreeRow(mesh, node);
  else SelectMeshTreeRow(mesh, nullptr, on_icon);
  UpdatePanels();
  Refresh();
}

void MeshesPage::Renamed(QTreeWidgetItem* item) {
  // Only the current mesh can be renamed, because RenameCurrentMesh takes a text and no node;
  // changes to other rows and to links are ignored.
  if (filling_ || item->parent() || NodeOf(item) != MeshPanel().mesh) return;
  // Copied before the scene is taken, as the wait may fill the tree again and delete `item`.
  const QByteArray text = item->text(0).toLatin1();
  SceneChange change;
  if (!RenameCurrentMesh(text.constData())) CVMessageBox("Error", "Corvane", kIconWarning);
  UpdatePanels();
  // Also runs after a refused name, to replace the typed text with the model's.
  Refresh();
}

void MeshesPage::ContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = tree_->itemAt(pos);
  if (!item) return;
  const bool link = item->parent() != nullptr;
  // Makes the clicked row the current one first, since the menu's commands carry only a number and
  // act on the model's current mesh or link.
  Clicked(item, false);  // the tree is filled again: `item` is gone
  QMenu menu(tree_);
  if (link) {
    menu.addAction("Remove Item", this, [this] { Command(kMeshCmdRemoveFluid); });
  } else {
    menu.addAction("Insert fluids", this, [this] { Command(kMeshCmdChooseFluids); });
    menu.addAction("Insert all fluids", this, [this] { Command(kMeshCmdInsertAllFluids); });
    menu.addSeparator();
    menu.addAction("Clean list of fluids", this, [this] { Command(kMeshCmdCleanFluids); });
    menu.addSeparator();
    QAction* show = menu.addAction("Display mesh on viewport", this, [this] { Command(kMeshCmdShowMesh); });
    show->setCheckable(true);
    // The mesh is tested because Clicked returns early, selecting nothing, when the row's node has
    // left the scene.
    show->setChecked(MeshPanel().mesh && MeshPanel().mesh->show_mesh);
  }
  // The tree reports the position in viewport coordinates, so the viewport does the mapping.
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

bool MeshesPage::eventFilter(QObject* watched, QEvent* event) {
  // Pointers compared only: the tree's own parts may be going away.
  if (watched == tree_viewport_ && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();
    if (mouse->button() == Qt::LeftButton) {
      if (QTreeWidgetItem* item = tree_->itemAt(pos)) {
        const QRect row = tree_->visualItemRect(item);
        // The icon's zone is 20 pixels wide, on mesh rows only: with row.left() at 20, x from 20
        // to 39 hits it and 40 is the label.
        const bool on_icon = !item->parent() && pos.x() >= row.left() && pos.x() < row.left() + kIconWidth + 4;
        // A click on the current mesh's label starts its renaming.
        const bool again = !on_icon && item == tree_->currentItem() && !item->parent();
        const Nodo* mesh = NodeOf(item);  // compared only: it may be gone after the click
        Clicked(item, on_icon);  // the tree is filled again: `item` is gone
        // The editor opens on the new row, and only if the click left the same mesh current.
        if (again && tree_->currentItem() && NodeOf(tree_->currentItem()) == mesh)
          tree_->editItem(tree_->currentItem());
        // Swallowed, so the tree does not handle the press a second time on rows just rebuilt. A
        // press on empty ground or with another button goes on to the tree.
        return true;
      }
    }
  }
  if (watched == tree_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    MeshTreeDeleteKey();
    UpdatePanels();
    Refresh();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace cv::desktop
