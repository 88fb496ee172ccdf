/*
 * Asks for a movie's codec and quality in a modal dialog that AskAviOptions runs through GuiSend,
 * and copies the widgets' values into the caller's options only when the user accepts.
 */
#include "avi_options_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include "qt_host.h"

namespace cv::desktop {

AviOptionsDialog::AviOptionsDialog(const AviCompressorOptions& options, QWidget* parent) : QDialog(parent) {
  setObjectName("avi_options");
  setWindowTitle("Video Compression");
  auto* form = new QFormLayout(this);
  codec_ = new QComboBox(this);
  codec_->setObjectName("avi_codec");
  // Each row carries its enum value as data and is looked up by that data, so rows can be
  // reordered or reworded.
  codec_->addItem("Full Frames (Uncompressed)", static_cast<int>(AviCodec::kUncompressed));
  codec_->addItem("Motion JPEG", static_cast<int>(AviCodec::kMotionJPEG));
  codec_->setCurrentIndex(codec_->findData(static_cast<int>(options.codec)));
  form->addRow("Compressor:", codec_);
  quality_ = new QSpinBox(this);
  quality_->setObjectName("avi_quality");
  // The range comes before the value: a spin box starts at 0 to 99, so a quality of 100 set first
  // would be cut to 99.
  quality_->setRange(0, 100);
  quality_->setValue(options.quality);
  form->addRow("Compression Quality:", quality_);
  // The quality only matters to the JPEG frames.
  auto follow = [this] { quality_->setEnabled(codec_->currentData().toInt() == static_cast<int>(AviCodec::kMotionJPEG)); };
  connect(codec_, &QComboBox::currentIndexChanged, this, follow);
  // Run once by hand, since the codec was selected before the signal was connected.
  follow();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

AviCompressorOptions AviOptionsDialog::options() const {
  AviCompressorOptions chosen;
  chosen.codec = static_cast<AviCodec>(codec_->currentData().toInt());
  chosen.quality = quality_->value();
  return chosen;
}

bool AskAviOptions(AviCompressorOptions* options, void*) {
  bool accepted = false;
  const bool served = GuiSend([&] {
    AviOptionsDialog dialog(*options, QApplication::activeWindow());
    accepted = ExecModal(dialog) == QDialog::Accepted;
    if (accepted) *options = dialog.options();
  });
  return served && accepted;
}

}  // namespace cv::desktop
