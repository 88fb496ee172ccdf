/*
 * Shows the document's workers as a table and turns a double click into a call of on_edit_worker
 * with the row's task id text. Fill rebuilds all rows from the document, so the table keeps no
 * worker data of its own.
 */
#include "worker_list_view.h"

#include "dispatcher/views.h"
#include "report_list.h"

#include <algorithm>

namespace {
// Counted from 0, so 7 is the eighth column; it has to follow any reordering of the titles below.
const int kTidColumn = 7;
}

CCVMeshDispatcherView::CCVMeshDispatcherView(QWidget* parent) : QTableWidget(parent) {
  cv::SetUpReportList(this, {{"Worker", 100},
                             {"Active", 50},
                             {"Status", 90},
                             {"Frames", 80},
                             {"Range", 80},
                             {"Scene", 250},
                             {"Corvane Path", 250},
                             {"TID", 40}});
  // Task ids start from a random base of up to ten digits: the column fits
  // the widest.
  setColumnWidth(kTidColumn, std::max(40, fontMetrics().horizontalAdvance("2147483647") + 12));
  connect(this, &QTableWidget::cellDoubleClicked, this, [this] { OnDblClk(); });
}

void CCVMeshDispatcherView::Fill(CCVMeshDispatcherDoc& doc) {
  std::vector<std::vector<std::string>> rows;
  for (const cv::WorkerRow& r : cv::FillWorkerList(doc)) rows.emplace_back(r.begin(), r.end());
  cv::FillReportList(this, rows);
}

void CCVMeshDispatcherView::OnDblClk() {
  const QString tid = cv::FirstSelectedText(this, kTidColumn);
  // Calling an empty std::function throws, so an unset handler is tested for first.
  if (!tid.isEmpty() && on_edit_worker) on_edit_worker(tid);
}
