/*
 * Draws a parameter block's rows and passes mouse, wheel and key input on to the block. A click on
 * a value asks the block what to do, which may open the edit box or the drop-down list over the
 * row; CommitEditor later hands typed text back. The two editor widgets are made once and reused,
 * and edit_index_ and choice_index_ tell which row each serves, -1 meaning closed. Each panel
 * enters itself in a set of live panels, through which the free functions find a block's panel.
 * The host functions at the end carry calls from other threads to the GUI thread.
 */
#include "param_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QHelpEvent>

#include <string>
#include <unordered_set>
#include <vector>

#include "context_help_window.h"
#include "envelope_editor.h"
#include "host/scene_lock.h"
#include "number_field.h"
#include "qt_host.h"
#include "scene/anifloat.h"
#include "scene/paramblock.h"
#include "scene/timeline.h"
#include "window_handles.h"

namespace cv::desktop {

namespace {

// Panels add themselves in the constructor and leave in the destructor, so a pointer found here is
// a live one. The set has no lock: use it on the GUI thread.
std::unordered_set<ParamPanel*>& LivePanels() {
  static std::unordered_set<ParamPanel*> panels;
  return panels;
}

// The QPointer turns null when the parking widget is destroyed, so no new panel gets a dead
// parent.
QPointer<QWidget>& Parking() {
  static QPointer<QWidget> parking;
  return parking;
}

// Splits 0xRRGGBB: 0x0080FF gives red 0, green 128, blue 255.
QColor ColorOf(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

const QColor kGrid(160, 160, 160);

}  // namespace

ParamPanel* ParamPanelOf(const ParamBlock* block) {
  if (!block) return nullptr;
  for (ParamPanel* p : LivePanels())
    if (p->block() == block) return p;
  return nullptr;
}

// Starts at the widget itself and climbs its parents, so the panel, its edit box and anything
// deeper give the same answer.
ParamPanel* ParamPanelHolding(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* panel = qobject_cast<ParamPanel*>(w)) return panel;
  return nullptr;
}

bool ParamPanel::ShowRowHelp(const QPoint* global) const {
  const int row = global ? RowAt(mapFromGlobal(*global)) : selected_;
  // The selected row is checked too: it is -1 without a selection, and the block may have lost
  // rows since it was set.
  if (row < 0 || row >= Rows()) return false;
  const ParamItem& item = *block_->items[row];
  ShowParameterHelp(item.id, block_->topic.c_str(), item.label);
  return true;
}

void SetParamPanelParking(QWidget* parking) { Parking() = parking; }
QWidget* ParamPanelParking() { return Parking(); }

ParamPanel::ParamPanel(ParamBlock* block, QWidget* parent) : QWidget(parent), block_(block) {
  setObjectName("param_panel");
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(false);
  QFont f = font();
  f.setPointSizeF(8.0);
  setFont(f);
  LivePanels().insert(this);
  Rebuild();
}

ParamPanel::~ParamPanel() {
  committing_ = true;  // an editor losing the focus now applies nothing
  LivePanels().erase(this);
  // The block's handles are cleared only where they still name this panel; a handle to another
  // widget is kept. The block must still be alive here.
  if (block_->list == static_cast<HWND>(this)) block_->list = nullptr;
  if (block_->page == static_cast<HWND>(this)) block_->page = nullptr;
  // The buttons are children and die with the panel, so the items must let go of them.
  for (auto& item : block_->items) item->button = nullptr;
  if (CurrentParamEditor().block == block_) CloseParamEditor();
}

int ParamPanel::Rows() const { return static_cast<int>(block_->items.size()); }

QRect ParamPanel::RowRect(int index) const { return QRect(0, index * kRowHeight, width(), kRowHeight); }

QRect ParamPanel::LabelRect(int index) const { return QRect(0, index * kRowHeight, kLabelWidth, kRowHeight); }

QRect ParamPanel::ValueRect(int index) const {
  // At least one pixel wide, even when the panel is narrower than the label column.
  return QRect(kLabelWidth, index * kRowHeight, std::max(1, width() - kLabelWidth), kRowHeight);
}

int ParamPanel::RowAt(const QPoint& pos) const {
  // Negative positions are turned away before the division, which rounds toward zero: y = -5 would
  // otherwise give row 0. Inside, y = 35 gives 35 / 16 = row 2.
  if (pos.y() < 0 || pos.x() < 0 || pos.x() >= width()) return -1;
  const int row = pos.y() / kRowHeight;
  return row < Rows() ? row : -1;
}

QLineEdit* ParamPanel::editor() const { return edit_index_ >= 0 ? editor_ : nullptr; }
QComboBox* ParamPanel::choices() const { return choice_index_ >= 0 ? choices_ : nullptr; }
QPushButton* ParamPanel::button(int index) const {
  return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index] : nullptr;
}

