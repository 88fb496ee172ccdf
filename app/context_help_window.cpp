/*
 * Finds the help text of controls and parameters and shows it as tooltips or in the context help
 * window, and shows the tips of the day. A control's id is read from the digits that end its
 * object name, so renaming a widget changes which help it gets. Tooltips look only at a control's
 * own id, while help mode climbs to the nearest parent that has one. The first ContextHelpWindow
 * built is the one ShowParameterHelp writes to, and ShowHelp and ShowText do nothing while their
 * window is hidden.
 */
#include "context_help_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "param_panel.h"
#include "shell/preferences.h"
#include "shell/strings.h"

namespace cv::desktop {

namespace {
constexpr int kTooltipMax = 80;
}  // namespace

QString TooltipFor(int id) {
  const char* text = TooltipText(id);
  // The cut is made after decoding, so it counts QString characters and cannot split a UTF-8
  // sequence.
  return QString::fromUtf8(text ? text : "").left(kTooltipMax);
}

QString ParameterTooltip(int id, const char* topic, const char* label) {
  const HelpText help = ContextHelpFor(id, topic, label);
  if (!help.found || help.text.empty()) return QString::fromUtf8(label ? label : "");
  // Rich text, so that a long entry wraps instead of running off the screen.
  return "<p>" + QString::fromUtf8(help.text.c_str()).toHtmlEscaped() + "</p>";
}

namespace {

// The number a control's own object name ends in, 0 for none.
int OwnId(const QWidget* w) {
  // "sim_button_5176" gives 5176; "item_5105b" gives 0, because the digits must follow an
  // underscore and end the name.
  static const QRegularExpression kTrailingId("_(\\d+)$");
  const QRegularExpressionMatch match = kTrailingId.match(w->objectName());
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The tooltip of a control's own id.
QString OwnIdTooltip(const QWidget* w) {
  const int id = OwnId(w);
  return id ? TooltipFor(id) : QString();
}

}  // namespace

int ControlId(const QWidget* widget) {
  // The widget itself is tried first, so an unnamed label inside "item_5105" answers with 5105.
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (const int id = OwnId(w)) return id;
  return 0;
}

namespace {

// Answers the tooltip requests of the main window's controls that have no
// tooltip of their own.
class MainTooltips final : public QObject {
 public:
  explicit MainTooltips(QWidget* main_window) : QObject(main_window), main_window_(main_window) {
    setObjectName("main_tooltips");
    // Filtering the application rather than single widgets is what covers controls made after
    // start-up.
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // Other windows and controls with a tooltip of their own are left to Qt's normal handling.
    if (w->window() != main_window_ || !w->toolTip().isEmpty()) return false;
    const QString tip = OwnIdTooltip(w);
    if (tip.isEmpty()) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, w);
    return true;
  }

 private:
  QWidget* main_window_;
};

}  // namespace

void ApplyTooltips(QWidget* root) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren leaves out the root itself, so it is added by hand.
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    const QString tip = OwnIdTooltip(w);
    // An empty tip is skipped so that it does not wipe a tooltip set elsewhere.
    if (!tip.isEmpty()) w->setToolTip(tip);
  }
}

void InstallMainTooltips(QWidget* main_window) {
  ApplyTooltips(main_window);
  // Owned by the main window and destroyed with it.
  new MainTooltips(main_window);
}

namespace {

// Catches the one click of the help mode for the whole application.
class HelpModeFilter final : public QObject {
 public:
  // The object name is the mark StartHelpMode looks for, and the cursor and filter set here are
  // both undone in End.
  explicit HelpModeFilter(ContextHelpWindow* window) : QObject(window), window_(window) {
    setObjectName("help_mode");
    QApplication::setOverrideCursor(QCursor(Qt::WhatsThisCursor));
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The press may reach the filter through a window object rather than the control, so the
        // widget is looked up by screen position first.
        const QWidget* clicked = QApplication::widgetAt(mouse->globalPosition().toPoint());
        if (!clicked) clicked = qobject_cast<QWidget*>(watched);
        const int id = ControlId(clicked);
        const QPoint at = mouse->globalPosition().toPoint();
        ParamPanel* panel = ParamPanelHolding(const_cast<QWidget*>(clicked));
        End();
        // Shown before any text is set, because ShowHelp returns at once on a hidden window.
        window_->show();
        // A parameter row answers with its own help.
        if (!panel || !panel->ShowRowHelp(&at)) window_->ShowHelp(id);
        return true;
      }
      // The press ends the mode, so a release seen here belongs to a press made before the mode
      // began.
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: return true;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          End();
          return true;
        }
        // Other keys pass through and leave the mode on.
        return false;
      default: return false;
    }
  }

 private:
  void End() {
    setObjectName(QString());  // the mode is over even before the object goes
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    // Deletion is deferred because eventFilter is still running on this object and uses window_
    // after End returns.
    deleteLater();
  }
  ContextHelpWindow* window_;
};

}  // namespace

