/*
 * Turns the document's state into what a user interface shows: which commands are enabled, the
 * texts of the worker list and the window title. It also holds the edits made to the worker list,
 * which look workers up by machine name. Nothing is cached here; the texts are built from the
 * document on each call.
 */
#include "dispatcher/views.h"

#include <cstdio>

namespace cv {

const char* const kInvalidRangeText = "Range is not valid.";

bool IsCommandEnabled(const CCVMeshDispatcherDoc& doc, DispatcherCommand command) {
  // A paused run is not idle: Open, Reset and Start stay disabled until it has been resumed and
  // has ended.
  const bool idle = !doc.working && !doc.paused;
  switch (command) {
    case DispatcherCommand::Open:
      return idle && !doc.workers.empty();
    case DispatcherCommand::Reset:
    case DispatcherCommand::Start:
      return doc.scene_open && idle;
    case DispatcherCommand::Stop:
    case DispatcherCommand::Pause:
      return doc.working;
    case DispatcherCommand::Resume:
      return doc.paused && !doc.working;
    case DispatcherCommand::Workers:
      // Opening a scene deals the frames out among the active workers, so the list is to be
      // changed before that.
      return !doc.scene_open;
    case DispatcherCommand::Options:
      return false;
    case DispatcherCommand::Exit:
    case DispatcherCommand::StatusBar:
    case DispatcherCommand::Update:
    case DispatcherCommand::About:
      return true;
  }
  return false;
}

const char* WorkerStateName(int16_t state) {
  switch (state) {
    case Waiting: return "Waiting";
    case Working: return "Working";
    case Paused: return "Paused";
    case Failed: return "Failed";
    default: return "Unknown";
  }
}

WorkerRow WorkerRowTexts(const Worker& w) {
  // Without a dealt range the first and last frames mean nothing, so the placeholders stay. With
  // frames 10 to 19 and 4 done, the texts are "4/10" and "10--19".
  const bool shown = !w.scene_path.empty() && w.has_range;
  char frames[64] = "**/**", range[64] = "**--**", tid[16];
  if (shown) {
    std::snprintf(frames, sizeof frames, "%d/%d", w.done, w.last - w.first + 1);
    std::snprintf(range, sizeof range, "%d--%d", w.first, w.last);
  }
  std::snprintf(tid, sizeof tid, "%d", w.task_id);
  return {w.machine, w.active ? "Yes" : "No", WorkerStateName(w.state), frames, range,
          w.scene_path, w.program_path, tid};
}

// Takes the document as non-const because the scan recounts the finished frames of the active
// workers, which the rows then show.
std::vector<WorkerRow> FillWorkerList(CCVMeshDispatcherDoc& doc) {
  doc.ScanProgress();
  std::vector<WorkerRow> rows;
  for (const Worker& w : doc.workers) rows.push_back(WorkerRowTexts(w));
  return rows;
}

std::string WindowTitle(const CCVMeshDispatcherDoc& doc) { return doc.title + " - CVMeshDispatcher"; }

bool IsValidRange(int first, int last) {
  return static_cast<uint32_t>(first) <= static_cast<uint32_t>(last);
}

// Rows run from the newest worker to the oldest, so a row's index is not the worker's position in
// the document.
std::vector<std::array<std::string, 2>> WorkersDialogRows(const CCVMeshDispatcherDoc& doc) {
  std::vector<std::array<std::string, 2>> rows;
  for (auto it = doc.workers.rbegin(); it != doc.workers.rend(); ++it)
    rows.push_back({it->machine, it->active ? "Yes" : "No"});
  return rows;
}

// The workers are in a linked list, so the returned reference stays valid while others are added
// or deleted.
Worker& AddWorker(CCVMeshDispatcherDoc& doc, const std::string& machine, bool active) {
  Worker& w = doc.workers.emplace_back();
  w.machine = machine;
  w.active = active;
  return w;
}

namespace {
// Machine names need not be unique: the worker added earliest wins. Returns end() when there is
// none.
std::list<Worker>::iterator FirstByMachine(CCVMeshDispatcherDoc& doc, const std::string& machine) {
  auto it = doc.workers.begin();
  while (it != doc.workers.end() && it->machine != machine) ++it;
  return it;
}
}  // namespace

bool ToggleWorkerActive(CCVMeshDispatcherDoc& doc, const std::string& machine) {
  auto it = FirstByMachine(doc, machine);
  if (it == doc.workers.end()) return false;
  it->active = !it->active;
  return true;
}

bool DeleteWorker(CCVMeshDispatcherDoc& doc, const std::string& machine) {
  auto it = FirstByMachine(doc, machine);
  if (it == doc.workers.end()) return false;
  // A client still running (a run left going by a failed Start) is reaped
  // once it ends, though its worker is gone.
  it->process().Abandon();
  // Must follow Abandon, since erasing destroys the worker and its process record with it.
  doc.workers.erase(it);
  return true;
}

}  // namespace cv
