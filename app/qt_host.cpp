#include "qt_host.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <thread>

#include "fluid/run_control.h"
#include "context_help_window.h"
#include "control_bar.h"
#include "main_window.h"
#include "number_field.h"
#include "param_panel.h"
#include "viewport_area.h"
#include "viewport/capture.h"
#include "viewport/preview.h"
#include "scene/workspace.h"
#include "scene/timeline.h"
#include "platform/inbox.h"
#include "host/file_choice_box.h"
#include "host/job_fault.h"
#include "host/scene_lock.h"
#include "scene/simulation_options.h"
#include "shell/control_bar.h"
#include "shell/file_dialogs.h"
#include "shell/startup.h"
#include "shell/undo.h"

namespace cv::desktop {

namespace {

// A closed inbox takes no more requests, so each run of the desktop (tests
// run several in one process) gets a fresh one. It is replaced only while no
// other thread of the interface exists.
std::unique_ptr<ThreadInbox>& InboxSlot() {
  static std::unique_ptr<ThreadInbox> inbox = std::make_unique<ThreadInbox>();
  return inbox;
}
ThreadInbox& Inbox() { return *InboxSlot(); }

// One queued wake-up at a time is enough: it serves everything queued when
// it runs, and a request queued while it runs queues the next one.
std::atomic<bool> wake_queued{false};

void WakeGui() {
  if (wake_queued.exchange(true)) return;
  QObject* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [] {
        wake_queued = false;
        // Answering a thread that holds the scene (a message box's own
        // event loop): what nobody waits for waits for the answer, as it
        // may want the scene for changing.
        if (SceneLent()) {
          QTimer::singleShot(10, QCoreApplication::instance(), WakeGui);
          return;
        }
        Inbox().ServePending();
      },
      Qt::QueuedConnection);
}

}  // namespace

// Only what a waiting sender asks: it may hold the scene and wait for the
// answer. A posted request has nobody waiting for it; run here it would cut
// into the half-done work that is waiting (an edit between reading its rows
// and taking the lock), so it waits for the event loop.
void ServeWhileWaitingForTheScene() { Inbox().ServeSent(); }

void GuiAttach() {
  if (Inbox().closed()) InboxSlot() = std::make_unique<ThreadInbox>();
  Inbox().Bind();
  Inbox().SetWakeUp(WakeGui);
  // An edit waiting for the scene lock answers whoever holds it meanwhile.
  SetSceneLockWaitService(ServeWhileWaitingForTheScene);
}

void GuiDetach() {
  SetSceneLockWaitService(nullptr);
  Inbox().SetWakeUp(nullptr);
  Inbox().Close();
  Inbox().Unbind();
}

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool GuiPost(std::function<void()> request) { return Inbox().Post(std::move(request)); }

// A sender that holds the scene waits for the answer before it lets go: the
// GUI thread reads the scene on its loan meanwhile.
bool GuiSend(std::function<void()> request) {
  if (request && SceneHeld() && !OnGuiThread())
    request = [asked = std::move(request)] {
      SceneLoan loan;
      asked();
    };
  return Inbox().Send(std::move(request));
}

void GuiServeWhile(const std::function<void()>& blocking) {
  if (!OnGuiThread() || Inbox().closed()) {
    blocking();
    return;
  }
  // The threads waited for may need the scene: a change held here lets go.
  SceneChangePause pause;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    blocking();
    done = true;
    // An empty request wakes the GUI thread out of its wait.
    Inbox().Post(nullptr);
  });
  // A closed inbox has nobody left to serve: just wait for the end.
  while (!done && !Inbox().closed()) Inbox().WaitAndServe();
  waiter.join();
}

int ExecModal(QDialog& dialog) {
  SceneChangePause pause;
  return dialog.exec();
}

