#pragma once
// "Scene info": every node of the scene with a line of information, and the
// scene's description, which is kept however the dialog is closed.

#include <QDialog>

class QPlainTextEdit;
class QTreeWidget;

namespace cv::desktop {

class SceneInfoDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit SceneInfoDialog(QWidget* parent = nullptr);

  QTreeWidget* list() const { return list_; }
  QPlainTextEdit* description() const { return description_; }

 protected:
  void done(int result) override;

 private:
  QTreeWidget* list_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
};

}  // namespace cv::desktop
