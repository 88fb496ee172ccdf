#include "dispatcher/document.h"

#include "dispatcher/binary_file.h"
#include "dispatcher/frame_files.h"
#include "dispatcher/views.h"
#include "platform/safe_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

const char* const kWorkersFile = "workers.cnf";
const std::string kWholePathText =
    "Scenes are opened by their whole path (from /), the path every worker reaches them by";

// Files are stamped from the coarse real-time clock: a file written after
// this reading never carries an earlier time.
int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

CCVMeshDispatcherDoc::CCVMeshDispatcherDoc(DispatcherUi* ui) : ui_(ui ? ui : &default_ui_) {}

CCVMeshDispatcherDoc::~CCVMeshDispatcherDoc() {
  // Written by full path rather than by going back to the start folder: the
  // current folder is the whole process's.
  if (!start_folder.empty() && !workers_saved_) WriteWorkers(start_folder + "/" + kWorkersFile);
  for (Worker& w : workers) {
    w.process().Abandon();
    w.RemoveClientLog();
  }
  cv::ReapAbandonedChildren();
}

bool CCVMeshDispatcherDoc::SaveWorkers() {
  if (start_folder.empty()) return true;
  const std::string path = start_folder + "/" + kWorkersFile;
  workers_saved_ = true;
  if (WriteWorkers(path)) return true;
  ui_->Warn("The workers file " + path + " could not be written; it was left as it was.");
  return false;
}

bool CCVMeshDispatcherDoc::AnyWorkerFailed() const {
  return std::any_of(workers.begin(), workers.end(),
                     [](const Worker& w) { return w.active && w.has_range && w.state == Failed; });
}

void CCVMeshDispatcherDoc::MarkStart() {
  mesh_offset_ = 0;
  mesh_offset_known_ = false;
  start_time_ns = NowNs();
  start_time = static_cast<int32_t>(start_time_ns / 1000000000);
}

bool CCVMeshDispatcherDoc::OnNewDocument() {
  scene_open = false;
  scene_path.clear();
  working = false;
  std::error_code ec;
  start_folder = std::filesystem::current_path(ec).string();
  ReadWorkers(start_folder + "/" + kWorkersFile);
  return true;
}

void CCVMeshDispatcherDoc::ReadWorkers(const std::string& path) {
  BinaryFile file;
  file.Open(path, BinaryFile::kRead);
  if (file.failed()) return;
  const int32_t n = file.ReadInt();
  for (int32_t i = 0; i < n && !file.failed(); ++i) {
    std::string machine, program;
    file.ReadText(machine);
    const uint8_t active = file.ReadByte();
    file.ReadText(program);
    if (file.failed()) break;  // a record cut short is not a worker
    Worker& w = workers.emplace_back();
    w.machine = machine;
    w.active = active != 0;
    w.program_path = program;
  }
  file.Close();
}

bool CCVMeshDispatcherDoc::WriteWorkers(const std::string& path) const {
  BinaryFile file;
  file.Open(path, BinaryFile::kWrite);
  if (file.failed()) return false;
  file.WriteInt(static_cast<int32_t>(workers.size()));
  for (const Worker& w : workers) {
    file.WriteText(w.machine);
    file.WriteByte(w.active ? 1 : 0);
    file.WriteText(w.program_path);
  }
  return file.Close();
}

std::string CCVMeshDispatcherDoc::SceneFolder() const { return cv::FolderOfPath(scene_path); }

void CCVMeshDispatcherDoc::OnFileOpen() {
  const std::optional<std::string> path = ui_->ChooseSceneFile();
  if (path) OpenScene(*path);
}

void CCVMeshDispatcherDoc::OpenScene(const std::string& path) {
  MarkStart();
  // The workers reach the scene by the same path as the dispatcher: it must
  // be a whole path, not one relative to this machine's current folder. (A
  // ':' is an ordinary character of a path here.)
  if (path.empty() || path.front() != '/') {
    ui_->Inform(kWholePathText + (path.empty() ? std::string() : ": " + path));
    return;
  }
  scene_path = path;
  const std::string folder = SceneFolder();
  std::vector<std::string> particles;
  ListFilesContaining(cv::PathInFolder(folder, "particles"), ".bin", particles);
  // Only names the program writes for a frame count ("x.bin.part" and
  // "notes.bin" hold no frame).
  {
    const std::vector<std::optional<cv::FrameFileName>> read = cv::ReadFrameFileNames(particles);
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < particles.size(); ++i)
      if (read[i]) frames.push_back(particles[i]);
    particles = std::move(frames);
  }
  if (particles.empty()) {
    ui_->Inform("No particles .bin files found for this project.");
    return;
  }
  std::vector<std::string> meshes;
  ListFilesContaining(cv::PathInFolder(folder, "meshes"), ".bin", meshes);
  if (!ConfirmOverwrite(meshes)) {
    ui_->Inform("Process aborted by user");
    return;
  }
  for (Worker& w : workers)
    if (w.active) w.Reset();
  SplitRange(particles, scene_path);
  UpdateAllViews();
  scene_open = true;
  SetTitle(scene_path);
}

