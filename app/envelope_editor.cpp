/*
 * Shows and edits the animation curves of scene parameters, with a tree of records, a curve view,
 * key fields and pages for expression, texture and sound. The current record, key and expression
 * term live in the shared EnvEditor() state, and the Refresh methods refill the widgets from it. A
 * curve edit runs between BeginCurveEdit, which copies the old state, and EndCurveEdit, which
 * hands that copy to undo; the pages and the view are then brought up to date. Other code reaches
 * the single window through the hooks that Install sets, and Open can make no window before that.
 */
#include "envelope_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <vector>

#include "host/host.h"
#include "host/numfields.h"
#include "host/scene_lock.h"
#include "param_panel.h"
#include "scene/paramblock.h"
#include "scene/anifloat.h"
#include "scene/envedit.h"
#include "scene/envelope.h"
#include "scene/expression.h"
#include "scene/nodo.h"
#include "scene/soundwave.h"
#include "scene/timeline.h"
#include "shell/main_commands.h"
#include "shell/undo.h"

namespace cv::desktop {

namespace {

// The widget that new editor windows are children of; null until Install and again once that
// widget is destroyed.
QWidget* g_owner = nullptr;
// The single editor, made by the first Open. Closing only hides it, so it normally lives as long
// as its owner.
EnvelopeEditor* g_editor = nullptr;

constexpr const char* kHelpText =
    "Add point: Ctrl + Left click\nMove point: Pick point and Drag\nDelete point: Shift + Left click\n"
    "Change curve: pick point + Right click\nBrake tangents: Shift key and drag\n"
    "Viewport: middle or right mouse button\nZoom: Shift + mouse";

QString Number(float v) {
  char text[64];
  return QString::fromLatin1(FormatFloat(v, text));
}

// A field's number; a text that is none (or one the scene cannot hold) is
// said in the log and leaves `out` as it was, and the editor's fields show
// the values kept again.
bool ParseField(const QLineEdit* field, float& out) {
  double v = 0;
  if (!cv::ParseNumber(field->text().toLatin1().constData(), &v)) {
    CVMessage("\\W\"%s\" is not a number; the value stays", field->text().trimmed().toUtf8().constData());
    // This refills the other fields too: a caller that parses several in a row then reads the kept
    // values for those that come after a refused one.
    if (EnvelopeEditor* editor = EnvelopeEditor::Instance()) editor->RefreshPages();
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

QString RecordTitle(const ANIFloat* a) {
  if (a->owner) return QString("%1.%2").arg(QString::fromLatin1(a->owner->name), QString::fromLatin1(a->name));
  return QString::fromLatin1(a->name);
}

// Rows and list entries name records by their identity key and objects by
// their id: a record or node deleted since the list was filled is found no
// more, instead of being read through a freed pointer.
uint32_t KeyOf(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toUInt() : 0; }
ANIFloat* RecordOf(const QTreeWidgetItem* item) {
  // Key 0 means no record. The heading rows of the tree carry it, and it is not looked up.
  const uint32_t key = KeyOf(item);
  return key ? FindANIByKey(key) : nullptr;
}
Nodo* TextureObjectOf(const QVariant& id) {
  // Id 0 is the "None" entry. An id that now names a node of another type gives null as well.
  Nodo* node = id.toUInt() ? GetNode(id.toUInt()) : nullptr;
  return node && node->type == NT_OBJECT ? node : nullptr;
}

// The time shown for a frame: frames, or seconds.
float ShownTime(float frame_number) {
  // With FPS 25, frame 50 is shown as 2 seconds. An FPS of zero or less counts as 1, which avoids
  // a division by zero. FieldXDone does the reverse for typed times.
  return EnvEditor().frames ? frame_number : frame_number / static_cast<float>(FPS > 0 ? FPS : 1);
}

QColor Grey(float level) { return QColor::fromRgbF(level, level, level); }

}  // namespace

// ---- the window ---------------------------------------------------------------

void EnvelopeEditor::Install(QWidget* owner) {
  // The hooks that touch the window test g_editor first, because they can be called before the
  // window has been opened. Only the open hook makes it.
  g_owner = owner;
  EnvelopeEditorHooks& hooks = EditorHooks();
  hooks.open = [](ANIFloat* record) { Open(record); };
  hooks.refresh = [] {
    if (g_editor) g_editor->RefreshPages();
  };
  hooks.repaint = [] {
    // A hidden view needs no repaint, since OpenOn updates it when the window is shown.
    if (g_editor && g_editor->isVisible()) g_editor->view_->update();
  };
  hooks.hide = [] {
    if (g_editor) g_editor->hide();
  };
  hooks.clear_tree = [] {
    if (g_editor) g_editor->tree_->clear();
  };
  // A record went (its node was deleted, the scene cleared): the tree and the
  // pages are filled again once the deletion is over.
  hooks.record_deleted = [](ANIFloat*) {
    if (g_editor) g_editor->ScheduleRefill();
  };
  // A parameter no longer animated: its row in its list loses the mark.
  hooks.redraw_item = [](ParamItem* item) {
    if (item && item->block) RefreshParamPanelItem(item->block, item->block->IndexOfItem(item));
  };
  // The owner's destruction takes the window with it.
  QObject::connect(owner, &QObject::destroyed, [] {
    // From here the hooks are empty and Open returns null, until Install is called with another
    // owner.
    g_editor = nullptr;
    g_owner = nullptr;
    EditorHooks() = EnvelopeEditorHooks();
  });
}

EnvelopeEditor* EnvelopeEditor::Instance() { return g_editor; }

EnvelopeEditor* EnvelopeEditor::Open(ANIFloat* record) {
  if (!g_editor) {
    // Null tells the caller that there is no window and no owner to make one for.
    if (!g_owner) return nullptr;
    g_editor = new EnvelopeEditor(g_owner);
  }
  // Without a record the window opens on the channel it had last, which may be none; OpenOn takes
  // null.
  g_editor->OpenOn(record ? record : EnvEditor().channel);
  return g_editor;
}

// A tool window of the main window: it stays above it, and Esc closes it
// as its close box does.
EnvelopeEditor::EnvelopeEditor(QWidget* owner) : QWidget(owner, Qt::Tool) {
  setObjectName("envelope_editor");
  setMinimumSize(400, 200);
  resize(760, 460);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // With this context Esc works from a field or the view inside this window, and does not act on
  // the main window.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  BuildMenus(bar);

  auto* split = new QSplitter(this);
  tree_ = new QTreeWidget(split);
  tree_->setObjectName("channel_tree");
  tree_->setHeaderHidden(true);
  tree_->setMinimumWidth(150);
  // Qt's own selection is off because RefillTree colours the rows from the records' `shown` flags,
  // and several can be marked at once.
  tree_->setSelectionMode(QAbstractItemView::NoSelection);
  tree_->setStyleSheet("QTreeWidget { background: rgb(192,192,192); }");
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeClicked(item); });
  view_ = new CurveView(this);
  split->addWidget(tree_);
  split->addWidget(view_);
  // Extra width goes to the curve view; the tree keeps its own.
  split->setStretchFactor(1, 1);
  split->setSizes({150, 600});
  layout->addWidget(split, 1);

