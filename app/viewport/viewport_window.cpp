// One viewport: its window on the GUI thread and its renderer on its own thread.

#include "viewport_window.h"

#include <GL/gl.h>

#include <QApplication>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <thread>
#include <cstring>
#include <vector>

#include "draw_view.h"
#include "fluid/sim_settings.h"
#include "manipulator.h"
#include "picking.h"
#include "viewport_area.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "navigation.h"
#include "objects/platform.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/view_settings.h"
#include "shell/preferences.h"

namespace cv::viewport {

std::atomic<bool> fast_view{false};

namespace {

ViewportWindow::BlockingWait& BlockingWaitSlot() {
  static ViewportWindow::BlockingWait wait;
  return wait;
}

// Calls between the GUI thread and the viewports' threads go through Qt's
// event queues, whose locks live in a library built without the race
// checker's instrumentation: it would take every such call (the call's copy
// of its captures, made by the caller, and its end on the other thread) for
// a race. Each hand-off also passes through this lock, which it sees: the
// caller holds it while queuing, the call takes it before it starts.
std::mutex& HandOff() {
  static std::mutex m;
  return m;
}

template <class F>
void Queue(QObject* receiver, F&& call) {
  std::lock_guard<std::mutex> queuing(HandOff());
  QMetaObject::invokeMethod(receiver, [call = std::forward<F>(call)]() mutable {
    { std::lock_guard<std::mutex> queued(HandOff()); }
    call();
  }, Qt::QueuedConnection);
}

// Runs `call` on `receiver`'s thread; returns once it has run. `wait`, when
// set, does the waiting (the GUI thread answers requests meanwhile).
void QueueAndWait(QObject* receiver, const std::function<void()>& call, const ViewportWindow::BlockingWait& wait) {
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
  Queue(receiver, [&] {
    call();
    std::lock_guard<std::mutex> hold(m);
    done = true;
    ended.notify_all();
  });
  const auto blocking = [&] {
    std::unique_lock<std::mutex> hold(m);
    ended.wait(hold, [&] { return done; });
  };
  if (wait)
    wait(blocking);
  else
    blocking();
}

QSurfaceFormat ViewFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setDepthBufferSize(24);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return f;
}

// The grey rectangle of a selection band or zoom box, in pixels.
void DrawBand(int width, int height, QPoint a, QPoint b) {
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor3f(170.0f / 255.0f, 170.0f / 255.0f, 170.0f / 255.0f);
  glBegin(GL_LINE_LOOP);
  glVertex2f(a.x() + 0.5f, a.y() + 0.5f);
  glVertex2f(b.x() + 0.5f, a.y() + 0.5f);
  glVertex2f(b.x() + 0.5f, b.y() + 0.5f);
  glVertex2f(a.x() + 0.5f, b.y() + 0.5f);
  glEnd();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}

// The mouse state of one drag: what the buttons started and where.
struct DragState {
  bool navigating = false;
  bool moved = false;
  int last_x = 0, last_y = 0;
  int start_elevation = 0, start_azimuth = 0;
  int zoom_y = 0;
  QPoint band_start, band_end;
  bool band = false;          // a selection band (Shift + left) is drawn
  bool zoom_band = false;     // a zoom box (Ctrl + right) is drawn
  bool fast_pending = false;  // the fast display starts at the first move
  bool fast_applied = false;
  bool manipulating = false;  // a manipulator drag (transform mode)
  ViewCamera start_camera;    // the camera as the button went down
  bool camera_moved = false;  // the drag's change of it is reported
};

// Sets the distance attenuation of points in the current context; false
// when the driver does not offer point parameters.
bool SetPointAttenuation() {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!context || !HasGLExtension(extensions, "GL_EXT_point_parameters")) return false;
  using PointParameterfv = void (*)(GLenum, const GLfloat*);
  auto set = reinterpret_cast<PointParameterfv>(context->getProcAddress("glPointParameterfvEXT"));
  if (!set) return false;
  constexpr GLenum kDistanceAttenuation = 0x8129;  // GL_DISTANCE_ATTENUATION_EXT
  const GLfloat attenuation[3] = {0.25f, 0.0f, 1.0f / 60.0f};
  set(kDistanceAttenuation, attenuation);
  return true;
}

}  // namespace

