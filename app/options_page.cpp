/*
 * Builds the settings page and keeps its items in step with the global settings. The Add helpers
 * create the items, register them by id and connect them to their section's callback. A user's
 * change goes to that callback inside a SceneChange, then Refresh reads the globals back, so the
 * page shows what was kept rather than what was asked for. While code sets the check boxes
 * filling_ is true, and the handlers then do nothing. The page also follows the messages window
 * through an event filter, runs the backup timer and scrolls its enclosing area when dragged.
 */
#include "options_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "panel_sections.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "host/numfields.h"
#include "scene/simulation_options.h"
#include "scene/view_settings.h"
#include "host/scene_lock.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "host/scene_modified.h"

namespace cv::desktop {

namespace {

constexpr int kShowMessageWindow = 5378;
// Ten minutes (600000 / 60000); the period the constructor starts the timer with, until
// SetBackupTimer is called again.
constexpr int kDefaultBackupMs = 600000;

// %g keeps six significant digits and drops trailing zeros: 0.50 shows as "0.5", 1234567 as
// "1.23457e+06".
QString Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return QString::fromLatin1(text);
}

// A field's text as a whole number; false when it is none.
bool ReadWhole(const QLineEdit* field, long long* value) {
  return ParseWholeNumber(field->text().toLatin1().constData(), value);
}

// A field's text as a number in the "C" notation; false when it is none.
bool ReadReal(const QLineEdit* field, double* value) {
  return ParseNumber(field->text().toLatin1().constData(), value);
}

// The user changed the field's text since the page last showed its value
// (leaving a field untouched changes nothing).
// A typed text the field could not take: the field shows the value kept.
void SayNotANumber(QLineEdit* field) {
  const QByteArray typed = field->text().trimmed().toUtf8();
  if (OutOfRangeNumber(typed.constData()))
    CVMessage("\\W%s is out of range; the value stays", typed.constData());
  else
    CVMessage("\\W\"%s\" is not a number; the value stays", typed.constData());
  // Set directly and not through SetText, which would skip a field that still has the focus, as it
  // does after Enter. "shown" is the text SetText last wrote.
  field->setText(field->property("shown").toString());
}

// A field with the focus is left alone so that a refresh does not wipe out what is being typed; a
// read-only one cannot be typed in and is updated regardless. A null item fails both casts and is
// ignored. The button branch serves the pickers, whose text is their current choice.
void SetText(QWidget* item, const QString& text) {
  if (auto* field = qobject_cast<QLineEdit*>(item)) {
    if (!field->hasFocus() || field->isReadOnly()) {
      field->setText(text);
      field->setProperty("shown", text);
    }
  } else if (auto* button = qobject_cast<QPushButton*>(item)) {
    button->setText(text);
  }
}

void SetBox(QWidget* item, bool on) {
  if (auto* box = qobject_cast<QCheckBox*>(item)) box->setChecked(on);
}

void SetChoice(QWidget* item, int value) {
  if (auto* combo = qobject_cast<QComboBox*>(item)) {
    // Looks the value up in the item data, not by position: backup mode 2 selects index 1. A value
    // without an entry gives -1, which leaves the combo box blank.
    const int index = combo->findData(value);
    combo->setCurrentIndex(index);
  }
}

}  // namespace

// Owns neither pointer: both objects belong to Qt's parent tree, so destroying a Section frees no
// widget.
struct OptionsPage::Section {
  QWidget* body = nullptr;
  QFormLayout* form = nullptr;
};

