#pragma once
// The frame of the desktop program: the toolbar row on top, the viewport
// area, the node panel on the right with the simulation control under it,
// the timeline and the control bar along the bottom, and the messages window
// it owns. Commands reach it from the menus and the keys.

#include <QMainWindow>
#include <string>

#include "host/host.h"

class QFrame;
class QAction;
class QKeySequence;
class QMenu;

namespace cv::viewport {
class ViewportArea;
}

namespace cv::desktop {

class ContextHelpWindow;
class ControlBar;
class ExportCentralDialog;
class LogWindow;
class MainToolbar;
class NodePanel;
class OptionsPage;
class SimControl;
class Timeline;

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Host services, on the GUI thread.
  void ShowLog(LogKind kind, const std::string& message, const std::string& line);
  void UpdateTitle();
  void ShowSimTimeText(const std::string& text);
  void ShowRunProgress(int percent);
  void ShowMonitorProgress(int percent);
  // The commands a run disables (true) or enables again.
  void SetRunControls(bool running);
  void ShowFrame(int frame_number);
  void RepaintTimeline();
  void RepaintTimeMarks();
  void RepaintViewports();

  ControlBar* control_bar() const { return control_bar_; }
  Timeline* timeline() const { return timeline_; }
  LogWindow* log_window() const { return log_window_; }
  ContextHelpWindow* context_help() const { return context_help_; }
  QFrame* viewport_area() const { return viewport_area_; }
  viewport::ViewportArea* viewports() const { return viewports_; }
  SimControl* sim_control() const { return sim_control_; }
  NodePanel* node_panel() const { return node_panel_; }
  MainToolbar* main_toolbar() const { return main_toolbar_; }
  // The node panel, the control bar's fields and the node combo follow the
  // selection; the context help shows the selection's summary.
  void UpdatePanels();
  // The settings page, on the node panel's Settings tab.
  OptionsPage* options_page() const { return options_page_; }
  QMenu* recent_menu() const { return recent_menu_; }
  // "Export Central", modeless: made on first use, then shown again.
  ExportCentralDialog* ShowExportCentral();
  ExportCentralDialog* export_central() const { return export_central_; }
  // Nodes were added, deleted or renamed: the windows listing them follow.
  void NodesChanged();

  // Runs a main-window command by its id (menus, keys, toolbars).
  void RunCommand(int id, int state = 0);
  // The recent scenes submenu, newest first.
  void RebuildRecentMenu();
  void ShowLogWindow();
  // Tools > Scene Tree (the toolbar's too); refused during a run.
  void OpenSceneTree();
  // With unsaved changes: asks whether to save them first. False when the
  // user cancels or the save did not happen.
  bool KeepOrSaveChanges();
  // The window is about to close at the user's word (File > Exit, the close
  // box): during a run, whether to stop it and quit; else KeepOrSaveChanges.
  bool MayClose();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddCommand(QMenu* menu, const QString& text, int id, const QKeySequence& key = {});
  void ToggleLogWindow();
  void ToolbarCommand(int id, int state);
  void EndCtrlSelect();

  ControlBar* control_bar_ = nullptr;
  Timeline* timeline_ = nullptr;
  LogWindow* log_window_ = nullptr;
  ContextHelpWindow* context_help_ = nullptr;
  QFrame* viewport_area_ = nullptr;
  viewport::ViewportArea* viewports_ = nullptr;
  NodePanel* node_panel_ = nullptr;
  MainToolbar* main_toolbar_ = nullptr;
  SimControl* sim_control_ = nullptr;
  OptionsPage* options_page_ = nullptr;
  QMenu* recent_menu_ = nullptr;
  ExportCentralDialog* export_central_ = nullptr;
};

}  // namespace cv::desktop
