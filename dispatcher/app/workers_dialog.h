#pragma once
// Workers: the whole worker list, to add, switch and delete workers. Every
// change takes effect at once; there is no cancel.

#include <QDialog>

class CCVMeshDispatcherDoc;
class QPushButton;
class QTableWidget;

class CDlgWorkers : public QDialog {
 public:
  explicit CDlgWorkers(CCVMeshDispatcherDoc& doc, QWidget* parent = nullptr);

  // Shows the workers, last first.
  void Fill();
  void OnAdd();
  void OnActive();
  void OnDelete();

  QTableWidget* list() const { return list_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* active_button() const { return active_; }
  QPushButton* delete_button() const { return delete_; }

 private:
  // The machine in the first selected row; empty without a selection.
  QString SelectedMachine() const;

  CCVMeshDispatcherDoc& doc_;
  QTableWidget* list_;
  QPushButton* add_;
  QPushButton* active_;
  QPushButton* delete_;
};
