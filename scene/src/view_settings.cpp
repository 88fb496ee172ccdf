// The view settings a scene carries and their sections of the scene file.

#include "scene/view_settings.h"

#include <mutex>

#include "host/host.h"
#include "host/numfields.h"
#include "scene/nodo.h"
#include "workspace_io.h"

bool follow_selection = false;
// The program starts with the views of a new scene, scene or none.
ViewSettings view_settings = [] {
  ViewSettings settings;
  settings.ResetCameras();
  return settings;
}();

// Views past the laid-out ones keep the kind a new ViewCamera has.
void ViewSettings::ResetCameras() {
  static const int32_t kinds[kLaidOutViews] = {VK_PERSPECTIVE, VK_TOP, VK_FRONT, VK_SIDE};
  for (int i = 0; i < kViewportCount; ++i) {
    cameras[i] = ViewCamera();
    if (i < kLaidOutViews) cameras[i].kind = kinds[i];
  }
}

namespace cv {

// Takes a copy of the globals. The Read methods fill such a copy, and the scene reader calls Apply
// after the whole section has been read, so a damaged section leaves the live settings alone.
ViewState ViewState::Current() {
  ViewState s;
  s.settings = view_settings;
  s.follow = follow_selection;
  return s;
}

void ViewState::Apply() const {
  view_settings = settings;
  follow_selection = follow;
}

// Writes the laid-out views and their count; ReadCameras takes the number of records from that
// count.
void ViewState::WriteCameras() const {
  PutI32(settings.splitter_x);
  PutI32(settings.splitter_y);
  PutI32(settings.layout_mode);
  PutI32(kLaidOutViews);
  for (int i = 0; i < kLaidOutViews; ++i) settings.cameras[i].Save();
}

bool ViewState::ReadCameras() {
  int32_t count = 0;
  if (!GetI32(settings.splitter_x) || !GetI32(settings.splitter_y) || !GetI32(settings.layout_mode) ||
      !GetI32(count) || !ws::CountOk(count))
    return false;
  // Only ten viewports exist: records beyond them are passed over by their
  // fixed size.
  const int32_t kept = count < kViewportCount ? count : kViewportCount;
  for (int32_t i = 0; i < kept; ++i) {
    if (!settings.cameras[i].Load()) return false;
    // A view of an unknown kind would show nothing at all: it shows the
    // perspective, and the log says why.
    ViewCamera& camera = settings.cameras[i];
    // A kind added to the program must lie between these two bounds, or its views load as
    // perspective.
    if (camera.kind < VK_PERSPECTIVE || camera.kind > VK_FRONT) {
      CVMessage("View %d: unknown view kind %d, shown in perspective", static_cast<int>(i) + 1,
                static_cast<int>(camera.kind));
      camera.kind = VK_PERSPECTIVE;
    }
  }
  // Holds the longest record Save writes: 88 bytes up to front_size, then five vectors of 12 bytes
  // and a flag byte, 149 in all. CameraRecordSize must not return more than this.
  uint8_t scratch[149];
  const int32_t size = CameraRecordSize(workspace_version);
  for (int32_t i = kept; i < count; ++i)
    if (!GetBytes(scratch, static_cast<size_t>(size))) return false;
  return true;
}

void ViewState::WriteViews() const {
  const ViewSettings& s = settings;
  PutI32(s.grid_lines);
  PutF32(s.grid_spacing);
  for (int32_t sw : s.display_switches) PutI32(sw);
  PutU8(s.display_byte);
  PutI32(s.display_switch4);
  PutI32(0);  // reserved
  PutU8(0);   // reserved
  ws::PutFlag(follow);
  PutText(s.summary, sizeof s.summary);
  for (int i = 0; i < 6; ++i) PutI32(0);  // three reserved pairs
  // An empty path is stored as the flag alone, with no text after it.
  const bool background = s.screen_texture[0] != '\0';
  ws::PutFlag(background);
  if (background) PutText(s.screen_texture, sizeof s.screen_texture);
}

// Must take the fields in the order WriteViews puts them. Once a read fails, ok stays false and
// the remaining reads are skipped.
bool ViewState::ReadViews() {
  ViewSettings& s = settings;
  int32_t reserved = 0;
  uint8_t reserved_byte = 0;
  bool ok = GetI32(s.grid_lines) && GetF32(s.grid_spacing);
  // Bounded as soon as it is read, so the grid count from the file is not used raw.
  if (ok) s.grid_lines = BoundGridSquares(s.grid_lines);
  for (int32_t& sw : s.display_switches) ok = ok && GetI32(sw);
  ok = ok && GetU8(s.display_byte) && GetI32(s.display_switch4) && GetI32(reserved) && GetU8(reserved_byte);
  // Files before version 42 have no such flag, so follow keeps the value Current copied.
  if (ok && workspace_version >= 42) ok = GetBool(follow);
  ok = ok && GetText(s.summary, sizeof s.summary);
  for (int i = 0; ok && i < 6; ++i) ok = GetI32(reserved);
  // An older file leaves the present background path alone, while a newer one whose flag is false
  // clears it.
  if (ok && workspace_version >= 91) {
    bool background = false;
    ok = GetBool(background);
    if (ok && background) ok = GetText(s.screen_texture, sizeof s.screen_texture);
    else if (ok) s.screen_texture[0] = '\0';
  }
  return ok;
}

}  // namespace cv

