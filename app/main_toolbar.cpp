/*
 * Builds the toolbar row and keeps it in step with the program's state, which lives in globals
 * such as transform_tool, flag_plane, preset, scale_scene and selnodo. Buttons change nothing
 * themselves: they emit Command with their id, and the owner acts on it and calls Sync to show the
 * result. Platform, scale and node choices are applied here first and then announced by a signal.
 * Node rows carry their node as item data, so the combo has to be refilled or trimmed as nodes
 * come and go.
 */
#include "main_toolbar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>
#include <QToolTip>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "context_help_window.h"
#include "page_button.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "host/scene_lock.h"
#include "icons.h"
#include "node_watch.h"
#include "host/numfields.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"

namespace cv::desktop {

QString ScaleText(float scale) {
  char text[32];
  // A scale of 0.5 is padded to " 0.50", hence the trim, while 0.004 falls to "%g" and stays
  // "0.004" instead of "0.00".
  std::snprintf(text, sizeof text, std::fabs(scale) >= 0.005f ? "%5.2f" : "%g", static_cast<double>(scale));
  return QString::fromLatin1(text).trimmed();
}

namespace {

// One past Qt::UserRole, the role addItem fills; NodeOfRow reads this one alone.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr const char* kCommandProperty = "command_id";
constexpr int kPlatformCombo = 1507;
constexpr int kScaleField = 5266;

// AddButton and the constructor add controls through the group's layout(), so a group must have
// its layout from the start.
QWidget* Group(QWidget* parent, const char* name) {
  auto* group = new QWidget(parent);
  group->setObjectName(name);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return group;
}

Nodo* NodeOfRow(const QComboBox* combo, int row) {
  return row < 0 ? nullptr : NodeFromData(combo->itemData(row, kNodeRole));
}

}  // namespace

MainToolbar::MainToolbar(QWidget* parent) : QWidget(parent) {
  setObjectName("main_toolbar");
  // The resting border is transparent rather than absent, so a button's content does not shift
  // when the edge appears. Hovering lights the top and left edges; pressed or checked swaps the
  // colours and looks sunken.
  setStyleSheet(
      "QToolButton { border: 1px solid transparent; }"
      "QToolButton:hover { background: rgb(210,210,210); border-color: rgb(225,225,225) rgb(127,127,127) "
      "rgb(127,127,127) rgb(225,225,225); }"
      "QToolButton:checked, QToolButton:pressed { background: rgb(175,175,175); border-color: rgb(127,127,127) "
      "rgb(225,225,225) rgb(225,225,225) rgb(127,127,127); }");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);

  QWidget* files = Group(this, "file_group");
  AddButton(files, kCmdNewProject, "New", false);
  AddButton(files, kCmdOpenProject, "Open", false);
  AddButton(files, kCmdSaveProject, "Save", false);
  AddButton(files, 5584, "SD", false);
  row->addWidget(files);

  // The scale and platform bar.
  QWidget* bar = Group(this, "scale_platform_bar");
  platform_ = new QComboBox(bar);
  platform_->setObjectName("platform_combo");
  platform_->setProperty(kCommandProperty, kPlatformCombo);
  const char* const platforms[] = {"Lightwave", "3ds max", "Softimage|XSI", "Maya (Y up)",
                                   "Maya (Z up)", "Cinema4D", "Houdini"};
  // The item data is the preset number, one more than the row: "Softimage|XSI" sits in row 2 and
  // stands for preset 3.
  for (int i = 0; i < 7; ++i) platform_->addItem(platforms[i], i + 1);
  platform_->setCurrentIndex(2);
  platform_->installEventFilter(this);
  auto* label = new QLabel(" scale ", bar);
  scale_ = new QLineEdit(bar);
  scale_->setObjectName("scale_field");
  scale_->setProperty(kCommandProperty, kScaleField);
  scale_->setFixedWidth(50);
  scale_->installEventFilter(this);
  bar->layout()->addWidget(platform_);
  bar->layout()->addWidget(label);
  bar->layout()->addWidget(scale_);
  row->addWidget(bar);
  // QComboBox emits activated for the user's choice only, so Sync can set the row without choosing
  // the platform again.
  connect(platform_, &QComboBox::activated, this, [this](int index) {
    ChoosePlatform(platform_->itemData(index).toInt());
    emit Command(0, 0);  // the viewports rebuild their projections and repaint
  });
  // Emitted on Return and also when the field loses focus, so ScaleEdited must cope with text
  // nobody changed.
  connect(scale_, &QLineEdit::editingFinished, this, &MainToolbar::ScaleEdited);

  QWidget* selection = Group(this, "selection_group");
  AddButton(selection, 191, "Loc", true);
  AddButton(selection, 186, "List", false);
  row->addWidget(selection);