  // Key fields, the curve buttons and the loop.
  auto* row = new QHBoxLayout;
  auto* clear = new QPushButton("Clear curve", this);
  clear->setObjectName("clear_curve");
  auto* create = new QPushButton("Create key", this);
  create->setObjectName("create_key");
  x_field_ = new QLineEdit(this);
  y_field_ = new QLineEdit(this);
  x_field_->setObjectName("key_x");
  y_field_->setObjectName("key_y");
  loop_ = new QCheckBox("Loop", this);
  loop_->setObjectName("loop");
  loop_length_ = new QLineEdit(this);
  for (QLineEdit* f : {x_field_, y_field_, loop_length_}) f->setMaximumWidth(80);
  row->addWidget(clear);
  row->addWidget(create);
  row->addWidget(new QLabel("X:", this));
  row->addWidget(x_field_);
  row->addWidget(new QLabel("Y:", this));
  row->addWidget(y_field_);
  row->addWidget(loop_);
  row->addWidget(loop_length_);
  row->addStretch(1);
  layout->addLayout(row);
  connect(clear, &QPushButton::clicked, this, &EnvelopeEditor::ClearCurve);
  connect(create, &QPushButton::clicked, this, &EnvelopeEditor::CreateKey);
  connect(x_field_, &QLineEdit::editingFinished, this, &EnvelopeEditor::FieldXDone);
  connect(y_field_, &QLineEdit::editingFinished, this, &EnvelopeEditor::FieldYDone);
  // The signal is clicked and not toggled: RefreshPages calls setChecked, and with toggled each
  // refresh would come in here as an edit.
  connect(loop_, &QCheckBox::clicked, this, [this](bool on) {
    SceneChange change;
    if (ANIFloat* c = EnvEditor().channel; c && c->envelope) {
      BeginCurveEdit(c);
      c->envelope->loop = on;
      EndCurveEdit();
    }
    // The refresh also takes the check mark off again when there is no curve to loop, and enables
    // the length field to match.
    RefreshPages();
    view_->update();
  });
  connect(loop_length_, &QLineEdit::editingFinished, this, [this] {
    SceneChange change;
    float v = 0;
    ANIFloat* c = EnvEditor().channel;
    // Zero and negative lengths are refused here and leave the stored length alone.
    if (c && c->envelope && ParseField(loop_length_, v) && v > 0) {
      BeginCurveEdit(c);
      c->envelope->loop_length = v;
      EndCurveEdit();
    }
    view_->update();
  });

  // Expressions and Texture pages.
  tabs_ = new QTabWidget(this);
  auto* expressions = new QWidget(tabs_);
  auto* e = new QHBoxLayout(expressions);
  sources_ = new QComboBox(expressions);
  sources_->setObjectName("expression_sources");
  ops_ = new QComboBox(expressions);
  // The order must follow the constants that start at EXPR_ADD, because the handler adds the
  // index: "*" is entry 2 and gives EXPR_ADD + 2.
  ops_->addItems({"+", "-", "*", "/", "^"});
  functions_ = new QComboBox(expressions);
  // The same rule holds from EXPR_FN_SIN: "log" is entry 3 and gives EXPR_FN_SIN + 3.
  functions_->addItems({"sin", "cos", "log10", "log", "exp", "sqrt", "rnd"});
  coefficient_ = new QLineEdit(expressions);
  coefficient_->setObjectName("expression_coefficient");
  coefficient_->setMaximumWidth(70);
  expression_ = new QLineEdit(expressions);
  expression_->setReadOnly(true);
  auto* previous = new QPushButton("<<", expressions);
  auto* next = new QPushButton(">>", expressions);
  auto* remove = new QPushButton("C", expressions);
  for (QPushButton* b : {previous, next, remove}) b->setMaximumWidth(32);
  e->addWidget(sources_);
  e->addWidget(new QLabel("Op:", expressions));
  e->addWidget(ops_);
  e->addWidget(new QLabel("Fx:", expressions));
  e->addWidget(functions_);
  e->addWidget(new QLabel("M:", expressions));
  e->addWidget(coefficient_);
  e->addWidget(expression_, 1);
  e->addWidget(previous);
  e->addWidget(next);
  e->addWidget(remove);
  tabs_->addTab(expressions, "Expressions");

  // Each expression edit re-samples the curve from the expression.
  auto after_term = [this](ExprTerm* term) {
    // The term handed in becomes the current one before the refresh, so the coefficient field and
    // the expression text are those of the new term.
    EnvEditor().term = term;
    if (ANIFloat* c = EnvEditor().channel) ResampleExpression(c);
    RefreshExpressionPage();
    view_->update();
  };
  // An edit of the expression or the texture binding, as one undo step.
  auto drive_edit = [this](auto edit) {
    // Callers hold a SceneChange around this, so the copy and the edit see the same scene. The
    // kDrive flag makes BeginCurveEdit capture the expression and texture side along with the
    // curve.
    BeginCurveEdit(EnvEditor().channel, kDrive);
    edit();
    EndCurveEdit();
  };
  connect(sources_, &QComboBox::activated, this, [this, after_term, drive_edit](int index) {
    // The entry is read before the scene is taken: waiting for it answers
    // other threads' requests, and one may fill the list again.
    const int source = sources_->itemData(index).toInt();
    const uint32_t key = sources_->itemData(index, Qt::UserRole + 1).toUInt();
    SceneChange change;
    ANIFloat* c = EnvEditor().channel;
    ANIFloat* record = key ? FindANIByKey(key) : nullptr;
    // The box works as a menu: it goes back to its caption, entry 0, so that the same source can
    // be chosen twice running. setCurrentIndex does not emit activated, so this does not call the
    // handler again.
    sources_->setCurrentIndex(0);
    if (!c || index == 0) return;
    // Numeric, time and frame entries have no key and pass with a null record; only an entry that
    // names a record needs one.
    if (source == EXPR_RECORD && !record) {
      RefreshExpressionPage();  // the channel went since the list was filled
      return;
    }
    drive_edit([&] { after_term(AddExpressionTerm(c, source, record)); });
  });
  connect(ops_, &QComboBox::activated, this, [this, after_term, drive_edit](int index) {
    SceneChange change;
    // This box is a menu too and does not follow the current term; the expression text shows the
    // result. The same goes for the functions box.
    ops_->setCurrentIndex(0);
    if (ExprTerm* t = EnvEditor().term) drive_edit([&] {
      t->op = EXPR_ADD + index;
      after_term(t);
    });
  });
  connect(functions_, &QComboBox::activated, this, [this, after_term, drive_edit](int index) {
    SceneChange change;
    functions_->setCurrentIndex(0);
    if (ExprTerm* t = EnvEditor().term) drive_edit([&] {
      t->function = EXPR_FN_SIN + index;
      after_term(t);
    });
  });
  connect(coefficient_, &QLineEdit::editingFinished, this, [this, after_term, drive_edit] {
    SceneChange change;
    float v = 0;
    if (ExprTerm* t = EnvEditor().term; t && ParseField(coefficient_, v)) drive_edit([&] {
      t->coefficient = v;
      after_term(t);
    });
  });
  // The two arrow buttons only move the current term along the expression, so they start no undo
  // step.
  connect(previous, &QPushButton::clicked, this, [after_term] {
    SceneChange change;
    if (ANIFloat* c = EnvEditor().channel) after_term(PreviousExpressionTerm(c, EnvEditor().term));
  });
  connect(next, &QPushButton::clicked, this, [after_term] {
    SceneChange change;
    // On the last term there is no next one, and the current term stays.
    if (ExprTerm* t = EnvEditor().term) after_term(NextExpressionTerm(t) ? NextExpressionTerm(t) : t);
  });
  connect(remove, &QPushButton::clicked, this, [after_term, drive_edit] {
    SceneChange change;
    ANIFloat* c = EnvEditor().channel;
    // The term is tested before the undo step starts, so a click with nothing to delete leaves no
    // step behind.
    if (c && EnvEditor().term) drive_edit([&] { after_term(DeleteExpressionTerm(c, EnvEditor().term)); });
  });

