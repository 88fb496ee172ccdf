// The global node list: naming and insertion, lookup, deletion, selection,
// iteration and the node factory.

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "scene/descriptor.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

Nodo* root = nullptr;
Nodo* selnodo = nullptr;
Nodo** mulnodo = nullptr;
int32_t mulnodo_count = 0;
Daemon* seldaemon = nullptr;
Creador* selcrea = nullptr;
int32_t matrix_method = 1;
int32_t AX = 0;
int32_t AY = 1;
int32_t AZ = 2;
int32_t workspace_version = kWorkspaceVersion;
bool loading_workspace = false;

namespace cv {
NodeListHooks& NodeHooks() {
  static NodeListHooks hooks;
  return hooks;
}
}  // namespace cv

// ---- list ----

void Nodo::InsertAfter(Nodo* previous) {
  // No viewport walks the list while it changes.
  cv::SceneChange no_drawing;
  if (previous) {
    next = previous->next;
    previous->next = this;
  } else {
    next = root;
    root = this;
  }
}

void Nodo::AtaNodos() {
  if (root == this) {
    root = next;
    next = nullptr;
    return;
  }
  for (Nodo* n = root; n; n = n->next) {
    if (n->next == this) {
      n->next = next;
      next = nullptr;
      return;
    }
  }
}

int Nodo::GetIndex(bool same_type) const {
  int index = 0;
  for (Nodo* n = root; n; n = n->next) {
    if (n == this) return index;
    if (!same_type || n->type == type) ++index;
  }
  return -1;
}

namespace {

// When `listed` is `base` (ignoring case) followed by `digits` characters,
// stores the number those characters read as and returns true.
bool SerialOf(const char* listed, const char* base, int digits, int* serial) {
  std::size_t len = std::strlen(listed);
  // Names shorter than the cut cannot carry a serial number.
  if (len < static_cast<std::size_t>(digits)) return false;
  std::size_t stem = len - digits;
  if (std::strlen(base) != stem || strncasecmp(listed, base, stem) != 0) return false;
  *serial = std::atoi(listed + stem);
  return true;
}

void WriteSerialName(char* name, std::size_t size, const char* base, int counter) {
  std::snprintf(name, size, counter > 99 ? "%s%03d" : "%s%02d", base, counter);
}

// Beyond it "%s%03d" writes four digits, which the walk no longer reads as
// a serial: every later node would get the same name.
constexpr int kLastSerial = 999;

}  // namespace

void Nodo::AttachToList() {
  if (loading_workspace || KeepsNameOnAttach()) {
    Nodo* last = root;
    while (last && last->next) last = last->next;
    InsertAfter(last);
    return;
  }

  char base[sizeof name];
  std::memcpy(base, name, sizeof base);
  base[sizeof base - 1] = 0;

  int counter = 1;
  Nodo* remembered = nullptr;
  for (Nodo* n = root; n; n = n->next) {
    if (n->type != type) continue;
    int serial = 0;
    if (SerialOf(n->name, base, counter > 99 ? 3 : 2, &serial)) {
      if (serial != counter) break;
      ++counter;
    }
    remembered = n;
  }
  WriteSerialName(name, sizeof name, base, counter);
  InsertAfter(remembered);
}

// ---- lookup ----

int cv::SerialNamesLeft(const char* base, uint32_t type) {
  int used = 0;
  for (Nodo* n = root; n; n = n->next) {
    if (n->type != type) continue;
    int serial = 0;
    if ((SerialOf(n->name, base, 2, &serial) && serial >= 1 && serial <= 99) ||
        (SerialOf(n->name, base, 3, &serial) && serial >= 100 && serial <= kLastSerial))
      ++used;
  }
  return kLastSerial - used;
}

int GetNumberOfNodes(int mask) {
  int count = 0;
  for (Nodo* n = root; n; n = n->next)
    if (n->type & static_cast<uint32_t>(mask)) ++count;
  return count;
}

