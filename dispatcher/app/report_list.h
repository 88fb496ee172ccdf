#pragma once
// The report lists of the dispatcher: a grid of read-only rows, selected
// whole, with fixed column titles and widths.

#include <QString>

#include <string>
#include <utility>
#include <vector>

class QTableWidget;
class QWidget;

namespace cv {

using ReportColumns = std::vector<std::pair<const char*, int>>;  // title, width in pixels
void SetUpReportList(QTableWidget* list, const ReportColumns& columns);
QTableWidget* MakeReportList(QWidget* parent, const ReportColumns& columns);
// Deletes every row, then shows `rows` in order.
void FillReportList(QTableWidget* list, const std::vector<std::vector<std::string>>& rows);
// The text in `column` of the first selected row; empty without a selection.
QString FirstSelectedText(const QTableWidget* list, int column);

}  // namespace cv
