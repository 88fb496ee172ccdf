#pragma once
// Projections and look-at of a viewport's camera. All of these act on the GL
// context current on the calling thread.

#include "gl_view.h"

namespace cv::viewport {

// The orthographic window of the kind (1 top, 2 side, 3 front) for a surface
// of width x height pixels: left, right, bottom, top.
struct OrthoWindow {
  double left, right, bottom, top;
};
OrthoWindow OrthoWindowOf(const ViewCamera& camera, int kind, int width, int height);

// Perspective projection (kind 0); false with an empty surface.
bool SetPerspective(GLView& view);
// Orthographic projection of the kind (1..3; 0 keeps the current kind);
// false with an empty surface, which records only the kind.
bool SetProjection(GLView& view, int kind);
// Multiplies the current matrix by the view's projection of its camera's
// kind (perspective with the x mirror, or the orthographic window turned for
// the kind and preset), changing no camera state; false with an empty
// surface. Picking puts its pick region in front of it.
bool MultProjection(GLView& view);
// Turns the orthographic projection for the kind and preset; sets and returns
// the view plane.
int ApplyAxisOrientation(GLView& view);
// The perspective look-at on the modelview matrix (camera LookAt, gluLookAt),
// then the camera frame for the view's surface.
void ApplyLookAt(GLView& view);

}  // namespace cv::viewport
