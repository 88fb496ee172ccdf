#include "desktop.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "avi_options_dialog.h"
#include "context_help_window.h"
#include "fluid/sim_settings.h"
#include "host/scene_lock.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "node_panel.h"
#include "node_watch.h"
#include "notify_options_dialog.h"
#include "options_page.h"
#include "shell/export_central.h"
#include "shell/file_dialogs.h"
#include "main_toolbar.h"
#include "main_window.h"
#include "param_panel.h"
#include "project_dialog.h"
#include "preferences_dialog.h"
#include "qt_host.h"
#include "objects/objects_panel.h"
#include "splash_window.h"
#include "update_check_dialog.h"
#include "viewport_area.h"
#include "viewport_window.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/workspace.h"
#include "picking.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/preferences.h"
#include "shell/projects.h"
#include "shell/startup.h"
#include "shell/undo.h"
#include "host/scene_modified.h"

namespace cv::desktop {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

Road ChooseRoad(const CommandLine& line, bool display) {
  if (line.help || !line.RangeValid() || (line.flags & RF_AUTO)) return Road::Headless;
  return display ? Road::Desktop : Road::NeedsDisplay;
}

namespace {

// The one running desktop: start-up reaches it through plain function hooks.
struct Session {
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<QtHost> host;
  std::unique_ptr<QtSimRequests> requests;
  HostServices* previous_host = nullptr;
  SimRequests* previous_requests = nullptr;
  std::function<void(MainWindow&)> started;
  bool shut_down = false;
  // The objects panel's current object: the last one selected or imported
  // (a pick selects on a viewport's thread).
  std::atomic<Nodo*> current_object{nullptr};
  int splash_ms = 3000;
};
Session* session = nullptr;

bool CreateMainWindow() {
  session->window = std::make_unique<MainWindow>();
  session->host = std::make_unique<QtHost>(session->window.get());
  session->requests = std::make_unique<QtSimRequests>(session->window.get());
  session->previous_host = SetHostServices(session->host.get());
  session->previous_requests = SetSimRequests(session->requests.get());
  return true;
}

void ShowMainWindow(bool minimized) {
  if (minimized)
    session->window->showMinimized();
  else
    session->window->showMaximized();
}

// The user-interface half of dropping a scene.
void ClearSceneUi() {
  ClearSceneModified();
  Undo().ClearUndo();
}

// Ends what runs, then empties the scene while the window still exists.
void ShutDown() {
  if (session->shut_down) return;
  session->shut_down = true;
  // The recent scenes and the tips' place outlive the session.
  if (session->window && !WriteSessionPreferences()) CVMessage("\\WSettings not written: %s", PreferencesFile().c_str());
  DestroyAllParamPanels();
  GuiDetach();
  SetHostServices(session->previous_host == &HeadlessHost() ? nullptr : session->previous_host);
  SetSimRequests(session->previous_requests);
  flag_play = false;
  JoinPlayback();
  SimThread().Quit();
  ClearSceneUi();
  DeleteNodos(NT_ALL);
  RemAllANI();
}

// The program quits: the threads that change the scene and ask the viewports
// to draw (a playback, the simulation, a mesh build) end first, while the
// viewports still draw and the GUI thread answers them; the viewports end
// after (their own handler of the same signal, connected later).
void EndThreadsThatDraw() {
  flag_play = false;
  GuiServeWhile([] {
    JoinPlayback();
    SimThread().Quit();
    WaitMeshBuildThread();
  });
}

int RunMessageLoop() {
  if (session->started) {
    auto started = session->started;
    QTimer::singleShot(0, session->window.get(), [started] { started(*session->window); });
  }
  const int code = QApplication::exec();
  ShutDown();
  return code;
}

void WireSelectionHooks();

void WireHooks() {
  StartupHooks& ui = StartupUi();
  ui = StartupHooks();
  ui.create_main_window = CreateMainWindow;
  ui.show_main_window = ShowMainWindow;
  ui.mark_modified = [] { MarkSceneModified(); };
  ui.show_scale = [](const char* text) {
    session->window->main_toolbar()->scale_field()->setText(QString::fromLatin1(text).trimmed());
  };
  ui.show_splash = [](void (*scan_plugins)()) {
    SplashWindow(session->window.get(), SplashWindow::Mode::Startup, session->splash_ms, scan_plugins).exec();
  };
  ui.show_project_dialog = [] {
    ProjectDialog dialog(session->window.get());
    ExecModal(dialog);
  };
  ui.show_tip_of_day = [] { TipDialog(session->window.get()).exec(); };
  ui.show_update_check = [] { UpdateCheckDialog(session->window.get(), true).exec(); };
  ui.run_message_loop = RunMessageLoop;

  RunControlHooks& run = RunHooks();
  run.set_run_controls = [](bool running) {
    MainWindow* w = session->window.get();
    GuiPost([w, running] { w->SetRunControls(running); });
  };
  run.scene_modified = [] { return session && SceneModified(); };
  // New, Open, a recent scene and the console's load drop a modified scene
  // only once the user has saved it or let it go.
  run.keep_or_save_changes = [] { return session && session->window && session->window->KeepOrSaveChanges(); };
  run.clear_scene_ui = [] {
    if (!session) return;
    ClearSceneUi();
    // Export Central's "Fluid BIN" / "Mesh BIN" start from off again.
    ResetExportToggles();
    if (MainWindow* w = session->window.get(); w && w->viewports()) w->viewports()->SceneCleared();
  };

  MainCommandHooks& commands = MainCommandHooksOf();
  // File > Exit asks before unsaved changes are lost.
  commands.close_main_window = [] {
    if (session->window->MayClose()) session->window->close();
  };
  commands.project_dialog = [] {
    ProjectDialog dialog(session->window.get());
    return ExecModal(dialog);
  };
  // Any thread: a view's thread changes the work plane when it sets up its
  // perspective (while it draws) or the pointer rests on a handle. The
  // control bar, the cursors and the toolbar follow on the GUI thread, which
  // that view's thread never waits for here: the GUI thread may be waiting
  // for its picture.
  commands.modes_changed = [] {
    auto follow = [] {
      if (!session || !session->window) return;
      ShowSelectionTransform();
      if (session->window->viewports()) session->window->viewports()->ShowModeCursor();
      session->window->main_toolbar()->Sync();
    };
    if (OnGuiThread())
      follow();
    else
      GuiPost(follow);
  };
  commands.repaint = [] { session->window->RepaintViewports(); };
  commands.layout_changed = [] { session->window->viewports()->Relayout(); };

  // The one road that clears the modified mark besides a new scene.
  Workspace().scene_saved = [] {
    if (session) ClearSceneModified();
  };
  PanelHooks().choose_color = [](Vector& rgb) {
    Vector unit = rgb / 255.0f;
    if (!InitChooseColor(session->window.get(), unit)) return false;
    rgb = unit * 255.0f;
    return true;
  };

  // The settings page shows the values and owns the backup timer.
  SimSettingsHooks& settings = SettingsHooks();
  settings.show_options = [] {
    if (!session || !session->window) return;
    OptionsPage* page = session->window->options_page();
    if (OnGuiThread())
      page->Refresh();
    else
      GuiPost([page] { page->Refresh(); });
  };
  settings.set_backup_timer = [](int milliseconds) {
    if (!session || !session->window) return;
    OptionsPage* page = session->window->options_page();
    if (OnGuiThread())
      page->SetBackupTimer(milliseconds);
    else
      GuiPost([page, milliseconds] { page->SetBackupTimer(milliseconds); });
  };
  settings.notify_options_dialog = [] {
    GuiSend([] {
      NotifyOptionsDialog dialog(session->window.get());
      ExecModal(dialog);
    });
  };
  settings.choose_sequence = [](char* path, int size, int* kind) {
    std::string chosen;
    GuiSend([&chosen] { chosen = ChooseFile(session->window.get(), true, 21); });
    if (chosen.empty() || !PathFits(chosen.c_str(), static_cast<std::size_t>(size))) return false;
    const int chosen_kind = SavedFileKind(21, chosen);
    // Only Targa, JPEG and movie files can be written.
    if (chosen_kind != 12 && chosen_kind != 18 && chosen_kind != 20) {
      CVMessageBox("Unknown output file", "Corvane", kIconWarning);
      return false;
    }
    std::snprintf(path, static_cast<std::size_t>(size), "%s", chosen.c_str());
    *kind = chosen_kind;
    return true;
  };
  settings.busy_cursor = [](bool on) {
    GuiSend([on] {
      if (on)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
      else
        QApplication::restoreOverrideCursor();
    });
  };

  SetAviOptionsDialog(AskAviOptions, nullptr);
  NodeWatch::Install();

  PreferenceHooks& prefs_hooks = PreferencesHooks();
  prefs_hooks.clear_recent_scenes = [] { RecentSceneList().Clear(); };
  prefs_hooks.add_recent_scene = [](const char* path) { AddRecentScene(path); };
  prefs_hooks.recent_scene = [](int k) { return RecentSceneList().at(k).c_str(); };
  // The views take the colours and grid read; the toolbar shows the platform.
  prefs_hooks.preferences_read = [] {
    if (!session || !session->window) return;
    session->window->main_toolbar()->Sync();
    session->window->viewports()->PreferencesRead();
    session->window->RepaintViewports();
  };
  WireSelectionHooks();
}

// The node panel shows the page of the selected node and its lists follow
// the selection; the selection may have changed on a viewport's thread.
void ShowSelectedNodePage() {
  GuiPost([] {
    if (!session || !session->window) return;
    MainWindow* w = session->window.get();
    {
      SceneReading reading;
      if (selnodo) w->node_panel()->SelectNodePage(selnodo);
    }
    w->UpdatePanels();
  });
}

// The selected node of each kind is the one its panel works on: the
// emitter and daemon pages' nodes, the objects panel's current object and
// the meshes panel's mesh.
Nodo* SelectedNodeOfKind(int type) {
  switch (type) {
    case NT_EMITTER: return selcrea;
    case NT_DAEMON: return seldaemon;
    case NT_OBJECT: {
      Nodo* object = session->current_object.load();
      return NodeInScene(object) ? object : nullptr;
    }
    case NT_MESH: return MeshPanel().mesh;
    default: return nullptr;
  }
}

void SelectNodeOfKind(int type, Nodo* node) {
  if (node && static_cast<int>(node->type) != type) return;
  switch (type) {
    case NT_EMITTER: selcrea = static_cast<Creador*>(node); break;
    case NT_DAEMON: seldaemon = static_cast<Daemon*>(node); break;
    case NT_OBJECT: session->current_object = node; break;
    case NT_MESH: {
      auto* mesh = static_cast<Malla*>(node);
      // The mesh panel's items are bound on the GUI thread.
      auto bind = [mesh] {
        if (!mesh) {
          MeshPanel() = MeshPanelState{};
          BindMeshPanel(nullptr);
        } else if (NodeInScene(mesh) && Meshing().rebind_panel) {
          Meshing().rebind_panel(mesh);
        }
      };
      if (OnGuiThread())
        bind();
      else
        GuiPost(bind);
      break;
    }
    default: break;
  }
}

void WireSelectionHooks() {
  viewport::PickHooksOf().change_selection = [](std::function<bool()> change) {
    GuiPost([change = std::move(change)] {
      if (!change()) return;
      viewport::FollowSelection();
      ShowSelectedNodePage();
    });
  };
  Workspace().selected_of_kind = SelectedNodeOfKind;
  Workspace().select_of_kind = SelectNodeOfKind;
  // An imported object becomes the objects panel's current object, and the
  // panel shows it.
  ObjectHooks().panel_add = [](Body* body) {
    SelectNodeOfKind(NT_OBJECT, body);
    ShowSelectedNodePage();
  };
}

void UnwireSelectionHooks() {
  viewport::PickHooksOf().change_selection = nullptr;
  Workspace().selected_of_kind = nullptr;
  Workspace().select_of_kind = nullptr;
  ObjectHooks().panel_add = nullptr;
}

void UnwireHooks() {
  UnwireSelectionHooks();
  StartupUi() = StartupHooks();
  RunHooks().scene_modified = nullptr;
  RunHooks().keep_or_save_changes = nullptr;
  RunHooks().set_run_controls = nullptr;
  RunHooks().clear_scene_ui = nullptr;
  PreferencesHooks() = PreferenceHooks();
  MainCommandHooksOf() = MainCommandHooks();
  Workspace().scene_saved = nullptr;
  PanelHooks().choose_color = nullptr;
  SimSettingsHooks& settings = SettingsHooks();
  settings.show_options = nullptr;
  settings.set_backup_timer = nullptr;
  settings.notify_options_dialog = nullptr;
  settings.choose_sequence = nullptr;
  settings.busy_cursor = nullptr;
  SetAviOptionsDialog(nullptr, nullptr);
  NodeWatch::Uninstall();
}

}  // namespace

int RunDesktop(int argc, const char* const* argv, DesktopOptions options) {
  // Qt takes the user's locale; numbers in files and fields stay in "C".
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setQuitOnLastWindowClosed(true);
  Session current;
  current.started = std::move(options.started);
  current.splash_ms = options.splash_ms;
  session = &current;
  ClearSceneModified();
  GuiAttach();
  viewport::ViewportWindow::SetBlockingWait(GuiServeWhile);
  WireHooks();
  // Connected before the main window exists, so it runs before the
  // viewports' own handler.
  const QMetaObject::Connection quitting =
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, EndThreadsThatDraw);
  const int code = CorvaneMain(argc, argv);
  QObject::disconnect(quitting);
  // Start-up may have stopped before the loop ran.
  ShutDown();
  UnwireHooks();
  viewport::ViewportWindow::SetBlockingWait(nullptr);
  current.window.reset();
  session = nullptr;
  return code;
}

}  // namespace cv::desktop
