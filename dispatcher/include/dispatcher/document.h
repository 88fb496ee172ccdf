#pragma once
// The dispatcher's one document: the worker list, the scene that is split
// among the workers and the run that meshes it.

#include "dispatcher/worker.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>

class CCVMeshDispatcherDoc;

// What the document asks of the windows around it. The defaults are those of
// an unattended front end: no file chosen, every question answered yes, the
// found range kept, nothing shown.
class DispatcherUi {
 public:
  virtual ~DispatcherUi() = default;
  virtual std::optional<std::string> ChooseSceneFile() { return std::nullopt; }
  // The Range Found dialog; true when it closed with OK (first and last then
  // hold the user's range).
  virtual bool AskRange(int& first, int& last) {
    (void)first;
    (void)last;
    return false;
  }
  virtual bool AskYesNo(const std::string& question) {
    (void)question;
    return true;
  }
  virtual void Inform(const std::string& text) { (void)text; }
  virtual void Warn(const std::string& text) { (void)text; }
  virtual void RefreshViews(CCVMeshDispatcherDoc& doc) { (void)doc; }
  virtual void SetRunTimer(bool running) { (void)running; }
  virtual void TitleChanged(const std::string& title) { (void)title; }
  // A worker's remote run failed; its `failure` says why.
  virtual void WorkerFailed(const Worker& worker) { (void)worker; }
};

class CCVMeshDispatcherDoc {
 public:
  explicit CCVMeshDispatcherDoc(DispatcherUi* ui = nullptr);
  // Writes the workers file into the start folder, unless SaveWorkers did.
  ~CCVMeshDispatcherDoc();
  CCVMeshDispatcherDoc(const CCVMeshDispatcherDoc&) = delete;
  CCVMeshDispatcherDoc& operator=(const CCVMeshDispatcherDoc&) = delete;

  // Remembers the current folder and reads its workers file.
  bool OnNewDocument();

  // The workers file; a missing file or a damaged tail is no error: the
  // workers read completely are kept.
  void ReadWorkers(const std::string& path);
  // False when the file cannot be written.
  bool WriteWorkers(const std::string& path) const;
  // Writes the workers file into the start folder now, in place of the
  // destructor; a failure is reported (the previous file stays) and false.
  bool SaveWorkers();
  // True when some active worker with a range failed in the last run.
  bool AnyWorkerFailed() const;

  // Scene and split.
  void OnFileOpen();
  // The Open command with its file already chosen.
  void OpenScene(const std::string& path);
  bool ConfirmOverwrite(const std::vector<std::string>& mesh_names);
  int SplitRange(const std::vector<std::string>& particle_names, const std::string& scene_path);

  // Runs.
  void OnProcessStart();
  void OnProcessStop();
  void OnProcessPause();
  void OnProcessResume();
  void OnFileReset();
  void ReportLaunchError(int32_t code);
  void ScanProgress();
  void OnTick();

  // Applies the Worker Properties of the first worker with this task id;
  // nothing while a run is working. False when nothing was changed.
  struct WorkerProperties {
    std::string program_path;
    int first = 0;
    int last = 0;
    bool active = false;
    std::string machine;
  };
  bool EditWorker(int32_t task_id, const WorkerProperties& props);
  Worker* FindWorker(int32_t task_id);

  // Runs the progress scan and lets every view refill.
  void UpdateAllViews();

  std::list<Worker> workers;
  std::string start_folder;
  bool scene_open = false;
  std::string scene_path;
  bool working = false;
  bool paused = false;
  int32_t start_time = 0;
  // The start time to the nanosecond, on the clock that stamps files: the
  // progress counts every mesh file written after it, however soon.
  int64_t start_time_ns = 0;
  std::string title = "CVMeshDispatch";

  // Pause between two launches, so that the workers do not all reach the
  // project folder at once (milliseconds).
  int launch_gap_ms = 1000;

 private:
  // Launches the workers that `wanted` picks; false after a failed launch.
  template <typename Pick>
  bool LaunchWorkers(Pick wanted, bool zero_done);
  void SetTitle(const std::string& text);
  void SetTimer(bool running);
  std::string SceneFolder() const;
  void MarkStart();
  // Ends the part of a worker whose client ended with `status`, after the
  // last progress scan: finished, or failed with the reason.
  void ClientEnded(Worker& w, int status);
  void LearnMeshOffset(const std::string& stem);

  bool workers_saved_ = false;
  // The reference mesh's frame offset (its files are numbered frame +
  // offset), learnt from the first file a run says it saved; 0 until then.
  int64_t mesh_offset_ = 0;
  bool mesh_offset_known_ = false;
  DispatcherUi default_ui_;
  DispatcherUi* ui_;
};