  texture_page_ = new QWidget(tabs_);
  auto* t = new QHBoxLayout(texture_page_);
  texture_objects_ = new QComboBox(texture_page_);
  texture_min_ = new QLineEdit(texture_page_);
  texture_max_ = new QLineEdit(texture_page_);
  t->addWidget(new QLabel("Choose mapping from object:", texture_page_));
  t->addWidget(texture_objects_);
  t->addWidget(new QLabel("Min value:", texture_page_));
  t->addWidget(texture_min_);
  t->addWidget(new QLabel("Max value:", texture_page_));
  t->addWidget(texture_max_);
  t->addStretch(1);
  connect(texture_objects_, &QComboBox::activated, this, [this, drive_edit](int index) {
    // The entry first, as above; the object is found by its id once the scene is held.
    const QVariant object = texture_objects_->itemData(index);
    SceneChange change;
    ANIFloat* c = EnvEditor().channel;
    if (!c) return;
    // The "None" entry has id 0, which becomes a null node and so removes the binding.
    drive_edit([&] { c->texture_node = TextureObjectOf(object); });
    RefreshTexturePage();
  });
  connect(texture_min_, &QLineEdit::editingFinished, this, [this, drive_edit] {
    SceneChange change;
    // ParseField writes straight into the record, which a refused text leaves as it was.
    if (ANIFloat* c = EnvEditor().channel) drive_edit([&] { ParseField(texture_min_, c->texture_min); });
  });
  connect(texture_max_, &QLineEdit::editingFinished, this, [this, drive_edit] {
    SceneChange change;
    if (ANIFloat* c = EnvEditor().channel) drive_edit([&] { ParseField(texture_max_, c->texture_max); });
  });
  texture_page_->hide();  // shown as a tab only for parameters that take a texture
  BuildAudioPage();
  layout->addWidget(tabs_);

  spline_ = new SplineControls(this);

  // Ctrl+Z and Ctrl+Y typed in this window walk the scene's history too:
  // the main window's own commands, so their state and effect are one.
  for (int id : {kCmdUndo, kCmdRedo})
    if (auto* command = owner ? owner->findChild<QAction*>(QString("command_%1").arg(id)) : nullptr)
      addAction(command);
}

EnvelopeEditor::~EnvelopeEditor() {
  if (g_editor == this) g_editor = nullptr;
}

void EnvelopeEditor::BuildMenus(QWidget* bar_holder) {
  // The argument must be a QMenuBar; the cast does not check it.
  auto* bar = static_cast<QMenuBar*>(bar_holder);
  QMenu* file = bar->addMenu("File");
  file->addAction("New curve", this, &EnvelopeEditor::NewCurve);
  file->addAction("Open curve", this, &EnvelopeEditor::OpenCurve);
  file->addAction("Save curve", this, &EnvelopeEditor::SaveCurve);
  QMenu* show = bar->addMenu("Show");
  grid_action_ = show->addAction("Grid");
  grid_action_->setCheckable(true);
  // Checked before the signal is connected, here and for "Frames": the constructor has not made
  // the view or the fields yet, and the handlers use them.
  grid_action_->setChecked(EnvEditor().grid);
  connect(grid_action_, &QAction::toggled, this, [this](bool on) {
    EnvEditor().grid = on;
    view_->update();
  });
  frames_action_ = show->addAction("Frames");
  frames_action_->setCheckable(true);
  frames_action_->setChecked(EnvEditor().frames);
  connect(frames_action_, &QAction::toggled, this, [this](bool on) {
    EnvEditor().frames = on;
    // The X field changes its unit between frames and seconds, so it is written again along with
    // the view's labels.
    RefreshPages();
    view_->update();
  });
  QMenu* help = bar->addMenu("Help");
  help->addAction("Help", this, &EnvelopeEditor::ShowHelp);

  auto* tools = new QToolBar(this);
  tools->addAction("New", this, &EnvelopeEditor::NewCurve)->setToolTip("New envelope");
  tools->addAction("Load", this, &EnvelopeEditor::OpenCurve)->setToolTip("Load Envelope");
  tools->addAction("Save", this, &EnvelopeEditor::SaveCurve)->setToolTip("Save Envelope");
  tools->addAction("Fit", this, &EnvelopeEditor::FitView)->setToolTip("Fit view to spline boundaries");
  tools->addAction("?", this, &EnvelopeEditor::ShowHelp)->setToolTip("Help mode");
  // The constructor must have set its vertical layout before this. The layout is still empty then,
  // which puts the tool bar above the tree and the view.
  static_cast<QVBoxLayout*>(layout())->addWidget(tools);
}

void EnvelopeEditor::OpenOn(ANIFloat* record) {
  // Held while the editor takes the record: waiting for the scene answers
  // other threads' requests, and one may delete the record meanwhile.
  const uint32_t key = record ? record->key : 0;
  SceneChange change;
  record = key ? FindANIByKey(key) : nullptr;
  // A record was asked for but has been deleted: the window stays as it is. A null request goes on
  // and opens the window without changing the channel.
  if (key && !record) return;
  if (record) {
    OpenEnvelopeEditor(record);
    setWindowTitle(RecordTitle(record));
  } else {
    setWindowTitle("Envelope editor");
  }
  // Both refills read the shared state and the records, so they come after OpenEnvelopeEditor has
  // taken the new record.
  RefillTree();
  RefreshPages();
  // The window is placed once. While the views are not visible placed_ stays false, and the next
  // opening tries again; after that the user's own position stands.
  if (!placed_) PlaceBesideViews();
  show();
  raise();
  activateWindow();
  view_->update();
}

void EnvelopeEditor::PlaceBesideViews() {
  QWidget* main = parentWidget();
  QWidget* views = main ? main->findChild<QWidget*>("viewport_area") : nullptr;
  if (!views || !views->isVisible()) return;
  placed_ = true;
  const QRect area(views->mapToGlobal(QPoint(0, 0)), views->size());
  // The window manager frames this window as it frames the main window: its
  // title bar and borders take room in the views' area too (the position
  // given is the frame's, the size the window's own).
  const QSize decoration = main->frameGeometry().size() - main->geometry().size();
  // The minimum is applied last, so it wins over a small views area. With an area of 700 by 400
  // and a decoration of 10 by 40, a window of 760 by 460 has a frame of 770 by 500, which is cut
  // to 700 by 400; the window itself becomes 690 by 360.
  QRect frame(QPoint(), (size() + decoration).boundedTo(area.size()).expandedTo(minimumSize() + decoration));
  frame.moveBottomLeft(area.bottomLeft());
  // A frame taller than the area would start above it, title bar first, so it hangs down from the
  // top instead.
  if (frame.top() < area.top()) frame.moveTop(area.top());
  if (const QScreen* screen = views->screen()) {
    const QRect room = screen->availableGeometry();
    // The area may reach past the screen's usable part; the frame is then moved left or up by what
    // sticks out.
    if (frame.right() > room.right()) frame.moveRight(room.right());
    if (frame.bottom() > room.bottom()) frame.moveBottom(room.bottom());
  }
  resize(frame.size() - decoration);
  move(frame.topLeft());
}

void EnvelopeEditor::ScheduleRefill() {
  // Only the first of a run of deletions queues a refill: clearing a scene with a thousand records
  // fills the tree once, not a thousand times.
  if (refill_queued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the refill, so that a record deleted from now on queues another one.
        refill_queued_ = false;
        RefillTree();
        RefreshPages();
        view_->update();
      },
      Qt::QueuedConnection);
}

