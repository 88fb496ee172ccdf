#pragma once
// Worker: the name and active flag of a worker being added.

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CDlgWorker : public QDialog {
 public:
  explicit CDlgWorker(QWidget* parent = nullptr);

  QString name() const;
  bool active() const;

  QLineEdit* name_field() const { return name_; }
  QCheckBox* active_box() const { return active_; }

 private:
  QLineEdit* name_;
  QCheckBox* active_;
};
