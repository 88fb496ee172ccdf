#pragma once
// Range Found: shows the frame range found among the particle files and
// lets the user agree with it or change it.

#include <QDialog>

class QLineEdit;

class CDlgRange : public QDialog {
 public:
  CDlgRange(int first, int last, QWidget* parent = nullptr);

  // The fields' values once the dialog closed with OK.
  int first() const { return first_; }
  int last() const { return last_; }

  QLineEdit* first_field() const { return first_field_; }
  QLineEdit* last_field() const { return last_field_; }

  // OK: stays open on a field without a number or a range that is not valid.
  void accept() override;

 private:
  int first_, last_;
  QLineEdit* first_field_;
  QLineEdit* last_field_;
};