void EnvelopeEditor::closeEvent(QCloseEvent* event) {
  // The event is refused so that Qt does not close the window itself; it is hidden below and used
  // again by the next Open.
  event->ignore();
  CloseEnvelopeEditor();  // hides the window through the hook
  hide();
  // Filled again so that the row colours follow the records' flags as closing has left them.
  RefillTree();
}

void EnvelopeEditor::RefillTree() {
  // This deletes the items, so a pointer to a row is dead after any call of this method. Callers
  // keep the record's key instead.
  tree_->clear();
  QFont bold = tree_->font();
  bold.setBold(true);
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) {
    Nodo* node = it.current;
    QTreeWidgetItem* root = nullptr;
    for (ANIFloat* a = FirstANI(); a; a = a->next) {
      // Each node walks the whole record list and takes its own. A node without records gets no
      // heading, and a record without an owner gets no row.
      if (a->owner != node) continue;
      if (!root) {
        root = new QTreeWidgetItem(tree_, {QString::fromLatin1(node->name)});
        // Key 0 marks the heading, so a click on it ends early in TreeClicked.
        root->setData(0, Qt::UserRole, 0u);
      }
      auto* child = new QTreeWidgetItem(root, {QString::fromLatin1(a->name)});
      child->setData(0, Qt::UserRole, a->key);
      if (a->envelope) child->setFont(0, bold);
      // Bold text stands for a curve alone, while the red shades stand for a curve or an
      // expression; a dark blue row is one whose curve is shown.
      const bool driven = a->envelope || a->HasExpression();
      if (a->shown) {
        child->setBackground(0, QColor(0, 0, 128));
        child->setForeground(0, driven ? QColor(255, 150, 150) : QColor(Qt::white));
        // Clearing the tree lost which headings were open, so those with a shown channel are
        // opened again.
        root->setExpanded(true);
      } else if (driven) {
        child->setForeground(0, QColor(150, 0, 0));
      }
    }
  }
}

void EnvelopeEditor::TreeClicked(QTreeWidgetItem* item) {
  // The row is read before the scene is taken: waiting for it answers other
  // threads' requests, and one may fill the tree again.
  const uint32_t key = KeyOf(item);
  SceneChange change;
  ANIFloat* record = key ? FindANIByKey(key) : nullptr;
  if (!record) {
    if (key) RefillTree();  // a row of a record deleted since
    return;
  }
  EnvelopeEditorState& ed = EnvEditor();
  // A click on a row gives its record a curve, below. If the user goes on to another row without
  // having touched that curve, it is cleared, so looking through the tree does not leave animated
  // parameters behind.
  if (ed.channel && ed.channel != record && IsUntouched(ed.channel)) ed.channel->Clear();
  if (record->owner) record->owner->SetParameterBlock();
  const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
  // A plain click leaves this record as the one shown; with Ctrl or Shift the channels already
  // shown stay.
  if (!(mods & (Qt::ControlModifier | Qt::ShiftModifier)))
    for (ANIFloat* a = FirstANI(); a; a = a->next) a->shown = 0;
  if ((mods & Qt::ShiftModifier) && last_clicked_) {
    // Every channel between the previous click and this one.
    bool inside = false;
    // The walk follows the tree's row order. With rows A, B, C, D, a click on B and then Shift and
    // a click on D, B turns `inside` on, C is inside, and D turns it off but still counts as an
    // end, so B, C and D are shown. Headings between them have no record and are passed over.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
      const bool end = KeyOf(*it) == key || KeyOf(*it) == last_clicked_;
      if (end) inside = !inside;
      if ((inside || end) && RecordOf(*it)) RecordOf(*it)->shown = 1;
    }
  }
  last_clicked_ = record->key;  // the item itself dies with the tree's refill
  // Done before OpenOn, so that the editor opens on a record that has been animated.
  if (!record->envelope) record->Animate(false);
  OpenOn(record);
}

void EnvelopeEditor::RefreshPages() {
  const EnvelopeEditorState& ed = EnvEditor();
  Envelope* e = ed.channel ? ed.channel->envelope : nullptr;
  // Without a current key the X and Y fields keep their text, because they may hold the values for
  // a key about to be created.
  if (ed.key) {
    x_field_->setText(Number(ShownTime(ed.key->time)));
    y_field_->setText(Number(ed.key->value));
  }
  loop_->setChecked(e && e->loop);
  loop_length_->setEnabled(e && e->loop);
  loop_length_->setText(e ? Number(e->loop_length) : QString());
  RefreshExpressionPage();
  RefreshTexturePage();
  RefreshAudioPage();
  spline_->Refresh();
}

void EnvelopeEditor::RefreshExpressionPage() {
  ANIFloat* c = EnvEditor().channel;
  // The list is built anew on each refresh, so an index or entry from before this call means
  // nothing after it. That is why the handlers read the entry first.
  sources_->clear();
  sources_->addItem("Add channel", EXPR_NONE);
  sources_->addItem("- Numeric", EXPR_NUMERIC);
  sources_->addItem("- Time", EXPR_TIME);
  sources_->addItem("- Frame", EXPR_FRAME);
  // Without a channel the list holds just the caption and the three fixed sources.
  for (ANIFloat* a = FirstANI(); c && a; a = a->next) {
    // A record cannot be a term of its own expression, and terms must have the channel's value
    // type.
    if (a == c || a->value_type != c->value_type) continue;
    sources_->addItem(RecordTitle(a), EXPR_RECORD);
    // An entry carries two values: the source kind in the usual role and the record's key in the
    // one after it. The fixed sources have no key, which reads back as 0.
    sources_->setItemData(sources_->count() - 1, a->key, Qt::UserRole + 1);
  }
  const ExprTerm* term = EnvEditor().term;
  coefficient_->setText(term ? Number(term->coefficient) : QString());
  expression_->setText(c ? QString::fromStdString(ExpressionText(c, term)) : QString());
}

