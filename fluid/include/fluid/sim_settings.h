#pragma once
// The settings that steer a run and its outputs as the options page edits
// them: one change callback per section of the page, the automatic scene
// backup and the output flags. The values live in the simulation globals and
// in `sim_options` (scene/simulation_options.h); their defaults and the step
// bounds are SetSimDefaults and UpdateTimeSteps there.

#include <atomic>
#include <string>

class Nodo;
struct Fluido;

// "Play loop": playback wraps to frame 0 instead of ending.
extern bool play_loop;
// The emitter panel's particle information switch ("Particle tooltip" of the
// particle visualization dialog): the viewports' tooltip over a selected
// emitter describes the particle under the cursor. Read by the viewport
// threads.
extern std::atomic<bool> particle_info;

// Item ids of the options page.
enum SimOptionItem : int {
    SO_SAVE_IMAGE_SEQ = 5085,
    SO_SEQUENCE = 5103,
    SO_FPS = 5105,
    SO_FRAME_END = 5133,
    SO_NOTIFY = 219,
    SO_NOTIFY_OPTIONS = 244,
    SO_NUM_PROCESSORS = 174,
    SO_NUM_THREADS = 175,
    SO_TIME_STEP = 223,
    SO_MIN_SUBSTEPS = 5436,
    SO_MAX_SUBSTEPS = 5437,
    SO_SUBSTEPS = 222,
    SO_COMPRESS = 40157,
    SO_DEFAULT = 194,
    SO_ENERGY_THRESHOLD = 195,
    SO_AUTO_BACKUP = 5482,
    SO_BACKUP_MODE = 210,
    SO_BACKUP_EVERY = 5485,
    SO_BACKUP_FILES = 167,
    SO_DISPLAY_AT_FRAMES = 5210,
    SO_PARTICLE_DETAIL = 1537,
    SO_DISPLAY_INFO = 209,
    SO_PLAY_LOOP = 218,
    SO_SCREEN_TEXTURE = 286,
    SO_FILE_CACHE = 261,
    SO_PURGE_MEMORY = 289,
};

// The section callbacks (ParamCallback): item id and a pointer to the new
// value (int32_t for int and choice items, bool, float); each returns true
// and ends with UpdateSimOptions.
bool ImageOutputCallback(int id, void* value, Nodo* node);
bool SimOptionsCallback(int id, void* value, Nodo* node);
bool BodyDynamicsCallback(int id, void* value, Nodo* node);
bool BackupCallback(int id, void* value, Nodo* node);
bool InterfaceCallback(int id, void* value, Nodo* node);
bool MemoryCallback(int id, void* value, Nodo* node);

// Shows every value in its item (through the hook below).
void UpdateSimOptions();
// The backup timer as the options say: every `backup_every` minutes in
// minutes mode, stopped in frames mode (those backups follow the frames).
void PutBackupTimerInEffect();
// any_file_output from every emitter's, mesh's and object's output switches.
void UpdateOutputFlags();
// Writes the scene to the next of the cycling backup files
// "<scene without extension>_backup_<n>.cvn"; false when nothing was written.
bool SaveBackup();
// The backup timer of the options page fired: a backup now, or marked due
// for the end of the step while a run is active.
void BackupTimerTick();

// The highest frame number among the fluid's binary particle files in the
// project's particles folder ("<prefix>*.bin", the number being the five
// characters before the extension); 0 when there is none.
int ScanParticleFiles(const Fluido& fluid);
// Export Central's "Scan": finds the cached frames of every emitter and, when
// the user agrees, lets the timeline reach the highest of them.
void ScanAllParticleFiles();

// Cores this process may use (the "Num Processors" item and the default
// "Num Threads #"): a farm node hands a job fewer than the machine has.
int ProcessorCount();

namespace cv {

// What the options reach in the user interface and in subsystems built
// elsewhere. Each may stay null.
// Who sets it: both programs set set_screen_texture; the desktop program show_options, set_backup_timer,
// open_movie, close_movie, choose_sequence, notify_options_dialog, busy_cursor.
struct SimSettingsHooks {
    // Writes every value into its item and shows the time-step block.
    void (*show_options)() = nullptr;
    // The backup timer: period in milliseconds, 0 stops it.
    void (*set_backup_timer)(int milliseconds) = nullptr;
    // The image output's movie file (the sequence path + ".avi").
    bool (*open_movie)(const char* path) = nullptr;
    void (*close_movie)() = nullptr;
    // The save dialog of an image sequence; false when cancelled. Fills the
    // chosen full path and the chosen image kind.
    bool (*choose_sequence)(char* path, int size, int* kind) = nullptr;
    // The "Notify options" dialog.
    void (*notify_options_dialog)() = nullptr;
    // Background image of the viewports: a file, or none.
    void (*set_screen_texture)(const char* path) = nullptr;
    // Wait cursor around a backup.
    void (*busy_cursor)(bool on) = nullptr;
};
SimSettingsHooks& SettingsHooks();

// Backup file name for the n-th backup of `scene`; empty when the scene has
// no name.
std::string BackupFileName(const char* scene, int n);

}  // namespace cv
