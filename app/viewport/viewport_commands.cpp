// The viewport commands of the main window and the viewport menu.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>

#include "host/host.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "navigation.h"
#include "objects/body.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "shell/preferences.h"
#include "viewport_area.h"
#include "viewport_window.h"
#include "capture.h"
#include "zoom.h"

namespace cv::viewport {

// Most commands end in one of three ways: a camera job queued to a viewport's own thread, a
// flipped switch followed by a repaint, or a change to the scene under its lock. RunCommand picks
// among them and then refreshes the check marks, which are found by the object names that the menu
// and toolbar builders give their actions. Free functions handed out as hooks let zooming,
// captures and scene reads reach the one area through a shared pointer. InstallHooks must set that
// pointer before those paths have any effect.
bool wire_back_faces = false;

namespace {

// The scene-wide view switches in the order the scene file keeps them.
int32_t& GridSwitch() { return view_settings.display_switches[0]; }
int32_t& AxesSwitch() { return view_settings.display_switches[1]; }
int32_t& DaemonsSwitch() { return view_settings.display_switches[2]; }
int32_t& InfoSwitch() { return view_settings.display_switch4; }
// Stores exactly 0 or 1, so any nonzero value counts as on and goes to 0.
void Toggle(int32_t& value) { value = value ? 0 : 1; }

// Set and cleared by InstallHooks alone; the hook functions test it, since they are plain
// functions with no object of their own.
ViewportArea* the_area = nullptr;  // the one main window's viewports

// A camera is its view thread's, moved while the views draw, outside the
// change lock: every command's camera job goes through here, and one that
// moved a laid-out view's camera marks the scene (the file holds those).
void MoveCamera(ViewportWindow* v, int index, std::function<void(GLView&)> job) {
  // Post only queues the job, so this returns before the camera has moved. The job is moved into
  // the closure because the caller's locals may be gone when it runs.
  v->Post([job = std::move(job), index](GLView& view) {
    const ViewCamera before = *view.camera;
    job(view);
    // The eye is brought up to date before the comparison, so the record compared with the earlier
    // copy is the finished one.
    KeepEyeCurrent(*view.camera);
    // A job that leaves the camera as it was does not mark the scene, and neither does a floating
    // view, whose index is not below kLaidOutViews.
    if (index < kLaidOutViews && !view.camera->SameRecord(before)) MarkSceneModified();
  });
}

// ZoomAll's new cameras, set by each viewport on its own thread.
void FitOpenViews(const Vector& centre, const Vector& half) {
  if (!the_area) return;
  for (int i = 0; i < ViewportArea::kSlots; ++i)
    if (ViewportWindow* v = the_area->view(i); v && the_area->IsOpen(i))
      MoveCamera(v, i, [centre, half](GLView& view) { FitCamera(*view.camera, centre, half); });
}

// A scene was read: the first view becomes the active one, the views are
// laid out by the scene's layout and the menu checks follow its switches.
void (*earlier_scene_loaded)() = nullptr;
void SceneLoaded() {
  // The hook that was installed before this one still runs, and runs first.
  if (earlier_scene_loaded) earlier_scene_loaded();
  // With the area as context, Qt calls this at once on the area's own thread and queues it from
  // any other, so the widgets are touched only on the GUI thread.
  if (ViewportArea* area = the_area)
    QMetaObject::invokeMethod(area, [area] { area->SceneShown(); });
}

// Preview images, movie frames and snapshots are taken on the active view's
// thread while the asking thread waits.
bool RunOnActiveView(const std::function<void(GLView&)>& job) {
  ViewportWindow* v = the_area ? the_area->view(the_area->active()) : nullptr;
  if (!v) return false;
  // Run waits for the job, unlike Post, which is why the caller's job can be passed by reference.
  v->Run(job);
  return true;
}

void ToggleTextured() {
  // A texture's pixels go and come back: collision and drawing wait.
  SceneChange change;
  // Each body flips its own state; the scene is not set to one common value. Bodies that are on,
  // off and without a texture path become off, on and off.
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    Body* body = static_cast<Body*>(it.current);
    if (!body->texture_path[0]) {
      body->show_texture = false;
      continue;
    }
    body->show_texture = !body->show_texture;
    // Turning the texture on loads it again from its path; turning it off only clears the flag
    // here.
    if (body->show_texture) body->LoadTexture(body->texture_path);
  }
}

// Mode 0 comes from Zoom All and 1 from Zoom Selected. The centre and half size returned here are
// dropped: the cameras are moved by FitOpenViews, which InstallHooks registers through
// SetFitViews.
void ZoomOver(int mode) {
  Vector centre, half;
  // Every node and particle list is walked: a step may not remove particles meanwhile.
  SceneReading reading;
  ZoomAll(centre, half, mode, nullptr, 0);
}

}  // namespace