void EnvelopeEditor::RefreshTexturePage() {
  ANIFloat* c = EnvEditor().channel;
  const int at = tabs_->indexOf(texture_page_);
  if (!c || !c->texture_allowed) {
    // removeTab does not delete the page, so the same widget can be added again for the next
    // parameter that takes a texture.
    if (at >= 0) tabs_->removeTab(at);
    texture_page_->hide();
    return;
  }
  if (at < 0) tabs_->addTab(texture_page_, "Texture");
  texture_objects_->clear();
  texture_objects_->addItem("None", 0u);
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    TextureImage image;
    // Objects without a texture image are not offered.
    if (!GetTextureImage(it.current, &image)) continue;
    texture_objects_->addItem(QString::fromLatin1(it.current->name), it.current->id);
    // Setting the index here does not emit activated, so showing the binding is not taken for an
    // edit.
    if (it.current == c->texture_node) texture_objects_->setCurrentIndex(texture_objects_->count() - 1);
  }
  // The two limits belong to a bound texture and can be typed only while there is one.
  texture_min_->setEnabled(c->texture_node != nullptr);
  texture_max_->setEnabled(c->texture_node != nullptr);
  texture_min_->setText(Number(c->texture_min));
  texture_max_->setText(Number(c->texture_max));
}

// "Audio wave properties": a WAVE sound attached to the curve, its level
// curve drawn beside it; its fields are usable while a sound is attached.
void EnvelopeEditor::BuildAudioPage() {
  auto* page = new QWidget(tabs_);
  auto* row = new QHBoxLayout(page);
  auto* load = new QPushButton("Load", page);
  load->setObjectName("audio_load");
  load->setToolTip("Load audio WAV file");
  auto* clear = new QPushButton("Clear", page);
  clear->setObjectName("audio_clear");
  clear->setToolTip("Clear audio channel");
  audio_fields_ = new QWidget(page);
  // Two lines: the sound and its use above, its numbers below, so that no
  // text is cut at the editor's usual width.
  auto* lines = new QVBoxLayout(audio_fields_);
  lines->setContentsMargins(0, 0, 0, 0);
  auto* use = new QHBoxLayout;
  auto* fields = new QHBoxLayout;
  lines->addLayout(use);
  lines->addLayout(fields);
  audio_name_ = new QLabel(audio_fields_);
  audio_graph_ = new QCheckBox("use as a envelope graph", audio_fields_);
  audio_threshold_ = new QLineEdit(audio_fields_);
  audio_offset_ = new QLineEdit(audio_fields_);
  audio_scale_ = new QLineEdit(audio_fields_);
  audio_scale_->setObjectName("audio_scale");
  audio_block_ = new QLineEdit(audio_fields_);
  // The curve's length in frames, which the sound set.
  audio_frames_ = new QLineEdit(audio_fields_);
  audio_frames_->setObjectName("audio_frames");
  audio_frames_->setReadOnly(true);
  use->addWidget(audio_name_);
  use->addWidget(audio_graph_);
  use->addStretch(1);
  const std::pair<const char*, QLineEdit*> labelled[] = {
      {"Threshold", audio_threshold_}, {"Offset", audio_offset_}, {"Scale", audio_scale_},
      {"Oversampling", audio_block_},   {"Frames", audio_frames_}};
  for (const auto& [text, field] : labelled) {
    field->setMaximumWidth(60);
    fields->addWidget(new QLabel(text, audio_fields_));
    fields->addWidget(field);
  }
  fields->addStretch(1);
  row->addWidget(load);
  row->addWidget(clear);
  row->addWidget(audio_fields_, 1);
  tabs_->addTab(page, "Audio");

  // Looked up at each use and not kept, since the channel can change or lose its curve between two
  // uses.
  auto channel_envelope = [] {
    ANIFloat* c = EnvEditor().channel;
    return c ? c->envelope : nullptr;
  };
  auto after = [this] {
    RefreshAudioPage();
    view_->update();
  };
  connect(load, &QPushButton::clicked, this, [this, channel_envelope, after] {
    Envelope* e = channel_envelope();
    if (!e) return;
    // The dialog runs before the scene is taken, so other threads do not have to wait for the
    // scene while the user looks for a file.
    const STR_File file = Abre(nullptr, 23);
    if (!file.path || !file.path[0]) return;
    SceneChange change;
    e = channel_envelope();  // the dialog's event loop may have seen the curve go
    if (!e) return;
    BeginCurveEdit(EnvEditor().channel, kSound);
    // A sound that replaces another takes over its block size; the first sound starts with 1.
    e->LoadSound(file.path, e->sound ? e->sound->block : 1, FPS);
    EnvEditor().channel->Resample();
    FitEnvelopeView(e);
    EndCurveEdit();
    after();
  });
  connect(clear, &QPushButton::clicked, this, [this, channel_envelope, after] {
    SceneChange change;
    if (Envelope* e = channel_envelope()) {
      BeginCurveEdit(EnvEditor().channel, kSound);
      e->ClearSound();
      EndCurveEdit();
    }
    after();
  });
  connect(audio_graph_, &QCheckBox::clicked, this, [this, channel_envelope](bool on) {
    SceneChange change;
    if (Envelope* e = channel_envelope()) {
      BeginCurveEdit(EnvEditor().channel, kSoundShape);
      e->sound_mode = on ? 1 : 0;
      EndCurveEdit();
    }
  });
  for (QLineEdit* field : {audio_threshold_, audio_offset_, audio_scale_})
    connect(field, &QLineEdit::editingFinished, this, [this, channel_envelope, after] {
      SceneChange change;
      Envelope* e = channel_envelope();
      if (!e || !e->sound) return;
      // The three values go to the curve together, whichever field was left. They start from the
      // present ones, so a refused text keeps its old value.
      float v[3] = {e->sound->threshold, e->sound->offset, e->sound->scale};
      ParseField(audio_threshold_, v[0]);
      ParseField(audio_offset_, v[1]);
      ParseField(audio_scale_, v[2]);
      BeginCurveEdit(EnvEditor().channel, kSoundShape);
      e->SetSoundShape(v[0], v[1], v[2], FPS);
      EndCurveEdit();
      after();
    });
  connect(audio_block_, &QLineEdit::editingFinished, this, [this, channel_envelope, after] {
    SceneChange change;
    Envelope* e = channel_envelope();
    float v = 0;
    // The field is parsed last, so that a text left there without a sound brings no message in the
    // log.
    if (!e || !e->sound || !ParseField(audio_block_, v)) return;
    BeginCurveEdit(EnvEditor().channel, kSoundShape);
    // The fraction is cut off: 7.9 is taken as 7.
    e->SetSoundBlock(static_cast<int32_t>(v), FPS);
    EndCurveEdit();
    after();
  });
}

void EnvelopeEditor::RefreshAudioPage() {
  ANIFloat* c = EnvEditor().channel;
  const SoundWave* sound = c && c->envelope ? c->envelope->sound : nullptr;
  audio_fields_->setEnabled(sound != nullptr);
  audio_name_->setText(sound ? QString::fromStdString(sound->name) : QString());
  audio_graph_->setChecked(c && c->envelope && c->envelope->sound_mode == 1);
  audio_threshold_->setText(sound ? Number(sound->threshold) : QString());
  audio_offset_->setText(sound ? Number(sound->offset) : QString());
  audio_scale_->setText(sound ? Number(sound->scale) : QString());
  audio_block_->setText(sound ? QString::number(sound->block) : QString());
  // The time of the curve's last key, cut to a whole frame. A sound is found only through an
  // existing curve, so `c` and its envelope are not null here.
  audio_frames_->setText(sound ? QString::number(static_cast<int>(c->envelope->Last()->time)) : QString());
}

