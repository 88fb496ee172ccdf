#pragma once
// The viewports' cursor for each edit mode: the arrow to select, the
// four-way arrows to move, a turning arrow to rotate, the diagonal arrows to
// scale; a cross-hair with a red X while particles are picked for deletion.
// Made on the GUI thread (cursors are GUI objects).

#include <QCursor>

namespace cv::viewport {

// The cursor of a `transform_tool` value; the arrow for modes without one.
QCursor ModeCursor(int mode);
// A cross-hair with a red X beside it: particles are picked for deletion.
QCursor DeletionCursor();
// What the viewports show now: the deletion cursor while particles are
// picked for deletion, else the cursor of the edit mode.
QCursor ViewCursor();

}  // namespace cv::viewport