OptionsPage::OptionsPage(QWidget* parent) : QWidget(parent) {
  setObjectName("options_page");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 5, 2, 5);
  layout->setSpacing(1);

  messages_box_ = new QCheckBox("Show message window", this);
  messages_box_->setObjectName(QString("item_%1").arg(kShowMessageWindow));
  connect(messages_box_, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) emit MessageWindowSwitched(on);
  });
  layout->addWidget(messages_box_);
  graphics_box_ = new QCheckBox("Main graphic window", this);
  graphics_box_->setObjectName(QString("item_%1").arg(kCmdToggleGraphics));
  graphics_box_->setToolTip("Turn on/off the main graphic window");
  connect(graphics_box_, &QCheckBox::toggled, this, [this](bool on) {
    // The command takes no target state, so it is run only when the box and the flag differ;
    // otherwise a box merely catching up with the flag would run it again.
    if (filling_ || on == flag_graphics) return;
    RunMainCommand(kCmdToggleGraphics);
    emit ViewportsChanged();
  });
  layout->addWidget(graphics_box_);
  stack_ = new SectionStack(this);
  stack_->setObjectName("options_sections");
  layout->addWidget(stack_);

  Section* image = AddSection("Image output");
  AddBool(image, SO_SAVE_IMAGE_SEQ, "Save image seq?", ImageOutputCallback);
  AddPicker(image, SO_SEQUENCE, "Sequence", ImageOutputCallback);

  Section* sim = AddSection("Simulation");
  // The LLONG limits mean the item has no range of its own; AddInt still narrows the value to 32
  // bits.
  AddInt(sim, SO_FPS, "FPS output", LLONG_MIN, LLONG_MAX, SimOptionsCallback);
  AddInt(sim, SO_FRAME_END, "Frame End", LLONG_MIN, LLONG_MAX, SimOptionsCallback);
  AddChoice(sim, SO_NOTIFY, "Notify", {{"None", 0}, {"Net send", 1}, {"Send mail", 2}}, SimOptionsCallback);
  AddButton(sim, SO_NOTIFY_OPTIONS, "notify options", SimOptionsCallback);
  // The null callback leaves this item without a handler: it only displays a value.
  AddInt(sim, SO_NUM_PROCESSORS, "Num Processors", LLONG_MIN, LLONG_MAX, nullptr);
  AddInt(sim, SO_NUM_THREADS, "Num Threads #", 1, 32, SimOptionsCallback);
  AddChoice(sim, SO_TIME_STEP, "Time step", {{"Adaptive", 0}, {"Fixed", 1}}, SimOptionsCallback);
  AddInt(sim, SO_MIN_SUBSTEPS, "MIN substeps #", 1, INT32_MAX, SimOptionsCallback);
  AddInt(sim, SO_MAX_SUBSTEPS, "MAX substeps #", 1, INT32_MAX, SimOptionsCallback);
  AddFloat(sim, SO_COMPRESS, "Compress param", SimOptionsCallback);
  AddInt(sim, SO_SUBSTEPS, "Substeps #", 1, INT32_MAX, SimOptionsCallback);
  AddButton(sim, SO_DEFAULT, "default", SimOptionsCallback);

  Section* body = AddSection("Body dynamics");
  AddFloat(body, SO_ENERGY_THRESHOLD, "Energy threshold", BodyDynamicsCallback);
  // The section's own "default" (the Simulation section has one too).
  auto* energy_default = new QPushButton("default", body->body);
  // Made by hand because items_ holds one widget per id: AddButton would replace the Simulation
  // button's entry for SO_DEFAULT. It gets its own object name for the same reason, and item()
  // does not find it.
  energy_default->setObjectName("item_194_body");
  connect(energy_default, &QPushButton::clicked, this, [] { BodyDynamicsCallback(SO_DEFAULT, nullptr, nullptr); });
  body->form->addRow(energy_default);

  Section* backup = AddSection("Scene backup");
  AddBool(backup, SO_AUTO_BACKUP, "Auto backup?", BackupCallback);
  AddChoice(backup, SO_BACKUP_MODE, "Mode", {{"Minutes", 1}, {"Frames", 2}}, BackupCallback);
  AddInt(backup, SO_BACKUP_EVERY, "Every #", LLONG_MIN, LLONG_MAX, BackupCallback);
  AddInt(backup, SO_BACKUP_FILES, "Number of files", LLONG_MIN, LLONG_MAX, BackupCallback);

  Section* ui = AddSection("Interface");
  AddBool(ui, SO_DISPLAY_AT_FRAMES, "Display at frames", InterfaceCallback);
  AddInt(ui, SO_PARTICLE_DETAIL, "Particle detail (%)", 1, 100, InterfaceCallback);
  AddChoice(ui, SO_DISPLAY_INFO, "Display info", {{"No", 0}, {"All", 1}, {"Selected", 2}}, InterfaceCallback);
  AddBool(ui, SO_PLAY_LOOP, "Play loop", InterfaceCallback);
  AddPicker(ui, SO_SCREEN_TEXTURE, "Screen texture", InterfaceCallback);

  Section* memory = AddSection("Memory");
  AddInt(memory, SO_FILE_CACHE, "File cache (MB)", 10, 1000, MemoryCallback);
  AddButton(memory, SO_PURGE_MEMORY, "Purge memory", MemoryCallback);
  stack_->Layout(true);
  layout->addStretch(1);

  // Besides blocking typing, read-only lets SetText update the field even while it has the focus.
  if (auto* processors = qobject_cast<QLineEdit*>(item(SO_NUM_PROCESSORS))) processors->setReadOnly(true);

  backup_timer_ = new QTimer(this);
  backup_timer_->setObjectName("backup_timer");
  connect(backup_timer_, &QTimer::timeout, this, [] { BackupTimerTick(); });
  SetBackupTimer(kDefaultBackupMs);
  // Must follow the creation of the items: Refresh uses graphics_box_ and the screen texture item
  // without a null check.
  Refresh();
}

