#pragma once
// The box that "Zoom All" fits the views to, for whoever needs the same
// extent of the scene (the views, a killer volume fitted to the scene).

#include "cvmath/cvmath.h"

class Nodo;

namespace cv {

// Centre and half extent of the scene: every node (mode 1: only the selected
// ones), the listed nodes left out. An object counts with the corners of its
// world box, an emitter also with its particles, any other node with its
// position +- its scale. A half extent of 0 on an axis becomes 2, and the
// whole is widened by a tenth. False when no node is left to count.
bool SceneExtent(Vector& centre, Vector& half, int mode, Nodo* const* excluded, int excluded_count);

}  // namespace cv