void ViewportArea::RepaintActive() {
  if (ViewportWindow* v = view(active())) v->RequestPaint();
}

void ViewportArea::OnActive(std::function<void(GLView&)> job) {
  if (ViewportWindow* v = view(active())) MoveCamera(v, active(), std::move(job));
}

// The centre is worked out on the calling thread and captured by value, so the queued camera job
// never has to read the selection.
bool ViewportArea::CenterSelected() {
  Vector centre;
  if (!SelectionCentre(centre)) return false;
  OnActive([centre](GLView& v) { CenterOn(*v.camera, centre); });
  return true;
}

bool ViewportArea::RunCommand(int id, int) {
  switch (id) {
    case kCmdFrontView: OnActive([](GLView& v) { ShowOrthographic(*v.camera, VK_FRONT); }); break;
    case kCmdTopView: OnActive([](GLView& v) { ShowOrthographic(*v.camera, VK_TOP); }); break;
    case kCmdSideView: OnActive([](GLView& v) { ShowOrthographic(*v.camera, VK_SIDE); }); break;
    case kCmdPerspectiveView: OnActive([](GLView& v) { ShowPerspective(*v.camera); }); break;
    case kCmdCameraView: OnActive([](GLView& v) { ShowCameraView(*v.camera); }); break;
    case kCmdResetView: OnActive([](GLView& v) { ResetView(*v.camera); }); break;
    case kCmdViewGrid: Toggle(GridSwitch()); ForceGLView(); break;
    // This switch belongs to the view, while View grid belongs to the scene. FillView shows the
    // grid only when both are on.
    case kCmdOwnGrid:
      if (ViewportWindow* v = view(active())) v->SetOwnGrid(!v->own_grid());
      RepaintActive();
      break;
    // No repaint is needed: a drag reads this flag when its button goes down and applies it at the
    // first move.
    case kCmdFastView: fast_view = !fast_view; break;
    case kCmdCenterSelected: CenterSelected(); break;
    case kCmdFollowSelected:
      // Switching off skips the centring because of the short circuit. Switching on centres at
      // once, and with nothing selected the mode stays off.
      follow_selection = !follow_selection && CenterSelected();
      break;
    case kCmdZoomAll: ZoomOver(0); break;
    case kCmdZoomSelected:
      if (!cv::SelectedNodes().empty()) ZoomOver(1);
      break;
    case kCmdNewViewport: NewViewport(); break;
    case kCmdTextured: ToggleTextured(); ForceGLView(); break;
    case kCmdWireBackFaces: wire_back_faces = !wire_back_faces; ForceGLView(); break;
    case kCmdEmittersSwitch:
      view_settings.display_byte = view_settings.display_byte ? 0 : 1;
      RepaintActive();
      break;
    case kCmdAxesSwitch: Toggle(AxesSwitch()); RepaintActive(); break;
    case kCmdDaemonsSwitch: Toggle(DaemonsSwitch()); RepaintActive(); break;
    case kCmdInfoSwitch: Toggle(InfoSwitch()); ForceGLView(); break;
    // An id that is not a viewport command leaves before UpdateChecks, so the caller can offer it
    // elsewhere with nothing changed.
    default: return false;
  }
  UpdateChecks();
  return true;
}

void ViewportArea::NewViewport() {
  int slot = -1;
  // The first free slot from 5 up is taken. A slot counts as used while views_ holds a window,
  // even if that window is not open.
  for (int i = 5; i < kSlots && slot < 0; ++i)
    if (!views_[i]) slot = i;
  if (slot < 0) {
    CVMessageBox("No more graphic windows can be created", "Corvane", kIconWarning);
    return;
  }
  auto* frame = new ViewFrame(this, slot, main_window_);
  // The main window stays the parent and so owns the frame, but the flag makes it a separate
  // top-level window.
  frame->setWindowFlag(Qt::Window);
  frame->setWindowTitle("Corvane viewport");
  frames_[slot] = frame;
  views_[slot] = Create(slot, frame);
  views_[slot]->UsePointParameters(prefs.point_parameters != 0);
  const QPoint origin = main_window_ ? main_window_->geometry().topLeft() : QPoint();
  // Offset 10 pixels right and down from the main window: with that at (100, 50), the new one
  // opens at (110, 60), 400 by 400.
  frame->setGeometry(origin.x() + 10, origin.y() + 10, 400, 400);
  frame->show();
  open_[slot].store(true);
  views_[slot]->RequestPaint();
}