bool CCVMeshDispatcherDoc::ConfirmOverwrite(const std::vector<std::string>& mesh_names) {
  if (mesh_names.empty()) return true;
  return ui_->AskYesNo("Mesh files were found. These files are going to be overwritten. Proceed?");
}

int CCVMeshDispatcherDoc::SplitRange(const std::vector<std::string>& particle_names,
                                     const std::string& path) {
  int first = 0, last = 0;
  FrameRangeOfNames(particle_names, first, last);
  int asked_first = first, asked_last = last;
  if (ui_->AskRange(asked_first, asked_last) && cv::IsValidRange(asked_first, asked_last)) {
    first = asked_first;
    last = asked_last;
  }
  const int64_t n = std::count_if(workers.begin(), workers.end(), [](const Worker& w) { return w.active; });
  // With no active worker there is nothing to deal out (and nothing to divide by).
  if (n == 0) return 0;
  const int64_t chunk = (int64_t(last) - first + 1) / n;
  int64_t a = first;
  int64_t c = last;
  Worker* last_active = nullptr;
  for (Worker& w : workers) {
    if (!w.active) continue;
    w.first = -1;
    w.last = -1;
    w.has_range = false;
    c = std::min<int64_t>(a + chunk - 1, last);
    if (c >= a) {
      w.first = static_cast<int32_t>(a);
      w.last = static_cast<int32_t>(c);
      w.has_range = true;
    }
    w.scene_path = path;
    a += chunk;
    last_active = &w;
  }
  if (last_active && c < last) {
    last_active->first = static_cast<int32_t>(a - chunk);
    last_active->last = last;
    last_active->has_range = true;
  }
  return 0;
}

template <typename Pick>
bool CCVMeshDispatcherDoc::LaunchWorkers(Pick wanted, bool zero_done) {
  for (Worker& w : workers) {
    if (!wanted(w)) continue;
    const int32_t rc = w.Launch();
    if (rc != 0) {
      ReportLaunchError(rc);
      return false;
    }
    Pause(launch_gap_ms);
    if (zero_done) w.done = 0;
  }
  return true;
}

void CCVMeshDispatcherDoc::OnProcessStart() {
  MarkStart();
  ScanProgress();
  // Start meshes every range anew from its first frame: a worker done in the
  // last run, or stopped with files counted in its range (a file server's
  // clock ahead of this one stamps earlier files later), starts at its first
  // frame, not past its last. Resume is what goes on where a run stood.
  for (Worker& w : workers) {
    w.finished = false;
    w.done = 0;
  }
  if (!LaunchWorkers([](const Worker& w) { return w.active && w.has_range; }, true)) return;
  working = true;
  paused = false;
  SetTimer(true);
}

void CCVMeshDispatcherDoc::OnProcessResume() {
  auto unfinished = [](const Worker& w) {
    return w.active && w.has_range && !w.finished && w.done <= w.last - w.first;
  };
  if (!LaunchWorkers(unfinished, false)) return;
  paused = false;
  working = true;
  SetTimer(true);
}

void CCVMeshDispatcherDoc::OnProcessPause() {
  for (Worker& w : workers) {
    if (!w.active || w.state != Working) continue;
    w.Kill();
    w.DeleteMarker();
    w.state = Paused;
  }
  paused = true;
  working = false;
  SetTimer(false);
  UpdateAllViews();
}

void CCVMeshDispatcherDoc::OnProcessStop() {
  for (Worker& w : workers) {
    if (!w.active || w.state != Working) continue;
    w.Kill();
    w.DeleteMarker();
  }
  working = false;
  SetTimer(false);
  UpdateAllViews();
}

void CCVMeshDispatcherDoc::OnFileReset() {
  for (Worker& w : workers) {
    if (w.active) w.DeleteMarker();
    w.Reset();
  }
  SetTitle("Untiled");
  scene_open = false;
  UpdateAllViews();
}

void CCVMeshDispatcherDoc::ReportLaunchError(int32_t code) {
  if (code == Worker::kLaunchFailure) ui_->Warn("Can't create remote process.");
}

