// The viewports of the main window: frames, layouts, splitters, repaints.

#include "viewport_area.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include "draw_view.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "mode_cursors.h"
#include "navigation.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"
#include "shell/preferences.h"
#include "viewport_window.h"

namespace cv::viewport {

namespace {

// Creates the laid-out viewports, arranges them and connects them to the main window. A ViewFrame
// passes mouse actions on its border to ViewportArea, which changes the splitters in view_settings
// and calls Relayout to compute and apply the rectangles. Callbacks set in Create bring clicks,
// keys and camera moves back from the viewport windows. Drawing may run on threads of its own, so
// ForceGLView decides whether its caller may wait for a paint, and StopAll ends the drawing.
const QColor kActiveBorder(53, 121, 238);
const QColor kWritingBorder(255, 10, 10);  // some node writes files

// Nodes' display modes while the fast display is on.
struct SavedModes {
  // Guards against saving twice: a second save would record the fast mode as each node's own.
  bool on = false;
  std::vector<std::pair<Nodo*, uint8_t>> modes;
};
SavedModes& Saved() {
  static SavedModes saved;
  return saved;
}

}  // namespace

// ---- frame ----

ViewFrame::ViewFrame(ViewportArea* area, int index, QWidget* parent) : QWidget(parent), area_(area), index_(index) {
  setObjectName(QString("viewport_frame_%1").arg(index));
  setCursor(Qt::SizeAllCursor);
}

void ViewFrame::resizeEvent(QResizeEvent*) {
  // Two pixels stay free on each side for the border paintEvent fills: a 104 x 54 frame gives a
  // 100 x 50 viewport at (2, 2). The limit at 0 keeps a tiny frame from yielding a negative size.
  if (container_) container_->setGeometry(2, 2, std::max(width() - 4, 0), std::max(height() - 4, 0));
}

void ViewFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // During a splitter drag every frame is marked, not just the active one.
  const bool marked = area_->active() == index_ || area_->splitter_dragging();
  p.fillRect(rect(), marked ? (any_file_output ? kWritingBorder : kActiveBorder) : palette().color(QPalette::Window));
}

void ViewFrame::mousePressEvent(QMouseEvent* e) {
  if (index_ >= kLaidOutViews) return;
  if (e->button() == Qt::LeftButton) {
    area_->StartSplitterDrag(e->globalPosition().toPoint());
  } else if (e->button() == Qt::RightButton) {
    QMenu menu;
    QAction* reset = menu.addAction("Reset Layout");
    reset->setObjectName("command_316");
    if (menu.exec(e->globalPosition().toPoint()) == reset) area_->ResetLayout();
  }
}

void ViewFrame::mouseMoveEvent(QMouseEvent* e) {
  if (area_->splitter_dragging()) area_->MoveSplitterDrag(e->globalPosition().toPoint(), false);
}

void ViewFrame::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && area_->splitter_dragging())
    area_->MoveSplitterDrag(e->globalPosition().toPoint(), true);
}

void ViewFrame::showEvent(QShowEvent*) { area_->SetFloatingOpen(index_, true); }
void ViewFrame::hideEvent(QHideEvent*) { area_->SetFloatingOpen(index_, false); }

// ---- area ----

ViewportArea::ViewportArea(QWidget* parent, QMainWindow* main_window, std::function<void(int)> run_command)
    : QWidget(parent), main_window_(main_window), run_command_(std::move(run_command)) {
  setObjectName("viewports");
  for (auto& open : open_) open.store(false);
  // Objects and meshes draw through the viewports' drawers.
  InstallDrawHooks();
  // Asked once, on the GUI thread, before any viewport thread starts; without
  // threaded GL the viewports draw on the GUI thread.
  threaded_ = QOpenGLContext::supportsThreadedOpenGL();
  for (int i = 0; i < kLaidOutViews; ++i) {
    frames_[i] = new ViewFrame(this, i, this);
    views_[i] = Create(i, frames_[i]);
  }
  // The threads end before the program empties the scene they draw.
  views_[0]->SetActive(true);
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { StopAll(); });
  InstallHooks(true);
  // Comes last because it uses every laid-out frame and view without a null check.
  Relayout();
}

ViewportArea::~ViewportArea() { StopAll(); }

