/*
 * Asks in a modal dialog whether an import brings its animation, and answers with the state of a
 * check box that starts ticked.
 */
#include "sd_import_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "qt_host.h"

namespace cv::desktop {

SdImportDialog::SdImportDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("sd_import");
  setWindowTitle("SD import");
  auto* layout = new QVBoxLayout(this);
  animation_ = new QCheckBox("Import animation", this);
  animation_->setChecked(true);
  layout->addWidget(animation_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

bool SdImportDialog::Ask(QWidget* parent) {
  SdImportDialog dialog(parent);
  ExecModal(dialog);  // closing the window answers like OK
  // Closing only hides the dialog, so the box can still be read until `dialog` goes out of scope.
  return dialog.animation_->isChecked();
}

}  // namespace cv::desktop
