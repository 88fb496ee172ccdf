#pragma once
// What the dispatcher's windows show and do, without the windows: the
// command enable rules, the rows of the worker list and of the Workers
// dialog, and the dialogs' checks and edits.

#include "dispatcher/document.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace cv {

enum class DispatcherCommand {
  Open = 57601,
  Reset = 32789,
  Exit = 57665,
  StatusBar = 59393,
  Update = 32783,
  Start = 32771,
  Stop = 32772,
  Resume = 32794,
  Pause = 32797,
  Workers = 32775,
  Options = 32776,
  About = 57664,
};

bool IsCommandEnabled(const CCVMeshDispatcherDoc& doc, DispatcherCommand command);

// "Waiting", "Working", "Paused" or "Unknown".
const char* WorkerStateName(int16_t state);

// The eight columns of a worker's row in the main list.
using WorkerRow = std::array<std::string, 8>;
WorkerRow WorkerRowTexts(const Worker& w);
// The main list's refill: progress scan, then one row per worker in order.
std::vector<WorkerRow> FillWorkerList(CCVMeshDispatcherDoc& doc);

// Window title: document title, " - ", application title.
std::string WindowTitle(const CCVMeshDispatcherDoc& doc);

// A frame range the dialogs accept (the first frame, taken unsigned, not
// above the last); the refusal text when it is not.
bool IsValidRange(int first, int last);
extern const char* const kInvalidRangeText;

// The Workers dialog: rows (machine, "Yes"/"No"), last worker first.
std::vector<std::array<std::string, 2>> WorkersDialogRows(const CCVMeshDispatcherDoc& doc);
// Add: a new worker (next task id) at the end of the list.
Worker& AddWorker(CCVMeshDispatcherDoc& doc, const std::string& machine, bool active);
// Active and Delete act on the first worker whose machine equals the selected
// row's text exactly; false when there is none.
bool ToggleWorkerActive(CCVMeshDispatcherDoc& doc, const std::string& machine);
bool DeleteWorker(CCVMeshDispatcherDoc& doc, const std::string& machine);

// The main list's double click: the TID column's text of the selected row.
// Fills the Worker Properties from the worker and lets `edit` change them;
// when it returns true (OK, with a valid range) they are applied.
template <typename Edit>
bool EditWorkerFromRow(CCVMeshDispatcherDoc& doc, const std::string& tid_text, Edit edit) {
  if (tid_text.empty() || doc.working) return false;
  Worker* w = doc.FindWorker(std::atoi(tid_text.c_str()));
  if (!w) return false;
  CCVMeshDispatcherDoc::WorkerProperties props{w->program_path, w->first, w->last, w->active,
                                               w->machine};
  if (!edit(props) || !IsValidRange(props.first, props.last)) return false;
  return doc.EditWorker(w->task_id, props);
}

}  // namespace cv