void StartHelpMode(ContextHelpWindow* window) {
  // One mode at a time.
  if (window->findChild<QObject*>("help_mode", Qt::FindDirectChildrenOnly)) return;
  new HelpModeFilter(window);
}

namespace {
// The program's context help window (the main window's), for the panels.
QPointer<ContextHelpWindow>& ProgramHelpWindow() {
  // The pointer clears itself when the window is destroyed; ShowParameterHelp then does nothing,
  // and the next window built takes the place.
  static QPointer<ContextHelpWindow> window;
  return window;
}
}  // namespace

void ShowParameterHelp(int id, const char* topic, const char* label) {
  if (ContextHelpWindow* window = ProgramHelpWindow()) window->ShowHelp(id, topic, label);
}

ContextHelpWindow::ContextHelpWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("context_help");
  if (!ProgramHelpWindow()) ProgramHelpWindow() = this;
  setWindowTitle("Context help");
  setStyleSheet("QDialog, QPlainTextEdit { background: rgb(255,255,225); }");
  resize(320, 200);
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel("Context help", this);
  title_->setObjectName("context_help_title");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  layout->addWidget(title_);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName("context_help_text");
  text_->setReadOnly(true);
  layout->addWidget(text_, 1);
}

void ContextHelpWindow::ShowHelp(int id, const char* topic, const char* label) {
  // A selected row must not pop up a window the user has closed, so callers that want it open call
  // show() first.
  if (!isVisible()) return;
  const HelpText help = ContextHelpFor(id, topic, label);
  title_->setText(QString::fromUtf8(help.title.c_str()));
  text_->setPlainText(QString::fromUtf8(help.text.c_str()));
  entry_ = help.index;
  show();
}

void ContextHelpWindow::ShowText(const QString& text) {
  if (!isVisible()) return;
  title_->setText("Context help");
  text_->setPlainText(text);
  show();
  // Hands activation back to the parent, so typing goes on there.
  if (parentWidget()) parentWidget()->activateWindow();
}

TipDialog::TipDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("tip_dialog");
  setWindowTitle("Tip of the day");
  setStyleSheet("QDialog, QPlainTextEdit { background: white; }");
  resize(380, 220);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Did you know...", this));
  tip_ = new QPlainTextEdit(this);
  tip_->setObjectName("tip_text");
  tip_->setReadOnly(true);
  layout->addWidget(tip_, 1);
  auto* row = new QHBoxLayout;
  auto* show_at_startup = new QCheckBox("Show at startup", this);
  show_at_startup->setChecked(prefs.tip_of_day != 0);
  // The preference changes as soon as the box is toggled, however the dialog is closed.
  connect(show_at_startup, &QCheckBox::toggled, this, [](bool on) { prefs.tip_of_day = on ? 1 : 0; });
  auto* next = new QPushButton("Next tip >>", this);
  next->setObjectName("tip_next");
  connect(next, &QPushButton::clicked, this, &TipDialog::NextTip);
  auto* close = new QPushButton("Close", this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(show_at_startup);
  row->addStretch(1);
  row->addWidget(next);
  row->addWidget(close);
  layout->addLayout(row);
  // Comes after tip_ is created, since NextTip writes into it.
  NextTip();
}

void TipDialog::NextTip() {
  // The cv:: is needed because the member of the same name hides the free function; a null result
  // leaves the previous tip showing.
  if (const char* text = cv::NextTip(prefs.tip)) tip_->setPlainText(QString::fromUtf8(text));
}

}  // namespace cv::desktop
