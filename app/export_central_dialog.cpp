/*
 * Shows the scene's export rows in a list with a page of settings beside it, and carries edits of
 * either back to the scene. An edit arrives as a Qt signal and goes through Change, which makes it
 * under the scene lock or refuses it; Refresh then reads the rows again and ends in ShowPage,
 * which fills the page's controls. Filling a widget emits the same signals as a user's edit, so
 * filling_ is raised meanwhile and the handlers return at once. Rows hold plain node pointers,
 * which are checked with NodeInScene before they are followed.
 */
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
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>


#include "host/scene_lock.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "host/run_guard.h"
#include "qt_host.h"
#include "scene/nodo.h"
#include "shell/main_commands.h"

namespace cv::desktop {

namespace {

// What a run forbids Export Central to change, refused (and said) through the
// run guard every window's refusal goes through.
bool RunForbidsExportChange() { return RunRefuses(Guarded::ExportCentral); }

// Name, format, path and check mark are left out, so a renamed node keeps its row. The pointers
// are compared but not followed, so a row whose node is already deleted can still be compared.
bool SameRow(const ExportRow& a, const ExportRow& b) { return a.kind == b.kind && a.node == b.node; }

// The columns other than the prefix are not edited in place.
class NoEditor final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The editable flag belongs to a whole tree item, not to one cell; a null editor is what keeps
  // these columns closed.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

}  // namespace

ExportCentralDialog::ExportCentralDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("export_central");
  setWindowTitle("Export Central");
  setModal(false);
  resize(760, 340);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  list_ = new QTreeWidget(this);
  list_->setObjectName("export_list");
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHeaderLabels({"Export", "Name/Prefix", "Format", "Path"});
  // The prefix is renamed in place: a click on a selected row's name, or F2.
  list_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // The list owns the delegate as its parent, because setItemDelegateForColumn takes no ownership.
  auto* no_editor = new NoEditor(list_);
  for (int column : {0, 2, 3}) list_->setItemDelegateForColumn(column, no_editor);
  top->addWidget(list_, 1);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("export_pages");
  pages_->setFixedWidth(210);
  // The blank page is index 0. ShowPage casts ExportPage to an index, so pages must be added in
  // the order none, emitter, mesh, texture.
  pages_->addWidget(new QWidget(pages_));
  pages_->addWidget(MakeEmitterPage());
  pages_->addWidget(MakeMeshPage());
  pages_->addWidget(MakeTexturePage());
  top->addWidget(pages_);
  layout->addLayout(top, 1);
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (filling_) return;
    const int index = list_->indexOfTopLevelItem(item);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    // A copy, because Change ends in Refresh, which replaces rows_ while this row is still needed
    // below.
    const ExportRow row = rows_[index];
    if (column == 1) {
      const QByteArray text = item->text(1).trimmed().toUtf8();
      // The node is looked up inside the change, under the lock, just before the row is used. Rows
      // without a node skip the test. Afterwards Refresh puts the stored prefix back in the cell,
      // which also undoes the typed text if a run refused the change.
      Change([&] {
        if (row.node && !NodeInScene(row.node)) return;
        SetExportPrefix(row, text.constData());
      });
      return;
    }
    if (column != 0) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    // Stays false when a run refuses the change or the node is gone; the selection is then left as
    // it was.
    bool done = false;
    Change([&] {
      if (row.node && !NodeInScene(row.node)) return;
      CheckExportRow(row, checked);
      done = true;
    });
    // A node's row shows its page for it.
    const bool node_row = row.kind == ExportRow::kEmitter || row.kind == ExportRow::kMesh;
    // Refresh may have rebuilt the list, so the old item pointer must not be used from here on.
    // The row is found again by its index, which is checked against the new count.
    if (!done || !node_row || index >= list_->topLevelItemCount()) return;
    // Clearing and selecting would each report a new selection; with the flag up the page is shown
    // just once, by the call below.
    filling_ = true;
    list_->clearSelection();
    list_->topLevelItem(index)->setSelected(true);
    filling_ = false;
    ShowPage();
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
    // "Fluid BIN" gives the object name export_fluid_bin.
    button->setObjectName(QString("export_%1").arg(QString(b.text).replace(' ', '_').toLower()));
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of them.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, action = b.action] {
      Change(action);
      emit Changed();
    });
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  auto* close = new QPushButton("CLOSE", this);
  close->setObjectName("export_close");
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  // The first fill comes last: Refresh writes to the list and, through ShowPage, to the page
  // controls, so all of them must exist.
  Refresh();
}

