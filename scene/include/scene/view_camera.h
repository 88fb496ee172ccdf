#pragma once
// The camera of one viewport: an orbit camera for the perspective view, three
// orthographic windows (top, side, front), an imported scene camera, and the
// frame derived from them. Its record travels in the scene file's cameras
// section.

#include <cstdint>

#include "cvmath/cvmath.h"

// Kinds of view a viewport shows.
enum ViewKind : int32_t { VK_PERSPECTIVE = 0, VK_TOP = 1, VK_SIDE = 2, VK_FRONT = 3 };

class ViewCamera {
 public:
  // Zeroes every vector, then applies SetDefaults.
  ViewCamera();

  // Orbit, field of view, target, up, orthographic centres and sizes, camera
  // view off. Eye, the imported and saved vectors and the kind stay.
  void SetDefaults();

  // One record of the cameras section at the current position of the scene
  // file; the imported camera and the camera-view switch only from version
  // 33 on. False on a short read, leaving the camera as it was.
  bool Load();
  // The record in the newest layout.
  void Save() const;
  // Whether the two cameras' records (what Save writes) are the same.
  bool SameRecord(const ViewCamera& other) const;

  // Eye, target and up of the perspective view: the imported camera while
  // the camera view is on, otherwise the orbit around the target (up turns
  // over while the elevation is past the vertical).
  void LookAt();
  // Aspect, direction, right, true up and the extent of the image plane at
  // the target, for a GL window of width x height pixels.
  void UpdateFrame(int width, int height);
  // Direction, right and true up only (true up not normalised).
  void UpdateBasis();

  // ---- fields, in this order ----
  Vector eye;
  Vector target;
  Vector up;
  Vector camera_eye;
  Vector camera_target;
  Vector camera_up;
  Vector saved_target;
  Vector saved_up;
  int32_t elevation = 45;
  int32_t azimuth = 180;
  int32_t drag_azimuth = 0;
  float distance = 10.0f;
  float fov = 45.0f;
  float camera_fov = 45.0f;
  float aspect = 1.0f;
  float pan_factor = 0.0f;
  float pixel_width = 0.0f;
  float pixel_height = 0.0f;
  Vector direction;
  Vector right;
  Vector true_up;
  Vector extent;
  Vector top_centre;
  Vector side_centre;
  Vector front_centre;
  float top_size = 5.0f;
  float side_size = 5.0f;
  float front_size = 5.0f;
  int32_t kind = VK_PERSPECTIVE;
  bool camera_view = false;
};

namespace cv {

// The camera of the open scene-data file, which viewports in camera view
// look through: written by the scene-data reader (the field of view when a
// file is imported, eye, target and up at every frame), read by the
// viewports as they draw, from any thread.
struct ImportedCamera {
  bool present = false;  // the open scene-data file carries a camera
  float fov = 45.0f;     // degrees
  Vector eye, target, up;
};
void SetImportedCamera(const ImportedCamera& camera);
ImportedCamera GetImportedCamera();

// Bytes of one camera record in a file of the given version.
constexpr int32_t CameraRecordSize(int32_t version) { return version >= 33 ? 149 : 88; }

}  // namespace cv