Nodo* GetNode(int type, int n) {
  for (Nodo* node = root; node; node = node->next) {
    if (node->type != static_cast<uint32_t>(type)) continue;
    if (n-- == 0) return node;
  }
  return nullptr;
}

Nodo* GetNode(const char* name) {
  if (!name) return nullptr;
  for (Nodo* n = root; n; n = n->next)
    if (std::strcmp(n->name, name) == 0) return n;
  return nullptr;
}

Nodo* GetNode(unsigned id) {
  for (Nodo* n = root; n; n = n->next)
    if (n->id == id) return n;
  return nullptr;
}

// ---- deletion ----

void DeleteNodo(Nodo* node, bool refresh) {
  if (!node) return;
  // A node (and the plug-in code that draws it) never goes away under a
  // drawing.
  cv::LockSceneForChange();
  if (cv::NodeHooks().node_deleted) cv::NodeHooks().node_deleted(node);
  node->BroadCast(NM_DELETED);
  node->Notify(NM_DELETED, nullptr);
  if (node == selnodo) selnodo = nullptr;
  if (node->IsSelected()) node->RemFromSelection();

  int class_id = node->descriptor ? node->descriptor->class_id : 0;
  delete node;

  cv::NodeListHooks& hooks = cv::NodeHooks();
  if (class_id && hooks.release_plugin_class) hooks.release_plugin_class(class_id);
  if (hooks.update_output_flags) hooks.update_output_flags();
  cv::UnlockSceneForChange();
  if (refresh) {
    cv::Host().FocusMainWindow();
    ForceGLView();
  }
}

void DeleteNodos(int mask) {
  // One change for all of them: what the file holds is compared before the
  // first deletion and after the last, not around each (twice the whole
  // scene per node, at every New, Open and exit).
  cv::LockSceneForChange();
  // Start again from the head after every deletion: a deletion may change
  // the list beyond the node deleted.
  for (;;) {
    Nodo* victim = nullptr;
    for (Nodo* n = root; n && !victim; n = n->next)
      if (n->type & static_cast<uint32_t>(mask)) victim = n;
    if (!victim) break;
    DeleteNodo(victim, false);
  }
  cv::UnlockSceneForChange();
  cv::Host().FocusMainWindow();
  ForceGLView();
}

// ---- selection ----

bool Nodo::IsSelected() const {
  for (int i = 0; i < mulnodo_count; ++i)
    if (mulnodo[i] == this) return true;
  return false;
}

void Nodo::AddToSelection(bool add) {
  if (IsSelected()) return;
  if (!add) {
    std::free(mulnodo);
    mulnodo = nullptr;
    mulnodo_count = 0;
  }
  auto grown = static_cast<Nodo**>(std::realloc(mulnodo, sizeof(Nodo*) * (mulnodo_count + 1)));
  if (!grown) return;
  mulnodo = grown;
  mulnodo[mulnodo_count++] = this;
}

void Nodo::RemFromSelection() {
  int at = -1;
  for (int i = 0; i < mulnodo_count && at < 0; ++i)
    if (mulnodo[i] == this) at = i;
  if (at < 0) return;
  if (mulnodo_count == 1) {
    std::free(mulnodo);
    mulnodo = nullptr;
    mulnodo_count = 0;
    return;
  }
  std::memmove(mulnodo + at, mulnodo + at + 1, sizeof(Nodo*) * (mulnodo_count - at - 1));
  --mulnodo_count;
  auto shrunk = static_cast<Nodo**>(std::realloc(mulnodo, sizeof(Nodo*) * mulnodo_count));
  if (shrunk) mulnodo = shrunk;
}

int GetNumberOfSelected() { return mulnodo_count; }

void ClearSelection() {
  std::free(mulnodo);
  mulnodo = nullptr;
  mulnodo_count = 0;
  selnodo = nullptr;
}

