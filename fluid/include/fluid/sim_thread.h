#pragma once
// The simulation thread: one per program, stepping the whole scene through
// time. Each step moves the rigid bodies, evaluates animation, runs the three
// fluid passes of every enabled emitter, cuts the step so that the frame and
// every emission period end exactly on a step, advances the clocks and, at a
// frame boundary, has the frame's files written.
//
// The thread is cooperative: it never gets killed or suspended from outside.
// A stop request (sim_state 1) is seen at the end of a step, after which the
// thread parks itself until it is resumed or asked to quit.

#include <atomic>
#include <cstdint>
#include <ctime>

#include "scene/simulation_options.h"

struct Fluido;
class Body;

// ---- simulation globals besides those of scene/simulation_options.h ----
extern bool frame_complete;        // the current step finishes the frame
extern bool flag_graphics;         // main graphic window on
extern bool display_at_frames;     // "Display at frames"
// Some emitter, mesh or object writes files: set by the panels and Export
// Central while a run reads it at every frame end.
extern std::atomic<bool> any_file_output;
extern float body_speed_max;       // fastest dynamic object of this step
extern float body_speed_min;       // slowest dynamic object of this step
extern double elapsed_minutes_before;  // elapsed_minutes at the last Start
extern std::time_t run_start_time;     // wall clock of the last Start
extern std::atomic<bool> sim_active;   // set by Start, cleared when the thread stops
// A scene backup is due at the end of the current step (the backup timer and
// the frame-interval backup mark it; the simulation thread writes it).
extern std::atomic<bool> backup_due;

// Message codes of the per-frame output requests (the main window's particle
// writers and the active viewport's preview image).
enum FrameOutputMessage : int {
    FO_LIGHTWAVE_POINTS = 1026,
    FO_BINARY = 1027,  // the binary particle file, then the emitter's own cache
    FO_ASCII = 1028,
    FO_PDC = 1029,
    FO_PREVIEW_IMAGE = 1029,  // to the active viewport, not the main window
};

// Asks for the current frame's files, synchronously: the preview image when
// "Save image seq?" is on, then for every enabled emitter its Lightwave
// points, binary particles (and own cache), ASCII and PDC files, each when
// its output byte is on. The particle files reach the disk while the next
// steps run.
void SendFrameOutputs();
// Whether this frame's preview image is asked for: "Save image seq?" is on and
// the graphic window too. With the window off the views draw only
// "Disabled", and a picture of that is never written (it would replace the
// good previews of a simulated project when a -play run meshes it).
bool PreviewImageWanted();

// One time step of the scene (everything the thread does between two stop
// tests). Returns true when a stop had been requested, after the stop's
// bookkeeping; the thread then parks until resumed.
bool SimulationStep();