// Lives on the viewport's thread: the context, the view, the drag.
class ViewRenderer final : public QObject {
 public:
  ViewRenderer(ViewportWindow* window, ViewCamera* camera) : window_(window) { view_.camera = camera; }

  GLView& view() { return view_; }

  void Init() {
    context_ = new QOpenGLContext(this);
    context_->setFormat(window_->requestedFormat());
    bool created;
    {
      const std::lock_guard<std::mutex> driver(GLDriverLock());
      created = context_->create();
    }
    if (!created) {
      CVMessageBox("Error wglCreateContext", "Corvane", kIconWarning);
      return;
    }
    if (!surface.load() || !context_->makeCurrent(window_)) {
      CVMessageBox("Error wglMakeCurrent", "Corvane", kIconWarning);
      return;
    }
    glReadBuffer(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glCullFace(GL_BACK);
    InitViewLights(&view_);
    ready_ = true;
    bound_anew_ = true;
  }


  // This view's context current on the calling (its own) thread.
  bool MakeCurrent() { return ready_ && surface.load() && context_->makeCurrent(window_); }

  // The window's platform surface goes (or comes back): the context lets go
  // of it first, on this thread, while the GUI thread waits.
  void SurfaceGoes() {
    if (ready_ && surface.load()) context_->doneCurrent();
    surface.store(false);
    bound_anew_ = true;
  }

  // Shows the frame drawn in the back buffer. The driver may size a
  // window's buffers only when the context is bound to it and after each
  // swap, not when the window is resized: the first frame after a binding
  // is then drawn at the size the window had at the binding (a new view's
  // default size, before the main window laid it out) and would stay on the
  // screen, smaller than the view, until something else drew. That frame is
  // drawn once more.
  void Swap() {
    context_->swapBuffers(window_);
    if (bound_anew_) {
      bound_anew_ = false;
      window_->RequestPaint();
    }
  }

  void Done() {
    if (context_ && ready_ && MakeCurrent()) {
      {
        const std::lock_guard<std::mutex> driver(GLDriverLock());
        if (view_.grid_list) glDeleteLists(view_.grid_list, 1);
      }
      view_.grid_list = 0;
      context_->doneCurrent();
    }
    delete context_;
    context_ = nullptr;
    ready_ = false;
  }

  // The settings the drawing reads, from the preferences and the scene.
  void FillView() {
    // The options, the cameras and the preset it copies are the scene's: a
    // new scene or a scene read resets them.
    SceneReading reading;
    GLView& v = view_;
    v.width = width.load();
    v.height = height.load();
    v.preset = preset;
    v.show_grid = view_settings.display_switches[0] != 0 && own_grid.load();
    if (v.grid_dim != prefs.grid_squares || v.grid_size != prefs.grid_size || !(v.grid_colour == prefs.grid_color))
      v.grid_dirty = true;
    v.grid_dim = prefs.grid_squares;
    v.grid_size = prefs.grid_size;
    v.grid_colour = prefs.grid_color;
    v.background = prefs.background;
    v.particle_detail = sim_options.particle_detail;
    v.backface_culling = prefs.back_faces != 0;
    v.wire_back_faces = wire_back_faces;
    v.light_mode = prefs.lights;
    v.active = active.load();
    const ViewCamera& c = *v.camera;
    const std::string title = c.kind == VK_TOP    ? "top"
                              : c.kind == VK_SIDE  ? "side"
                              : c.kind == VK_FRONT ? "front"
                              : c.camera_view      ? "camera"
                                                   : "persp";
    if (title != v.title) {
      // The frame's caption follows the kind.
      v.title = title;
      ViewportWindow* w = window_;
      const QString text = QString::fromStdString(title);
      Queue(w, [w, text] {
        if (w->host_.title) w->host_.title(w->index(), text);
      });
    }
    // A camera record of zeros: no camera was imported.
    v.camera_information = !(c.camera_eye == c.camera_target);
  }

  // Draws a frame into the back buffer; false when there is nothing to draw into.
  bool DrawFrame() {
    if (!exposed.load() || width.load() <= 0 || height.load() <= 0 || !MakeCurrent()) return false;
    FillView();
    glViewport(0, 0, view_.width, view_.height);
    DrawView(view_);
    if (drag_.band || drag_.zoom_band) DrawBand(view_.width, view_.height, drag_.band_start, drag_.band_end);
    return true;
  }

  void Paint() {
    const int serving = window_->requested_.load();
    window_->paint_pending_.store(false);
    if (DrawFrame()) {
      glFinish();
      Swap();
    }
    {
      std::lock_guard<std::mutex> hold(window_->frames_mutex_);
      window_->painted_.store(serving);
      ++window_->frames_;
    }
    window_->frames_changed_.notify_all();
  }

  QImage Capture(unsigned* gl_error) {
    if (!DrawFrame()) return {};
    glFinish();
    QImage image(view_.width, view_.height, QImage::Format_RGB888);
    std::vector<unsigned char> rows(static_cast<size_t>(view_.width) * view_.height * 3);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, view_.width, view_.height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    glPopClientAttrib();
    const GLenum error = glGetError();
    if (gl_error) *gl_error = error;
    for (int y = 0; y < view_.height; ++y)
      std::memcpy(image.scanLine(view_.height - 1 - y), rows.data() + static_cast<size_t>(y) * view_.width * 3,
                  static_cast<size_t>(view_.width) * 3);
    Swap();
    return image;
  }

  // The tooltip of the node at (x, y): its name, a dynamic object's speeds,
  // or with the particle information switch on the particle under the
  // cursor of a selected emitter.
  QString TipText(int x, int y) {
    if (!MakeCurrent()) return {};
    FillView();
    return QString::fromStdString(TooltipText(view_, x, y, particle_info.load()));
  }

  // ---- the mouse, on this thread ----
  void Mouse(const ViewportWindow::Mouse& m) {
    switch (m.type) {
      case 0: Press(m); break;
      case 1: Move(m); break;
      default: Release(m); break;
    }
  }

  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::atomic<bool> exposed{false};
  std::atomic<bool> active{false};
  std::atomic<bool> own_grid{true};  // this viewport's grid switch (G)
  std::atomic<bool> surface{true};   // the window has its platform surface

 private:
  ViewCamera& camera() { return *view_.camera; }
  bool TransformMode() const {
    return transform_tool == kToolMove || transform_tool == kToolRotate || transform_tool == kToolScale;
  }
  void Changed() {
    SceneReading reading;
    KeepEyeCurrent(camera());
    camera().UpdateFrame(width.load(), height.load());
    window_->RequestPaint();
    // The scene file holds the camera: the first change of a drag tells the window.
    if (drag_.camera_moved || camera().SameRecord(drag_.start_camera)) return;
    drag_.camera_moved = true;
    ViewportWindow* w = window_;
    Queue(w, [w] {
      if (w->host_.camera_moved) w->host_.camera_moved(w->index());
    });
  }
  void ApplyFast() {
    if (!drag_.fast_pending) return;
    drag_.fast_pending = false;
    drag_.fast_applied = true;
    Fast(true);
  }
  void UndoFast() {
    if (!drag_.fast_applied) return;
    drag_.fast_applied = false;
    Fast(false);
  }
  void Fast(bool on) {
    ViewportWindow* w = window_;
    Queue(w, [w, on] {
      if (w->host_.fast_display) w->host_.fast_display(on);
    });
  }
  // The camera is the scene's (a new scene resets it under the lock): this
  // thread moves it holding the scene for reading.
  void StartNavigation(const ViewportWindow::Mouse& m) {
    SceneReading reading;
    drag_.last_x = m.pos.x();
    drag_.last_y = m.pos.y();
    drag_.fast_pending = fast_view;
    drag_.start_elevation = camera().elevation;
    drag_.start_azimuth = camera().azimuth;
    drag_.moved = false;
  }
  // Modifiers: Shift bands, Ctrl adds to the selection / pans / zoom-boxes,
  // Alt takes from the selection and navigates in a transform mode.
  static bool Shift(const ViewportWindow::Mouse& m) { return m.modifiers & Qt::ShiftModifier; }
  static bool Ctrl(const ViewportWindow::Mouse& m) { return m.modifiers & Qt::ControlModifier; }
  static bool Alt(const ViewportWindow::Mouse& m) { return m.modifiers & Qt::AltModifier; }
  static int PickMode(const ViewportWindow::Mouse& m) { return Ctrl(m) ? 1 : Alt(m) ? -1 : 0; }
  // The GUI thread changes the selection under the scene lock.
  static bool SomethingSelected() {
    SceneReading reading;
    return selnodo != nullptr;
  }

  void Press(const ViewportWindow::Mouse& m) {
    {
      SceneReading reading;
      drag_.start_camera = camera();
      drag_.camera_moved = false;
    }
    switch (m.button) {
      case Qt::LeftButton:
        drag_.navigating = true;
        if (Shift(m)) {
          drag_.band_start = drag_.band_end = m.pos;
          drag_.band = true;
          drag_.moved = false;
          return;
        }
        if (!Alt(m) && TransformMode()) {
          // The navigation a move drag falls back to starts here too.
          StartNavigation(m);
          drag_.manipulating = true;
          Picking([&] { BeginManipulatorDrag(view_, m.pos.x(), m.pos.y(), PickMode(m)); });
          window_->RequestPaint();
          return;
        }
        StartNavigation(m);
        return;
      case Qt::RightButton:
        drag_.navigating = m.was_active;
        drag_.zoom_y = m.pos.y();
        if (Ctrl(m)) {
          drag_.band_start = drag_.band_end = m.pos;
          drag_.zoom_band = true;
          drag_.moved = false;
          return;
        }
        drag_.moved = false;
        drag_.fast_pending = fast_view;
        return;
      case Qt::MiddleButton:
        drag_.navigating = true;
        StartNavigation(m);
        return;
      default: return;
    }
  }

  // Picking and the manipulators draw the nodes in selection mode, with
  // this view's context current (they hold the scene lock themselves).
  template <typename Job>
  void Picking(Job&& job) {
    if (!MakeCurrent()) return;
    FillView();
    job();
  }

  void Navigate(const ViewportWindow::Mouse& m) {
    ApplyFast();
    if (Ctrl(m)) {
      PanStep(m);
      return;
    }
    SceneReading reading;
    Orbit(camera(), drag_.start_elevation, drag_.start_azimuth, m.pos.x() - drag_.last_x, m.pos.y() - drag_.last_y);
    Changed();
  }
  void PanStep(const ViewportWindow::Mouse& m) {
    SceneReading reading;
    Pan(camera(), m.pos.x() - drag_.last_x, m.pos.y() - drag_.last_y, width.load());
    drag_.last_x = m.pos.x();
    drag_.last_y = m.pos.y();
    Changed();
  }

  void Move(const ViewportWindow::Mouse& m) {
    if (!drag_.navigating) {
      bool changed = false;
      if (TransformMode() && SomethingSelected())
        Picking([&] { changed = HoverHandle(view_, m.pos.x(), m.pos.y()); });
      if (changed) window_->RequestPaint();
      return;
    }
    const Qt::MouseButtons b = m.buttons;
    if (b & Qt::LeftButton) {
      drag_.moved = true;
      if (drag_.band) {
        if (m.pos != drag_.band_end) {
          drag_.band_end = m.pos;
          window_->RequestPaint();
        }
        return;
      }
      // Alt held navigates, as does a move that misses the work plane.
      if (drag_.manipulating && !Alt(m)) {
        bool done = false;
        Picking([&] { done = ManipulatorDragTo(view_, m.pos.x(), m.pos.y()); });
        if (done) {
          window_->RequestPaint();
          return;
        }
      }
      Navigate(m);
      return;
    }
    if (b & Qt::RightButton) {
      drag_.moved = true;
      ApplyFast();
      if (drag_.zoom_band) {
        drag_.band_end = m.pos;
        window_->RequestPaint();
        return;
      }
      {
        SceneReading reading;
        Zoom(camera(), m.pos.y() - drag_.zoom_y);
      }
      drag_.zoom_y = m.pos.y();
      Changed();
      return;
    }
    if (b == Qt::MiddleButton && m.modifiers == Qt::NoModifier) {
      ApplyFast();
      PanStep(m);
    }
  }

  void Release(const ViewportWindow::Mouse& m) {
    if (!drag_.navigating) {
      drag_.band = drag_.zoom_band = false;
      return;
    }
    drag_.navigating = false;
    switch (m.button) {
      case Qt::LeftButton: {
        // Every left drag ends the manipulator's: a handle lit when an
        // Alt-orbit began over it goes dark too.
        const bool manipulated = drag_.manipulating;
        drag_.manipulating = false;
        EndManipulatorDrag(view_);
        if (drag_.band) {
          drag_.band = false;
          const QPoint a = drag_.band_start, b = drag_.band_end;
          Picking([&] { SelectBand(view_, a.x(), a.y(), b.x(), b.y(), PickMode(m)); });
          window_->RequestPaint();
          break;
        }
        // The manipulator's button-down has selected already; picking again
        // would see only the gizmo and drop the node clicked off it.
        if (!drag_.moved && !manipulated) {
          Picking([&] { SelectAt(view_, m.pos.x(), m.pos.y(), PickMode(m)); });
          window_->RequestPaint();
        }
        UndoFast();
        break;
      }
      case Qt::RightButton: {
        // A click without moving opens the menu, with Ctrl too.
        if (!drag_.moved) {
          if (drag_.zoom_band) {
            drag_.zoom_band = false;
            window_->RequestPaint();
          }
          ViewportWindow* w = window_;
          const QPoint global = m.global;
          Queue(w, [w, global] {
            if (w->host_.context_menu) w->host_.context_menu(w->index(), global);
          });
          break;
        }
        if (drag_.zoom_band) {
          drag_.zoom_band = false;
          SceneReading reading;
          ZoomToBand(camera(), width.load(), height.load(), drag_.band_start.x(), drag_.band_start.y(),
                     drag_.band_end.x(), drag_.band_end.y());
          Changed();
        }
        UndoFast();
        break;
      }
      default: UndoFast(); break;
    }
  }

  ViewportWindow* window_;
  QOpenGLContext* context_ = nullptr;
  bool ready_ = false;
  bool bound_anew_ = false;  // no frame shown since the context was bound to the window
  GLView view_;
  DragState drag_;
};

namespace {
// A viewport's tooltip shows after the cursor rested half a second and stays
// up to 50 seconds.
constexpr int kTipDelayMs = 500;
constexpr int kTipShownMs = 50000;
}  // namespace

ViewportWindow::ViewportWindow(int index, ViewCamera* camera, ViewportHost host, bool threaded)
    : index_(index), host_(std::move(host)) {
  tip_timer_ = new QTimer(this);
  tip_timer_->setSingleShot(true);
  tip_timer_->setInterval(kTipDelayMs);
  connect(tip_timer_, &QTimer::timeout, this, &ViewportWindow::ShowTip);
  setSurfaceType(QSurface::OpenGLSurface);
  setFormat(ViewFormat());
  // The keyboard stays with the main window (and its dialogs): a viewport
  // never becomes the focus window.
  setFlag(Qt::WindowDoesNotAcceptFocus);
  create();
  renderer_ = new ViewRenderer(this, camera);
  if (threaded) {
    thread_ = new QThread;
    thread_->setObjectName(QString("viewport %1").arg(index));
    renderer_->moveToThread(thread_);
    thread_->start();
  }
  RunJob([this](GLView&) { renderer_->Init(); });
}

void ViewportWindow::ShowTip() {
  if (!renderer_ || stopped_.load()) return;
  const QPoint at = tip_at_, global = tip_global_;
  Queue(renderer_, [this, at, global] {
    const QString text = renderer_->TipText(at.x(), at.y());
    Queue(this, [global, text] {
      if (text.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(global, text, nullptr, {}, kTipShownMs);
    });
  });
}



ViewportWindow::~ViewportWindow() { Stop(); }

QThread* ViewportWindow::render_thread() const { return thread_ ? thread_ : QThread::currentThread(); }

GLView& ViewportWindow::view() { return renderer_->view(); }

namespace {

// A call from another thread under way; Stop waits for them to leave before
// the renderer goes.
class InFlight {
 public:
  explicit InFlight(std::atomic<int>& count) : count_(count) { ++count_; }
  ~InFlight() { --count_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<int>& count_;
};

}  // namespace

void ViewportWindow::Stop() {
  if (stopped_.exchange(true)) return;
  frames_changed_.notify_all();
  // Calls already under way finish first (bounded: one may be waiting for
  // the GUI thread, which is here).
  for (int waited = 0; callers_.load() > 0 && waited < 2000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  RunJob([this](GLView&) { renderer_->Done(); });
  if (thread_) {
    SceneChangePause pause;
    // The renderer goes on its own thread, then the thread ends.
    QueueAndWait(renderer_, [r = renderer_] { delete r; }, nullptr);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
  } else {
    delete renderer_;
  }
  renderer_ = nullptr;
  frames_changed_.notify_all();
}

void ViewportWindow::Run(const std::function<void(GLView&)>& job) {
  InFlight call(callers_);
  if (stopped_.load()) return;
  RunJob(job);
}

void ViewportWindow::RunJob(const std::function<void(GLView&)>& job) {
  if (!renderer_) return;
  auto run = [this, &job] {
    if (renderer_->MakeCurrent()) renderer_->FillView();
    job(renderer_->view());
  };
  if (!thread_ || QThread::currentThread() == thread_) {
    run();
    return;
  }
  // The viewport may be waiting to draw: a change the caller holds lets it.
  SceneChangePause pause;
  QueueAndWait(renderer_, run, BlockingWaitSlot());
}

void ViewportWindow::SetBlockingWait(BlockingWait wait) { BlockingWaitSlot() = std::move(wait); }

void ViewportWindow::Post(std::function<void(GLView&)> job) {
  InFlight call(callers_);
  if (!renderer_ || stopped_.load()) return;
  Queue(renderer_, [this, job = std::move(job)] {
    renderer_->MakeCurrent();
    job(renderer_->view());
    RequestPaint();
  });
}

void ViewportWindow::RequestPaint() {
  InFlight call(callers_);
  if (!renderer_ || stopped_.load()) return;
  ++requested_;
  if (paint_pending_.exchange(true)) return;
  Queue(renderer_, [this] { renderer_->Paint(); });
}

bool ViewportWindow::PaintAndWait(int timeout_ms) {
  InFlight call(callers_);
  if (!renderer_ || stopped_.load()) return false;
  RequestPaint();
  const int ticket = requested_.load();
  SceneChangePause pause;
  std::unique_lock<std::mutex> hold(frames_mutex_);
  return frames_changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                  [&] { return painted_.load() >= ticket || stopped_.load(); });
}

QImage ViewportWindow::Capture(unsigned* gl_error) {
  QImage image;
  Run([&](GLView&) { image = renderer_->Capture(gl_error); });
  return image;
}

void ViewportWindow::SetActive(bool on) {
  if (!renderer_) return;
  renderer_->active.store(on);
}

void ViewportWindow::UsePointParameters(bool on) {
  if (!on) return;
  Post([](GLView&) {
    if (!SetPointAttenuation())
      QMetaObject::invokeMethod(qApp, [] { prefs.point_parameters = 0; }, Qt::QueuedConnection);
  });
}

void ViewportWindow::SetOwnGrid(bool on) {
  if (renderer_) renderer_->own_grid.store(on);
}

bool ViewportWindow::own_grid() const { return renderer_ && renderer_->own_grid.load(); }

void ViewportWindow::UpdateSize() {
  if (!renderer_) return;
  const qreal ratio = devicePixelRatio();
  renderer_->width.store(static_cast<int>(width() * ratio));
  renderer_->height.store(static_cast<int>(height() * ratio));
  renderer_->exposed.store(isExposed());
}

void ViewportWindow::exposeEvent(QExposeEvent*) {
  UpdateSize();
  if (isExposed()) RequestPaint();
}

void ViewportWindow::resizeEvent(QResizeEvent*) {
  UpdateSize();
  RequestPaint();
}

void ViewportWindow::Forward(const Mouse& mouse) {
  if (!renderer_ || stopped_.load()) return;
  Queue(renderer_, [this, mouse] { renderer_->Mouse(mouse); });
}

namespace {

QPoint PixelPos(const QWindow& w, const QMouseEvent& e) {
  const qreal r = w.devicePixelRatio();
  return QPoint(static_cast<int>(e.position().x() * r), static_cast<int>(e.position().y() * r));
}

}  // namespace

void ViewportWindow::mousePressEvent(QMouseEvent* e) {
  tip_timer_->stop();
  QToolTip::hideText();
  const bool was_active = renderer_ && renderer_->active.load();
  if (host_.activate) host_.activate(index_);
  Forward({0, e->button(), e->buttons(), e->modifiers(), PixelPos(*this, *e), e->globalPosition().toPoint(),
           was_active});
}

void ViewportWindow::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() == Qt::NoButton) {
    tip_at_ = PixelPos(*this, *e);
    tip_global_ = e->globalPosition().toPoint();
    tip_timer_->start();
  } else {
    tip_timer_->stop();
  }
  Forward({1, e->button(), e->buttons(), e->modifiers(), PixelPos(*this, *e), e->globalPosition().toPoint(), false});
}

void ViewportWindow::mouseReleaseEvent(QMouseEvent* e) {
  Forward({2, e->button(), e->buttons(), e->modifiers(), PixelPos(*this, *e), e->globalPosition().toPoint(), false});
}

void ViewportWindow::keyPressEvent(QKeyEvent* e) {
  if (host_.forward_key) host_.forward_key(e);
}

void ViewportWindow::keyReleaseEvent(QKeyEvent* e) {
  if (host_.forward_key) host_.forward_key(e);
}

bool ViewportWindow::event(QEvent* e) {
  // The GUI thread paints nothing here: a paint request becomes a drawing on
  // the viewport's thread.
  if (e->type() == QEvent::UpdateRequest) {
    RequestPaint();
    return true;
  }
  if (e->type() == QEvent::Leave) {
    tip_timer_->stop();
    QToolTip::hideText();
  }
  if (e->type() == QEvent::PlatformSurface && renderer_) {
    switch (static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType()) {
      case QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed:
        Run([this](GLView&) { renderer_->SurfaceGoes(); });
        break;
      case QPlatformSurfaceEvent::SurfaceCreated:
        renderer_->surface.store(true);
        RequestPaint();
        break;
    }
  }
  return QWindow::event(e);
}

}  // namespace cv::viewport
