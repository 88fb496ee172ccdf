#pragma once
// The host services of the desktop program. The engine calls them from any
// thread (the main thread, the simulation and playback threads, the mesh
// build thread); every call that touches a window is carried to the GUI
// thread through its inbox. A call that needs an answer (a message box)
// waits for it; while the GUI thread itself waits on another thread it keeps
// serving its inbox (GuiServeWhile), so the two never wait on each other.

#include <atomic>
#include <functional>
#include <string>

#include "fluid/sim_thread.h"
#include "host/host.h"
#include "host/scene_lock.h"

class QDialog;
class QWidget;

namespace cv::desktop {

class MainWindow;

// The GUI thread's inbox. GuiAttach binds it to the calling thread (the one
// that runs the Qt event loop) and makes the event loop serve it; GuiDetach
// closes it: waiting senders are released unanswered and later requests are
// refused.
void GuiAttach();
void GuiDetach();
bool OnGuiThread();
// Runs `request` on the GUI thread later; false when the inbox is closed.
bool GuiPost(std::function<void()> request);
// Runs `request` on the GUI thread and waits for it (at once on the GUI
// thread); false, and the request not run, when the inbox is closed.
bool GuiSend(std::function<void()> request);
// Runs `blocking`, a call that waits on other threads (a thread's end), while
// the GUI thread goes on serving the requests those threads send it. On
// another thread it simply runs `blocking`.
void GuiServeWhile(const std::function<void()>& blocking);

// A handler of a panel or dialog that changes nodes, their links or the
// selection, run holding the scene lock for changing (the viewports draw
// before or after it, never during):
//   connect(button, &QToolButton::clicked, this, SceneEdit([] { DeleteSelectedDaemons(); }));
template <typename Edit>
auto SceneEdit(Edit edit) {
  return [edit] {
    SceneChange change;
    edit();
  };
}

// Runs a modal dialog. A scene change the GUI thread holds (an edit that asks
// for something) lets go meanwhile, and is taken back after: the viewports
// draw and the simulation runs while the dialog is open.
int ExecModal(QDialog& dialog);

// Shows a modal message box over `parent`; `style` is an icon and its buttons
// (host.h). Returns the MessageAnswer.
int ShowMessageBox(QWidget* parent, const char* text, const char* caption, int style);

class QtHost final : public HostServices {
 public:
  explicit QtHost(MainWindow* window);

  void ShowLog(LogKind kind, const char* message, const char* line) override;
  int MessageBox(const char* text, const char* caption, int style) override;
  void FocusMainWindow() override;
  bool ForceGLView() override;
  void CenterSelected() override;
  void UpdateTitle() override;
  void ShowSimTime(double elapsed_minutes) override;
  void ShowContextHelp(int id) override;
  STR_File Abre(HWND owner, char kind) override;
  STR_File Graba(HWND owner, char kind) override;
  void SelectDir(HWND owner, char* folder) override;
  void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override;
  void UndoRemoveNode(Nodo* node) override;
  void UndoRemoveBlock(ParamBlock* block) override;
  void UndoParamDragValue(void* value) override;
  void UndoParamCurve(ParamBlock* block, int item, ANIFloat* record, const Envelope* before) override;
  void UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes,
                    const std::vector<NodePick>& picks) override;
  HWND ControlBarWindow() override;
  bool GetFieldText(HWND dialog, int control, char* text, std::size_t size) override;
  void SetFieldText(HWND dialog, int control, const char* text) override;
  void LandTypedText() override;
  void MonitorBegin() override;
  void MonitorProgress(int percent) override;
  void MonitorEnd() override;

  // The node panel, its lists, parameter panels and selection dialogs
  // (qt_host_panels.cpp).
  void UpdatePanels() override;
  void SetSelParamBlocks() override;
  void EnableToolsPanel(bool enable) override;
  void InsertNodeItem(HWND list, Nodo* node) override;
  void UpdateAnimIcon(HWND list, Nodo* node) override;
  void ComboRenameNodo(HWND combo, Nodo* node) override;
  void ComboAddNodo(Nodo* node) override;
  void ComboRemoveNodo(Nodo* node) override;
  Nodo* OpenSelectNodoWindow(HWND owner, Nodo* current, int mask) override;
  bool OpenSelectNodoMultiple(HWND owner, std::vector<Nodo*>& chosen, int mask,
                              const std::vector<Nodo*>& candidates) override;
  HWND CreateParamPanel(ParamBlock* block, HWND parent, unsigned short placeholder) override;
  void RefreshParamItem(ParamBlock* block, int index) override;
  void RebuildParamPanel(ParamBlock* block) override;
  void DestroyParamPanel(ParamBlock* block) override;

 private:
  MainWindow* window_;
  int busy_ = 0;  // busy cursors shown (GUI thread)
  // A refresh of the panels (lists) is queued: more requests join it.
  std::atomic<bool> panels_queued_{false};
  std::atomic<bool> param_blocks_queued_{false};
  std::atomic<bool> lists_queued_{false};
};

// The open (save) dialog for a kind of file; returns the chosen path, empty
// when cancelled. GUI thread.
std::string ChooseFile(QWidget* parent, bool save, int kind);

// The run's requests to the interface: the progress bar, the frame field,
// the timeline, the viewports and, at the end of a batch run, the close.
class QtSimRequests final : public SimRequests {
 public:
  explicit QtSimRequests(MainWindow* window);
  void CloseMainWindow() override;
  void ClickStartStop() override;
  void PostProgress(int percent) override;
  void ShowFrame(int frame_number) override;
  void RepaintTimeline() override;
  void InvalidateViewports(bool all) override;
  bool ViewportsDraw() const override { return true; }
  void SavePreviewImage() override;
  bool PlaybackMayWriteImages() override;

 private:
  MainWindow* window_;
};

}  // namespace cv::desktop
