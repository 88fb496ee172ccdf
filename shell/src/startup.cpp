#include "shell/startup.h"

#include "host/numfields.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "chunkfile/le_io.h"
#include "fluid/fluid_stream.h"
#include "fluid/fluido.h"
#include "fluid/particle_group.h"
#include "fluid/run_control.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "meshing/mesh_file_names.h"
#include "objects/object_services.h"
#include "objects/platform.h"
#include "objects/workspace_wiring.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "host/scene_modified.h"
#include "platform/safe_files.h"
#include "platform/paths.h"
#include "shell/main_commands.h"
#include "shell/preferences.h"
#include "shell/strings.h"

// rflags is exported to plug-ins, which test the batch bits.
int rflags = 0;
int play_last_frame = -1;
int play_first_frame = -1;
int run_task_id = -1;

int processor_count = 1;
char matlib_dir[kMaxPath] = {};
char scene_cur[kMaxPath] = {};
char obj_cur[kMaxPath] = {};
char matlib_cur[kMaxPath] = {};

namespace cv {

std::string RunFilePath(const char* scene, int pid, int task_id) {
  if (!scene) return {};
  const std::string path = scene;
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  char name[64];
  std::snprintf(name, sizeof name, "/%d_%d.run", pid, task_id);
  return path.substr(0, slash) + name;
}

}  // namespace cv

void WriteRunFile(const char* scene, int task_id) {
  const std::string path = cv::RunFilePath(scene, static_cast<int>(::getpid()), task_id);
  if (path.empty()) return;
  cv::ByteWriter marker;
  marker.PutI32(static_cast<int32_t>(::getpid()));
  marker.PutI32(task_id);
  // Beside the scene: a link or a pipe in its place is replaced or refused.
  cv::WriteWholeFile(path.c_str(), marker.bytes().data(), marker.size());
}

