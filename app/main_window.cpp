#include "main_window.h"

#include <QApplication>
#include <optional>
#include <QDesktopServices>
#include <QUrl>
#include <QGridLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "context_help_window.h"
#include "control_bar.h"
#include "fluid/run_control.h"
#include "host/run_guard.h"
#include "scene/workspace.h"
#include "shell/preferences.h"
#include "scene/simulation_options.h"
#include "export_central_dialog.h"
#include "log_window.h"
#include "manual_window.h"
#include "main_toolbar.h"
#include "node_page.h"
#include "node_panel.h"
#include "number_field.h"
#include "param_panel.h"
#include "scene/nodo.h"
#include "select_node_dialog.h"
#include "node_windows.h"
#include "options_page.h"
#include "scene/timeline.h"
#include "host/scene_lock.h"
#include "scene/envedit.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/projects.h"
#include "preferences_dialog.h"
#include "scene_info_dialog.h"
#include "scene_tree_dialog.h"
#include "sim_control.h"
#include "splash_window.h"
#include "timeline.h"
#include "flat_style.h"
#include "update_check_dialog.h"
#include "viewport_area.h"
#include "host/run_guard.h"
#include "qt_host.h"
#include "host/scene_modified.h"

namespace cv::desktop {


MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("main_window");
  setMinimumSize(650, 400);
  resize(1280, 800);
  SetFlatGreyLook(this);
  InstallFlatStyle();

  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);

  viewport_area_ = new QFrame(central);
  viewport_area_->setObjectName("viewport_area");
  auto* viewport_layout = new QVBoxLayout(viewport_area_);
  viewport_layout->setContentsMargins(0, 0, 0, 0);
  viewports_ = new viewport::ViewportArea(viewport_area_, this, [this](int id) { RunCommand(id); });
  viewport_layout->addWidget(viewports_);
  node_panel_ = new NodePanel(central);
  node_panel_->setFixedWidth(260);
  sim_control_ = new SimControl(central);
  sim_control_->setFixedWidth(260);
  timeline_ = new Timeline(central);
  control_bar_ = new ControlBar(central);

  grid->addWidget(viewport_area_, 0, 0, 2, 1);
  grid->addWidget(node_panel_, 0, 1);
  grid->addWidget(sim_control_, 1, 1, 2, 1);
  grid->addWidget(timeline_, 2, 0);
  grid->addWidget(control_bar_, 3, 0, 1, 2);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);
  setCentralWidget(central);

  log_window_ = new LogWindow(this);
  log_window_->hide();
  context_help_ = new ContextHelpWindow(this);
  context_help_->hide();

  NodePage* settings = node_panel_->page(NodePanel::kSettingsTab);
  options_page_ = new OptionsPage(settings->top_area());
  settings->top_area()->layout()->addWidget(options_page_);
  options_page_->FollowMessageWindow(log_window_);
  connect(options_page_, &OptionsPage::MessageWindowSwitched, log_window_, &QWidget::setVisible);
  connect(options_page_, &OptionsPage::ViewportsChanged, this, [this] {
    RepaintViewports();
    timeline_->update();
  });

  connect(control_bar_, &ControlBar::StatusLineClicked, this, &MainWindow::ToggleLogWindow);
  // The fields that act on the selected node follow the panels' reading of it.
  connect(node_panel_, &NodePanel::SelectionShown, this, [this](bool selected) {
    for (int id : {1540, 1541, 1542})
      if (QWidget* f = control_bar_->field(id)) f->setEnabled(selected);
  });
  connect(control_bar_, &ControlBar::FrameChanged, this, [this] { timeline_->update(); });
  connect(sim_control_, &SimControl::Changed, this, [this] {
    control_bar_->ShowParticlesOnly(!FullSimRequested());
    UpdateTitle();
    timeline_->update();
  });
  connect(timeline_, &Timeline::FrameChosen, this, [this] { control_bar_->RefreshPlayButton(); });

  main_toolbar_ = new MainToolbar(this);
  QToolBar* row = addToolBar("Main toolbar");
  row->setObjectName("main_toolbar_row");
  row->setMovable(false);
  row->addWidget(main_toolbar_);
  connect(main_toolbar_, &MainToolbar::Command, this, &MainWindow::ToolbarCommand);
  QToolBar* switches = addToolBar("Viewport switches");
  switches->setObjectName("viewport_toolbar");
  switches->setMovable(false);
  viewports_->AddSwitchButtons(switches);
  connect(main_toolbar_, &MainToolbar::NodeChosen, this, [this](Nodo* node) {
    node_panel_->SelectNodePage(node);
    UpdatePanels();
    RepaintViewports();
  });

  new TextFieldBehaviour(this);
  qApp->installEventFilter(this);
  BuildMenus();
  // Tooltips of the controls from their help entries.
  InstallMainTooltips(this);
  UpdateTitle();
  UpdatePanels();
}

