#include "export_central_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

#include "meshing/malla.h"
#include "objects/body.h"
#include "qt_host.h"

namespace cv::desktop {

ExportCentralDialog::ExportCentralDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("export_central");
  setWindowTitle("Export Central");
  resize(760, 340);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  list_ = new QTreeWidget(this);
  list_->setObjectName("export_list");
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHeaderLabels({"Export", "Name/Prefix", "Format", "Path"});
  top->addWidget(list_, 1);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("export_pages");
  pages_->setFixedWidth(210);
  pages_->addWidget(new QWidget(pages_));
  pages_->addWidget(MakeEmitterPage());
  pages_->addWidget(MakeMeshPage());
  pages_->addWidget(MakeTexturePage());
  top->addWidget(pages_);
  layout->addLayout(top, 1);
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (filling_ || column != 0) return;
    const int index = list_->indexOfTopLevelItem(item);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    CheckExportRow(rows_[index], item->checkState(0) == Qt::Checked);
    // A node's row shows its page for it.
    const bool node_row = rows_[index].kind == ExportRow::kEmitter || rows_[index].kind == ExportRow::kMesh;
    filling_ = true;
    if (node_row) {
      list_->clearSelection();
      item->setSelected(true);
    }
    filling_ = false;
    Refresh();
  });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!filling_) ShowPage();
  });

  auto* buttons = new QHBoxLayout;
  struct Button {
    const char* text;
    void (*action)();
  };
  static const Button kButtons[] = {
      {"Scan", [] { ScanExports(); }},          {"ALL", [] { SetAllExports(true); }},
      {"NONE", [] { SetAllExports(false); }},   {"Fluid BIN", [] { ToggleFluidBin(); }},
      {"Mesh BIN", [] { ToggleMeshBin(); }},
  };
  for (const Button& b : kButtons) {
    auto* button = new QPushButton(b.text, this);
    button->setObjectName(QString("export_%1").arg(QString(b.text).replace(' ', '_').toLower()));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, action = b.action] {
      action();
      Refresh();
    });
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  auto* close = new QPushButton("CLOSE", this);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  Refresh();
}

QWidget* ExportCentralDialog::MakeEmitterPage() {
  auto* page = new QGroupBox("Particle Files", pages_);
  page->setObjectName("export_emitter_page");
  auto* column = new QVBoxLayout(page);
  const char* const labels[] = {"BIN (cache)", "ASC", "PDC"};
  for (int k = 0; k < 3; ++k) {
    auto* box = new QCheckBox(labels[k], page);
    box->setObjectName(QString("export_fluid_%1").arg(k));
    connect(box, &QCheckBox::toggled, this, [this, k](bool on) {
      if (filling_) return;
      SetFluidOutput(SelectedNodes(), static_cast<FluidOutput>(k), on);
      Refresh();
    });
    fluid_boxes_[k] = box;
    column->addWidget(box);
  }
  column->addStretch(1);
  return page;
}

QWidget* ExportCentralDialog::MakeMeshPage() {
  auto* page = new QGroupBox("Mesh Files", pages_);
  page->setObjectName("export_mesh_page");
  auto* column = new QVBoxLayout(page);
  // In the order of the mesh's output switches.
  const char* const labels[] = {"LWO (old)", "LWO (LW7)", "BIN (cache)", "OBJ"};
  for (int k = 0; k < 4; ++k) {
    auto* box = new QCheckBox(labels[k], page);
    box->setObjectName(QString("export_mesh_%1").arg(k));
    connect(box, &QCheckBox::toggled, this, [this, k](bool on) {
      if (filling_) return;
      SetMeshOutput(SelectedNodes(), k, on);
      Refresh();
    });
    mesh_boxes_[k] = box;
    column->addWidget(box);
  }
  lightwave_ = new QGroupBox("Lightwave", page);
  lightwave_->setObjectName("export_lightwave");
  auto* group = new QVBoxLayout(lightwave_);
  group->addWidget(new QLabel("Attach SRF file:", lightwave_));
  auto* row = new QHBoxLayout;
  surface_ = new QLineEdit(lightwave_);
  surface_->setObjectName("export_surface");
  surface_->setReadOnly(true);
  auto* browse = new QPushButton("...", lightwave_);
  browse->setObjectName("export_surface_browse");
  browse->setAutoDefault(false);
  browse->setFixedWidth(30);
  connect(browse, &QPushButton::clicked, this, &ExportCentralDialog::AttachSurface);
  row->addWidget(surface_, 1);
  row->addWidget(browse);
  group->addLayout(row);
  auto* clear = new QPushButton("Clear surface", lightwave_);
  clear->setObjectName("export_surface_clear");
  clear->setAutoDefault(false);
  connect(clear, &QPushButton::clicked, this, [this] {
    ClearSurface(SelectedNodes());
    ShowPage();
  });
  group->addWidget(clear);
  column->addWidget(lightwave_);
  column->addStretch(1);
  return page;
}

