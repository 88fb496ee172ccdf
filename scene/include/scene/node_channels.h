#pragma once
// Where nodes and parameter blocks meet the animated parameters. Every call
// that the node and block code makes into the animation side goes through
// these functions, defined in scene/src/node_channels.cpp.

class Nodo;

namespace cv {

// Item 18 of the base node record: the channel record of each of enabled,
// position x y z, rotation x y z, scale x y z that has a channel.
void SaveNodeChannels(Nodo* node);
void LoadNodeChannels(Nodo* node);

// Removes every animated parameter that belongs to the node.
void RemoveNodeChannels(Nodo* node);

// After CreateTransformANI on a clone: each of its nine transform channels and
// its "Enable/Disable" channel copies the animation of the source's channel.
void CopyNodeChannels(Nodo* destination, Nodo* source);

// The variable has an animation curve (the panel's animated mark).
bool IsValueAnimated(void* value);
// The variable's curve has a key at the current frame.
bool ValueHasKeyAtCurrentFrame(void* value);
// After a panel change: the node's animated parameter of this item updates
// its key at the current frame when it has one there.
void UpdateItemKey(Nodo* node, int item_id, void* value);

}  // namespace cv
