#include "context_help_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/preferences.h"
#include "shell/strings.h"

namespace cv::desktop {

namespace {
constexpr int kTooltipMax = 80;
}  // namespace

QString TooltipFor(int id) {
  const char* text = TooltipText(id);
  return QString::fromUtf8(text ? text : "").left(kTooltipMax);
}

ContextHelpWindow::ContextHelpWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("context_help");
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

void ContextHelpWindow::ShowHelp(int id) {
  if (!isVisible()) return;
  const HelpText help = ContextHelpFor(id);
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
  NextTip();
}

void TipDialog::NextTip() {
  if (const char* text = cv::NextTip(prefs.tip)) tip_->setPlainText(QString::fromUtf8(text));
}

}  // namespace cv::desktop
