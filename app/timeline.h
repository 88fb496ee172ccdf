#pragma once
// The frame ruler above the control bar: every frame of the scene, the
// simulated range and the current frame's marker. A click or a drag goes to
// the frame under the pointer (not while a run is started).

#include <QWidget>

namespace cv::desktop {

class Timeline final : public QWidget {
  Q_OBJECT
 public:
  explicit Timeline(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {400, 28}; }

 signals:
  // The user moved to another frame.
  void FrameChosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void GoToFrameAt(int x);
};

}  // namespace cv::desktop