  node_combo_ = new QComboBox(this);
  node_combo_->setObjectName("node_combo");
  node_combo_->setFixedWidth(150);
  node_combo_->setMaxVisibleItems(25);
  node_combo_->installEventFilter(this);
  connect(node_combo_, &QComboBox::activated, this, &MainToolbar::ChooseNode);
  // A deleted node's entry goes at once (the refill after a deletion is posted).
  connect(&NodeWatch::Of(), &NodeWatch::NodeDeleted, this, [this](Nodo* node) {
    const QSignalBlocker block(node_combo_);
    // Runs from the last row down, so a removal does not shift the rows still to be looked at.
    for (int row = node_combo_->count(); row-- > 0;)
      if (NodeOfRow(node_combo_, row) == node) node_combo_->removeItem(row);
  });
  row->addWidget(node_combo_);

  QWidget* edit = Group(this, "edit_group");
  AddButton(edit, kCmdSelectMode, "Sel", true);
  AddButton(edit, kCmdMoveMode, "Mov", true);
  AddButton(edit, kCmdRotateMode, "Rot", true);
  AddButton(edit, kCmdScaleMode, "Scl", true);
  AddButton(edit, kCmdAxisX, "X", true);
  AddButton(edit, kCmdAxisY, "Y", true);
  AddButton(edit, kCmdAxisZ, "Z", true);
  AddButton(edit, 5382, "Tree", false);
  AddButton(edit, 5429, "Exp", false);
  row->addWidget(edit);

  QWidget* help = Group(this, "help_group");
  AddButton(help, kCmdHelpMode, "?", false);
  row->addWidget(help);
  row->addStretch(1);
  // Needs every button and field above to exist already.
  Sync();
}

QToolButton* MainToolbar::AddButton(QWidget* group, int id, const QString& text, bool toggle) {
  auto* b = new QToolButton(group);
  b->setObjectName(QString("toolbar_%1").arg(id));
  b->setText(text);  // shown when there is no picture, and the tooltip without a help entry
  const QIcon picture = ToolbarIcon(id);
  if (!picture.isNull()) {
    b->setIcon(picture);
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  b->setProperty(kCommandProperty, id);
  b->setCheckable(toggle);
  b->setFixedSize(32, 30);
  b->setAutoRaise(true);
  b->installEventFilter(this);
  new ClickOnAnyRelease(b);
  group->layout()->addWidget(b);
  buttons_[id] = b;
  // By the time clicked arrives a toggle has already changed, so the state sent is the new one; a
  // plain button sends 0.
  connect(b, &QToolButton::clicked, this, [this, id, b] { emit Command(id, b->isCheckable() && b->isChecked() ? 1 : 0); });
  return b;
}

QToolButton* MainToolbar::button(int command) const {
  auto it = buttons_.find(command);
  return it == buttons_.end() ? nullptr : it->second;
}

QString MainToolbar::TooltipOf(const QWidget* control) const {
  const int id = control->property(kCommandProperty).toInt();
  // A control without the property reads as id 0 and skips the help entries; the node combo is
  // such a control and gets its fixed name below.
  const QString help = id ? TooltipFor(id) : QString();
  if (!help.isEmpty()) return help;
  if (control == node_combo_) return "Scene nodes";
  if (control == platform_) return "Platform";
  if (control == scale_) return "Scene scale";
  if (const auto* b = qobject_cast<const QToolButton*>(control)) return b->text();
  return {};
}

bool MainToolbar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const QString tip = widget ? TooltipOf(widget) : QString();
    if (!tip.isEmpty()) QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, widget);
    // Consumed even when the tip is empty, so Qt's own tooltip handling does not run for these
    // controls.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Safe to call after any command, since setChecked does not raise clicked and so sends no Command
// back. A flag_plane of 5, for example, checks X and Z and leaves Y off.
void MainToolbar::Sync() {
  auto set = [this](int id, bool on) {
    if (QToolButton* b = button(id)) b->setChecked(on);
  };
  set(kCmdSelectMode, transform_tool == kToolSelect);
  set(kCmdMoveMode, transform_tool == kToolMove);
  set(kCmdRotateMode, transform_tool == kToolRotate);
  set(kCmdScaleMode, transform_tool == kToolScale);
  // The axis toggles follow the constraint (4 or any other value: none).
  const int plane = flag_plane;
  set(kCmdAxisX, plane == 0 || plane == 3 || plane == 5);
  set(kCmdAxisY, plane == 1 || plane == 3 || plane == 6);
  set(kCmdAxisZ, plane == 2 || plane == 5 || plane == 6);
  set(191, local_axes);
  // Looks the preset up by item data, so preset 3 gives row 2. A preset without a row gives -1 and
  // leaves the combo as it is.
  const int p = platform_->findData(preset);
  if (p >= 0 && p != platform_->currentIndex()) platform_->setCurrentIndex(p);
  // The field is rewritten only when it shows another scale.
  if (!scale_->hasFocus() && std::strtof(scale_->text().toLatin1().constData(), nullptr) != scale_scene)
    scale_->setText(ScaleText(scale_scene));
  node_combo_->setEnabled(!selection_locked);
}

