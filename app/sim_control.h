#pragma once
// The simulation control under the node panel: the run's progress, the
// particles-only switch, Start/Stop, Reset and the frame field.

#include <QWidget>

class QLineEdit;
class QProgressBar;
class QToolButton;

namespace cv::desktop {

class SimControl final : public QWidget {
  Q_OBJECT
 public:
  explicit SimControl(QWidget* parent = nullptr);

  void ShowProgress(int percent);
  void ShowFrame(int frame_number);
  // The buttons' states follow the run.
  void Refresh();

  QToolButton* button(int id) const;
  QLineEdit* frame_field() const { return frame_field_; }

 signals:
  void Changed();

 private:
  QToolButton* AddButton(int id, const QString& text, const QString& tip);

  QProgressBar* progress_ = nullptr;
  QLineEdit* frame_field_ = nullptr;
};

}  // namespace cv::desktop
