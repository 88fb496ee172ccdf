/*
 * Copies the notification settings from the global sim_options into a form when built, and writes
 * them back in accept(). In between, edits live only in the widgets, so a dialog already built
 * does not follow later changes to sim_options.
 */
#include "notify_options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "scene/simulation_options.h"

namespace cv::desktop {

namespace {
// A whole number not below 0; `keep` when the text is none.
int32_t Unsigned(const QLineEdit* field, int32_t keep) {
  bool ok = false;
  // Parsed as 64 bits so that large input clamps instead of failing: "3000000000" gives 2147483647
  // and "-5" gives 0, while "12.5" or an empty field returns `keep`.
  const long long v = field->text().trimmed().toLongLong(&ok);
  if (!ok) return keep;
  return static_cast<int32_t>(std::clamp<long long>(v, 0, INT32_MAX));
}
// Taking the array by reference keeps its size, so sizeof is 256 and not a pointer's; longer text
// is cut to 255 bytes plus the terminator.
void Store(char (&target)[256], const QLineEdit* field) {
  std::snprintf(target, sizeof target, "%s", field->text().toUtf8().constData());
}
}  // namespace

NotifyOptionsDialog::NotifyOptionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("notify_options");
  setWindowTitle("Notify options");
  auto* form = new QFormLayout(this);
  host_ = new QLineEdit(QString::fromUtf8(sim_options.notify_host), this);
  form->addRow("Hostname:", host_);
  server_ = new QLineEdit(QString::fromUtf8(sim_options.smtp_server), this);
  form->addRow("SMTP server:", server_);
  address_ = new QLineEdit(QString::fromUtf8(sim_options.mail_address), this);
  form->addRow("Mail address:", address_);
  attach_ = new QCheckBox("Attach screenshot", this);
  attach_->setChecked(sim_options.attach_screenshot);
  form->addRow(attach_);
  every_ = new QLineEdit(QString::number(sim_options.notify_every), this);
  form->addRow("Frame step:", every_);
  quality_ = new QLineEdit(QString::number(sim_options.snapshot_quality), this);
  form->addRow("Quality (1-100):", quality_);
  for (QLineEdit* field : {host_, server_, address_}) field->setMaxLength(255);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // QDialog::accept is virtual, so OK reaches the override below that stores the fields.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

void NotifyOptionsDialog::accept() {
  Store(sim_options.notify_host, host_);
  Store(sim_options.smtp_server, server_);
  Store(sim_options.mail_address, address_);
  sim_options.attach_screenshot = attach_->isChecked();
  // The current value is the fallback: unreadable text leaves this option alone and the rest are
  // still stored.
  sim_options.notify_every = Unsigned(every_, sim_options.notify_every);
  sim_options.snapshot_quality = Unsigned(quality_, sim_options.snapshot_quality);
  QDialog::accept();
}

}  // namespace cv::desktop
