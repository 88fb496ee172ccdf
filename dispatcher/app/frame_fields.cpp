/*
 * Builds the frame number fields and reads them back as a checked pair, telling the user what is
 * wrong and returning focus to a field.
 */
#include "frame_fields.h"

#include "dispatcher/views.h"
#include "message_boxes.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace cv {

namespace {

bool ReadFrameField(QWidget* dialog, QLineEdit* field, int& value) {
  bool ok = false;
  // An empty field fails here, and so does a number too big for int, such as 2147483648, which the
  // digits-only validator lets through.
  const int read = field->text().trimmed().toInt(&ok);
  if (!ok) {
    InformBox(dialog, "Please enter an integer.");
    field->setFocus();
    field->selectAll();
    return false;
  }
  value = read;
  return true;
}

}  // namespace

QLineEdit* MakeFrameField(QWidget* parent, int value) {
  auto* field = new QLineEdit(QString::number(value), parent);
  field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), field));
  return field;
}

bool ReadFrameRange(QWidget* dialog, QLineEdit* first_field, QLineEdit* last_field, int& first,
                    int& last) {
  int f = 0, l = 0;
  // || stops at the first bad field, so only one message appears.
  if (!ReadFrameField(dialog, first_field, f) || !ReadFrameField(dialog, last_field, l)) return false;
  if (!IsValidRange(f, l)) {
    InformBox(dialog, kInvalidRangeText);
    first_field->setFocus();
    return false;
  }
  // The caller's values change only once both checks have passed.
  first = f;
  last = l;
  return true;
}

}  // namespace cv
