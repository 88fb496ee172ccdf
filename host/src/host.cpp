/*
 * Routes the engine's requests for windows, messages, dialogs, progress and undo to one
 * replaceable HostServices object. The free functions outside the namespace forward to Host(),
 * which gives the installed object or, with none installed, a headless one that prints to stderr
 * and remembers field texts. The base class methods do nothing or answer as if the user had
 * cancelled, so an implementation overrides just what it supports. Node dialogs take one more
 * step: scope objects kept per thread can answer in place of the dialog or record what was chosen.
 */
#include "host/host.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

int transform_tool = cv::kToolSelect;
bool local_axes = false;
bool subobject_mode = false;

namespace cv {

HostServices::~HostServices() = default;

void HostServices::ShowLog(LogKind, const char*, const char*) {}
int HostServices::MessageBox(const char*, const char*, int style) { return DismissedAnswer(style); }

// A yes/no box has no Cancel button, so its dismissal counts as No; other button sets give Cancel.
// AskYesNo therefore returns false when nobody answers.
int DismissedAnswer(int style) {
  switch (style & kMessageButtonsMask) {
    case kButtonsYesNo: return kAnswerNo;
    case kButtonsYesNoCancel: return kAnswerCancel;
    default: return kAnswerCancel;
  }
}

bool AskYesNo(const char* text) {
  return Host().MessageBox(text, "Corvane", kIconQuestion | kButtonsYesNo) == kAnswerYes;
}

bool AskYesNoHarmless(const char* text) {
  return Host().MessageBox(text, "Corvane", kIconQuestion | kButtonsYesNo | kDefaultYes) == kAnswerYes;
}

// Answers true although nothing is drawn here.
bool HostServices::ForceGLView() { return true; }
void HostServices::UpdatePanels() {}
void HostServices::SetSelParamBlocks() {}
void HostServices::FocusMainWindow() {}
void HostServices::UpdateTitle() {}
void HostServices::CenterSelected() {}
void HostServices::EnableToolsPanel(bool) {}
void HostServices::ShowContextHelp(int) {}
void HostServices::ShowSimTime(double) {}
void HostServices::InsertNodeItem(HWND, Nodo*) {}
void HostServices::UpdateAnimIcon(HWND, Nodo*) {}
void HostServices::ComboRenameNodo(HWND, Nodo*) {}
void HostServices::ComboAddNodo(Nodo*) {}
void HostServices::ComboRemoveNodo(Nodo*) {}

// Cancel keeps the current node.
Nodo* HostServices::OpenSelectNodoWindow(HWND, Nodo* current, int) { return current; }

// Cancel keeps the given nodes.
bool HostServices::OpenSelectNodoMultiple(HWND, std::vector<Nodo*>&, int, const std::vector<Nodo*>&) {
  return false;
}

namespace {
// One static buffer stands behind the three text pointers of every cancelled result, so they stay
// valid after the call returns.
char g_empty_path[1] = {0};

STR_File CancelledFile(char kind) {
  STR_File f;
  // The buffer is shared and writable: clearing it again keeps text written through an earlier
  // result out of this one.
  g_empty_path[0] = 0;
  f.name = g_empty_path;
  f.path = g_empty_path;
  f.folder = g_empty_path;
  f.kind = kind;
  return f;
}
}  // namespace

STR_File HostServices::Abre(HWND, char kind) { return CancelledFile(kind); }
STR_File HostServices::Graba(HWND, char kind) { return CancelledFile(kind); }
void HostServices::SelectDir(HWND, char*) {}

// The caller's buffer becomes an empty string even on failure, unless its size is 0, when it is
// left untouched.
bool HostServices::GetFieldText(HWND, int, char* text, std::size_t size) {
  if (size > 0) text[0] = 0;
  return false;
}
void HostServices::SetFieldText(HWND, int, const char*) {}
void HostServices::LandTypedText() {}
void HostServices::MonitorBegin() {}
void HostServices::MonitorProgress(int) {}
void HostServices::MonitorEnd() {}
void HostServices::UndoParamStep(bool, int, Nodo**, ParamBlock*, int, void*) {}
void HostServices::UndoRemoveNode(Nodo*) {}
void HostServices::UndoRemoveBlock(ParamBlock*) {}
void HostServices::UndoParamDragValue(void*) {}
void HostServices::UndoParamCurve(ParamBlock*, int, ANIFloat*, const Envelope*) {}
void HostServices::UndoNodePick(ParamBlock*, int, const std::vector<Nodo*>&, const std::vector<NodePick>&) {}

namespace {
// Each points to the innermost open scope of its kind on this thread. A scope saves the previous
// pointer in outer_ and puts it back when it ends, so scopes must end in reverse order, on the
// thread that opened them.
thread_local NodePickRecord* t_pick_record = nullptr;
thread_local NodePickAnswer* t_pick_answer = nullptr;
}  // namespace

NodePickRecord::NodePickRecord() : outer_(t_pick_record) { t_pick_record = this; }
NodePickRecord::~NodePickRecord() { t_pick_record = outer_; }

void NodePickRecord::Note(bool multiple, std::vector<Nodo*> before, std::vector<Nodo*> after) {
  // The first dialog answered inside a scope is the one kept: with two in a row, the second leaves
  // pick_ as it was.
  if (asked_) return;
  asked_ = true;
  pick_.multiple = multiple;
  pick_.before = std::move(before);
  pick_.after = std::move(after);
}

// Replaces the recorded choice with the nodes given here. It acts on the thread's innermost record
// and does nothing before a dialog has been noted there.
void NodePickRecord::Taken(const std::vector<Nodo*>& taken) {
  if (t_pick_record && t_pick_record->asked_) t_pick_record->pick_.after = taken;
}

void NodePickRecord::Afloat(const NodeAfloat& afloat) {
  if (t_pick_record && t_pick_record->asked_) t_pick_record->pick_.afloat.push_back(afloat);
}

NodePickAnswer::NodePickAnswer(const std::vector<Nodo*>& chosen) : outer_(t_pick_answer), chosen_(chosen) {
  t_pick_answer = this;
}
NodePickAnswer::~NodePickAnswer() { t_pick_answer = outer_; }
// The block's own address serves as the handle. It is no real window, but it differs from block to
// block, which is enough to tell panels apart, for instance as a key of Headless::fields_.
HWND HostServices::CreateParamPanel(ParamBlock* block, HWND, unsigned short) {
  return reinterpret_cast<HWND>(block);
}
void HostServices::RefreshParamItem(ParamBlock*, int) {}
void HostServices::RebuildParamPanel(ParamBlock*) {}
void HostServices::DestroyParamPanel(ParamBlock*) {}

namespace {
// Just the address matters: it gives the control bar a handle that is not null.
int g_control_bar_tag;
}
HWND HostServices::ControlBarWindow() { return &g_control_bar_tag; }
void HostServices::SetButtonIcon(HWND, int, int) {}

namespace {

// Batch runs and tests: log lines go to stderr, field texts are remembered so
// that a value written into a field reads back as it would from a window.
class Headless final : public HostServices {
 public:
  void ShowLog(LogKind, const char*, const char* line) override {
    // The line is laid out for the messages window; a terminal wants "\n".
    const std::string text = TerminalLogLine(line);
    // A line with nothing after its time stamp, such as "[12:05] > " and a line end, comes back
    // empty and is not printed.
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(log_mutex_);
    std::fputs(text.c_str(), stderr);
  }

