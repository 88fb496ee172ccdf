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
  return QMessageBox::question(parent, kDispatcherTitle, question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

}  // namespace cv