// With a scale of 1.2345 the field shows "1.23", and leaving it unchanged returns at the first
// test. Other text has to pass ParseNumber and then SetSceneScale; failing either puts the kept
// scale back in the field.
void MainToolbar::ScaleEdited() {
  // The field shows the scale rounded: Return on what it shows (or leaving
  // it) is no new scale, which would rescale every object to the rounding.
  if (scale_->text().trimmed() == ScaleText(scale_scene)) return;
  const QByteArray text = scale_->text().trimmed().toLatin1();
  double typed = 0;
  if (!ParseNumber(text.constData(), &typed)) {
    // No number: the scale kept is shown again.
    CVMessage("\\W\"%s\" is not a number; the value stays", text.constData());
    scale_->setText(ScaleText(scale_scene));
    return;
  }
  // Compared at the end, so that setting the scale it already has emits no Command.
  const float old = scale_scene;
  bool taken;
  {
    // The inner block ends the change before Command is emitted and the views are asked to
    // repaint.
    SceneChange change;  // every object is scaled
    taken = SetSceneScale(static_cast<float>(typed));
  }
  // A scale refused leaves the one kept in the field.
  if (!taken) {
    scale_->setText(ScaleText(scale_scene));
  }
  if (scale_scene != old) emit Command(0, 0);
}

void MainToolbar::RefreshNodeCombo() {
  const QSignalBlocker block(node_combo_);
  node_combo_->clear();
  // A pick in a view changes the selection on the view's thread.
  SceneReading reading;
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next())
    node_combo_->addItem(QString::fromUtf8(it.current->name), NodeData(it.current));
  // addItem stored the node under Qt::UserRole; this copies it to kNodeRole, without which
  // NodeOfRow would find no node in any row.
  for (int row = 0; row < node_combo_->count(); ++row)
    node_combo_->setItemData(row, node_combo_->itemData(row), kNodeRole);
  // Still under the scene reading, since it reads selnodo and the node's name.
  ShowNodeInCombo(selnodo);
}

void MainToolbar::ShowNodeInCombo(const Nodo* node) {
  const QSignalBlocker block(node_combo_);
  // Stays -1 for a node without a row; if that node is the selected one, the combo then shows
  // nothing.
  int found = -1;
  for (int row = 0; row < node_combo_->count() && found < 0; ++row)
    if (NodeOfRow(node_combo_, row) == node) found = row;
  if (found >= 0 && node) node_combo_->setItemText(found, QString::fromUtf8(node->name));
  // The combo shows the selected node; another node's row is only renamed.
  if (!node)
    node_combo_->setCurrentIndex(-1);
  else if (node == selnodo)
    node_combo_->setCurrentIndex(found);
}

void MainToolbar::ChooseNode(int row) {
  Nodo* node = NodeOfRow(node_combo_, row);
  if (!node) return;
  // Held to the end of the method, so the slots of NodeChosen run within the same change.
  SceneChange change;
  // Waiting for the scene answers other threads' requests: one may have
  // deleted the node (its entry goes with it). The combo shows the
  // selection again.
  if (!NodeInScene(node)) {
    ShowNodeInCombo(selnodo);
    return;
  }
  // The chosen node becomes the only selected node.
  if (selnodo && selnodo != node) selnodo->Notify(NM_DESELECTED, nullptr);
  ClearSelection();
  selnodo = node;
  node->AddToSelection(false);
  // Has to follow the new selection, so it comes after selnodo and the selection list are set.
  cv::KindsFollowSelection();
  node->SetParameterBlock();
  emit NodeChosen(node);
}

void SetFlatGreyLook(QWidget* window) {
  QPalette p = window->palette();
  const QColor face(197, 197, 197), field(225, 225, 225);
  p.setColor(QPalette::Window, face);
  p.setColor(QPalette::Button, face);
  p.setColor(QPalette::Base, field);
  p.setColor(QPalette::AlternateBase, field);
  p.setColor(QPalette::Light, field);
  p.setColor(QPalette::Dark, QColor(127, 127, 127));
  window->setPalette(p);
  // Without it a child widget would not paint the palette's Window colour itself.
  window->setAutoFillBackground(true);
}

}  // namespace cv::desktop
