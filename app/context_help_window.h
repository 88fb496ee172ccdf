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

  // Only while the window is visible: the entry of `id`; for a parameter
  // (its block's topic and its label given) the manual's entry where the
  // string file has none; else the fallback.
  void ShowHelp(int id, const char* topic = nullptr, const char* label = nullptr);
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
// A parameter row's tooltip: its help entry as the context help finds it
// (whole, wrapped), else its label.
QString ParameterTooltip(int id, const char* topic, const char* label);
// A parameter asks for its help (its row was selected): the program's
// context help window shows it when it is open.
void ShowParameterHelp(int id, const char* topic, const char* label);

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
