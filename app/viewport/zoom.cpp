// Fitting the viewports' cameras to the scene.

#include "zoom.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "objects/scene_extent.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"

namespace cv::viewport {

namespace {

void (*fit_views)(const Vector& centre, const Vector& half) = nullptr;

}  // namespace

bool ZoomBox(Vector& centre, Vector& half, int mode, Nodo* const* excluded, int excluded_count) {
  return cv::SceneExtent(centre, half, mode, excluded, excluded_count);
}

void FitCamera(ViewCamera& cam, const Vector& centre, const Vector& half) {
  cam.top_centre = centre;
  // The side and front centres keep their two axes in x and z with y at 0, so world y lands in z.
  cam.side_centre = Vector(centre.z, 0.0f, centre.y);
  cam.front_centre = Vector(centre.x, 0.0f, centre.y);
  cam.target = centre;
  cam.distance = 2.0f * half.Modulo();
  // Each size is the larger half extent of that view's two axes: half (2, 3, 6) gives top 6, side
  // 6, front 3.
  cam.top_size = std::max(half.x, half.z);
  cam.side_size = std::max(half.z, half.y);
  cam.front_size = std::max(half.x, half.y);
}

void SetFitViews(void (*fit)(const Vector& centre, const Vector& half)) { fit_views = fit; }

void FitViews(const Vector& centre, const Vector& half) {
  // An installed function replaces both the loop and the redraw request below.
  if (fit_views) {
    fit_views(centre, half);
    return;
  }
  for (int v = 0; v < kLaidOutViews; ++v) FitCamera(view_settings.cameras[v], centre, half);
  ForceGLView();
}

}  // namespace cv::viewport

void ZoomAll(Vector& centre, Vector& half, int mode, Nodo** excluded, int excluded_count) {
  // ZoomBox runs before mode is tested, so mode 2 still gets its box.
  if (!cv::viewport::ZoomBox(centre, half, mode, excluded, excluded_count) || mode == 2) return;
  cv::viewport::FitViews(centre, half);
}
