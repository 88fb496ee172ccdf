/*
 * Edits the preferences on three tabs and offers the colour dialog to other windows as well. Apart
 * from the layout, a control passes its value to the shared settings as soon as it is used, and
 * where views or scene depend on it a signal follows. Nothing puts old values back. The layout
 * picker just remembers the click until CloseAndWrite, which ends a pending field edit, writes the
 * preferences, applies the layout and closes the dialog, in that order.
 */
#include "preferences_dialog.h"

#include "main_toolbar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>

#include "fluid/run_control.h"
#include "host/host.h"
#include "qt_host.h"
#include "host/numfields.h"
#include "host/scene_modified.h"
#include "objects/platform.h"
#include "host/scene_lock.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "shell/preferences.h"
#include "shell/startup.h"

namespace cv::desktop {

// Lets the user change `color`, whose components run from 0 to 1, in a modal dialog. It is written
// only on acceptance, so after false the caller's value is untouched. Eight bits per channel pass
// through: 0.5 goes in as 127 and comes back as 127/255, about 0.498.
bool InitChooseColor(QWidget* owner, Vector& color) {
  // QColor takes channels from 0 to 255, so a component of 1.2, which gives 306, is held to 255.
  auto channel = [](float c) { return std::clamp(static_cast<int>(c * 255.0f), 0, 255); };
  QColorDialog dialog(QColor(channel(color.x), channel(color.y), channel(color.z)), owner);
  dialog.setObjectName("color_dialog");
  // Qt's own dialog is used in place of the platform's.
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (ExecModal(dialog) != QDialog::Accepted) return false;
  const QColor chosen = dialog.selectedColor();
  color = Vector(chosen.red() / 255.0f, chosen.green() / 255.0f, chosen.blue() / 255.0f);
  return true;
}

namespace {

// `format` must take exactly one double, as "%g" does; snprintf cuts the text at 63 characters.
QString Number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return QString::fromLatin1(text);
}

// Reads a field as a number in the "C" notation; `fallback` when it is none.
double ReadNumber(const QLineEdit* field, double fallback) {
  // The fallback is returned explicitly on a refused text, so it does not matter what the parse
  // left in v.
  double v = fallback;
  return ParseNumber(field->text().toLatin1().constData(), &v) ? v : fallback;
}

}  // namespace

// Starts on the layout in use. chosen_ is the tile to mark, while picked_ tells CloseAndWrite
// whether the user clicked one at all.
LayoutPicker::LayoutPicker(QWidget* parent) : QWidget(parent), chosen_(view_settings.layout_mode) {
  setObjectName("layout_picker");
  setMinimumSize(sizeHint());
}

// Gives the tile under a point, 1 to 8, or 0 for none. Tile k covers x from 55k-35 to 55k+5 and y
// from 40 to 70: tile 1 is 20 to 60 and tile 2 is 75 to 115, so x = 65 falls in the gap and gives
// 0.
int LayoutPicker::LayoutAt(int x, int y) {
  if (y < 40 || y > 70) return 0;
  for (int k = 1; k <= 8; ++k)
    if (x >= 55 * k - 35 && x <= 55 * k + 5) return k;
  return 0;
}

void LayoutPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int k = 1; k <= 8; ++k) {
    // The same geometry as in LayoutAt; if one changes without the other, clicks miss the tiles
    // drawn.
    const QRect r(55 * k - 35, 40, 40, 30);
    // The views of each layout inside its miniature.
    std::vector<QRect> views;
    // The second half is w - w / 2, not w / 2, so an odd size would leave no uncovered pixel. At
    // 40 by 30 the halves are 20 and 15.
    const int l = r.left(), t = r.top(), w = r.width(), h = r.height();
    // One view, two side by side, two stacked, then three views with the undivided half at the
    // right (4), left (5), bottom (6) or top (7), and last four quarters.
    switch (k) {
      case 1: views = {r}; break;
      case 2: views = {{l, t, w / 2, h}, {l + w / 2, t, w - w / 2, h}}; break;
      case 3: views = {{l, t, w, h / 2}, {l, t + h / 2, w, h - h / 2}}; break;
      case 4: views = {{l, t, w / 2, h / 2}, {l, t + h / 2, w / 2, h - h / 2}, {l + w / 2, t, w - w / 2, h}}; break;
      case 5: views = {{l, t, w / 2, h}, {l + w / 2, t, w - w / 2, h / 2}, {l + w / 2, t + h / 2, w - w / 2, h - h / 2}}; break;
      case 6: views = {{l, t, w / 2, h / 2}, {l + w / 2, t, w - w / 2, h / 2}, {l, t + h / 2, w, h - h / 2}}; break;
      case 7: views = {{l, t, w, h / 2}, {l, t + h / 2, w / 2, h - h / 2}, {l + w / 2, t + h / 2, w - w / 2, h - h / 2}}; break;
      default:
        views = {{l, t, w / 2, h / 2}, {l + w / 2, t, w - w / 2, h / 2}, {l, t + h / 2, w / 2, h - h / 2},
                 {l + w / 2, t + h / 2, w - w / 2, h - h / 2}};
        break;
    }
    painter.setPen(Qt::black);
    painter.setBrush(QColor(100, 100, 100));
    for (const QRect& v : views) painter.drawRect(v);
    // Drawn after the tile's views, which would otherwise cover it. The outer ring starts 4 pixels
    // out and stays inside the 15-pixel gap between tiles.
    if (k == chosen_) {
      // Framed in white, inside a dark ring that shows it on a light page.
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(QColor(20, 40, 120), 2));
      painter.drawRect(r.adjusted(-4, -4, 4, 4));
      painter.setPen(Qt::white);
      painter.drawRect(r.adjusted(-2, -2, 2, 2));
    }
  }
}

