// The move, rotate and scale manipulators.

#include "manipulator.h"

#include <mutex>
#include <vector>

#include "draw_view.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "objects/objects_panel.h"
#include "picking.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "shell/main_commands.h"
#include "shell/undo.h"

namespace cv::viewport {

namespace {

constexpr int kItemMove = 266, kItemRotateAxis = 268, kItemScale = 5110;

// One drag at a time for the whole program, owned by the view whose
// button-down began it: every view's thread ends a drag on its button-up,
// and a view that did not begin the drag leaves it alone. Its state is read
// and written under `mutex`, by whichever view's thread.
struct DragState {
  std::mutex mutex;
  const GLView* owner = nullptr;
  // The button-down's point; the move drag anchors there on the work plane
  // through the selected node once the selection it made is in place.
  int press_x = 0, press_y = 0;
  bool anchored = false;
  bool awaits_selection = false;  // the button-down selected a node
  Vector last_point;
  int last_y = 0;
  bool undo_begun = false;
  int last_handle = 0;  // of the previous hover test
  // The mode at the button-down: Ctrl or a mode key during the drag changes
  // the edit mode, but the drag and its undo step stay what they began as.
  int tool = kToolSelect;
};

DragState& Drag() {
  static DragState state;
  return state;
}

// The drag's undo step opens before its first change; until the drag ends
// nothing is undone and no other step is recorded.
void BeginUndo(std::vector<Nodo*>& nodes, int transform) {
  if (Drag().undo_begun) return;
  Undo().BeginDrag();
  Undo().UndoTransformStep(false, static_cast<int>(nodes.size()), nodes.data(), transform);
  Drag().undo_begun = true;
}

// Keys at the current frame of the three channels from `first` (0
// position, 3 rotation, 6 scale), components in the order AX, AY, AZ.
void SetTransformKeys(Nodo& node, Vector& value, int first) {
  const int32_t axes[3] = {AX, AY, AZ};
  for (int i = 0; i < 3; ++i) SetKeyANI(frame, &value[axes[i]], node.ani[first + i]);
}

// Changes every node under the scene lock, so that no view draws the
// selection half moved.
template <typename Change>
void ChangeEach(const std::vector<Nodo*>& nodes, Change&& change) {
  SceneChange hold;
  for (Nodo* node : nodes) change(*node);
}

// The panels show the moved nodes' values: refreshed on the GUI thread that
// owns them (a drag steps on its view's thread).
void AfterStep() {
  SetSelParamBlocks();
  ForceGLView();
}

Vector ProgramAxis(int32_t axis) {
  Vector v;
  v[axis] = 1.0f;
  return v;
}

}  // namespace

void BeginManipulatorDrag(GLView& view, int x, int y, int mode) {
  std::lock_guard<std::mutex> lock(Drag().mutex);
  HoveredHandle() = 0;
  Drag().owner = &view;
  Drag().undo_begun = false;
  Drag().tool = transform_tool;
  Drag().awaits_selection = PickInView(view, x, y, 0, 0, kPickGrab, mode) != nullptr;
  const int handle = HoveredHandle();
  if (handle) flag_plane = handle - 1;
  if (MainCommandHooksOf().modes_changed) MainCommandHooksOf().modes_changed();
  if (handle) ForceGLView();
  Drag().press_x = x;
  Drag().last_y = y;
  Drag().press_y = y;
  Drag().anchored = false;
}

bool MoveSelection(GLView& view, int x, int y) {
  Vector q;
  if (!Drag().anchored) {
    // The point grabbed, on the work plane through the node the
    // button-down selected.
    if (!selnodo || !WorkPlanePoint(view, Drag().press_x, Drag().press_y, &Drag().last_point, true)) return false;
    Drag().anchored = true;
  }
  if (!selnodo || !WorkPlanePoint(view, x, y, &q, true)) return false;
  const Vector step = q - Drag().last_point;
  std::vector<Nodo*> nodes = SelectedNodes();
  if (step.x != 0.0f || step.y != 0.0f || step.z != 0.0f) BeginUndo(nodes, kToolMove);
  ChangeEach(nodes, [&](Nodo& node) {
    Vector position = node.position + step;
    ProcesaItemNodo(kItemMove, &position, &node);
    SetTransformKeys(node, node.position, 0);
  });
  Drag().last_point = q;
  AfterStep();
  return true;
}

void RotateSelection(int y) {
  const int dy = y - Drag().last_y;
  const int plane = RotationConstraint(flag_plane);
  if (!selnodo || dy == 0 || plane < 0 || plane > 2) return;
  AxisAngle turn{ProgramAxis(plane == 0 ? AX : plane == 1 ? AY : AZ), static_cast<float>(dy) * 0.01f};
  std::vector<Nodo*> nodes = SelectedNodes();
  BeginUndo(nodes, kToolRotate);
  ChangeEach(nodes, [&](Nodo& node) {
    AxisAngle each = turn;
    ProcesaItemNodo(kItemRotateAxis, &each, &node);
    SetTransformKeys(node, node.rotation, 3);
  });
  Drag().last_y = y;
  AfterStep();
}

void ScaleSelection(int y) {
  const float d = static_cast<float>(Drag().last_y - y) * 0.1f;
  Vector add;
  switch (flag_plane) {
    case 0: add[AX] = d; break;
    case 1: add[AY] = d; break;
    case 2: add[AZ] = d; break;
    case 3: add[AX] = d, add[AY] = d; break;
    case 5: add[AX] = d, add[AZ] = d; break;
    case 6: add[AY] = d, add[AZ] = d; break;
    default: return;
  }
  if (!selnodo || d == 0.0f) return;
  std::vector<Nodo*> nodes = SelectedNodes();
  BeginUndo(nodes, kToolScale);
  ChangeEach(nodes, [&](Nodo& node) {
    Vector scale = node.scale + add;
    ProcesaItemNodo(kItemScale, &scale, &node);
    SetTransformKeys(node, node.scale, 6);
  });
  Drag().last_y = y;
  AfterStep();
}

bool ManipulatorDragTo(GLView& view, int x, int y) {
  std::lock_guard<std::mutex> lock(Drag().mutex);
  if (Drag().owner != &view) return false;
  // The selection the button-down picked is made on another thread: until
  // it is, the drag waits (the moves so far count from the button-down).
  if (Drag().awaits_selection && SelectionChangePending()) return true;
  Drag().awaits_selection = false;
  // The step reads the selection, which the GUI thread changes under the
  // scene lock, and moves the nodes: it holds the scene throughout.
  SceneChange change;
  switch (Drag().tool) {
    case kToolMove: return MoveSelection(view, x, y);
    case kToolRotate: RotateSelection(y); return true;
    case kToolScale: ScaleSelection(y); return true;
    default: return false;
  }
}

void EndManipulatorDrag(GLView& view) {
  std::lock_guard<std::mutex> lock(Drag().mutex);
  if (Drag().owner == &view) {
    if (Drag().undo_begun) {
      Undo().UndoTransformStep(true, 0, nullptr, Drag().tool);
      Undo().EndDrag();
    }
    Drag().undo_begun = false;
    Drag().tool = kToolSelect;
    Drag().owner = nullptr;
  }
  // The next hover over a handle lights it again.
  HoveredHandle() = 0;
  Drag().last_handle = 0;
  ForceGLView();
}

bool HoverHandle(GLView& view, int x, int y) {
  std::lock_guard<std::mutex> lock(Drag().mutex);
  PickInView(view, x, y, 0, 0, kPickHandle, kPickReplace);
  const int handle = HoveredHandle();
  if (handle && flag_plane.exchange(handle - 1) != handle - 1 && MainCommandHooksOf().modes_changed)
    MainCommandHooksOf().modes_changed();
  const bool changed = handle != Drag().last_handle;
  Drag().last_handle = handle;
  return changed;
}

}  // namespace cv::viewport