// Defined here, where Section is a complete type; the header only declares it, and the unique_ptrs
// in sections_ need the full type to delete it.
OptionsPage::~OptionsPage() = default;
OptionsPage::Section* OptionsPage::AddSection(const QString& title) {
  // Each Section has its own allocation, so the returned pointer stays valid when the vector
  // grows.
  Section* s = sections_.emplace_back(std::make_unique<Section>()).get();
  s->body = new QWidget(this);
  // Works on a copy, as replace changes the string in place: "Image output" gives
  // "section_image_output".
  s->body->setObjectName("section_" + QString(title).replace(' ', '_').toLower());
  s->form = new QFormLayout(s->body);
  s->form->setContentsMargins(4, 2, 2, 4);
  s->form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  stack_->AddSection(title, s->body, true);
  return s;
}

// Registers the label beside the item so that ShowRow can hide both. Items added without this
// helper have no entry in labels_.
QWidget* OptionsPage::AddRow(Section* s, int id, const QString& label, QWidget* item) {
  item->setObjectName(QString("item_%1").arg(id));
  auto* text = new QLabel(label, s->body);
  s->form->addRow(text, item);
  items_[id] = item;
  labels_[id] = text;
  return item;
}

void OptionsPage::AddInt(Section* s, int id, const QString& label, long long min, long long max, Callback cb) {
  auto* field = static_cast<QLineEdit*>(AddRow(s, id, label, new QLineEdit(s->body)));
  if (!cb) return;
  // editingFinished comes on Enter and also when the field loses the focus, so leaving the field
  // applies its text.
  connect(field, &QLineEdit::editingFinished, this, [this, field, id, min, max, cb] {
    long long typed = 0;
    if (filling_) return;
    if (!ReadWhole(field, &typed)) {
      SayNotANumber(field);
      Refresh();
      return;
    }
    // The limits are first cut to the 32-bit range, so the cast cannot overflow. With 1 to 32, a
    // typed 64 becomes 32 and 0 becomes 1; with the LLONG limits, 3000000000 becomes 2147483647.
    auto value = static_cast<int32_t>(std::clamp<long long>(typed, std::max<long long>(min, INT32_MIN),
                                                             std::min<long long>(max, INT32_MAX)));
    if (id == SO_FRAME_END) {
      // The curves follow the last frame: one step that Undo takes back
      // whole, keys cut off by a lower end included.
      SceneChange change;
      // Has to be taken before the callback runs, since the undo step needs the state from before
      // the change.
      const FrameEndState before = CaptureFrameEnd();
      cb(id, &value, nullptr);
      Undo().UndoFrameEnd(before);
    } else {
      SceneChange change;
      cb(id, &value, nullptr);
    }
    Refresh();
    emit ViewportsChanged();
  });
}

void OptionsPage::AddFloat(Section* s, int id, const QString& label, Callback cb) {
  auto* field = static_cast<QLineEdit*>(AddRow(s, id, label, new QLineEdit(s->body)));
  connect(field, &QLineEdit::editingFinished, this, [this, field, id, cb] {
    double typed = 0;
    if (filling_) return;
    if (!ReadReal(field, &typed)) {
      SayNotANumber(field);
      Refresh();
      return;
    }
    // The callback receives a bare void pointer, so the type behind it is a convention: int32_t
    // from AddInt and AddChoice, float from here, bool from AddBool, null from buttons and
    // pickers. Moving an id to another helper means changing how its callback reads the value.
    auto value = static_cast<float>(typed);
    {
      SceneChange change;
      cb(id, &value, nullptr);
    }
    Refresh();
  });
}

