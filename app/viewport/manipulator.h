#pragma once
// The move, rotate and scale manipulators: one left-button drag in a
// manipulator edit mode moves, turns or scales every selected node on the
// work plane chosen by the gizmo handle that was grabbed, records one undo
// step for the whole drag and updates the keys at the current frame. The
// desktop viewport calls these from its mouse handling, on the view's
// thread with its context current; (x, y) are pixels of the view's surface,
// y down from the top.

#include "gl_view.h"

namespace cv::viewport {

// Button down: picks the grabbed handle (or selects the node at the point
// when no handle is there), makes the handle's plane the work plane and
// starts the view's drag at the point on it. `mode` is the pick mode of the
// modifier keys (see PickMode).
void BeginManipulatorDrag(GLView& view, int x, int y, int mode);

// A mouse move of the drag, by the edit mode at its button-down: move (on
// the work plane), rotate (0.01 radian per pixel down about the work axis) or
// scale (+0.1 per pixel up on the work plane's components); a rotate or scale
// drag with nothing selected does nothing. False when a move drag misses the
// work plane or has nothing selected, or the view did not begin the drag:
// the caller navigates instead. While the button-down's selection waits to
// be made the drag waits too.
bool ManipulatorDragTo(GLView& view, int x, int y);

// Left button up in the view after any drag: closes the manipulator drag
// the view began, with its undo step (as a step of the mode the drag began
// in), and forgets the hovered handle.
void EndManipulatorDrag(GLView& view);

// Mouse move without a button while a node is selected in a manipulator
// mode: the handle under the cursor becomes the hovered handle and its plane
// the work plane. True when the view must be repainted (the handle changed).
bool HoverHandle(GLView& view, int x, int y);

// The three steps of a drag, by edit mode (ManipulatorDragTo chooses).
bool MoveSelection(GLView& view, int x, int y);
void RotateSelection(int y);
void ScaleSelection(int y);

}  // namespace cv::viewport
