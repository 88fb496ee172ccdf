#pragma once
// "Context help": the title and text of the help entry of a parameter or a
// control. Hidden until F1 or a help request shows it; closing hides it.

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace cv::desktop {

class ContextHelpWindow final : public QDialog {
  Q_OBJECT
 public:
  explicit ContextHelpWindow(QWidget* parent = nullptr);

  // Only while the window is visible: the entry of `id`, or the fallback.
  void ShowHelp(int id);
  void ShowText(const QString& text);

  QLabel* title() const { return title_; }
  QPlainTextEdit* text() const { return text_; }
  int entry() const { return entry_; }

 private:
  QLabel* title_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  int entry_ = -1;
};

// "Tip of the day": the next tip of the sequence and "Show at startup".
class TipDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit TipDialog(QWidget* parent = nullptr);
  void NextTip();
  QPlainTextEdit* tip() const { return tip_; }

 private:
  QPlainTextEdit* tip_ = nullptr;
};

// A tooltip text: the control's help entry, cut to 80 characters.
QString TooltipFor(int id);

}  // namespace cv::desktop
