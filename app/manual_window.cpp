/*
 * Builds a dialog that shows local pages in a text browser, and opens it for a main window.
 * ShowManual finds an existing window by its object name or builds one from the index page;
 * ShowHelpPage goes through ShowManual, then points the same browser at its own page. Each
 * setSource is given PageKind's answer, so a file's name alone decides how it is read.
 */
#include "manual_window.h"

#include <QDesktopServices>
#include <QFileInfo>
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
    // Links are relative to the page shown: "keys.md" on a page in folder m becomes the file
    // keys.md in m. Unresolved, it would have no scheme and fail isLocalFile().
    const QUrl target = browser_->source().resolved(link);
    if (target.isLocalFile())
      browser_->setSource(target, PageKind(target));
    else
      QDesktopServices::openUrl(target);
  });
  column->addWidget(browser_);
  const QUrl first = QUrl::fromLocalFile(index);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(home, &QPushButton::clicked, this, [this, first] { browser_->setSource(first, PageKind(first)); });
  browser_->setSource(first, PageKind(first));
}

QTextDocument::ResourceType PageKind(const QUrl& page) {
  // Case does not matter: "Keys.HTML" is read as HTML, "notes.txt" as Markdown.
  const QString name = page.fileName().toLower();
  return name.endsWith(".html") || name.endsWith(".htm") ? QTextDocument::HtmlResource
                                                          : QTextDocument::MarkdownResource;
}

ManualWindow* ShowHelpPage(QWidget* main_window, const QString& page) {
  if (!QFileInfo(page).isFile()) {
    const std::string text = "The page " + page.toStdString() + " was not found";
    CVMessageBox(text.c_str(), "Corvane", kIconWarning);
    return nullptr;
  }
  ManualWindow* window = ShowManual(main_window);
  // Null means ShowManual has already put up its box. The window built here takes the page as its
  // index, so Contents leads back to it.
  if (!window) {
    // Without the manual the page still has a window of its own.
    window = new ManualWindow(page, main_window);
    window->show();
  }
  const QUrl url = QUrl::fromLocalFile(page);
  window->browser()->setSource(url, PageKind(url));
  return window;
}

ManualWindow* ShowManual(QWidget* main_window) {
  // Closing the dialog only hides it, so a later call finds it here with its page and history
  // kept.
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
