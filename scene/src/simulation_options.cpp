// The simulation settings a scene carries and their section of the scene file.

#include "scene/simulation_options.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fluid/sim_settings.h"
#include "fluid/solver.h"
#include "host/host.h"
#include "host/scene_modified.h"
#include "platform/paths.h"
#include "platform/safe_files.h"
#include "scene/nodo.h"
#include "scene/workspace.h"
#include "workspace_io.h"

SimulationOptions sim_options;

namespace {

// Every output a run writes goes through the one writer, which asks this.
[[maybe_unused]] const bool kOutputRuleSet = [] {
  cv::SetOutputFolderRule([](const std::string& folder) { return cv::OutputFolderAllowed(folder, scene_dir); });
  return true;
}();

}  // namespace

namespace cv {

bool SceneOutputInProject(const char* path, const char* project, const char* what) {
  if (!path || !path[0] || !PathInsideFolder(path, project ? project : "").empty()) return true;
  CVMessage(" %s %s lies outside the project folder: not used", what, path);
  return false;
}

std::string OutputPathInProject(const char* path, const char* project) {
  if (!path || !*path) return {};
  return path[0] == '/' ? std::string(path) : PathInsideFolder(path, project ? project : "");
}

std::string SequenceFolder(const SimulationOptions& o, const char* project) {
  std::string path = o.sequence_dir_chosen ? std::string(o.sequence_dir)
                                           : PathInsideFolder(o.sequence_dir, project ? project : "");
  if (!o.sequence_dir[0]) path.clear();
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string PreviewImagePath(const char* folder, const char* stem, const char* project, int kind, int frame) {
  const char* ext = kind == 18 ? "tga" : kind == 20 ? "jpg" : nullptr;
  if (!ext) return {};
  char number[16];
  std::snprintf(number, sizeof number, "%05d.", frame);
  if (folder && *folder) return std::string(folder) + SafeFileComponent(stem) + number + ext;
  return std::string(project ? project : "") + "/preview/im" + number + ext;
}

std::string MovieFilePath(const SimulationOptions& o, const char* project) {
  std::string path = SequenceFolder(o, project);
  if (path.empty()) path = std::string(project ? project : "") + "/preview/";
  return path + SafeFileComponent(o.sequence_name) + ".avi";
}

bool OutputFolderAllowed(const std::string& folder, const char* project) {
  std::string base = project ? project : "";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) return true;
  std::error_code error;
  const std::filesystem::path plain_base = std::filesystem::absolute(base, error).lexically_normal();
  const std::filesystem::path plain = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return false;
  // A folder the project does not name is one the user chose in the
  // program (a scene file's own choices outside it are refused on reading).
  const std::filesystem::path inside = plain.lexically_relative(plain_base);
  if (inside.empty() || *inside.begin() == "..") return true;
  return !PathInsideFolder(plain.string(), plain_base.string()).empty();
}

SimOptionHooks& SimOptionsHooks() {
  static SimOptionHooks hooks;
  return hooks;
}

namespace {

// Fixed mode: every step is a substep of the frame; adaptive: the substep
// bounds give the shortest and the longest step.
void DeriveSteps(float length, const SimulationOptions& o, float& min_step, float& max_step) {
  if (o.timestep_fixed) {
    min_step = max_step = length / static_cast<float>(o.substeps);
  } else {
    min_step = length / static_cast<float>(o.substeps_max);
    max_step = length / static_cast<float>(o.substeps_min);
  }
}

void SetWorldAdaptive(bool adaptive) {
  if (SimOptionsHooks().set_world_adaptive) SimOptionsHooks().set_world_adaptive(adaptive);
}

}  // namespace

SimOptionsState SimOptionsState::Current() {
  SimOptionsState s;
  s.fps = FPS;
  s.frame_length = ::frame_length;
  s.inct_max = ::inct_max;
  s.inct_min = ::inct_min;
  s.maxframes = ::maxframes;
  s.last_output_frame = ::last_output_frame;
  s.display_info = ::display_info;
  s.options = sim_options;
  return s;
}

void SimOptionsState::Apply() const {
  FPS = fps;
  ::frame_length = frame_length;
  ::inct_max = inct_max;
  ::inct_min = inct_min;
  ::maxframes = maxframes;
  ::last_output_frame = last_output_frame;
  ::display_info = display_info;
  sim_options = options;
  SetWorldAdaptive(!options.timestep_fixed);
  if (SimOptionsHooks().set_world_min_energy) SimOptionsHooks().set_world_min_energy(options.energy_threshold);
  // Options read with a scene are in effect at once, the backup period too.
  PutBackupTimerInEffect();
}

void SimOptionsState::Write() const {
  const SimulationOptions& o = options;
  PutI32(fps);
  PutF32(frame_length);
  PutF32(inct_max);
  PutF32(inct_min);
  PutI32(o.max_steps_per_second);
  PutBool(o.save_image_seq);
  PutI32(0);  // reserved
  PutI32(maxframes);
  PutI32(last_output_frame);
  PutText(o.sequence_dir, sizeof o.sequence_dir);
  PutText(o.sequence_name, sizeof o.sequence_name);
  PutI32(o.image_kind);
  PutBool(o.backup_on);
  PutI32(0);  // reserved
  PutBool(o.limit_speed);
  PutI32(o.backup_every);
  PutI32(o.backup_files);
  PutI32(o.backup_mode);
  PutI32(o.particle_detail);
  PutF32(o.compress_param);
  PutU8(0);  // reserved
  PutI32(display_info);
  PutI32(o.notify_mode);
  PutText(o.notify_host, sizeof o.notify_host);
  PutText(o.smtp_server, sizeof o.smtp_server);
  PutText(o.mail_address, sizeof o.mail_address);
  // Which backup name comes next moves with every backup, outside any
  // edit: the modified mark leaves it out (a zero in its place).
  PutI32(cv::TakingSceneDigest() ? 0 : o.backup_count);
  PutBool(o.attach_screenshot);
  PutI32(o.notify_every);
  PutI32(o.snapshot_quality);
  PutBool(o.timestep_fixed);
  PutI32(o.substeps_min);
  PutI32(o.substeps_max);
  PutI32(o.substeps);
  PutI32(o.file_cache_mb);
  PutF32(o.energy_threshold);
  PutF32(0.25f);  // reserved
}

bool SimOptionsState::Read() {
  const int32_t v = workspace_version;
  SimulationOptions& o = options;
  int32_t reserved = 0;
  uint8_t reserved_byte = 0;
  float reserved_float = 0.0f;
  bool ok = GetI32(fps) && GetF32(frame_length) && GetF32(inct_max) && GetF32(inct_min) &&
            GetI32(o.max_steps_per_second) && GetBool(o.save_image_seq) && GetI32(reserved) &&
            GetI32(maxframes) && GetI32(last_output_frame) && GetText(o.sequence_dir, sizeof o.sequence_dir);
  o.sequence_dir_chosen = false;
  if (ok && v >= 76) ok = GetText(o.sequence_name, sizeof o.sequence_name);
  ok = ok && GetI32(o.image_kind) && GetBool(o.backup_on) && GetI32(reserved) && GetBool(o.limit_speed) &&
       GetI32(o.backup_every) && GetI32(o.backup_files);
  if (ok && v >= 6) ok = GetI32(o.backup_mode);
  ok = ok && GetI32(o.particle_detail) && GetF32(o.compress_param);
  if (ok && v >= 9) ok = GetU8(reserved_byte);
  if (ok && v >= 31) ok = GetI32(display_info);
  if (ok && v >= 17) ok = GetI32(o.notify_mode) && GetText(o.notify_host, sizeof o.notify_host);
  if (ok && v >= 66)
    ok = GetText(o.smtp_server, sizeof o.smtp_server) && GetText(o.mail_address, sizeof o.mail_address);
  if (ok && v >= 38) ok = GetI32(o.backup_count);
  if (ok && v >= 75) ok = GetBool(o.attach_screenshot) && GetI32(o.notify_every) && GetI32(o.snapshot_quality);
  if (ok && v >= 32) {
    ok = GetBool(o.timestep_fixed) && GetI32(o.substeps_min) && GetI32(o.substeps_max) && GetI32(o.substeps);
    // A substep count of zero or less would divide the frame by nothing:
    // such a file keeps the step bounds it stored.
    if (ok && o.substeps > 0 && o.substeps_min > 0 && o.substeps_max > 0)
      DeriveSteps(frame_length, o, inct_min, inct_max);
  }
  if (ok && v >= 75) ok = GetI32(o.file_cache_mb);
  ok = ok && GetF32(o.energy_threshold) && GetF32(reserved_float);
  return ok;
}

}  // namespace cv

