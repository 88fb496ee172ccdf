// The simulation globals, defined in one place. They are declared where
// their readers look for them: the clock in scene/timeline.h, the values the
// scene file stores in scene/simulation_options.h, the solver's in
// fluid/sim_globals.h and fluid/solver.h, and the run's own in
// fluid/sim_thread.h. While a run is active the simulation thread is their
// only writer; sim_state is written only by start and stop.

#include "fluid/sim_globals.h"

#include <algorithm>

#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "fluid/solver.h"
#include "fluid/voxel_grid.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"

// ---- clock ----
int FPS = 30;
int maxframes = 500;
int frame = 0;
float tuniversal = 0.0f;
float tbuzz = 0.0f;
float tframe = 0.0f;
float frame_length = 1.0f / 30.0f;
uint8_t sim_state = 0;

// ---- steps ----
float inct = 0.0f;
std::atomic<uint32_t> run_draws{1};
std::atomic<bool> run_noise_reseeded{false};
float inct_max = 1.0f / 30.0f;
float inct_min = 0.0001f;
float inct_limit = 0.0f;
float inct_force = 0.03333f;
int num_threads = std::clamp(ProcessorCount(), 1, kMaxPartitions);

// ---- run ----
bool flag_fullsim = true;
bool fullsim_latched = true;
bool frame_complete = false;
bool flag_graphics = true;
bool display_at_frames = false;
int32_t display_info = 0;
std::atomic<bool> any_file_output{false};
int32_t last_output_frame = 0;
float body_speed_max = 0.0f;
float body_speed_min = 1000000.0f;
double elapsed_minutes = 0.0;
double elapsed_minutes_before = 0.0;
std::time_t run_start_time = 0;
std::atomic<bool> sim_active{false};
std::atomic<bool> backup_due{false};
