// Every control answers and shows its own node, and nothing typed vanishes:
// values typed on keyed parameters stay as keys, the pages and the control
// bar show the node they edit, the curve editor draws an expression after
// Undo and Redo, and a scene scale that would overflow is refused. Driven
// in the real program on the example scene.

// The engine's headers first: one of them has a member that Qt's keywords
// would take for a macro.
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"

#include <QComboBox>
#include <QScreen>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>

#include "control_bar.h"
#include "emitters_page.h"
#include "envelope_editor.h"
#include "log_window.h"
#include "main_toolbar.h"
#include "meshes_page.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "node_list.h"
#include "node_page.h"
#include "node_panel.h"
#include "node_windows.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "program_driver.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envedit.h"
#include "scene/expression.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "select_node_dialog.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "sim_control.h"

using cv::desktop::MainWindow;
using cv::desktop::NodePanel;
using cv::desktop::ParamPanel;
using namespace cv_test;

namespace {

bool Logged(MainWindow& w, const char* text) {
  return QTest::qWaitFor([&] { return w.log_window()->buffer().text().find(text) != std::string::npos; }, kWaitMs);
}

// A frame button of the control bar, clicked.
void PressFrame(MainWindow& w, int button) {
  w.control_bar()->frame_button(button)->click();
  QCoreApplication::processEvents();
}

void Trigger(MainWindow& w, int command) {
  QAction* action = Command(w, command);
  QVERIFY(action);
  action->trigger();
  QCoreApplication::processEvents();
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT
  QTemporaryDir config_;

 private slots:
  void initTestCase() { UseTestSettings(config_); }

  // A value typed on a keyed parameter between its keys stays there as a
  // key at that frame, through a frame change and back; Undo takes the key
  // away with the value, Redo brings both back. The same through the
  // control bar's fields. An expression-driven parameter refuses a typed
  // value, saying why.
  void TypedValueOnAKeyedParameterStaysAsAKey() {
    struct Road {
      const char* name;
      std::function<void(MainWindow&, const char*)> type;
    };
    const Road roads[] = {
        {"node page", [](MainWindow& w, const char* text) {
           ParamPanel* params = OpenedSectionWith(w, NodePanel::kFluidsTab, "Node", 1540);
           QVERIFY(params);
           TypeInto(params, 1540, text);
         }},
        {"control bar", [](MainWindow& w, const char* text) {
           QLineEdit* x = w.control_bar()->field(cv::kTransformField);
           QVERIFY(x && x->isEnabled());
           x->setFocus();
           x->selectAll();
           QTest::keyClicks(x, text);
           QTest::keyClick(x, Qt::Key_Return);
         }},
    };
    for (const Road& road : roads) {
      QVERIFY(RunOnSceneCopy([&](MainWindow& w) {
        QVERIFY(QTest::qWaitForWindowExposed(&w, kWaitMs));
        Nodo* dam = GetNode("Dam");
        QVERIFY(dam);
        ClickNode(w.node_panel(), dam);
        QCOMPARE(selnodo, dam);
        ANIFloat* x = RecordNamed(dam, "Position X");
        QVERIFY(x);
        x->Animate(false);
        QVERIFY(x->envelope && maxframes > 3);
        const float keyed = x->envelope->First()->value;
        PressFrame(w, cv::kNextFrameButton);
        PressFrame(w, cv::kNextFrameButton);
        QCOMPARE(frame, 2);
        road.type(w, "2.5");
        QVERIFY2(x->envelope->FindKey(2.0f), road.name);
        QCOMPARE(x->envelope->FindKey(2.0f)->value, 2.5f);
        PressFrame(w, cv::kNextFrameButton);
        PressFrame(w, cv::kPreviousFrameButton);
        QCOMPARE(frame, 2);
        QCOMPARE(dam->position[AX], 2.5f);
        SaveWindowPicture(w, qPrintable(QString("keyed_value_%1").arg(road.name).replace(' ', '_')));

        Trigger(w, cv::kCmdUndo);
        QVERIFY2(!x->envelope->FindKey(2.0f), road.name);
        QCOMPARE(dam->position[AX], keyed);
        PressFrame(w, cv::kNextFrameButton);
        PressFrame(w, cv::kPreviousFrameButton);
        QCOMPARE(dam->position[AX], keyed);
        Trigger(w, cv::kCmdRedo);
        QVERIFY(x->envelope->FindKey(2.0f));
        QCOMPARE(dam->position[AX], 2.5f);

        // Driven by an expression: refused, with the reason.
        AddExpressionTerm(x, EXPR_TIME, nullptr);
        road.type(w, "7");
        QVERIFY(Logged(w, "follows its expression"));
        QVERIFY(dam->position[AX] != 7.0f);
      }) != -1);
    }
  }

  // Each control answers for the node it shows, and what shows a node is
  // the selection's: a table of the roads where one showed another node
  // or answered nothing.
  void ControlsShowAndEditTheirOwnNode() {
    struct Case {
      const char* name;
      std::function<void(MainWindow&)> check;
    };
    auto bar_shows = [](MainWindow& w, const Nodo* node) {
      for (int i = 0; i < 3; ++i) {
        const QString text = w.control_bar()->field(cv::kTransformField + i)->text();
        if (!node) {
          QVERIFY2(text.isEmpty(), qPrintable(text));
          continue;
        }
        const int axes[3] = {AX, AY, AZ};
        QVERIFY2(std::fabs(text.toFloat() - node->position[axes[i]]) < 1e-3f, qPrintable(text));
      }
    };
    const Case cases[] = {
        {"mesh clipping pickers after a click on an object",
         [](MainWindow& w) {
           cv::desktop::MeshesPage* page = cv::desktop::NodePagesOf(w).meshes;
           w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
           QTreeWidget* tree = page->tree();
           QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                             tree->visualItemRect(tree->topLevelItem(0)).center());
           w.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
           ClickNode(w.node_panel(), GetNode("Pillar"));
           ParamPanel* clip = OpenedSectionWith(w, NodePanel::kMeshesTab, "Clipping", 5430);
           QVERIFY(clip);
           auto* mesh = static_cast<Malla*>(GetNode("DamMesh"));
           // "Clipping box" takes the object chosen; "Clipping objects" the ones chosen.
           OnNextModal<cv::desktop::SelectNodeDialog>([](cv::desktop::SelectNodeDialog* d) {
             d->list()->setCurrentRow(d->list()->count() - 1);
             d->findChild<QPushButton*>("select_ok")->click();
           });
           QTest::mouseClick(clip, Qt::LeftButton, {}, clip->ValueRect(clip->block()->FindItem(5430)).center());
           QTRY_VERIFY(mesh->clip_box != nullptr);
           OnNextModal<cv::desktop::SelectNodesDialog>([](cv::desktop::SelectNodesDialog* d) {
             d->all_button()->click();
           });
           QTest::mouseClick(clip, Qt::LeftButton, {}, clip->ValueRect(clip->block()->FindItem(5422)).center());
           QTRY_COMPARE(mesh->clip_object_count, GetNumberOfNodes(NT_OBJECT));
           SaveWindowPicture(w, "mesh_clipping_answers");
         }},
        {"control bar after a new mesh",
         [&](MainWindow& w) {
           ClickNode(w.node_panel(), GetNode("Pillar"));
           bar_shows(w, GetNode("Pillar"));
           w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
           cv::desktop::NodePagesOf(w).meshes->button(cv::kMeshCmdNew)->click();
           QCoreApplication::processEvents();
           QVERIFY(selnodo && selnodo->type == NT_MESH);
           bar_shows(w, selnodo);
         }},
        {"control bar after a panel edit of another node",
         [&](MainWindow& w) {
           ClickNode(w.node_panel(), GetNode("Dam"));
           ClickNode(w.node_panel(), GetNode("Pillar"));
           ParamPanel* node = OpenObjectNodeSection(w);
           QVERIFY(node);
           TypeInto(node, 1541, "0.75");
           QCOMPARE(GetNode("Pillar")->position[AY], 0.75f);
           bar_shows(w, GetNode("Pillar"));
         }},
        {"control bar and the emitter page after New",
         [&](MainWindow& w) {
           ClickNode(w.node_panel(), GetNode("Dam"));
           ParamPanel* node = OpenedSectionWith(w, NodePanel::kFluidsTab, "Node", 1540);
           QVERIFY(node && node->isVisible());
           NewFromTheMenu(w);
           QCoreApplication::processEvents();
           bar_shows(w, nullptr);
           cv::desktop::SectionStack* stack = w.node_panel()->page(NodePanel::kFluidsTab)->sections();
           for (int i = 0; i < stack->count(); ++i)
             QVERIFY2(!stack->header(i)->isVisible(), qPrintable(QString::number(i)));
           QVERIFY(!node->isVisible());
           SaveWindowPicture(w, "after_new");
         }},
        {"a saved selection after opening",
         [&](MainWindow& w) {
           ClickNode(w.node_panel(), GetNode("Pillar"));
           Trigger(w, cv::kCmdSaveProject);
           Trigger(w, cv::kCmdRevert);
           Nodo* pillar = GetNode("Pillar");
           QTRY_COMPARE(selnodo, pillar);
           bar_shows(w, pillar);
           cv::desktop::NodeList* objects = w.node_panel()->list_of_kind(NT_OBJECT);
           cv::desktop::NodeList* emitters = w.node_panel()->list_of_kind(NT_EMITTER);
           QCOMPARE(emitters->currentRow(), -1);  // nothing stands out there
           w.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
           QVERIFY(OpenObjectNodeSection(w));
           // The first click shows the node; only a second one renames.
           const QRect row = objects->visualItemRect(objects->item(objects->FindNode(pillar)));
           QTest::mouseClick(objects->viewport(), Qt::LeftButton, {}, row.center());
           auto renaming = [objects] {
             for (QLineEdit* e : objects->findChildren<QLineEdit*>())
               if (e->isVisible()) return true;
             return false;
           };
           QVERIFY(!renaming());
           QTest::qWait(QApplication::doubleClickInterval() + 50);
           QTest::mouseClick(objects->viewport(), Qt::LeftButton, {}, row.center());
           QTRY_VERIFY(renaming());
           QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
         }},
        {"frame field after a run of an empty scene",
         [&](MainWindow& w) {
           NewFromTheMenu(w);
           // The field keeps the focus it had, as after a click into it.
           w.sim_control()->frame_field()->setFocus();
           RunFramesUntilStopped(w, maxframes);
           QVERIFY(frame > 0);
           QTRY_COMPARE(w.sim_control()->frame_field()->text(), QString::number(frame));
         }},
    };
    for (const Case& c : cases) {
      qInfo("%s", c.name);
      QVERIFY2(RunOnSceneCopy([&](MainWindow& w) {
        QVERIFY(QTest::qWaitForWindowExposed(&w, kWaitMs));
        c.check(w);
      }) != -1, c.name);
      if (QTest::currentTestFailed()) return;
    }
  }