ViewportWindow* ViewportArea::Create(int i, ViewFrame* frame) {
  ViewportHost host;
  host.activate = [this](int index) { ClickedIn(index); };
  host.context_menu = [this](int index, QPoint global) {
    // A menu asked for in a viewport that is not active is ignored.
    if (index != active()) return;
    QMenu menu;
    FillViewportMenu(&menu);
    // Centred on the click, its top at the click.
    QAction* chosen = menu.exec(global - QPoint(menu.sizeHint().width() / 2, 0));
    // Each entry carries its command number as data; a dismissed menu returns null, and an entry
    // without data runs nothing.
    if (chosen && chosen->data().isValid()) run_command_(chosen->data().toInt());
  };
  host.forward_key = [this](QEvent* e) {
    auto* k = static_cast<QKeyEvent*>(e);
    // sendEvent delivers at once and takes no ownership, so a copy on the stack is enough.
    QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
    QCoreApplication::sendEvent(main_window_, &copy);
  };
  host.fast_display = [this](bool on) { SetFastDisplay(on); };
  // The scene file holds the cameras of the laid-out views.
  host.camera_moved = [](int index) {
    if (index < kLaidOutViews) MarkSceneModified();
  };
  // The pointer turns null when the frame is deleted, so a title arriving later is dropped.
  host.title = [caption = QPointer<ViewFrame>(frame)](int, const QString& title) {
    if (caption) caption->setWindowTitle(title);
  };
  // The window works directly on the camera in view_settings, so changes made there, such as a
  // zoom, need no copying.
  auto* window = new ViewportWindow(i, &view_settings.cameras[i], std::move(host), threaded_);
  window->setCursor(ViewCursor());
  // The container takes ownership of the window and is itself a child of the frame, so views_
  // holds plain pointers that are not deleted here.
  QWidget* container = QWidget::createWindowContainer(window, frame);
  container->setObjectName(QString("viewport_%1").arg(i));
  container->setFocusPolicy(Qt::NoFocus);
  frame->SetContainer(container);
  return window;
}

void ViewportArea::ShowModeCursor() {
  // Cursors may be set only on the GUI thread; a call from another thread is queued there and
  // returns at once.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this] { ShowModeCursor(); }, Qt::QueuedConnection);
    return;
  }
  const QCursor cursor = ViewCursor();
  for (ViewportWindow* v : views_)
    if (v) v->setCursor(cursor);
}

ViewportWindow* ViewportArea::view(int i) const { return i >= 0 && i < kSlots ? views_[i] : nullptr; }
ViewFrame* ViewportArea::frame(int i) const { return i >= 0 && i < kSlots ? frames_[i] : nullptr; }
bool ViewportArea::IsOpen(int i) const { return i >= 0 && i < kSlots && open_[i].load(); }

void ViewportArea::Activate(int i) {
  // The index must lie within the slots, as it is not checked; an empty slot leaves the active
  // view unchanged.
  if (!views_[i]) return;
  const int previous = active_.exchange(i);
  cv::SetActiveView(i);
  for (int k = 0; k < kSlots; ++k)
    if (views_[k]) views_[k]->SetActive(k == i);
  for (ViewFrame* f : frames_)
    if (f) f->update();
  if (previous != i) {
    // The former view may have no window any more.
    if (views_[previous]) views_[previous]->RequestPaint();
    views_[i]->RequestPaint();
    // One viewport alone follows the active view.
    if (view_settings.layout_mode == 1 && i < kLaidOutViews) Relayout();
  }
}

void ViewportArea::ClickedIn(int i) {
  Activate(i);
  // Keys typed next go to the main window.
  if (main_window_) {
    main_window_->activateWindow();
    main_window_->setFocus(Qt::MouseFocusReason);
  }
}

void ViewportArea::Relayout() {
  ViewSettings& s = view_settings;
  ViewRect rects[kLaidOutViews];
  bool shown[kLaidOutViews];
  // When a floating view is active, the layout is computed as if view 0 were.
  int active_laid = active() < kLaidOutViews ? active() : 0;
  LayoutViews(s.layout_mode, 0, 0, width(), height(), s.splitter_x, s.splitter_y, active_laid, rects, shown);
  for (int v = 0; v < kLaidOutViews; ++v) {
    // Kept apart from widget visibility because ForceGLView may ask from another thread.
    open_[v].store(shown[v]);
    frames_[v]->setGeometry(rects[v].x, rects[v].y, rects[v].width, rects[v].height);
    frames_[v]->setVisible(shown[v]);
    if (shown[v]) views_[v]->RequestPaint();
  }
  // Remembers what was applied, so ForceGLView can tell when the layout mode or splitters were
  // changed elsewhere.
  applied_layout_[0] = s.layout_mode;
  applied_layout_[1] = s.splitter_x;
  applied_layout_[2] = s.splitter_y;
  // The active view must not be one the layout has hidden.
  if (active() < kLaidOutViews && !shown[active()]) Activate(0);
}

