#pragma once
// One linear history of the user's edits for the whole scene: changes of a
// parameter item and moves, rotations and scalings of nodes. Each edit is
// recorded twice, before the change (old value) and after it (new value);
// Undo and Redo walk the history and apply old or new values again. A new
// scene empties it; a node that is destroyed leaves every step.
//
// Values keep the width of their item (4 bytes for int and float, 8 for
// double). Recording from the main thread and the viewport threads is
// serialised; while a step is applied nothing is recorded, and while a drag
// is in flight nothing is undone.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cvmath/cvmath.h"
#include "host/host.h"

class ANIFloat;
class Envelope;
class Nodo;
class ParamBlock;
class SoundWave;

namespace cv {

// The sound of a curve as an edit found it or left it (a curve's copies never
// hold its sound). `whole` keeps the sound itself, for an edit that attaches,
// replaces or drops one; otherwise only its shape and mode are kept (the
// fields of the audio page), which is cheap beside a long sound's samples.
struct SoundState {
  bool whole = false;
  bool attached = false;
  std::shared_ptr<const SoundWave> wave;  // only when whole and attached
  float threshold = 0.0f, offset = 0.0f, scale = 1.0f;
  int32_t block = 1;
  uint8_t mode = 0;
};
// The sound of `curve` (null: none) now.
SoundState CaptureSound(const Envelope* curve, bool whole);

// What drives an animated parameter beside its curve: its expression terms
// and its texture binding. Records and nodes are kept by key and id, so one
// deleted since reads nothing when the state comes back.
struct DriveState {
  struct Term {
    int32_t source = 0;
    uint32_t record_key = 0;
    float coefficient = 1.0f;
    int32_t op = 0;
    int32_t function = 0;
    bool operator==(const Term&) const = default;
  };
  std::vector<Term> terms;
  uint32_t texture_node = 0;  // node id, 0 for none
  float texture_min = 0.0f, texture_max = 1.0f;
  bool operator==(const DriveState&) const = default;
};
DriveState CaptureDrive(const ANIFloat* record);

// The parts of an animated parameter beside its curve that an edit may
// change, each kept only where it may.
struct ChannelParts {
  std::optional<SoundState> sound;
  std::optional<DriveState> drive;
};

// The last frame and every curve as they stand: a change of the last frame
// cuts or stretches every curve, and going back gives the keys back.
struct FrameEndState {
  int32_t frames = 0;
  std::vector<std::pair<uint32_t, std::shared_ptr<const Envelope>>> curves;  // by record key
};
FrameEndState CaptureFrameEnd();

struct UndoStep {
  enum Kind { kParam = 1, kTransform = 2, kEnvelope = 3, kFrameEnd = 4, kNodePick = 5 };
  bool done = false;  // the new state is recorded and in effect
  int kind = kParam;
  int frame = 0;  // the frame shown when it was made
  // Parameter change.
  ParamBlock* block = nullptr;
  int item = 0;
  std::vector<uint8_t> old_value, new_value;
  // Transform: 2 position, 3 rotation, 4 scale.
  int transform = 0;
  std::vector<Vector> old_position, old_rotation, old_scale;
  std::vector<Vector> new_position, new_rotation, new_scale;
  std::vector<Nodo*> nodes;
  // Envelope edit: the curve of the animated parameter with this identity
  // key before and after, null where it had none (the record is found again
  // by its key, so a record deleted since leaves the step without effect).
  uint32_t record_key = 0;
  std::shared_ptr<const Envelope> old_envelope, new_envelope;
  // The other parts the edit changed, before and after.
  ChannelParts old_parts, new_parts;
  // Nodes chosen in a node dialog by a change of `item` of `block` (null
  // block: "Link to" of the selected nodes): one pick for each of `nodes`
  // (one for a block bound to no node).
  std::vector<NodePick> picks;
  // Last frame change.
  FrameEndState old_frame_end, new_frame_end;
  // A parameter or transform step whose values were kept as keys: the curves
  // of those parameters (by record key) before and after, given back with
  // the values.
  struct Curve {
    uint32_t record_key = 0;
    std::shared_ptr<const Envelope> before, after;
  };
  std::vector<Curve> curves;
};

class UndoHistory {
 public:
  // The step a recording call fills: the pending (not done) current step
  // when `after` completes it, else a new step that cuts off what could be
  // redone and becomes the current one.
  UndoStep& NewUndoStep(bool after, int kind);
  void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, const void* value);
  void UndoTransformStep(bool after, int count, Nodo** nodes, int transform);
  // An edit of the curve of `record` in the envelope editor, complete: its
  // curve before the edit and as it is now. Nothing is recorded when the
  // keys and the loop did not change. Returns whether a step was recorded.
  bool UndoEnvelopeEdit(ANIFloat* record, const Envelope& before);
  // The same where the parameter may have had no curve (`before` null) or
  // have none now: a step that makes the curve, or removes it.
  bool UndoEnvelopeEdit(ANIFloat* record, const Envelope* before);
  // An edit that may change other parts as well (`parts_before`, taken with
  // CaptureSound and CaptureDrive): recorded when the curve or a part changed.
  bool UndoEnvelopeEdit(ANIFloat* record, const Envelope* before, const ChannelParts* parts_before);
  // A change of the last frame, complete: the state before it (taken with
  // CaptureFrameEnd) and as it is now. Nothing is recorded when the last
  // frame did not change. Returns whether a step was recorded.
  bool UndoFrameEnd(const FrameEndState& before);
  // A change that chose nodes in a node dialog, complete (see HostServices).
  void UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes, const std::vector<NodePick>& picks);
  // During a drag: the completed current step's new value follows it.
  void UndoParamDragValue(const void* value);
  // The completed current step, a change of item `item` of `block`, also
  // changed the curve of `record`, which was `before`: the step keeps both
  // states (a drag's later moves keep the first state before).
  void UndoParamCurve(ParamBlock* block, int item, ANIFloat* record, const Envelope* before);
  // The same for the completed current transform step.
  void UndoTransformCurve(ANIFloat* record, const Envelope* before);
  // 1 undo, any other value redo.
  void ApplyUndo(int direction);
  void ClearUndo();
  void UndoRemoveNode(Nodo* node);
  // Every step of the block goes (the block is being destroyed).
  void UndoRemoveBlock(const ParamBlock* block);
  // A drag (a viewport manipulator, a curve key) is one step from its press
  // to its release: while it is in flight nothing is undone or redone, and
  // only the dragging thread records (the drag's own step).
  void BeginDrag();
  void EndDrag();
  bool DragInFlight() const;

  // For tests and the Edit menu.
  std::size_t size() const;
  int current() const;  // index of the current step, -1 when empty
  const UndoStep* step(std::size_t index) const;
  bool CanUndo() const;
  bool CanRedo() const;

 private:
  void Apply(const UndoStep& step);
  void AttachCurve(UndoStep& step, ANIFloat* record, const Envelope* before);

  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<UndoStep>> steps_;
  int current_ = -1;
  bool RecordingRefused() const;
  void EraseStep(std::size_t index);

  bool applying_ = false;
  bool drag_ = false;
  std::thread::id drag_thread_;
};

// The program's history.
UndoHistory& Undo();

// Bytes of an item's value (0 when the item is unknown or of a kind no edit
// stores; a text's width depends on its value).
std::size_t ItemValueWidth(ParamBlock* block, int item);

}  // namespace cv
