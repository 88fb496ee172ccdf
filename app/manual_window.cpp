#include "manual_window.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "host/host.h"
#include "shell/preferences.h"
#include "shell/strings.h"

namespace cv::desktop {

ManualWindow::ManualWindow(const QString& index, QWidget* parent) : QDialog(parent) {
  setObjectName("manual_window");
  setWindowTitle("Corvane manual");
  resize(760, 640);
  auto* column = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  auto* back = new QPushButton("Back", this);
  auto* home = new QPushButton("Contents", this);
  buttons->addWidget(back);
  buttons->addWidget(home);
  buttons->addStretch(1);
  column->addLayout(buttons);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("manual_text");
  // Pages of the manual open here; a web address in the desktop's browser.
  browser_->setOpenLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    const QUrl target = browser_->source().resolved(link);
    if (target.isLocalFile())
      browser_->setSource(target, QTextDocument::MarkdownResource);
    else
      QDesktopServices::openUrl(target);
  });
  column->addWidget(browser_);
  const QUrl first = QUrl::fromLocalFile(index);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(home, &QPushButton::clicked, this, [this, first] { browser_->setSource(first, QTextDocument::MarkdownResource); });
  browser_->setSource(first, QTextDocument::MarkdownResource);
}

ManualWindow* ShowManual(QWidget* main_window) {
  auto* window = main_window->findChild<ManualWindow*>("manual_window");
  if (!window) {
    const std::string index = ManualIndexPath(appdir);
    if (index.empty()) {
      const std::string text = std::string("The manual was not found in ") + appdir + "/docs/manual";
      CVMessageBox(text.c_str(), "Corvane", kIconWarning);
      return nullptr;
    }
    window = new ManualWindow(QString::fromStdString(index), main_window);
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace cv::desktop
