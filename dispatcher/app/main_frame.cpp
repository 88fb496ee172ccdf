/*
 * Ties the dispatcher document to a Qt window. Menu actions pass through Run into document
 * methods, and the document calls back through the DispatcherUi overrides when it needs a file, a
 * range, an answer or a redraw. It also switches the one-second timer, whose ticks go back to the
 * document. Which commands are enabled is worked out afresh from the document after each of these
 * steps, so no separate state has to be kept in step.
 */
#include "main_frame.h"

#include "message_boxes.h"
#include "range_dialog.h"
#include "worker_list_view.h"
#include "worker_properties_dialog.h"
#include "workers_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

using cv::DispatcherCommand;

CMainFrame::CMainFrame() {
  // The view comes before the document because RefreshViews, which the document may call, fills
  // it.
  view_ = new CCVMeshDispatcherView(this);
  view_->on_edit_worker = [this](const QString& tid) { EditWorker(tid); };
  setCentralWidget(view_);
  statusBar()->showMessage("Ready");
  timer_.setInterval(1000);
  // A tick refreshes the views itself.
  connect(&timer_, &QTimer::timeout, this, [this] { doc_->OnTick(); });
  doc_ = std::make_unique<CCVMeshDispatcherDoc>(this);
  doc_->OnNewDocument();
  // Needs the document: the menu actions keep a reference to it, and the enabled states are asked
  // of it.
  CreateMenus();
  TitleChanged(doc_->title);
  RefreshViews(*doc_);
  resize(1000, 360);
}

// Members are destroyed in reverse order of declaration, so left to itself the document would go
// after the timer and the action map that its callbacks use. Ending it here keeps them alive for
// those calls.
CMainFrame::~CMainFrame() {
  timer_.stop();
  doc_.reset();
}

QAction* CMainFrame::AddCommand(QMenu* menu, DispatcherCommand command, const char* text,
                                const char* prompt, const QKeySequence& key) {
  QAction* a = menu->addAction(text);
  a->setShortcut(key);
  a->setStatusTip(prompt);
  // Registered under its command so that UpdateCommandUi can reach it; an action added to a menu
  // directly is not managed there.
  actions_[command] = a;
  return a;
}

// Compares the refresh count before and after the command. If it was 4 and is still 4, the
// document never called RefreshViews, and the list is filled here; if it moved on, the list is
// already current.
template <typename Command>
void CMainFrame::Run(Command command) {
  const int refreshes = refreshes_;
  command();
  // A command that ends early (a launch that failed) refreshes nothing
  // itself; the list would still show the state before it.
  if (refreshes_ == refreshes) view_->Fill(*doc_);
  UpdateCommandUi();
}

void CMainFrame::CreateMenus() {
  using C = DispatcherCommand;
  // The actions capture this reference for the life of the window, so doc_ must not be replaced by
  // another document once the menus exist.
  CCVMeshDispatcherDoc& doc = *doc_;
  QMenu* file = menuBar()->addMenu("&File");
  connect(AddCommand(file, C::Open, "&Open...", "Open a scene and split its frames among the workers",
                     QKeySequence("Ctrl+O")),
          &QAction::triggered, this, [this, &doc] { Run([&doc] { doc.OnFileOpen(); }); });
  connect(AddCommand(file, C::Reset, "&Reset", "Forget the scene and the workers' ranges",
                     QKeySequence("Ctrl+R")),
          &QAction::triggered, this, [this, &doc] { Run([&doc] { doc.OnFileReset(); }); });
  file->addSeparator();
  // Nothing is ever added to the recent files.
  file->addAction("Recent File")->setEnabled(false);
  file->addSeparator();
  // Goes through close() rather than quitting directly, so that closeEvent still saves the
  // workers.
  connect(AddCommand(file, C::Exit, "E&xit", "Quit the application"),
          &QAction::triggered, this, &QWidget::close);

  QMenu* view = menuBar()->addMenu("&View");
  QAction* status = AddCommand(view, C::StatusBar, "&Status Bar", "Show or hide the status bar");
  status->setCheckable(true);
  // Checked before the signal is connected, so setting the initial state does not call setVisible.
  status->setChecked(true);
  connect(status, &QAction::toggled, statusBar(), &QWidget::setVisible);
  view->addSeparator();
  connect(AddCommand(view, C::Update, "&Update", "Show the workers' progress now", QKeySequence(Qt::Key_F5)),
          &QAction::triggered, this, [this] { Run([this] { view_->Fill(*doc_); }); });

  QMenu* process = menuBar()->addMenu("&Process");
  connect(AddCommand(process, C::Start, "&Start", "Start meshing on every active worker",
                     QKeySequence(Qt::Key_F1)),
          &QAction::triggered, this, [this, &doc] { Run([&doc] { doc.OnProcessStart(); }); });
  connect(AddCommand(process, C::Stop, "S&top", "Stop every worker"), &QAction::triggered, this,
          [this, &doc] { Run([&doc] { doc.OnProcessStop(); }); });
  connect(AddCommand(process, C::Resume, "&Resume", "Go on meshing where the workers were paused",
                     QKeySequence(Qt::Key_F3)),
          &QAction::triggered, this, [this, &doc] { Run([&doc] { doc.OnProcessResume(); }); });
  connect(AddCommand(process, C::Pause, "&Pause", "Pause every worker"), &QAction::triggered, this,
          [this, &doc] { Run([&doc] { doc.OnProcessPause(); }); });
  process->addSeparator();
  connect(AddCommand(process, C::Workers, "&Workers...", "Add, switch and delete workers"),
          &QAction::triggered, this, [this] { Run([this] { OnProcessWorkers(); }); });
  process->addSeparator();
  // Options has never had anything behind it: it stays disabled.
  AddCommand(process, C::Options, "&Options...", "");

  QMenu* help = menuBar()->addMenu("&Help");
  connect(AddCommand(help, C::About, "&About CVMeshDispatcher...",
                     "Display program information, version number and copyright"),
          &QAction::triggered, this, &CMainFrame::OnAbout);

  // Refreshed as a menu opens too, so that it shows the current state even if nothing triggered an
  // update.
  for (QMenu* menu : {file, view, process, help})
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
  UpdateCommandUi();
}