// A click beside the tiles changes nothing. A click on the tile already marked still counts as a
// pick, so CloseAndWrite will reset the splitters. The state is set before the signal, so a
// listener reads the new choice.
void LayoutPicker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int k = LayoutAt(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
  if (k == 0) return;
  chosen_ = k;
  picked_ = true;
  update();
  emit LayoutChosen(k);
}

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("preferences_dialog");
  setWindowTitle("Preferences");
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  // The pages have to be inside the dialog before the loop at the end, which finds their buttons
  // by searching the dialog's children.
  tabs_->addTab(EnvironmentPage(), "Environment");
  tabs_->addTab(ControlsPage(), "Controls");
  tabs_->addTab(LayoutPage(), "Layout");
  layout->addWidget(tabs_);
  auto* close = new QPushButton("CLOSE", this);
  close->setObjectName("preferences_close");
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &PreferencesDialog::CloseAndWrite);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(close);
  layout->addLayout(row);
  // Enter ends the typing in a field; it presses no button.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
}

// Runs from the CLOSE button. Leaving with Escape or the window frame goes through reject instead:
// values already changed stay in memory, but they are not written here and a picked layout is
// dropped.
void PreferencesDialog::CloseAndWrite() {
  // A field still being edited gives its value first.
  if (QWidget* focus = focusWidget()) focus->clearFocus();
  // A failed write is reported and the dialog still closes; the new values remain in memory.
  if (!WritePreferences()) CVMessageBox("The preferences could not be written.", "Corvane", kIconWarning);
  if (picker_ && picker_->picked()) {
    {
      // The views read the layout while they draw.
      SceneChange change;
      view_settings.layout_mode = picker_->chosen();
      // Splitter positions belong to the former layout and are not carried over to the new one.
      view_settings.splitter_x = view_settings.splitter_y = 0;
    }
    emit DisplayChanged();
  }
  accept();
}

