/*
 * Keeps the message log twice, in a LogBuffer and in a read-only text field, and offers a console
 * input below it. AppendLine and ClearLog change both copies together. Typed commands reach
 * RunConsoleInput through the event filter on the input field, while a picked file goes to
 * RunConsoleScript.
 */
#include "log_window.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "host/host.h"
#include "shell/console.h"

namespace cv::desktop {

LogWindow::LogWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("log_window");
  setWindowTitle("Corvane messages");
  resize(560, 320);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);

  auto* menus = new QMenuBar(this);
  QMenu* file = menus->addMenu("File");
  file->addAction("Load", this, &LogWindow::LoadScript)->setObjectName("log_load");
  file->addAction("Clear", this, &LogWindow::ClearLog)->setObjectName("log_clear");
  layout->setMenuBar(menus);

  log_ = new QPlainTextEdit(this);
  log_->setObjectName("log_field");
  log_->setReadOnly(true);
  log_->setStyleSheet("QPlainTextEdit { background: rgb(197,197,197); }");
  // Stretch 1 gives the log all the extra height; the input keeps its fixed 60 pixels.
  layout->addWidget(log_, 1);

  input_ = new QPlainTextEdit(this);
  input_->setObjectName("console_input");
  input_->setPlaceholderText("Console commands, each ended by \";\" (Ctrl+Enter runs them)");
  input_->setFixedHeight(60);
  input_->installEventFilter(this);
  layout->addWidget(input_);
}

void LogWindow::AppendLine(const std::string& line) {
  // When the buffer's Append returns true the field is emptied first, so this line becomes the
  // first one shown.
  if (buffer_.Append(line)) log_->clear();
  // The buffer keeps the "\r\n" of the line; the field starts a new block.
  std::string shown = line;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  log_->appendPlainText(QString::fromUtf8(shown.c_str()));
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void LogWindow::ClearLog() {
  buffer_.Clear();
  log_->clear();
  // Comes last, so that the clearing cannot take this message's own line away.
  CVMessage("%s", "");
}

void LogWindow::LoadScript() {
  const STR_File chosen = Abre(this, 13);
  if (chosen.path && chosen.path[0]) RunConsoleScript(std::string(chosen.path).c_str());
}

bool LogWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Return is the main key and Enter the keypad's. The true result keeps the key from the field,
    // which would otherwise handle it as typing; the text stays there to be run again.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      RunConsoleInput(input_->toPlainText().toUtf8().constData());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cv::desktop
