// The node base class: construction, destruction, messages, drawing colour,
// cloning and the standard parameter items.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/descriptor.h"
#include "scene/node_channels.h"
#include "scene/nodo.h"
#include "scene/pen.h"
#include "scene/paramblock.h"
#include "host/numfields.h"

// Gives a node its life cycle and default behaviour: a fresh id when built, removal from list,
// selection and animation channels when destroyed, and empty or neutral bodies for many other
// calls. Messages tie nodes together: BroadCast calls Notify on the other listed nodes with the
// sender as argument, and Notify reacts to a moved or deleted parent and drops links to a deleted
// node. BaseCopy fills a clone from its source, and SetParameterBlock points the parameter pages
// at this node's own fields.
Data::~Data() = default;
void Data::Load() {}
void Data::Save() {}
void Data::SetKept(bool) {}

// The node is not in the list yet, so the scan sees only the others: with ids 1, 4 and 7 listed
// the new one is 8, and gaps are not filled. An empty list gives 1.
Nodo::Nodo() {
  uint32_t largest = 0;
  for (Nodo* n = root; n; n = n->next)
    if (n->id > largest) largest = n->id;
  id = largest + 1;
}

// Sends no NM_DELETED itself: DeleteNodo broadcasts it before the delete, and that is when Notify
// lets other nodes drop their links and parent pointers to this one.
Nodo::~Nodo() {
  // Links still present die with the node: their records belong to it.
  DelAllRefNodes();
  CleanSel();
  // A node destroyed outside DeleteNodo must not stay behind in the selection.
  if (selnodo == this) selnodo = nullptr;
  if (IsSelected()) RemFromSelection();
  UndoRemoveNode(this);
  AtaNodos();
  cv::RemoveNodeChannels(this);
  cv::ForgetShownNode(this);
}

Vector Nodo::DisplayColor() const {
  if (!enabled) return Vector(0.3f, 0.2f, 0.2f);
  if (IsSelected()) return subobject_mode ? Vector(1.0f, 1.0f, 0.0f) : Vector(1.0f, 1.0f, 1.0f);
  return color;
}

void Nodo::Display(GLView* view) {
  (void)view;
  cv::CurrentPen().Color(DisplayColor());
}

void Nodo::PostLoad() {}
void Nodo::LoadCache(char*) {}
void Nodo::SaveCache(char*) {}
void Nodo::ListOutputFiles(cv::OutputFiles&) const {}
void Nodo::ListShownFrameFiles(cv::OutputFiles&, cv::OutputFiles&) const {}
void Nodo::AboutReset() {}
void Nodo::CalculaDependientes() {}
void Nodo::UndoChangePos() {}
Nodo* Nodo::Clone() { return nullptr; }
int Nodo::GetSubSize() { return 0; }
void Nodo::DisplaySel(GLView*) {}
void Nodo::ProcSelBuffer(unsigned*, int) {}

void Nodo::CleanSel() {
  std::free(subsel);
  subsel = nullptr;
  subsel_count = 0;
}

void Nodo::BroadCast(unsigned message) {
  for (Nodo* n = root; n; n = n->next)
    if (n != this) n->Notify(message, this);
}

// For NM_DELETED a null argument means this node is the one going; otherwise the argument is the
// node going.
void Nodo::Notify(unsigned message, void* argument) {
  Nodo* other = static_cast<Nodo*>(argument);
  if (message == NM_MOVED) {
    if (other && other == link) {
      UpdateLink();
      CalculaDependientes();
      // Carries the move down the chain: if C follows B and B follows A, A's move updates B, whose
      // own broadcast then updates C.
      BroadCast(NM_MOVED);
    }
    return;
  }
  if (message != NM_DELETED) return;
  if (other) {
    if (other == link) {
      // Keep the place in the world that the parent gave this node.
      link = nullptr;
      TakeWorldPlace(world, nullptr, false);
    }
    DelRefNode(other);
  } else {
    cv::Host().ComboRemoveNodo(this);
    cv::RemoveNodeChannels(this);
  }
}

void Nodo::BaseCopy(Nodo* destination, Nodo* source) {
  if (!destination || !source) return;
  destination->descriptor = source->descriptor;
  cv::TakeClassName(destination);
  // Set before the links and channels below: AddRefNode tests it against what a daemon accepts,
  // and CreateTransformANI picks the parameter block by it.
  destination->type = source->type;

  destination->position = source->position;
  destination->rotation = source->rotation;
  destination->scale = source->scale;
  destination->pivot = source->pivot;
  destination->extra_vector = source->extra_vector;
  destination->matrix = source->matrix;
  destination->world = source->world;
  destination->extra_byte = source->extra_byte;
  destination->extra_byte_unsaved = source->extra_byte_unsaved;
  destination->enabled = source->enabled;
  destination->flags = source->flags;
  destination->link = source->link;

  // The clone links the same nodes; link records stay with the source's links.
  for (int i = 0; i < source->ref_count; ++i) destination->AddRefNode(source->refs[i]);

  // Channels must exist before the copy, since CopyNodeChannels skips a variable that lacks a
  // channel on either side.
  CreateTransformANI(destination);
  cv::CopyNodeChannels(destination, source);
}

void Nodo::SetParameterBlock() {
  Vector* axes[3] = {&position, &rotation, &scale};
  if (this == selnodo && !cv::BindingProbe::Active()) {
    const Vector& shown = transform_tool == cv::kToolRotate  ? rotation
                          : transform_tool == cv::kToolScale ? scale
                                                             : position;
    HWND bar = cv::Host().ControlBarWindow();
    PonFloat(bar, 1540, shown[AX]);
    PonFloat(bar, 1541, shown[AY]);
    PonFloat(bar, 1542, shown[AZ]);
  }

  ParamBlock* block = cv::StandardParamBlock(static_cast<int>(type));
  if (!cv::BindingProbe::Active()) {
    // The pages now show this node: their edits reach it even once the
    // selection has moved to a node of another kind.
    if (block) block->ShowNode(this);
    if (descriptor && descriptor->param_block) descriptor->param_block->ShowNode(this);
  }
  if (!block) return;

  bool editable = !TransformItemsLocked();
  const int axis[3] = {AX, AY, AZ};
  // The index v * 3 + c matches the order in CreateTransformANI: v = 1, c = 2 gives index 5, bound
  // to rotation[AZ].
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) block->SetItem(cv::kTransformItemIds[v * 3 + c], &(*axes[v])[axis[c]], editable);
  block->SetItem(cv::kItemLinkTo, link ? link->name : nullptr, editable);

  block->SetItem(cv::kItemColor, &color, true);
  block->SetItem(cv::kItemId, &id, true);
  if (type == NT_EMITTER) block->SetItem(cv::kItemXformParticles, StandardItemValue(cv::kItemXformParticles), true);
  if (type == NT_OBJECT) block->SetItem(cv::kItemLockAnimation, StandardItemValue(cv::kItemLockAnimation), true);

  UpdateAnimIcon(nullptr, this);
}
