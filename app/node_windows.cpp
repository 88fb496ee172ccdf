#include "node_windows.h"

#include <QMainWindow>
#include <QMenu>

#include "envelope_editor.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "particle_selection_dialog.h"
#include "plugins_manager.h"
#include "qt_host.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/anifloat.h"
#include "sd_import_dialog.h"

namespace cv::desktop {

namespace {
QMainWindow* g_main = nullptr;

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

void AddNodeWindows(QMainWindow& main, QMenu* import, QMenu* tools, QMenu* window) {
  g_main = &main;
  EnvelopeEditor::Install(&main);
  ParticleSelectionDialog::Install(&main);
  ObjectHooks().ask_sd_animation = [] {
    bool animation = true;
    GuiSend([&] { animation = SdImportDialog::Ask(g_main); });
    return animation;
  };

  QAction* object = import->addAction("Object...", &main, [] { ImportObjectCommand(); });
  object->setObjectName("command_import_object");
  QAction* plugins = tools->addAction("Plug-ins Manager", &main, [] { PluginsManager(g_main).exec(); });
  plugins->setObjectName("command_plugins_manager");
  QAction* envelopes = window->addAction("Envelope editor", &main, [] {
    ANIFloat* record = RecordToEdit();
    if (record && !record->envelope) record->Animate(false);
    EnvelopeEditor::Open(record);
  });
  envelopes->setObjectName("command_envelope_editor");
  QAction* groups = window->addAction("Particle selection", &main, [] { ParticleSelectionDialog::Show(); });
  groups->setObjectName("command_particle_selection");
}

}  // namespace cv::desktop
