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

// The id a control answers help requests with: the number its object name
// ends in ("item_5105", "sim_button_5176"), or that of the nearest parent
// that has one; 0 for none.
int ControlId(const QWidget* widget);
// Gives every control under `root` whose id has a help entry that entry's
// tooltip.
void ApplyTooltips(QWidget* root);
// The main window's tooltips: those of its controls now (ApplyTooltips), and
// for every control made later, the help entry of its id looked up when the
// tooltip is asked for.
void InstallMainTooltips(QWidget* main_window);
// Help mode: the help cursor until the next click, which shows the clicked
// control's help in the context help window instead of acting on it (Escape
// ends the mode).
void StartHelpMode(ContextHelpWindow* window);

}  // namespace cv::desktop
