#pragma once
// The parameter list: the view of one ParamBlock (scene/paramblock.h), two
// columns (label, value) with one in-place editor. The block decides
// everything (value texts, colours, what a click does, typed values, the
// wheel, right-drag scrubbing, undo steps); this widget only draws rows and
// forwards input to it:
//   - left click on a value: yes/no toggles, pickers and colours call the
//     callback, numbers and texts open an edit box (applied when it loses the
//     focus: Enter, Escape, a click elsewhere; Tab / Shift+Tab apply and move
//     to the next / previous row), choices open a drop-down list;
//   - wheel over a number: one step per notch (not clamped);
//   - right-drag over a number: (previous y - current y) x step, clamped, one
//     undo step for the whole drag; the cursor wraps at the screen's top and
//     bottom rows so a drag never stops;
//   - push buttons and sub-object buttons cover their rows;
//   - right click on an item with an animation record, also in its edit box:
//     the curve menu; double click: animate and open its curve;
//   - a row's tooltip is its item's help entry (cut to 80), else its label.
//
// How a page shows a block (the host makes the widget, the page places it):
//   static ParamBlock block;                  // items added once
//   block.CreateParamBlock(WindowHandle(page), MyCallback, 0);
//   ParamPanel* panel = ParamPanelOf(&block); // the widget
// (while the main window is being built, before the host is registered:
//   ParamPanel* panel = MakeParamPanel(&block, MyCallback, page);)
//   stack->AddSection("Fluid", panel, false); // or any layout
// Binding items (SetItem) repaints the rows; DelItem rebuilds the panel.
// A block made with a null parent gets a hidden parking parent of the node
// panel until a section takes it. The widget clears `block->list` when it is
// destroyed, so a block never points at a dead panel.

#include <QWidget>

#include <vector>

#include "curve_menu.h"
#include "host/host.h"
#include "scene/descriptor.h"  // ParamCallback

class ParamBlock;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace cv::desktop {

class ParamPanel final : public QWidget, public AnimatableFieldOwner {
  Q_OBJECT
 public:
  ParamPanel(ParamBlock* block, QWidget* parent);
  ~ParamPanel() override;

  ParamBlock* block() const { return block_; }

  // Rows in the panel's coordinates (tests and pages use them).
  static constexpr int kRowHeight = 16;
  static constexpr int kLabelWidth = 120;
  QRect RowRect(int index) const;
  QRect LabelRect(int index) const;
  QRect ValueRect(int index) const;
  // Row under `pos`, -1 when none.
  int RowAt(const QPoint& pos) const;

  // The open editors (null while closed) and the buttons of button rows.
  QLineEdit* editor() const;
  // The edit box applies what it holds and closes (nothing when closed).
  void LandTyped() { CommitEditor(); }
  QComboBox* choices() const;
  QPushButton* button(int index) const;

  // The model changed: one row, or the rows themselves.
  void RefreshRow(int index);
  void Rebuild();

  // The edit box's item, when it has an animation record.
  ANIFloat* FieldCurve(const QLineEdit* field) const override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Shows the help of the row under `global` (a screen point), or of the
  // selected row without one, in the open context help window. False when
  // there is no such row.
  bool ShowRowHelp(const QPoint* global = nullptr) const;

 protected:
  bool event(QEvent* event) override;  // tooltips: the item's help entry or its label
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int Rows() const;
  int QuietRow(int id) const;
  void SelectRow(int index);
  void OpenEditor(int index, const QString& text);
  // Applies the edit box's text and closes it; `keep_model_editor` leaves
  // the block's editor state for Tab to move on.
  void CommitEditor(bool keep_model_editor = false);
  void CloseEditors();
  void OpenChoices(int index, int current);
  void PlaceButtons();
  // The animation record of the row's variable, null when it has none.
  ANIFloat* RowCurve(int index) const;
  // A click on a row's label: an open envelope editor shows the row's curve.
  void ShowRowCurveInEditor(int row);
  void FinishDrag(const QPoint& global);

  ParamBlock* block_;
  QLineEdit* editor_ = nullptr;
  QComboBox* choices_ = nullptr;
  std::vector<QPushButton*> buttons_;  // per row; null for other rows
  int selected_ = -1;
  int edit_index_ = -1;
  QString opened_text_;  // what the edit box showed when it opened
  int choice_index_ = -1;
  bool committing_ = false;
  bool dragging_ = false;
  bool drag_moved_ = false;
  int drag_index_ = -1;
  int last_y_ = 0;
  int wheel_rest_ = 0;
};

// Builds the block's panel under `parent` as CreateParamBlock does through
// the host (list handle and callback stored in the block). Pages built while
// the main window is being made, before the desktop's host services are
// registered, make their panels with this.
ParamPanel* MakeParamPanel(ParamBlock* block, ParamCallback callback, QWidget* parent);

// The panel showing `block`, null when it has none.
ParamPanel* ParamPanelOf(const ParamBlock* block);
// The panel that holds `widget` (the panel itself or its edit box), or null.
ParamPanel* ParamPanelHolding(QWidget* widget);
// Parent of panels made with no parent (hidden; sections re-parent them).
void SetParamPanelParking(QWidget* parking);
QWidget* ParamPanelParking();

// The host side: make, refresh, rebuild and destroy a block's panel (GUI
// thread; calls from other threads are carried there).
HWND CreateParamPanel(ParamBlock* block, HWND parent, unsigned short placeholder);
void RefreshParamPanelItem(ParamBlock* block, int index);
void RebuildParamPanelOf(ParamBlock* block);
void DestroyParamPanelOf(ParamBlock* block);
// Every panel, before the desktop lets go of the host services: blocks that
// outlive the window (plug-in blocks unloaded later) keep no dead panel.
void DestroyAllParamPanels();

}  // namespace cv::desktop
