#pragma once
// The viewports draw the node list from their own threads while other threads
// add and delete nodes. A drawing holds this lock shared for its whole frame;
// adding a node to the list and deleting one hold it exclusively, so a node
// (and the plug-in code that draws it) never goes away under a drawing.
//
// Whoever holds it exclusively must not wait for a viewport (a viewport may
// be waiting for the lock to draw).

#include <shared_mutex>

namespace cv {

std::shared_mutex& NodeDrawLock();

}  // namespace cv
