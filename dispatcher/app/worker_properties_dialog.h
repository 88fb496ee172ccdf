#pragma once
// Worker Properties: the program path, frame range and active flag of one
// worker, opened by a double click in the worker list.

#include "dispatcher/document.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgWorkerPpy : public QDialog {
 public:
  explicit CDlgWorkerPpy(const CCVMeshDispatcherDoc::WorkerProperties& props,
                         QWidget* parent = nullptr);

  // The dialog's values once it closed with OK.
  const CCVMeshDispatcherDoc::WorkerProperties& properties() const { return props_; }

  QLineEdit* path_field() const { return path_; }
  QLineEdit* first_field() const { return first_; }
  QLineEdit* last_field() const { return last_; }
  QCheckBox* active_box() const { return active_; }
  QLabel* machine_label() const { return machine_; }
  QPushButton* browse_button() const { return browse_; }

  // OK: stays open on a frame field without a number or a range that is not
  // valid.
  void accept() override;

 private:
  // "...": the program chosen in an open dialog becomes the path field.
  void OnBrowse();

  CCVMeshDispatcherDoc::WorkerProperties props_;
  QLabel* machine_;
  QLineEdit* path_;
  QPushButton* browse_;
  QLineEdit* first_;
  QLineEdit* last_;
  QCheckBox* active_;
};
