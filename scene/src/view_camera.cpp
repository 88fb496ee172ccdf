// The viewport camera and its record in the scene file.

#include "scene/view_camera.h"

#include <cmath>
#include <mutex>

#include "scene/nodo.h"
#include "workspace_io.h"

using cv::ws::GetVector;
using cv::ws::PutVector;

ViewCamera::ViewCamera() { SetDefaults(); }

// Leaves eye and kind as they are; LookAt has to run before eye matches the angles set here.
void ViewCamera::SetDefaults() {
  elevation = 45;
  azimuth = 180;
  distance = 10.0f;
  fov = 45.0f;
  target = Vector(0.0f, 0.0f, 0.0f);
  up = Vector(0.0f, 1.0f, 0.0f);
  top_centre = side_centre = front_centre = Vector();
  top_size = side_size = front_size = 5.0f;
  camera_view = false;
}

// Places the eye on a sphere of radius distance around target, or copies the scene camera when
// camera_view is set. Elevation 45, azimuth 180 and distance 10 put the eye about 7.07 above the
// target and 7.07 towards negative z.
void ViewCamera::LookAt() {
  if (camera_view) {
    eye = camera_eye;
    target = camera_target;
    up = camera_up;
    return;
  }
  constexpr float kRadians = 0.017453292f;
  const float el = static_cast<float>(elevation) * kRadians;
  const float az = static_cast<float>(azimuth) * kRadians;
  const Vector offset(std::sin(az) * std::cos(el) * distance, std::sin(el) * distance,
                      std::cos(az) * std::cos(el) * distance);
  // Past the pole the eye comes down on the far side, so up is flipped to keep the picture from
  // turning over. The test expects elevations from -360 to 360.
  const bool upside_down = (elevation > 90 && elevation < 270) || (elevation > -270 && elevation < -90);
  up = Vector(0.0f, upside_down ? -1.0f : 1.0f, 0.0f);
  eye = target + offset;
}

// Needs eye and up from LookAt, and a height other than 0. The distance is measured before
// direction is normalised, because extent depends on it: at distance 10 and aspect 2 the extent is
// about 15.3 by 7.65.
void ViewCamera::UpdateFrame(int width, int height) {
  aspect = static_cast<float>(width) / static_cast<float>(height);
  direction = target - eye;
  const float d = direction.Modulo();
  const float h = d * 0.76536685f;  // 2 sin 22.5 degrees
  extent = Vector(h * aspect, h, d);
  direction.Normaliza();
  right = CrossProduct(up, direction);
  right.Normaliza();
  true_up = CrossProduct(direction, right);
  true_up.Normaliza();
}

// Recomputes the axes without touching aspect or extent. The last cross product needs no
// normalising, since direction and right are already perpendicular unit vectors.
void ViewCamera::UpdateBasis() {
  direction = target - eye;
  direction.Normaliza();
  right = CrossProduct(up, direction);
  right.Normaliza();
  true_up = CrossProduct(direction, right);
}

bool ViewCamera::Load() {
  // Read into a copy so that a short record leaves the camera untouched.
  ViewCamera r = *this;
  bool ok = cv::GetI32(r.elevation) && cv::GetI32(r.azimuth) && cv::GetF32(r.distance) && GetVector(r.eye) &&
            GetVector(r.target) && cv::GetI32(r.kind) && GetVector(r.top_centre) && GetVector(r.side_centre) &&
            GetVector(r.front_centre) && cv::GetF32(r.top_size) && cv::GetF32(r.side_size) &&
            cv::GetF32(r.front_size);
  // Older records end before these fields, which then keep the values this camera already had.
  if (ok && workspace_version >= 33) {
    ok = GetVector(r.camera_eye) && GetVector(r.camera_target) && GetVector(r.camera_up) &&
         GetVector(r.saved_target) && GetVector(r.saved_up) && cv::GetBool(r.camera_view);
  }
  if (ok) *this = r;
  return ok;
}

// The order must match Load field for field, because the record holds no names or sizes. A field
// added here also belongs in Load and SameRecord, and changes the record size that ReadCameras
// skips by.
void ViewCamera::Save() const {
  cv::PutI32(elevation);
  cv::PutI32(azimuth);
  cv::PutF32(distance);
  PutVector(eye);
  PutVector(target);
  cv::PutI32(kind);
  PutVector(top_centre);
  PutVector(side_centre);
  PutVector(front_centre);
  cv::PutF32(top_size);
  cv::PutF32(side_size);
  cv::PutF32(front_size);
  PutVector(camera_eye);
  PutVector(camera_target);
  PutVector(camera_up);
  PutVector(saved_target);
  PutVector(saved_up);
  cv::ws::PutFlag(camera_view);
}

// Compares just what Save writes; aspect, extent and the axes are derived and left out.
bool ViewCamera::SameRecord(const ViewCamera& o) const {
  return elevation == o.elevation && azimuth == o.azimuth && distance == o.distance && eye == o.eye &&
         target == o.target && kind == o.kind && top_centre == o.top_centre && side_centre == o.side_centre &&
         front_centre == o.front_centre && top_size == o.top_size && side_size == o.side_size &&
         front_size == o.front_size && camera_eye == o.camera_eye && camera_target == o.camera_target &&
         camera_up == o.camera_up && saved_target == o.saved_target && saved_up == o.saved_up &&
         camera_view == o.camera_view;
}

namespace cv {
namespace {

std::mutex& ImportedCameraMutex() {
  static std::mutex mutex;
  return mutex;
}

ImportedCamera& Imported() {
  static ImportedCamera camera;
  return camera;
}

}  // namespace

void SetImportedCamera(const ImportedCamera& camera) {
  std::lock_guard<std::mutex> hold(ImportedCameraMutex());
  Imported() = camera;
}

// Returns a copy made under the lock, so eye and target come from the same SetImportedCamera call.
ImportedCamera GetImportedCamera() {
  std::lock_guard<std::mutex> hold(ImportedCameraMutex());
  return Imported();
}

}  // namespace cv
