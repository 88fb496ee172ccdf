#pragma once
// Start-up of corvane and its batch mode: the command line, the task marker
// the mesh dispatcher waits for, the installation folders, the engine's
// wiring, the scene named on the command line and, with "-auto", the run or
// playback that ends the program when it is done.
//
// Everything here is engine code: what needs a window (splash, main window,
// project dialog, update check, tip of the day, the message loop) goes
// through StartupHooks, which the user interface fills. Left empty, the
// program runs headless: it waits for the run or playback to ask the main
// window to close, or for nothing to be running any more.

#include <string>

#include "host/host.h"

#include "host/program_info.h"  // version_text, kVersionText
#include "shell/command_line.h"

// Command-line state besides `rflags` and `play_last_frame` (declared with
// run control, which reads them).
extern int play_first_frame;  // first frame of the "-play" range, -1 until read
extern int run_task_id;       // number after "-tid", -1 while still expected

// Environment of the running program.
extern int processor_count;     // cores this process may use
// Material library folder, and the copies the file dialogs start from.
extern char matlib_dir[kMaxPath];
extern char scene_cur[kMaxPath];
extern char obj_cur[kMaxPath];
extern char matlib_cur[kMaxPath];

// Writes the task marker "<folder of scene>/<pid>_<task>.run": the process
// id and the task id as two 32-bit little-endian integers. Nothing happens
// when the file cannot be created or the path names no folder.
void WriteRunFile(const char* scene, int task_id);

namespace cv {

// The marker's name for a scene path, process and task; empty when the path
// has no "/" (the marker's folder would be unknown).
std::string RunFilePath(const char* scene, int pid, int task_id);

// The parts of start-up that need a user interface. Each may stay null; the
// headless program then leaves that step out (or does its engine half).
// Who sets it: the desktop program create_main_window, show_splash, show_scale, show_main_window,
// mark_modified, show_project_dialog, show_update_check, show_tip_of_day, run_message_loop; the batch program
// save_batch_preview, finish_batch_preview.
struct StartupHooks {
  // The main window and everything its creation builds (panels, viewports).
  // False stops start-up with "Initialization error: 02".
  bool (*create_main_window)() = nullptr;
  // The splash in start-up mode: calls `scan_plugins` while it is shown.
  void (*show_splash)(void (*scan_plugins)()) = nullptr;
  // The scale field of the platform and scale bar (text "%5.2f").
  void (*show_scale)(const char* text) = nullptr;
  void (*show_main_window)(bool minimized) = nullptr;
  // The scene counts as modified (every load from the command line marks it).
  void (*mark_modified)() = nullptr;
  void (*show_project_dialog)() = nullptr;
  void (*show_update_check)() = nullptr;
  void (*show_tip_of_day)() = nullptr;
  // The message loop; returns the exit code. Null: the headless wait.
  int (*run_message_loop)() = nullptr;
  // The headless program's preview image of the current frame (drawn with no
  // display); false, after logging why, when none was written. Null: batch
  // runs write no preview images.
  bool (*save_batch_preview)() = nullptr;
  // Ends the batch previews once nothing runs (completes a movie); false
  // after logging why.
  bool (*finish_batch_preview)() = nullptr;
};
StartupHooks& StartupUi();

// The engine's start-up wiring, done once per process (later calls do
// nothing): the scene file learns the objects, fluids and meshes; the
// simulation step its hooks.
void InitEngine();

// What start-up did with the scene argument, for the caller (and tests).
enum class BatchWork { None, Simulating, Playing, Finished };

// Start-up after the command line, steps 2 to 17; returns false with the
// exit code in `exit_code` when start-up cannot go on.
bool StartUp(const CommandLine& line, BatchWork* work, int* exit_code);

// The headless message loop: returns once the main window was asked to
// close or nothing runs any more; ends playback and the simulation thread.
int RunHeadless();

// The exit code of a batch run (-auto, or no user interface) that did not do
// its whole job: a scene that did not read whole, a frame that could not be
// written or a cached frame that is missing. The reason is the last log line.
constexpr int kExitJobFailed = 1;

// The whole program: command line, start-up, message loop. Returns the
// exit code.
int CorvaneMain(int argc, const char* const* argv);

}  // namespace cv