// Starts an undo step by copying the target's curve, and its sound or drive when `parts` asks for
// them. It must run before the change and be followed by EndCurveEdit. There is room for one copy,
// so edits cannot be nested: a second call replaces the first one's copy. With no target, or one
// without a curve, nothing is kept and EndCurveEdit records nothing.
void EnvelopeEditor::BeginCurveEdit(ANIFloat* target, int parts) {
  const bool curve = target && target->envelope;
  // The key is kept and not the pointer, since a drag can last long enough for the record to be
  // deleted before the end.
  edit_key_ = curve ? target->key : 0;
  edit_before_ = curve ? std::make_unique<Envelope>(*target->envelope) : nullptr;
  edit_parts_before_.reset();
  // kCurve alone needs the curve's copy and nothing more, so the parts stay null.
  if (!curve || parts == kCurve) return;
  edit_parts_before_ = std::make_unique<ChannelParts>();
  if (parts & (kSoundShape | kSound)) edit_parts_before_->sound = CaptureSound(target->envelope, parts & kSound);
  if (parts & kDrive) edit_parts_before_->drive = CaptureDrive(target);
}

void EnvelopeEditor::EndCurveEdit() {
  // The record may have gone meanwhile: it is found again by its key.
  if (edit_before_)
    if (ANIFloat* record = FindANIByKey(edit_key_))
      Undo().UndoEnvelopeEdit(record, edit_before_.get(), edit_parts_before_.get());
  // Dropped even when the record has gone, so that a later call cannot hand over an old copy.
  edit_before_.reset();
  edit_parts_before_.reset();
}

void EnvelopeEditor::NewCurve() {
  // Checked before the question, so that the user is not asked about a curve that does not exist,
  // and once more after it.
  if (!EnvEditor().channel || !EnvEditor().channel->envelope) return;
  if (!AskYesNo("This will remove existing information.\nDo you want to continue?")) return;
  SceneChange change;
  ANIFloat* c = EnvEditor().channel;  // the question's event loop may have seen it go
  if (!c || !c->envelope) return;
  BeginCurveEdit(c);
  c->envelope->Reset(maxframes);
  // The key pointer came from the curve before the reset, and RefreshPages below would read
  // through it.
  EnvEditor().key = nullptr;
  EndCurveEdit();
  view_->update();
  RefreshPages();
}

void EnvelopeEditor::OpenCurve() {
  if (!EnvEditor().channel || !EnvEditor().channel->envelope) return;
  const STR_File file = Abre(nullptr, 15);
  if (!file.path || !file.path[0]) return;
  SceneChange change;
  ANIFloat* c = EnvEditor().channel;  // the dialog's event loop may have seen it go
  if (!c || !c->envelope) return;
  BeginCurveEdit(c);
  // A file that cannot be read leaves out the resampling and the fit, but EndCurveEdit still runs
  // so that the copy taken above is dropped.
  if (c->envelope->ReadFile(file.path)) {
    c->Resample();
    FitEnvelopeView(c->envelope);
  }
  EndCurveEdit();
  RefreshPages();
  view_->update();
}

void EnvelopeEditor::SaveCurve() {
  ANIFloat* c = EnvEditor().channel;
  if (!c || !c->envelope) return;
  const STR_File file = Graba(nullptr, 15);
  if (file.path && file.path[0]) c->envelope->WriteFile(file.path);
}

void EnvelopeEditor::ShowHelp() { CVMessageBox(kHelpText, "Corvane", kIconWarning); }

void EnvelopeEditor::FitView() {
  if (ANIFloat* c = EnvEditor().channel) FitEnvelopeView(c->envelope);
  view_->update();
}

void EnvelopeEditor::ClearCurve() {
  SceneChange change;
  ANIFloat* c = EnvEditor().channel;
  if (!c) return;
  // One undo step: the curve with its sound, the expression and the texture
  // binding all come back.
  BeginCurveEdit(c, kSound | kDrive);
  c->Clear();
  // This uses the selected node, which need not be the owner of the channel.
  if (selnodo) selnodo->SetParameterBlock();
  // The same call gives a record its curve in TreeClicked. It comes after Clear and before the
  // undo step ends, so the step covers both.
  c->Animate(false);
  EndCurveEdit();
  RefillTree();
  RefreshPages();
  view_->update();
}

void EnvelopeEditor::CreateKey() {
  float x = 0, y = 0;
  // Both fields must hold numbers; if either is refused, no key is made and no undo step starts.
  if (!ParseField(x_field_, x) || !ParseField(y_field_, y)) return;
  SceneChange change;
  BeginCurveEdit(EnvEditor().channel);
  CreateKeyFromFields(x, y);
  EndCurveEdit();
  RefreshPages();
  view_->update();
}

void EnvelopeEditor::FieldXDone() {
  const EnvelopeEditorState& ed = EnvEditor();
  float x = 0;
  if (!ed.key || !ParseField(x_field_, x)) return;
  // The step is for the key's owner and not the channel: with several curves shown, the chosen key
  // may lie on another one.
  BeginCurveEdit(ed.key_owner);
  // Keys are stored in frames. In seconds mode with FPS 30, a typed 2.5 moves the key to frame 75.
  MoveCurrentKey(ed.frames ? x : x * static_cast<float>(FPS));
  EndCurveEdit();
  RefreshPages();
}

void EnvelopeEditor::FieldYDone() {
  const EnvelopeEditorState& ed = EnvEditor();
  float y = 0;
  if (!ed.key || !ParseField(y_field_, y)) return;
  BeginCurveEdit(ed.key_owner);
  SetCurrentKeyValue(y);
  EndCurveEdit();
  RefreshPages();
}

void EnvelopeEditor::KeyMenu(const QPoint& global) {
  const EnvelopeEditorState& ed = EnvEditor();
  QMenu menu(this);
  // With a current key the menu works on that key; without one it offers a new key and the loop
  // switch.
  if (ed.key) {
    auto type_item = [&](const char* text, int type) {
      // The type is captured by value because the action runs from the menu, after this helper has
      // returned.
      QAction* a = menu.addAction(text, this, [this, type] {
        BeginCurveEdit(EnvEditor().key_owner);
        SetCurrentKeyType(type);
        EndCurveEdit();
      });
      a->setCheckable(true);
      a->setChecked(ed.key->type == type);
    };
    type_item("Smooth", PCONTROL_SMOOTH);
    type_item("Linear", PCONTROL_LINEAR);
    type_item("Tangent", PCONTROL_TANGENT);
    QAction* brk = menu.addAction("Break", this, [this] {
      BeginCurveEdit(EnvEditor().key_owner);
      ToggleCurrentKeyBreak();
      EndCurveEdit();
    });
    brk->setCheckable(true);
    brk->setChecked(ed.key->brk != 0);
    // Only tangent keys have handles that can be broken apart.
    brk->setEnabled(ed.key->type == PCONTROL_TANGENT);
    menu.addAction("Advanced", this, [this] {
      spline_->Refresh();
      spline_->show();
      spline_->raise();
    });
    menu.addAction("Delete key", this, [this] {
      BeginCurveEdit(EnvEditor().key_owner);
      DeleteCurrentKey();
      EndCurveEdit();
      RefreshPages();
    });
  } else {
    menu.addAction("Insert key", this, &EnvelopeEditor::CreateKey);
    // click() goes through the check box's own handler, with its undo step and refresh; setChecked
    // would not emit clicked.
    QAction* loop = menu.addAction("Loop", this, [this] { loop_->click(); });
    loop->setCheckable(true);
    loop->setChecked(loop_->isChecked());
  }
  // exec returns when the menu has closed, after a chosen action has run, so the repaint below
  // shows its effect.
  menu.exec(global);
  view_->update();
}