QWidget* ExportCentralDialog::MakeEmitterPage() {
  auto* page = new QGroupBox("Particle Files", pages_);
  page->setObjectName("export_emitter_page");
  auto* column = new QVBoxLayout(page);
  const char* const labels[] = {"BIN (cache)", "ASC", "PDC"};
  // The index k is also the FluidOutput value, so the labels must stay in that enum's order.
  for (int k = 0; k < 3; ++k) {
    auto* box = new QCheckBox(labels[k], page);
    box->setObjectName(QString("export_fluid_%1").arg(k));
    connect(box, &QCheckBox::toggled, this, [this, k](bool on) {
      if (filling_) return;
      // The box shows the first selected emitter's state, but a click sets the new state on all
      // the selected ones.
      Change([&] { SetFluidOutput(LiveSelectedNodes(), static_cast<FluidOutput>(k), on); });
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
      // The Refresh inside Change calls ShowPage again, so the Lightwave group appears or
      // disappears as soon as an LWO output is switched.
      Change([&] { SetMeshOutput(LiveSelectedNodes(), k, on); });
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
  // The run's mesh writing reads the surface: it is only changed under the
  // lock, and never while a run goes.
  connect(clear, &QPushButton::clicked, this, [this] { Change([this] { ClearSurface(LiveSelectedNodes()); }); });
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
  // The row number is the format number that SetTextureFormat receives and that ShowPage selects,
  // so the list must keep the table's order.
  for (const char* format : kTextureFormats) textures_->addItem(format);
  connect(textures_, &QListWidget::currentRowChanged, this, [this](int index) {
    if (filling_) return;
    Change([index] { SetTextureFormat(index); });
  });
  column->addWidget(textures_);
  return page;
}

// Tree items and rows_ are paired by position, and the loop stops at the shorter of the two.
// During the first Refresh both are empty and so is the result.
std::vector<ExportRow> ExportCentralDialog::SelectedRows() const {
  std::vector<ExportRow> selected;
  for (int k = 0; k < list_->topLevelItemCount() && k < static_cast<int>(rows_.size()); ++k)
    if (list_->topLevelItem(k)->isSelected()) selected.push_back(rows_[k]);
  return selected;
}

// Called inside the functions given to Change, so the test for a live node and the use of it
// happen under one lock.
std::vector<Nodo*> ExportCentralDialog::LiveSelectedNodes() const {
  std::vector<Nodo*> nodes;
  for (const ExportRow& row : SelectedRows())
    if (NodeInScene(row.node)) nodes.push_back(row.node);
  return nodes;
}

// The inner block releases the lock before Refresh, which takes it itself. A refused change is
// refreshed too, because the widget already shows the user's input: a box ticked during a run goes
// back to its stored state.
void ExportCentralDialog::Change(const std::function<void()>& change) {
  if (!RunForbidsExportChange()) {
    SceneChange lock;
    change();
  }
  Refresh();
}

void ExportCentralDialog::ShowPage() {
  const std::vector<ExportRow> selected = SelectedRows();
  page_ = PageForRows(selected);
  // A node deleted since the rows were made shows no page.
  for (const ExportRow& row : selected)
    if (row.node && !NodeInScene(row.node)) page_ = ExportPage::kNone;
  filling_ = true;
  pages_->setCurrentIndex(static_cast<int>(page_));
  pages_->setToolTip(QString());
  if (page_ == ExportPage::kEmitter) {
    // PageForRows must answer emitter or mesh only for a selection that has a row, since front()
    // needs one.
    const Nodo* first = selected.front().node;
    for (int k = 0; k < 3; ++k) fluid_boxes_[k]->setChecked(FluidOutputOf(first, static_cast<FluidOutput>(k)));
    pages_->setToolTip(QString::fromUtf8(EmitterDestination(first).c_str()));
  } else if (page_ == ExportPage::kMesh) {
    // The cast is valid for mesh nodes alone, so it relies on PageForRows choosing this page only
    // for mesh rows.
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

// The guard is asked first so that no file is chosen in vain, and again by Change, since a run may
// have started while the chooser was open. No lock is held during the choice, and the selection is
// read after it.
void ExportCentralDialog::AttachSurface() {
  if (RunForbidsExportChange()) return;
  const std::string path = ChooseFile(this, false, 8);
  if (path.empty()) return;
  Change([&] { AttachSurfaceFile(LiveSelectedNodes(), path.c_str()); });
}

void ExportCentralDialog::Refresh() {
  // Taken before rows_ is replaced, because SelectedRows matches the tree's items with the old
  // rows.
  std::vector<ExportRow> selected = SelectedRows();
  std::vector<ExportRow> rows;
  {
    SceneChange lock;  // the rows name nodes, and the output flags are updated
    rows = ExportRows();
  }
  // Items are reused only if count, order, kinds and nodes all match. Renaming one of five nodes
  // keeps the five items; deleting one gives 4 against 5 and rebuilds the list.
  bool same = rows.size() == rows_.size() && list_->topLevelItemCount() == static_cast<int>(rows.size());
  for (std::size_t k = 0; same && k < rows.size(); ++k) same = SameRow(rows[k], rows_[k]);
  filling_ = true;
  rows_ = std::move(rows);
  if (!same) list_->clear();
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    const ExportRow& row = rows_[k];
    // The object rows say what they are; node rows show their prefix.
    const QString label = row.kind == ExportRow::kDynamics ? "OBJ DYNAMICS"
                          : row.kind == ExportRow::kTexture ? "OBJ TEXTURE"
                                                            : QString();
    const QStringList texts = {label, QString::fromUtf8(row.name.c_str()), QString::fromStdString(row.format),
                               QString::fromUtf8(row.path.c_str())};
    // Constructing an item with the list as parent appends it, so item k stands for row k.
    QTreeWidgetItem* item = same ? list_->topLevelItem(static_cast<int>(k)) : new QTreeWidgetItem(list_, texts);
    if (same)
      for (int c = 0; c < texts.size(); ++c)
        if (item->text(c) != texts[c]) item->setText(c, texts[c]);
    // Flags are added and not removed; that is enough for a reused item because SameRow has
    // already matched its kind.
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsUserCheckable;
    // Every row but the texture's names a prefix.
    if (row.kind != ExportRow::kTexture) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
    if (!same) {
      bool was_selected = false;
      for (const ExportRow& s : selected) was_selected = was_selected || SameRow(s, row);
      item->setSelected(was_selected);
    }
  }
  // The object rows' names fit their column.
  if (!same) list_->resizeColumnToContents(0);
  // The flag is not a count: ShowPage raises and clears it itself, so it has to run after the
  // filling is over.
  filling_ = false;
  ShowPage();
}

}  // namespace cv::desktop
