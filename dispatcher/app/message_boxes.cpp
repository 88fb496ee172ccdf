#include "message_boxes.h"

#include <QMessageBox>

namespace cv {

const char* const kDispatcherTitle = "CVMeshDispatcher";

void InformBox(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, kDispatcherTitle, text);
}

void WarnBox(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, kDispatcherTitle, text);
}

bool AskYesNoBox(QWidget* parent, const QString& question) {
  // Its questions ask before files are written over: Return answers No.
  return QMessageBox::question(parent, kDispatcherTitle, question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace cv