ExportCentralDialog* MainWindow::ShowExportCentral() {
  if (!export_central_) {
    export_central_ = new ExportCentralDialog(this);
    connect(export_central_, &ExportCentralDialog::Changed, this, [this] { timeline_->update(); });
  } else {
    export_central_->Refresh();
  }
  export_central_->show();
  export_central_->raise();
  export_central_->activateWindow();
  return export_central_;
}

void MainWindow::NodesChanged() {
  if (export_central_ && export_central_->isVisible()) export_central_->Refresh();
}

void MainWindow::UpdatePanels() {
  NodesChanged();
  node_panel_->UpdatePanels();
  node_panel_->ShowSelectionInfo(context_help_);
  main_toolbar_->RefreshNodeCombo();
  // The control bar's fields are the selected node's, or empty without one
  // (read while a run may move it).
  SceneReading reading;
  ShowSelectionTransform();
}

void MainWindow::ToolbarCommand(int id, int state) {
  switch (id) {
    case 0: RepaintViewports(); break;  // scale or platform changed
    case 186: {
      // The selection chosen from a list of every node.
      std::vector<Nodo*> chosen(mulnodo, mulnodo + mulnodo_count);
      if (!SelectNodesDialog(this, chosen, NT_ALL, {}).Choose(chosen)) break;
      {
        // The views draw the selection. Waiting for the scene answers other
        // threads' requests, and one may delete a node chosen.
        SceneChange change;
        std::erase_if(chosen, [](const Nodo* n) { return !NodeInScene(n); });
        ClearSelection();
        for (Nodo* n : chosen) n->AddToSelection(true);
        selnodo = chosen.empty() ? nullptr : chosen.front();
        KindsFollowSelection();
        if (selnodo) selnodo->SetParameterBlock();
      }
      UpdatePanels();
      RepaintViewports();
      break;
    }
    case kCmdSceneTree: OpenSceneTree(); break;
    case 5429:
      if (QAction* a = findChild<QAction*>("command_5429")) a->trigger();
      break;
    case kCmdHelpMode: StartHelpMode(context_help_); break;
    default: RunCommand(id, state); break;
  }
  main_toolbar_->Sync();
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

QAction* MainWindow::AddCommand(QMenu* menu, const QString& text, int id, const QKeySequence& key) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QString("command_%1").arg(id));
  if (!key.isEmpty()) action->setShortcut(key);
  connect(action, &QAction::triggered, this, [this, id, action] { RunCommand(id, action->isChecked() ? 1 : 0); });
  return action;
}

