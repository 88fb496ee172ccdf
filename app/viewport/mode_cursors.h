#pragma once
// The viewports' cursor for each edit mode: the arrow to select, the
// four-way arrows to move, a turning arrow to rotate, the diagonal arrows to
// scale. Made on the GUI thread (cursors are GUI objects).

#include <QCursor>

namespace cv::viewport {

// The cursor of a `transform_tool` value; the arrow for modes without one.
QCursor ModeCursor(int mode);

}  // namespace cv::viewport