namespace cv {

namespace {

void CopyText(char* dst, std::size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

void ScanPluginsAtStartUp() { InitPlugins(nullptr); }

// The main window's close as the headless program sees it: the run or the
// playback asks for it from its own thread, the main thread waits for it.
class BatchRequests : public SimRequests {
 public:
  // The frame field of a program with no window: the log shows how far the
  // run or the playback has come.
  void ShowFrame(int frame_number) override {
    const bool range = (rflags & RF_PLAY) && play_last_frame >= 0;
    CVMessage("Frame %d of %d", frame_number, range ? std::min(play_last_frame, maxframes) : maxframes);
  }
  void CloseMainWindow() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // Until the close is asked for, nothing runs any more, or the job met a
  // fault. A run or playback that ends without asking (a stop, an error) must
  // not leave the program waiting, so the idle state is looked at between
  // waits too.
  void WaitForClose() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closed_ && (sim_active || flag_play) && !HasJobFault())
      changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
  }
  // Asked for on the simulation or playback thread with "Save image seq?" on.
  void SavePreviewImage() override {
    if (StartupUi().save_batch_preview && !StartupUi().save_batch_preview())
      ReportFrameWriteFailure(frame, "its preview image");
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
};

BatchRequests& Batch() {
  static BatchRequests requests;
  return requests;
}

void InitializationError(const char* text) { CVMessageBox(text, kCorvaneCaption, kIconWarning); }

// The first frame of a "-play" range: a missing number plays from the start
// (a range past the scene's end was refused before).
int PlayStartFrame() { return std::clamp(play_first_frame, 0, std::max(maxframes, 0)); }

void DefaultFolders() {
  const std::string app = appdir;
  if (!*GetPluginsFolder()) SetPluginsFolder(DefaultPluginsFolder().c_str());
  if (!*scene_dir) CopyText(scene_dir, sizeof scene_dir, DefaultScenesFolder());
  if (!*matlib_dir) CopyText(matlib_dir, sizeof matlib_dir, app + "/matlibs");
  CopyText(objects_dir, sizeof objects_dir, app + "/objects");
  CopyText(scene_cur, sizeof scene_cur, scene_dir);
  CopyText(obj_cur, sizeof obj_cur, objects_dir);
  CopyText(matlib_cur, sizeof matlib_cur, matlib_dir);
}

// Why the scene cannot do the batch job asked of it; empty when it can. Told
// before anything is written.
std::string BatchJobRefusal() {
  char text[160];
  if (maxframes < 0) {
    std::snprintf(text, sizeof text, "The scene's last frame is %d: there is no frame to run", maxframes);
    return text;
  }
  // A run writes every mesh's files over the frames it runs, a playback
  // that meshes those of the frames it plays.
  if (!(rflags & RF_PLAY))
    if (std::string clash = RunOutputFileClash(); !clash.empty()) return clash;
  // A playback writes what the nodes write at the frames it shows, and
  // the meshes when it meshes them.
  if (rflags & RF_PLAY) {
    const int first = std::max(play_first_frame, 0), last = play_last_frame >= 0 ? play_last_frame : maxframes;
    if (std::string clash = ShownFrameFileClash(first, last); !clash.empty()) return clash;
    if (mesh_build_flag)
      if (std::string clash = MeshFileClash(first, last); !clash.empty()) return clash;
  }
  // Particles only stands the frames still and writes nothing: a run of the
  // scene would step its fluids for ever. The switch is the scene's, so the
  // farm is told, not given a whole simulation the scene does not ask for.
  if (!(rflags & RF_PLAY) && !FullSimRequested())
    return "The scene is saved with Particles only on: its frames stand still and it writes nothing (turn "
           "Particles only off and save the scene to run it)";
  if (!(rflags & RF_PLAY)) return {};
  // The numbers read after "-play" are never negative; one missing plays
  // from the start or to the end.
  if (play_first_frame > maxframes || play_last_frame > maxframes) {
    std::snprintf(text, sizeof text, "Frames %d to %d asked for, but the scene ends at frame %d",
                  std::max(play_first_frame, 0), play_last_frame < 0 ? maxframes : play_last_frame, maxframes);
    return text;
  }
  return {};
}

BatchWork StartBatch() {
  if (const std::string refusal = BatchJobRefusal(); !refusal.empty()) {
    ReportJobFault("%s", refusal.c_str());
    return BatchWork::Finished;
  }
  if (rflags & RF_PLAY) {
    // A worker's copy of a project may lack the folders its frames go to.
    if (any_file_output) CreateProjectSubfolders();
    ScanSceneCache();
    GoToFrameNumber(PlayStartFrame());
    if (HasJobFault()) return BatchWork::Finished;
    if (frame == maxframes) {
      Requests().CloseMainWindow();
      return BatchWork::Finished;
    }
    TogglePlayback();
    return flag_play ? BatchWork::Playing : BatchWork::None;
  }
  // A scene saved at its last frame has no frame left to simulate: the run
  // would write nothing.
  if (ShownFrame() >= maxframes) {
    ReportJobFault("Frame %d is the scene's last frame: there is no frame to simulate (set the scene to an "
                   "earlier frame, or raise Frame End)",
                   ShownFrame());
    return BatchWork::Finished;
  }
  const uint8_t state_before = RunState();
  SimControlCommand(kStartStopButton);
  // A short run may be over already when the command returns: it started
  // when the run state moved.
  const bool started = sim_active || RunState() != state_before;
  if (!started && !HasJobFault()) ReportJobFault("The simulation did not start");
  return started ? BatchWork::Simulating : BatchWork::None;
}

}  // namespace

StartupHooks& StartupUi() {
  static StartupHooks hooks;
  return hooks;
}

void InitEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    WireObjectsIntoWorkspace();
    WireObjectServices();
    InstallFluidStreamHooks();
    WireMeshingIntoWorkspace();
    InstallSimulationHooks();
    // The program starts with a new scene's settings, as File > New gives
    // them (the step bounds as a scene read derives them, the rigid world's
    // adaptive time on): a scene built before any was read or made new runs
    // in the window as a fresh batch run of its file does.
    SetSimDefaults();
    // A new scene's project folder is the default scenes folder.
    RunHooks().default_scene_dir = [](char* out, std::size_t size) {
      std::snprintf(out, size, "%s", DefaultScenesFolder().c_str());
    };
  });
}

