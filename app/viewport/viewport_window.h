#pragma once
// One viewport of the desktop program: a QWindow on the GUI thread and a
// renderer that owns the OpenGL context and draws on the viewport's own
// thread. The window only records its size and forwards the mouse; every GL
// call and every camera change of the navigation happen on the viewport's
// thread, so a heavy scene in one viewport blocks neither the GUI nor the
// other viewports.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "gl_view.h"

class QOpenGLContext;
class QThread;
class QTimer;

namespace cv::viewport {

class ViewRenderer;

// "Fast View": navigation drags draw every node as a box.
extern std::atomic<bool> fast_view;

// What a viewport asks of the program around it (all called on the GUI thread).
struct ViewportHost {
  // A click made this viewport the active one.
  std::function<void(int index)> activate;
  // A click without moving the right button: the viewport menu at a global point.
  std::function<void(int index, QPoint global)> context_menu;
  // Key presses and releases go to the main window.
  std::function<void(QEvent* event)> forward_key;
  // The fast display is to be switched on (true) or off (false).
  std::function<void(bool on)> fast_display;
  // The view's title ("persp", "camera", "top", "side", "front") changed
  // with its kind.
  std::function<void(int index, const QString& title)> title;
  // A mouse navigation changed the camera's record (once per drag).
  std::function<void(int index)> camera_moved;
};

class ViewportWindow final : public QWindow {
 public:
  // `camera`: the camera this viewport shows (it lives in the view settings).
  ViewportWindow(int index, ViewCamera* camera, ViewportHost host, bool threaded);
  ~ViewportWindow() override;

  int index() const { return index_; }
  // The renderer's view (read it on the viewport's thread, or through Run).
  GLView& view();

  // Asks for a redraw; returns at once. Requests made before the viewport
  // drew are merged into one drawing.
  void RequestPaint();
  // Asks for a redraw and waits (at most `timeout_ms`) until it is drawn.
  // Never call it on the viewport's own thread.
  bool PaintAndWait(int timeout_ms = 2000);
  // Runs `job` on the viewport's thread and waits for it (GUI thread or any
  // thread but the viewport's own).
  void Run(const std::function<void(GLView&)>& job);
  // How a thread that others wait on (the GUI thread) waits for a viewport's
  // job: `wait` runs the blocking call and keeps answering that thread's
  // requests meanwhile, since the job's viewport may be waiting for one of
  // them (a pick that refreshes the panels). Unset: the call just blocks.
  using BlockingWait = std::function<void(const std::function<void()>& blocking)>;
  static void SetBlockingWait(BlockingWait wait);
  // Runs `job` on the viewport's thread, then redraws; returns at once.
  void Post(std::function<void(GLView&)> job);

  // Draws a frame and reads it back from the GL framebuffer (top row first),
  // with the GL error state after the drawing (GL_NO_ERROR when clean).
  QImage Capture(unsigned* gl_error = nullptr);

  // Number of frames drawn so far.
  int frames_drawn() const { return frames_.load(); }
  // Whether a drawing asked for is still to come.
  bool paint_pending() const { return painted_.load() < requested_.load(); }
  // Whether GL drawing happens on a thread of its own.
  bool threaded() const { return thread_ != nullptr; }
  // The viewport's thread (the GUI thread when not threaded).
  QThread* render_thread() const;

  // Title colour and the own grid switch (G) of this viewport.
  void SetActive(bool on);
  void SetOwnGrid(bool on);
  // The "Ext_pointparam" preference as the program read it at its start:
  // particles shrink with their distance where the driver offers point
  // parameters; where it does not, the preference goes off for the session.
  void UsePointParameters(bool on);
  bool own_grid() const;

  // Ends the viewport's thread (drawing stops); the window may then go.
  void Stop();

 protected:
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class ViewRenderer;
  struct Mouse {
    int type;  // 0 press, 1 move, 2 release
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    QPoint pos;
    QPoint global;
    bool was_active;  // the viewport was the active one before this press
  };
  void Forward(const Mouse& mouse);
  void RunJob(const std::function<void(GLView&)>& job);
  // The tooltip of the node under the resting cursor.
  void ShowTip();
  void UpdateSize();

  const int index_;
  ViewportHost host_;
  QThread* thread_ = nullptr;  // null: drawn on the GUI thread
  ViewRenderer* renderer_ = nullptr;
  std::atomic<bool> paint_pending_{false};
  std::atomic<int> requested_{0};  // paint requests made
  std::atomic<int> painted_{0};    // requests served by the last drawing
  std::atomic<int> frames_{0};
  std::mutex frames_mutex_;
  std::condition_variable frames_changed_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> callers_{0};  // Run, Post and paint requests under way
  QTimer* tip_timer_ = nullptr;
  QPoint tip_at_, tip_global_;
};

}  // namespace cv::viewport
