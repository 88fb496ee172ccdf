/*
 * Lists the document's workers and edits them in place. Each button handler changes the document
 * through a cv function and then calls Fill, so the table is rebuilt from the document rather than
 * patched. The dialog holds a reference, so the document must outlive it.
 */
#include "workers_dialog.h"

#include "dispatcher/views.h"
#include "report_list.h"
#include "worker_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

CDlgWorkers::CDlgWorkers(CCVMeshDispatcherDoc& doc, QWidget* parent) : QDialog(parent), doc_(doc) {
  setWindowTitle("Workers");
  list_ = cv::MakeReportList(this, {{"Worker", 140}, {"Active", 80}});
  // Active and Delete act on one machine name, so no more than one row may be selected.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this] { OnActive(); });
  add_ = new QPushButton("&Add", this);
  active_ = new QPushButton("&Active", this);
  delete_ = new QPushButton("&Delete", this);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  // Leaves OK as the only button that Return can press, so the key never adds, switches or deletes
  // a worker.
  for (QPushButton* b : {add_, active_, delete_}) b->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, &CDlgWorkers::OnAdd);
  connect(active_, &QPushButton::clicked, this, &CDlgWorkers::OnActive);
  connect(delete_, &QPushButton::clicked, this, &CDlgWorkers::OnDelete);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {add_, active_, delete_}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  resize(340, 260);
  Fill();
}

void CDlgWorkers::Fill() {
  std::vector<std::vector<std::string>> rows;
  // The machine goes into column 0, which is where SelectedMachine reads it back.
  for (const auto& r : cv::WorkersDialogRows(doc_)) rows.push_back({r[0], r[1]});
  cv::FillReportList(list_, rows);
}

QString CDlgWorkers::SelectedMachine() const { return cv::FirstSelectedText(list_, 0); }

void CDlgWorkers::OnAdd() {
  // The worker is added only after OK; on Cancel the refill just shows the same document again.
  CDlgWorker dialog(this);
  if (dialog.exec() == QDialog::Accepted)
    cv::AddWorker(doc_, dialog.name().toStdString(), dialog.active());
  Fill();
}

void CDlgWorkers::OnActive() {
  // Without a selection nothing is looked up: "" is a machine name too.
  const QString machine = SelectedMachine();
  if (list_->selectionModel()->hasSelection()) cv::ToggleWorkerActive(doc_, machine.toStdString());
  Fill();
}

void CDlgWorkers::OnDelete() {
  const QString machine = SelectedMachine();
  // The selection is tested rather than the text, because an empty text could come from either no
  // selection or a worker with an empty name.
  if (list_->selectionModel()->hasSelection()) cv::DeleteWorker(doc_, machine.toStdString());
  Fill();
}