void CMainFrame::UpdateCommandUi() {
  // A disabled action ignores its shortcut as well, so this also decides whether keys such as F1
  // and F3 work while no menu is open.
  for (auto& [command, a] : actions_) a->setEnabled(cv::IsCommandEnabled(*doc_, command));
}

void CMainFrame::OnProcessWorkers() {
  // The dialog is handed the document itself, so the views are updated however it was closed.
  CDlgWorkers dialog(*doc_, this);
  dialog.exec();
  doc_->UpdateAllViews();
}

void CMainFrame::EditWorker(const QString& tid_text) {
  // The callback edits the properties in place. Returning false on a cancelled dialog leaves p as
  // it was given.
  cv::EditWorkerFromRow(*doc_, tid_text.toStdString(), [this](CCVMeshDispatcherDoc::WorkerProperties& p) {
    CDlgWorkerPpy dialog(p, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    p = dialog.properties();
    return true;
  });
  UpdateCommandUi();
}

void CMainFrame::OnAbout() {
  QMessageBox::about(this, "About CVMeshDispatcher", "Corvane Mesh Dispatcher Tool - Versión 1.3");
}

std::optional<std::string> CMainFrame::ChooseSceneFile() {
  QFileDialog dialog(this, "Open", QString(), "CV (*.cvn)");
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Cancelling gives no value, which keeps it distinct from a chosen path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

bool CMainFrame::AskRange(int& first, int& last) {
  // The range passed in fills the dialog at first, and is overwritten only when the dialog is
  // accepted.
  CDlgRange dialog(first, last, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  first = dialog.first();
  last = dialog.last();
  return true;
}

bool CMainFrame::AskYesNo(const std::string& question) {
  return cv::AskYesNoBox(this, QString::fromStdString(question));
}

void CMainFrame::Inform(const std::string& text) { cv::InformBox(this, QString::fromStdString(text)); }

void CMainFrame::Warn(const std::string& text) { cv::WarnBox(this, QString::fromStdString(text)); }

void CMainFrame::RefreshViews(CCVMeshDispatcherDoc& doc) {
  // Run reads this count to learn whether a command has already redrawn the list.
  ++refreshes_;
  view_->Fill(doc);
  UpdateCommandUi();
}

void CMainFrame::SetRunTimer(bool running) {
  if (running)
    timer_.start();
  else
    timer_.stop();
}

void CMainFrame::WorkerFailed(const Worker& worker) {
  // A status bar message needs no answer, so unlike a message box it does not hold up the run of
  // the other workers.
  statusBar()->showMessage(QString::fromStdString(worker.machine + " failed: " + worker.failure));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Saved while the window still exists, since a warning from the document is shown as a box on
  // top of it.
  doc_->SaveWorkers();
  QMainWindow::closeEvent(event);
}

// The text passed in is ignored: the window title is built from the whole document.
void CMainFrame::TitleChanged(const std::string&) {
  setWindowTitle(QString::fromStdString(cv::WindowTitle(*doc_)));
}
