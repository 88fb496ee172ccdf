#include "export_central_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace cv::desktop {

ExportCentralDialog::ExportCentralDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("export_central");
  setWindowTitle("Export Central");
  resize(560, 320);
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName("export_list");
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({"Export", "Name/Prefix", "Format", "Path"});
  layout->addWidget(list_, 1);
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (filling_ || column != 0) return;
    const int index = list_->indexOfTopLevelItem(item);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    CheckExportRow(rows_[index], item->checkState(0) == Qt::Checked);
    Refresh();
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

void ExportCentralDialog::Refresh() {
  filling_ = true;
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
  }
  filling_ = false;
}

}  // namespace cv::desktop