void OptionsPage::AddBool(Section* s, int id, const QString& label, Callback cb) {
  // The box carries its own text, so there is no label widget and ShowRow has only the box to
  // hide.
  auto* box = new QCheckBox(label, s->body);
  box->setObjectName(QString("item_%1").arg(id));
  s->form->addRow(box);
  items_[id] = box;
  connect(box, &QCheckBox::toggled, this, [this, id, cb](bool on) {
    // toggled also fires when code calls setChecked. Without this test, Refresh changing a box
    // would run the callback and start another Refresh from inside the first.
    if (filling_) return;
    bool value = on;
    {
      // The inner block ends the SceneChange before the page is refreshed and the viewports are
      // told.
      SceneChange change;
      cb(id, &value, nullptr);
    }
    Refresh();
    emit ViewportsChanged();
  });
}

void OptionsPage::AddChoice(Section* s, int id, const QString& label,
                            const std::vector<std::pair<QString, int>>& entries, Callback cb) {
  auto* combo = static_cast<QComboBox*>(AddRow(s, id, label, new QComboBox(s->body)));
  for (const auto& [text, value] : entries) combo->addItem(text, value);
  // activated fires only for a choice by the user, not for setCurrentIndex, and also when the
  // current entry is picked again.
  connect(combo, &QComboBox::activated, this, [this, combo, id, cb](int index) {
    if (filling_ || index < 0) return;
    // The callback gets the entry's data, not its row: "Frames" is row 1 but sends 2.
    int32_t value = combo->itemData(index).toInt();
    {
      SceneChange change;
      cb(id, &value, nullptr);
    }
    Refresh();
    emit ViewportsChanged();
  });
}

void OptionsPage::AddButton(Section* s, int id, const QString& label, Callback cb) {
  auto* button = new QPushButton(label, s->body);
  button->setObjectName(QString("item_%1").arg(id));
  s->form->addRow(button);
  items_[id] = button;
  ConnectButton(button, id, cb);
}

// A button item runs its callback with no value.
void OptionsPage::ConnectButton(QPushButton* button, int id, Callback cb) {
  // In a dialog, an auto-default button could be pressed by Enter typed in a field.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, id, cb] {
    {
      SceneChange change;
      cb(id, nullptr, nullptr);
    }
    Refresh();
    emit ViewportsChanged();
  });
}

// Unlike AddButton's fixed caption, the button's text here is replaced by Refresh with the current
// name, so the description goes into a separate label.
void OptionsPage::AddPicker(Section* s, int id, const QString& label, Callback cb) {
  ConnectButton(static_cast<QPushButton*>(AddRow(s, id, label, new QPushButton(s->body))), id, cb);
}