QSize ParamPanel::sizeHint() const { return QSize(190, Rows() * kRowHeight + 5); }

void ParamPanel::Rebuild() {
  // Open editors are closed first, since they are tied to a row number that may mean another item
  // after the rebuild.
  CloseEditors();
  for (QPushButton* b : buttons_) delete b;
  buttons_.assign(Rows(), nullptr);
  for (int i = 0; i < Rows(); ++i) {
    ParamItem& item = *block_->items[i];
    if (item.type != PIT_BUTTON && item.type != PIT_SUBOBJECT) continue;
    auto* b = new QPushButton(QString::fromUtf8(item.label), this);
    b->setObjectName(QString("param_button_%1").arg(item.id));
    b->setFont(QApplication::font());
    b->setCheckable(item.type == PIT_SUBOBJECT);
    b->setFocusPolicy(Qt::NoFocus);
    // The handler keeps the item's id, not its row, and looks the row up when pressed; an item
    // that is gone by then gives -1 and nothing happens.
    connect(b, &QPushButton::clicked, this, [this, id = item.id] {
      // Sub-object buttons show the state the callback leaves, not Qt's toggle.
      const int index = QuietRow(id);
      if (index < 0) return;
      block_->PressButton(index);
      RefreshRow(index);
    });
    item.button = b;
    buttons_[i] = b;
  }
  PlaceButtons();
  for (int i = 0; i < Rows(); ++i) RefreshRow(i);
  updateGeometry();
  // The minimum follows the row count, so that a layout cannot cut rows off: 10 rows need 10 * 16
  // + 5 = 165 pixels.
  setMinimumHeight(sizeHint().height());
  update();
}

// With equal ids, the first row wins.
int ParamPanel::QuietRow(int id) const {
  for (int i = 0; i < Rows(); ++i)
    if (block_->items[i]->id == id) return i;
  return -1;
}

void ParamPanel::PlaceButtons() {
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
    if (buttons_[i]) {
      const QRect r = RowRect(i);
      // Leaves 90 pixels free at the right but keeps the button at least 100 wide: a 300 pixel
      // panel gives 210, a 190 pixel one gives 100.
      buttons_[i]->setGeometry(r.x(), r.y(), std::max(100, r.width() - 90), r.height());
    }
}

void ParamPanel::RefreshRow(int index) {
  if (index < 0 || index >= Rows()) return;
  if (QPushButton* b = button(index)) {
    const ParamItem& item = *block_->items[index];
    b->setText(QString::fromUtf8(item.label));
    b->setEnabled(item.enabled && block_->callback);
    // The check mark is read from the item's 32-bit variable; without a variable it is off.
    if (item.type == PIT_SUBOBJECT) b->setChecked(item.value && *static_cast<const int32_t*>(item.value) != 0);
  }
  update(RowRect(index));
}

bool ParamPanel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = RowAt(help->pos());
    // The item's help, else its label (the label column cuts long ones).
    QString tip;
    if (row >= 0) {
      const ParamItem& item = *block_->items[row];
      tip = ParameterTooltip(item.id, block_->topic.c_str(), item.label);
    }
    // No row also leaves the tip empty, so RowRect below gets a real row. Given that rectangle, Qt
    // hides the tip once the mouse leaves the row.
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, this, RowRect(row));
    return true;
  }
  return QWidget::event(event);
}

void ParamPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceButtons();
  // The value column takes the width that the label column leaves, so an open editor is fitted
  // again on each resize.
  if (editor_ && edit_index_ >= 0) editor_->setGeometry(ValueRect(edit_index_));
  if (choices_ && choice_index_ >= 0) choices_->setGeometry(ValueRect(choice_index_));
}

void ParamPanel::paintEvent(QPaintEvent*) {
  // The values are the nodes' own fields, which the simulation thread and
  // the mesh builds change: read under the scene lock, painted from a copy.
  // Read before painting begins, rows counted under the lock: the wait for
  // it serves other threads' requests, which may rebind or repaint the panel.
  std::vector<ParamRowStyle> styles;
  std::vector<std::string> texts;
  {
    SceneReading reading;
    styles.resize(static_cast<std::size_t>(Rows()));
    texts.resize(styles.size());
    for (int i = 0; i < Rows(); ++i) {
      styles[i] = block_->RowStyle(i);
      // Rows covered by a button, the edit box or the list draw no value, so their text is not
      // fetched.
      if (!styles[i].button_row && i != edit_index_ && i != choice_index_) texts[i] = block_->ValueText(i);
    }
  }
  QPainter p(this);
  p.fillRect(rect(), QColor(197, 197, 197));
  const QFontMetrics fm(font());
  for (int i = 0; i < static_cast<int>(styles.size()); ++i) {
    const ParamItem& item = *block_->items[i];
    const ParamRowStyle& style = styles[i];
    const QRect label = LabelRect(i), value = ValueRect(i);
    if (style.button_row) continue;  // the button covers the row
    p.fillRect(label, i == selected_ ? palette().highlight().color() : ColorOf(style.label_background));
    p.fillRect(value, ColorOf(style.value_background));
    int x = label.x() + 3;
    // 0 draws no box, 2 a ticked one and other values an empty one. The box moves the label text
    // from x = 3 to x = 16.
    if (style.state_image) {
      const QRect box(x, label.y() + 3, 10, 10);
      p.setPen(Qt::black);
      p.fillRect(box, Qt::white);
      p.drawRect(box.adjusted(0, 0, -1, -1));
      if (style.state_image == 2) {
        p.drawLine(box.left() + 2, box.center().y(), box.center().x(), box.bottom() - 2);
        p.drawLine(box.center().x(), box.bottom() - 2, box.right() - 2, box.top() + 2);
      }
      x += 13;
    }
    p.setPen(i == selected_ ? palette().highlightedText().color() : ColorOf(style.label_text));
    p.drawText(QRect(x, label.y(), label.right() - x, label.height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(QString::fromUtf8(item.label), Qt::ElideRight, label.right() - x));
    if (i != edit_index_ && i != choice_index_) {
      p.setPen(ColorOf(style.value_text));
      p.drawText(value.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                 QString::fromUtf8(texts[i].c_str()));
    }
    p.setPen(kGrid);
    // One line under both columns, then one between label and value.
    p.drawLine(label.bottomLeft(), value.bottomRight());
    p.drawLine(value.topLeft(), value.bottomLeft());
  }
}

void ParamPanel::SelectRow(int index) {
  // The same row again changes nothing, so an editor open on it stays open.
  if (index == selected_) return;
  // Typed text is applied while the old row is still selected. An index of -1 just clears the
  // selection and leaves the help window as it is.
  CloseEditors();
  const int was = selected_;
  selected_ = index;
  if (was >= 0) update(RowRect(was));
  if (index >= 0) {
    update(RowRect(index));
    const ParamItem& item = *block_->items[index];
    ShowParameterHelp(item.id, block_->topic.c_str(), item.label);
  }
}

void ParamPanel::OpenEditor(int index, const QString& text) {
  if (!editor_) {
    editor_ = new QLineEdit(this);
    editor_->setObjectName("param_editor");
    editor_->setFrame(false);
    // The filter sees the box's keys and its loss of focus, the two ways in which the box itself
    // asks for a commit.
    editor_->installEventFilter(this);
  }
  edit_index_ = index;
  editor_->setGeometry(ValueRect(index));
  editor_->setText(text);
  // Kept so that CommitEditor can tell an edited text from one left as it was.
  opened_text_ = text;
  editor_->selectAll();
  editor_->show();
  editor_->setFocus(Qt::MouseFocusReason);
  update(RowRect(index));
}

void ParamPanel::CommitEditor(bool keep_model_editor) {
  if (committing_ || edit_index_ < 0 || !editor_) return;
  // Hiding a focused box sends a focus-out, which comes back here through eventFilter. This flag
  // and the cleared edit_index_ make that second call return at once, so the text is applied a
  // single time.
  committing_ = true;
  const int index = edit_index_;
  const QByteArray text = editor_->text().toUtf8();
  edit_index_ = -1;
  editor_->hide();
  // A box opened and left as it showed holds no typed value: its text is the
  // value rounded for showing (between keys, a key nobody typed).
  if (index < Rows() && editor_->text() != opened_text_) block_->ApplyTyped(index, text.constData());
  // The block's own editor state is closed as well, unless Tab still needs it to find the next
  // row.
  if (!keep_model_editor && CurrentParamEditor().block == block_ && CurrentParamEditor().edit_open) CloseParamEditor();
  committing_ = false;
  if (index < Rows()) update(RowRect(index));
}

// The two editors close differently: typed text is applied, while an open drop-down list is
// dropped without a choice.
void ParamPanel::CloseEditors() {
  CommitEditor();
  if (choices_ && choice_index_ >= 0) {
    const int index = choice_index_;
    choice_index_ = -1;
    choices_->hide();
    if (CurrentParamEditor().block == block_) CloseParamEditor();
    update(RowRect(index));
  }
}

void ParamPanel::OpenChoices(int index, int current) {
  if (!choices_) {
    choices_ = new QComboBox(this);
    choices_->setObjectName("param_choices");
    // Qt sends activated for a user's pick, not for setCurrentIndex, so filling the list and
    // marking the current entry below applies nothing.
    connect(choices_, &QComboBox::activated, this, [this](int entry) {
      const int row = choice_index_;
      if (row < 0) return;
      // Closed before the choice is applied, so that a CloseEditors reached from ApplyChoice finds
      // no open list.
      choice_index_ = -1;
      choices_->hide();
      block_->ApplyChoice(row, entry);
      update(RowRect(row));
    });
  }
  choice_index_ = index;
  choices_->clear();
  // The list ends at the first entry with an empty label; an item without a list gives an empty
  // drop-down.
  for (const ItemList* e = block_->items[index]->list; e && e->label[0]; ++e)
    choices_->addItem(QString::fromUtf8(e->label));
  choices_->setCurrentIndex(current);
  choices_->setGeometry(ValueRect(index));
  choices_->show();
  choices_->showPopup();
}

bool ParamPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    if (event->type() == QEvent::FocusOut) {
      // The window giving way to another (a box that closes, the window
      // manager's activation) is no leaving of the field: what is being
      // typed goes on when the window is back.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
      CommitEditor();
    } else if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
          // The focus goes back to the main window; leaving the box applies it.
          CommitEditor();
          // The box is closed by now, so a focus change from this call commits nothing more.
          if (QWidget* w = window()) w->setFocus(Qt::OtherFocusReason);
          return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
          // The block's editor state is kept here: EditNextItem moves on from it, and the result
          // is read back just below.
          CommitEditor(true);
          EditNextItem(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
          const ParamEditor& e = CurrentParamEditor();
          if (e.block == block_ && e.edit_open && e.index >= 0 && e.index < Rows()) {
            // Clears the old row's highlight. Setting selected_ directly then skips the help
            // display of SelectRow, and OpenEditor repaints the new row.
            SelectRow(-1);
            selected_ = e.index;
            OpenEditor(e.index, QString::fromUtf8(e.text.c_str()));
          } else {
            CloseParamEditor();
          }
          // Taking the key keeps Qt from moving the focus to another widget on Tab.
          return true;
        }
        default: break;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ParamPanel::mousePressEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  if (event->button() == Qt::RightButton) {
    if (row < 0) return;
    SelectRow(row);
    drag_index_ = row;
    drag_moved_ = false;
    last_y_ = event->globalPosition().toPoint().y();
    // A row that refuses the drag keeps dragging_ false, so moves are ignored and the release
    // opens the curve menu.
    dragging_ = block_->BeginDrag(row);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (row < 0) {
    SelectRow(-1);
    return;
  }
  // Must come before ClickValue: closing the previous editor also closes the block's editor state,
  // which would wipe out what ClickValue has just set up.
  SelectRow(row);
  if (!ValueRect(row).contains(event->position().toPoint())) {
    ShowRowCurveInEditor(row);
    return;
  }
  // The block decides, and leaves the text or the current choice in CurrentParamEditor, from which
  // the matching editor is filled.
  switch (block_->ClickValue(row)) {
    case ParamClick::OpenEditor:
      OpenEditor(row, QString::fromUtf8(CurrentParamEditor().text.c_str()));
      break;
    case ParamClick::OpenChoices: OpenChoices(row, CurrentParamEditor().choice); break;
    case ParamClick::Applied: RefreshRow(row); break;
    case ParamClick::None: break;
  }
}

void ParamPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPoint global = event->globalPosition().toPoint();
  // Upward is positive, as screen y grows downward: from 300 to 290 gives 10.
  const int up = last_y_ - global.y();
  if (up == 0) return;
  drag_moved_ = true;
  block_->DragBy(up);
  // The returned y is the base of the next step, so a wrapped cursor does not count as a large
  // move.
  last_y_ = WrapScrubCursor(this, global);
  if (drag_index_ >= 0) RefreshRow(drag_index_);
}

