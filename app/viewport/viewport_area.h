#pragma once
// The viewports of the main window: views 0 to 3 laid out in the viewport
// area by the scene's layout and splitter offsets, each in a frame whose
// border marks the active view, and the floating views 5 to 9 that "New
// Viewport" opens. It also carries the viewport commands (view kinds, reset,
// zoom, centre and follow, display switches, fast view) and the viewport
// menu.

#include <QWidget>

#include <array>
#include <atomic>
#include <functional>

#include "gl_view.h"

class QMenu;
class QToolBar;
class QMainWindow;

namespace cv::viewport {

class ViewportWindow;
class ViewFrame;

// Command ids of the viewports.
enum ViewportCommand {
  kCmdFrontView = 5009,
  kCmdTopView = 5106,
  kCmdSideView = 5108,
  kCmdPerspectiveView = 5123,
  kCmdCameraView = 5011,
  kCmdResetView = 5028,
  kCmdViewGrid = 5038,
  kCmdFastView = 5560,
  kCmdCenterSelected = 346,
  kCmdFollowSelected = 387,
  kCmdZoomAll = 333,
  kCmdZoomSelected = 334,
  kCmdNewViewport = 40127,
  kCmdTextured = 40170,
  kCmdWireBackFaces = 381,
  kCmdOwnGrid = 40152,
  kCmdEmittersSwitch = 154,
  kCmdAxesSwitch = 5034,
  kCmdDaemonsSwitch = 5036,
  kCmdInfoSwitch = 5035,
};

// "Wireframe back faces": draw the back faces of objects in wireframe.
extern bool wire_back_faces;

class ViewportArea final : public QWidget {
 public:
  static constexpr int kSlots = 10;

  // `run_command` runs a main-window command (the viewport menu's choices);
  // `main_window` gets the keys typed in a viewport and the focus after a click.
  ViewportArea(QWidget* parent, QMainWindow* main_window, std::function<void(int)> run_command);
  ~ViewportArea() override;

  // The viewport in slot i (0 to 3 laid out, 5 to 9 floating); null when not made.
  ViewportWindow* view(int i) const;
  ViewFrame* frame(int i) const;
  // The active viewport (`selview`).
  int active() const { return active_.load(); }
  void Activate(int i);
  // A button went down in view i: it becomes active and the main window
  // takes the keyboard.
  void ClickedIn(int i);
  // Shown by the current layout (or, for 5 to 9, open).
  bool IsOpen(int i) const;

  // Places views 0 to 3 by the scene's layout and splitter offsets.
  void Relayout();
  // Repaints every open viewport. From the GUI thread it only asks; from any
  // other thread (simulation, playback) it waits until each has drawn.
  void ForceGLView();
  // The active viewport's centre on the selection; false with none.
  bool CenterSelected();
  // Every node as a box while a navigation drag runs ("Fast View").
  void SetFastDisplay(bool on);
  // Every viewport takes the cursor of the current edit mode (the arrow
  // while Ctrl selects in a transform mode). Any thread: the cursors are set
  // on the GUI thread.
  void ShowModeCursor();

  // Runs a viewport command; false when the id is not one of them.
  bool RunCommand(int id, int state = 0);
  // The view commands in the main window's View and Window menus, and their keys.
  void AddMenuCommands(QMenu* view_menu, QMenu* window_menu);
  // The viewport toolbar: the scene's display switches of emitters, axes,
  // daemons and the information text, as toggle buttons.
  void AddSwitchButtons(QToolBar* bar);
  // The viewport menu, filled for the current modes.
  void FillViewportMenu(QMenu* menu);
  // A scene was read: view 0 active, the scene's layout, the menu checks.
  void SceneShown();
  // The scene was emptied (a new scene, or one about to be read): Fast View off.
  void SceneCleared();
  // The preferences were read at the program's start: the views take the
  // point-parameters choice (later views take it when they are made).
  void PreferencesRead();
  // The viewports' threads end (the program is closing).
  void StopAll();

  // Splitter drags of the frames.
  void StartSplitterDrag(QPoint global);
  void MoveSplitterDrag(QPoint global, bool final);
  bool splitter_dragging() const { return dragging_; }
  void ResetLayout();
  // A floating view's window was shown or closed.
  void SetFloatingOpen(int slot, bool open);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ViewportWindow* Create(int i, ViewFrame* frame);
  void NewViewport();
  void UpdateChecks();
  // ZoomAll, the captures of the active view and the end of a scene read
  // reach this area (on) or no longer (off).
  void InstallHooks(bool on);
  void RepaintActive();
  // Runs `job` on the active viewport's thread, then repaints it.
  void OnActive(std::function<void(GLView&)> job);

  QMainWindow* main_window_;
  std::function<void(int)> run_command_;
  std::array<ViewportWindow*, kSlots> views_{};
  std::array<ViewFrame*, kSlots> frames_{};
  std::array<std::atomic<bool>, kSlots> open_{};
  std::atomic<int> active_{0};
  bool threaded_ = true;
  std::atomic<bool> stopped_{false};
  bool dragging_ = false;
  QPoint drag_from_;
  int applied_layout_[3] = {-1, 0, 0};
};

// The frame of one viewport: a 2-pixel border (blue on the active view, red
// while a node writes files, grey otherwise) around the GL window. The
// border of a laid-out view drags the splitters.
class ViewFrame final : public QWidget {
 public:
  ViewFrame(ViewportArea* area, int index, QWidget* parent);
  void SetContainer(QWidget* container) { container_ = container; }
  QWidget* container() const { return container_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ViewportArea* area_;
  const int index_;
  QWidget* container_ = nullptr;
};

}  // namespace cv::viewport
