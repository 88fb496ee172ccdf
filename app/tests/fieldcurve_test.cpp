// Text fields of animatable parameters in the real program over the bundled
// scene: the curve menu on a right click (its four commands, each curve edit
// one undo step), the curve opened by a double click, and no menu at all on
// a field that edits nothing animatable; the look of fields and push
// buttons, and the pictures of the toolbar and the tabs. Runs on a virtual
// display.

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <functional>
#include <string>

#include "control_bar.h"
#include "envelope_editor.h"
#include "flat_style.h"
#include "fluid/run_control.h"
#include "log_window.h"
#include "main_toolbar.h"
#include "main_window.h"
#include "node_panel.h"
#include "param_panel.h"
#include "program_driver.h"
#include "scene/anifloat.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/timeline.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/undo.h"

using cv::desktop::MainWindow;
using cv::desktop::NodePanel;
using cv::desktop::ParamPanel;

namespace {

using cv_test::Command;
using cv_test::RunOnScene;

// The program's window active, the pillar the one selected node.
Nodo* SelectPillar(MainWindow& w) {
  w.activateWindow();
  if (!QTest::qWaitForWindowActive(&w, cv_test::kWaitMs)) return nullptr;
  Nodo* pillar = GetNode("Pillar");
  if (!pillar) return nullptr;
  cv_test::ClickNode(w.node_panel(), pillar);
  return QTest::qWaitFor([pillar] { return selnodo == pillar; }, cv_test::kWaitMs) ? pillar : nullptr;
}

void GoTo(int f) {
  frame = f;
  GoToFrame();
}

// The pillar selected in move mode at frame 0, and the control bar's X field,
// enabled, that then edits its position; null members when either is missing.
struct PillarField {
  Nodo* pillar = nullptr;
  QLineEdit* x = nullptr;
};

PillarField PillarXField(MainWindow& w) {
  PillarField field;
  field.pillar = SelectPillar(w);
  if (!field.pillar) return field;
  w.RunCommand(cv::kCmdMoveMode);
  GoTo(0);
  QLineEdit* x = w.control_bar()->field(cv::kTransformField);
  if (x && QTest::qWaitFor([x] { return x->isEnabled(); }, cv_test::kWaitMs)) field.x = x;
  return field;
}

// What a right click at `at` on `target` showed (cv_test::ChooseInMenu).
QStringList RightClick(QWidget* target, QPoint at, const QString& choose = {}) {
  return cv_test::ChooseInMenu([&] { QTest::mouseClick(target, Qt::RightButton, {}, at); }, choose);
}

const QStringList kCurveMenu{"Open Curve", "Remove Curve", "+ Add Key", "- Remove Key"};

}  // namespace

class FieldCurveTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { cv_test::UseTestSettings(config_); }

  // The control bar's X field in move mode edits the selected node's
  // position channel: "+ Add Key" at two frames makes the position follow
  // the curve between them, "- Remove Key" and "Remove Curve" take keys and
  // the curve away, each edit one undo step; a double click opens the curve
  // in the envelope editor. The scene scale field shows no menu at all.
  void TransformFieldCurveMenu() {
    RunOnScene([](MainWindow& w) {
      const auto [pillar, x] = PillarXField(w);
      QVERIFY(pillar && x);
      ANIFloat* record = FindANI(&pillar->position[AX]);
      QVERIFY(record && !record->envelope);
      QCOMPARE(w.control_bar()->FieldCurve(x), record);
      const QPoint at = x->rect().center();
      const float start = pillar->position[AX];
      const std::size_t steps = cv::Undo().size();

      QCOMPARE(RightClick(x, at, "+ Add Key"), kCurveMenu);
      QVERIFY(record->envelope && record->envelope->FindKey(0.0f));
      QCOMPARE(cv::Undo().size(), steps + 1);

      // Frame 4: the field takes a new value, which the second key keeps.
      GoTo(4);
      x->setFocus();
      x->selectAll();
      QTest::keyClicks(x, QString::number(start + 4.0f));
      QTest::keyClick(x, Qt::Key_Return);
      QTRY_VERIFY(std::fabs(pillar->position[AX] - (start + 4.0f)) < 1e-4f);
      QCOMPARE(RightClick(x, at, "+ Add Key"), kCurveMenu);
      QVERIFY2(record->envelope->FindKey(4.0f), qPrintable(QString("frame %1 of %2, keys %3").arg(frame).arg(maxframes).arg(record->envelope->KeyCount())));
      QCOMPARE(record->envelope->FindKey(4.0f)->value, pillar->position[AX]);

      // Between the keys the position, and the field, follow the curve.
      GoTo(2);
      const float between = pillar->position[AX];
      QVERIFY2(between > start + 0.5f && between < start + 3.5f, qPrintable(QString::number(between)));
      QTRY_VERIFY(std::fabs(x->text().toFloat() - between) < 0.01f);

      // Undo takes the second key away: the curve is flat at the start again.
      Command(w, cv::kCmdUndo)->trigger();
      QVERIFY(!record->envelope->FindKey(4.0f));
      QTRY_VERIFY(std::fabs(pillar->position[AX] - start) < 1e-4f);
      Command(w, cv::kCmdRedo)->trigger();
      QVERIFY(record->envelope->FindKey(4.0f));

      GoTo(4);
      RightClick(x, at, "- Remove Key");
      QVERIFY(!record->envelope->FindKey(4.0f));
      RightClick(x, at, "Remove Curve");
      QVERIFY(!record->envelope);
      Command(w, cv::kCmdUndo)->trigger();
      QVERIFY(record->envelope && record->envelope->FindKey(0.0f));
      Command(w, cv::kCmdRedo)->trigger();
      QVERIFY(!record->envelope);

      // A double click opens the curve (a new one) in the envelope editor.
      QTest::mouseDClick(x, Qt::LeftButton, {}, at);
      QTRY_COMPARE(cv::EnvEditor().channel, record);
      QVERIFY(record->envelope);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && editor->isVisible());
      editor->close();

      // Not animatable: no menu of any kind.
      QLineEdit* scale = w.findChild<QLineEdit*>("scale_field");
      QVERIFY(scale);
      QCOMPARE(RightClick(scale, scale->rect().center()), QStringList());
      QVERIFY(FieldCurveOf(scale) == nullptr);
      // The status line keeps its right click: the messages window, no menu.
      QLineEdit* status = w.control_bar()->status_line();
      const bool shown = w.log_window()->isVisible();
      QCOMPARE(RightClick(status, status->rect().center()), QStringList());
      QCOMPARE(w.log_window()->isVisible(), !shown);
      w.RunCommand(cv::kCmdSelectMode);
    });
  }

  // The envelope editor's grid labels, at its usual size and squeezed:
  // pictures to look at (labels that would overlap, or be cut at the view's
  // edge, are left out while every grid line stays).
  void EnvelopeEditorLabelsPictured() {
    RunOnScene([](MainWindow& w) {
      const auto [pillar, x] = PillarXField(w);
      QVERIFY(pillar && x);
      ANIFloat* record = FindANI(&pillar->position[AX]);
      QVERIFY(record);
      record->Animate(false);
      QVERIFY(record->envelope);
      record->envelope->InsertKey(20.0f, 3.0f);
      record->envelope->InsertKey(45.0f, -1.5f);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Open(record);
      QTRY_VERIFY(editor && editor->isVisible());
      QTest::qWait(100);
      cv_test::SaveScreenshot(*editor, "envelope_editor_labels");
      editor->resize(500, 300);
      QTest::qWait(100);
      cv_test::SaveScreenshot(*editor, "envelope_editor_labels_small");
      editor->close();
    });
  }

  // The edit box of a parameter list's item gets the item's curve menu;
  // "Open Curve" there opens the envelope editor on it. An item with no
  // animation record gets no menu.
  void ParameterEditorCurveMenu() {
    RunOnScene([](MainWindow& w) {
      QVERIFY(SelectPillar(w));
      ParamPanel* params = cv_test::OpenObjectNodeSection(w);
      QVERIFY(params);

      struct Case {
        const char* label;
        bool animatable;
      };
      for (const Case& c : {Case{"Position Y", true}, Case{"Id", false}}) {
        const int row = params->block()->GetItemIndex(const_cast<char*>(c.label));
        QVERIFY2(row >= 0, c.label);
        QTest::mouseClick(params, Qt::LeftButton, {}, params->ValueRect(row).center());
        QLineEdit* editor = params->editor();
        QVERIFY2(editor && editor->isVisible(), c.label);
        ANIFloat* record = params->FieldCurve(editor);
        QCOMPARE(record != nullptr, c.animatable);
        const QStringList shown = RightClick(editor, editor->rect().center(), "Open Curve");
        QCOMPARE(shown, c.animatable ? kCurveMenu : QStringList());
        if (!c.animatable) continue;
        QTRY_COMPARE(cv::EnvEditor().channel, record);
        QVERIFY(record->envelope);
        cv::desktop::EnvelopeEditor::Instance()->close();
      }
    });
  }

  // Text fields of the main window are 15 pixels high (their text fits);
  // the toolbar's buttons and the tabs show pictures; push buttons are flat:
  // the normal, hot (hovered), pressed and switched on faces and frames,
  // drawn by the program's style, and a real hover.
  void FieldsAndButtonsLook() {
    RunOnScene([](MainWindow& w) {
      QVERIFY(SelectPillar(w));
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
      for (QLineEdit* field : {w.control_bar()->field(cv::kTransformField), w.findChild<QLineEdit*>("scale_field")}) {
        QVERIFY(field);
        QCOMPARE(field->height(), cv::desktop::FlatStyle::kFieldHeight);
        QVERIFY(field->fontMetrics().height() <= field->height() - 2);
      }
      cv_test::SaveScreenshot(w, "main_window_fields");

      // Pictures: the main toolbar's buttons and the node panel's tabs (named
      // by their tooltips).
      for (int id : {5394, 5386, 5387, 5584, 191, 186, 5013, 5077, 5008, 5117, 5020, 5022, 5024, 5382, 5429}) {
        QToolButton* b = w.main_toolbar()->button(id);
        QVERIFY2(b && !b->icon().isNull(), qPrintable(QString::number(id)));
      }
      QTabWidget* tabs = w.node_panel()->tabs();
      for (int t = 0; t < tabs->count(); ++t) {
        QVERIFY(!tabs->tabIcon(t).isNull());
        QVERIFY(!tabs->tabToolTip(t).isEmpty());
        tabs->setCurrentIndex(t);
        cv_test::SaveScreenshot(*w.node_panel(), qPrintable(QString("node_panel_%1").arg(t)));
      }
      tabs->setCurrentIndex(NodePanel::kObjectsTab);

      QStyle* style = QApplication::style();
      QVERIFY(qobject_cast<cv::desktop::FlatStyle*>(style));
      QPushButton button("Refresh");
      button.resize(80, 20);
      const QColor face(197, 197, 197), hot(210, 210, 210), on(255, 255, 0), light(225, 225, 225), dark(127, 127, 127);
      struct Case {
        const char* name;
        QStyle::State state;
        QColor face, top_left, bottom_right;
      };
      const Case cases[] = {
          {"normal", QStyle::State_Enabled | QStyle::State_Raised, face, light, dark},
          {"hot", QStyle::State_Enabled | QStyle::State_MouseOver, hot, light, dark},
          {"pressed", QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken, face, dark, light},
          {"on", QStyle::State_Enabled | QStyle::State_On, on, light, dark},
      };
      for (const Case& c : cases) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.rect = QRect(0, 0, 80, 20);
        option.state = c.state;
        option.text = button.text();
        QImage image(80, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
          QPainter painter(&image);
          style->drawControl(QStyle::CE_PushButton, &option, &painter, &button);
        }
        QCOMPARE(QColor(image.pixel(5, 10)), c.face);
        QCOMPARE(QColor(image.pixel(0, 10)), c.top_left);
        QCOMPARE(QColor(image.pixel(40, 0)), c.top_left);
        QCOMPARE(QColor(image.pixel(79, 10)), c.bottom_right);
        QCOMPARE(QColor(image.pixel(40, 19)), c.bottom_right);
        bool caption = false;  // black text in the middle
        for (int x = 20; x < 60 && !caption; ++x)
          for (int y = 5; y < 15 && !caption; ++y) caption = QColor(image.pixel(x, y)).lightness() < 80;
        QVERIFY2(caption, c.name);
      }

      // The mouse resting on a real button gives it the hot face.
      QWidget host;
      host.resize(200, 100);
      auto* real = new QPushButton("Hover", &host);
      real->setGeometry(50, 40, 80, 20);
      host.show();
      QVERIFY(QTest::qWaitForWindowExposed(&host, cv_test::kWaitMs));
      QCOMPARE(QColor(real->grab().toImage().pixel(5, 10)), face);
      QTest::mouseMove(real, QPoint(40, 10));
      QTRY_COMPARE(QColor(real->grab().toImage().pixel(5, 10)), hot);
      cv_test::SaveScreenshot(host, "hot_button");
      QTest::mouseMove(&host, QPoint(5, 5));
      QTRY_COMPARE(QColor(real->grab().toImage().pixel(5, 10)), face);
    });
  }

 private:
  static ANIFloat* FieldCurveOf(QLineEdit* field) { return cv::desktop::FieldCurve(field); }
  QTemporaryDir config_;
};

QTEST_MAIN(FieldCurveTest)
#include "fieldcurve_test.moc"