// ---- the curve view -----------------------------------------------------------

CurveView::CurveView(EnvelopeEditor* editor) : QWidget(editor), editor_(editor) {
  setObjectName("curve_view");
  // Moves must arrive with no button down as well, because the X and Y fields follow the pointer.
  setMouseTracking(true);
  setMinimumSize(200, 120);
  // The right button zooms or opens KeyMenu, so its presses and releases must reach the mouse
  // handlers below.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void CurveView::resizeEvent(QResizeEvent* event) {
  EnvEditor().width = width();
  EnvEditor().height = height();
  QWidget::resizeEvent(event);
}

void CurveView::paintEvent(QPaintEvent*) {
  EnvelopeEditorState& ed = EnvEditor();
  // The size goes into the shared state before CurrentViewMap is called, since that call takes no
  // size of its own.
  ed.width = width();
  ed.height = height();
  QPainter p(this);
  p.fillRect(rect(), Grey(0.65f));
  const EnvelopeViewMap m = CurrentViewMap();
  const Envelope* view = ed.channel ? ed.channel->envelope : nullptr;
  // Without a curve on the current channel only the background is painted, even if other records
  // are marked as shown.
  if (!view) return;
  auto at = [&m](float f, float v) { return QPointF(m.PixelX(f), m.PixelY(v)); };
  char text[64];

  // Grid: a line every second, labels every few seconds, value lines.
  const int fps = FPS > 0 ? FPS : 1;
  const float x_end = m.x_end;
  if (ed.grid) {
    // A curve shorter than one second gets a line and a label for each frame.
    const int line_step = fps > x_end ? 1 : fps;
    // Long scenes get fewer labels: 1200 frames give 2.4, cut to 2, so at FPS 30 there is a label
    // every 60 frames. With 400 frames the result is 0, and the next line falls back to one label
    // a second.
    int label_step = static_cast<int>(std::trunc(maxframes * 0.002)) * fps;
    if (label_step == 0) label_step = fps;
    if (fps > x_end) label_step = 1;
    p.setPen(Grey(0.58f));
    for (int f = 0; f <= static_cast<int>(m.x_end + m.mx); f += line_step)
      p.drawLine(at(static_cast<float>(f), m.y_top), at(static_cast<float>(f), m.y_bottom));
    // Every line stays; a label that would overlap one already drawn (the
    // view is short or narrow for the step) is left out.
    std::vector<QRectF> labels;
    const QFontMetricsF metrics(p.font());
    const QRectF view_box(rect());
    auto label = [&](QPointF baseline, const QString& s) {
      // Far off the view (a long curve zoomed in): not even measured.
      if (!view_box.adjusted(-200, -50, 0, 50).contains(baseline)) return;
      const QRectF text_box = metrics.boundingRect(s).translated(baseline);
      if (!view_box.contains(text_box)) return;  // never cut at the view's edge
      const QRectF box = text_box.adjusted(-2, -1, 2, 1);
      // The first label drawn keeps its place, so the order of the calls decides which ones stay.
      for (const QRectF& other : labels)
        if (box.intersects(other)) return;
      labels.push_back(box);
      p.drawText(baseline, s);
    };
    p.setPen(Qt::black);
    for (int f = 0; f <= static_cast<int>(m.x_end + m.mx); f += label_step)
      label(at(static_cast<float>(f), m.y_bottom) + QPointF(2, -3), Number(ShownTime(static_cast<float>(f))));
    const float step = GridStep(m.y_top, m.y_bottom);
    // Enough steps to reach from zero past either edge: a view from -5 to 10 with step 5 gives 15
    // / 5 + 1 = 4, and i runs from -4 to 4. Values outside the view are passed over in the loop.
    const int lines = static_cast<int>((std::fabs(m.y_top) + std::fabs(m.y_bottom)) / step) + 1;
    // With 2000 steps or more, no value lines are drawn at all, nor their labels below.
    for (int i = -lines; i <= lines && lines < 2000; ++i) {
      const float v = static_cast<float>(i) * step;
      if (v > m.y_top || v < m.y_bottom) continue;
      p.setPen(Grey(0.58f));
      p.drawLine(at(m.x_start - m.mx, v), at(m.x_end + m.mx, v));
    }
    p.setPen(Qt::black);
    // From zero outwards, so that zero and the values near it keep theirs.
    for (int k = 0; k <= lines && lines < 2000; ++k)
      for (int i : {k, -k}) {
        if (k == 0 && i < 0) continue;
        const float v = static_cast<float>(i) * step;
        if (v > m.y_top || v < m.y_bottom) continue;
        label(at(m.x_start - m.mx / 2, v) + QPointF(2, -2), QString::fromLatin1(FormatFloat(v, text)));
      }
  }
  // The current frame, the loop length, the zero line.
  float current = static_cast<float>(ShownFrame());  // a run or playback moves it meanwhile
  // The frame line wraps as the loop does: with a length of 50, frame 120 is drawn at 20. Frame 50
  // itself stays at 50.
  if (view->loop && view->loop_length > 0 && current > view->loop_length)
    current = std::fmod(current, view->loop_length);
  p.setPen(QPen(QColor(128, 0, 0), 1));
  p.drawLine(at(current, m.y_top), at(current, m.y_bottom));
  if (view->loop) {
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.drawLine(at(view->loop_length, m.y_top), at(view->loop_length, m.y_bottom));
  }
  p.setPen(QPen(Grey(0.2f), 2));
  p.drawLine(at(0, 0), at(x_end, 0));

  p.setRenderHint(QPainter::Antialiasing);
  // The level curve of an attached sound, beside the curve.
  if (view->sound && !view->sound_curve.empty()) {
    QPainterPath level;
    for (size_t i = 0; i < view->sound_curve.size(); ++i) {
      const QPointF q = at(view->sound_curve[i].x, view->sound_curve[i].y);
      if (i == 0) level.moveTo(q);
      else level.lineTo(q);
    }
    p.setPen(QPen(QColor(120, 100, 0), 1));
    p.drawPath(level);
  }
  for (ANIFloat* a = FirstANI(); a; a = a->next) {
    if (!a->shown || !a->envelope) continue;
    const Envelope* e = a->envelope;
    const bool expression = a->HasExpression();
    QPainterPath curve;
    // The path takes samples 0, 3, 6 and so on, which keeps long curves quick to draw.
    for (size_t i = 0; i < e->samples.size(); i += 3) {
      const QPointF q = at(e->samples[i].x, e->samples[i].y);
      if (i == 0) curve.moveTo(q);
      else curve.lineTo(q);
    }
    const QColor colour = expression ? QColor(Qt::black) : QColor::fromRgbF(e->color.x, e->color.y, e->color.z);
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    // A curve that comes from an expression is drawn in black and without its keys.
    if (expression) continue;
    for (const Pcontrol* k = e->First(); k; k = k->next) {
      const bool current_key = k == ed.key;
      p.setPen(Qt::NoPen);
      p.setBrush(current_key ? QColor(Qt::white) : QColor(Qt::blue));
      const QPointF c = at(k->time, k->value);
      p.drawRect(QRectF(c - QPointF(2.5, 2.5), QSizeF(5, 5)));
      if (!current_key) continue;
      if (k->type == PCONTROL_TANGENT) {
        // Each handle ends 10 frames from the key, and the tangents are slopes in value per frame.
        // A key at frame 40 with value 2 and both tangents 0.1 has its handles at frame 30, value
        // 1, and frame 50, value 3.
        const QPointF in = at(k->time - 10, k->value - k->tangent_in * 10);
        const QPointF out = at(k->time + 10, k->value + k->tangent_out * 10);
        // On a broken key the incoming handle turns green and the outgoing one keeps its colour.
        p.setPen(QPen(k->brk ? QColor(150, 255, 150) : QColor(255, 150, 150), 1));
        p.drawLine(in, c);
        p.setPen(QPen(QColor(255, 150, 150), 1));
        p.drawLine(c, out);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(in, 2.5, 2.5);
        p.drawEllipse(out, 2.5, 2.5);
      }
      // A buffer of its own: `text` receives the time, and both are needed for the one label
      // below.
      char value_text[64];
      FormatFloat(k->value, value_text);
      FormatFloat(ShownTime(k->time), text);
      p.setPen(Qt::black);
      p.drawText(c + QPointF(6, -6), QString::asprintf(ed.frames ? "(%sf, %s)" : "(%ss, %s)", text, value_text));
    }
  }
  if (ed.banding) {
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // A paint event carries no pointer position, so the free corner of the band is read from the
    // cursor and brought into the view's coordinates.
    p.drawRect(QRectF(QPointF(ed.anchor_x, ed.anchor_y), mapFromGlobal(QCursor::pos())));
  }
}

