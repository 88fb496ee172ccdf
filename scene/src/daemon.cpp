// The daemon base class, its base record and its registration with the
// daemons panel.

#include "scene/daemon.h"

#include "chunkfile/le_io.h"
#include "class_version.h"
#include "scene/descriptor.h"
#include "scene/plugin_host.h"
#include "host/run_guard.h"
#include "host/scene_lock.h"

namespace cv {

// The static lives inside the function, so it is built on first use and can be filled during
// start-up in any order. A hook may be unset, so test it before calling, as Notify does.
DaemonHooks& DaemonPanelHooks() {
  static DaemonHooks hooks;
  return hooks;
}

}  // namespace cv

Daemon::Daemon() {
  type = NT_DAEMON;
  color = Vector(0.8f, 0.6f, 0.6f);
}

Daemon::~Daemon() = default;

void Daemon::Display(GLView* view) { Nodo::Display(view); }

void Daemon::Save() {
  Nodo::Save();
  cv::PutClassVersion(*this);
}

void Daemon::Load() {
  Nodo::Load();
  cv::GetClassVersion(*this);
}

// Nothing is refreshed when the base class reports no movement. Unlike a turn or scale, a move
// also recalculates the dependents.
bool Daemon::Move(Vector d) {
  if (!Nodo::Move(d)) return false;
  if (link) UpdateLink();
  CalculaDependientes();
  return true;
}

// Common ending of both Rotate overloads and Scale: it takes the base class's result and hands it
// back, after bringing the linked or static matrix up to date.
bool Daemon::AfterTurnOrScale(bool changed) {
  if (!changed) return false;
  // A daemon with a parent keeps the parent's transform in its matrix.
  if (link)
    UpdateLink();
  else
    UpdateStaticMatrix();
  return true;
}

bool Daemon::Rotate(Vector axis, float angle) { return AfterTurnOrScale(Nodo::Rotate(axis, angle)); }
bool Daemon::Rotate(Vector d) { return AfterTurnOrScale(Nodo::Rotate(d)); }
bool Daemon::Scale(Vector d) { return AfterTurnOrScale(Nodo::Scale(d)); }

// The base class handles the message first. Only NM_DELETED with a null argument goes on to the
// clean-up, which tells the panel and drops the global selection pointers before the descriptor's
// use is checked.
void Daemon::Notify(unsigned message, void* argument) {
  Nodo::Notify(message, argument);
  if (message != NM_DELETED || argument) return;
  if (cv::DaemonPanelHooks().daemon_deleted) cv::DaemonPanelHooks().daemon_deleted(this);
  if (selnodo == this) selnodo = nullptr;
  seldaemon = nullptr;
  CheckDescriptorInUse();
}

void Daemon::UndoChangePos() {
  SetParameterBlock();
  ForceGLView();
}

// The copy must join the node list here, because AddNewDaemon only registers and selects it.
void Daemon::BaseCopy(Nodo* destination, Nodo* source) {
  Nodo::BaseCopy(destination, source);
  if (!destination) return;
  destination->AttachToList();
  AddNewDaemon(destination);
}

void Daemon::SetParameterBlock() { Nodo::SetParameterBlock(); }

void Daemon::PreAffect(Fluido*) {}
void Daemon::Affect(Body*) {}
void Daemon::Affect(Fluido*) {}

int Daemon::AcceptedLinkTypes() const { return const_cast<Daemon*>(this)->GetLinkTypes(); }

// Expects a node already in the node list, as both callers in this file ensure. The SceneChange
// must be able to nest, since CreateDaemonOfClass already holds one when it calls this.
void AddNewDaemon(Nodo* daemon) {
  if (!daemon) return;
  cv::SceneChange change;
  cv::DaemonHooks& hooks = cv::DaemonPanelHooks();
  cv::Host().InsertNodeItem(hooks.list, daemon);
  cv::Host().UpdateAnimIcon(hooks.list, daemon);
  cv::Host().ComboAddNodo(daemon);

  selnodo = daemon;
  daemon->AddToSelection(false);

  // A new daemon acts at once on the only emitter of the scene.
  if (GetNumberOfNodes(NT_EMITTER) == 1) GetNode(NT_EMITTER, 0)->AddRefNode(daemon);

  // Runs after the node is selected and linked to a lone emitter, so the panel is filled from its
  // final state.
  daemon->SetParameterBlock();
  UpdatePanels();
  cv::Host().FocusMainWindow();
  ForceGLView();
}

namespace cv {

Daemon* CreateDaemonOfClass(int class_id) {
  // Reset before the tests, so the combo returns to its first entry even when the creation is
  // refused.
  daemon_class_combo.selected = 0;
  if (class_id == 0 || RunRefuses(Guarded::CreateDaemon)) return nullptr;
  Descriptor* descriptor = LoadedDescriptor(LoadClassDescriptor(class_id));
  // The category test is what makes the cast to Daemon below valid; a class of another category
  // must not pass.
  if (!descriptor || descriptor->category != NT_DAEMON) return nullptr;
  // A playback ending its last frame, and the views, walk the node list.
  SceneChange change;
  auto* daemon = static_cast<Daemon*>(CreaNodo(descriptor));
  if (!daemon) return nullptr;
  seldaemon = daemon;
  daemon->AttachToList();
  AddNewDaemon(daemon);
  return daemon;
}

void SelectAllDaemons() {
  SelectAllOfType(NT_DAEMON);
  UpdatePanels();
}

void DeleteSelectedDaemons() {
  if (!RunRefuses(Guarded::DeleteDaemons)) DeleteSelectedOfType(NT_DAEMON);
}

}  // namespace cv
