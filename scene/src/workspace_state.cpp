// The scene-wide values the scene file reads and writes beside the nodes:
// the scene's file and folders, the hooks to other subsystems, and the
// fallbacks used while a subsystem has not wired its hook.

#include <cstring>

#include "scene/nodo.h"
#include "scene/workspace.h"

char scene_file[256] = {};
char scene_dir[256] = {};
char objects_dir[256] = {};
char preview_dir[256] = {};
char sd_scene_path[256] = {};
bool sd_scene_open = false;

namespace cv {

WorkspaceHooks& Workspace() {
  static WorkspaceHooks hooks;
  return hooks;
}

namespace {

// The selected emitter, daemon, object and mesh, while no panel keeps them.
Nodo* selected_kind[4] = {};

int KindSlot(int type) {
  switch (type) {
    case NT_EMITTER: return 0;
    case NT_DAEMON: return 1;
    case NT_OBJECT: return 2;
    case NT_MESH: return 3;
    default: return -1;
  }
}

}  // namespace

Nodo* SelectedOfKind(int type) {
  if (Workspace().selected_of_kind) return Workspace().selected_of_kind(type);
  int slot = KindSlot(type);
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
  int slot = KindSlot(type);
  if (slot >= 0) selected_kind[slot] = node;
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