void MainWindow::RunCommand(int id, int state) {
  // What is typed lands first; the command is one change of the scene (its
  // questions and dialogs let go of it while open), which marks the scene
  // when it changed what the file holds. Exit waits for the viewports.
  LandTypedText();
  {
    std::optional<SceneChange> change;
    if (id != kCmdExit) change.emplace();
    if (!viewports_->RunCommand(id, state)) RunMainCommand(id, state);
  }
  UpdateTitle();
  timeline_->update();
  main_toolbar_->Sync();
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  AddCommand(file, "&New Project", kCmdNewProject, QKeySequence("Ctrl+N"));
  AddCommand(file, "&Open Project...", kCmdOpenProject, QKeySequence("Ctrl+O"));
  AddCommand(file, "&Save Project", kCmdSaveProject, QKeySequence("Ctrl+S"));
  AddCommand(file, "Save &As...", kCmdSaveAs, QKeySequence("Ctrl+Shift+S"));
  AddCommand(file, "&Revert", kCmdRevert, QKeySequence("Ctrl+R"));
  QAction* folder = file->addAction("Open project folder", this, [] {
    if (scene_dir[0]) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(scene_dir)));
  });
  folder->setObjectName("command_375");
  QAction* summary = file->addAction("Summary Info", this, [this] { SceneInfoDialog(this).exec(); });
  summary->setObjectName("command_5590");
  summary->setShortcut(QKeySequence("Ctrl+I"));
  file->addSeparator();
  QMenu* import = file->addMenu("Import");
  AddCommand(import, "Import SD Scene", kCmdImportSD);
  AddCommand(import, "Corvane particle BIN file (single)", kCmdImportParticles);
  QMenu* exporting = file->addMenu("Export");
  AddCommand(exporting, "Corvane particle BIN file (single)", kCmdExportParticles);
  AddCommand(file, "&Update SD scene", kCmdUpdateSD, QKeySequence("Ctrl+U"));
  file->addSeparator();
  recent_menu_ = file->addMenu("Recent Workspaces");
  recent_menu_->setObjectName("recent_menu");
  connect(file, &QMenu::aboutToShow, this, &MainWindow::RebuildRecentMenu);
  file->addSeparator();
  QAction* preferences = file->addAction("&Preferences", this, [this] {
    PreferencesDialog dialog(this);
    connect(&dialog, &PreferencesDialog::DisplayChanged, this, &MainWindow::RepaintViewports);
    connect(&dialog, &PreferencesDialog::SceneSettingsChanged, this, [this] {
      main_toolbar_->Sync();
      UpdateTitle();
    });
    dialog.exec();
  });
  preferences->setObjectName("command_5390");
  AddCommand(file, "&Exit", kCmdExit);

  QMenu* edit = menuBar()->addMenu("&Edit");
  AddCommand(edit, "&Undo", kCmdUndo, QKeySequence("Ctrl+Z"));
  AddCommand(edit, "&Redo", kCmdRedo, QKeySequence("Ctrl+Y"))->setShortcuts({QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")});
  edit->addSeparator();
  AddCommand(edit, "Select mode", kCmdSelectMode, QKeySequence("C"));
  AddCommand(edit, "Move element", kCmdMoveMode, QKeySequence("M"));
  AddCommand(edit, "Rotate element", kCmdRotateMode, QKeySequence("R"));
  AddCommand(edit, "Scale element", kCmdScaleMode, QKeySequence("S"));
  edit->addSeparator();
  AddCommand(edit, "&Clone Selected", kCmdClone, QKeySequence("Ctrl+D"));
  AddCommand(edit, "Delete Selected", kCmdDelete, QKeySequence(Qt::Key_Delete));

  QMenu* view = menuBar()->addMenu("&View");
  QMenu* element = view->addMenu("Element");
  AddCommand(element, "&Bounding Box", kCmdElementBox);
  AddCommand(element, "&Wireframe", kCmdElementWire);
  AddCommand(element, "&Flat Shaded", kCmdElementFlat);
  AddCommand(element, "&Smooth Shaded", kCmdElementSmooth);
  QMenu* scene = view->addMenu("Scene");
  AddCommand(scene, "&Bounding Box", kCmdSceneBox);
  AddCommand(scene, "&Wireframe", kCmdSceneWire);
  AddCommand(scene, "&Flat Shaded", kCmdSceneFlat);
  AddCommand(scene, "&Smooth Shaded", kCmdSceneSmooth);
  AddCommand(view, "Cycle display mode", kCmdCycleDisplay, QKeySequence("D"));
  QAction* messages = view->addAction("View Messages", this, &MainWindow::ShowLogWindow);
  messages->setObjectName("command_5393");
  messages->setShortcuts({QKeySequence("Alt+M"), QKeySequence("Alt+B")});
  QAction* lock = AddCommand(view, "&Lock selection", kCmdLockSelection, QKeySequence(Qt::Key_Space));
  lock->setCheckable(true);

  // Keys without a menu item: A presses Start/Stop, E Reset (not while the
  // run latched particles-only).
  auto* start_key = new QAction(this);
  start_key->setObjectName("command_key_5176");
  start_key->setShortcut(QKeySequence("A"));
  connect(start_key, &QAction::triggered, this, [this] { sim_control_->button(kStartStopButton)->click(); });
  auto* reset_key = new QAction(this);
  reset_key->setObjectName("command_key_5179");
  reset_key->setShortcut(QKeySequence("E"));
  connect(reset_key, &QAction::triggered, this, [this] {
    if (fullsim_latched) sim_control_->button(kResetButton)->click();
  });
  addActions({start_key, reset_key});
  // Shift+A: the selected fluid's velocity lines.
  auto* arrows_key = new QAction(this);
  arrows_key->setObjectName(QString("command_%1").arg(kCmdToggleArrows));
  arrows_key->setShortcut(QKeySequence("Shift+A"));
  connect(arrows_key, &QAction::triggered, this, [this] { RunCommand(kCmdToggleArrows); });
  addAction(arrows_key);

  QMenu* tools = menuBar()->addMenu("&Tools");
  QAction* tree = tools->addAction("&Scene Tree", this, &MainWindow::OpenSceneTree);
  tree->setObjectName(QString("command_%1").arg(kCmdSceneTree));
  AddCommand(tools, "Clean data folders", kCmdCleanDataFolders);
  QAction* exports = tools->addAction("Export Central", this, [this] { ShowExportCentral(); });
  exports->setObjectName("command_5429");
  QMenu* window_menu = menuBar()->addMenu("&Window");
  AddCommand(window_menu, "Single viewport", kCmdSingleLayout, QKeySequence("W"));
  AddCommand(window_menu, "Main graphic window on/off", kCmdToggleGraphics, QKeySequence("Alt+D"));
  viewports_->AddMenuCommands(view, window_menu);
  QMenu* help = menuBar()->addMenu("&Help");
  // Documents and pages open in the desktop's own viewer, never through a shell.
  struct Link {
    const char* text;
    int id;
    bool local;  // a file under the installation folder, else a web page
    const char* where;
  };
  static const Link kLinks[] = {
      {"&Key shortcuts", 5586, true, "docs/Shortcuts.html"},
      {"&Release notes", 5515, true, "docs/Release Notes.html"},
      {"Brevant", 5587, false, "https://www.brevant.com/"},
      {"Corvane tutorials", 5588, false, "https://www.brevant.com/corvane/tutorials/"},
      {"Download stuff", 5589, false, "https://www.brevant.com/corvane/download.html"},
      {"User's guide (on-line)", 40116, false, "https://www.brevant.com/corvane/guide/"},
  };
  QAction* contents = help->addAction("&Contents", this, [this] { ShowManual(this); });
  contents->setObjectName("command_40115");
  for (const Link& link : kLinks) {
    QAction* a = help->addAction(link.text, this, [this, link] {
      // The program's own pages in its help window: no outside browser needed.
      if (link.local)
        ShowHelpPage(this, QString("%1/%2").arg(appdir, link.where));
      else
        QDesktopServices::openUrl(QUrl(link.where));
    });
    a->setObjectName(QString("command_%1").arg(link.id));
  }
  help->addSeparator();
  // F1: the help of the control that has the focus, else the selection's
  // summary, else how to ask; never an empty box.
  QAction* context = help->addAction("Context Help", this, [this] {
    QWidget* focus = QApplication::focusWidget();
    const int id = focus && focus->window() == this ? ControlId(focus) : 0;
    context_help_->show();
    ParamPanel* panel = focus ? ParamPanelHolding(focus) : nullptr;
    if (panel && panel->ShowRowHelp()) {
      // The selected parameter's help.
    } else if (id) {
      context_help_->ShowHelp(id);
    } else if (mulnodo_count > 0) {
      node_panel_->ShowSelectionInfo(context_help_);
    } else {
      context_help_->ShowText(
          "Select a node or a parameter to read its help here, or press the help button and click a control.");
    }
  });
  context->setObjectName("command_382");
  context->setShortcut(QKeySequence(Qt::Key_F1));
  QAction* help_mode = help->addAction("Help mode", this, [this] { StartHelpMode(context_help_); });
  help_mode->setObjectName("command_5026");
  QAction* tips = help->addAction("Tip of the day", this, [this] { TipDialog(this).exec(); });
  tips->setObjectName("command_374");
  QAction* about = help->addAction("&About", this, [this] { SplashWindow(this, SplashWindow::Mode::About).exec(); });
  about->setObjectName("command_5388");
  QAction* updates = tools->addAction("Chec&k for Updates", this, [this] { UpdateCheckDialog(this, false).exec(); });
  updates->setObjectName("command_5582");
  AddNodeWindows(*this, import, tools, window_menu);
}

// The node links are not edited under a running simulation.
void MainWindow::OpenSceneTree() {
  if (RunRefuses(Guarded::SceneTree)) return;
  SceneTreeDialog(this).exec();
  RepaintViewports();
}

bool MainWindow::KeepOrSaveChanges() {
  if (!SceneModified()) return true;
  QMessageBox box(this);
  box.setWindowTitle("Corvane");
  box.setIcon(QMessageBox::Warning);
  box.setText("The scene has unsaved changes. Save them?");
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.button(QMessageBox::Discard)->setText("Don't Save");
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  ExecModal(box);
  const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
  if (answer == QMessageBox::Discard) return true;
  // Saved only when the save really happened (a Save As cancelled or failed keeps the scene).
  return answer == QMessageBox::Save && SaveScene(false);
}

bool MainWindow::MayClose() {
  // Nothing is saved under a running simulation: quitting ends the run.
  if (RunGuardHooksOf().run_active && RunGuardHooksOf().run_active()) {
    const char* text = SceneModified() ? "A simulation is running. Stop it and quit?\n"
                                         "The changes to the scene are not saved."
                                       : "A simulation is running. Stop it and quit?";
    return ShowMessageBox(this, text, "Corvane", kIconQuestion | kButtonsYesNo) == kAnswerYes;
  }
  return KeepOrSaveChanges();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The user's own close (the window's close box) asks; the program's own
  // (the end of a batch job) does not.
  if (event->spontaneous() && !MayClose()) {
    event->ignore();
    return;
  }
  // The program ends with this window: the tool windows it opened go first.
  // One that lost its tie to this window (its native window was made again)
  // would otherwise count as a window of its own and keep the program up.
  for (QWidget* other : QApplication::topLevelWidgets())
    if (other != this && other->isVisible()) other->close();
  QMainWindow::closeEvent(event);
}

