// A node's link record in the scene file: its parent link and its links to
// other nodes, each named by the linked node's name.

#include <cstring>

#include "chunkfile/le_io.h"
#include "scene/nodo.h"
#include "scene/workspace.h"
#include "workspace_internal.h"
#include "workspace_io.h"

namespace {

// Whether the link record being read is whole so far; the Load operations
// have no result of their own.
bool link_record_ok = true;

bool Fail() { return link_record_ok = false; }

}  // namespace

void cv::RefuseLinkRecord() { Fail(); }

void Nodo::SaveLink() {
  cv::ws::PutFlag(link != nullptr);
  if (!link) return;
  cv::PutI32(static_cast<int32_t>(link->type));
  cv::PutText(link->name, sizeof link->name);
}

void Nodo::SaveReferences() {
  cv::PutI32(ref_count);
  for (int i = 0; i < ref_count; ++i) {
    Nodo* other = refs[i];
    cv::PutI32(static_cast<int32_t>(other->type));
    cv::PutI32(other->GetIndex(false));
    cv::PutText(other->name, sizeof other->name);
    Data* data = ref_data[i];
    cv::ws::PutFlag(data != nullptr);
    if (!data) continue;
    cv::PutI32(data->kind);
    data->Save();
  }
}

namespace {

// The linked node the entry names: of the entry's type where nodes of
// different kinds share the name (a Spline emitter and a Spline daemon are
// both Spline01), else the first of that name.
Nodo* NodeOfKind(const char* name, int32_t type) {
  for (Nodo* n = root; n; n = n->next)
    if (static_cast<int32_t>(n->type) == type && std::strcmp(n->name, name) == 0) return n;
  return GetNode(name);
}

}  // namespace

void Nodo::LoadLink() {
  bool has_parent = false;
  if (!cv::GetBool(has_parent)) {
    Fail();
    return;
  }
  if (!has_parent) return;
  int32_t parent_type = 0;
  char parent[256];
  if (!cv::GetI32(parent_type) || !cv::GetText(parent, sizeof parent)) {
    Fail();
    return;
  }
  Nodo* found = NodeOfKind(parent, parent_type);
  if (!found) {
    link = nullptr;
    CVMessage("Warning: Link to object missing");
    return;
  }
  // A damaged or hand-edited file may name the node itself or one of its
  // followers: such a link would make every transform broadcast go round
  // for ever, so it is refused as the parent picker refuses it.
  if (!RefusesParent(found)) link = found;
}

void Nodo::LoadReferences() {
  DelAllRefNodes();
  int32_t count = 0;
  if (!cv::GetI32(count) || !cv::ws::CountOk(count)) {
    Fail();
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t other_type = 0, position = 0;
    char other_name[256];
    bool has_data = false;
    if (!cv::GetI32(other_type) || !cv::GetI32(position) || !cv::GetText(other_name, sizeof other_name) ||
        !cv::GetBool(has_data)) {
      Fail();
      return;
    }
    Nodo* other = NodeOfKind(other_name, other_type);
    Data* data = nullptr;
    if (has_data) {
      int32_t kind = 0;
      if (!cv::GetI32(kind)) {
        Fail();
        return;
      }
      // The record carries no size: a kind nobody can read leaves no way to
      // find the next entry, so the rest of this node's links are dropped.
      auto create = cv::Workspace().create_link_data;
      data = create ? create(kind, this) : nullptr;
      if (!data) {
        CVMessage("Warning: links of %s after %s dropped (unknown link data %d)", name, other_name, kind);
        return;
      }
      // Read even when the link is refused, to stay in step with the file.
      data->Load();
      if (!link_record_ok) {
        delete data;
        return;
      }
    }
    if (!other || AddRefNode(other, data) < 0) delete data;
  }
}

bool cv::ws::ReadLinkRecord(Nodo* node) {
  link_record_ok = true;
  node->LoadLink();
  if (link_record_ok) node->LoadReferences();
  return link_record_ok;
}
