#pragma once
// The user manual in a window of its own: its Markdown pages, their links
// followed inside the window, Back and Home.

#include <QDialog>
#include <QTextDocument>
#include <QUrl>

class QTextBrowser;

namespace cv::desktop {

class ManualWindow final : public QDialog {
  Q_OBJECT
 public:
  // Shows the page `index` (the manual's first page).
  ManualWindow(const QString& index, QWidget* parent = nullptr);
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;
};

// Help > Contents: the manual's window, opened once and raised after; a
// manual that cannot be found is said so in a box. Null when not found.
ManualWindow* ShowManual(QWidget* main_window);
// A page shipped with the program (the key shortcuts, the release notes),
// shown in the manual's window; a page that cannot be found is said so in
// a box. Null when not shown.
ManualWindow* ShowHelpPage(QWidget* main_window, const QString& page);

// How the window reads a local page: HTML by its name, else Markdown.
QTextDocument::ResourceType PageKind(const QUrl& page);

}  // namespace cv::desktop