void ParamPanel::FinishDrag(const QPoint& global) {
  // The drag's state is copied and cleared before the menu opens, so the menu starts with no drag
  // under way. Only a press without movement leads to the menu.
  const bool moved = drag_moved_;
  const int row = drag_index_;
  if (dragging_) block_->EndDrag();
  dragging_ = false;
  drag_moved_ = false;
  drag_index_ = -1;
  if (!moved) ExecCurveMenu(this, RowCurve(row), global);
}

void ParamPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) FinishDrag(event->globalPosition().toPoint());
}

void ParamPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || row < 0) return;
  // A disabled item counts as having no curve here.
  ANIFloat* record = block_->items[row]->enabled ? RowCurve(row) : nullptr;
  if (!record) {
    // Qt sends a double click in place of the second press. Passing it on as a press lets two
    // quick clicks on a yes/no value count as two.
    mousePressEvent(event);
    return;
  }
  // The first click of the pair may have opened an editor on this row; it is closed before the
  // curve opens.
  CloseEditors();
  OpenCurve(record);
  RefreshRow(row);
}

void ParamPanel::ShowRowCurveInEditor(int row) {
  const int type = block_->items[row]->type;
  if (type != PIT_INT && type != PIT_FLOAT && type != PIT_DOUBLE && type != PIT_BOOL) return;
  const EnvelopeEditor* editor = EnvelopeEditor::Instance();
  ANIFloat* record = RowCurve(row);
  // Follows the click only when the envelope editor is already on screen and the record has an
  // envelope; a label click does not open the editor by itself.
  if (editor && editor->isVisible() && record && record->envelope) EnvelopeEditor::Open(record);
}