int ShowMessageBox(QWidget* parent, const char* text, const char* caption, int style) {
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
  box.setText(QString::fromUtf8(text ? text : ""));
  switch (style & kMessageIconMask) {
    case kIconWarning: box.setIcon(QMessageBox::Warning); break;
    case kIconError: box.setIcon(QMessageBox::Critical); break;
    case kIconQuestion: box.setIcon(QMessageBox::Question); break;
    default: box.setIcon(QMessageBox::Information); break;
  }
  // The program's questions ask before something goes (data removed, a
  // fluid reset, files written over): Return, typed for a field the box
  // came in front of, answers No, or Cancel, never Yes.
  switch (style & kMessageButtonsMask) {
    case kButtonsYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton((style & kDefaultYes) ? QMessageBox::Yes : QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    case kButtonsYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case kButtonsSkipChoose: {
      QPushButton* choose = box.addButton("Choose another file...", QMessageBox::AcceptRole);
      choose->setObjectName("choose_another_file");
      QPushButton* skip = box.addButton("Skip", QMessageBox::RejectRole);
      skip->setObjectName("skip_file");
      box.setDefaultButton(choose);
      box.setEscapeButton(skip);
      ExecModal(box);
      return box.clickedButton() == choose ? kAnswerOk : kAnswerCancel;
    }
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  ExecModal(box);
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return kAnswerYes;
    case QMessageBox::No: return kAnswerNo;
    case QMessageBox::Ok: return kAnswerOk;
    case QMessageBox::Cancel: return kAnswerCancel;
    default: return DismissedAnswer(style);
  }
}

QtHost::QtHost(MainWindow* window) : window_(window) {}

// Posted, not sent: the caller goes on at once, and lines keep their order
// because the inbox does. Once the window is gone the line goes to stderr.
void QtHost::ShowLog(LogKind kind, const char* message, const char* line) {
  std::string m = message ? message : "", l = line ? line : "";
  MainWindow* w = window_;
  if (!GuiPost([w, kind, m, l] { w->ShowLog(kind, m, l); })) HeadlessHost().ShowLog(kind, message, line);
}

int QtHost::MessageBox(const char* text, const char* caption, int style) {
  int answer = DismissedAnswer(style);
  std::string t = text ? text : "", c = caption ? caption : "";
  MainWindow* w = window_;
  if (!GuiSend([&] { answer = ShowMessageBox(w, t.c_str(), c.c_str(), style); }))
    HeadlessHost().MessageBox(text, caption, style);
  return answer;
}

bool QtHost::ForceGLView() {
  window_->viewports()->ForceGLView();
  return true;
}

void QtHost::CenterSelected() { window_->viewports()->CenterSelected(); }

void QtHost::FocusMainWindow() {
  MainWindow* w = window_;
  GuiPost([w] { w->activateWindow(); });
}

void QtHost::UpdateTitle() {
  MainWindow* w = window_;
  GuiPost([w] { w->UpdateTitle(); });
}

void QtHost::ShowSimTime(double elapsed_minutes) {
  std::string text = SimTimeText(elapsed_minutes);
  MainWindow* w = window_;
  GuiPost([w, text] { w->ShowSimTimeText(text); });
}

std::string ChooseFile(QWidget* parent, bool save, int kind) {
  const FileDialogSetup setup = save ? SaveDialogSetup(kind) : OpenDialogSetup(kind);
  QFileDialog dialog(parent);
  dialog.setObjectName(save ? "save_dialog" : "open_dialog");
  // Qt's own dialog on every platform: the same everywhere, and tests can drive it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!setup.title.empty()) dialog.setWindowTitle(QString::fromStdString(setup.title));
  QStringList filters;
  for (const auto& [label, patterns] : FilterEntries(setup.filter)) {
    // Qt reads the patterns from the parentheses, separated by blanks.
    QString name = QString::fromStdString(label);
    const int paren = name.indexOf(" (");
    if (paren >= 0) name.truncate(paren);
    filters << QString("%1 (%2)").arg(name, QString::fromStdString(patterns).replace(';', ' '));
  }
  filters << "All files (*)";
  dialog.setNameFilters(filters);
  if (!setup.start_folder.empty()) dialog.setDirectory(QString::fromStdString(setup.start_folder));
  const std::size_t dot = setup.pattern.rfind("*.");
  if (save && dot != std::string::npos) dialog.setDefaultSuffix(QString::fromStdString(setup.pattern.substr(dot + 2)));
  if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

namespace {
FileResultBuffers open_buffers, save_buffers;

// The engine's window handles are not always widgets (a parameter panel's
// handle may stand for its block): dialogs go over the active window.
QWidget* OwnerWidget(HWND, MainWindow* fallback) {
  QWidget* active = QApplication::activeWindow();
  return active ? active : fallback;
}
}  // namespace

// The dialogs are modal and shown on the GUI thread; a caller on another
// thread waits for the choice.
STR_File QtHost::Abre(HWND owner, char kind) {
  std::string path;
  GuiSend([&] { path = ChooseFile(OwnerWidget(owner, window_), false, kind); });
  const int chosen_kind = path.empty() ? kind : OpenedFileKind(kind, path);
  const STR_File result = FileResult(open_buffers, path, chosen_kind);
  if (!path.empty() && RemembersObjectsFolder(kind)) {
    std::string folder = result.folder;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::snprintf(obj_cur, sizeof obj_cur, "%s", folder.c_str());
  }
  return result;
}

STR_File QtHost::Graba(HWND owner, char kind) {
  std::string path;
  GuiSend([&] { path = ChooseFile(OwnerWidget(owner, window_), true, kind); });
  return FileResult(save_buffers, path, path.empty() ? kind : SavedFileKind(kind, path));
}

void QtHost::SelectDir(HWND owner, char* folder) {
  if (!folder) return;
  QString chosen;
  GuiSend([&] {
    SceneChangePause pause;
    chosen = QFileDialog::getExistingDirectory(OwnerWidget(owner, window_), "Choose a folder", QString::fromUtf8(folder),
                                               QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  });
  // Callers' buffers hold a system path; a longer one is refused.
  const QByteArray path = chosen.toUtf8();
  if (!chosen.isEmpty() && PathFits(path.constData(), kMaxPath)) std::snprintf(folder, kMaxPath, "%s", path.constData());
}

// The history is shared by the main thread and the viewport threads and
// serialises itself: recorded on the caller's thread.
void QtHost::UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) {
  Undo().UndoParamStep(after, count, nodes, block, item, value);
}
void QtHost::UndoRemoveNode(Nodo* node) { Undo().UndoRemoveNode(node); }
void QtHost::UndoRemoveBlock(ParamBlock* block) { Undo().UndoRemoveBlock(block); }
void QtHost::UndoParamDragValue(void* value) { Undo().UndoParamDragValue(value); }
void QtHost::UndoParamCurve(ParamBlock* block, int item, ANIFloat* record, const Envelope* before) {
  Undo().UndoParamCurve(block, item, record, before);
}
void QtHost::UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes,
                          const std::vector<NodePick>& picks) {
  Undo().UndoNodePick(block, item, nodes, picks);
}

void QtHost::ShowContextHelp(int id) {
  MainWindow* w = window_;
  GuiPost([w, id] { w->context_help()->ShowHelp(id); });
}

HWND QtHost::ControlBarWindow() { return window_->control_bar(); }

// The control bar's transform fields are real fields; other dialogs' fields
// (panels not built yet) keep their texts as the headless host does.
bool QtHost::GetFieldText(HWND dialog, int control, char* text, std::size_t size) {
  QLineEdit* field = dialog == window_->control_bar() ? window_->control_bar()->field(control) : nullptr;
  if (!field) return HeadlessHost().GetFieldText(dialog, control, text, size);
  if (size == 0) return false;
  std::string value;
  GuiSend([&] { value = field->text().toStdString(); });
  std::snprintf(text, size, "%s", value.c_str());
  return true;
}

void QtHost::SetFieldText(HWND dialog, int control, const char* text) {
  QLineEdit* field = dialog == window_->control_bar() ? window_->control_bar()->field(control) : nullptr;
  if (!field) return HeadlessHost().SetFieldText(dialog, control, text);
  const QString value = QString::fromUtf8(text ? text : "");
  // A field holding what the user is typing keeps it through a refresh at
  // the frame it was typed at (and through a run's steps, which move the
  // frame under it): a refresh would drop it without a word. Anywhere else
  // the field shows the frame's value: text typed at another frame never
  // lands at this one.
  ControlBar* bar = window_->control_bar();
  GuiSend([&] { bar->ShowFieldText(field, value); });
}

void QtHost::LandTypedText() {
  // A playback's step asks the window only when something may be typed: it
  // does not wait on a busy window for nothing.
  if (!OnGuiThread() && !TypedTextPending()) return;
  MainWindow* w = window_;
  GuiSend([w] {
    // A value landing may itself go to a frame (the frame field): that
    // change finds nothing more to land.
    static bool landing = false;
    if (landing) return;
    landing = true;
    TypedTextLanded();
    cv::desktop::LandTypedText();
    // Typed into and left for another window, which does not apply them:
    // the boxes of the parameter lists and the control bar's fields.
    for (ParamPanel* panel : w->findChildren<ParamPanel*>())
      if (QLineEdit* box = panel->editor(); box && box->isModified()) LandField(box);
    for (int i = 0; i < 3; ++i) LandField(w->control_bar()->field(kTransformField + i));
    landing = false;
  });
}

// A long operation: the progress bar starts at 0 and the busy cursor shows
// until it ends. All of it is posted, so a worker never waits for the GUI: a
// mesh build starts its monitor holding the scene for reading, while the GUI
// thread may wait for the scene behind a change that waits for that build
// (the repaint of the bar would wait for the scene again).
void QtHost::MonitorBegin() {
  MainWindow* w = window_;
  GuiPost([this, w] {
    w->ShowMonitorProgress(0);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ++busy_;
  });
}

void QtHost::MonitorProgress(int percent) {
  MainWindow* w = window_;
  GuiPost([w, percent] { w->ShowMonitorProgress(percent); });
}

void QtHost::MonitorEnd() {
  GuiPost([this] {
    if (busy_ == 0) return;
    --busy_;
    QApplication::restoreOverrideCursor();
  });
}

QtSimRequests::QtSimRequests(MainWindow* window) : window_(window) {}

void QtSimRequests::CloseMainWindow() {
  MainWindow* w = window_;
  GuiPost([w] { w->close(); });
}

// A click on Start/Stop asked from another thread, taken on the window's
// (a run stops itself on its own thread: StopRunBeforeNextStep). A click on
// Stop may have gone first: the run is then not started again.
void QtSimRequests::ClickStartStop() {
  MainWindow* w = window_;
  GuiPost([w] {
    if (sim_running) SimControlCommand(kStartStopButton);
    w->ShowFrame(ShownFrame());
  });
}

void QtSimRequests::PostProgress(int percent) {
  MainWindow* w = window_;
  GuiPost([w, percent] { w->ShowRunProgress(percent); });
}

void QtSimRequests::ShowFrame(int frame_number) {
  MainWindow* w = window_;
  GuiPost([w, frame_number] { w->ShowFrame(frame_number); });
}

void QtSimRequests::RepaintTimeline() {
  MainWindow* w = window_;
  GuiPost([w] { w->RepaintTimeline(); });
}

// The active viewport's picture of the frame, written on its thread while
// the simulation or playback thread waits.
void QtSimRequests::SavePreviewImage() {
  // Declining the movie's file turns the image output off: nothing failed.
  if (cv::viewport::SaveActiveViewFrame() || !sim_options.save_image_seq) return;
  const std::string image = cv::viewport::FrameImagePath();
  ReportFrameWriteFailure(frame, (image.empty() ? cv::viewport::MoviePath() : image).c_str());
}

// The run's pictures of the frames a playback would show are not written
// over unless the user says so.
bool QtSimRequests::PlaybackMayWriteImages() {
  if (sim_options.image_kind == cv::viewport::kOutputMovie) return true;  // the movie's file is chosen anew
  const int last = last_output_frame > 0 ? std::min(last_output_frame, maxframes) : maxframes;
  std::string found;
  for (int n = frame + 1; n <= last && found.empty(); ++n) {
    const std::string image = cv::viewport::PreviewImagePath(SequenceFolder(sim_options, scene_dir).c_str(),
                                                             sim_options.sequence_name, scene_dir,
                                                             sim_options.image_kind, n);
    std::error_code error;
    if (!image.empty() && std::filesystem::exists(image, error)) found = image;
  }
  if (found.empty()) return true;
  const std::string question = "\"Save image seq?\" is on: playback would write over the pictures already there (" +
                               found + " and on). Write them again?";
  if (AskYesNo(question.c_str())) return true;
  CVMessage("Playback leaves the preview images as they are");
  return false;
}

void QtSimRequests::InvalidateViewports(bool) {
  MainWindow* w = window_;
  GuiPost([w] { w->RepaintViewports(); });
}

}  // namespace cv::desktop