QWidget* OptionsPage::item(int id) const {
  const auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

void OptionsPage::ShowRow(int id, bool shown) {
  if (QWidget* w = item(id)) w->setVisible(shown);
  if (const auto it = labels_.find(id); it != labels_.end()) it->second->setVisible(shown);
}

void OptionsPage::SetSectionExpanded(const QString& title, bool expanded) {
  const int index = stack_->Find(title);
  // An unknown title is ignored.
  if (index < 0) return;
  stack_->SetExpanded(index, expanded);
  stack_->Layout(true);
}

// Starting a running timer restarts it, so a new period counts from this call. Negative values
// stop it just as 0 does.
void OptionsPage::SetBackupTimer(int milliseconds) {
  if (milliseconds > 0)
    backup_timer_->start(milliseconds);
  else
    backup_timer_->stop();
}

void OptionsPage::Refresh() {
  // Setting a box below emits toggled when its state changes; this flag keeps those signals from
  // being taken for user input. It has to be cleared on every way out, or the page would stop
  // reacting.
  filling_ = true;
  const SimulationOptions& o = sim_options;
  SetBox(item(SO_SAVE_IMAGE_SEQ), o.save_image_seq);
  SetText(item(SO_SEQUENCE), o.sequence_name[0] ? QString::fromUtf8(o.sequence_name) : QString("default"));
  SetText(item(SO_FPS), QString::number(FPS));
  SetText(item(SO_FRAME_END), QString::number(maxframes));
  SetChoice(item(SO_NOTIFY), o.notify_mode);
  SetText(item(SO_NUM_PROCESSORS), QString::number(ProcessorCount()));
  SetText(item(SO_NUM_THREADS), QString::number(num_threads));
  SetChoice(item(SO_TIME_STEP), o.timestep_fixed ? 1 : 0);
  SetText(item(SO_MIN_SUBSTEPS), QString::number(o.substeps_min));
  SetText(item(SO_MAX_SUBSTEPS), QString::number(o.substeps_max));
  SetText(item(SO_COMPRESS), Number(o.compress_param));
  SetText(item(SO_SUBSTEPS), QString::number(o.substeps));
  SetText(item(SO_ENERGY_THRESHOLD), Number(o.energy_threshold));
  SetBox(item(SO_AUTO_BACKUP), o.backup_on);
  SetChoice(item(SO_BACKUP_MODE), o.backup_mode);
  SetText(item(SO_BACKUP_EVERY), QString::number(o.backup_every));
  SetText(item(SO_BACKUP_FILES), QString::number(o.backup_files));
  SetBox(item(SO_DISPLAY_AT_FRAMES), display_at_frames);
  SetText(item(SO_PARTICLE_DETAIL), QString::number(o.particle_detail));
  SetChoice(item(SO_DISPLAY_INFO), display_info);
  SetBox(item(SO_PLAY_LOOP), play_loop);
  const QString texture = QString::fromUtf8(view_settings.screen_texture);
  // The button shows only the file name, "sky.png" for "maps/sky.png"; the tooltip carries the
  // whole path.
  SetText(item(SO_SCREEN_TEXTURE), texture.isEmpty() ? QString("none") : QFileInfo(texture).fileName());
  item(SO_SCREEN_TEXTURE)->setToolTip(texture);
  SetText(item(SO_FILE_CACHE), QString::number(o.file_cache_mb));
  graphics_box_->setChecked(flag_graphics);
  // Fixed steps show their substep count; adaptive ones their range.
  for (int id : {SO_MIN_SUBSTEPS, SO_MAX_SUBSTEPS, SO_COMPRESS}) ShowRow(id, !o.timestep_fixed);
  // The opposite condition to the loop above, so one group of rows is visible at a time. The
  // hidden fields were filled as well and are current when the mode changes.
  ShowRow(SO_SUBSTEPS, o.timestep_fixed);
  filling_ = false;
}

void OptionsPage::FollowMessageWindow(QWidget* window) {
  message_window_ = window;
  window->installEventFilter(this);
  filling_ = true;
  // Set once by hand, because the filter reports only later changes and the window may already be
  // visible.
  messages_box_->setChecked(window->isVisible());
  filling_ = false;
}

// The flag stops MessageWindowSwitched from being emitted for a change the window itself reported.
// The event is only observed: the base class decides the result, so the window still handles it.
// message_window_ is merely compared here, never dereferenced.
bool OptionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == message_window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    filling_ = true;
    messages_box_->setChecked(event->type() == QEvent::Show);
    filling_ = false;
  }
  return QWidget::eventFilter(watched, event);
}

// Dragging on the page's background scrolls it (never past its top).
void OptionsPage::mousePressEvent(QMouseEvent* event) {
  // Global coordinates, because the page moves under the cursor as it scrolls and local ones would
  // shift with it.
  drag_y_ = static_cast<int>(event->globalPosition().y());
  QWidget::mousePressEvent(event);
}

void OptionsPage::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Climbs to the nearest enclosing scroll area; without one the drag does nothing.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      const int y = static_cast<int>(event->globalPosition().y());
      QScrollBar* bar = area->verticalScrollBar();
      // The content follows the cursor: moving down from y 100 to 110 lowers the scroll value by
      // 10. The scroll bar clamps to its own range, which stops the page at both ends.
      bar->setValue(bar->value() - (y - drag_y_));
      // Each move is measured from the previous one; keeping the press position would add the
      // whole distance again every time.
      drag_y_ = y;
      break;
    }
  }
}
}  // namespace cv::desktop
