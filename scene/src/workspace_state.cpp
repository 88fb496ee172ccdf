// The scene-wide values the scene file reads and writes beside the nodes:
// the scene's file and folders, the hooks to other subsystems, and the
// fallbacks used while a subsystem has not wired its hook.

#include <cstring>

#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/workspace.h"

char scene_file[kMaxPath] = {};
char scene_dir[kMaxPath] = {};
char objects_dir[kMaxPath] = {};
char preview_dir[kMaxPath] = {};
char sd_scene_path[256] = {};
bool sd_scene_open = false;

namespace cv {

WorkspaceHooks& Workspace() {
  static WorkspaceHooks hooks;
  return hooks;
}

namespace {

// The selected object and mesh, while no panel keeps them.
Nodo* selected_kind[2] = {};

int KindSlot(int type) { return type == NT_OBJECT ? 0 : type == NT_MESH ? 1 : -1; }

}  // namespace

Nodo* SelectedOfKind(int type) {
  if (Workspace().selected_of_kind) return Workspace().selected_of_kind(type);
  if (type == NT_EMITTER) return selcrea;
  if (type == NT_DAEMON) return seldaemon;
  const int slot = KindSlot(type);
  if (slot < 0) return nullptr;
  // A remembered node that left the list is no longer selected.
  for (Nodo* n = root; n; n = n->next)
    if (n == selected_kind[slot]) return n;
  selected_kind[slot] = nullptr;
  return nullptr;
}

void SelectOfKind(int type, Nodo* node) {
  if (Workspace().select_of_kind) {
    Workspace().select_of_kind(type, node);
    return;
  }
  // Only nodes of the emitter and daemon classes can be the selected ones.
  if (type == NT_EMITTER) selcrea = dynamic_cast<Creador*>(node);
  if (type == NT_DAEMON) seldaemon = dynamic_cast<Daemon*>(node);
  const int slot = KindSlot(type);
  if (slot >= 0) selected_kind[slot] = node;
}

void KindsFollowSelection() {
  for (int kind : {NT_EMITTER, NT_DAEMON, NT_OBJECT, NT_MESH}) {
    Nodo* chosen = selnodo && static_cast<int>(selnodo->type) == kind ? selnodo : nullptr;
    if (!chosen) {
      Nodo* current = SelectedOfKind(kind);
      if (current && current->IsSelected()) continue;
      for (int i = 0; i < mulnodo_count && !chosen; ++i)
        if (static_cast<int>(mulnodo[i]->type) == kind) chosen = mulnodo[i];
    }
    if (chosen && chosen != SelectedOfKind(kind)) SelectOfKind(kind, chosen);
  }
}

Nodo* CreatePluginNode(int32_t class_id) {
  Descriptor* descriptor = LoadedDescriptor(LoadClassDescriptor(class_id));
  if (!descriptor) return nullptr;
  // A tool class makes a CVTool, which is no node: a file naming one is
  // damaged, and its record is skipped like a missing class.
  if (descriptor->category != NT_DAEMON && descriptor->category != NT_EMITTER) {
    FreePluginIfUnused(class_id);
    return nullptr;
  }
  return CreaNodo(descriptor);
}

int32_t& ScenePreset() {
  static int32_t own = 1;
  return Workspace().preset ? *Workspace().preset : own;
}

float& SceneScale() {
  static float own = 1.0f;
  return Workspace().scale_scene ? *Workspace().scale_scene : own;
}

}  // namespace cv