bool IsMixedSelection() {
  for (int i = 1; i < mulnodo_count; ++i) {
    const Nodo* a = mulnodo[i - 1];
    const Nodo* b = mulnodo[i];
    if (a->type != b->type) return true;
    if (a->descriptor && b->descriptor && a->descriptor->class_id != b->descriptor->class_id) return true;
  }
  return false;
}

bool SelectionHasType(int mask) {
  for (int i = 0; i < mulnodo_count; ++i)
    if (mulnodo[i]->type & static_cast<uint32_t>(mask)) return true;
  return false;
}

// ---- iterator ----

Iterator::Iterator(int mask_) : mask(mask_) { SeekFrom(root); }

Iterator::Iterator(int mask_, Nodo* owner_) : mask(mask_), owner(owner_) {
  count = owner ? owner->ref_count : 0;
  SeekLink(0);
}

void Iterator::SeekFrom(Nodo* start) {
  current = start;
  while (current && !(current->type & static_cast<uint32_t>(mask))) current = current->next;
}

void Iterator::SeekLink(int start) {
  current = nullptr;
  // Links removed while walking shrink the owner's array below `count`: the
  // walk may then miss nodes, but it never reads past the array.
  for (index = start; index < count && index < owner->ref_count; ++index) {
    Nodo* n = owner->refs[index];
    if (n && (n->type & static_cast<uint32_t>(mask))) {
      current = n;
      return;
    }
  }
}

void Iterator::Next() {
  if (!current) return;
  if (owner)
    SeekLink(index + 1);
  else
    SeekFrom(current->next);
}

// ---- factory ----

Nodo* CreaNodo(Descriptor* descriptor) {
  // A tool class makes a tool, which is no node: using it as one would be
  // reading some other object's memory.
  if (!descriptor || descriptor->category == NT_TOOL) return nullptr;
  Nodo* node = static_cast<Nodo*>(descriptor->Create());
  if (!node) return nullptr;
  node->descriptor = descriptor;
  cv::TakeClassName(node);
  CreateTransformANI(node);
  return node;
}

bool cv::RenameNode(Nodo* node, const char* text) {
  if (!node || !text) return false;
  char cut[sizeof node->name];
  std::snprintf(cut, sizeof cut, "%s", text);
  for (Nodo* n = root; n; n = n->next) {
    if (n != node && strcasecmp(n->name, cut) == 0) {
      CVMessage("Name conflict with other items");
      return false;
    }
  }
  std::memcpy(node->name, cut, sizeof cut);
  node->Notify(NM_RENAMED, nullptr);
  cv::Host().ComboRenameNodo(nullptr, node);
  return true;
}

bool cv::NodeInScene(const Nodo* node) {
  if (!node) return false;
  for (const Nodo* n = root; n; n = n->next)
    if (n == node) return true;
  return false;
}

void cv::TakeClassName(Nodo* node) {
  const Descriptor* d = node->descriptor;
  // The class name field need not hold a terminator.
  if (d) std::snprintf(node->name, sizeof node->name, "%.*s", static_cast<int>(sizeof d->name), d->name);
}

void* malloc_cv(unsigned size) { return std::malloc(size); }
void free_cv(void* block) { std::free(block); }

namespace cv {

void SelectAllOfType(int type) {
  ClearSelection();
  for (Nodo* n = root; n; n = n->next)
    if (static_cast<int>(n->type) == type) {
      selnodo = n;
      n->AddToSelection(true);
    }
  KindsFollowSelection();
}

void DeleteSelectedOfType(int type) {
  // A deletion changes the selection: look through it again from the start.
  for (;;) {
    Nodo* victim = nullptr;
    for (int i = 0; i < GetNumberOfSelected() && !victim; ++i)
      if (static_cast<int>(mulnodo[i]->type) == type) victim = mulnodo[i];
    if (!victim) return;
    DeleteNodo(victim, true);
  }
}

}  // namespace cv
