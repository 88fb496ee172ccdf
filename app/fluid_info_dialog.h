#pragma once
// "Fluid info": the description and the material name of a fluid. OK keeps
// them (cut to their sizes), Cancel drops the edit.

#include <QDialog>

struct Fluido;
class QLineEdit;
class QPlainTextEdit;

namespace cv::desktop {

class FluidInfoDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit FluidInfoDialog(QWidget* parent);
  void ShowFor(Fluido& fluid);
  QPlainTextEdit* description() const { return description_; }
  QLineEdit* name() const { return name_; }

 signals:
  void Applied();

 private:
  Fluido* fluid_ = nullptr;
  QPlainTextEdit* description_;
  QLineEdit* name_;
};

}  // namespace cv::desktop
