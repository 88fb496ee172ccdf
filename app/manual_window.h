#pragma once
// The user manual in a window of its own: its Markdown pages, their links
// followed inside the window, Back and Home.

#include <QDialog>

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

}  // namespace cv::desktop