void MainWindow::RebuildRecentMenu() {
  recent_menu_->clear();
  const std::vector<std::string>& paths = RecentSceneList().paths();
  // Newest first; each item's command names the path's position.
  for (int k = static_cast<int>(paths.size()) - 1; k >= 0; --k)
    AddCommand(recent_menu_, QString::fromStdString(paths[k]), kCmdRecentFirst + k);
  recent_menu_->addSeparator();
}

void MainWindow::ShowLogWindow() { log_window_->show(); }

void MainWindow::ToggleLogWindow() { log_window_->setVisible(!log_window_->isVisible()); }

void MainWindow::ShowLog(LogKind kind, const std::string& message, const std::string& line) {
  control_bar_->ShowStatus(kind, QString::fromUtf8(message.c_str()));
  log_window_->AppendLine(line);
}

// The title follows the scene (new, loaded, saved); so do the settings shown.
void MainWindow::UpdateTitle() {
  setWindowTitle(QString::fromStdString(CurrentTitle()));
  if (options_page_) options_page_->Refresh();
}

void MainWindow::ShowSimTimeText(const std::string& text) { control_bar_->ShowSimTime(QString::fromStdString(text)); }

void MainWindow::ShowRunProgress(int percent) { sim_control_->ShowProgress(percent); }