  // Nobody is there to answer: every box is dismissed.
  int MessageBox(const char* text, const char* caption, int style) override {
    // Shares the mutex of ShowLog, so that boxes and log lines from several threads do not mix.
    std::lock_guard<std::mutex> lock(log_mutex_);
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return DismissedAnswer(style);
  }

  bool GetFieldText(HWND dialog, int control, char* text, std::size_t size) override {
    if (size == 0) return false;
    std::lock_guard<std::mutex> lock(field_mutex_);
    // The key pairs dialog and control, since two dialogs may use the same control number. A field
    // never written returns false; one written with an empty text returns true.
    auto it = fields_.find({dialog, control});
    if (it == fields_.end()) {
      text[0] = 0;
      return false;
    }
    std::strncpy(text, it->second.c_str(), size - 1);
    // strncpy adds no terminator when the text fills the space. With size 4, "12345" is read back
    // as "123".
    text[size - 1] = 0;
    return true;
  }

  void SetFieldText(HWND dialog, int control, const char* text) override {
    std::lock_guard<std::mutex> lock(field_mutex_);
    fields_[{dialog, control}] = text ? text : "";
  }

 private:
  std::mutex log_mutex_;
  std::mutex field_mutex_;
  std::map<std::pair<HWND, int>, std::string> fields_;
};

// Null means that the headless host serves.
std::atomic<HostServices*> g_host{nullptr};

}  // namespace

HostServices& HeadlessHost() {
  // Never destroyed: blocks and nodes held by other static objects still
  // call the host from their destructors while the program exits.
  static Headless* const headless = new Headless;
  return *headless;
}

HostServices& Host() {
  // The acquire pairs with the release in SetHostServices: a thread that sees the new pointer also
  // sees the object as it was built before it was installed.
  HostServices* h = g_host.load(std::memory_order_acquire);
  return h ? *h : HeadlessHost();
}

// Returns the host that served before, never null, so passing the result back later restores it.
// Null brings back the headless host. The pointer is not owned here: the object must outlive every
// call that may still reach it.
HostServices* SetHostServices(HostServices* host) {
  HostServices* previous = g_host.exchange(host, std::memory_order_acq_rel);
  return previous ? previous : &HeadlessHost();
}

}  // namespace cv

