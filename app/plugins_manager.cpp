/*
 * Lists the classes found in the plug-in libraries and lets the user scan a folder again. Browse
 * puts a chosen folder in the field and goes on to Rescan, which scans what the field holds and
 * ends in FillList. The table is built from the host's records alone, so the dialog keeps no copy
 * of them.
 */
#include "plugins_manager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <string>

#include "host/host.h"
#include "scene/plugin_host.h"

namespace cv::desktop {

PluginsManager::PluginsManager(QWidget* parent) : QDialog(parent) {
  setObjectName("plugins_manager");
  setWindowTitle("Plug-ins manager");
  resize(560, 380);
  auto* layout = new QVBoxLayout(this);

  list_ = new QTreeWidget(this);
  list_->setObjectName("plugins_list");
  list_->setRootIsDecorated(false);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setStyleSheet("QTreeWidget { background: rgb(225,225,225); gridline-color: gray; }");
  // FillList gives its strings in this order. A new column needs a header, a width, a higher loop
  // count and a string there.
  list_->setHeaderLabels({"File", "Plug-in", "Type", "Version", "Author", "Date", "ID"});
  const int widths[] = {100, 120, 70, 40, 80, 80, 40};
  for (int i = 0; i < 7; ++i) list_->setColumnWidth(i, widths[i]);
  layout->addWidget(list_, 1);

  auto* row = new QHBoxLayout;
  folder_ = new QLineEdit(QString::fromLocal8Bit(GetPluginsFolder()), this);
  folder_->setObjectName("plugins_folder");
  folder_->setMaxLength(255);
  auto* browse = new QPushButton("Browse...", this);
  auto* rescan = new QPushButton("Rescan", this);
  rescan->setObjectName("rescan");
  auto* close = new QPushButton("Close", this);
  for (QPushButton* b : {browse, rescan, close}) b->setAutoDefault(false);
  row->addWidget(folder_, 1);
  row->addWidget(browse);
  row->addWidget(rescan);
  row->addWidget(close);
  layout->addLayout(row);
  connect(browse, &QPushButton::clicked, this, &PluginsManager::Browse);
  connect(rescan, &QPushButton::clicked, this, &PluginsManager::Rescan);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  FillList();
}

void PluginsManager::FillList() {
  // clear() deletes the old items; the new ones belong to the tree they are constructed with.
  list_->clear();
  for (const PluginsListRow& r : FillPluginsList())
    new QTreeWidgetItem(list_, {QString::fromStdString(r.file), QString::fromStdString(r.plugin),
                                QString::fromStdString(r.type), QString::fromStdString(r.version),
                                QString::fromStdString(r.author), QString::fromStdString(r.date),
                                QString::fromStdString(r.id)});
}

void PluginsManager::Browse() {
  // The buffer is zeroed and the copy stops one byte short, so the text stays terminated even when
  // it is cut.
  char folder[kMaxPath] = {};
  std::strncpy(folder, folder_->text().toLocal8Bit().constData(), sizeof folder - 1);
  const std::string before = folder;
  SelectDir(nullptr, folder);
  // Choosing the folder already shown counts as cancelled too; the Rescan button scans it again.
  if (!folder[0] || before == folder) return;  // cancelled
  folder_->setText(QString::fromLocal8Bit(folder));
  Rescan();
}

bool PluginsManager::Rescan() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The named byte array keeps the characters alive during the scan; a pointer taken from a
  // temporary would dangle.
  const QByteArray folder = folder_->text().left(255).toLocal8Bit();
  const bool found = RescanPlugins(folder.constData());
  // Refilled whether or not the scan succeeded, so the table shows the records the host holds now.
  FillList();
  QApplication::restoreOverrideCursor();
  return found;
}

}  // namespace cv::desktop
