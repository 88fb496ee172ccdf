/*
 * Runs an update check on a worker thread while a dialog waits, then shows the verdict. The
 * constructor builds the widgets and starts the thread last; the thread posts its result through
 * GuiPost, and Finished handles it. The thread reads the dialog's `cancel_`, so both done and the
 * destructor go through StopCheck, which joins it while the members still exist.
 */
#include "update_check_dialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "host/host.h"
#include "host/program_info.h"
#include "qt_host.h"
#include "shell/preferences.h"

namespace cv::desktop {

UpdateCheckDialog::UpdateCheckDialog(QWidget* parent, bool startup_mode, std::string url)
    : QDialog(parent), startup_mode_(startup_mode) {
  setObjectName("update_check_dialog");
  setWindowTitle("Check for Updates");
  auto* layout = new QVBoxLayout(this);
  message_ = new QLabel("Checking...", this);
  message_->setObjectName("update_message");
  message_->setMinimumSize(320, 80);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setAutoFillBackground(true);
  message_->setStyleSheet("QLabel { background: rgb(255,255,225); }");
  layout->addWidget(message_);
  autocheck_ = new QCheckBox("Check at startup", this);
  autocheck_->setChecked(prefs.autocheck != 0);
  // Connected after setChecked, so showing the stored preference does not write it back. A later
  // toggle changes `prefs` at once, however the dialog is closed.
  connect(autocheck_, &QCheckBox::toggled, this, [](bool on) { prefs.autocheck = on ? 1 : 0; });
  layout->addWidget(autocheck_);
  auto* buttons = new QHBoxLayout;
  download_ = new QPushButton("DOWNLOAD", this);
  download_->setObjectName("update_download");
  download_->hide();
  connect(download_, &QPushButton::clicked, this, [this] {
    if (found_) QDesktopServices::openUrl(QUrl(kDownloadPage));
    accept();
  });
  auto* close = new QPushButton("CLOSE", this);
  close->setObjectName("update_close");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addStretch(1);
  buttons->addWidget(download_);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // The answer comes back through the GUI inbox; a dialog closed meanwhile
  // has cancelled and joined the thread first, so `self` is checked only
  // against a late delivery.
  QPointer<UpdateCheckDialog> self(this);
  check_ = std::thread([this, self, url = std::move(url)] {
    UpdateRequest request;
    request.url = url;
    request.cancel = &cancel_;
    // kVersionText stands in when `version_text` is empty.
    const UpdateResult result =
        CheckForUpdate(request, version_text[0] ? version_text : kVersionText);
    if (result.verdict == UpdateVerdict::Cancelled) return;
    GuiPost([self, result] {
      if (self) self->Finished(result);
    });
  });
}

UpdateCheckDialog::~UpdateCheckDialog() { StopCheck(); }

// Can run twice, from done and again from the destructor: after the first join joinable() is
// false. The join blocks the caller until CheckForUpdate returns.
void UpdateCheckDialog::StopCheck() {
  cancel_ = true;
  if (check_.joinable()) check_.join();
}

// QDialog's accept and reject both end here, so each button stops the thread before the dialog
// closes.
void UpdateCheckDialog::done(int result) {
  StopCheck();
  QDialog::done(result);
}

void UpdateCheckDialog::Finished(const UpdateResult& result) {
  switch (result.verdict) {
    case UpdateVerdict::NoConnection:
      // Closed first, so the message does not appear over a dialog still saying "Checking...". The
      // text comes from `result`, which the posted job owns.
      done(QDialog::Rejected);
      CVMessageBox(UpdateMessage(result).c_str(), "Corvane", kIconError);
      return;
    case UpdateVerdict::Unreachable:
      done(QDialog::Rejected);
      CVMessage("%s", UpdateMessage(result).c_str());
      return;
    default: break;
  }
  message_->setText(QString::fromStdString(UpdateMessage(result)));
  found_ = result.verdict == UpdateVerdict::NewVersion;
  download_->setVisible(found_);
  if (result.verdict == UpdateVerdict::UpToDate && startup_mode_) done(QDialog::Accepted);
}

}  // namespace cv::desktop