ANIFloat* ParamPanel::RowCurve(int index) const {
  if (index < 0 || index >= Rows()) return nullptr;
  const ParamItem& item = *block_->items[index];
  // The animation record is looked up by the address of the item's variable, so an unbound item
  // has none.
  return item.value ? FindANI(item.value) : nullptr;
}

ANIFloat* ParamPanel::FieldCurve(const QLineEdit* field) const {
  // Answers for this panel's own edit box only; while that is closed, edit_index_ is -1 and the
  // result is null.
  return field && field == editor_ ? RowCurve(edit_index_) : nullptr;
}

void ParamPanel::wheelEvent(QWheelEvent* event) {
  const int row = RowAt(event->position().toPoint());
  const int type = row < 0 ? 0 : block_->items[row]->type;
  if (type != PIT_INT && type != PIT_FLOAT && type != PIT_DOUBLE) {
    event->ignore();  // the page scrolls
    return;
  }
  // Fine wheels send parts of a notch, 120 being a whole one, so the parts are summed: three turns
  // of 50 make 150, which is one notch with 30 left over. Turning back works alike: -150 gives -1
  // and leaves -30.
  wheel_rest_ += event->angleDelta().y();
  const int notches = wheel_rest_ / 120;
  if (notches == 0) return;
  wheel_rest_ -= notches * 120;
  // Typed text is applied before the wheel's step; left open, the box could later overwrite the
  // new value.
  CloseEditors();
  if (block_->Wheel(row, notches)) RefreshRow(row);
  event->accept();
}

