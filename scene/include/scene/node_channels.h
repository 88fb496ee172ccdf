#pragma once
// Where nodes and parameter blocks meet the animated parameters. Every call
// that the node and block code makes into the animation side goes through
// these functions, defined in scene/src/node_channels.cpp.

class ANIFloat;
class Envelope;
class Nodo;
class ParamBlock;

#include <memory>
#include <vector>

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

// The animated parameter behind item `index` of `block` for `node` (the
// block's own variable when `node` is null), null when it has none.
ANIFloat* ItemChannel(ParamBlock& block, int index, Nodo* node);
// Why a value set by hand on `channel` could not stay (an expression drives
// it, or a run writes its curve at every step); null when it can.
const char* HandValueRefusal(const ANIFloat* channel);
// A value set by hand on keyed parameters stays as their keys at the current
// frame: `Track` each channel before the change (its curve as it was), then
// `Keep` after it, which keys each channel's new value and says so where no
// key can sit there. `changed` lists the channels whose curve the edit
// changed with the curve each had before, for the undo history.
class HandKeys {
 public:
  HandKeys();
  ~HandKeys();
  HandKeys(const HandKeys&) = delete;
  HandKeys& operator=(const HandKeys&) = delete;
  void Track(ANIFloat* channel);
  void Keep(const char* label);
  struct Changed {
    ANIFloat* record;
    const Envelope* before;
  };
  std::vector<Changed> changed() const;

 private:
  struct Entry;
  std::vector<Entry> entries_;
};

}  // namespace cv
