// Links from a node to other nodes, and the parent link a node follows.

#include "scene/nodo.h"
#include "host/numfields.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

// Keeps a node's links in two parallel arrays, refs and ref_data, rebuilt whenever a link comes or
// goes, and the single parent pointer the node follows. A link's record belongs to the node that
// holds it and is deleted with the link, unless a LinkEdit is open on the thread. LinkEdit copies
// the links of the listed nodes when opened, collects records taken away meanwhile, and on closing
// hands the differences to the history as one step. SetNodeLinks can move a node between the two
// states of such a step, exchanging records with its LinkRecords.
int Nodo::AddRefNode(Nodo* node) { return AddRefNode(node, nullptr); }

// Returns the new link's index, or -1 for a null node, the node itself, a duplicate, or a daemon
// that does not accept this type. On success the record belongs to this node; on -1 it is neither
// stored nor deleted, so it stays with the caller.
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

// Needs a valid index and sends no message. Keep returns true when an open edit has taken the
// record, and then it must not be deleted here.
void Nodo::RemoveLinkAt(int index) {
  if (!cv::LinkEdit::Keep(ref_data[index])) delete ref_data[index];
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
  // Past the gap j trails i by one: removing index 1 of 3 copies 0 to 0 and 2 to 1, in both
  // arrays.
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
  // The link goes before the message, so the handler no longer finds it and a nested DelRefNode
  // for the same node returns early.
  RemoveLinkAt(index);
  node->Notify(NM_UNLINKED, this);
}

