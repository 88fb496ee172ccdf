#include "shell/control_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "host/numfields.h"
#include "host/scene_lock.h"
#include "objects/objects_panel.h"
#include "scene/anifloat.h"
#include "scene/node_channels.h"
#include "scene/nodo.h"
#include "shell/main_commands.h"
#include "fluid/sim_globals.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "host/scene_modified.h"
#include "shell/undo.h"

namespace cv {

std::string SimTimeText(double simulated_seconds, double step, double elapsed_minutes) {
  if (!(elapsed_minutes >= 0.0)) elapsed_minutes = 0.0;
  const double whole_minutes = std::floor(elapsed_minutes);
  const int hours = static_cast<int>(whole_minutes / 60.0);
  const int minutes = static_cast<int>(whole_minutes - hours * 60.0);
  const int seconds = static_cast<int>((elapsed_minutes - whole_minutes) * 60.0);
  char text[160];
  std::snprintf(text, sizeof text, "Time: %.2fs   Step: %fs   %dh%dm%ds", simulated_seconds, step, hours,
                minutes, seconds);
  return text;
}

std::string SimTimeText(double elapsed_minutes) { return SimTimeText(tuniversal, inct, elapsed_minutes); }

void PressFrameButton(int button) {
  // What is typed lands at the frame it was typed at, before this one goes.
  Host().LandTypedText();
  // A run being stopped still ends its frame (clocks, counters, files).
  if (sim_running || sim_active) return;
  if (button == kPlayButton) {
    if (flag_play || ShownFrame() != maxframes) TogglePlayback();
    return;
  }
  // The playing thread owns the frame counter: it stops before this reads it.
  StopPlayback();
  // A run being stopped may still end its frame meanwhile.
  const int current = ShownFrame(), simulated = ShownLastOutputFrame();
  int target = current;
  switch (button) {
    case kLastFrameButton: target = simulated > 0 ? simulated : maxframes; break;
    case kNextFrameButton:
      if (current == maxframes) return;
      target = current + 1;
      break;
    case kPreviousFrameButton:
      if (current == 0) return;
      target = current - 1;
      break;
    case kFirstFrameButton: target = 0; break;
    default: return;
  }
  GoToFrameNumber(target);
}

namespace {
int saved_edit_mode = -1;  // the mode Ctrl interrupted, -1 when none
}  // namespace

void CtrlPressed() {
  if (transform_tool == kToolSelect || saved_edit_mode >= 0) return;
  saved_edit_mode = transform_tool;
  transform_tool = kToolSelect;
}

void CtrlReleased() {
  if (saved_edit_mode < 0) return;
  transform_tool = saved_edit_mode;
  saved_edit_mode = -1;
}

void PressFrameKey(FrameKey key, bool shift, bool ctrl) {
  // What is typed lands at the frame it was typed at (a key it makes is one
  // that Shift's key frames count).
  Host().LandTypedText();
  if (sim_running) return;
  if (key == FrameKey::Right && ctrl) {
    PressFrameButton(kPlayButton);
    return;
  }
  StopPlayback();
  auto go = [](int target) {
    if (target < 0 || target == frame) return;
    GoToFrameNumber(target);
  };
  switch (key) {
    case FrameKey::Left:
      if (frame == 0) return;
      go(shift && selnodo ? NextKeyFrame(selnodo, false) : frame - 1);
      return;
    case FrameKey::Right:
      if (shift && selnodo) {
        go(NextKeyFrame(selnodo, true));
      } else if (frame != maxframes) {
        go(frame + 1);
      }
      return;
    case FrameKey::Up: ctrl ? PressFrameButton(kLastFrameButton) : go(maxframes); return;
    case FrameKey::Down: go(0); return;
  }
}

namespace {

constexpr int kPositionItem = 266, kRotationItem = 267, kScaleItem = 5110;
constexpr int kRotationComponentItems[3] = {1543, 1544, 1545};
constexpr int kScaleComponentItems[3] = {5356, 5357, 5358};

const Vector& ModeVector(const Nodo& node) {
  if (transform_tool == kToolRotate) return node.rotation;
  if (transform_tool == kToolScale) return node.scale;
  return node.position;
}

// The kind of transform step of the undo history for the current tool:
// 2 position, 3 rotation, 4 scale.
int UndoTransformKind() {
  if (transform_tool == kToolRotate) return 3;
  if (transform_tool == kToolScale) return 4;
  return 2;
}

// The channel of component `c` (X, Y or Z in memory order) of the node's
// vector of the mode.
ANIFloat* ModeChannel(const Nodo& node, int c) {
  const int vector = transform_tool == kToolRotate ? 1 : transform_tool == kToolScale ? 2 : 0;
  const int axes[3] = {AX, AY, AZ};
  for (int k = 0; k < 3; ++k)
    if (axes[k] == c) return node.ani[vector * 3 + k];
  return nullptr;
}

// Before a transform typed or nudged in the fields: the keyed channels of
// the components that change (`target(node, c)` gives a component's new
// value) are tracked, so the values stay as keys at this frame; a component
// that an expression or the run sets refuses the whole edit, with a word.
bool TrackTransformKeys(HandKeys& keys, const std::vector<Nodo*>& nodes,
                        const std::function<float(const Nodo&, int)>& target) {
  for (Nodo* node : nodes)
    for (int c = 0; c < 3; ++c) {
      if (target(*node, c) == ModeVector(*node)[c]) continue;
      ANIFloat* channel = ModeChannel(*node, c);
      if (const char* why = HandValueRefusal(channel)) {
        CVMessage("\\W%s.%s %s; the value stays", node->name, channel->name, why);
        return false;
      }
      keys.Track(channel);
    }
  return true;
}

// After it: the values are keyed, and the transform step holds the curves.
void KeepTransformKeys(HandKeys& keys) {
  keys.Keep("The selection's transform");
  for (const HandKeys::Changed& c : keys.changed()) Undo().UndoTransformCurve(c.record, c.before);
}

}  // namespace

ANIFloat* TransformFieldCurve(int field) {
  if (!selnodo || field < 0 || field > 2) return nullptr;
  const int axes[3] = {AX, AY, AZ};
  return FindANI(const_cast<float*>(&ModeVector(*selnodo)[axes[field]]));
}

void ShowSelectionTransform() {
  // With nothing selected the fields hold nothing, not another node's values.
  if (!selnodo) {
    for (int i = 0; i < 3; ++i) Host().SetFieldText(Host().ControlBarWindow(), kTransformField + i, "");
    return;
  }
  const Vector& v = ModeVector(*selnodo);
  const int axes[3] = {AX, AY, AZ};
  for (int i = 0; i < 3; ++i) PonFloat(Host().ControlBarWindow(), kTransformField + i, v[axes[i]]);
}

void TransformFieldsChanged(int field) {
  if (!selnodo) return;
  const int axes[3] = {AX, AY, AZ};
  Vector v = ModeVector(*selnodo);
  const Vector old = v;
  // The components read from their fields; the others keep each node's own
  // value (a field shows it rounded, and taking the text back would change
  // and key a component nobody typed).
  bool read[3] = {field < 0, field < 0, field < 0};
  for (int i = 0; i < 3; ++i) {
    if (field >= 0 && i != field) continue;
    read[axes[i]] = true;
    DameFloat(Host().ControlBarWindow(), kTransformField + i, &v[axes[i]], 0.0f, 0.0f);
  }
  if (v == old) return;
  SceneChange change;  // the viewports never draw the selection half moved
  std::vector<Nodo*> nodes = SelectedNodes();
  const bool by_component = transform_tool == kToolRotate || transform_tool == kToolScale;
  auto target = [&](const Nodo& node, int c) {
    if (!read[c]) return ModeVector(node)[c];
    return by_component && v[c] == old[c] ? ModeVector(node)[c] : v[c];
  };
  HandKeys keys;
  if (!TrackTransformKeys(keys, nodes, target)) {
    ShowSelectionTransform();
    return;
  }
  // One undo step for the whole edit, as a drag in a view makes.
  const int transform = UndoTransformKind();
  Undo().UndoTransformStep(false, static_cast<int>(nodes.size()), nodes.data(), transform);
  if (transform_tool == kToolRotate || transform_tool == kToolScale) {
    const int* items = transform_tool == kToolRotate ? kRotationComponentItems : kScaleComponentItems;
    // Component AX through the X item, AY through Y, AZ through Z.
    for (int i = 0; i < 3; ++i) {
      const int c = axes[i];
      if (!read[c] || v[c] == old[c]) continue;
      for (Nodo* node : nodes) {
        float component = v[c];
        ProcesaItemNodo(items[i], &component, node);
      }
    }
  } else {
    for (Nodo* node : nodes) {
      Vector position = ModeVector(*node);
      for (int c = 0; c < 3; ++c)
        if (read[c]) position[c] = v[c];
      ProcesaItemNodo(kPositionItem, &position, node);
    }
  }
  Undo().UndoTransformStep(true, 0, nullptr, transform);
  KeepTransformKeys(keys);
  SetSelParamBlocks();
  ForceGLView();
}

void SpinTransform(int field, float step) {
  if (field < 0 || field > 2) return;
  const int axes[3] = {AX, AY, AZ};
  const int item = transform_tool == kToolRotate ? kRotationItem : transform_tool == kToolScale ? kScaleItem : kPositionItem;
  SceneChange change;
  std::vector<Nodo*> nodes = SelectedNodes();
  if (nodes.empty()) return;
  HandKeys keys;
  if (!TrackTransformKeys(keys, nodes, [&](const Nodo& node, int c) {
        return ModeVector(node)[c] + (c == axes[field] ? step : 0.0f);
      }))
    return;
  const int transform = UndoTransformKind();
  Undo().UndoTransformStep(false, static_cast<int>(nodes.size()), nodes.data(), transform);
  for (Nodo* node : nodes) {
    Vector v = ModeVector(*node);
    v[axes[field]] += step;
    ProcesaItemNodo(item, &v, node);
  }
  Undo().UndoTransformStep(true, 0, nullptr, transform);
  KeepTransformKeys(keys);
  SetSelParamBlocks();
  ForceGLView();
  ShowSelectionTransform();
}

int TimelineX(int frame_number, int width, int maxframes) {
  if (maxframes <= 0 || width <= 40) return 20;
  return static_cast<int>(static_cast<long long>(width - 40) * frame_number / maxframes) + 20;
}

int TimelineTickStep(int maxframes, int width) {
  if (width <= 0 || maxframes <= 0) return 1;
  int a = static_cast<int>(static_cast<long long>(maxframes) * 70 / width);
  if (a > 9) a = a / 10 * 10;
  if (a >= 10) return a;
  if (a >= 8) return 10;
  if (a >= 3) return 5;
  if (a == 2) return 2;
  return 1;
}

int TimelineFrameAt(int x, int width, int maxframes) {
  if (maxframes <= 0 || width <= 40) return 0;
  const long long f = static_cast<long long>(x - 20) * maxframes / (width - 40);
  return static_cast<int>(std::clamp<long long>(f, 0, maxframes));
}

}  // namespace cv
