// Scene scale and platform presets.

#include "objects/platform.h"

#include "host/numfields.h"
#include "host/scene_lock.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

float scale_scene = 1.0f;
int32_t preset = 1;

namespace {

struct Platform {
  int32_t method, ax, ay, az;
};

// Presets 1 to 7: Euler convention and the axis order of files.
constexpr Platform kPlatforms[7] = {
    {1, 0, 1, 2},  // Lightwave
    {2, 0, 2, 1},  // 3ds max
    {3, 2, 1, 0},  // Softimage|XSI
    {3, 2, 1, 0},  // Maya (Y up)
    {2, 0, 2, 1},  // Maya (Z up)
    {1, 0, 1, 2},  // Cinema4D
    {3, 2, 1, 0},  // Houdini
};

int32_t last_preset = 1;

// The scene file reads and writes these very variables: one scale and one
// preset for the whole program.
const bool kSharedWithSceneFile = [] {
  cv::Workspace().preset = &preset;
  cv::Workspace().scale_scene = &scale_scene;
  cv::Workspace().set_platform = [](int32_t p) { SetPlatform(p); };
  return true;
}();

}  // namespace

void SetPlatform(int preset_code) {
  if (preset_code < 1 || preset_code > 7) {
    CVMessage("\\YThis SD file does not contain platform information.");
    preset = last_preset;
    return;
  }
  const Platform& p = kPlatforms[preset_code - 1];
  matrix_method = p.method;
  AX = p.ax;
  AY = p.ay;
  AZ = p.az;
  preset = preset_code;
  last_preset = preset_code;
}

void ChoosePlatform(int preset_code) {
  cv::SceneChange change;  // the axes every view and step reads
  preset = preset_code;
  SetPlatform(preset);
}

bool ChooseDefaultScale(double scale) {
  if (!cv::ScaleAccepted(scale)) return false;
  cv::SceneChange change;
  scale_scene = static_cast<float>(scale);
  return true;
}
