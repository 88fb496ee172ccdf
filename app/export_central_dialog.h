#pragma once
// "Export Central": every node with per-frame file output, its switch,
// formats, prefix and folder; ALL, NONE, Fluid BIN, Mesh BIN and Scan. The
// page beside the list edits the selected rows: the particle files of
// emitters, the files and the Lightwave surface of meshes, or the format of
// the object textures. The dialog is modeless: its rows follow the scene
// (Refresh after nodes are added, deleted or renamed), every change it makes
// is made under the scene's change lock and refused while a run goes.

#include <QDialog>

#include <functional>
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
  // UpdateExportList: rows that still stand for the same node are updated
  // in place (an open rename stays open), the selection follows its nodes.
  void Refresh();

 signals:
  // Something the timeline shows may have changed (Scan).
  void Changed();

 public:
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
  // The rows selected in the list.
  std::vector<ExportRow> SelectedRows() const;
  // Shows the page for the selection with the first selected row's values.
  void ShowPage();
  void AttachSurface();
  // Runs a change of the scene: refused while a run goes, else under the
  // change lock; the rows are refreshed either way.
  void Change(const std::function<void()>& change);
  // The node rows' nodes, dropping any no longer in the scene.
  std::vector<Nodo*> LiveSelectedNodes() const;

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