void MainWindow::ShowMonitorProgress(int percent) { control_bar_->ShowProgress(percent); }

void MainWindow::ShowFrame(int frame_number) {
  sim_control_->ShowFrame(frame_number);
  control_bar_->ShowParticlesOnly(!FullSimRequested());
  RepaintTimeMarks();
  UpdateTitle();
}

void MainWindow::SetRunControls(bool running) {
  // Nothing is loaded, saved or imported under a running simulation.
  for (int id : {kCmdNewProject, kCmdOpenProject, kCmdSaveProject, kCmdSaveAs, kCmdRevert, kCmdImportParticles,
                 kCmdImportSD})
    if (QAction* a = findChild<QAction*>(QString("command_%1").arg(id))) a->setEnabled(!running);
  for (int k = kCmdRecentFirst; k <= kCmdRecentLast; ++k)
    if (QAction* a = findChild<QAction*>(QString("command_%1").arg(k))) a->setEnabled(!running);
  sim_control_->Refresh();
}

void MainWindow::RepaintTimeline() {
  RepaintTimeMarks();
  control_bar_->RefreshPlayButton();
}

// What marks the current frame: the timeline's marker and the curve
// editor's time line, which would otherwise stand where it was last drawn.
void MainWindow::RepaintTimeMarks() {
  timeline_->update();
  if (EditorHooks().repaint) EditorHooks().repaint();
}

