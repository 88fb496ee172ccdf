// Drives the node panel of the real program over the bundled scene: node
// lists and sections, the parameter list (typing, wheel, right-drag, each
// one undo step), the node selection dialogs with the link rules, and the
// toolbar row (tooltips, node combo). Runs on a virtual display.

// Engine headers first: they use names Qt defines as macros.
#include "fluid/fluido.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envedit.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context_help_window.h"
#include "desktop.h"
#include "envelope_editor.h"
#include "log_window.h"
#include "main_toolbar.h"
#include "main_window.h"
#include "emitters_page.h"
#include "meshes_page.h"
#include "objects_page.h"
#include "control_bar.h"
#include "number_field.h"
#include "shell/preferences.h"
#include "host/numfields.h"
#include "node_list.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "node_page.h"
#include "node_panel.h"
#include "node_windows.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "particle_display_dialog.h"
#include "program_driver.h"
#include "project_dialog.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/workspace.h"
#include "scene_tree_dialog.h"
#include "select_node_dialog.h"
#include "shell/console.h"
#include "shell/main_commands.h"
#include "shell/strings.h"
#include "shell/undo.h"

using cv::desktop::MainWindow;
using cv::desktop::NodePanel;
using cv::desktop::ParamPanel;

namespace {

using cv_test::ClickNode;
using cv_test::RunOnScene;
using cv_test::Command;
using cv_test::OnNextModal;
using cv_test::SaveScreenshot;
using cv_test::TypeInto;

// A right drag of `up` pixels over a text field, in two moves.
void RightDrag(QLineEdit* field, int up) {
  const QPoint start = field->rect().center();
  QTest::mousePress(field, Qt::RightButton, {}, start);
  for (int k = 1; k <= 2; ++k) {
    const QPointF at(start.x(), start.y() - up * k / 2);
    QMouseEvent move(QEvent::MouseMove, at, field->mapToGlobal(at), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
  }
  QTest::mouseRelease(field, Qt::RightButton, {}, QPoint(start.x(), start.y() - up));
}

using cv_test::OpenObjectNodeSection;

int Row(ParamPanel* panel, int id) { return panel->block()->FindItem(id); }


void Wheel(ParamPanel* panel, int id, int notches) {
  const QPointF at = panel->ValueRect(Row(panel, id)).center();
  QWheelEvent event(at, panel->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(panel, &event);
}

// A right-drag over an item, `up` pixels upward in `steps` moves.
void RightDrag(ParamPanel* panel, int id, int up, int steps) {
  const QPoint start = panel->ValueRect(Row(panel, id)).center();
  QTest::mousePress(panel, Qt::RightButton, {}, start);
  for (int k = 1; k <= steps; ++k) {
    const QPointF at(start.x(), start.y() - up * k / steps);
    QMouseEvent move(QEvent::MouseMove, at, panel->mapToGlobal(at), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
  }
  QTest::mouseRelease(panel, Qt::RightButton, {}, QPoint(start.x(), start.y() - up));
}

// Runs `click` while another thread holds the scene for changing; once the
// click waits for the scene, that thread runs `meanwhile` and lets go (the
// GUI thread answers that thread's requests while it waits).
void ClickWhileTheSceneIsHeld(const std::function<void()>& meanwhile, const std::function<void()>& click) {
  std::atomic<bool> held{false};
  std::thread holder([&] {
    cv::SceneChange change;
    held = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cv::SceneChangeWaiting() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    meanwhile();
  });
  while (!held) std::this_thread::yield();
  click();
  holder.join();
}

}  // namespace

class NodePanelTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    cv_test::UseTestSettings(config_);
  }

  // One object selected in its list: a typed value, a wheel notch and a
  // right-drag each change it through the list and each is one undo step,
  // undone and redone; a typed value out of the item's range is refused.
  void EditOneNodeByTypingWheelAndDrag() {
    RunOnScene([](MainWindow& w) {
      Nodo* pillar = GetNode("Pillar");
      QVERIFY(pillar);
      ClickNode(w.node_panel(), pillar);
      QCOMPARE(selnodo, pillar);
      QCOMPARE(GetNumberOfSelected(), 1);
      ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      SaveScreenshot(w, "node_panel");
      cv::Undo().ClearUndo();
      const int px = cv::kTransformItemIds[0], py = cv::kTransformItemIds[1], pz = cv::kTransformItemIds[2];
      const Vector start = pillar->position;

      struct Case {
        const char* how;
        int item;
        int axis;
        float expected;
        std::function<void()> act;
      } cases[] = {
          {"typing", px, AX, 2.5f, [&] { TypeInto(params, px, "2.5"); }},
          {"wheel", py, AY, start[AY] + 0.2f, [&] { Wheel(params, py, 2); }},
          {"right-drag", pz, AZ, start[AZ] + 1.0f, [&] { RightDrag(params, pz, 10, 5); }},
      };
      for (const Case& c : cases) {
        const std::size_t steps = cv::Undo().size();
        const float before = pillar->position[c.axis];
        c.act();
        QVERIFY2(std::abs(pillar->position[c.axis] - c.expected) < 1e-4f, c.how);
        QVERIFY2(cv::Undo().size() == steps + 1, c.how);  // one step, even for a whole drag
        Command(w, cv::kCmdUndo)->trigger();
        QVERIFY2(std::abs(pillar->position[c.axis] - before) < 1e-4f, c.how);
        Command(w, cv::kCmdRedo)->trigger();
        QVERIFY2(std::abs(pillar->position[c.axis] - c.expected) < 1e-4f, c.how);
        // The list shows the value the node has.
        QCOMPARE(params->block()->items[Row(params, c.item)]->value, static_cast<void*>(&pillar->position[c.axis]));
      }

      // The id's range starts at 1: typing 0 changes nothing, 7 is taken.
      const uint32_t id = pillar->id;
      const std::size_t steps = cv::Undo().size();
      TypeInto(params, cv::kItemId, "0");
      QCOMPARE(pillar->id, id);
      QCOMPARE(cv::Undo().size(), steps);
      TypeInto(params, cv::kItemId, "777");
      QCOMPARE(pillar->id, 777u);

      // Tab applies the box and moves it to the next row, Shift+Tab back.
      QTest::mouseClick(params, Qt::LeftButton, {}, params->ValueRect(Row(params, px)).center());
      QVERIFY(params->editor());
      params->editor()->setText("1.5");
      QTest::keyClick(params->editor(), Qt::Key_Tab);
      QCOMPARE(pillar->position[AX], 1.5f);
      QVERIFY(params->editor());
      QCOMPARE(params->editor()->geometry(), params->ValueRect(Row(params, py)));
      QTest::keyClick(params->editor(), Qt::Key_Backtab);
      QCOMPARE(params->editor()->geometry(), params->ValueRect(Row(params, px)));
      QCOMPARE(params->editor()->text().trimmed(), QString("1.5"));
      QTest::keyClick(params->editor(), Qt::Key_Escape);
      QVERIFY(!params->editor());
    });
  }

  // Two objects selected (Ctrl+click): one typed value moves both, and one
  // undo puts both back. An object and a daemon make a mixed selection.
  void EditSeveralNodesAtOnce() {
    RunOnScene([](MainWindow& w) {
      Nodo* tank = GetNode("Tank");
      Nodo* pillar = GetNode("Pillar");
      QVERIFY(tank && pillar);
      ClickNode(w.node_panel(), tank);
      ClickNode(w.node_panel(), pillar, Qt::ControlModifier);
      QCOMPARE(GetNumberOfSelected(), 2);
      QVERIFY(tank->IsSelected() && pillar->IsSelected());
      ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      const float tank_y = tank->position[AY], pillar_y = pillar->position[AY];
      TypeInto(params, cv::kTransformItemIds[1], "4");
      QCOMPARE(tank->position[AY], 4.0f);
      QCOMPARE(pillar->position[AY], 4.0f);
      Command(w, cv::kCmdUndo)->trigger();
      QCOMPARE(tank->position[AY], tank_y);
      QCOMPARE(pillar->position[AY], pillar_y);
      Command(w, cv::kCmdRedo)->trigger();
      QCOMPARE(tank->position[AY], 4.0f);
      QCOMPARE(pillar->position[AY], 4.0f);

      // The lists show the selection; the combo shows no node when none is selected.
      cv::desktop::NodeList* objects = w.node_panel()->list_of_kind(NT_OBJECT);
      QCOMPARE(objects->selectedItems().size(), 2);
      ClearSelection();
      w.UpdatePanels();
      QCOMPARE(objects->selectedItems().size(), 0);
      QCOMPARE(w.main_toolbar()->node_combo()->currentIndex(), -1);
    });
  }

  // A node list: renaming to another node's name in any letter case is
  // refused and logged, another name is taken (the node combo follows); a
  // click on a row's box switches the node off without selecting it; the
  // arrow keys select as clicks do.
  void NodeListRenameAndEnable() {
    RunOnScene([](MainWindow& w) {
      Nodo* pillar = GetNode("Pillar");
      Nodo* tank = GetNode("Tank");
      ClickNode(w.node_panel(), tank);
      cv::desktop::NodeList* list = w.node_panel()->list_of_kind(NT_OBJECT);
      QListWidgetItem* row = list->item(list->FindNode(pillar));
      row->setText("tANK");
      QCOMPARE(QString(pillar->name), QString("Pillar"));
      QCOMPARE(row->text(), QString("Pillar"));
      QTRY_VERIFY(w.log_window()->buffer().text().find("Name conflict with other items") != std::string::npos);
      row->setText("Column");
      QCOMPARE(QString(pillar->name), QString("Column"));
      QTRY_VERIFY(w.main_toolbar()->node_combo()->findText("Column") >= 0);
      QCOMPARE(w.main_toolbar()->node_combo()->currentText(), QString("Tank"));

      QVERIFY(pillar->enabled);
      const QRect r = list->visualItemRect(row);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
      QVERIFY(!pillar->enabled);
      QCOMPARE(row->checkState(), Qt::Unchecked);
      QCOMPARE(selnodo, tank);
      QVERIFY(!pillar->IsSelected());
      // Down selects the next row as a click does.
      list->setCurrentRow(list->FindNode(tank), QItemSelectionModel::NoUpdate);
      QTest::keyClick(list, list->FindNode(pillar) > list->FindNode(tank) ? Qt::Key_Down : Qt::Key_Up);
      QCOMPARE(selnodo, pillar);
      QCOMPARE(GetNumberOfSelected(), 1);
    });
  }

  // A click on a node's row, box or entry waits for the scene while another
  // thread holds it, and that thread deletes the node meanwhile (the GUI
  // thread answers its request while it waits, and the row goes). The click
  // then lets the node go: nothing deleted is selected, switched or read.
  void AClickWaitingForTheSceneLetsGoOfANodeDeletedMeanwhile() {
    RunOnScene([](MainWindow& w) {
      RunConsoleInput("create -id Gravity -n Gone1;create -id Gravity -n Gone2;create -id Gravity -n Gone3;");
      cv::desktop::NodeList* daemons = w.node_panel()->list_of_kind(NT_DAEMON);
      QTRY_VERIFY(GetNode("Gone3") && daemons->FindNode(GetNode("Gone3")) >= 0);
      cv::desktop::MeshesPage* meshes = cv::desktop::NodePagesOf(w).meshes;
      meshes->Command(cv::kMeshCmdNew);
      Nodo* new_mesh = cv::MeshPanel().mesh;
      QVERIFY(new_mesh);
      struct Case {
        const char* what;
        Nodo* victim;
        std::function<void()> click;
      };
      QComboBox* combo = w.main_toolbar()->node_combo();
      w.main_toolbar()->RefreshNodeCombo();
      const Case cases[] = {
          {"a row of the daemons list", GetNode("Gone1"),
           [&] { daemons->ClickRow(daemons->FindNode(GetNode("Gone1"))); }},
          {"a row's box", GetNode("Gone2"), [&] { daemons->ToggleEnabled(daemons->FindNode(GetNode("Gone2"))); }},
          {"an entry of the node combo", GetNode("Gone3"),
           [&] {
             const int row = combo->findText("Gone3");
             combo->setCurrentIndex(row);
             emit combo->activated(row);
           }},
          {"a row of the meshes tree", new_mesh,
           [&] {
             w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
             QTreeWidget* tree = meshes->tree();
             const QString name = QString::fromUtf8(new_mesh->name);
             QTreeWidgetItem* row = nullptr;
             for (int i = 0; i < tree->topLevelItemCount() && !row; ++i)
               if (tree->topLevelItem(i)->text(0) == name) row = tree->topLevelItem(i);
             QVERIFY(row);
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
           }},
      };
      for (const Case& c : cases) {
        QVERIFY2(c.victim, c.what);
        ClickWhileTheSceneIsHeld([&] { DeleteNodo(c.victim, false); }, c.click);
        QCoreApplication::processEvents();
        QVERIFY2(!cv::NodeInScene(c.victim), c.what);
        QVERIFY2(!selnodo || cv::NodeInScene(selnodo), c.what);
        for (int i = 0; i < GetNumberOfSelected(); ++i) QVERIFY2(cv::NodeInScene(mulnodo[i]), c.what);
        QVERIFY2(!cv::MeshPanel().mesh || cv::NodeInScene(cv::MeshPanel().mesh), c.what);
        QCOMPARE(daemons->count(), GetNumberOfNodes(NT_DAEMON));
      }
    });
  }

  // The same for a row of the envelope editor's channel tree: the thread
  // that holds the scene deletes the row's node and shows a message, and the
  // message's own event loop fills the tree again while the click waits.
  void AChannelRowClickedWhileTheTreeIsFilledAgain() {
    RunOnScene([](MainWindow&) {
      RunConsoleInput("create -id Gravity -n Gone;");
      Nodo* gone = nullptr;
      QTRY_VERIFY((gone = GetNode("Gone")) != nullptr);
      // The editor open on another node's curve.
      ANIFloat* shown = nullptr;
      for (ANIFloat* a = FirstANI(); a && !shown; a = a->next)
        if (a->owner == GetNode("Dam") && a->value_type == ANI_FLOAT) shown = a;
      QVERIFY(shown);
      shown->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && editor->isVisible());
      QTreeWidget* tree = editor->channel_tree();
      QTreeWidgetItem* row = nullptr;
      for (QTreeWidgetItemIterator it(tree); *it && !row; ++it)
        if ((*it)->parent() && (*it)->parent()->text(0) == "Gone") row = *it;
      QVERIFY(row);
      QTimer answer;
      QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::Ok)->click();
      });
      answer.start(5);
      ClickWhileTheSceneIsHeld(
          [&] {
            DeleteNodo(gone, false);
            CVMessageBox("Deleted", "Corvane", kIconWarning);
          },
          [&] { emit tree->itemClicked(row, 0); });
      QCoreApplication::processEvents();
      for (QTreeWidgetItemIterator it(tree); *it; ++it) QVERIFY((*it)->text(0) != "Gone");
      QCOMPARE(cv::EnvEditor().channel, shown);
    });
  }

  // The Daemon section holds the selected daemon's class page; a daemon and
  // an object together are a mixed selection, which hides it. The context
  // help shows what is selected.
  void PanelsFollowAMixedSelection() {
    RunOnScene([](MainWindow& w) {
      cv::desktop::SectionStack* stack = w.node_panel()->page(NodePanel::kDaemonsTab)->sections();
      if (stack->Find("Daemon") < 0) stack->AddSection("Daemon", nullptr, true);
      const int daemon = stack->Find("Daemon");
      Nodo* gravity = GetNode("Gravity");
      Nodo* tank = GetNode("Tank");
      QVERIFY(gravity && tank && gravity->descriptor);
      ClickNode(w.node_panel(), gravity);
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kDaemonsTab);
      QTRY_VERIFY(stack->header(daemon)->isVisible());
      QVERIFY(stack->page(daemon));
      QCOMPARE(stack->page(daemon), static_cast<QWidget*>(cv::desktop::ParamPanelOf(gravity->descriptor->param_block)));
      QVERIFY(stack->page(daemon)->isVisible());

      tank->AddToSelection(true);
      w.context_help()->show();
      w.UpdatePanels();
      QVERIFY(!stack->header(daemon)->isVisible());
      QVERIFY(!stack->page(daemon)->isVisible());
      const QString info = w.context_help()->findChild<QPlainTextEdit*>()->toPlainText();
      QVERIFY2(info.contains("Gravity") && info.contains("Tank\nVerts: "), qPrintable(info));
      w.context_help()->hide();
    });
  }

  // Whatever road removes a node whose rows a page shows (the Delete key,
  // the Edit menu, a list's Delete key, a page's own delete button, File New
  // and Open), the rows let go of it before it is freed: each list showing it
  // is gone with its class's library or hidden with nothing bound, and the
  // window still edits. The last emitter of the emitters library, deleted,
  // unloads the library with its pages; the next emitter brings them back.
  void RemovingANodeLetsGoOfItsRows() {
    RunOnScene([](MainWindow& w) {
      NodePanel* panel = w.node_panel();
      const cv::desktop::NodePages& pages = cv::desktop::NodePagesOf(w);
      auto make_emitter = [&](const char* cls) -> Nodo* {
        cv_test::ChooseClass(w, NodePanel::kFluidsTab, cls);
        return selnodo;
      };
      auto make_daemon = [&](const char* cls) -> Nodo* {
        cv_test::ChooseClass(w, NodePanel::kDaemonsTab, cls);
        return selnodo;
      };
      auto pick = [&](const char* name) -> Nodo* {
        Nodo* n = GetNode(name);
        if (n) ClickNode(panel, n);
        return n;
      };
      auto key_delete = [&] {
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
        QTest::keyClick(&w, Qt::Key_Delete);
      };
      auto menu_delete = [&] { Command(w, cv::kCmdDelete)->trigger(); };
      auto list_delete = [&](int kind) {
        return [&, kind] { QTest::keyClick(panel->list_of_kind(kind), Qt::Key_Delete); };
      };
      const QString example = QString::fromUtf8(scene_file);
      auto open_example = [&] {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
          if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Discard)->click();
        });
        answer.start(20);
        cv_test::AnswerNextFileDialog(example);
        Command(w, cv::kCmdOpenProject)->trigger();
        QTRY_VERIFY(GetNode("Dam"));
      };
      struct Road {
        const char* name;
        int tab;
        std::function<Nodo*()> show;
        std::function<void()> remove;
      } roads[] = {
          {"Delete key, a lone emitter class", NodePanel::kFluidsTab, [&] { return make_emitter("Circle"); }, key_delete},
          {"Edit menu, a lone daemon class", NodePanel::kDaemonsTab, [&] { return make_daemon("Vortex"); }, menu_delete},
          {"emitters list's Delete key", NodePanel::kFluidsTab, [&] { return make_emitter("Spline"); },
           list_delete(NT_EMITTER)},
          {"emitters page's Del", NodePanel::kFluidsTab, [&] { return make_emitter("Sphere"); },
           [&] { pages.emitters->button("delete")->click(); }},
          {"daemons page's Del", NodePanel::kDaemonsTab, [&] { return pick("Gravity"); },
           [&] { panel->page(NodePanel::kDaemonsTab)->findChild<QToolButton*>("daemons_delete")->click(); }},
          {"objects list's Delete key", NodePanel::kObjectsTab, [&] { return pick("Pillar"); }, list_delete(NT_OBJECT)},
          {"objects page's Del", NodePanel::kObjectsTab, [&] { return pick("Tank"); },
           [&] { pages.objects->button("remove")->click(); }},
          {"meshes page's Del", NodePanel::kMeshesTab,
           [&] {
             pages.meshes->button(cv::kMeshCmdNew)->click();
             return selnodo;
           },
           [&] { pages.meshes->button(cv::kMeshCmdDelete)->click(); }},
          {"File New, the example's emitter", NodePanel::kFluidsTab, [&] { return pick("Dam"); },
           [&] { cv_test::NewFromTheMenu(w); }},
          {"Delete key, the emitters library's last emitter", NodePanel::kFluidsTab,
           [&] { return make_emitter("Circle"); }, key_delete},
          {"File Open, a lone emitter class", NodePanel::kFluidsTab, [&] { return make_emitter("Linear"); },
           open_example},
      };
      for (const Road& road : roads) {
        Nodo* node = road.show();
        QVERIFY2(node && cv::NodeInScene(node), road.name);
        panel->tabs()->setCurrentIndex(road.tab);
        // Every section of the page open, as an artist leaves them.
        cv::desktop::SectionStack* stack = panel->page(road.tab)->sections();
        for (int i = 0; i < stack->count(); ++i)
          if (stack->header(i)->isVisible() && !stack->expanded(i)) QTest::mouseClick(stack->header(i), Qt::LeftButton);
        QCoreApplication::processEvents();
        std::vector<QPointer<ParamPanel>> showing;
        for (ParamPanel* rows : panel->findChildren<ParamPanel*>())
          if (rows->isVisible() && rows->block()->shown_node() == node) showing.emplace_back(rows);
        QVERIFY2(!showing.empty() || road.tab == NodePanel::kMeshesTab, road.name);
        road.remove();
        QVERIFY2(!cv::NodeInScene(node), road.name);
        QTest::qWait(50);  // the pages laid out again
        panel->grab();     // every visible row drawn
        for (const QPointer<ParamPanel>& rows : showing) {
          if (!rows) continue;  // gone with its library
          QVERIFY2(!rows->isVisible(), road.name);
          for (const auto& item : rows->block()->items) QVERIFY2(!item->value, road.name);
        }
      }
      // The window edits: an emitter of a class whose rows were let go.
      Nodo* circle = make_emitter("Circle");
      QVERIFY(circle);
      ParamPanel* rows = cv_test::OpenedSectionWith(w, NodePanel::kFluidsTab, "Emitter", 131);
      QVERIFY(rows);
      QCOMPARE(rows->block()->shown_node(), circle);
      TypeInto(rows, 131, "0.25");
      QCOMPARE(*static_cast<float*>(rows->block()->GetItem(131)), 0.25f);
    });
  }

  // A value typed (no Return) in a row of the node shown, then the page's own
  // delete button (which takes no focus, so the field is still open): the
  // node goes, the window stays, and another node of the same class (left
  // unselected meanwhile) is edited by its rows.
  void DeletingWithAValueTypedInItsRow() {
    RunOnScene([](MainWindow& w) {
      NodePanel* panel = w.node_panel();
      const cv::desktop::NodePages& pages = cv::desktop::NodePagesOf(w);
      auto open_all = [&](int tab) {
        panel->tabs()->setCurrentIndex(tab);
        cv::desktop::SectionStack* stack = panel->page(tab)->sections();
        for (int i = 0; i < stack->count(); ++i)
          if (stack->header(i)->isVisible() && !stack->expanded(i)) QTest::mouseClick(stack->header(i), Qt::LeftButton);
        QCoreApplication::processEvents();
      };
      // The first enabled number row of the node's rows, opened, "7" typed.
      int typed_row = -1;
      float before_typing = 0.0f;
      auto type_without_return = [&](Nodo* node) -> ParamPanel* {
        for (ParamPanel* rows : panel->findChildren<ParamPanel*>()) {
          if (!rows->isVisible() || rows->block()->shown_node() != node) continue;
          for (int k = 0; k < static_cast<int>(rows->block()->items.size()); ++k) {
            const ParamItem& item = *rows->block()->items[k];
            if (!item.value || !item.enabled || item.type != PIT_FLOAT) continue;
            before_typing = *static_cast<const float*>(item.value);
            QTest::mouseClick(rows, Qt::LeftButton, {}, rows->ValueRect(k).center());
            if (!rows->editor()) continue;
            rows->editor()->selectAll();
            QTest::keyClicks(rows->editor(), "7");
            typed_row = k;
            return rows;
          }
        }
        return nullptr;
      };
      struct Road {
        const char* name;
        int tab;
        std::function<Nodo*()> make;
        std::function<void()> remove;
      } roads[] = {
          {"emitters page's Del", NodePanel::kFluidsTab,
           [&] {
             cv_test::ChooseClass(w, NodePanel::kFluidsTab, "Circle");
             return selnodo;
           },
           [&] { pages.emitters->button("delete")->click(); }},
          {"daemons page's Del", NodePanel::kDaemonsTab,
           [&] {
             cv_test::ChooseClass(w, NodePanel::kDaemonsTab, "Vortex");
             return selnodo;
           },
           [&] { panel->page(NodePanel::kDaemonsTab)->findChild<QToolButton*>("daemons_delete")->click(); }},
          {"objects page's Del", NodePanel::kObjectsTab,
           [&] {
             Nodo* n = GetNode("Pillar");
             if (n) ClickNode(panel, n);
             return n;
           },
           [&] { pages.objects->button("remove")->click(); }},
          {"meshes page's Del", NodePanel::kMeshesTab,
           [&] {
             pages.meshes->button(cv::kMeshCmdNew)->click();
             return selnodo;
           },
           [&] { pages.meshes->button(cv::kMeshCmdDelete)->click(); }},
      };
      int removed = 0;
      for (const Road& road : roads) {
        // A second node of the same class (the objects: a sibling), left unselected.
        Nodo* other = road.tab == NodePanel::kObjectsTab ? GetNode("Tank") : road.make();
        Nodo* gone = road.make();
        QVERIFY2(gone && other && other != gone, road.name);
        // The meshes page shows the mesh made last, selected; the others are clicked.
        const bool listed = panel->list_of_kind(static_cast<int>(gone->type)) != nullptr;
        if (listed) {
          QTRY_VERIFY2(panel->list_of_kind(static_cast<int>(gone->type))->FindNode(gone) >= 0, road.name);
          ClickNode(panel, gone);
        }
        QCOMPARE(selnodo, gone);
        open_all(road.tab);
        ParamPanel* typed = type_without_return(gone);
        QVERIFY2(typed || !listed, road.name);
        road.remove();
        QTRY_VERIFY2(!cv::NodeInScene(gone), road.name);
        ++removed;
        QTest::qWait(50);
        w.grab();
        // The other node is edited by its own rows.
        QVERIFY2(cv::NodeInScene(other), road.name);
        if (!listed) continue;
        QTRY_VERIFY2(panel->list_of_kind(static_cast<int>(other->type))->FindNode(other) >= 0, road.name);
        ClickNode(panel, other);
        open_all(road.tab);
        ParamPanel* rows = type_without_return(other);
        if (!rows) {
          if (road.tab == NodePanel::kMeshesTab) continue;
          QFAIL(road.name);
        }
        // What was typed for the deleted node did not land on this one.
        QVERIFY2(before_typing != 7.0f, road.name);
        QLineEdit* editor = rows->editor();
        QVERIFY2(editor, road.name);
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(rows->block()->shown_node(), other);
        QCOMPARE(*static_cast<float*>(rows->block()->items[typed_row]->value), 7.0f);
      }
      // The typed values undo (deletions are not steps: they leave the history).
      for (int i = 0; i < 2 * removed; ++i) Command(w, cv::kCmdUndo)->trigger();
      QTest::qWait(50);
      w.grab();
    });
  }

  // A value typed (no Return) in the example emitter's Position X, then Ctrl+N from
  // the field: the question comes (the value landed, an edit), the scene
  // goes, and the program edits the next emitter.
  void NewSceneByItsKeyFromAnOpenField() {
    RunOnScene([](MainWindow& w) {
      NodePanel* panel = w.node_panel();
      Nodo* dam = GetNode("Dam");
      QVERIFY(dam);
      ClickNode(panel, dam);
      Command(w, cv::kCmdSaveProject)->trigger();
      QVERIFY(!cv::SceneModified());
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      ParamPanel* rows = cv_test::OpenedSectionWith(w, NodePanel::kFluidsTab, "Node", 1540);
      QVERIFY(rows);
      const int row = rows->block()->FindItem(1540);
      QTest::mouseClick(rows, Qt::LeftButton, {}, rows->ValueRect(row).center());
      QVERIFY(rows->editor());
      rows->editor()->selectAll();
      QTest::keyClicks(rows->editor(), "0.35");
      int asked = 0;
      QTimer answer;
      QObject::connect(&answer, &QTimer::timeout, [&asked] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          ++asked;
          box->button(QMessageBox::Discard)->click();
        }
        if (auto* dialog = qobject_cast<cv::desktop::ProjectDialog*>(modal)) dialog->reject();
      });
      answer.start(20);
      QVERIFY(rows->editor() && rows->editor()->hasFocus());
      QTest::keyClick(rows->editor(), Qt::Key_N, Qt::ControlModifier);
      QTRY_VERIFY_WITH_TIMEOUT(!GetNode("Dam"), 10000);
      QTRY_VERIFY(!QApplication::activeModalWidget());
      answer.stop();
      QCOMPARE(asked, 1);
      w.grab();
      cv_test::ChooseClass(w, NodePanel::kFluidsTab, "Circle");
      Nodo* circle = selnodo;
      QVERIFY(circle);
      ParamPanel* now = cv_test::OpenedSectionWith(w, NodePanel::kFluidsTab, "Emitter", 131);
      QVERIFY(now);
      QCOMPARE(now->block()->shown_node(), circle);
      TypeInto(now, 131, "0.25");
      QCOMPARE(*static_cast<float*>(now->block()->GetItem(131)), 0.25f);
    });
  }

  // "Link to" opens "Select element": the chosen node becomes the parent;
  // making the parent's parent its own child is refused and logged.
  // The emitters list's right click edits the emitter's links through
  // "Select elements": None drops them, All links every node offered.
  void SelectionDialogsSetLinksAndRefuseCycles() {
    RunOnScene([](MainWindow& w) {
      Nodo* tank = GetNode("Tank");
      Nodo* pillar = GetNode("Pillar");
      ClickNode(w.node_panel(), pillar);
      ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      auto pick = [](const char* name) {
        OnNextModal<cv::desktop::SelectNodeDialog>([name](cv::desktop::SelectNodeDialog* d) {
          const auto rows = d->list()->findItems(name, Qt::MatchExactly);
          QVERIFY(!rows.isEmpty());
          d->list()->setCurrentItem(rows.first());
          d->findChild<QPushButton*>("select_ok")->click();
        });
      };
      pick("Tank");
      QTest::mouseClick(params, Qt::LeftButton, {}, params->ValueRect(Row(params, cv::kItemLinkTo)).center());
      QCOMPARE(pillar->link, tank);
      QCOMPARE(params->block()->ValueText(Row(params, cv::kItemLinkTo)), std::string("Tank"));

      ClickNode(w.node_panel(), tank);
      pick("Pillar");
      QTest::mouseClick(params, Qt::LeftButton, {}, params->ValueRect(Row(params, cv::kItemLinkTo)).center());
      QCOMPARE(tank->link, static_cast<Nodo*>(nullptr));
      QTRY_VERIFY(w.log_window()->buffer().text().find("Indirect self-link not permitted!") != std::string::npos);

      Nodo* dam = GetNode("Dam");
      QVERIFY(dam);
      ClickNode(w.node_panel(), dam);
      cv::desktop::NodeList* emitters = w.node_panel()->list_of_kind(NT_EMITTER);
      const int linked = dam->GetNumberOfRefNodes(NT_DAEMON | NT_OBJECT | NT_EMITTER);
      QVERIFY(linked > 0);
      OnNextModal<cv::desktop::SelectNodesDialog>([linked](cv::desktop::SelectNodesDialog* d) {
        QCOMPARE(d->windowTitle(), QString("Select elements"));
        QCOMPARE(d->list()->selectedItems().size(), linked);  // the links it has
        d->none_button()->click();
      });
      emitters->EditLinks();
      QCOMPARE(dam->GetNumberOfRefNodes(NT_DAEMON | NT_OBJECT | NT_EMITTER), 0);
      OnNextModal<cv::desktop::SelectNodesDialog>([](cv::desktop::SelectNodesDialog* d) { d->all_button()->click(); });
      emitters->EditLinks();
      // Every daemon and object; the emitter never links itself.
      QCOMPARE(dam->GetNumberOfRefNodes(NT_DAEMON | NT_OBJECT | NT_EMITTER),
               GetNumberOfNodes(NT_DAEMON | NT_OBJECT));
      OnNextModal<cv::desktop::SelectNodesDialog>([](cv::desktop::SelectNodesDialog* d) { d->reject(); });
      emitters->EditLinks();
      QCOMPARE(dam->GetNumberOfRefNodes(NT_DAEMON | NT_OBJECT | NT_EMITTER),
               GetNumberOfNodes(NT_DAEMON | NT_OBJECT));
    });
  }

  // The scene tree: Clean ALL drops every link, ADD Selection links the
  // list's nodes to every emitter (never the emitter itself) and the
  // selected daemons to every object; Delete on a link unlinks it, on a root
  // does nothing; a drop links to the root of the item dropped on.
  void SceneTreeLinks() {
    RunOnScene([](MainWindow&) {
      Nodo* dam = GetNode("Dam");
      Nodo* tank = GetNode("Tank");
      cv::desktop::SceneTreeDialog tree;
      tree.PressButton(5351);
      QCOMPARE(dam->GetNumberOfRefNodes(), 0);
      QCOMPARE(tree.RootOf(dam)->childCount(), 0);
      tree.list()->selectAll();
      tree.PressButton(5213);
      QCOMPARE(dam->GetNumberOfRefNodes(NT_DAEMON | NT_OBJECT | NT_EMITTER), GetNumberOfNodes(NT_DAEMON | NT_OBJECT));
      QCOMPARE(tree.RootOf(dam)->childCount(), dam->GetNumberOfRefNodes());
      QCOMPARE(tank->GetNumberOfRefNodes(NT_OBJECT | NT_EMITTER), 0);

      const int before = dam->GetNumberOfRefNodes();
      QTreeWidgetItem* link = tree.RootOf(dam)->child(0);
      tree.tree()->setCurrentItem(link);
      QTest::keyClick(tree.tree(), Qt::Key_Delete);
      QCOMPARE(dam->GetNumberOfRefNodes(), before - 1);
      tree.tree()->setCurrentItem(tree.RootOf(dam));
      QTest::keyClick(tree.tree(), Qt::Key_Delete);
      QCOMPARE(dam->GetNumberOfRefNodes(), before - 1);
      tree.DropOn(tree.RootOf(dam)->child(0));  // the list's nodes again, onto a link
      QCOMPARE(dam->GetNumberOfRefNodes(), before);
    });
  }

  // Each change of the links nodes hold, made on the emitters list's right
  // click, the objects list's, the scene tree (a button, Delete on a link, a
  // drop) or the meshes tree (Delete on a fluid), is one step: Undo gives
  // every link back in its order with its settings (the scene holds what it
  // held, and the meshes tree shows the fluid again), Redo the change.
  void LinkChangesAreOneStepEach() {
    RunOnScene([](MainWindow& w) {
      Nodo* dam = GetNode("Dam");
      Nodo* tank = GetNode("Tank");
      auto* mesh = static_cast<Malla*>(GetNode("DamMesh"));
      QVERIFY(dam && tank && mesh && mesh->type == NT_MESH);
      MallaData* fluid = dynamic_cast<MallaData*>(mesh->GetDataRef(dam));
      QVERIFY(fluid);
      const auto stored = [] {
        cv::SceneChange change;
        CapturedBytes bytes;
        cv::TakeStoredSceneDigest(bytes);
        return std::string(bytes.data(), bytes.size());
      };
      const std::string held = stored();
      const auto undone = [&](const char* what, const std::function<void()>& change) {
        change();
        const std::string changed = stored();
        QVERIFY2(changed != held, what);
        w.RunCommand(cv::kCmdUndo);
        QVERIFY2(stored() == held, what);
        w.RunCommand(cv::kCmdRedo);
        QVERIFY2(stored() == changed, what);
        w.RunCommand(cv::kCmdUndo);
        QVERIFY2(stored() == held, what);
      };
      ClickNode(w.node_panel(), dam);
      undone("the emitters list's None", [&] {
        OnNextModal<cv::desktop::SelectNodesDialog>([](cv::desktop::SelectNodesDialog* d) { d->none_button()->click(); });
        w.node_panel()->list_of_kind(NT_EMITTER)->EditLinks();
        QCOMPARE(dam->GetNumberOfRefNodes(), 0);
      });
      ClickNode(w.node_panel(), tank);
      undone("the objects list's All", [&] {
        OnNextModal<cv::desktop::SelectNodesDialog>([](cv::desktop::SelectNodesDialog* d) { d->all_button()->click(); });
        w.node_panel()->list_of_kind(NT_OBJECT)->EditLinks();
        QVERIFY(tank->GetNumberOfRefNodes(NT_DAEMON) > 0);
      });
      {
        cv::desktop::SceneTreeDialog tree;
        undone("Clean ALL", [&] { tree.PressButton(5351); });
        tree.Rebuild();
        undone("ADD All", [&] { tree.PressButton(5221); });
        tree.Rebuild();
        undone("Delete on a link", [&] {
          tree.tree()->setCurrentItem(tree.RootOf(dam)->child(1));
          QTest::keyClick(tree.tree(), Qt::Key_Delete);
        });
        tree.Rebuild();
        undone("a drop", [&] {
          tree.list()->selectAll();
          tree.DropOn(tree.RootOf(tank));
        });
      }
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
      auto* rows = w.node_panel()->findChild<QTreeWidget*>("mesh_tree");
      QVERIFY(rows);
      QTRY_COMPARE(rows->topLevelItemCount(), 1);
      QTRY_COMPARE(rows->topLevelItem(0)->childCount(), 1);
      undone("Delete on the meshes tree's fluid", [&] {
        QTreeWidgetItem* row = rows->topLevelItem(0)->child(0);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(row).center());
        QCOMPARE(cv::MeshPanel().link, fluid);
        QTest::keyClick(rows, Qt::Key_Delete);
        QCOMPARE(mesh->GetNumberOfRefNodes(), 0);
      });
      QCOMPARE(mesh->GetDataRef(dam), static_cast<Data*>(fluid));
      QTRY_COMPARE(rows->topLevelItem(0)->childCount(), 1);
    });
  }

  // A toolbar button sends its command wherever the press ends: a toggle of
  // the main toolbar and a page's push button pressed and released off
  // themselves act as clicked.
  void ToolbarButtonsActOnAReleaseOffThem() {
    RunOnScene([](MainWindow& w) {
      const auto press_and_slide_off = [](QToolButton* b) {
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(b->width() + 40, b->height() + 40));
      };
      QToolButton* move = w.main_toolbar()->button(cv::kCmdMoveMode);
      press_and_slide_off(move);
      QCOMPARE(transform_tool, int(cv::kToolMove));
      QVERIFY(move->isChecked());
      w.RunCommand(cv::kCmdSelectMode);

      const int meshes = GetNumberOfNodes(NT_MESH);
      auto* create = w.findChild<QToolButton*>(QString("mesh_command_%1").arg(cv::kMeshCmdNew));
      QVERIFY(create);
      press_and_slide_off(create);
      QCOMPARE(GetNumberOfNodes(NT_MESH), meshes + 1);
    });
  }

  // Toolbar tooltips come from the help entries cut to 80 characters (the
  // button's name without one); the node combo lists the scene's nodes and
  // choosing one selects it and shows its page.
  void ToolbarTooltipsAndNodeCombo() {
    QTemporaryDir strings;
    QFile file(strings.path() + "/help.i");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("5394\n@New project\n" + QByteArray(120, 'n') + "\n");
    file.close();
    RunOnScene([&file](MainWindow& w) {
      // In place of the texts the program read at start-up.
      QVERIFY(LoadStringFile(file.fileName().toUtf8().constData()));
      cv::desktop::MainToolbar* bar = w.main_toolbar();
      QCOMPARE(bar->TooltipOf(bar->button(cv::kCmdNewProject)), QString(80, 'n'));
      QCOMPARE(bar->TooltipOf(bar->button(cv::kCmdMoveMode)), QString("Mov"));
      QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), bar->button(cv::kCmdNewProject)->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(bar->button(cv::kCmdNewProject), &help);
      QTRY_COMPARE(QToolTip::text(), QString(80, 'n'));

      QComboBox* combo = bar->node_combo();
      QCOMPARE(combo->count(), GetNumberOfNodes(NT_ALL));
      const int tank = combo->findText("Tank");
      QVERIFY(tank >= 0);
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kDaemonsTab);
      combo->setCurrentIndex(tank);
      emit combo->activated(tank);
      QCOMPARE(QString(selnodo->name), QString("Tank"));
      QCOMPARE(GetNumberOfSelected(), 1);
      QCOMPARE(w.node_panel()->tabs()->currentIndex(), int(NodePanel::kObjectsTab));

      // A parameter row's tooltip: its help entry, else its entry in the
      // manual's parameter reference.
      ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      const QPoint row = params->LabelRect(0).center();
      QHelpEvent over_row(QEvent::ToolTip, row, params->mapToGlobal(row));
      QApplication::sendEvent(params, &over_row);
      QTRY_VERIFY2(QToolTip::text().contains("Position of the node along the scene's X axis"),
                   qPrintable(QToolTip::text()));

      // The scale field rescales the objects by new / old; 0 or less is
      // refused, the scale kept shown again.
      Body* tank_body = static_cast<Body*>(selnodo);
      const float x0 = tank_body->vertices[0].local.x;
      const float scale = scale_scene;
      for (const char* typed : {"2", "0"}) {
        bar->scale_field()->setText(typed);
        emit bar->scale_field()->editingFinished();
      }
      QCOMPARE(scale_scene, 2.0f);
      QCOMPARE(bar->scale_field()->text(), QString("2.00"));
      QVERIFY(std::abs(tank_body->vertices[0].local.x - x0 * 2.0f / scale) < 1e-4f);
      bar->scale_field()->setText("1");
      emit bar->scale_field()->editingFinished();
      QCOMPARE(scale_scene, 1.0f);
      QVERIFY(std::abs(tank_body->vertices[0].local.x - x0 / scale) < 1e-4f);
      // The platform combo sets the preset.
      emit bar->platform_combo()->activated(3);
      QCOMPARE(preset, 4);
      emit bar->platform_combo()->activated(0);
      QCOMPARE(preset, 1);

      // The edit toggles follow the mode.
      w.RunCommand(cv::kCmdMoveMode);
      QVERIFY(bar->button(cv::kCmdMoveMode)->isChecked());
      QVERIFY(!bar->button(cv::kCmdSelectMode)->isChecked());
      w.RunCommand(cv::kCmdSelectMode);
    });
    string_count = 0;
  }

  // A right-drag on a number field scrubs it, in the main window and in
  // dialogs: 10 pixels up with step 0.1 add 1.0 and the field is applied
  // (the selected node moves); whole-number fields move by 1 a pixel; no
  // number, no scrub.
  void ScrubbingANumberField() {
    struct Case {
      const char* text;
      int up;
      bool whole;
      bool number;
      const char* out;
    } cases[] = {
        {"2.0", 10, false, true, "3.000"}, {"7", -3, true, true, "4"}, {"abc", 10, false, false, ""},
        {"0", 5, true, true, "5"},
    };
    const int decimals = cv::FloatDecimals();
    cv::SetFloatDecimals(3);
    for (const Case& c : cases) {
      QString out;
      QCOMPARE(cv::desktop::TextFieldBehaviour::ScrubbedText(c.text, c.up, c.whole, 0.1f, &out), c.number);
      if (c.number) QCOMPARE(out.trimmed(), QString(c.out));
    }
    cv::SetFloatDecimals(decimals);

    RunOnScene([](MainWindow& w) {
      prefs.scrubbing = 1;
      prefs.drag_step = 0.1f;
      // A dialog's fields scrub, applied through the dialog, which stays in
      // front; a field marked "no_scrub" does not; a click without a drag
      // still opens the field's menu.
      Fluido* water = static_cast<Creador*>(GetNode(NT_EMITTER, 0))->fluid;
      cv::desktop::ParticleDisplayDialog dialog(&w);
      dialog.ShowFor(*water);
      dialog.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&dialog, cv_test::kWaitMs));
      QLineEdit* size = dialog.point_size_field();
      const float size_before = water->point_size;
      RightDrag(size, 10);
      QVERIFY(std::abs(water->point_size - (size_before + 1.0f)) < 1e-4f);
      QCOMPARE(QApplication::activeWindow(), &dialog);
      // A right click that does not drag opens the field's own menu.
      bool menu = false;
      QTimer::singleShot(100, [&menu] {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu = true, m->close();
      });
      QTest::mouseClick(size, Qt::RightButton);
      QTRY_VERIFY(menu);
      size->setProperty("no_scrub", true);
      const QString shown = size->text();
      RightDrag(size, 10);
      QCOMPARE(size->text(), shown);
      QVERIFY(std::abs(water->point_size - (size_before + 1.0f)) < 1e-4f);
      dialog.hide();

      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      Nodo* pillar = GetNode("Pillar");
      ClickNode(w.node_panel(), pillar);
      w.RunCommand(cv::kCmdMoveMode);
      QLineEdit* x = w.control_bar()->field(1540);
      QVERIFY(x->isEnabled());
      const float before = pillar->position[AX];
      RightDrag(x, 10);
      QVERIFY(std::abs(pillar->position[AX] - (before + 1.0f)) < 1e-4f);
      // A scrub in a window that is not the active one applies all the same
      // (no focus events reach it): what the field shows is the scene's.
      QWidget other;
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other, cv_test::kWaitMs));
      RightDrag(x, 10);
      QVERIFY(std::abs(pillar->position[AX] - (before + 2.0f)) < 1e-4f);
      QCOMPARE(x->text().toFloat(), pillar->position[AX]);
      other.hide();
      w.RunCommand(cv::kCmdSelectMode);
    });
  }

  // Every kind of item through the list of a block of the test's own (one
  // call with no node: the block is not multi-node): a choice picks an
  // entry, a button and a colour call with no value, a yes/no toggles, Tab
  // applies, the wheel is not clamped, a
  // disabled item takes nothing.
  void EveryKindOfItem() {
    // Through the program's host, which refreshes the rows on binding.
    RunOnScene([](MainWindow&) {
      static std::vector<std::pair<int, double>> calls;
      calls.clear();
      static int32_t count = 3, choice = 20, state = 0;
      static float level = 9.9f, fixed = 1.0f;
      static bool flag = false;
      static Vector colour(1, 0, 0);
      ParamBlock block;
      block.multi = false;
      ItemList* choices = MakeItemList({{"Ten", 10}, {"Twenty", 20}, {"Thirty", 30}});
      block.AddItem(1, "Count", PIT_INT, 0, 10, 1);
      block.AddItem(2, "Kind", PIT_CHOICE, choices);
      block.AddItem(3, "Go", PIT_BUTTON, 0, 0, 0);
      block.AddItem(4, "Pick", PIT_SUBOBJECT, 0, 0, 0);
      block.AddItem(5, "Colour", PIT_COLOR, 0, 0, 0);
      block.AddItem(6, "Flag", PIT_BOOL, 0, 0, 0);
      block.AddItem(7, "Level", PIT_FLOAT, 0, 10, 0.5f);
      block.AddItem(8, "Fixed", PIT_FLOAT, 0, 10, 0.5f);
      QWidget host;
      host.resize(200, 200);
      ParamPanel* panel = cv::desktop::MakeParamPanel(
          &block,
          [](int id, void* value, Nodo* node) {
            double v = -1;
            if (value && (id == 1 || id == 2)) v = *static_cast<int32_t*>(value);
            if (value && (id == 7 || id == 8)) v = *static_cast<float*>(value);
            if (value && id == 6) v = *static_cast<bool*>(value);
            calls.push_back({id, node ? -2 : v});
            if (id == 1 && value) count = *static_cast<int32_t*>(value);
            if (id == 2 && value) choice = *static_cast<int32_t*>(value);
            if (id == 4) state = !state;
            if (id == 6 && value) flag = *static_cast<bool*>(value);
            if (id == 7 && value) level = *static_cast<float*>(value);
            return true;
          },
          &host);
      QVERIFY(panel);
      block.SetItem(1, &count, true);
      block.SetItem(2, &choice, true);
      block.SetItem(3, &state, true);
      block.SetItem(4, &state, true);
      block.SetItem(5, &colour, true);
      block.SetItem(6, &flag, true);
      block.SetItem(7, &level, true);
      block.SetItem(8, &fixed, false);
      panel->resize(panel->sizeHint());
      panel->show();
      host.show();
      QVERIFY(QTest::qWaitForWindowExposed(&host, cv_test::kWaitMs));
      auto click = [panel](int row) { QTest::mouseClick(panel, Qt::LeftButton, {}, panel->ValueRect(row).center()); };

      click(1);
      QVERIFY(panel->choices());
      QCOMPARE(panel->choices()->currentText(), QString("Twenty"));
      panel->choices()->hidePopup();
      emit panel->choices()->activated(2);
      QCOMPARE(choice, 30);
      QCOMPARE(block.ValueText(1), std::string("Thirty"));
      panel->button(2)->click();
      panel->button(3)->click();
      QVERIFY(panel->button(3)->isChecked());  // the sub-object button shows the state
      click(4);
      click(5);
      QVERIFY(flag);
      click(0);  // typed 12 is out of the range 0..10: refused
      QVERIFY(panel->editor());
      panel->editor()->setText("12");
      QTest::keyClick(panel->editor(), Qt::Key_Tab);
      QCOMPARE(count, 3);
      Wheel(panel, 7, 2);
      QCOMPARE(level, 10.9f);  // not clamped
      Wheel(panel, 8, 1);
      QCOMPARE(fixed, 1.0f);   // disabled
      const std::vector<std::pair<int, double>> expected = {{2, 30}, {3, -1}, {4, -1}, {5, -1}, {6, 1}, {7, 10.9f}};
      QCOMPARE(calls.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(calls[i].first, expected[i].first);
        QVERIFY(std::abs(calls[i].second - expected[i].second) < 1e-4);
      }
      delete panel;
      QCOMPARE(block.list, static_cast<HWND>(nullptr));
    });
  }

  // The section rules: a collapsed section without a page hides the ones
  // after it, an expanded one shows only its header; a click toggles a
  // visible header, never a hidden one.
  void SectionStackRules() {
    QWidget host;
    auto* stack = new cv::desktop::SectionStack(&host);
    auto* a = new QWidget;
    auto* c = new QWidget;
    stack->AddSection("A", a, true);
    const int b = stack->AddSection("B", nullptr, false);
    stack->AddSection("C", c, true);
    host.show();
    stack->Layout(true);
    QVERIFY(stack->header(0)->isVisible() && a->isVisible());
    QVERIFY(stack->header(1)->isVisible());
    QVERIFY(!stack->header(2)->isVisible() && !c->isVisible());
    stack->SetExpanded(b, true);
    stack->Layout(true);
    QVERIFY(stack->header(2)->isVisible() && c->isVisible());
    QTest::mouseClick(stack->header(0), Qt::LeftButton);
    QVERIFY(!stack->expanded(0) && !a->isVisible());
    stack->SetShown(2, false);
    stack->Layout(true);
    QVERIFY(!stack->header(2)->isVisible());
    stack->ClickHeader(2);
    QVERIFY(stack->expanded(2));
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(NodePanelTest)
#include "nodepanel_test.moc"