void CCVMeshDispatcherDoc::ScanProgress() {
  // A worker whose run ended with its range meshed keeps its whole count.
  for (Worker& w : workers)
    if (w.active) w.done = w.finished ? w.last - w.first + 1 : 0;
  // Without a scene there is no project folder to look in.
  if (SceneFolder().empty()) return;
  const std::string folder = cv::PathInFolder(SceneFolder(), "meshes");
  std::vector<std::string> names;
  ListFilesContaining(folder, ".bin", names);
  // A mesh still being written lies beside its name as "<name>.part".
  std::erase_if(names, [](const std::string& n) { return n.ends_with(".part"); });
  if (names.empty()) return;
  // The reference stem is that of the first file this run wrote: mesh files
  // of another name left from before (another mesh, an older prefix) are
  // neither counted nor taken as the reference.
  const std::vector<std::optional<cv::FrameFileName>> read = cv::ReadFrameFileNames(names);
  auto in_a_range = [&](int64_t frame) {
    for (const Worker& w : workers)
      if (w.active && w.has_range && w.first <= frame && frame <= w.last) return true;
    return false;
  };
  std::string stem;
  bool have_stem = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Once the stem is known a name reads one way. Before, a name that reads
    // more than one way (a mesh prefix ending in digits, or frames from
    // 100000 on without the files before them) is read as a frame being
    // meshed, where one way gives one; else as the folder's names read it.
    std::optional<cv::FrameFileName> reading;
    if (have_stem) {
      if (const std::optional<int64_t> number = cv::FrameNumberOf(name, stem)) reading = cv::FrameFileName{stem, *number};
    } else {
      for (const cv::FrameFileName& r : cv::FrameFileReadings(name))
        if (in_a_range(r.number - mesh_offset_)) {
          reading = r;
          break;
        }
      if (!reading) reading = read[i];
    }
    if (!reading) continue;
    // A file that cannot be opened (still being written with a lock, or
    // unreadable) waits for a later scan.
    std::FILE* f = cv::OpenForReading(cv::PathInFolder(folder, name).c_str(), "rb");
    if (!f) continue;
    struct stat st {};
    const bool known = ::fstat(fileno(f), &st) == 0;
    std::fclose(f);
    if (!known || int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec < start_time_ns) continue;
    if (!have_stem) {
      stem = reading->stem;
      have_stem = true;
      LearnMeshOffset(stem);
    }
    // A mesh with a frame offset numbers its files past their frames.
    const int64_t frame = reading->number - mesh_offset_;
    for (Worker& w : workers)
      if (w.active && !w.finished && w.first <= frame && frame <= w.last) ++w.done;
  }
}

void CCVMeshDispatcherDoc::LearnMeshOffset(const std::string& stem) {
  if (mesh_offset_known_) return;
  for (const Worker& w : workers) {
    if (!w.active || !w.has_range) continue;
    const std::optional<int64_t> number = w.FirstSavedMeshNumber(stem);
    if (!number) continue;
    mesh_offset_ = *number - w.launch_first;
    mesh_offset_known_ = true;
    return;
  }
}

void CCVMeshDispatcherDoc::OnTick() {
  cv::ReapAbandonedChildren();
  // A client that has ended wrote its last files before: the scan after
  // looking at the clients is its last.
  std::vector<std::pair<Worker*, int>> ended;
  for (Worker& w : workers) {
    int status = -1;
    if (w.active && w.ClientEnded(&status)) ended.emplace_back(&w, status);
  }
  ScanProgress();
  for (auto& [w, status] : ended) ClientEnded(*w, status);
  if (workers.empty()) {
    OnProcessStop();
  } else {
    int n = 0, over = 0;
    for (Worker& w : workers) {
      if (!w.active || !w.has_range) continue;
      ++n;
      // Done only once its run has ended having meshed its frames: files
      // counted in its range may be another worker's (numbered past their
      // frames by an offset not learnt yet) while its own run goes on. A
      // worker not running whose frames are all counted (stopped by a pause
      // after its last file) is done too.
      const bool counted = w.done == w.last - w.first + 1;
      if (!w.finished && counted && w.state != Working && w.state != Failed) w.finished = true;
      if (w.state == Failed) {
        ++over;
      } else if (w.finished) {
        w.state = Waiting;
        w.DeleteMarker();
        ++over;
      }
    }
    if (over == n) OnProcessStop();
  }
  UpdateAllViews();
}

void CCVMeshDispatcherDoc::ClientEnded(Worker& w, int status) {
  const int frames = w.last - w.first + 1;
  // The main program exits 0 only when every frame of its range was meshed:
  // files the scan cannot tell apart (a mesh with a frame offset, whose
  // numbers lie outside the range) do not make a whole run a failed one.
  if (status == 0) {
    if (w.has_range) {
      w.done = frames;
      w.finished = true;
    }
    return;  // finished: the tick says so
  }
  std::string reason = w.LastLogLine();
  if (reason.empty()) {
    reason = status == 0 ? "the remote run ended with " + std::to_string(w.done) + " of " +
                               std::to_string(frames) + " frames meshed"
                         : "the remote shell ended with exit status " + std::to_string(status);
  }
  w.failure = reason;
  w.state = Failed;
  w.DeleteMarker();
  ui_->WorkerFailed(w);
}

Worker* CCVMeshDispatcherDoc::FindWorker(int32_t task_id) {
  for (Worker& w : workers)
    if (w.task_id == task_id) return &w;
  return nullptr;
}

bool CCVMeshDispatcherDoc::EditWorker(int32_t task_id, const WorkerProperties& props) {
  if (working) return false;
  Worker* w = FindWorker(task_id);
  if (!w) return false;
  w->program_path = props.program_path;
  w->last = props.last;
  w->first = props.first;
  w->active = props.active;
  w->machine = props.machine;
  UpdateAllViews();
  return true;
}

void CCVMeshDispatcherDoc::UpdateAllViews() {
  ScanProgress();
  ui_->RefreshViews(*this);
}

void CCVMeshDispatcherDoc::SetTitle(const std::string& text) {
  title = text;
  ui_->TitleChanged(title);
}

void CCVMeshDispatcherDoc::SetTimer(bool running) { ui_->SetRunTimer(running); }
