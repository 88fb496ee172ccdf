#pragma once
// The splash: the program's name and version on a borderless picture. At
// start-up it scans the plug-ins while it is shown and closes itself after a
// few seconds (a click does not close it); as "About" it scrolls its text
// slowly upwards until the user clicks.

#include <QDialog>

#include <functional>

class QLabel;
class QTimer;

namespace cv::desktop {

class SplashWindow final : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Startup, About };
  // `startup_ms`: how long the start-up splash stays after `scan` (run once
  // the splash is on screen) has returned.
  SplashWindow(QWidget* parent, Mode mode, int startup_ms = 3000, std::function<void()> scan = {});

  QLabel* title() const { return title_; }
  QLabel* about() const { return about_; }
  int scrolled() const { return scrolled_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Mode mode_;
  int startup_ms_;
  std::function<void()> scan_;
  bool opened_ = false;
  QLabel* title_ = nullptr;
  QLabel* about_ = nullptr;
  int ticks_ = 0;
  int scrolled_ = 0;
};

}  // namespace cv::desktop