void ViewportArea::resizeEvent(QResizeEvent*) { Relayout(); }

void ViewportArea::StartSplitterDrag(QPoint global) {
  dragging_ = true;
  drag_from_ = global;
  for (int v = 0; v < kLaidOutViews; ++v) frames_[v]->update();
}

void ViewportArea::MoveSplitterDrag(QPoint global, bool final) {
  const QPoint d = global - drag_from_;
  // The splitter follows only moves of more than 20 pixels until the release.
  if (!final && std::abs(d.x()) <= 20 && std::abs(d.y()) <= 20) return;
  {
    // The braces end the change before Relayout asks the views to paint, since a change in
    // progress keeps them out.
    SceneChange change;  // the scene file holds the splitters
    view_settings.splitter_x += d.x();
    view_settings.splitter_y += d.y();
  }
  drag_from_ = global;
  if (final) dragging_ = false;
  Relayout();
  for (int v = 0; v < kLaidOutViews; ++v) frames_[v]->update();
}

void ViewportArea::ResetLayout() {
  {
    SceneChange change;
    view_settings.splitter_x = view_settings.splitter_y = 0;
  }
  Relayout();
  for (int v = 0; v < kLaidOutViews; ++v) frames_[v]->update();
}

void ViewportArea::ForceGLView() {
  if (stopped_) return;
  // The GUI thread only requests paints. It also applies a changed layout here, because widgets
  // may be moved on this thread alone.
  if (QThread::currentThread() == thread()) {
    const ViewSettings& s = view_settings;
    if (applied_layout_[0] != s.layout_mode || applied_layout_[1] != s.splitter_x || applied_layout_[2] != s.splitter_y)
      Relayout();
    for (int i = 0; i < kSlots; ++i)
      if (views_[i] && IsOpen(i)) views_[i]->RequestPaint();
    return;
  }
  // Another thread: wait until each open viewport has drawn, unless the
  // caller is a viewport thread itself (viewports never wait for each other)
  // or holds the scene: changing, it keeps them out (they draw when it
  // ends); reading, a change waiting behind it keeps them out as well.
  bool from_viewport = SceneHeld();
  for (ViewportWindow* v : views_)
    if (v && v->threaded() && v->render_thread() == QThread::currentThread()) from_viewport = true;
  for (int i = 0; i < kSlots; ++i) {
    if (!views_[i] || !IsOpen(i)) continue;
    if (from_viewport)
      views_[i]->RequestPaint();
    else
      views_[i]->PaintAndWait();
  }
}

void ViewportArea::SetFastDisplay(bool on) {
  SavedModes& saved = Saved();
  // Repeated calls with the same state end here, which protects the saved modes from being
  // overwritten.
  if (on == saved.on) return;
  saved.on = on;
  if (on) {
    saved.modes.clear();
    for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) {
      saved.modes.emplace_back(it.current, it.current->extra_byte);
      it.current->extra_byte = 1;
    }
    return;
  }
  // Walks the nodes that exist now and only compares saved pointers, since a saved node may have
  // been deleted meanwhile. Nodes added since keep their mode.
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next())
    for (const auto& [node, mode] : saved.modes)
      if (node == it.current) it.current->extra_byte = mode;
  saved.modes.clear();
  // Only switching off repaints here; switching on returns earlier.
  ForceGLView();
}

void ViewportArea::PreferencesRead() {
  const bool on = prefs.point_parameters != 0;
  for (ViewportWindow* v : views_)
    if (v) v->UsePointParameters(on);
}

void ViewportArea::StopAll() {
  if (stopped_) return;
  // Set before anything is stopped, so ForceGLView no longer asks for paints and the second call,
  // from aboutToQuit or the destructor, does nothing.
  stopped_ = true;
  InstallHooks(false);
  for (ViewportWindow* v : views_)
    if (v) v->Stop();
}

}  // namespace cv::viewport
