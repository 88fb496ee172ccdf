/*
 * Edits a private copy of a worker's properties. The constructor copies them and fills the fields,
 * OnBrowse touches only the path field, and accept moves the fields into the copy once the range
 * has passed. The caller then applies properties() itself.
 */
#include "worker_properties_dialog.h"

#include "frame_fields.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CDlgWorkerPpy::CDlgWorkerPpy(const CCVMeshDispatcherDoc::WorkerProperties& props, QWidget* parent)
    : QDialog(parent), props_(props) {
  setWindowTitle("Worker Properties");
  machine_ = new QLabel(QString::fromStdString(props.machine), this);
  // A label guesses the format by default; plain text keeps a machine name holding something like
  // "<b>" from being shown as markup.
  machine_->setTextFormat(Qt::PlainText);
  path_ = new QLineEdit(QString::fromStdString(props.program_path), this);
  browse_ = new QPushButton("...", this);
  // Push buttons in a dialog are auto-default, so without this Return in a field could open the
  // file dialog instead of pressing OK.
  browse_->setAutoDefault(false);
  browse_->setFixedWidth(browse_->fontMetrics().horizontalAdvance("...") + 24);
  connect(browse_, &QPushButton::clicked, this, &CDlgWorkerPpy::OnBrowse);
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(path_, 1);
  path_row->addWidget(browse_);
  first_ = cv::MakeFrameField(this, props.first);
  last_ = cv::MakeFrameField(this, props.last);
  auto* range_row = new QHBoxLayout;
  range_row->addWidget(first_);
  range_row->addWidget(last_);
  active_ = new QCheckBox("Active:", this);
  active_->setLayoutDirection(Qt::RightToLeft);  // text on the left
  active_->setChecked(props.active);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDlgWorkerPpy::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QFormLayout(this);
  layout->addRow("Machine:", machine_);
  layout->addRow("Corvane path:", path_row);
  layout->addRow("Range (min/max):", range_row);
  layout->addRow(active_);
  layout->addRow(buttons);
  setMinimumWidth(480);
}

void CDlgWorkerPpy::OnBrowse() {
  // Programs carry no extension here: the dialog offers the files that can
  // be run.
  QFileDialog dialog(this, "Open", QString(), "Programs (*)");
  dialog.setFileMode(QFileDialog::ExistingFile);
  // AllDirs keeps every folder listed so the user can walk the tree, while Executable narrows the
  // files.
  dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // Only the path changes; whatever else was typed meanwhile stays.
  path_->setText(dialog.selectedFiles().front());
}

void CDlgWorkerPpy::accept() {
  // Read into locals first, so a refused range leaves props_ as it was. The machine is never
  // written back, since it is only a label here.
  int first = 0, last = 0;
  if (!cv::ReadFrameRange(this, first_, last_, first, last)) return;
  props_.program_path = path_->text().toStdString();
  props_.first = first;
  props_.last = last;
  props_.active = active_->isChecked();
  QDialog::accept();
}