// Builds the page without a parent; the tab widget takes it over when it is added. The controls
// read the settings once, here, and do not follow later changes made elsewhere.
QWidget* PreferencesDialog::EnvironmentPage() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);

  auto* scenes_row = new QHBoxLayout;
  // The folder new projects go to; the open scene's own project folder
  // (which Save As moves) is not shown here.
  scenes_ = new QLineEdit(QString::fromUtf8(scene_cur[0] ? scene_cur : scene_dir), page);
  scenes_->setObjectName("pref_scenes");
  scenes_->setReadOnly(true);
  auto* browse = new QPushButton("...", page);
  auto* reset = new QPushButton("Default", page);
  scenes_row->addWidget(scenes_, 1);
  scenes_row->addWidget(browse);
  scenes_row->addWidget(reset);
  form->addRow("Scenes:", scenes_row);
  connect(browse, &QPushButton::clicked, this, [this] {
    char folder[kMaxPath] = {};
    SelectDir(this, folder);
    // The buffer went in empty, so if it is still empty no folder was chosen and both settings
    // stay.
    if (!folder[0]) return;
    // Both folders are set because the field is filled from scene_cur when that is not empty and
    // from scene_dir otherwise; setting one alone could leave the old folder in use.
    std::snprintf(scene_dir, sizeof scene_dir, "%s", folder);
    std::snprintf(scene_cur, sizeof scene_cur, "%s", folder);
    scenes_->setText(QString::fromUtf8(scene_cur));
  });
  connect(reset, &QPushButton::clicked, this, [this] {
    const std::string folder = DefaultScenesFolder();
    std::snprintf(scene_dir, sizeof scene_dir, "%s", folder.c_str());
    std::snprintf(scene_cur, sizeof scene_cur, "%s", folder.c_str());
    scenes_->setText(QString::fromUtf8(scene_cur));
  });

  platform_ = new QComboBox(page);
  platform_->setObjectName("pref_platform");
  const char* const kPlatforms[] = {"Lightwave", "3ds max", "Softimage|XSI", "Maya (Y up)", "Maya (Z up)",
                                    "Cinema4D", "Houdini"};
  for (int i = 0; i < 7; ++i) platform_->addItem(kPlatforms[i], i + 1);
  // Presets count from 1 and rows from 0. A preset out of range shows the nearest row: 0 shows
  // "Lightwave" and 9 shows "Houdini".
  platform_->setCurrentIndex(std::clamp(preset, 1, 7) - 1);
  form->addRow("Default environment", platform_);
  connect(platform_, &QComboBox::activated, this, [this](int index) {
    // The platform is applied before the signals go out, so listeners read the new settings.
    // activated also comes when the same row is chosen again, which applies that platform anew.
    ChoosePlatform(platform_->itemData(index).toInt());
    emit SceneSettingsChanged();
    emit DisplayChanged();
  });

  auto* language = new QComboBox(page);
  language->setObjectName("pref_language");
  language->addItems({"Default", "English", "Spanish"});
  language->setCurrentIndex(std::clamp(prefs.language, 0, 2));
  form->addRow("Languaje (tooltips)", language);
  connect(language, &QComboBox::activated, this, [](int index) {
    // The row is the stored value: 0 for "Default", 1 for "English", 2 for "Spanish".
    prefs.language = index;
    CVMessageBox("This change will take place the next time Corvane is started", "Corvane", kIconWarning);
  });

  auto* normal = new QRadioButton("Normal", page);
  auto* expert = new QRadioButton("Expert", page);
  (confirm_reset == 2 ? expert : normal)->setChecked(true);
  // One connection is enough: radio buttons under one parent exclude each other, so a click on
  // either one toggles this one. It is made after the first setChecked, so building the page
  // writes nothing.
  connect(normal, &QRadioButton::toggled, this, [](bool on) { confirm_reset = on ? 1 : 2; });
  auto* warning_row = new QHBoxLayout;
  warning_row->addWidget(normal);
  warning_row->addWidget(expert);
  form->addRow("Warning level:", warning_row);

  scale_ = new QLineEdit(ScaleText(scale_scene), page);
  scale_->setObjectName("pref_scale");
  form->addRow("Default scale", scale_);
  connect(scale_, &QLineEdit::editingFinished, this, [this] {
    // The field shows the scale rounded: its text unchanged is no new scale.
    if (scale_->text().trimmed() == ScaleText(scale_scene)) return;
    const float old = scale_scene;
    // A text that is no number passes the present scale. The field then shows the scale that was
    // kept, and the signal goes out only if it differs from the old one.
    ChooseDefaultScale(ReadNumber(scale_, scale_scene));
    scale_->setText(ScaleText(scale_scene));
    if (scale_scene != old) emit SceneSettingsChanged();
  });
  return page;
}

QWidget* PreferencesDialog::ControlsPage() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  auto* auto_select = new QCheckBox("Parameter auto-selection", page);
  auto_select->setChecked(prefs.auto_select != 0);
  connect(auto_select, &QCheckBox::toggled, this, [](bool on) { prefs.auto_select = on ? 1 : 0; });
  form->addRow(auto_select);
  decimals_ = new QLineEdit(QString::number(FloatDecimals()), page);
  decimals_->setObjectName("pref_decimals");
  form->addRow("Number of decimals:", decimals_);
  connect(decimals_, &QLineEdit::editingFinished, this, [this] {
    // The number is truncated and then held to 1 to 6: 2.9 gives 2 and 12 gives 6. A text that is
    // no number keeps the present count.
    prefs.decimals = std::clamp(static_cast<int>(ReadNumber(decimals_, prefs.decimals)), 1, 6);
    SetFloatDecimals(prefs.decimals);
    decimals_->setText(QString::number(prefs.decimals));
  });
  return page;
}

// Converts as InitChooseColor does, so the button shows the same colour the dialog opens with.
void PreferencesDialog::SetColorButton(QPushButton* button, const Vector& c) {
  auto channel = [](float v) { return std::clamp(static_cast<int>(v * 255.0f), 0, 255); };
  button->setStyleSheet(
      QString("QPushButton { background: rgb(%1,%2,%3); }").arg(channel(c.x)).arg(channel(c.y)).arg(channel(c.z)));
}

