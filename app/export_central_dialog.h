#pragma once
// "Export Central": every node with per-frame file output, its switch,
// formats, prefix and folder; ALL, NONE, Fluid BIN, Mesh BIN and Scan.

#include <QDialog>

#include <vector>

#include "shell/export_central.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace cv::desktop {

class ExportCentralDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit ExportCentralDialog(QWidget* parent = nullptr);
  // UpdateExportList.
  void Refresh();
  QTreeWidget* list() const { return list_; }

 private:
  QTreeWidget* list_ = nullptr;
  std::vector<ExportRow> rows_;
  bool filling_ = false;
};

}  // namespace cv::desktop
