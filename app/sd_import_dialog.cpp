#include "sd_import_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "qt_host.h"

namespace cv::desktop {

SDImportDialog::SDImportDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("sd_import");
  setWindowTitle("SD import");
  auto* layout = new QVBoxLayout(this);
  animation_ = new QCheckBox("Import animation", this);
  animation_->setObjectName("sd_import_animation");
  animation_->setChecked(true);
  layout->addWidget(animation_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

bool AskSDAnimation() {
  bool animation = true;
  GuiSend([&animation] {
    SDImportDialog dialog(QApplication::activeWindow());
    dialog.exec();
    animation = dialog.animation()->isChecked();
  });
  return animation;
}

}  // namespace cv::desktop
