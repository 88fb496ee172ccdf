#pragma once
// The simulation settings a scene carries: the clock and step globals of the
// simulation thread that the scene file stores, and the options of the
// options page (time steps, output, backup, notification, memory) in one
// record. Their behaviour lives with the simulation; this is where the values
// and their defaults are kept.
//
// The clock globals `FPS`, `maxframes`, `frame` and `tuniversal` are declared
// in scene/timeline.h.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "scene/timeline.h"

// ---- simulation globals stored in the scene file ----
extern float tbuzz;             // stepped time of the run; 0 = no step since reset
extern float tframe;            // time elapsed inside the current frame
extern float frame_length;      // 1 / FPS
extern float inct_max;          // maximum step
extern float inct_min;          // minimum step
extern float inct;              // the step last taken, which the next step starts from
// Where the random draws of the run's steps go on (emission's jitter and the
// like): the simulation thread's generator state after the last step, 1 (a
// new thread's) at the start of a run.
extern std::atomic<uint32_t> run_draws;
// Whether the run's thread has made its first noise call, which reseeds its
// generator once (false, a new thread's, at the start of a run).
extern std::atomic<bool> run_noise_reseeded;
extern double elapsed_minutes;  // wall-clock minutes simulated since reset
extern bool flag_fullsim;       // full simulation; false = particles only
extern bool fullsim_latched;    // flag_fullsim as latched at the current frame start
extern int32_t display_info;    // "Display info": 0 No, 1 All, 2 Selected
extern int32_t last_output_frame;  // highest frame whose files were written
// last_output_frame as the timeline and the frame buttons read it while a
// run raises it on its own thread (which writes it through SetLastOutputFrame).
inline int32_t ShownLastOutputFrame() {
  return std::atomic_ref<int32_t>(last_output_frame).load(std::memory_order_relaxed);
}
inline void SetLastOutputFrame(int32_t n) {
  std::atomic_ref<int32_t>(last_output_frame).store(n, std::memory_order_relaxed);
}
// elapsed_minutes as the run control reads it while a run's thread moves it
// on (through SetElapsedMinutes) after each step.
inline double ElapsedMinutes() { return std::atomic_ref<double>(elapsed_minutes).load(std::memory_order_relaxed); }
inline void SetElapsedMinutes(double minutes) {
  std::atomic_ref<double>(elapsed_minutes).store(minutes, std::memory_order_relaxed);
}

// The settings of the options page, with the defaults of a new scene.
struct SimulationOptions {
  int32_t max_steps_per_second = 10000;
  bool save_image_seq = false;
  char sequence_dir[256] = {};   // ends in a separator; empty = default sequence
  bool sequence_dir_chosen = false;  // chosen in the program, not read from a scene (not stored)
  char sequence_name[256] = {};  // without extension
  int32_t image_kind = 20;       // 12 movie, 18 Targa, 20 JPEG
  bool backup_on = false;
  bool limit_speed = false;
  int32_t backup_every = 10;
  int32_t backup_files = 3;
  int32_t backup_mode = 1;       // 1 minutes, 2 frames
  int32_t backup_count = 0;      // backups written since start-up
  int32_t particle_detail = 100;
  float compress_param = 100.0f;
  int32_t notify_mode = 0;       // 0 none, 1 net send, 2 mail
  char notify_host[256] = {};
  char smtp_server[256] = {};
  char mail_address[256] = {};
  bool attach_screenshot = false;
  int32_t notify_every = 0;
  int32_t snapshot_quality = 80;
  bool timestep_fixed = false;
  int32_t substeps_min = 1;
  int32_t substeps_max = 333;
  int32_t substeps = 10;
  int32_t file_cache_mb = 20;
  float energy_threshold = 0.0005f;
};

extern SimulationOptions sim_options;

// The defaults of a new scene (the host name becomes `notify_host`).
void SetSimDefaults();
// Derives inct_min and inct_max from the frame length and the substeps.
void UpdateTimeSteps();

namespace cv {

// What the options reach in other subsystems. Each may stay null.
// Who sets it: both programs set set_world_adaptive, set_world_min_energy.
struct SimOptionHooks {
  // The rigid-body world's adaptive-time switch.
  void (*set_world_adaptive)(bool adaptive) = nullptr;
  // The rigid-body world's minimum energy.
  void (*set_world_min_energy)(double energy) = nullptr;
};
SimOptionHooks& SimOptionsHooks();

// The values the options section carries, taken from the globals and put
// back as one piece, so that a section read from a damaged file changes
// nothing.
struct SimOptionsState {
  int32_t fps = 0;
  float frame_length = 0, inct_max = 0, inct_min = 0;
  int32_t maxframes = 0, last_output_frame = 0, display_info = 0;
  SimulationOptions options;

  static SimOptionsState Current();
  void Apply() const;

  // The options section of the scene file (fields gated on
  // `workspace_version`); Read keeps the current values of fields the
  // version predates and returns false on a short read.
  void Write() const;
  bool Read();
};

// Output places a scene names. The program writes inside the project folder
// unless the user chose a place in the program: a folder or file a scene file
// names must lie inside the project (a relative one is taken from the project
// folder, never from the process's current folder).

// True when `path` is empty or lies inside `project`; otherwise logs that the
// path `what` names lies outside the project and is not used.
bool SceneOutputInProject(const char* path, const char* project, const char* what);

// An output path as the program uses it: an absolute one as it stands (the
// user's choice, or a scene's that SceneOutputInProject let through), a
// relative one from `project`; empty when that climbs out of the project.
std::string OutputPathInProject(const char* path, const char* project);

// Whether a run's output may go to `folder` (absolute): a folder inside
// `project` by its name must be there by its resolved path too (a link
// planted in the project leads no write out of it); a folder outside the
// project is the user's own choice in the program. With no project, any.
bool OutputFolderAllowed(const std::string& folder, const char* project);

// The image-sequence folder in use, ending in '/': as the user chose it in
// the program, or the scene's when it lies inside `project`; empty when
// there is none (the project's preview folder then serving).
std::string SequenceFolder(const SimulationOptions& o, const char* project);

// The preview picture of frame n: <folder><stem>nnnnn.<ext> in the output
// folder (the one SequenceFolder gives), otherwise
// <project>/preview/imnnnnn.<ext>; Targa for kind 18, JPEG for 20; empty for
// other kinds (a movie).
std::string PreviewImagePath(const char* folder, const char* stem, const char* project, int kind, int frame);

// The movie of the preview output: <folder><stem>.avi, the folder as
// SequenceFolder gives it, else the project's preview folder. The stem is
// one file-name component.
std::string MovieFilePath(const SimulationOptions& o, const char* project);

}  // namespace cv
