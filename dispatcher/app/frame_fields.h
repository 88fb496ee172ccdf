#pragma once
// The first and last frame fields of the Range Found and Worker Properties
// dialogs: typing accepts digits only, and reading them checks that each
// holds a number and that the range is one the dispatcher accepts.

class QLineEdit;
class QWidget;

namespace cv {

// A field that takes digits only as they are typed (a value set by the
// program, such as -1 for a worker without frames, is shown as it is).
QLineEdit* MakeFrameField(QWidget* parent, int value);

// Reads both fields; on a field that holds no number, or a first frame
// (taken unsigned) above the last, says so, puts the focus back on the
// field at fault and returns false.
bool ReadFrameRange(QWidget* dialog, QLineEdit* first_field, QLineEdit* last_field, int& first,
                    int& last);

}  // namespace cv
