#pragma once
// "SD import": asked before a scene-data file is imported, whether its
// animation comes with it ("Import animation", ticked when it opens).

#include <QDialog>

class QCheckBox;

namespace cv::desktop {

class SdImportDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit SdImportDialog(QWidget* parent);
  QCheckBox* animation() const { return animation_; }
  // Shows the dialog; the box's state when it was closed.
  static bool Ask(QWidget* parent);

 private:
  QCheckBox* animation_ = nullptr;
};

}  // namespace cv::desktop