void MainWindow::RepaintViewports() { viewports_->ForceGLView(); }

// The frame keys: arrows move through the frames (Shift with a selection
// goes from key to key), Ctrl+Right plays, Ctrl+Up goes to the last
// simulated frame.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Shift and Ctrl as the event has them: a release another window took
  // cannot leave them held.
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Control:
      CtrlPressed();
      viewports_->ShowModeCursor();
      return;
    case Qt::Key_Left: PressFrameKey(FrameKey::Left, shift, ctrl); break;
    case Qt::Key_Right: PressFrameKey(FrameKey::Right, shift, ctrl); break;
    case Qt::Key_Up: PressFrameKey(FrameKey::Up, shift, ctrl); break;
    case Qt::Key_Down: PressFrameKey(FrameKey::Down, shift, ctrl); break;
    default: QMainWindow::keyPressEvent(event); return;
  }
  control_bar_->RefreshPlayButton();
  timeline_->update();
}

// Coming back to the program picks up a scene-data file changed meanwhile.
void MainWindow::changeEvent(QEvent* event) {
  // Posted: the window may come back to the front while a message stands
  // for a thread that holds the scene, and the update changes the scene.
  // Not a command of the user's: what is being typed stays in its field.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    GuiPost([this] {
      RunMainCommand(kCmdUpdateSD, 0);
      UpdateTitle();
      timeline_->update();
    });
  QMainWindow::changeEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) EndCtrlSelect();
  QMainWindow::keyReleaseEvent(event);
}

void MainWindow::EndCtrlSelect() {
  CtrlReleased();
  viewports_->ShowModeCursor();
}

// Ctrl's select mode ends when Ctrl is let go wherever the release goes (a
// dialog, the envelope editor), and when an input event or the window's
// activation shows it is no longer held.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyRelease:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control) EndCtrlSelect();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      if (!(static_cast<QInputEvent*>(event)->modifiers() & Qt::ControlModifier)) EndCtrlSelect();
      break;
    case QEvent::WindowActivate:
      if (watched == this && !(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)) EndCtrlSelect();
      break;
    default: break;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace cv::desktop
