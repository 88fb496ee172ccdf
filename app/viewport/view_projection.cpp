// Projections, axis orientation and look-at of a viewport.

#include "view_projection.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "shell/main_commands.h"

namespace cv::viewport {

namespace {

// Multiplies a viewport's projection and look-at onto the GL matrices, from its camera and axis
// preset. SetPerspective and SetProjection start from identity, record the state that goes with
// the kind and leave the modelview matrix current; MultProjection uses the same helpers on
// whatever matrix is current. An orthographic window is followed by ApplyAxisOrientation, which
// also sets the view plane. The perspective eye comes separately, through ApplyLookAt.
bool UpYPreset(int32_t p) { return p == 3 || p == 4 || p == 7; }

void MultPerspective(const GLView& view) {
  const ViewCamera& cam = *view.camera;
  const float fov = cam.camera_view ? cam.camera_fov : 45.0f;
  gluPerspective(fov, static_cast<double>(view.width) / view.height, 0.01, 1000.0);
  // The mirror also reverses the winding of faces on screen.
  glScalef(-1.0f, 1.0f, 1.0f);
}

// The orthographic window of the camera's kind, then its orientation.
void MultOrthographic(GLView& view) {
  const OrthoWindow w = OrthoWindowOf(*view.camera, view.camera->kind, view.width, view.height);
  // Issued before the turn, the window is applied to vertices after it, so its bounds are in
  // screen axes. The depth range takes in 1000 units on both sides of the origin.
  glOrtho(w.left, w.right, w.bottom, w.top, -1000.0, 1000.0);
  ApplyAxisOrientation(view);
}

}  // namespace

bool MultProjection(GLView& view) {
  if (view.width <= 0 || view.height <= 0) return false;
  if (view.camera->kind == VK_PERSPECTIVE)
    MultPerspective(view);
  else
    MultOrthographic(view);
  return true;
}

OrthoWindow OrthoWindowOf(const ViewCamera& cam, int kind, int width, int height) {
  const Vector& c = kind == VK_TOP ? cam.top_centre : kind == VK_SIDE ? cam.side_centre : cam.front_centre;
  const float s = kind == VK_TOP ? cam.top_size : kind == VK_SIDE ? cam.side_size : cam.front_size;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  // The size is half the window's height: size 1.1 on 800 x 400 pixels reaches 2.2 to each side
  // and 1.1 up and down. The centre's x and z serve as screen x and y for every kind.
  return {c.x - s * aspect, c.x + s * aspect, c.z - s, c.z + s};
}

bool SetPerspective(GLView& view) {
  ViewCamera& cam = *view.camera;
  cam.kind = VK_PERSPECTIVE;
  if (view.width <= 0 || view.height <= 0) return false;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  MultPerspective(view);
  const int32_t p = view.preset;
  view.view_plane = (p == 2 || p == 3 || p == 5) ? VP_XY : VP_XZ;
  // The perspective view set up anew (shown, or resized) makes its ground
  // plane the work plane; drawing it again keeps the user's choice.
  if (view.perspective_width != view.width || view.perspective_height != view.height) {
    view.perspective_width = view.width;
    view.perspective_height = view.height;
    // The exchange returns the former plane, so the hook runs only on a real change.
    if (flag_plane.exchange(view.view_plane) != view.view_plane && MainCommandHooksOf().modes_changed)
      MainCommandHooksOf().modes_changed();
  }
  glMatrixMode(GL_MODELVIEW);
  return true;
}

bool SetProjection(GLView& view, int kind) {
  ViewCamera& cam = *view.camera;
  if (kind != 0) cam.kind = kind;
  if (view.width <= 0 || view.height <= 0) return false;
  if (cam.kind < VK_TOP || cam.kind > VK_FRONT) return false;
  cam.camera_view = false;
  // No surface has this size, so the next SetPerspective counts as set up anew.
  view.perspective_width = view.perspective_height = -1;
  cam.aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
  const float s = cam.kind == VK_TOP ? cam.top_size : cam.kind == VK_SIDE ? cam.side_size : cam.front_size;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  MultOrthographic(view);
  // Scene units per pixel: size 1.1 on 800 x 400 gives 4.4 / 800 = 0.0055, the same as 2.2 / 400
  // in height.
  cam.pixel_width = 2.0f * s * cam.aspect / static_cast<float>(view.width);
  cam.pixel_height = 2.0f * s / static_cast<float>(view.height);
  glMatrixMode(GL_MODELVIEW);
  return true;
}

int ApplyAxisOrientation(GLView& view) {
  const int32_t p = view.preset;
  const bool y_up = UpYPreset(p);
  const bool xy_front = p == 1 || p == 6;  // front view of the x-y plane
  switch (view.camera->kind) {
    case VK_TOP:
      // GL applies the last call first: the scale, then the turns. Without y_up a point (x, y, z)
      // lands at (x, z, y), so x runs right and z up.
      glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
      if (y_up) glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
      glScalef(1.0f, -1.0f, 1.0f);
      view.view_plane = (p == 2 || p == 5) ? VP_XY : VP_XZ;
      break;
    case VK_SIDE:
      if (y_up) {
        glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
        glScalef(1.0f, 1.0f, -1.0f);
      } else {
        // A point (x, y, z) lands at (z, y, x), so z runs right and y up; the side window's centre
        // must be given in those axes.
        glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
        glScalef(-1.0f, 1.0f, 1.0f);
      }
      view.view_plane = VP_YZ;
      break;
    case VK_FRONT:
      if (y_up) {
        glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
        glScalef(-1.0f, 1.0f, 1.0f);
        view.view_plane = VP_XY;
      } else {
        glScalef(1.0f, 1.0f, -1.0f);
        view.view_plane = xy_front ? VP_XY : VP_XZ;
      }
      break;
    default: break;
  }
  return view.view_plane;
}

void ApplyLookAt(GLView& view) {
  ViewCamera& cam = *view.camera;
  cam.LookAt();
  // This multiplies the current matrix without loading identity, so the caller prepares the
  // modelview matrix first.
  gluLookAt(cam.eye.x, cam.eye.y, cam.eye.z, cam.target.x, cam.target.y, cam.target.z, cam.up.x, cam.up.y,
            cam.up.z);
  cam.UpdateFrame(view.width, view.height);
}

}  // namespace cv::viewport