void CurveView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  dragging_ = event->button();
  moved_ = false;
  EnvelopeEditorState& ed = EnvEditor();
  if (event->button() == Qt::LeftButton) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // The curve the click will change: the current channel's for a new key,
    // else the one whose key lies under the cursor.
    ANIFloat* target = ed.channel;
    if (!ctrl) {
      Pcontrol* key = ed.key;
      ANIFloat* owner = ed.key_owner;
      const int part = ed.part;
      // PickKey is called here just to learn whose key lies under the pointer, because the undo
      // copy must be taken before LeftDown changes a curve. It writes its find into the shared
      // state, so the key, owner and part are put back for LeftDown to start from.
      if (PickKey(pos.x(), pos.y())) target = ed.key_owner;
      ed.key = key, ed.key_owner = owner, ed.part = part;
    }
    // EndCurveEdit follows in mouseReleaseEvent, so a press, the whole drag and the release make
    // one undo step.
    editor_->BeginCurveEdit(target);
    LeftDown(pos.x(), pos.y(), ctrl, shift);
  } else {
    BeginViewDrag(pos.x(), pos.y());
  }
  update();
}

void CurveView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const EnvelopeViewMap m = CurrentViewMap();
  cursor_ = QPointF(m.Frame(static_cast<float>(pos.x())), m.Value(static_cast<float>(pos.y())));
  EnvelopeEditorState& ed = EnvEditor();
  moved_ = true;
  if (dragging_ == Qt::LeftButton) {
    // While a selection band is open the curve is left alone; the repaint below is enough to make
    // the band follow the pointer.
    if (!ed.banding) LeftDrag(pos.x(), pos.y(), event->modifiers() & Qt::ShiftModifier);
  } else if (dragging_ == Qt::RightButton) {
    ZoomDrag(pos.x(), pos.y());
  } else if (dragging_ == Qt::MiddleButton) {
    PanDrag(pos.x(), pos.y());
  }
  // A field the user typed into and has not left keeps the text: it is
  // the key's value to come.
  auto show = [](QLineEdit* field, const QString& text) {
    // setText clears the modified flag, so texts written by the program do not count as typed and
    // are replaced freely.
    if (!field->isModified()) field->setText(text);
  };
  if (ed.key) {
    show(editor_->x_field(), Number(ShownTime(ed.key->time)));
    show(editor_->y_field(), Number(ed.key->value));
  } else if (dragging_ == Qt::NoButton) {
    // With no key chosen the fields follow the pointer. "Insert key" in KeyMenu reads these
    // fields, so the new key lands where the pointer last was, unless the user has typed other
    // values.
    show(editor_->x_field(), Number(ShownTime(cursor_.x())));
    show(editor_->y_field(), Number(static_cast<float>(cursor_.y())));
  }
  update();
}

void CurveView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const Qt::MouseButton button = dragging_;
  // Cleared before anything else runs, so that moves arriving while KeyMenu is open are not taken
  // for a drag.
  dragging_ = Qt::NoButton;
  if (button == Qt::LeftButton) {
    // LeftUp may still change the curve, so it comes before the undo step is closed.
    LeftUp(pos.x(), pos.y());
    editor_->EndCurveEdit();
    editor_->RefreshPages();
  } else if (button == Qt::RightButton && !moved_) {
    // A right click that did not move opens the menu; one that moved was a zoom.
    editor_->KeyMenu(event->globalPosition().toPoint());
  } else if (button != Qt::NoButton) {
    LeftUp(pos.x(), pos.y());  // repaints and re-evaluates like any release
  }
  update();
}

// ---- spline controls ------------------------------------------------------------

SplineControls::SplineControls(EnvelopeEditor* editor) : QWidget(editor, Qt::Tool), editor_(editor) {
  setObjectName("spline_controls");
  setWindowTitle("Spline controls");
  auto* form = new QFormLayout(this);
  // The order fixes the meaning of fields_: Refresh and Apply take entry 0 as tension, 1 as
  // continuity and 2 as bias. The names also give the object names, such as "key_tension".
  const char* labels[3] = {"Tension", "Continuity", "Bias"};
  for (int i = 0; i < 3; ++i) {
    fields_[i] = new QLineEdit(this);
    fields_[i]->setObjectName(QString("key_%1").arg(QString(labels[i]).toLower()));
    form->addRow(labels[i], fields_[i]);
    connect(fields_[i], &QLineEdit::editingFinished, this, &SplineControls::Apply);
  }
}

void SplineControls::Refresh() {
  const Pcontrol* key = EnvEditor().key;
  if (!key) {
    // These controls are about one key, so the window goes when no key is current.
    hide();
    return;
  }
  fields_[0]->setText(Number(key->tension));
  fields_[1]->setText(Number(key->continuity));
  fields_[2]->setText(Number(key->bias));
}

void SplineControls::Apply() {
  const Pcontrol* key = EnvEditor().key;
  if (!key) return;
  // All three values are set together whichever field was left; a field that does not parse keeps
  // the key's present value.
  float v[3] = {key->tension, key->continuity, key->bias};
  for (int i = 0; i < 3; ++i) ParseField(fields_[i], v[i]);
  editor_->BeginCurveEdit(EnvEditor().key_owner);
  SetCurrentKeyTcb(v[0], v[1], v[2]);
  editor_->EndCurveEdit();
  editor_->curve_view()->update();
  Refresh();  // a value refused shows the one kept
}

}  // namespace cv::desktop
