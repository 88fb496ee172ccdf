/*
 * Sets up tables as read-only reports, fills them from rows of texts and reads a selected text
 * back. SetUpReportList has to come before FillReportList, which drops texts beyond the columns
 * set there.
 */
#include "report_list.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>

#include <algorithm>

namespace cv {

void SetUpReportList(QTableWidget* list, const ReportColumns& columns) {
  // The count comes first because titles and widths take effect only on columns that exist.
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList titles;
  for (const auto& c : columns) titles << c.first;
  list->setHorizontalHeaderLabels(titles);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) list->setColumnWidth(i, columns[i].second);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setHighlightSections(false);
  list->verticalHeader()->hide();
  list->setShowGrid(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setWordWrap(false);
}

QTableWidget* MakeReportList(QWidget* parent, const ReportColumns& columns) {
  auto* list = new QTableWidget(parent);
  SetUpReportList(list, columns);
  return list;
}

void FillReportList(QTableWidget* list, const std::vector<std::vector<std::string>>& rows) {
  list->clearContents();
  list->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // Rows may differ in length: with 2 columns, a row of 3 texts shows its first 2, and a row of
    // 1 leaves the second cell without an item.
    for (int c = 0; c < static_cast<int>(rows[r].size()) && c < list->columnCount(); ++c)
      list->setItem(r, c, new QTableWidgetItem(QString::fromStdString(rows[r][c])));
    list->setRowHeight(r, list->fontMetrics().height() + 6);
  }
}

QString FirstSelectedText(const QTableWidget* list, int column) {
  const QModelIndexList selected = list->selectionModel()->selectedRows();
  if (selected.isEmpty()) return {};
  int row = selected.front().row();
  // Qt promises no order for the selected rows, so the topmost is searched for: 4 and 2 give 2.
  for (const QModelIndex& i : selected) row = std::min(row, i.row());
  const QTableWidgetItem* item = list->item(row, column);
  return item ? item->text() : QString();
}

}  // namespace cv