void ViewportArea::SetFloatingOpen(int slot, bool open) {
  // Slots below kLaidOutViews are ignored, because the layout decides whether those are shown.
  if (slot >= kLaidOutViews && slot < kSlots) open_[slot].store(open);
}

void ViewportArea::UpdateChecks() {
  if (!main_window_) return;
  auto check = [this](int id, bool on) {
    // One id can have several actions, such as a menu item and a toolbar button; every one below
    // the main window with this name is set.
    for (QAction* a : main_window_->findChildren<QAction*>(QString("command_%1").arg(id))) {
      // An action must be checkable before setChecked has any effect. setChecked does not emit
      // triggered, so the command is not run again, and it corrects the mark Qt flipped on a click
      // when the command did not take effect.
      a->setCheckable(true);
      a->setChecked(on);
    }
  };
  check(kCmdFollowSelected, follow_selection);
  check(kCmdFastView, fast_view);
  check(kCmdViewGrid, GridSwitch() != 0);
  check(kCmdEmittersSwitch, view_settings.display_byte != 0);
  check(kCmdAxesSwitch, AxesSwitch() != 0);
  check(kCmdDaemonsSwitch, DaemonsSwitch() != 0);
  check(kCmdInfoSwitch, InfoSwitch() != 0);
}

void ViewportArea::AddSwitchButtons(QToolBar* bar) {
  struct Switch {
    const char* text;
    const char* tip;
    int id;
  };
  static const Switch kSwitches[] = {
      {"Emitters", "Show the emitters in the viewports", kCmdEmittersSwitch},
      {"Axes", "Show the axes in the viewports", kCmdAxesSwitch},
      {"Daemons", "Show the daemons in the viewports", kCmdDaemonsSwitch},
      {"Info", "Show the scene information in the viewports", kCmdInfoSwitch},
  };
  for (const Switch& s : kSwitches) {
    QAction* a = bar->addAction(s.text);
    // UpdateChecks finds the button by this name, so the format must match the one it searches
    // for.
    a->setObjectName(QString("command_%1").arg(s.id));
    a->setToolTip(s.tip);
    a->setCheckable(true);
    const int id = s.id;
    connect(a, &QAction::triggered, this, [this, id] { run_command_(id); });
  }
  UpdateChecks();
}

void ViewportArea::InstallHooks(bool on) {
  // Cleared first when uninstalling, so a hook called from then on finds no area and does nothing.
  the_area = on ? this : nullptr;
  SetFitViews(on ? FitOpenViews : nullptr);
  InstallCaptureHooks(on ? RunOnActiveView : nullptr);
  WorkspaceHooks& hooks = Workspace();
  // The test keeps a second install from saving SceneLoaded as its own predecessor, which would
  // make it call itself without end.
  if (on && hooks.scene_loaded != SceneLoaded) {
    earlier_scene_loaded = hooks.scene_loaded;
    hooks.scene_loaded = SceneLoaded;
  } else if (!on && hooks.scene_loaded == SceneLoaded) {
    // Restored only while this hook is still the current one; a hook installed on top of it stays
    // in place.
    hooks.scene_loaded = earlier_scene_loaded;
  }
}

void ViewportArea::SceneShown() {
  Activate(0);
  Relayout();
  UpdateChecks();
}

void ViewportArea::SceneCleared() {
  fast_view = false;
  // The flag is atomic and can be written from any thread, but the actions belong to the GUI
  // thread, so their update is sent there.
  QMetaObject::invokeMethod(this, [this] { UpdateChecks(); });
}

