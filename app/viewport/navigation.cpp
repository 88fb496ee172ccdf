// Camera arithmetic of the viewports' mouse and view commands, and the
// layouts of the four laid-out views.

#include "navigation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "scene/nodo.h"
#include "shell/main_commands.h"

namespace cv::viewport {

// Divides a window area among up to four views and edits a camera in place for orbiting, panning,
// zooming, centring and changes of kind. The camera's kind decides what an edit touches: top, side
// and front each keep their own centre and size, reached through CentreOf and SizeOf, while
// perspective works on target, angles and distance. Orbit, Zoom and CenterOn leave a perspective
// eye where it was, and KeepEyeCurrent brings it up to date afterwards. ZoomToBand measures its
// band through OrthoPoint, which turns pixels into window coordinates.
void LayoutViews(int layout, int x, int y, int w, int h, int& ox, int& oy, int active, ViewRect r[4],
                 bool shown[4]) {
  // The bounds go through min and max because std::clamp needs the lower one first: for w = 800
  // they are -380 and 380, but for w = 20 the plain pair would be 10 and -10.
  ox = std::clamp(ox, std::min(20 - w / 2, w / 2 - 20), std::max(20 - w / 2, w / 2 - 20));
  oy = std::clamp(oy, std::min(20 - h / 2, h / 2 - 20), std::max(20 - h / 2, h / 2 - 20));
  const int hw = w / 2, hh = h / 2;
  for (int v = 0; v < 4; ++v) {
    r[v] = ViewRect{};
    shown[v] = false;
  }
  auto set = [&](int v, int rx, int ry, int rw, int rh) {
    r[v] = ViewRect{rx, ry, rw, rh};
    shown[v] = true;
  };
  switch (layout) {
    case 1: set(std::clamp(active, 0, 3), x, y, w, h); break;
    case 2:
      set(0, x, y, hw + ox, h);
      set(1, x + hw + ox, y, hw - ox, h);
      break;
    case 3:
      set(0, x, y, w, hh + oy);
      set(1, x, y + hh + oy, w, hh - oy);
      break;
    case 4:
      set(0, x, y, hw + ox, hh + oy);
      set(1, x, y + hh + oy, hw + ox, hh - oy);
      set(2, x + hw + ox, y, hw - ox, h);
      break;
    case 5:
      set(0, x + hw + ox, y, hw - ox, hh + oy);
      set(1, x + hw + ox, y + hh + oy, hw - ox, hh - oy);
      set(2, x, y, hw + ox, h);
      break;
    case 6:
      set(0, x, y + 1, hw + ox, hh + oy);
      set(1, x + hw + ox + 1, y + 1, hw - ox, hh + oy);
      set(2, x, y + hh + oy + 1, w, hh - oy);
      break;
    case 7:
      set(0, x, y, w, hh + oy);
      set(1, x, y + hh + oy, hw + ox, hh - oy);
      set(2, x + hw + ox, y + hh + oy, hw - ox, hh - oy);
      break;
    default:  // 8: four views
      set(0, x, y, hw + ox, hh + oy);
      set(1, x + hw + ox, y, hw - ox, hh + oy);
      set(2, x, y + hh + oy, hw + ox, hh - oy);
      set(3, x + hw + ox, y + hh + oy, hw - ox, hh - oy);
      break;
  }
}

namespace {

bool Turns(const ViewCamera& c) { return c.kind == VK_PERSPECTIVE && !c.camera_view; }

// Returns a reference, so callers write through it into the camera. Any kind other than top or
// side gets the front centre, perspective included, so code that edits through it tests the kind
// first.
Vector& CentreOf(ViewCamera& c) {
  return c.kind == VK_TOP ? c.top_centre : c.kind == VK_SIDE ? c.side_centre : c.front_centre;
}
float& SizeOf(ViewCamera& c) { return c.kind == VK_TOP ? c.top_size : c.kind == VK_SIDE ? c.side_size : c.front_size; }

}  // namespace

// dx and dy count from the start of the drag, not from the last move, so repeating a call with the
// same offsets gives the same angles.
void Orbit(ViewCamera& c, int start_elevation, int start_azimuth, int dx, int dy) {
  if (!Turns(c)) return;
  c.azimuth = start_azimuth + dx;
  int el = start_elevation + dy;
  // The remainder keeps its sign: 370 becomes 10 and -370 becomes -10.
  if (el >= 360) el %= 360;
  if (el <= -360) el %= 360;
  c.elevation = el;
}

void Pan(ViewCamera& c, int dx, int dy, int width) {
  if (c.kind == VK_PERSPECTIVE) {
    if (c.camera_view || width <= 0) return;
    // The basis is refreshed before right and true_up are read. Eye and target then take the same
    // offset, which keeps the direction and distance between them.
    c.UpdateBasis();
    c.pan_factor = c.distance / static_cast<float>(width);
    const Vector offset = c.right * (static_cast<float>(dx) * c.pan_factor) +
                          c.true_up * (static_cast<float>(dy) * c.pan_factor);
    c.target = c.target + offset;
    c.eye = c.eye + offset;
    return;
  }
  Vector& centre = CentreOf(c);
  centre = centre + Vector(-1.0f, 0.0f, 0.0f) * (static_cast<float>(dx) * c.pixel_width) +
           Vector(0.0f, 0.0f, 1.0f) * (static_cast<float>(dy) * c.pixel_height);
}

void Zoom(ViewCamera& c, int dy) {
  if (c.kind == VK_PERSPECTIVE) {
    if (c.camera_view) return;
    // The step grows with the distance up to 100 and is constant beyond: dy = 10 adds 5 at
    // distance 50 but 10 at distance 500. A dy of -100 takes a small distance to zero, which the
    // floor below catches.
    c.distance += std::min(c.distance, 100.0f) * static_cast<float>(dy) * 0.01f;
    if (c.distance <= 0.1f) c.distance = 0.1f;
    c.pan_factor = c.distance * 0.0018f;
    return;
  }
  float& size = SizeOf(c);
  size += std::min(size, 100.0f) * static_cast<float>(dy) * 0.01f;
  if (size <= 0.01f) size = 0.01f;
}

// The size is half the window's height in scene units. With size 10 in 200 x 100 pixels the window
// spans 40 by 20, so x = 0 lies 20 left of the centre and y = 0 lies 10 above it. The camera is
// copied because CentreOf and SizeOf take a mutable one.
Vector OrthoPoint(const ViewCamera& camera, int width, int height, int x, int y) {
  ViewCamera c = camera;
  const Vector centre = CentreOf(c);
  const float size = SizeOf(c);
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  const float pw = width > 0 ? 2.0f * size * aspect / static_cast<float>(width) : 0.0f;
  const float ph = height > 0 ? 2.0f * size / static_cast<float>(height) : 0.0f;
  return Vector(centre.x - size * aspect + static_cast<float>(x) * pw,
                centre.z + size - static_cast<float>(y) * ph, 0.0f);
}

bool ZoomToBand(ViewCamera& c, int width, int height, int x0, int y0, int x1, int y1) {
  if (x0 == x1 || y0 == y1 || c.kind == VK_PERSPECTIVE) return false;
  // All three points are taken before the centre or size is written, since OrthoPoint reads both.
  const Vector p0 = OrthoPoint(c, width, height, x0, y0);
  const Vector p1 = OrthoPoint(c, width, height, x1, y1);
  const Vector m = OrthoPoint(c, width, height, (x0 + x1) / 2, (y0 + y1) / 2);
  Vector& centre = CentreOf(c);
  centre.x = m.x;
  centre.z = m.y;
  // A band of 8 by 4 units gives size 4, a window 8 units high; its width follows from the aspect.
  SizeOf(c) = std::max(std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)) / 2.0f;
  return true;
}