bool StartUp(const CommandLine& line, BatchWork* work, int* exit_code) {
  const StartupHooks& ui = StartupUi();
  *work = BatchWork::None;
  *exit_code = 0;

  CopyText(version_text, sizeof version_text, kVersionText);
  ReadAppPath();
  prefs.language = LoadLanguageStrings(appdir);
  LoadParameterReference(ParameterReferencePath(appdir));
  processor_count = ProcessorCount();
  num_threads = std::min(processor_count, 32);

  // The main window: its creation builds the panels, the viewports and the
  // simulation thread.
  InitEngine();
  if ((ui.create_main_window && !ui.create_main_window()) || (!SimThread().Exists() && !SimThread().Create())) {
    InitializationError("Initialization error: 02");
    return false;
  }
  UpdateTitle();
  // A farm job's log says first how much of the machine it was given.
  if (rflags & RF_AUTO) CVMessage("Workers: %d (cores this process may use: %d)", num_threads, processor_count);

  if (PreferencesHooks().clear_recent_scenes) PreferencesHooks().clear_recent_scenes();
  SetPluginsFolder("");
  scene_dir[0] = objects_dir[0] = matlib_dir[0] = '\0';
  ReadPreferences();
  if (!(scale_scene > 0.0f) || !FiniteFloat(scale_scene)) {
    CVMessage(" Error in scale scene. Control is reset to 1.0");
    scale_scene = 1.0f;
  }
  if (ui.show_scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.2f", scale_scene);
    ui.show_scale(text);
  }
  DefaultFolders();

  if (ui.show_splash)
    ui.show_splash(ScanPluginsAtStartUp);
  else
    ScanPluginsAtStartUp();
  if (ui.show_main_window) ui.show_main_window((rflags & RF_MINIMIZE) != 0);

  if (line.has_scene) {
    const std::string path = StripSceneQuotes(line.scene);
    const bool loaded = LoadWorkspace(path.c_str());
    // A scene that did not read whole (a section its version holds missing
    // or damaged, a plug-in or object file it names missing) is not run:
    // what a batch would write from it is not what the scene asks for.
    const std::string fault = WorkspaceReadFault();
    if (!loaded)
      ReportJobFault("Scene not loaded: %s", fault.empty() ? path.c_str() : fault.c_str());
    else if (!fault.empty())
      ReportJobFault("Scene not read whole: %s", fault.c_str());
    // The read switches decide whether a run makes the project's folders;
    // the window shows the frames already cached (a batch run starts anew).
    if (loaded) UpdateOutputFlags();
    if (loaded && !(rflags & RF_AUTO)) {
      ScanSceneCache();
      ShowLoadedFrame();
    }
    // A scene read whole is what its file holds; one that was not is not.
    if ((!loaded || !fault.empty()) && ui.mark_modified)
      ui.mark_modified();
    else if (loaded)
      ClearSceneModified();
    // The viewports settle before a batch action repaints them.
    if (ui.create_main_window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (loaded && (rflags & RF_AUTO) && !HasJobFault()) *work = StartBatch();
  } else if (rflags & RF_AUTO) {
    // A batch run with nothing to run has not done its job.
    ReportJobFault("No scene named on the command line: nothing to run");
  } else if (ui.show_project_dialog) {
    ui.show_project_dialog();
  }
  if (prefs.autocheck && ui.show_update_check) ui.show_update_check();
  if (prefs.tip_of_day && ui.show_tip_of_day) ui.show_tip_of_day();
  return true;
}

int RunHeadless() {
  Batch().WaitForClose();
  // A run whose job already failed is stopped as the user would stop it: its
  // step ends, and no more frames are computed for nothing.
  if (HasJobFault() && sim_running) SimControlCommand(kStartStopButton);
  // Closing the main window ends playback and the simulation thread.
  flag_play = false;
  JoinPlayback();
  SimThread().Quit();
  if (StartupUi().finish_batch_preview && !StartupUi().finish_batch_preview())
    ReportJobFault("Preview images not written whole");
  return 0;
}

int CorvaneMain(int argc, const char* const* argv) {
  const CommandLine line = ParseCommandLine(JoinArguments(argc, argv).c_str());
  if (line.help) {
    CVMessageBox(kUsageText, kCorvaneCaption, kIconWarning);
    return 0;
  }
  // A slip of the command line, or a range that is no range, is refused
  // before anything is touched, and the run fails: a farm that asked for it
  // must not count it as done.
  const std::string refusal = !line.fault.empty() ? line.fault : line.RangeValid() ? "" : kPlayRangeError;
  if (!refusal.empty()) {
    CVMessageBox(refusal.c_str(), kCorvaneCaption, kIconWarning);
    CVMessage("\\WBatch run failed: %s", refusal.c_str());
    return kExitJobFailed;
  }
  ApplyCommandLine(line);
  ClearJobFault();
  // Before anything else is prepared: the dispatcher waits for the marker.
  if (rflags & RF_TID) WriteRunFile(StripSceneQuotes(line.scene).c_str(), run_task_id);

  const bool headless = StartupUi().run_message_loop == nullptr;
  SimRequests* previous = nullptr;
  if (headless) {
    Batch().Reset();
    previous = SetSimRequests(&Batch());
  }
  BatchWork work = BatchWork::None;
  int code = 0;
  if (StartUp(line, &work, &code)) code = headless ? RunHeadless() : StartupUi().run_message_loop();

  // Nodes of plug-in classes go before their libraries.
  SimThread().Quit();
  DeleteNodos(NT_ALL);
  FreeParticleGroups();
  FreeAllPlugins();
  if (headless) SetSimRequests(previous);
  // A batch run that did not do its whole job says why, last, and fails.
  if (HasJobFault() && (headless || (rflags & RF_AUTO))) {
    CVMessage("\\WBatch run failed: %s", JobFault().c_str());
    if (code == 0) code = kExitJobFailed;
  }
  return code;
}

}  // namespace cv
