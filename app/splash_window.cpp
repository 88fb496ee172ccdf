/*
 * Paints a fixed-size frameless dialog whose mode decides how it ends. In Startup mode the first
 * show event queues the scan, and the closing delay begins when that returns. In About mode a 100
 * ms timer moves the text up after a pause, and a left click accepts the dialog.
 */
#include "splash_window.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "host/program_info.h"

namespace cv::desktop {

namespace {
const char* const kAboutText =
    "Corvane simulates particle fluids, rigid bodies and a wave surface\n"
    "for 3D animation production.\n\n"
    "Fluids, emitters and daemons, objects and meshes,\n"
    "the wave surface and its floating bodies.\n\n"
    "Brevant";
constexpr int kAboutPauseTicks = 40;  // 4 seconds before the text moves
}  // namespace

SplashWindow::SplashWindow(QWidget* parent, Mode mode, int startup_ms, std::function<void()> scan)
    : QDialog(parent), mode_(mode), startup_ms_(startup_ms), scan_(std::move(scan)) {
  setObjectName(mode == Mode::Startup ? "splash" : "about");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(454, 278);
  // An empty version_text falls back to the built-in kVersionText.
  const QString text = QString("Corvane %1").arg(version_text[0] ? version_text : kVersionText);
  title_ = new QLabel(text, this);
  title_->setObjectName("splash_title");
  title_->setStyleSheet("QLabel { color: rgb(50,50,50); font-size: 20pt; font-weight: bold; background: transparent; }");
  title_->setGeometry(24, 20, 400, 40);
  about_ = new QLabel(kAboutText, this);
  about_->setObjectName("splash_about");
  about_->setStyleSheet("QLabel { color: rgb(50,50,50); background: transparent; }");
  about_->setGeometry(24, 80, 400, 180);
  about_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  about_->setVisible(mode == Mode::About);

  if (mode == Mode::About) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
      // Ticks 1 to 40 only count; tick 41, about 4.1 seconds in, makes the first one-pixel move.
      // From then on scrolled_ equals the pixels moved, about ten a second.
      if (++ticks_ <= kAboutPauseTicks) return;
      ++scrolled_;
      about_->move(about_->x(), about_->y() - 1);
    });
    timer->start(100);
  }
}

// The start-up splash scans once it is on screen, then counts its time.
void SplashWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can be shown more than once; opened_ keeps the scan and the closing timer to a single
  // run.
  if (mode_ != Mode::Startup || opened_) return;
  opened_ = true;
  // The zero delay lets showEvent return before the scan starts. With this as context, neither
  // timer fires after the dialog is destroyed.
  QTimer::singleShot(0, this, [this] {
    // Calling an empty std::function would throw, and the default argument is empty.
    if (scan_) scan_();
    QTimer::singleShot(startup_ms_, this, &QDialog::accept);
  });
}

void SplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0.0, QColor(214, 228, 240));
  sky.setColorAt(1.0, QColor(92, 140, 182));
  painter.fillRect(rect(), sky);
  painter.setPen(QColor(50, 50, 50));
  // A one-pixel outline reaches one pixel past its rectangle's size, so 453 by 277 keeps the right
  // and bottom edges inside the 454 by 278 window.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The start-up splash ignores clicks; "About" ends with one.
void SplashWindow::mousePressEvent(QMouseEvent* event) {
  if (mode_ == Mode::About && event->button() == Qt::LeftButton) accept();
}

}  // namespace cv::desktop
