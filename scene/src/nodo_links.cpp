// Links from a node to other nodes, and the parent link a node follows.

#include "scene/nodo.h"
#include "host/numfields.h"

#include <cstring>

int Nodo::AddRefNode(Nodo* node) { return AddRefNode(node, nullptr); }

int Nodo::AddRefNode(Nodo* node, Data* data) {
  if (!node || node == this) return -1;
  if (node->type == NT_DAEMON && !(node->AcceptedLinkTypes() & static_cast<int>(type))) return -1;
  if (GetRefNodeIndex(node) >= 0) return -1;

  Nodo** new_refs = new Nodo*[ref_count + 1];
  Data** new_data = new Data*[ref_count + 1];
  for (int i = 0; i < ref_count; ++i) {
    new_refs[i] = refs[i];
    new_data[i] = ref_data[i];
  }
  new_refs[ref_count] = node;
  new_data[ref_count] = data;
  delete[] refs;
  delete[] ref_data;
  refs = new_refs;
  ref_data = new_data;

  if (type == NT_EMITTER && node->type == NT_OBJECT && node == link)
    CVMessage(" Warning: %s is also linked to %s", name, node->name);

  int index = ref_count++;
  Notify(NM_LINKED, node);
  node->Notify(NM_LINKED, this);
  return index;
}

void Nodo::RemoveLinkAt(int index) {
  delete ref_data[index];
  if (ref_count == 1) {
    delete[] refs;
    delete[] ref_data;
    refs = nullptr;
    ref_data = nullptr;
    ref_count = 0;
    return;
  }
  Nodo** new_refs = new Nodo*[ref_count - 1];
  Data** new_data = new Data*[ref_count - 1];
  for (int i = 0, j = 0; i < ref_count; ++i) {
    if (i == index) continue;
    new_refs[j] = refs[i];
    new_data[j] = ref_data[i];
    ++j;
  }
  delete[] refs;
  delete[] ref_data;
  refs = new_refs;
  ref_data = new_data;
  --ref_count;
}

void Nodo::DelRefNode(Nodo* node) {
  int index = GetRefNodeIndex(node);
  if (index < 0) return;
  RemoveLinkAt(index);
  node->Notify(NM_UNLINKED, this);
}

void Nodo::DelAllRefNodes() {
  for (int i = 0; i < ref_count; ++i) delete ref_data[i];
  delete[] refs;
  delete[] ref_data;
  refs = nullptr;
  ref_data = nullptr;
  ref_count = 0;
}

void Nodo::DelAllRefNodes(int mask) {
  // Each removal rebuilds the arrays: look again from the start.
  for (;;) {
    Nodo* victim = nullptr;
    for (int i = 0; i < ref_count && !victim; ++i)
      if (refs[i]->type & static_cast<uint32_t>(mask)) victim = refs[i];
    if (!victim) return;
    DelRefNode(victim);
  }
}

int Nodo::GetNumberOfRefNodes() const { return refs ? ref_count : 0; }

int Nodo::GetNumberOfRefNodes(int mask) const {
  int count = 0;
  for (int i = 0; i < GetNumberOfRefNodes(); ++i)
    if (refs[i]->type & static_cast<uint32_t>(mask)) ++count;
  return count;
}

int Nodo::GetRefNodeIndex(Nodo* node) const {
  for (int i = 0; i < GetNumberOfRefNodes(); ++i)
    if (refs[i] == node) return i;
  return -1;
}

Data* Nodo::GetDataRef(Nodo* node) const {
  int index = GetRefNodeIndex(node);
  return index < 0 ? nullptr : ref_data[index];
}

// ---- parent link ----

bool Nodo::RefusesParent(const Nodo* parent) const {
  // A chain longer than the list can only be a cycle already present (a
  // damaged file); stop there instead of walking it forever.
  int limit = GetNumberOfNodes(NT_ALL) + 1;
  for (const Nodo* p = parent; p && limit-- > 0; p = p->link) {
    if (p == this) {
      CVMessage(parent == this ? "\\WDirect self-link not permitted!" : "\\WIndirect self-link not permitted!");
      return true;
    }
  }
  return false;
}

void Nodo::SetLink(Nodo* parent) {
  if (RefusesParent(parent)) return;
  link = parent;
  if (link)
    UpdateLink();
  else
    UpdateStaticMatrix();
  Notify(NM_PARENT_CHANGED, nullptr);
  CalculaDependientes();
}

void Nodo::OpenLinkWindow(HWND owner) {
  Nodo* had = link;
  Nodo* chosen = OpenSelectNodoWindow(owner, link, NT_ALL);
  // The dialog offers every node, this one and its followers included.
  if (chosen != link && RefusesParent(chosen)) return;
  link = chosen;
  if (had && !link) UpdateStaticMatrix();
  if (link) {
    UpdateLink();
    UpdateStaticMatrix();
  }
}

void Nodo::AbreLink(HWND dialog, int px, int py, int pz, int rx, int ry, int rz, int button) {
  Nodo* had = link;
  Nodo* chosen = OpenSelectNodoWindow(dialog, link, NT_ALL);
  if (chosen != link && RefusesParent(chosen)) {
    ActualizaIcono(dialog, px, py, pz, rx, ry, rz, button);
    return;
  }
  link = chosen;
  if (had && !link) {
    const int fields[6] = {px, py, pz, rx, ry, rz};
    const int axis[3] = {AX, AY, AZ};
    for (int i = 0; i < 6; ++i) {
      if (fields[i] == 0) continue;
      Vector& v = i < 3 ? position : rotation;
      DameFloat(dialog, fields[i], &v[axis[i % 3]], 0.0f, 0.0f);
    }
    UpdateStaticMatrix();
  }
  if (link) {
    UpdateLink();
    UpdateStaticMatrix();
  }
  ActualizaIcono(dialog, px, py, pz, rx, ry, rz, button);
}

void Nodo::ActualizaIcono(HWND dialog, int, int, int, int, int, int, int button) {
  cv::Host().SetButtonIcon(dialog, button, link ? 5313 : 5314);
}

void cv::TakeNodePlace(const Nodo* node, NodePlace& place) {
  if (!node) return;
  for (int c = 0; c < 3; ++c) {
    place.transform[c] = node->position[c];
    place.transform[3 + c] = node->rotation[c];
    place.transform[6 + c] = node->scale[c];
  }
  for (int v = 0; v < 4; ++v)
    for (int c = 0; c < 3; ++c) place.reset[3 * v + c] = node->extra_vectors[v][c];
  for (int e = 0; e < 16; ++e) place.reset[12 + e] = node->extra_matrix.e[e];
}

void cv::KeepPickPlace(const Nodo* node, const NodePlace& before, NodePick& pick) {
  if (!node) return;
  pick.place_before = before;
  TakeNodePlace(node, pick.place_after);
  // Compared as stored: a place is given back exactly as it was.
  pick.placed = std::memcmp(before.transform, pick.place_after.transform, sizeof before.transform) != 0;
  pick.reset_placed = std::memcmp(before.reset, pick.place_after.reset, sizeof before.reset) != 0;
}