namespace cv {

// Requests the simulation thread makes of other threads. The user interface
// installs one that sends them to the main window, the control panel and the
// viewport threads and waits where a request must be done before the step
// goes on; the headless one (tests, batch) does the work inline.
class SimRequests {
public:
    virtual ~SimRequests();
    // Main window, 1026 to 1029 with the fluid: one particle file of the
    // current frame. Returns when the file's bytes are made from the
    // particles; the frame writer puts it on disk (frame_files.h).
    virtual void SaveFluidFile(Fluido* fluid, int message);
    // Active viewport, 1029: write the preview image or movie frame.
    virtual void SavePreviewImage();
    // Whether a playback about to start with the image output on may write
    // its frames' pictures (the run's may be there already); asked on the
    // thread that starts it. True when nothing stands in the way.
    virtual bool PlaybackMayWriteImages();
    // Control panel: a click of the Start/Stop button (5176).
    virtual void ClickStartStop();
    // Main window: close (batch mode at the end of a run or playback).
    virtual void CloseMainWindow();
    // Progress bar of the control panel, posted.
    virtual void PostProgress(int percent);
    // Frame field of the control panel.
    virtual void ShowFrame(int frame_number);
    // Timeline (and the envelope editor when it is visible).
    virtual void RepaintTimeline();
    // Invalidate viewports: all open ones, or the active viewport's window.
    virtual void InvalidateViewports(bool all);
    // Whether viewports draw what the step moved (the step then waits a
    // little to let them); a program with no windows has none.
    virtual bool ViewportsDraw() const;
};

// The registered requests (the headless inline ones until another is set).
SimRequests& Requests();
// Registers `requests` (null restores the headless ones); returns the previous.
SimRequests* SetSimRequests(SimRequests* requests);

// One of the per-frame particle files of the fluid for the current frame,
// for the project folder (`scene_dir`), as the main window does on a
// request: 1026 Lightwave points, 1027 binary particles then the emitter's
// own cache, 1028 ASCII, 1029 PDC. File numbers carry the fluid's frame
// offset. The bytes are made here and queued for the frame writer.
void WriteFluidFrameFile(Fluido& fluid, int message);

// What the step needs from subsystems built elsewhere (rigid-body world,
// scene-data files, wet/dry textures, meshing, notifications). Each may stay
// null; that part of the step is then left out.
// Who sets it: both programs set world_safe_step, world_simulate, take_rigid_pose, clear_rigid_forces,
// interpolate_sd, clear_wet_map, filter_texture, save_texture, save_dynamics, sd_read_frame,
// notify_end_of_run.
struct SimThreadHooks {
    // Rigid-body world: its safe step and one advance by dt.
    double (*world_safe_step)() = nullptr;
    void (*world_simulate)(double dt) = nullptr;
    // A dynamic object with a rigid body takes the body's pose and
    // velocities; returns the body's linear speed.
    float (*take_rigid_pose)(Body* body) = nullptr;
    // The rigid body's force and torque accumulators are cleared.
    void (*clear_rigid_forces)(Body* body) = nullptr;
    // Scene-data object placed at `time` inside the current frame interval.
    void (*interpolate_sd)(Body* body, float time) = nullptr;
    // Wet/dry textures: the map cleared (or made, cleared) at the start of a
    // run, the per-frame filter, and the image with the base name.
    void (*clear_wet_map)(Body* body) = nullptr;
    void (*filter_texture)(Body* body) = nullptr;
    void (*save_texture)(Body* body, const char* base_name) = nullptr;
    // The dynamics cache of the current frame.
    void (*save_dynamics)() = nullptr;
    // The next frame of the open scene-data scene.
    void (*sd_read_frame)() = nullptr;
    // End-of-run (and every-N-frames) notification.
    void (*notify_end_of_run)() = nullptr;
};
SimThreadHooks& SimHooks();

// Start-up wiring (called once): the world hooks of the step, of the reset
// and of the options point at the program's one rigid-body world, dynamic
// objects take their rigid bodies' poses; the node
// list and the mesher learn whether a run is active and whether the main
// graphic window is on; deleting a node updates the output flags.
void InstallSimulationHooks();

// Whether an object moves by animation: a transform channel with an
// envelope or an expression, or a scene-data object with frames whose
// animation is locked.
bool ObjectAnimated(const Body& body);

// The run state and the particles-only switch, read and written across
// threads.
uint8_t RunState();
void SetRunState(uint8_t state);
bool FullSimRequested();
void SetFullSim(bool full);

// "Num Threads #" = n. Every fluid's neighbour pools are freed (they are
// made again for the new partitions). During a run the change waits for the
// start of the next step, so that no step mixes two partitionings.
void RequestWorkerCount(int n);

// The simulation thread. Created parked; Resume lets it step until a stop is
// seen; Quit asks it to end at its next safe point and joins it.
class SimulationThread {
public:
    SimulationThread();
    ~SimulationThread();
    SimulationThread(const SimulationThread&) = delete;
    SimulationThread& operator=(const SimulationThread&) = delete;

    bool Create();  // false when the thread cannot be started
    void Resume();
    void Quit();
    bool Exists() const;
    // Blocks until the thread is parked (stopped after a run, or never
    // resumed). For batch runs and tests; no time-out.
    void WaitUntilParked();

private:
    struct State;
    State* state_;
};

// The program's one simulation thread.
SimulationThread& SimThread();

}  // namespace cv