// Unlike the overload with a mask, sends no NM_UNLINKED. Silent has to run before the arrays go,
// as it ignores a node with no links.
void Nodo::DelAllRefNodes() {
  cv::LinkEdit::Silent(this);
  for (int i = 0; i < ref_count; ++i)
    if (!cv::LinkEdit::Keep(ref_data[i])) delete ref_data[i];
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
  // Walks up from the proposed parent looking for this node. If B follows A, making B the parent
  // of A visits B, then A, and is refused; a null parent is accepted at once.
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
    // Reached only when a parent was given up. A field id of 0 is skipped; i = 4 pairs field ry
    // with rotation[AY].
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

// Packs the values flat: transform holds position at 0-2, rotation at 3-5 and scale at 6-8; reset
// holds four vectors at 0-11 and the matrix at 12-27. A null node leaves place untouched.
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

// ---- link edits as steps of the history ----

cv::LinkRecords::~LinkRecords() {
  // Only kept is owned; before and after are plain pointers to records that a node may hold.
  for (Data* d : kept) delete d;
}

namespace {

thread_local cv::LinkEdit* t_link_edit = nullptr;

bool Holds(const std::vector<Data*>& list, const Data* d) {
  return d && std::find(list.begin(), list.end(), d) != list.end();
}

}  // namespace

namespace cv {

// The links are copied here, so an edit must be opened before the first change it is to record.
LinkEdit::LinkEdit() : outer_(t_link_edit) {
  t_link_edit = this;
  if (outer_) return;  // the outermost edit is the step
  for (Nodo* n = root; n; n = n->next)
    before_.push_back({n, std::vector<Nodo*>(n->refs, n->refs + n->GetNumberOfRefNodes()),
                       std::vector<Data*>(n->ref_data, n->ref_data + n->GetNumberOfRefNodes())});
}

// Records go to the outermost edit, because that one alone makes the step. True means the edit has
// taken ownership.
bool LinkEdit::Keep(Data* record) {
  if (!t_link_edit || !record) return false;
  LinkEdit* edit = t_link_edit;
  while (edit->outer_) edit = edit->outer_;
  edit->taken_.push_back(record);
  record->SetKept(true);
  return true;
}

void LinkEdit::Silent(const Nodo* node) {
  if (!t_link_edit || node->GetNumberOfRefNodes() == 0) return;
  LinkEdit* edit = t_link_edit;
  while (edit->outer_) edit = edit->outer_;
  edit->silent_.push_back(node);
}

// For example, a node with links A, B and records r, null loses A: its pick gets before {A, B},
// after {B} and kept {r}. Nodes whose links and records are unchanged get no pick.
LinkEdit::~LinkEdit() {
  t_link_edit = outer_;
  if (outer_) return;
  std::unordered_map<const Nodo*, const Held*> before;
  for (const Held& h : before_) before.emplace(h.node, &h);
  std::vector<Nodo*> nodes;
  std::vector<NodePick> picks;
  for (Nodo* n = root; n; n = n->next) {
    auto it = before.find(n);
    if (it == before.end()) continue;  // made during the edit: nothing to give back
    const Held& was = *it->second;
    const int count = n->GetNumberOfRefNodes();
    std::vector<Nodo*> links(n->refs, n->refs + count);
    std::vector<Data*> records(n->ref_data, n->ref_data + count);
    if (links == was.links && records == was.records) continue;
    NodePick pick;
    pick.multiple = true;
    pick.before = was.links;
    pick.after = links;
    pick.links = std::make_shared<LinkRecords>();
    pick.links->before = was.records;
    pick.links->after = records;
    pick.links->silent = std::find(silent_.begin(), silent_.end(), n) != silent_.end();
    // The records of the node's links the edit took away.
    for (Data*& d : taken_)
      if (Holds(was.records, d) && !Holds(records, d)) {
        pick.links->kept.push_back(d);
        // Nulled so that the last loop does not delete a record the step now owns.
        d = nullptr;
      }
    nodes.push_back(n);
    picks.push_back(std::move(pick));
  }
  // A record made and taken away within the edit, or one of a node gone,
  // comes back with no step.
  for (Data* d : taken_) delete d;
  if (!picks.empty()) Host().UndoNodePick(nullptr, 0, nodes, picks);
}

// The result is `to` plus any current link found in neither list. With from {A, B}, to {A} and
// current links {A, B, C}, the node ends with {A, C}: B is gone, and C, which the step never knew,
// survives.
void SetNodeLinks(Nodo* node, const std::vector<Nodo*>& from, const std::vector<Nodo*>& to,
                  const std::vector<Data*>& records, LinkRecords& kept, bool tell_gone) {
  if (!node) return;
  const int count = node->GetNumberOfRefNodes();
  std::vector<Nodo*> had(node->refs, node->refs + count);
  std::vector<Data*> had_records(node->ref_data, node->ref_data + count);
  // The step's own links, then those it never knew, with their records.
  std::vector<Nodo*> links = to;
  for (Nodo* n : had)
    if (std::find(from.begin(), from.end(), n) == from.end() && std::find(to.begin(), to.end(), n) == to.end())
      links.push_back(n);
  std::vector<Data*> now_records;
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Links appended after `to` have no entry in records, so they keep the record they hold.
    Data* wanted = i < to.size() && i < records.size() ? records[i] : nullptr;
    const auto at = std::find(had.begin(), had.end(), links[i]);
    Data* held = at == had.end() ? nullptr : had_records[at - had.begin()];
    if (Holds(kept.kept, wanted)) {
      // The record the link had comes back; the one it holds now is kept.
      kept.kept.erase(std::find(kept.kept.begin(), kept.kept.end(), wanted));
      // The record has left kept before the node takes it; otherwise ~LinkRecords would delete one
      // still in use.
      wanted->SetKept(false);
      if (held) {
        held->SetKept(true);
        kept.kept.push_back(held);
      }
      now_records.push_back(wanted);
    } else {
      now_records.push_back(held);
    }
  }
  std::vector<Nodo*> gone;
  for (int i = 0; i < count; ++i) {
    if (std::find(links.begin(), links.end(), had[i]) != links.end()) continue;
    gone.push_back(had[i]);
    if (had_records[i]) {
      // Ownership passes to the step, so going the other way can put the same record back.
      had_records[i]->SetKept(true);
      kept.kept.push_back(had_records[i]);
    }
  }
  delete[] node->refs;
  delete[] node->ref_data;
  node->refs = nullptr;
  node->ref_data = nullptr;
  node->ref_count = static_cast<int32_t>(links.size());
  if (!links.empty()) {
    node->refs = new Nodo*[links.size()];
    node->ref_data = new Data*[links.size()];
    std::copy(links.begin(), links.end(), node->refs);
    std::copy(now_records.begin(), now_records.end(), node->ref_data);
  }
  // Messages wait until the new arrays are in place, so handlers see the final links. Links the
  // node already had are not announced again.
  if (tell_gone)
    for (Nodo* n : gone) n->Notify(NM_UNLINKED, node);
  for (Nodo* n : links)
    if (std::find(had.begin(), had.end(), n) == had.end()) {
      node->Notify(NM_LINKED, n);
      n->Notify(NM_LINKED, node);
    }
}

}  // namespace cv
