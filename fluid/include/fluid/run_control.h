#pragma once
// Run control: start, stop and reset a run, clear the scene, show a cached
// frame and play the cache back. These run on the main thread (playback on a
// thread of its own) and steer the simulation thread through `sim_state`.

#include <atomic>
#include <cstddef>

class Body;
class Creador;

// State of the Start/Stop button; while it is set, Reset, play and the frame
// buttons do nothing. The simulation thread clears it when a run stops
// itself (Frame End, a file not written) while the window reads it.
extern std::atomic<bool> sim_running;
// A stop was requested while a mesh with file output was being built; the
// simulation thread clears it when the run has stopped.
extern std::atomic<bool> stop_pending_mesh;
// Playback running.
extern std::atomic<bool> flag_play;
// True while GoToFrame runs.
extern std::atomic<bool> flag_framechange;
// Command-line flags, and the last frame of the "-play" range.
extern int rflags;
extern int play_last_frame;
// Reset asks for confirmation when this preference is 1.
extern int confirm_reset;

enum RunFlags : int { RF_AUTO = 1, RF_NOGUI = 2, RF_MINIMIZE = 4, RF_PLAY = 8, RF_TID = 0x10 };

// Controls of the simulation control panel.
constexpr int kProgressBar = 5132;
constexpr int kParticlesOnlyButton = 1553;
constexpr int kStartStopButton = 5176;
constexpr int kResetButton = 5179;
constexpr int kFrameField = 5074;

// A click of one of the panel's three buttons (Start/Stop, particles only,
// Reset); other commands are ignored.
void SimControlCommand(int command);
// The frame field lost the focus with the number n typed in it.
void FrameFieldChanged(int n);

void StartStopSimulation(bool start);
// The run stops itself (its last frame done, a file not written, a grid too
// large), asked on the simulation thread: the stop is taken there and then,
// so no further step begins whatever the windows are doing. False when the
// run was no longer running (a click on Stop went first).
bool StopRunBeforeNextStep();
void ResetSimulation();
// False when the user declines to drop a modified scene.
bool NewScene();
// Shows the frame held in `frame`: clocks, animation, and for a frame in the
// cache the particles reloaded from the binary particle files.
void GoToFrame();
// Shows frame n: the one road to the frame counter besides the run and the
// playback thread. A playback is stopped first (its thread alone moves the
// counter while it plays); a frame being shown is waited for, not skipped.
void GoToFrameNumber(int n);
// Ends a playback and waits for its thread (nothing when none plays).
void StopPlayback();
// The play button: starts playback when no run is active, `frame` is not
// `maxframes` and none plays; a second call stops it.
void TogglePlayback();
// Waits for the playback thread to end (after a stop or its last frame).
void JoinPlayback();
// Frame 0 shown over a later frame's run: that run's state is put back to a
// run's start now (as a Start or a save there does), so that particles the
// user puts in at frame 0 stay. Nothing otherwise.
void PutBackPendingRunStart();
// An emitter's fill made again at frame 0 shown over a later frame's run:
// made as a run's start makes it and held as that start, the run left to go
// on with. False (nothing done) anywhere else.
bool RemakeFillAtShownStart(Creador& e);
// The run from frame 0 writes frame 0's files: what it starts from beyond
// them (its clocks, draws and emission clocks) is held for a run from frame
// 0 again and the scene saved there. Called on the simulation thread.
void HoldRunStart();
// Before the run from frame 0 takes its first step (before HoldRunStart):
// what that step takes anew (the particles-only switch latched, what the
// steps measured of each fluid, its texture axes) is held with the start;
// `after_start`: whether the axes were held is as the Start found it, before
// it held them for its run. Called on the simulation thread.
void KeepStartMeasures(bool after_start = true);
// The playback loop; its argument is ignored.
int PlayThread(void* unused);

// The folder that holds the project folder of the scene file: as many
// leading characters of `path` as precede the second separator from the end
// of `scene_file`. False (out empty) when there are fewer than two
// separators, or when the folder does not exist.
bool GetProjectFolder(const char* path, char* out, std::size_t size);

namespace cv {

// What run control needs from subsystems built elsewhere (meshing, scene-data
// files, rigid bodies, the user interface). Each may stay null.
// Who sets it: both programs set sd_goto_frame, sd_close, load_dynamics, reset_rigid_body,
// reset_world_collisions, default_scene_dir; the desktop program set_run_controls, scene_modified,
// keep_or_save_changes, clear_scene_ui.
struct RunControlHooks {
    // The panels, menus and buttons that a run disables (true) or enables.
    void (*set_run_controls)(bool running) = nullptr;
    // The open scene-data scene positioned at a frame (two frames read) and
    // its animated objects placed at time 0 of that interval.
    void (*sd_goto_frame)(int frame_number) = nullptr;
    // Closes the scene-data scene and clears its state (new scene).
    void (*sd_close)() = nullptr;
    // The dynamics cache of a cached frame.
    void (*load_dynamics)(int frame_number) = nullptr;
    // The dynamic objects held as they stand at a frame, which loading that
    // frame's cache gives back whole; and the held ones dropped.
    void (*hold_dynamics)(int frame_number) = nullptr;
    void (*forget_held_dynamics)() = nullptr;
    // A dynamic object's rigid body back at the object's initial pose and
    // velocities, forces cleared, saved state = current, activated.
    void (*reset_rigid_body)(Body* body) = nullptr;
    // The rigid-body world forgets its contacts.
    void (*reset_world_collisions)() = nullptr;
    // New scene: whether the scene is modified, and the user-interface part of
    // clearing it (undo history, envelope editor, panels, viewports).
    bool (*scene_modified)() = nullptr;
    // A modified scene is about to go: the user saves it, lets it go, or
    // keeps it (false: the new scene does not come). Without it, a Yes/No
    // question decides.
    bool (*keep_or_save_changes)() = nullptr;
    void (*clear_scene_ui)() = nullptr;
    // The project folder of a new scene (the scenes folder of the installation).
    void (*default_scene_dir)(char* out, std::size_t size) = nullptr;
};
RunControlHooks& RunHooks();

// Creates the project's output folders under `scene_dir` (particles,
// meshes, objects, preview, images) when missing.
void CreateProjectSubfolders();

}  // namespace cv
