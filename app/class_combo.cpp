#include "class_combo.h"

#include <QPointer>
#include <QStyledItemDelegate>

#include <vector>

#include "host/scene_lock.h"
#include "scene/plugin_host.h"

namespace cv::desktop {

namespace {

std::vector<QPointer<ClassComboBox>>& Boxes() {
  static std::vector<QPointer<ClassComboBox>> boxes;
  return boxes;
}

// The first entry in the window text colour; the emitters box shows its
// classes in blue (entries 1 to 7 and 11 to 13) and dark red (8 to 10, 14
// on); the other boxes show in dark red the classes whose name holds "~".
QColor EntryColour(const QString& text, int row, bool emitters) {
  if (row == 0) return QColor(Qt::black);
  const QColor blue(0, 0, 255), dark_red(100, 0, 0);
  if (emitters) return (row <= 7 || (row >= 11 && row <= 13)) ? blue : dark_red;
  return text.contains('~') ? dark_red : blue;
}

}  // namespace

ClassComboBox::ClassComboBox(ClassCombo& model, bool emitters, bool keep, std::function<void(int)> chosen,
                             QWidget* parent)
    : QComboBox(parent), model_(model), emitters_(emitters) {
  setStyleSheet("QComboBox QAbstractItemView { background: rgb(225,225,225); }");
  Refill();
  Boxes().emplace_back(this);
  connect(this, &QComboBox::activated, this, [this, keep, chosen](int row) {
    const int class_id = itemData(row).toInt();
    model_.selected = keep ? row : 0;
    if (!keep) setCurrentIndex(0);
    SceneChange change;  // the new node joins the scene the viewports draw
    chosen(class_id);
    if (!keep) setCurrentIndex(0);
  });
  PluginHooks().combos_changed = RefillAll;
}

void ClassComboBox::Refill() {
  clear();
  for (std::size_t i = 0; i < model_.items.size(); ++i) {
    const ClassComboItem& item = model_.items[i];
    const QString text = QString::fromStdString(item.label);
    addItem(text, item.class_id);
    setItemData(static_cast<int>(i), EntryColour(text, static_cast<int>(i), emitters_), Qt::ForegroundRole);
  }
  setCurrentIndex(model_.selected >= 0 && model_.selected < count() ? model_.selected : 0);
}

void ClassComboBox::RefillAll() {
  auto& boxes = Boxes();
  boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const QPointer<ClassComboBox>& b) { return !b; }),
              boxes.end());
  for (const QPointer<ClassComboBox>& b : boxes) b->Refill();
}

}  // namespace cv::desktop