QWidget* ExportCentralDialog::MakeTexturePage() {
  auto* page = new QGroupBox("Texture", pages_);
  page->setObjectName("export_texture_page");
  auto* column = new QVBoxLayout(page);
  textures_ = new QListWidget(page);
  textures_->setObjectName("export_texture_formats");
  for (const char* format : kTextureFormats) textures_->addItem(format);
  connect(textures_, &QListWidget::currentRowChanged, this, [this](int index) {
    if (filling_) return;
    SetTextureFormat(index);
    Refresh();
  });
  column->addWidget(textures_);
  return page;
}

std::vector<ExportRow> ExportCentralDialog::SelectedRows() const {
  std::vector<ExportRow> selected;
  for (int k = 0; k < list_->topLevelItemCount() && k < static_cast<int>(rows_.size()); ++k)
    if (list_->topLevelItem(k)->isSelected()) selected.push_back(rows_[k]);
  return selected;
}

std::vector<Nodo*> ExportCentralDialog::SelectedNodes() const {
  std::vector<Nodo*> nodes;
  for (const ExportRow& row : SelectedRows())
    if (row.node) nodes.push_back(row.node);
  return nodes;
}

void ExportCentralDialog::ShowPage() {
  const std::vector<ExportRow> selected = SelectedRows();
  page_ = PageForRows(selected);
  filling_ = true;
  pages_->setCurrentIndex(static_cast<int>(page_));
  pages_->setToolTip(QString());
  if (page_ == ExportPage::kEmitter) {
    const Nodo* first = selected.front().node;
    for (int k = 0; k < 3; ++k) fluid_boxes_[k]->setChecked(FluidOutputOf(first, static_cast<FluidOutput>(k)));
    pages_->setToolTip(QString::fromUtf8(EmitterDestination(first).c_str()));
  } else if (page_ == ExportPage::kMesh) {
    const Malla* first = static_cast<const Malla*>(selected.front().node);
    for (int k = 0; k < 4; ++k) mesh_boxes_[k]->setChecked(first->outputs[k] != 0);
    lightwave_->setVisible(first->outputs[OUT_LWOB] || first->outputs[OUT_LWO2]);
    surface_->setText(first->use_surface_file && first->surface_path[0] ? QString::fromUtf8(first->surface_path)
                                                                         : QString("(default)"));
  } else if (page_ == ExportPage::kTexture) {
    textures_->setCurrentRow(texture_format);
  }
  filling_ = false;
}

void ExportCentralDialog::AttachSurface() {
  const std::string path = ChooseFile(this, false, 8);
  if (path.empty()) return;
  AttachSurfaceFile(SelectedNodes(), path.c_str());
  ShowPage();
}

void ExportCentralDialog::Refresh() {
  filling_ = true;
  std::set<int> selected;
  for (int k = 0; k < list_->topLevelItemCount(); ++k)
    if (list_->topLevelItem(k)->isSelected()) selected.insert(k);
  rows_ = ExportRows();
  list_->clear();
  for (const ExportRow& row : rows_) {
    // The object rows say what they are; node rows show their prefix.
    const QString label = row.kind == ExportRow::kDynamics ? "OBJ DYNAMICS"
                          : row.kind == ExportRow::kTexture ? "OBJ TEXTURE"
                                                            : QString();
    auto* item = new QTreeWidgetItem(list_, {label, QString::fromUtf8(row.name.c_str()),
                                             QString::fromStdString(row.format), QString::fromUtf8(row.path.c_str())});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
    item->setSelected(selected.count(list_->topLevelItemCount() - 1) > 0);
  }
  filling_ = false;
  ShowPage();
}

}  // namespace cv::desktop