  // A scale typed in the toolbar whose factor would carry any coordinate
  // beyond a float (after a tiny one, a huge one), or that is no positive
  // number, is refused with a message: the scale and the objects stay.
  void ScaleThatWouldOverflowIsRefused() {
    QVERIFY(RunOnSceneCopy([](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, kWaitMs));
      auto* field = w.main_toolbar()->findChild<QLineEdit*>("scale_field");
      QVERIFY(field);
      auto* tank = static_cast<Body*>(GetNode("Tank"));
      QVERIFY(tank && tank->nv > 0);
      auto type = [&](const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
      };
      type("1e-38");
      QCOMPARE(scale_scene, 1e-38f);
      const Vector tiny = tank->vertices[0].world;
      for (const char* text : {"3e38", "0", "-2", "inf", "nan"}) {
        const int logged = w.log_window()->log_field()->toPlainText().size();
        type(text);
        QVERIFY2(scale_scene == 1e-38f, text);
        QVERIFY2(tank->vertices[0].world == tiny, text);
        QTRY_VERIFY2(w.log_window()->log_field()->toPlainText().size() > logged, text);
      }
      for (int i = 0; i < tank->nv; ++i)
        QVERIFY(std::isfinite(tank->vertices[i].world.x) && std::isfinite(tank->vertices[i].world.y));
      type("1");
      QCOMPARE(scale_scene, 1.0f);
      SaveWindowPicture(w, "scale_refused");
    }) != -1);
  }

  // After Undo and Redo of an expression edit, the curve editor draws the
  // expression, not the flat curve under it, and its time marker follows
  // the frame.
  void CurveEditorDrawsTheExpressionAfterUndoAndRedo() {
    QVERIFY(RunOnSceneCopy([](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, kWaitMs));
      Nodo* dam = GetNode("Dam");
      ClickNode(w.node_panel(), dam);
      ANIFloat* record = RecordNamed(dam, "Scale X");
      QVERIFY(record);
      record->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && QTest::qWaitForWindowExposed(editor, kWaitMs));
      auto* sources = editor->findChild<QComboBox*>("expression_sources");
      emit sources->activated(sources->findText("- Time"));
      QVERIFY(record->HasExpression());
      auto drawn_is_expression = [record] {
        for (const Vector& s : record->envelope->samples)
          if (std::fabs(s.y - s.x / FPS) > 1e-4f) return false;
        return true;
      };
      QVERIFY(drawn_is_expression());
      Trigger(w, cv::kCmdUndo);
      QVERIFY(!record->HasExpression());
      Trigger(w, cv::kCmdRedo);
      QVERIFY(record->HasExpression());
      QVERIFY(drawn_is_expression());
      // In the picture: the curve rises with the time, and the time line
      // (dark red) moves with the frame.
      QWidget* view = editor->curve_view();
      // What the screen shows of the view (a widget's own grab paints it anew).
      auto picture = [view] {
        QTest::qWait(100);
        const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(view->window()->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage();
      };
      auto marker_x = [](const QImage& image) {
        const int y = image.height() / 3;
        for (int x = 0; x < image.width(); ++x)
          if (image.pixelColor(x, y) == QColor(128, 0, 0)) return x;
        return -1;
      };
      auto curve_y = [](const QImage& image, int x) {
        for (int y = 0; y < image.height() * 4 / 5; ++y) {
          const QColor c = image.pixelColor(x, y);
          if (c.red() < 30 && c.green() < 30 && c.blue() < 30) return y;
        }
        return -1;
      };
      const QImage before = picture();
      const int left = before.width() * 2 / 5, right = before.width() * 9 / 10;
      QVERIFY(curve_y(before, left) > 0 && curve_y(before, right) > 0);
      QVERIFY2(curve_y(before, right) < curve_y(before, left) - 2, "the curve drawn does not rise");
      const int marker = marker_x(before);
      QVERIFY(marker >= 0);
      PressFrame(w, cv::kNextFrameButton);
      PressFrame(w, cv::kNextFrameButton);
      QTRY_VERIFY(marker_x(picture()) > marker + 2);
      SaveWindowPicture(*editor, "curve_after_redo");
    }) != -1);
  }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
