#pragma once
// "Check for Updates": asks the maker's server on a thread of its own and
// shows the answer; "DOWNLOAD" appears when another version is published.
// Opened at start-up (it closes by itself when the program is up to date) or
// from the Tools menu (it stays open). "CLOSE" cancels a check under way.

#include <QDialog>

#include <atomic>
#include <string>
#include <thread>

#include "shell/update_check.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace cv::desktop {

class UpdateCheckDialog final : public QDialog {
  Q_OBJECT
 public:
  UpdateCheckDialog(QWidget* parent, bool startup_mode, std::string url = UpdateEndpoint());
  ~UpdateCheckDialog() override;

  QLabel* message() const { return message_; }
  QPushButton* download_button() const { return download_; }
  QCheckBox* autocheck_box() const { return autocheck_; }
  bool found() const { return found_; }

 protected:
  void done(int result) override;

 private:
  void Finished(const UpdateResult& result);
  void StopCheck();

  bool startup_mode_;
  bool found_ = false;
  QLabel* message_ = nullptr;
  QPushButton* download_ = nullptr;
  QCheckBox* autocheck_ = nullptr;
  std::atomic<bool> cancel_{false};
  std::thread check_;
};

}  // namespace cv::desktop
