#include "node_panel.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

#include "context_help_window.h"
#include "host/scene_lock.h"
#include "icons.h"
#include "meshing/malla.h"
#include "node_list.h"
#include "node_page.h"
#include "node_watch.h"
#include "objects/body.h"
#include "panel_sections.h"
#include "qt_host.h"
#include "param_panel.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_host.h"
#include "window_handles.h"

namespace cv::desktop {

namespace {

constexpr const char* kTabNames[NodePanel::kTabCount] = {"Fluids", "Objects", "Daemons", "Meshes", "Settings", "Tools"};
constexpr int kTabKinds[NodePanel::kTabCount] = {NT_EMITTER, NT_OBJECT, NT_DAEMON, 0, 0, 0};

// The class page of a node's plug-in class, when it has one.
QWidget* ClassPage(const Nodo* node) {
  if (!node || !node->descriptor) return nullptr;
  if (ParamPanel* p = ParamPanelOf(node->descriptor->param_block)) return p;
  return WidgetOf(node->descriptor->panel);
}

void MarkShown(SectionStack* s, const char* title, bool shown) { s->SetShown(s->Find(title), shown); }

NodePanel* g_panel = nullptr;

// Another selected node of the kind than `gone`.
bool OthersSelected(int kind, const Nodo* gone) {
  for (int i = 0; i < mulnodo_count; ++i)
    if (mulnodo[i] != gone && mulnodo[i]->type == static_cast<uint32_t>(kind)) return true;
  return false;
}

}  // namespace

// A deleted daemon or object has left its list already (NodeWatch); its page's
// sections that showed it close, before the node is freed.
void NodePanel::NodeGone(int tab, const Nodo* node) {
  NodePage* p = pages_[tab];
  if (NodeList* list = p->node_list()) list->DropNode(node);
  SectionStack* s = p->sections();
  if (OthersSelected(kTabKinds[tab], node)) return;
  s->Layout(false);
  if (tab == kDaemonsTab) MarkShown(s, "Daemon", false);
  if (tab == kObjectsTab)
    for (const char* t : {"Particle interaction", "Rigid body", "Seaform"}) MarkShown(s, t, false);
  s->Layout(true);
}

void NodePanel::HideSectionsOf(const Nodo* node) {
  bool hidden = false;
  for (NodePage* p : pages_) {
    SectionStack* s = p->sections();
    for (int i = 0; i < s->count(); ++i) {
      auto* rows = qobject_cast<ParamPanel*>(s->page(i));
      if (!rows || rows->block()->shown_node() != node) continue;
      s->header(i)->hide();
      rows->hide();
      hidden = true;
    }
  }
  if (hidden) cv::Host().UpdatePanels();
}

NodePanel::NodePanel(QWidget* parent) : QWidget(parent) {
  setObjectName("node_panel");
  // Parameter panels made before a section takes them wait here, hidden.
  parking_ = new QWidget(this);
  parking_->setObjectName("param_parking");
  parking_->hide();
  SetParamPanelParking(parking_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("node_tabs");
  tabs_->setUsesScrollButtons(false);
  tabs_->setDocumentMode(true);
  // Icon tabs, each named by its tooltip.
  tabs_->tabBar()->setExpanding(false);
  tabs_->setIconSize(QSize(22, 20));
  tabs_->setStyleSheet("QTabBar::tab { width: 29px; height: 27px; padding: 0px; }");
  for (int t = 0; t < kTabCount; ++t) {
    pages_[t] = new NodePage(kTabKinds[t], tabs_);
    pages_[t]->setObjectName(QString("node_page_%1").arg(kTabNames[t]));
    tabs_->addTab(pages_[t], TabIcon(t), QString());
    tabs_->setTabToolTip(t, kTabNames[t]);
  }
  layout->addWidget(tabs_);

  PluginHostHooks& hooks = PluginHooks();
  hooks.emitter_page = WindowHandle(pages_[kFluidsTab]->content());
  hooks.daemon_page = WindowHandle(pages_[kDaemonsTab]->content());
  hooks.tool_page = WindowHandle(pages_[kToolsTab]->content());
  DaemonPanelHooks().list = WindowHandle(pages_[kDaemonsTab]->node_list());
  g_panel = this;
  DaemonPanelHooks().daemon_deleted = [](Daemon* d) {
    GuiSend([d] {
      if (g_panel) g_panel->NodeGone(kDaemonsTab, d);
    });
  };
  // Any node going, whatever the road (Delete, a list's Delete key, the
  // pages' own delete buttons, a new or opened scene): the
  // sections whose rows show it hide before it is freed, and the pages are
  // laid out again from the selection left.
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, &NodePanel::HideSectionsOf);
  ObjectHooks().panel_remove = [](Body* b) {
    GuiSend([b] {
      if (g_panel) g_panel->NodeGone(kObjectsTab, b);
    });
  };
}

NodePanel::~NodePanel() {
  PluginHostHooks& hooks = PluginHooks();
  hooks.emitter_page = hooks.daemon_page = hooks.tool_page = nullptr;
  DaemonPanelHooks().list = nullptr;
  if (g_panel == this) {
    g_panel = nullptr;
    DaemonPanelHooks().daemon_deleted = nullptr;
    ObjectHooks().panel_remove = nullptr;
  }
  if (ParamPanelParking() == parking_) SetParamPanelParking(nullptr);
}

NodePage* NodePanel::page(int tab) const { return tab >= 0 && tab < kTabCount ? pages_[tab] : nullptr; }

NodeList* NodePanel::list_of_kind(int kind) const {
  for (int t = 0; t < kTabCount; ++t)
    if (kTabKinds[t] == kind && kind) return pages_[t]->node_list();
  return nullptr;
}

void NodePanel::SelectNodePage(const Nodo* node) {
  if (!node) return;
  int tab = -1;
  switch (node->type) {
    case NT_EMITTER: tab = kFluidsTab; break;
    case NT_OBJECT: tab = kObjectsTab; break;
    case NT_DAEMON: tab = kDaemonsTab; break;
    case NT_MESH: tab = kMeshesTab; break;
    default: return;
  }
  if (tab != tabs_->currentIndex()) tabs_->setCurrentIndex(tab);
}

void NodePanel::RefreshLists() {
  for (NodePage* p : pages_)
    if (p->node_list()) p->node_list()->Refresh();
}

void NodePanel::EnableToolsPanel(bool enable) { pages_[kFluidsTab]->setEnabled(enable); }

void NodePanel::UpdatePanels() {
  RefreshLists();
  // The selection as it is now (a pick changes it meanwhile); the sections
  // are laid out from the copy.
  bool mixed, emitters, non_emitters, daemons, objects, meshes, any;
  QWidget* emitter_page;
  QWidget* daemon_page;
  {
    SceneReading reading;
    mixed = IsMixedSelection();
    emitters = SelectionHasType(NT_EMITTER);
    non_emitters = SelectionHasType(NT_ALL & ~NT_EMITTER);
    daemons = SelectionHasType(NT_DAEMON);
    objects = SelectionHasType(NT_OBJECT);
    meshes = SelectionHasType(NT_MESH);
    any = selnodo != nullptr;
    emitter_page = ClassPage(selcrea);
    daemon_page = ClassPage(seldaemon);
  }

  // Fluids: the Emitter section holds the selected emitter's class page.
  {
    NodePage* p = pages_[kFluidsTab];
    SectionStack* s = p->sections();
    s->Layout(false);
    if (emitters) {
      if (mixed) {
        if (non_emitters) {
          MarkShown(s, "Fluid", false);
          MarkShown(s, "Statistics", false);
        }
        MarkShown(s, "Emitter", false);
      } else {
        s->SetPage(s->Find("Emitter"), emitter_page);
        for (const char* t : {"Fluid", "Statistics", "Emitter"}) MarkShown(s, t, true);
      }
      s->Layout(true);
    } else {
      // The page stays on the emitter the model shows (its fluid's sections
      // follow it too); without one, no open section stands empty.
      const int e = s->Find("Emitter");
      if (emitter_page) s->SetPage(e, emitter_page);
      if (!s->page(e)) s->SetShown(e, false);
      p->ScrollHome();
    }
  }
  // Daemons: the Daemon section holds the selected daemon's class page.
  {
    NodePage* p = pages_[kDaemonsTab];
    SectionStack* s = p->sections();
    s->Layout(false);
    if (daemons) {
      if (mixed) {
        MarkShown(s, "Daemon", false);
      } else {
        s->SetPage(s->Find("Daemon"), daemon_page);
        MarkShown(s, "Daemon", true);
      }
      s->Layout(true);
    } else {
      p->ScrollHome();
    }
  }
  // Objects: the per-object sections only for objects of one kind.
  {
    NodePage* p = pages_[kObjectsTab];
    SectionStack* s = p->sections();
    s->Layout(false);
    if (objects) {
      for (const char* t : {"Particle interaction", "Rigid body", "Seaform"}) MarkShown(s, t, !mixed);
      s->Layout(true);
    } else {
      p->ScrollHome();
    }
  }
  // Meshes: the stack shows only without a mixed selection.
  {
    NodePage* p = pages_[kMeshesTab];
    p->sections()->Layout(false);
    if (meshes)
      p->sections()->Layout(!mixed);
    else
      p->ScrollHome();
  }
  emit SelectionShown(any);
}

std::string SelectionInfoText() {
  constexpr std::size_t kMax = 2047;
  SceneReading reading;
  std::string text;
  char line[600];
  for (int i = 0; i < mulnodo_count; ++i) {
    const Nodo* n = mulnodo[i];
    text += "\n";
    text += n->name;
    text += "\n";
    if ((n->type == NT_DAEMON || n->type == NT_EMITTER) && n->descriptor) {
      text += n->descriptor->description;
      text += "\n";
    } else if (n->type == NT_OBJECT) {
      const auto* b = static_cast<const Body*>(n);
      std::snprintf(line, sizeof line, "Verts: %d Faces: %d\nFile: %s\n", b->nv, b->nf, b->source_path);
      text += line;
    } else if (n->type == NT_MESH) {
      const auto [vertices, faces] = static_cast<const Malla*>(n)->ShownCounts();
      std::snprintf(line, sizeof line, "Verts: %d Faces: %d\n", vertices, faces);
      text += line;
    }
    if (text.size() >= kMax) break;
  }
  if (text.size() > kMax) text.resize(kMax);
  return text;
}

void NodePanel::ShowSelectionInfo(ContextHelpWindow* help) {
  if (help && help->isVisible()) help->ShowText(QString::fromUtf8(SelectionInfoText().c_str()));
}

}  // namespace cv::desktop