void ViewportArea::AddMenuCommands(QMenu* view_menu, QMenu* window_menu) {
  struct Item {
    QMenu* menu;
    const char* text;
    int id;
    QList<QKeySequence> keys;
  };
  const QKeySequence none;
  const Item items[] = {
      {view_menu, "Front View", kCmdFrontView, {QKeySequence("1"), QKeySequence(Qt::KeypadModifier | Qt::Key_1)}},
      {view_menu, "Top View", kCmdTopView, {QKeySequence("2"), QKeySequence(Qt::KeypadModifier | Qt::Key_2)}},
      {view_menu, "Side View", kCmdSideView, {QKeySequence("3"), QKeySequence(Qt::KeypadModifier | Qt::Key_3)}},
      {view_menu, "Perspective View", kCmdPerspectiveView,
       {QKeySequence("4"), QKeySequence(Qt::KeypadModifier | Qt::Key_4)}},
      {view_menu, "Camera View", kCmdCameraView, {QKeySequence("5")}},
      {view_menu, "Reset view", kCmdResetView, {}},
      {view_menu, "View grid", kCmdViewGrid, {}},
      {view_menu, "Fast &View", kCmdFastView, {QKeySequence("F")}},
      {view_menu, "Center selected", kCmdCenterSelected, {}},
      {view_menu, "Follow selected", kCmdFollowSelected, {}},
      {view_menu, "Zoom All", kCmdZoomAll, {QKeySequence("Ctrl+Alt+Z")}},
      {view_menu, "Zoom Selected", kCmdZoomSelected, {QKeySequence("Alt+Z")}},
      {view_menu, "Viewport grid", kCmdOwnGrid, {QKeySequence("G")}},
      {window_menu, "&New Viewport", kCmdNewViewport, {}},
  };
  view_menu->addSeparator();
  for (const Item& item : items) {
    QAction* a = item.menu->addAction(item.text);
    a->setObjectName(QString("command_%1").arg(item.id));
    a->setShortcuts(item.keys);
    // The id is copied because the items array is local and gone by the time the action is
    // triggered.
    const int id = item.id;
    connect(a, &QAction::triggered, this, [this, id] { run_command_(id); });
  }
  UpdateChecks();
}

void ViewportArea::FillViewportMenu(QMenu* menu) {
  menu->setObjectName("viewport_menu");
  // The chosen item's background amber, its text near black.
  menu->setStyleSheet("QMenu::item:selected { background: rgb(225,200,0); color: rgb(0,20,0); }");
  auto add = [](QMenu* m, const char* text, int id, bool checked = false, bool checkable = false) {
    QAction* a = m->addAction(QString("    ") + text);
    // Nothing is connected here: the action only carries its command id as data for whoever shows
    // the menu.
    a->setData(id);
    // The different prefix keeps UpdateChecks from finding these actions; their marks are those of
    // the moment the menu was filled.
    a->setObjectName(QString("viewport_command_%1").arg(id));
    if (checkable) {
      a->setCheckable(true);
      a->setChecked(checked);
    }
    return a;
  };
  // Read once, so that the four mode entries agree and at most one is checked.
  const int mode = transform_tool;
  add(menu, "Select mode", kCmdSelectMode, mode == kToolSelect, true);
  QMenu* edit = menu->addMenu("    Edit");
  add(edit, "Move", kCmdMoveMode, mode == kToolMove, true);
  add(edit, "Rotate", kCmdRotateMode, mode == kToolRotate, true);
  add(edit, "Scale", kCmdScaleMode, mode == kToolScale, true);
  menu->addSeparator();
  QMenu* keys = menu->addMenu("    Add Keyframe");
  add(keys, "Position key", kCmdKeyPosition);
  add(keys, "Rotation key", kCmdKeyRotation);
  add(keys, "Angles key", kCmdKeyScale);
  add(menu, "Del Keyframe", kCmdDelKey);
  add(menu, "Del All Keyframes", kCmdDelAllKeys);
  menu->addSeparator();
  QMenu* kinds = menu->addMenu("    View");
  add(kinds, "Front", kCmdFrontView);
  add(kinds, "Top", kCmdTopView);
  add(kinds, "Side", kCmdSideView);
  add(kinds, "Perspective", kCmdPerspectiveView);
  add(kinds, "Camera", kCmdCameraView);
  QMenu* shading = menu->addMenu("    Shading");
  add(shading, "Bounding box", kCmdSceneBox);
  add(shading, "Wireframe", kCmdSceneWire);
  add(shading, "Flat", kCmdSceneFlat);
  add(shading, "Smooth", kCmdSceneSmooth);
  shading->addSeparator();
  add(shading, "Wireframe back faces", kCmdWireBackFaces, wire_back_faces, true);
  add(shading, "Textured", kCmdTextured);
  menu->addSeparator();
  add(menu, "Zoom All", kCmdZoomAll);
  add(menu, "Zoom Selected", kCmdZoomSelected);
  add(menu, "Center Selected", kCmdCenterSelected);
  add(menu, "Follow Selected", kCmdFollowSelected, follow_selection, true);
}

}  // namespace cv::viewport
