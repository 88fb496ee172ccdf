#pragma once
// The envelope editor window: the channel tree of every node's animated
// parameters, the curve view, the key fields, the Loop switch and the
// Expressions and Texture pages, with the "Spline controls" window. Every
// decision is the editor model's (scene/envedit.h); this window draws its
// state and forwards input to it. Each finished edit of a curve is one undo
// step.

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>

class ANIFloat;
class Envelope;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace cv {
struct ChannelParts;
}

namespace cv::desktop {

class CurveView;
class SplineControls;

class EnvelopeEditor final : public QWidget {
  Q_OBJECT
 public:
  // Registers the editor with the engine; the window itself is made on the
  // first opening, over `owner`.
  static void Install(QWidget* owner);
  // The window, null until first opened.
  static EnvelopeEditor* Instance();
  // Opens the window on the record (null: on the current channel, if any).
  static EnvelopeEditor* Open(ANIFloat* record);
  ~EnvelopeEditor() override;

  CurveView* curve_view() const { return view_; }
  QTreeWidget* channel_tree() const { return tree_; }
  QLineEdit* x_field() const { return x_field_; }
  QLineEdit* y_field() const { return y_field_; }
  SplineControls* spline_controls() const { return spline_; }

  // Refills the pages and the fields from the model.
  void RefreshPages();
  void RefillTree();
  // Tree and pages filled again once the current event is over (a record
  // was deleted; the list of records may be changing still).
  void ScheduleRefill();
  // An edit of a curve is bracketed by these: the curve's state before it
  // and after it become one undo step (nothing when nothing changed).
  // `parts` names what else the edit may change: the sound's shape or mode,
  // the sound itself (attached, replaced or dropped), the expression and
  // the texture binding.
  enum EditParts { kCurve = 0, kSoundShape = 1, kSound = 2, kDrive = 4 };
  void BeginCurveEdit(ANIFloat* target, int parts = kCurve);
  void EndCurveEdit();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  explicit EnvelopeEditor(QWidget* owner);
  void OpenOn(ANIFloat* record);
  // The first opening puts the window over the lower left of the views,
  // clear of the menus, the toolbars and the panels.
  void PlaceBesideViews();
  bool placed_ = false;
  void BuildMenus(QWidget* bar_holder);
  void NewCurve();
  void OpenCurve();
  void SaveCurve();
  void ShowHelp();
  void FitView();
  void ClearCurve();
 public:
  void CreateKey();
  void KeyMenu(const QPoint& global);

 private:
  void FieldXDone();
  void FieldYDone();
  void TreeClicked(QTreeWidgetItem* item);
  void RefreshExpressionPage();
  void RefreshTexturePage();
  void BuildAudioPage();
  void RefreshAudioPage();

  QTreeWidget* tree_ = nullptr;
  CurveView* view_ = nullptr;
  QLineEdit* x_field_ = nullptr;
  QLineEdit* y_field_ = nullptr;
  QCheckBox* loop_ = nullptr;
  QLineEdit* loop_length_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* texture_page_ = nullptr;
  QComboBox* sources_ = nullptr;
  QComboBox* ops_ = nullptr;
  QComboBox* functions_ = nullptr;
  QLineEdit* coefficient_ = nullptr;
  QLineEdit* expression_ = nullptr;
  QComboBox* texture_objects_ = nullptr;
  QLineEdit* texture_min_ = nullptr;
  QLineEdit* texture_max_ = nullptr;
  QWidget* audio_fields_ = nullptr;
  QLabel* audio_name_ = nullptr;
  QCheckBox* audio_graph_ = nullptr;
  QLineEdit* audio_threshold_ = nullptr;
  QLineEdit* audio_offset_ = nullptr;
  QLineEdit* audio_scale_ = nullptr;
  QLineEdit* audio_block_ = nullptr;
  QLineEdit* audio_frames_ = nullptr;
  QAction* grid_action_ = nullptr;
  QAction* frames_action_ = nullptr;
  SplineControls* spline_ = nullptr;
  uint32_t last_clicked_ = 0;  // the record key of the last row clicked
  std::atomic<bool> refill_queued_{false};
  // The curve an edit in progress changes, and its state before.
  uint32_t edit_key_ = 0;
  std::unique_ptr<Envelope> edit_before_;
  std::unique_ptr<cv::ChannelParts> edit_parts_before_;
};

// The curve view: paints the shown curves and forwards the mouse.
class CurveView final : public QWidget {
  Q_OBJECT
 public:
  explicit CurveView(EnvelopeEditor* editor);
  // The cursor's place as the X and Y fields show it when no key is current.
  QPointF cursor_value() const { return cursor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  EnvelopeEditor* editor_;
  Qt::MouseButton dragging_ = Qt::NoButton;
  bool moved_ = false;
  QPointF cursor_;
};

// "Spline controls": tension, continuity and bias of the current key.
class SplineControls final : public QWidget {
  Q_OBJECT
 public:
  explicit SplineControls(EnvelopeEditor* editor);
  void Refresh();
  QLineEdit* field(int i) const { return fields_[i]; }

 private:
  void Apply();
  EnvelopeEditor* editor_;
  QLineEdit* fields_[3] = {};
};

}  // namespace cv::desktop
