// The host services of the node panel: panels and lists follow the
// selection, parameter panels are made and refreshed, the node combo follows
// the node list, and the node selection dialogs. Calls from other threads
// (picking in a viewport, the run after each frame) are carried to the GUI
// thread; a node named in a posted request is looked up again there, since
// it may be gone by then.

#include <QApplication>

#include <atomic>

#include "host/scene_lock.h"
#include "main_toolbar.h"
#include "main_window.h"
#include "node_list.h"
#include "node_panel.h"
#include "node_watch.h"
#include "param_panel.h"
#include "qt_host.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "select_node_dialog.h"
#include "window_handles.h"

namespace cv::desktop {

namespace {

QWidget* DialogOwner(HWND owner, MainWindow* fallback) {
  if (QWidget* w = WidgetOf(owner)) return w->window();
  QWidget* active = QApplication::activeWindow();
  return active ? active : fallback;
}

}  // namespace

void QtHost::UpdatePanels() {
  if (panels_queued_.exchange(true)) return;
  MainWindow* w = window_;
  if (!GuiPost([this, w] {
        panels_queued_ = false;
        w->UpdatePanels();
      }))
    panels_queued_ = false;
}

void QtHost::SetSelParamBlocks() {
  auto refresh = [] {
    // A run moves the nodes meanwhile.
    SceneReading reading;
    if (seldaemon) seldaemon->SetParameterBlock();
    if (selcrea) selcrea->SetParameterBlock();
    // The selected object and mesh: the last of the selection.
    Nodo* object = nullptr;
    Nodo* mesh = nullptr;
    for (int i = 0; i < mulnodo_count; ++i) {
      if (mulnodo[i]->type == NT_OBJECT) object = mulnodo[i];
      if (mulnodo[i]->type == NT_MESH) mesh = mulnodo[i];
    }
    if (object) object->SetParameterBlock();
    if (mesh) mesh->SetParameterBlock();
  };
  if (OnGuiThread()) {
    refresh();
    return;
  }
  // A drag asks at every step: one refresh waits at a time.
  if (param_blocks_queued_.exchange(true)) return;
  if (!GuiPost([this, refresh] {
        param_blocks_queued_ = false;
        refresh();
      }))
    param_blocks_queued_ = false;
}

void QtHost::EnableToolsPanel(bool enable) {
  MainWindow* w = window_;
  GuiPost([w, enable] { w->node_panel()->EnableToolsPanel(enable); });
}

void QtHost::InsertNodeItem(HWND, Nodo*) {
  // Lists are rows of the scene's node list: they are filled again.
  if (lists_queued_.exchange(true)) return;
  MainWindow* w = window_;
  if (!GuiPost([this, w] {
        lists_queued_ = false;
        w->node_panel()->RefreshLists();
        w->main_toolbar()->RefreshNodeCombo();
        w->NodesChanged();
      }))
    lists_queued_ = false;
}

void QtHost::UpdateAnimIcon(HWND, Nodo* node) {
  MainWindow* w = window_;
  // Read here, where the caller holds the node still: a playback animates
  // the enabled flag while the row is shown.
  GuiPost([w, node, look = NodeList::LookOf(node), type = static_cast<int>(node->type)] {
    if (!NodeInScene(node)) return;
    if (NodeList* list = w->node_panel()->list_of_kind(type)) list->UpdateAnimIcon(node, look);
  });
}

void QtHost::ComboRenameNodo(HWND, Nodo* node) {
  MainWindow* w = window_;
  GuiPost([w, node] {
    if (NodeInScene(node)) w->main_toolbar()->ShowNodeInCombo(node);
    w->NodesChanged();
  });
}

void QtHost::ComboAddNodo(Nodo* node) { InsertNodeItem(nullptr, node); }

void QtHost::ComboRemoveNodo(Nodo* node) { InsertNodeItem(nullptr, node); }

Nodo* QtHost::OpenSelectNodoWindow(HWND owner, Nodo* current, int mask) {
  Nodo* chosen = current;
  MainWindow* w = window_;
  GuiSend([&] { chosen = SelectNodeDialog(DialogOwner(owner, w), current, mask).Choose(); });
  return chosen;
}

bool QtHost::OpenSelectNodoMultiple(HWND owner, std::vector<Nodo*>& chosen, int mask,
                                    const std::vector<Nodo*>& candidates) {
  bool answered = false;
  MainWindow* w = window_;
  GuiSend([&] {
    std::vector<Nodo*> picked = chosen;
    answered = SelectNodesDialog(DialogOwner(owner, w), picked, mask, candidates).Choose(picked);
    if (answered) chosen = picked;
  });
  return answered;
}

HWND QtHost::CreateParamPanel(ParamBlock* block, HWND parent, unsigned short placeholder) {
  return desktop::CreateParamPanel(block, parent, placeholder);
}

void QtHost::RefreshParamItem(ParamBlock* block, int index) { RefreshParamPanelItem(block, index); }

void QtHost::RebuildParamPanel(ParamBlock* block) { RebuildParamPanelOf(block); }

void QtHost::DestroyParamPanel(ParamBlock* block) { DestroyParamPanelOf(block); }

}  // namespace cv::desktop
