// Seam between the node model and the animated parameters: the transform
// channels of a node, their records in the node's base stream, and what the
// node and block code asks of the animated parameters.

#include "scene/node_channels.h"

#include <cstring>
#include <memory>

#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/timeline.h"

namespace {

// The channel variables in the order of their records: enabled, then
// position, rotation and scale x, y, z (memory order, not axis order).
template <class F>
void ForEachChannelVariable(Nodo* node, F&& f) {
  f(static_cast<void*>(&node->enabled));
  for (Vector* v : {&node->position, &node->rotation, &node->scale})
    for (int c = 0; c < 3; ++c) f(static_cast<void*>(&(*v)[c]));
}

// A channel of `node` on `variable`, made only once.
ANIFloat* OwnChannel(Nodo* node, void* variable) {
  ANIFloat* a = FindANI(variable);
  return a && a->owner == node ? a : nullptr;
}

}  // namespace

void CreateTransformANI(Nodo* node) {
  if (!node) return;
  if (ParamBlock* block = cv::StandardParamBlock(static_cast<int>(node->type))) {
    Vector* vectors[3] = {&node->position, &node->rotation, &node->scale};
    const int axes[3] = {AX, AY, AZ};
    for (int i = 0; i < kTransformChannels; ++i) {
      void* variable = &(*vectors[i / 3])[axes[i % 3]];
      ANIFloat* a = OwnChannel(node, variable);
      node->ani[i] = a ? a : CreateANI(node, block, cv::kTransformItemIds[i], variable);
    }
  }
  if (!OwnChannel(node, &node->enabled))
    CreateANI(node, &node->enabled, ANI_BOOL, "Enable/Disable", -3.4028235e38f, 3.4028235e38f);
}

namespace cv {

void SaveNodeChannels(Nodo* node) {
  ForEachChannelVariable(node, [](void* variable) {
    if (ANIFloat* a = FindANI(variable)) a->Save();
  });
}

void LoadNodeChannels(Nodo* node) {
  bool ok = true;
  ForEachChannelVariable(node, [&ok](void* variable) {
    ANIFloat* a = ok ? FindANI(variable) : nullptr;
    if (a) ok = a->Load();
  });
}

void RemoveNodeChannels(Nodo* node) { RemNodeANI(node); }

void CopyNodeChannels(Nodo* destination, Nodo* source) {
  if (!destination || !source) return;
  std::vector<void*> from;
  ForEachChannelVariable(source, [&from](void* variable) { from.push_back(variable); });
  size_t i = 0;
  ForEachChannelVariable(destination, [&](void* variable) {
    ANIFloat* d = FindANI(variable);
    ANIFloat* s = FindANI(from[i++]);
    if (d && s) d->Copy(s);
  });
}

bool IsValueAnimated(void* value) { return IsANIAnimated(value); }

bool ValueHasKeyAtCurrentFrame(void* value) {
  ANIFloat* a = FindANI(value);
  return a && a->envelope && a->envelope->FindKey(static_cast<float>(ShownFrame()));
}

void UpdateItemKey(Nodo* node, int item_id, void* value) {
  SetKeyANIByItem(frame, node, item_id, value);
}

ANIFloat* ItemChannel(ParamBlock& block, int index, Nodo* node) {
  if (index < 0 || index >= static_cast<int>(block.items.size())) return nullptr;
  const ParamItem& item = *block.items[index];
  if (!node) return item.value ? FindANI(item.value) : nullptr;
  if (ANIFloat* a = FindANIByItem(node, item.id)) return a;
  if (ANIFloat* a = item.value ? FindANI(item.value) : nullptr; a && a->owner == node) return a;
  // Parameters animated by name (an object's collision values, a fluid's
  // fields): the node's record that bears the item's label.
  for (ANIFloat* a = FirstANI(); a; a = a->next)
    if (a->owner == node && std::strcmp(a->name, item.label) == 0) return a;
  return nullptr;
}

const char* HandValueRefusal(const ANIFloat* channel) {
  if (!channel) return nullptr;
  if (channel->HasExpression()) return "follows its expression (the curve editor changes it)";
  auto run_active = NodeHooks().run_active;
  if (channel->envelope && run_active && run_active()) return "is animated: its curve sets it at every step of the run";
  return nullptr;
}

struct HandKeys::Entry {
  uint32_t key;
  std::unique_ptr<Envelope> before;
  bool changed = false;
};

HandKeys::HandKeys() = default;
HandKeys::~HandKeys() = default;

void HandKeys::Track(ANIFloat* channel) {
  if (!channel || !channel->envelope) return;
  for (const Entry& e : entries_)
    if (e.key == channel->key) return;
  entries_.push_back({channel->key, std::make_unique<Envelope>(*channel->envelope)});
}

void HandKeys::Keep(const char* label) {
  for (Entry& e : entries_) {
    // Found again: a change may have taken the parameter's node away.
    ANIFloat* a = FindANIByKey(e.key);
    if (!a || !a->envelope) continue;
    if (KeepValueAsKey(frame, a)) {
      e.changed = true;
      continue;
    }
    CVMessage("\\W%s: no key can sit at frame %d, past the curve's last key; the value holds until the frame "
              "changes", label, frame);
  }
}

std::vector<HandKeys::Changed> HandKeys::changed() const {
  std::vector<Changed> list;
  for (const Entry& e : entries_)
    if (ANIFloat* a = e.changed ? FindANIByKey(e.key) : nullptr) list.push_back({a, e.before.get()});
  return list;
}

}  // namespace cv