namespace cv {
namespace {

struct PublishedEye {
  bool valid = false;
  Vector eye, direction;
};

// The mutex guards both active and views.
struct ViewEyes {
  std::mutex mutex;
  int active = 0;
  PublishedEye views[kViewportCount];
};

ViewEyes& Eyes() {
  static ViewEyes eyes;
  return eyes;
}

int IndexOf(const ViewCamera& camera) {
  const std::ptrdiff_t i = &camera - view_settings.cameras;
  return i >= 0 && i < kViewportCount ? static_cast<int>(i) : -1;
}

}  // namespace

void PublishViewEye(const ViewCamera& camera) {
  const int i = IndexOf(camera);
  // A camera without a slot in view_settings is not published.
  if (i < 0) return;
  // Worked out before the lock is taken, so the lock covers just the store.
  Vector direction = camera.target - camera.eye;
  direction.Normaliza();
  ViewEyes& eyes = Eyes();
  std::lock_guard<std::mutex> hold(eyes.mutex);
  eyes.views[i] = {true, camera.eye, direction};
}

void SetActiveView(int view) {
  // An index out of range keeps the previous view, so active can index the arrays in ActiveViewEye
  // without another check.
  if (view < 0 || view >= kViewportCount) return;
  ViewEyes& eyes = Eyes();
  std::lock_guard<std::mutex> hold(eyes.mutex);
  eyes.active = view;
}

// Prefers the eye last published for the active view, and otherwise derives one from the stored
// camera; either way it returns true.
bool ActiveViewEye(Vector* eye, Vector* direction) {
  ViewEyes& eyes = Eyes();
  int active = 0;
  {
    std::lock_guard<std::mutex> hold(eyes.mutex);
    active = eyes.active;
    const PublishedEye& seen = eyes.views[active];
    if (seen.valid) {
      *eye = seen.eye;
      *direction = seen.direction;
      return true;
    }
  }
  // Not drawn yet: frame a copy of its record as drawing would.
  ViewCamera camera = view_settings.cameras[active];
  // LookAt must come first, since UpdateBasis derives direction from the eye and target it sets.
  // Working on a copy leaves the stored camera unchanged.
  camera.LookAt();
  camera.UpdateBasis();
  *eye = camera.eye;
  *direction = camera.direction;
  return true;
}

// Without an imported camera it returns false and leaves the output untouched.
bool ImportedCameraDirection(Vector* direction) {
  const ImportedCamera camera = GetImportedCamera();
  if (!camera.present) return false;
  Vector d = camera.target - camera.eye;
  d.Normaliza();
  *direction = d;
  return true;
}

}  // namespace cv
