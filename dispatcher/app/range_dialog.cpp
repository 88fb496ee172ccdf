/*
 * Puts two numbers into editable fields and gives back the pair read from them on OK. The
 * constructor stores the numbers and seeds the fields with the same values; accept hands both to
 * ReadFrameRange, which decides whether the dialog may close.
 */
#include "range_dialog.h"

#include "frame_fields.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDlgRange::CDlgRange(int first, int last, QWidget* parent)
    : QDialog(parent), first_(first), last_(last) {
  setWindowTitle("Range Found");
  auto* text = new QLabel(
      "The following range have been found in the particles folder. You can agree with it or you "
      "can change it.",
      this);
  text->setWordWrap(true);
  first_field_ = cv::MakeFrameField(this, first);
  last_field_ = cv::MakeFrameField(this, last);
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel("Range (min/max):", this));
  range->addWidget(first_field_);
  range->addWidget(last_field_);
  // OK only: Escape still closes the dialog without OK.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDlgRange::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(range);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

void CDlgRange::accept() {
  // Only the base accept ends the dialog with the Accepted result, so returning before it leaves
  // the window up for another try.
  if (!cv::ReadFrameRange(this, first_field_, last_field_, first_, last_)) return;
  QDialog::accept();
}
