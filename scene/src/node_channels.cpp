// Seam between the node model and the animated parameters.
//
// The animated parameters (ANIFloat, envelopes) fill these bodies in. Until
// then a node has no channels: nothing is saved or read for them, nothing is
// animated, and panel changes touch no keys.

#include "scene/node_channels.h"

#include "scene/nodo.h"

void CreateTransformANI(Nodo* node) { (void)node; }

namespace cv {

void SaveNodeChannels(Nodo* node) { (void)node; }
void LoadNodeChannels(Nodo* node) { (void)node; }
void RemoveNodeChannels(Nodo* node) { (void)node; }
void CopyNodeChannels(Nodo* destination, Nodo* source) {
  (void)destination;
  (void)source;
}
bool IsValueAnimated(void* value) {
  (void)value;
  return false;
}
bool ValueHasKeyAtCurrentFrame(void* value) {
  (void)value;
  return false;
}
void UpdateItemKey(Nodo* node, int item_id, void* value) {
  (void)node;
  (void)item_id;
  (void)value;
}

}  // namespace cv
