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
#include "preferences_dialog.h"
#include "program_driver.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envedit.h"
#include "scene/expression.h"
#include "scene/simulation_options.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "select_node_dialog.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "sim_control.h"
#include "viewport_area.h"
#include "viewport_window.h"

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
        {"a keyed emitter at a cached frame",
         [&](MainWindow& w) {
           Nodo* dam = GetNode("Dam");
           ClickNode(w.node_panel(), dam);
           RunFramesUntilStopped(w, 2);
           QVERIFY(ShownLastOutputFrame() >= 2);
           ANIFloat* x = RecordNamed(dam, "Position X");
           x->Animate(false);
           // Keyed after the run: its files hold the place the run had.
           GoToFrameNumber(1);
           ParamPanel* node = OpenedSectionWith(w, NodePanel::kFluidsTab, "Node", 1540);
           QVERIFY(node);
           TypeInto(node, 1540, "0.125");
           QVERIFY(x->envelope->FindKey(1.0f));
           GoToFrameNumber(2);
           GoToFrameNumber(1);
           QCoreApplication::processEvents();
           QCOMPARE(dam->position[AX], 0.125f);
           QCOMPARE(dam->matrix.GetTranslation()[AX], 0.125f);
           bar_shows(w, dam);
           QCOMPARE(QString::fromStdString(node->block()->ValueText(node->block()->FindItem(1540))), QString("0.125"));
         }},
        {"the emitter page after opening with a mesh selected",
         [&](MainWindow& w) {
           w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
           cv::desktop::NodePagesOf(w).meshes->button(cv::kMeshCmdNew)->click();
           QCoreApplication::processEvents();
           QVERIFY(selnodo && selnodo->type == NT_MESH);
           Trigger(w, cv::kCmdSaveProject);
           Trigger(w, cv::kCmdRevert);
           QTRY_VERIFY(selnodo && selnodo->type == NT_MESH);
           w.node_panel()->tabs()->setCurrentIndex(NodePanel::kFluidsTab);
           QCoreApplication::processEvents();
           cv::desktop::SectionStack* stack = w.node_panel()->page(NodePanel::kFluidsTab)->sections();
           const int emitter = stack->Find("Emitter");
           // Open, it shows rows; else it is not there at all.
           if (stack->header(emitter)->isVisible() && stack->expanded(emitter)) {
             auto* rows = qobject_cast<ParamPanel*>(stack->page(emitter));
             QVERIFY(rows && rows->isVisible() && !rows->block()->items.empty());
           }
           SaveWindowPicture(w, "emitter_page_mesh_selected");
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

  // Every section of the node pages edits the node it shows, whatever the
  // selection has become since: that node selected, a node of another kind
  // selected (a new mesh, an object or the emitter), nothing selected. A
  // value typed there lands in the shown node's field, never in the
  // selection (a class's callback handed a node of another kind reads it as
  // its own, and the program dies).
  void EveryPageSectionEditsTheNodeItShows() {
    struct Section {
      const char* node;     // the node the page shows
      int tab;
      const char* section;
      const char* label;    // the row typed into; null: the first number row open to typing
    };
    const Section sections[] = {
        {"Dam", NodePanel::kFluidsTab, "Emitter", "Speed"},
        {"Dam", NodePanel::kFluidsTab, "Fluid", "Viscosity"},
        {"Dam", NodePanel::kFluidsTab, "Node", "Position Y"},
        {"Gravity", NodePanel::kDaemonsTab, "Daemon", nullptr},
        {"Gravity", NodePanel::kDaemonsTab, "Node", "Position Y"},
        {"Pillar", NodePanel::kObjectsTab, "Particle interaction", "Friction"},
        {"Pillar", NodePanel::kObjectsTab, "Display", "Normal size"},
        {"Pillar", NodePanel::kObjectsTab, "Node", "Position Y"},
    };
    struct Selection {
      const char* name;
      std::function<void(MainWindow&, Nodo* shown)> select;
    };
    const Selection selections[] = {
        {"the node shown", [](MainWindow& w, Nodo* shown) { ClickNode(w.node_panel(), shown); }},
        {"a new mesh",
         [](MainWindow& w, Nodo*) {
           w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
           cv::desktop::NodePagesOf(w).meshes->button(cv::kMeshCmdNew)->click();
           QCoreApplication::processEvents();
           QVERIFY(selnodo && selnodo->type == NT_MESH);
         }},
        {"a node of another page",
         [](MainWindow& w, Nodo* shown) {
           Nodo* other = GetNode(shown->type == NT_OBJECT ? "Dam" : "Pillar");
           ClickNode(w.node_panel(), other);
           QCOMPARE(selnodo, other);
         }},
        {"nothing",
         [](MainWindow& w, Nodo*) {
           w.RunCommand(cv::kCmdSelectMode);
           QTest::mouseClick(w.viewports()->view(0), Qt::LeftButton, {}, QPoint(5, 5));
           QTRY_VERIFY(!selnodo);
         }},
    };
    QVERIFY(RunOnSceneCopy([&](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, kWaitMs));
      int typed = 0;
      bool crash_road = false;  // the emitter's own rows with a new mesh selected
      for (const Section& section : sections) {
        for (const Selection& selection : selections) {
          const QString name = QString("%1 of %2, %3 selected").arg(section.section, section.node, selection.name);
          Nodo* shown = GetNode(section.node);
          QVERIFY2(shown, qPrintable(name));
          ClickNode(w.node_panel(), shown);
          QTRY_COMPARE(selnodo, shown);
          w.node_panel()->tabs()->setCurrentIndex(section.tab);
          cv::desktop::SectionStack* stack = w.node_panel()->page(section.tab)->sections();
          const int index = stack->Find(section.section);
          QVERIFY2(index >= 0, qPrintable(name));
          QTRY_VERIFY2(stack->header(index)->isVisible(), qPrintable(name));
          if (!stack->expanded(index)) QTest::mouseClick(stack->header(index), Qt::LeftButton);
          auto* panel = qobject_cast<ParamPanel*>(stack->page(index));
          QVERIFY2(panel, qPrintable(name));
          QTRY_VERIFY2(panel->isVisible(), qPrintable(name));
          ParamBlock* block = panel->block();
          int row = -1;
          for (int i = 0; i < static_cast<int>(block->items.size()) && row < 0; ++i) {
            const ParamItem& item = *block->items[i];
            const bool wanted = section.label ? std::strcmp(item.label, section.label) == 0
                                              : item.type == PIT_FLOAT && item.enabled && item.max > 1.0f;
            if (wanted) row = i;
          }
          QVERIFY2(row >= 0 && block->items[row]->type == PIT_FLOAT, qPrintable(name));
          // The shown node's own field, as the page binds it now.
          auto* field = static_cast<float*>(block->items[row]->value);
          QVERIFY2(field, qPrintable(name));
          const float before = *field;

          selection.select(w, shown);
          if (QTest::currentTestFailed()) return;
          w.node_panel()->tabs()->setCurrentIndex(section.tab);
          QCoreApplication::processEvents();
          // What the artist sees: where the section still shows its rows,
          // a value typed there.
          if (!stack->header(index)->isVisible() || !panel->isVisible()) {
            qInfo("%s: the section is closed", qPrintable(name));
            continue;
          }
          QVERIFY2(block->items[row]->value == field, qPrintable(name + ": the page shows another node"));
          const float step = 0.0625f * static_cast<float>(typed % 4);
          const float value = before < 0.5f ? 0.75f - step : 0.25f + step;
          TypeInto(panel, block->items[row]->id, qPrintable(QString::number(value)));
          QTRY_VERIFY2(*field == value, qPrintable(name + ": " + QString::number(*field)));
          QVERIFY2(cv::NodeInScene(shown), qPrintable(name));
          ++typed;
          crash_road = crash_road || (std::strcmp(section.section, "Emitter") == 0 &&
                                     std::strcmp(selection.name, "a new mesh") == 0);
        }
      }
      // The artist's road to the crash was walked: make an emitter's mesh,
      // go back to tune the emitter.
      QVERIFY(crash_road);
      SaveWindowPicture(w, "sections_typed");
    }) != -1);
  }

  // A scale typed in the toolbar whose factor would carry any coordinate
  // beyond a float or shrink one below the smallest normal float (1e-38:
  // every object gone from sight, and no way back), or that is no positive
  // number, is refused with a message: the scale and the objects stay. A
  // small scale taken shows its digits, never "0.00", which read back would
  // be a scale of 0 refused with a second, false message.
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
      auto log = [&w] { return w.log_window()->log_field()->toPlainText(); };
      const Vector unscaled = tank->vertices[0].world;
      type("1e-38");
      QCOMPARE(scale_scene, 1.0f);
      QVERIFY(tank->vertices[0].world == unscaled);
      QTRY_VERIFY(log().contains("Scale 1e-38 refused: it would shrink the objects' coordinates"));
      QCOMPARE(field->text(), QString("1.00"));
      type("0.001");
      QCOMPARE(scale_scene, 0.001f);
      QCOMPARE(field->text(), QString("0.001"));
      const Vector tiny = tank->vertices[0].world;
      for (const char* text : {"3e38", "0", "-2", "inf", "nan"}) {
        const int logged = log().size();
        type(text);
        QVERIFY2(scale_scene == 0.001f, text);
        QVERIFY2(tank->vertices[0].world == tiny, text);
        QTRY_VERIFY2(log().size() > logged, text);
        QCOMPARE(field->text(), QString("0.001"));
      }
      // Leaving the field, or a refresh, reads no 0 back from it.
      w.setFocus();
      QCoreApplication::processEvents();
      QCOMPARE(log().count("Scale 0 refused"), 1);  // the one typed
      for (int i = 0; i < tank->nv; ++i)
        QVERIFY(std::isfinite(tank->vertices[i].world.x) && std::isfinite(tank->vertices[i].world.y));
      type("1");
      QCOMPARE(scale_scene, 1.0f);
      SaveWindowPicture(w, "scale_refused");
    }) != -1);
  }

  // A scale field shows the scale rounded ("0.01" for 0.0125): Return on the
  // text it shows, in the toolbar or in the Preferences, keeps the scale and
  // every object where it is; a scale typed anew is still taken.
  void ReturnOnARoundedScaleChangesNothing() {
    QVERIFY(RunOnSceneCopy([](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, kWaitMs));
      QLineEdit* field = w.main_toolbar()->scale_field();
      auto* tank = static_cast<Body*>(GetNode("Tank"));
      QVERIFY(tank && tank->nv > 0);
      auto press_return = [&](const char* text) {
        field->setFocus();
        if (text) {
          field->selectAll();
          QTest::keyClicks(field, text);
        }
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
      };
      // A scale set in the Preferences, shown rounded in both fields.
      cv::desktop::PreferencesDialog dialog(&w);
      QLineEdit* preference = dialog.scale_field();
      preference->setText("0.0125");
      emit preference->editingFinished();
      QCOMPARE(scale_scene, 0.0125f);
      const Vector scaled = tank->vertices[0].world;
      QCOMPARE(preference->text(), QString("0.01"));
      w.main_toolbar()->Sync();
      QCOMPARE(field->text(), QString("0.01"));
      emit preference->editingFinished();
      QCOMPARE(scale_scene, 0.0125f);
      press_return(nullptr);
      QCOMPARE(scale_scene, 0.0125f);
      QVERIFY(tank->vertices[0].world == scaled);
      // A scale two decimals cannot show is shown alike in both, and Return
      // on it there changes nothing either.
      preference->setText("0.003");
      emit preference->editingFinished();
      QCOMPARE(scale_scene, 0.003f);
      QCOMPARE(preference->text(), QString("0.003"));
      w.main_toolbar()->Sync();
      QCOMPARE(field->text(), QString("0.003"));
      emit preference->editingFinished();
      QCOMPARE(scale_scene, 0.003f);
      preference->setText("1");
      emit preference->editingFinished();
      QCOMPARE(scale_scene, 1.0f);
      dialog.reject();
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
