#pragma once
// What the viewports' mouse and commands do to a camera, and where the laid-out
// viewports go: pure arithmetic, no window and no GL, so the desktop viewports
// and the tests share it.

#include "scene/view_camera.h"

namespace cv::viewport {

// ---- layouts of views 0 to 3 ----

struct ViewRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

// The rectangles of views 0 to 3 for `layout` (1 to 8) in the area (x, y, w,
// h), with the splitter offsets clamped to [20 - half, half - 20] and written
// back. `shown[v]` tells which views the layout uses; layout 1 shows the
// active view (`active`, 0 to 3) alone over the whole area.
void LayoutViews(int layout, int x, int y, int w, int h, int& offset_x, int& offset_y, int active,
                 ViewRect rects[4], bool shown[4]);

// ---- mouse navigation (pixels in the GL window, y down) ----

// Orbit from the drag's start: one degree per pixel, the elevation kept
// inside (-360, 360). Only a perspective camera outside the camera view turns.
void Orbit(ViewCamera& camera, int start_elevation, int start_azimuth, int dx, int dy);

// Pan by a mouse step. Perspective (outside the camera view): eye and target
// move along the camera's right and up by distance / width per pixel;
// orthographic: the kind's centre moves by the pixel size.
void Pan(ViewCamera& camera, int dx, int dy, int width);

// Zoom by a vertical mouse step (down moves away / enlarges the window):
// distance or orthographic size += min(value, 100) x dy x 0.01, kept above
// 0.1 (distance) or 0.01 (size).
void Zoom(ViewCamera& camera, int dy);

// The orthographic window point under pixel (x, y): horizontal and vertical
// window coordinates in x and y.
Vector OrthoPoint(const ViewCamera& camera, int width, int height, int x, int y);

// Zoom box of an orthographic camera from the band (x0, y0)-(x1, y1): the
// band's centre becomes the kind's centre, half its larger side the size.
// False (nothing changed) for a band without width or height or a
// perspective camera.
bool ZoomToBand(ViewCamera& camera, int width, int height, int x0, int y0, int x1, int y1);

// ---- view commands ----

// Top, side or front: the kind changes and the camera view goes off.
void ShowOrthographic(ViewCamera& camera, int kind);
// Perspective: leaves the camera view (target and up back to the saved ones).
void ShowPerspective(ViewCamera& camera);
// Camera view: on (saving target and up), perspective.
void ShowCameraView(ViewCamera& camera);
// The kind's defaults back.
void ResetView(ViewCamera& camera);
// The camera's centre on the point: the perspective target, or the centre of
// the orthographic window of its kind.
void CenterOn(ViewCamera& camera, const Vector& point);

// A perspective camera's eye (and, in the camera view, its target and up)
// as its drawing would set them, from its angles, distance and target. The
// file keeps the eye: a camera edit brings it up to date with the edit, so a
// drawing that comes later (or never, with the graphics off) changes nothing
// the file holds. Orthographic cameras keep theirs, as their drawing does.
void KeepEyeCurrent(ViewCamera& camera);

// The mean position of the selected nodes; false with nothing selected.
bool SelectionCentre(Vector& centre);

}  // namespace cv::viewport
