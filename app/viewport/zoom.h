#pragma once
// Fitting the viewports' cameras to the scene.

#include "cvmath/cvmath.h"

class Nodo;
class ViewCamera;

namespace cv::viewport {

// Centre and half extent of what the views should show: every node (mode 1:
// only the selected ones), the listed nodes left out. An object counts with
// the corners of its world box, an emitter also with its particles, any other
// node with its position +- its scale. A half extent of 0 on an axis becomes
// 2, and the whole is widened by a tenth. False when no node exists.
bool ZoomBox(Vector& centre, Vector& half, int mode, Nodo* const* excluded, int excluded_count);

// Puts the camera's orbit target and orthographic windows on the box.
void FitCamera(ViewCamera& camera, const Vector& centre, const Vector& half);

// Who applies a fitted box to the views' cameras: the desktop viewports set
// it (each camera then changes on its viewport's thread); without it ZoomAll
// fits the cameras of views 0 to 3 itself.
void SetFitViews(void (*fit)(const Vector& centre, const Vector& half));

}  // namespace cv::viewport

// Fits the cameras of the laid-out views to the scene (mode 1 selected nodes
// only; mode 2 only computes `centre` and `half` and changes no camera), then
// asks for the views to be drawn again.
void ZoomAll(Vector& centre, Vector& half, int mode, Nodo** excluded, int excluded_count);