void SetSimDefaults() {
  SimulationOptions& o = sim_options;
  o.substeps_min = 1;
  cv::SetWorldAdaptive(true);
  o.backup_mode = 1;
  FPS = 30;
  frame_length = inct_max = 1.0f / 30.0f;
  inct_min = 0.0001f;
  o.timestep_fixed = false;
  o.substeps = 10;
  o.substeps_max = 333;
  inct_force = 0.03333f;
  o.compress_param = 100.0f;
  o.sequence_dir[0] = '\0';
  o.sequence_dir_chosen = false;
  o.sequence_name[0] = '\0';
  o.image_kind = 20;
  o.save_image_seq = false;
  maxframes = 500;
  o.backup_every = 10;
  o.backup_files = 3;
  o.backup_on = false;
  display_info = 0;
  o.particle_detail = 100;
  o.notify_mode = 0;
  o.file_cache_mb = 20;
  // The step bounds as the substeps give them, which is how a scene file
  // read puts them back: a new scene saved and read runs with the same steps.
  cv::DeriveSteps(frame_length, o, inct_min, inct_max);
  char host[sizeof o.notify_host] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::memcpy(o.notify_host, host, sizeof host);
}

void UpdateTimeSteps() { cv::DeriveSteps(frame_length, sim_options, inct_min, inct_max); }