void ShowOrthographic(ViewCamera& c, int kind) {
  c.kind = std::clamp(kind, 1, 3);
  c.camera_view = false;
}

void ShowPerspective(ViewCamera& c) {
  if (c.camera_view) {
    c.camera_view = false;
    c.target = c.saved_target;
    c.up = c.saved_up;
    c.UpdateBasis();
  }
  c.kind = VK_PERSPECTIVE;
}

void ShowCameraView(ViewCamera& c) {
  // A second call must not save again, or the camera view's own target and up would replace the
  // ones ShowPerspective restores.
  if (!c.camera_view) {
    c.saved_target = c.target;
    c.saved_up = c.up;
    c.camera_view = true;
    c.UpdateBasis();
  }
  c.kind = VK_PERSPECTIVE;
}

void ResetView(ViewCamera& c) { c.SetDefaults(); }

void KeepEyeCurrent(ViewCamera& c) {
  if (c.kind == VK_PERSPECTIVE) c.LookAt();
}

// A centre holds the horizontal coordinate in x and the vertical one in z, whatever the kind: the
// point (1, 2, 3) gives (1, 3) for top, (3, 2) for side and (1, 2) for front.
void CenterOn(ViewCamera& c, const Vector& m) {
  switch (c.kind) {
    case VK_TOP: c.top_centre.x = m.x, c.top_centre.z = m.z; break;
    case VK_SIDE: c.side_centre.x = m.z, c.side_centre.z = m.y; break;
    case VK_FRONT: c.front_centre.x = m.x, c.front_centre.z = m.y; break;
    default: c.target = m; break;
  }
}

bool SelectionCentre(Vector& centre) {
  const std::vector<Nodo*> nodes = cv::SelectedNodes();
  if (nodes.empty()) return false;
  Vector sum;
  for (const Nodo* n : nodes) sum = sum + n->position;
  centre = sum / static_cast<float>(nodes.size());
  return true;
}

}  // namespace cv::viewport
