#pragma once
// The messages window, "Corvane messages": the time-stamped log of every
// message and, under it, the command console's input, whose Ctrl+Enter runs
// every command ended by ";". Its File menu runs a console script or clears
// the log. Closing it only hides it.

#include <QDialog>

#include "shell/log_buffer.h"

class QPlainTextEdit;

namespace cv::desktop {

class LogWindow final : public QDialog {
  Q_OBJECT
 public:
  explicit LogWindow(QWidget* parent = nullptr);

  // Appends a line "[hh:mm] > message\r\n".
  void AppendLine(const std::string& line);
  // Empties the log, then logs an empty message.
  void ClearLog();
  // Runs the console script the user picks.
  void LoadScript();

  QPlainTextEdit* log_field() const { return log_; }
  QPlainTextEdit* input_field() const { return input_; }
  const LogBuffer& buffer() const { return buffer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* log_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  LogBuffer buffer_;
};

}  // namespace cv::desktop