// ---- the host side ----

namespace {

// Runs `act` on the GUI thread: at once there, else posted.
template <class F>
void OnGui(F act) {
  // A posted call may run after the caller has returned, so what is passed in must hold its values
  // by copy.
  if (OnGuiThread())
    act();
  else
    GuiPost(act);
}

}  // namespace

HWND CreateParamPanel(ParamBlock* block, HWND parent, unsigned short placeholder) {
  HWND made = nullptr;
  auto create = [&] {
    // A block has one panel at a time. The old one goes first, so that its destructor clears the
    // block's handles and buttons before the new panel sets its own.
    if (ParamPanel* old = ParamPanelOf(block)) delete old;
    QWidget* owner = WidgetOf(parent);
    auto* panel = new ParamPanel(block, owner ? owner : ParamPanelParking());
    // A placeholder control of the parent gives its place to the panel.
    QWidget* place = owner && placeholder ? owner->findChild<QWidget*>(QString("control_%1").arg(placeholder)) : nullptr;
    if (place && place->parentWidget() && place->parentWidget()->layout()) {
      // replaceWidget hands back the old layout item, which the caller has to delete. The
      // placeholder itself is only hidden.
      delete place->parentWidget()->layout()->replaceWidget(place, panel);
      place->hide();
      panel->show();
    } else if (place) {
      // Without a layout, the panel takes the placeholder's position and width, but its height
      // comes from its own rows.
      panel->setGeometry(place->x(), place->y(), place->width(), panel->sizeHint().height());
      panel->show();
    } else {
      // With no placeholder, the panel stays hidden until a page or section places it.
      panel->hide();
    }
    made = WindowHandle(panel);
  };
  // The lambda writes to a local variable, so the call has to be finished before the return:
  // GuiSend here, not GuiPost.
  if (OnGuiThread())
    create();
  else
    GuiSend(create);
  return made;
}

ParamPanel* MakeParamPanel(ParamBlock* block, ParamCallback callback, QWidget* parent) {
  HWND made = CreateParamPanel(block, WindowHandle(parent), 0);
  if (!made) return nullptr;
  // The handle stored here is the one that the panel's destructor clears.
  block->list = made;
  block->callback = callback;
  return ParamPanelOf(block);
}

void RefreshParamPanelItem(ParamBlock* block, int index) {
  // The panel is looked up when the call runs, so one destroyed in the meantime is skipped.
  OnGui([block, index] {
    if (ParamPanel* p = ParamPanelOf(block)) p->RefreshRow(index);
  });
}

void RebuildParamPanelOf(ParamBlock* block) {
  OnGui([block] {
    if (ParamPanel* p = ParamPanelOf(block)) p->Rebuild();
  });
}

void DestroyParamPanelOf(ParamBlock* block) {
  // Waited for: the block is going away and the panel reads it until it is gone.
  auto destroy = [block] { delete ParamPanelOf(block); };
  if (OnGuiThread())
    destroy();
  else
    GuiSend(destroy);
}

// Each delete takes the panel out of the set, so the loop asks for the first one anew each time;
// an iterator kept across the delete would be invalid.
void DestroyAllParamPanels() {
  while (!LivePanels().empty()) delete *LivePanels().begin();
}

}  // namespace cv::desktop
