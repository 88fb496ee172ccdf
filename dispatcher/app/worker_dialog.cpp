/*
 * Collects a name and a flag and changes nothing outside itself: the caller reads name() and
 * active() after exec returns Accepted. The box starts ticked, so the flag is true unless the user
 * clears it.
 */
#include "worker_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

CDlgWorker::CDlgWorker(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Worker");
  name_ = new QLineEdit(this);
  active_ = new QCheckBox("Active", this);
  active_->setLayoutDirection(Qt::RightToLeft);  // text on the left
  active_->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QFormLayout(this);
  layout->addRow("Name:", name_);
  layout->addRow(active_);
  layout->addRow(buttons);
  setMinimumWidth(300);
}

// Returned as typed, so a field left blank gives an empty name.
QString CDlgWorker::name() const { return name_->text(); }
bool CDlgWorker::active() const { return active_->isChecked(); }
