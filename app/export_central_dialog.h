#pragma once
// "Export Central": every node with per-frame file output, its switch,
// formats, prefix and folder; ALL, NONE, Fluid BIN, Mesh BIN and Scan. The
// page beside the list edits the selected rows: the particle files of
// emitters, the files and the Lightwave surface of meshes, or the format of
// the object textures.

#include <QDialog>

#include <vector>

#include "shell/export_central.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QStackedWidget;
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
  // The page shown for the selection (ExportPage order: none, emitter, mesh, texture).
  QStackedWidget* pages() const { return pages_; }
  ExportPage page() const { return page_; }
  QCheckBox* fluid_box(FluidOutput which) const { return fluid_boxes_[static_cast<int>(which)]; }
  QCheckBox* mesh_box(int which) const { return mesh_boxes_[which]; }
  QGroupBox* lightwave_group() const { return lightwave_; }
  QLineEdit* surface_field() const { return surface_; }
  QListWidget* texture_list() const { return textures_; }

 private:
  QWidget* MakeEmitterPage();
  QWidget* MakeMeshPage();
  QWidget* MakeTexturePage();
  // The rows selected in the list, and their nodes.
  std::vector<ExportRow> SelectedRows() const;
  std::vector<Nodo*> SelectedNodes() const;
  // Shows the page for the selection with the first selected row's values.
  void ShowPage();
  void AttachSurface();

  QTreeWidget* list_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QCheckBox* fluid_boxes_[3] = {};
  QCheckBox* mesh_boxes_[4] = {};
  QGroupBox* lightwave_ = nullptr;
  QLineEdit* surface_ = nullptr;
  QListWidget* textures_ = nullptr;
  std::vector<ExportRow> rows_;
  ExportPage page_ = ExportPage::kNone;
  bool filling_ = false;
};

}  // namespace cv::desktop
