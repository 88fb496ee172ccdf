#include "node_windows.h"

#include <QApplication>
#include "shell/control_bar.h"

#include <QMenu>
#include <QTabWidget>

#include <map>

#include "daemons_page.h"
#include "emitters_page.h"
#include "envelope_editor.h"
#include "main_window.h"
#include "meshes_page.h"
#include "node_panel.h"
#include "objects_page.h"
#include "tools_page.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "particle_deletion_window.h"
#include "particle_selection_dialog.h"
#include "plugins_manager.h"
#include "qt_host.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "host/scene_modified.h"
#include "scene/workspace.h"
#include "scene/anifloat.h"
#include "sd_import_dialog.h"

namespace cv::desktop {

namespace {
MainWindow* g_main = nullptr;

std::map<const MainWindow*, NodePages>& Pages() {
  static std::map<const MainWindow*, NodePages> pages;
  return pages;
}

// A scene read: the pages show what it holds (after whoever else listens).
void (*g_earlier_scene_loaded)() = nullptr;
void SceneLoaded() {
  if (g_earlier_scene_loaded) g_earlier_scene_loaded();
  // A file whose selected nodes are not their kinds' selected ones (saved
  // before the kinds followed every road to the selection) opens with what
  // the window shows selected being what the commands act on. The reader
  // itself gives back what the file holds.
  {
    SceneNotEdited not_edited;
    SceneChange change;
    KindsFollowSelection();
  }
  // The selection's pages hold the values of the scene read, and the control
  // bar its time and transform: nothing of the scene before stays in view.
  SetSelParamBlocks();
  UpdatePanels();
  ShowSimTime(0.0);
  QMetaObject::invokeMethod(qApp, [] { ShowSelectionTransform(); }, Qt::QueuedConnection);
}

// The pages of the node kinds on the node panel, following its refreshes.
void BuildPages(MainWindow& main) {
  NodePanel* panel = main.node_panel();
  NodePages& pages = Pages()[&main];
  pages.emitters = new EmittersPage(panel->page(NodePanel::kFluidsTab));
  pages.objects = new ObjectsPage(panel->page(NodePanel::kObjectsTab));
  pages.daemons = new DaemonsPage(panel->page(NodePanel::kDaemonsTab));
  pages.meshes = new MeshesPage(panel->page(NodePanel::kMeshesTab));
  pages.tools = new ToolsPage(panel->page(NodePanel::kToolsTab));
  QObject::connect(panel, &NodePanel::SelectionShown, panel, [p = pages] {
    p.emitters->ShowFluid();
    p.meshes->Refresh();
    p.tools->ShowTool();
  });
  QObject::connect(panel->tabs(), &QTabWidget::currentChanged, panel, [p = pages] { p.meshes->Refresh(); });
  if (Workspace().scene_loaded != SceneLoaded) {
    g_earlier_scene_loaded = Workspace().scene_loaded;
    Workspace().scene_loaded = SceneLoaded;
  }
  QObject::connect(&main, &QObject::destroyed, [w = &main] {
    Pages().erase(w);
    if (Workspace().scene_loaded == SceneLoaded) Workspace().scene_loaded = g_earlier_scene_loaded;
    ObjectHooks().ask_sd_animation = nullptr;
    if (g_main == w) g_main = nullptr;
  });
}

// The record the editor opens on from the menu: the current channel, else
// the first animated parameter of the selected node.
ANIFloat* RecordToEdit() {
  if (EnvEditor().channel) return EnvEditor().channel;
  if (!selnodo) return nullptr;
  ANIFloat* first = nullptr;
  for (ANIFloat* a = FirstANI(); a; a = a->next)
    if (a->owner == selnodo) first = a;  // the list is newest first
  return first;
}
}  // namespace

const NodePages& NodePagesOf(const MainWindow& main) { return Pages()[&main]; }

void AddNodeWindows(MainWindow& main, QMenu* import, QMenu* tools, QMenu* window) {
  g_main = &main;
  BuildPages(main);
  EnvelopeEditor::Install(&main);
  ParticleSelectionDialog::Install(&main);
  ParticleDeletionWindow::Install(main);
  ObjectHooks().ask_sd_animation = [] {
    bool animation = true;
    GuiSend([&] { animation = SdImportDialog::Ask(g_main); });
    return animation;
  };

  QAction* object = import->addAction("Object...", &main, SceneEdit([] { ImportObjectCommand(); }));
  object->setObjectName("command_import_object");
  QAction* plugins = tools->addAction("Plug-ins Manager", &main, [] { PluginsManager(g_main).exec(); });
  plugins->setObjectName("command_5523");
  QAction* envelopes = window->addAction("Envelope editor", &main, [] {
    // Held throughout: waiting for the scene answers other threads'
    // requests, and one may delete the record chosen.
    SceneChange change;
    ANIFloat* record = RecordToEdit();
    if (record && !record->envelope) record->Animate(false);
    EnvelopeEditor::Open(record);
  });
  envelopes->setObjectName("command_envelope_editor");
  QAction* groups = window->addAction("Particle selection", &main, [] { ParticleSelectionDialog::Show(); });
  groups->setObjectName("command_particle_selection");
}

}  // namespace cv::desktop
