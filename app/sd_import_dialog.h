#pragma once
// "SD import": whether the objects of a scene-data file take its animation.

#include <QDialog>

class QCheckBox;

namespace cv::desktop {

class SDImportDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit SDImportDialog(QWidget* parent = nullptr);
  QCheckBox* animation() const { return animation_; }

 private:
  QCheckBox* animation_ = nullptr;
};

// Shows the dialog (from any thread) and returns the box's state; closing
// the dialog keeps the state the box had.
bool AskSDAnimation();

}  // namespace cv::desktop