int CVMessageBox(const char* text, const char* caption, int icon) {
  return cv::Host().MessageBox(text, caption, icon);
}
bool ForceGLView() { return cv::Host().ForceGLView(); }
void UpdatePanels() { cv::Host().UpdatePanels(); }
void SetSelParamBlocks() { cv::Host().SetSelParamBlocks(); }
void UpdateTitle() { cv::Host().UpdateTitle(); }
void CenterSelected() { cv::Host().CenterSelected(); }
void EnableToolsPanel(bool enable) { cv::Host().EnableToolsPanel(enable); }
void ShowContextHelp(int id) { cv::Host().ShowContextHelp(id); }
void ShowSimTime(double elapsed_minutes) { cv::Host().ShowSimTime(elapsed_minutes); }
void InsertNodeItem(HWND list, Nodo* node) { cv::Host().InsertNodeItem(list, node); }
void UpdateAnimIcon(HWND list, Nodo* node) { cv::Host().UpdateAnimIcon(list, node); }
void ComboRenameNodo(HWND combo, Nodo* node) { cv::Host().ComboRenameNodo(combo, node); }

// Every node dialog of the engine comes here: a change that records its
// choice sees it, and an undo or a redo answers it.
Nodo* OpenSelectNodoWindow(HWND owner, Nodo* current, int mask) {
  Nodo* chosen = nullptr;
  // An open NodePickAnswer replaces the dialog, and no window is asked for. An empty list stands
  // for no node; of a longer one, the first node is taken.
  if (cv::t_pick_answer)
    chosen = cv::t_pick_answer->chosen().empty() ? nullptr : cv::t_pick_answer->chosen().front();
  else
    chosen = cv::Host().OpenSelectNodoWindow(owner, current, mask);
  // Noted even when the choice did not change. A null node is recorded as a list holding one null,
  // which a later answer turns back into null.
  if (cv::t_pick_record) cv::t_pick_record->Note(false, {current}, {chosen});
  return chosen;
}

bool OpenSelectNodoMultiple(HWND owner, std::vector<Nodo*>& chosen, int mask,
                            const std::vector<Nodo*>& candidates) {
  // Copied first because the dialog changes `chosen` in place, and the record needs both states.
  const std::vector<Nodo*> before = chosen;
  bool answered = true;
  if (cv::t_pick_answer)
    chosen = cv::t_pick_answer->chosen();
  else
    answered = cv::Host().OpenSelectNodoMultiple(owner, chosen, mask, candidates);
  // A cancelled dialog is not noted, so the scope stays free to record a later one. A replayed
  // answer counts as answered.
  if (answered && cv::t_pick_record) cv::t_pick_record->Note(true, before, chosen);
  return answered;
}

STR_File Abre(HWND owner, char kind) { return cv::Host().Abre(owner, kind); }
STR_File Graba(HWND owner, char kind) { return cv::Host().Graba(owner, kind); }
void SelectDir(HWND owner, char* folder) { cv::Host().SelectDir(owner, folder); }

// Gives 1 for whatever stat can reach, folders included, and 0 for a null path or when stat fails.
int FileCheck(const char* path) {
  struct stat st;
  return (path && ::stat(path, &st) == 0) ? 1 : 0;
}

// The text goes through LogText, so a leading \W or \Y still selects the kind of log line.
void InitMonitor(const char* text) {
  // Logged as it stands, never used as a format: a stray '%' must not read
  // arguments that are not there.
  cv::LogText(text ? text : "");
  cv::Host().MonitorBegin();
}
void UpdateMonitor(int percent) { cv::Host().MonitorProgress(percent); }
void ClearMonitor() { cv::Host().MonitorEnd(); }

void UndoParamStep(bool second, int count, Nodo** nodes, ParamBlock* block, int item, void* value) {
  cv::Host().UndoParamStep(second, count, nodes, block, item, value);
}
void UndoRemoveNode(Nodo* node) { cv::Host().UndoRemoveNode(node); }
void UndoRemoveBlock(ParamBlock* block) { cv::Host().UndoRemoveBlock(block); }

bool PathFits(const char* path, std::size_t capacity) {
  const std::size_t length = path ? std::strlen(path) : 0;
  // Strictly less, to leave room for the terminating zero: a capacity of 256 accepts at most 255
  // characters. A null path counts as length 0.
  if (length < capacity) return true;
  char text[200];
  // Quoting just the first 80 characters keeps the whole message within the buffer, however long
  // the path is.
  std::snprintf(text, sizeof text, "Path too long (%zu characters, at most %zu): %.80s...", length, capacity - 1,
                path);
  CVMessageBox(text, "Corvane", kIconWarning);
  return false;
}
