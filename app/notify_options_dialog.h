#pragma once
// "Notify options": where the end-of-run notice goes (a host for a network
// message, or an SMTP server and a mail address), whether a snapshot is
// attached, every how many frames, and the snapshot's quality. OK stores all
// of them; Cancel stores nothing.

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace cv::desktop {

class NotifyOptionsDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit NotifyOptionsDialog(QWidget* parent = nullptr);
  void accept() override;

  QLineEdit* host() const { return host_; }
  QLineEdit* server() const { return server_; }
  QLineEdit* address() const { return address_; }
  QCheckBox* attach() const { return attach_; }
  QLineEdit* every() const { return every_; }
  QLineEdit* quality() const { return quality_; }

 private:
  QLineEdit* host_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* address_ = nullptr;
  QCheckBox* attach_ = nullptr;
  QLineEdit* every_ = nullptr;
  QLineEdit* quality_ = nullptr;
};

}  // namespace cv::desktop
