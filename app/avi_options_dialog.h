#pragma once
// "Video Compression": how a movie's frames are stored (uncompressed, or
// motion JPEG at a quality), asked when a movie file is opened.

#include <QDialog>

#include "imaging/avi_writer.h"

class QComboBox;
class QSpinBox;

namespace cv::desktop {

class AviOptionsDialog final : public QDialog {
  Q_OBJECT
 public:
  AviOptionsDialog(const AviCompressorOptions& options, QWidget* parent = nullptr);
  AviCompressorOptions options() const;

  QComboBox* codec() const { return codec_; }
  QSpinBox* quality() const { return quality_; }

 private:
  QComboBox* codec_ = nullptr;
  QSpinBox* quality_ = nullptr;
};

// The movie writer's options dialog, from any thread: shown on the GUI
// thread over the active window. False when the user cancels.
bool AskAviOptions(AviCompressorOptions* options, void* context);

}  // namespace cv::desktop