QWidget* PreferencesDialog::LayoutPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* group = new QGroupBox("Windows layout", page);
  auto* group_layout = new QVBoxLayout(group);
  auto* picker = new LayoutPicker(group);
  // Kept so that CloseAndWrite can ask for the picked layout.
  picker_ = picker;
  group_layout->addWidget(picker);
  column->addWidget(group);
  connect(picker, &LayoutPicker::LayoutChosen, this, [this] { emit DisplayChanged(); });

  auto* form = new QFormLayout;
  grid_squares_ = new QLineEdit(QString::number(prefs.grid_squares), page);
  grid_squares_->setObjectName("pref_grid_squares");
  form->addRow("Grid size", grid_squares_);
  connect(grid_squares_, &QLineEdit::editingFinished, this, [this] {
    const double n = ReadNumber(grid_squares_, prefs.grid_squares);
    // Anything below 1 is stored as 0. The limit of 1e18 comes before the cast because a double
    // beyond the range of long long has no defined conversion; 12.7 passes on 12 and
    // BoundGridSquares has the last word.
    prefs.grid_squares = n < 1.0 ? 0 : BoundGridSquares(static_cast<long long>(std::min(n, 1e18)));
    grid_squares_->setText(QString::number(prefs.grid_squares));
    emit DisplayChanged();
  });
  square_size_ = new QLineEdit(Number("%g", prefs.grid_size), page);
  square_size_->setObjectName("pref_square_size");
  form->addRow("Square size", square_size_);
  connect(square_size_, &QLineEdit::editingFinished, this, [this] {
    // A negative size becomes 0, and a text that is no number keeps the present size.
    prefs.grid_size = static_cast<float>(std::max(0.0, ReadNumber(square_size_, prefs.grid_size)));
    square_size_->setText(Number("%g", prefs.grid_size));
    emit DisplayChanged();
  });
  column->addLayout(form);

  auto* back_faces = new QCheckBox("Object back face culling", page);
  back_faces->setChecked(prefs.back_faces != 0);
  connect(back_faces, &QCheckBox::toggled, this, [this](bool on) {
    prefs.back_faces = on ? 1 : 0;
    emit DisplayChanged();
  });
  column->addWidget(back_faces);

  auto* one = new QRadioButton("One light", page);
  auto* two = new QRadioButton("Two light", page);
  (prefs.lights == 2 ? two : one)->setChecked(true);
  // As with the warning level, listening to one button of the pair covers both. A stored value
  // other than 2 shows as one light and is not rewritten until the user switches.
  connect(two, &QRadioButton::toggled, this, [this](bool on) {
    prefs.lights = on ? 2 : 1;
    emit DisplayChanged();
  });
  auto* lights = new QHBoxLayout;
  lights->addWidget(new QLabel("Scene lighting:", page));
  lights->addWidget(one);
  lights->addWidget(two);
  column->addLayout(lights);

  auto* colors = new QHBoxLayout;
  // One loop builds both swatches. The handlers keep the target by address, which works because
  // prefs is not part of this dialog and the page's widgets do not own it.
  for (Vector* target : {&prefs.background, &prefs.grid_color}) {
    const bool background = target == &prefs.background;
    colors->addWidget(new QLabel(background ? "Background color" : "Grid color", page));
    auto* swatch = new QPushButton(page);
    swatch->setObjectName(background ? "pref_background" : "pref_grid_color");
    swatch->setFixedSize(40, 20);
    SetColorButton(swatch, *target);
    connect(swatch, &QPushButton::clicked, this, [this, swatch, target] {
      // A cancelled choice leaves the colour as it was, so neither the swatch nor the views need
      // repainting.
      if (!InitChooseColor(this, *target)) return;
      SetColorButton(swatch, *target);
      emit DisplayChanged();
    });
    colors->addWidget(swatch);
  }
  column->addLayout(colors);

  auto* point_parameters = new QCheckBox("EXT_point_parameters", page);
  point_parameters->setChecked(prefs.point_parameters != 0);
  // Connected after setChecked, which emits toggled on a change; the other way round, the message
  // could appear while the page is being built.
  connect(point_parameters, &QCheckBox::toggled, this, [](bool on) {
    prefs.point_parameters = on ? 1 : 0;
    CVMessageBox("Changes will apply the next time Corvane is started", "Corvane", kIconWarning);
  });
  column->addWidget(point_parameters);
  column->addStretch(1);
  return page;
}

}  // namespace cv::desktop
