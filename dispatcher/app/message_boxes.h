#pragma once
// The dispatcher's message boxes: every one is captioned with the program's
// title and is modal to the window that asks.

#include <QString>

class QWidget;

namespace cv {

extern const char* const kDispatcherTitle;  // "CVMeshDispatcher"

void InformBox(QWidget* parent, const QString& text);
void WarnBox(QWidget* parent, const QString& text);
// Yes and No buttons with a question icon; true for Yes.
bool AskYesNoBox(QWidget* parent, const QString& question);

}  // namespace cv
