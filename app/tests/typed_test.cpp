// The desktop never loses an edit: what is typed lands before any command
// (menu, shortcut, toolbar, closing), every command that changes what the
// scene file holds marks the scene (and none that leaves it does), and a
// question answered by Return keeps the data.

#include <QCheckBox>
#include <QTreeWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>

#include "control_bar.h"
#include "envelope_editor.h"
#include "export_central_dialog.h"
#include "shell/export_central.h"
#include "fluid/fluido.h"
#include "fluid/run_control.h"
#include "fluid_info_dialog.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "main_toolbar.h"
#include "options_page.h"
#include "fluid/sim_settings.h"
#include "objects/body.h"
#include "particle_display_dialog.h"
#include "program_driver.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envedit.h"
#include "scene/envelope.h"
#include "scene/workspace.h"
#include "shell/control_bar.h"
#include "shell/main_commands.h"
#include "sim_control.h"
#include "timeline.h"
#include "viewport_area.h"
#include "viewport_window.h"

using cv::desktop::MainWindow;
using cv::desktop::ParamPanel;
using namespace cv_test;

namespace {

Creador* Dam() { return static_cast<Creador*>(GetNode("Dam")); }

// Every modal window that opens is dismissed as Escape does (a question's
// No or Cancel, a file dialog cancelled), while the object lives.
class DismissModals {
 public:
  DismissModals() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal))
        QTest::keyClick(box, Qt::Key_Escape);
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    });
    timer_.start(10);
  }

 private:
  QTimer timer_;
};

// The views' threads have done what was posted to them (a command's camera).
void ViewsSettle(MainWindow& w) {
  for (int i = 0; i < 16; ++i)
    if (cv::viewport::ViewportWindow* v = w.viewports()->view(i); v && w.viewports()->IsOpen(i))
      v->Run([](GLView&) {});
  QCoreApplication::processEvents();
}

// Clicks `action` in the menu bar's menu that holds it, as the mouse does.
void ClickInMenuBar(MainWindow& w, QAction* action) {
  QMenuBar* bar = w.menuBar();
  for (QAction* top : bar->actions()) {
    QMenu* menu = top->menu();
    if (!menu || !menu->actions().contains(action)) continue;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return;
  }
  QFAIL(qPrintable("not in a menu: " + action->objectName()));
}

// Types `text` into the row of item `id` and leaves it there: no Return.
void TypeOnly(ParamPanel* panel, int id, const QString& text) {
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->ValueRect(panel->block()->FindItem(id)).center());
  QLineEdit* editor = panel->editor();
  QVERIFY(editor);
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QVERIFY(panel->editor());
}

// Objects imported into the example for the walk on a scene of many, and
// the acts of that walk in CI.
constexpr int kCrowd = 200;
constexpr size_t kCrowdActs = 24;

// Clicks the node's row in its node list, scrolled into view first (a list
// of hundreds shows a few of them).
void ClickListed(MainWindow& w, Nodo* node) {
  cv::desktop::NodeList* list = w.node_panel()->list_of_kind(static_cast<int>(node->type));
  QVERIFY(list);
  const int row = list->FindNode(node);
  QVERIFY(row >= 0);
  list->scrollToItem(list->item(row));
  ClickNode(w.node_panel(), node);
}

// `count` boxes imported from one OBJ file in the project (named crowd,
// crowd1, ...), listed, and the scene saved with them. Returns them.
std::vector<Body*> ImportCrowd(MainWindow& w, int count) {
  const QString obj = QString(scene_dir) + "/crowd.obj";
  QFile f(obj);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
          "f 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
          "f 4 8 7\nf 4 7 3\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n");
  f.close();
  {
    const cv::SceneChange change;
    for (int i = 0; i < count; ++i) ImportObject(qPrintable(obj));
  }
  std::vector<Body*> made;
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
    if (QString(it.current->name).startsWith("crowd")) made.push_back(static_cast<Body*>(it.current));
  cv::desktop::NodeList* list = w.node_panel()->list_of_kind(NT_OBJECT);
  if (!list || made.empty()) return made;
  if (!QTest::qWaitFor([&] { return list->FindNode(made.back()) >= 0; }, kWaitMs)) return {};
  Command(w, cv::kCmdSaveProject)->trigger();
  return made;
}

// The Dam selected in the active window and its page's Position X row shown
// (null when it does not show).
ParamPanel* DamPositionRow(MainWindow& w) {
  w.activateWindow();
  if (!QTest::qWaitForWindowActive(&w, kWaitMs)) return nullptr;
  w.RunCommand(cv::kCmdSelectMode);
  ClickNode(w.node_panel(), Dam());
  if (!QTest::qWaitFor([] { return selnodo == static_cast<Nodo*>(Dam()); }, kWaitMs)) return nullptr;
  return OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Node", cv::kTransformItemIds[0]);
}

// The curve of `x` keyed at 0, 3 and 6 alone, typed in `row` at those frames
// (0.25, 0.5, 0.75); frame 3 shown after.
void KeyedAt036(ANIFloat* x, ParamPanel* row) {
  {
    const cv::SceneChange change;
    if (!x->envelope) x->Animate(false);
    x->envelope->Reset(maxframes);
  }
  for (const auto& [at, value] : {std::pair{0, "0.25"}, std::pair{3, "0.5"}, std::pair{6, "0.75"}}) {
    GoToFrameNumber(at);
    TypeInto(row, cv::kTransformItemIds[0], value);
  }
  GoToFrameNumber(3);
  QCoreApplication::processEvents();
}

}  // namespace

class TypedTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTestSettings(config_); }

  // A value typed into a parameter row, left without Return, lands before
  // whatever command comes next, by whatever road: a menu item clicked, a
  // shortcut, a toolbar button, every command shortcut the field lets
  // through. Saved by the menu or Ctrl+S, the file holds it; Exit asks.
  void TypedValueLandsBeforeEveryCommand() {
    RunOnScene([](MainWindow& w) {
      auto* pillar = static_cast<Body*>(GetNode("Pillar"));
      QVERIFY(pillar);
      ClickNode(w.node_panel(), pillar);
      ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
      const int z = cv::kTransformItemIds[2];
      struct Road {
        QString name;
        std::function<void()> act;
      };
      std::vector<Road> roads = {
          {"File > Save Project clicked", [&] { ClickInMenuBar(w, Command(w, cv::kCmdSaveProject)); }},
          {"Ctrl+S", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); }},
          {"toolbar Mov", [&] { QTest::mouseClick(w.main_toolbar()->button(cv::kCmdMoveMode), Qt::LeftButton); }},
          {"Edit > Select mode clicked", [&] { ClickInMenuBar(w, Command(w, cv::kCmdSelectMode)); }},
      };
      // Every command shortcut a text field lets through (letters are
      // typing; the field keeps its own Ctrl+Z, Ctrl+Y and Ctrl+U), but those that
      // replace the scene, start a run or leave the program.
      const QList<QKeySequence> kept = {QKeySequence("Ctrl+N"), QKeySequence("Ctrl+O"), QKeySequence("Ctrl+R"),
                                        QKeySequence("Ctrl+Z"), QKeySequence("Ctrl+Y"),
                                        QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+D"),
                                        QKeySequence("Ctrl+U")};
      for (QAction* a : w.findChildren<QAction*>()) {
        if (!a->objectName().startsWith("command_")) continue;
        for (const QKeySequence& key : a->shortcuts()) {
          const QKeyCombination combo = key[0];
          const bool through = (combo.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
                               (combo.key() >= Qt::Key_F1 && combo.key() <= Qt::Key_F12);
          if (!through || kept.contains(key)) continue;
          roads.push_back({key.toString(), [combo] {
                             QTest::keyClick(QApplication::focusWidget(), combo.key(), combo.keyboardModifiers());
                           }});
        }
      }
      auto dismiss = std::make_unique<DismissModals>();
      for (size_t k = 0; k < roads.size(); ++k) {
        const Road& road = roads[k];
        if (!QApplication::activeWindow()) w.activateWindow();
        ParamPanel* panel = OpenObjectNodeSection(w);
        QVERIFY2(panel, qPrintable(road.name));
        const float value = 0.25f + 0.125f * static_cast<float>(k);
        TypeOnly(panel, z, QString::number(value));
        road.act();
        QTRY_VERIFY2(!panel->editor(), qPrintable(road.name));
        QVERIFY2(pillar->position[AZ] == value,
                 qPrintable(road.name + ": " + QString::number(pillar->position[AZ])));
        if (k < 2) {
          // Saved after it landed: nothing is left to save, and the file has it.
          QVERIFY2(!cv::SceneModified(), qPrintable(road.name));
          QVERIFY(SaveWorkspaceCopy(qPrintable(QString(scene_dir) + "/probe.cvn")));
          QVERIFY2(FileBytes(QString(scene_dir) + "/probe.cvn") == FileBytes(scene_file), qPrintable(road.name));
        }
      }
      dismiss.reset();
      // Exit clicked with a value typed asks before it is lost.
      Command(w, cv::kCmdSaveProject)->trigger();
      ParamPanel* panel = OpenObjectNodeSection(w);
      QVERIFY(panel);
      TypeOnly(panel, z, "4.5");
      QString asked;
      AnswerNextMessageBox(QMessageBox::Cancel, &asked);
      ClickInMenuBar(w, Command(w, cv::kCmdExit));
      QTRY_COMPARE(asked, QString("The scene has unsaved changes. Save them?"));
      QCOMPARE(pillar->position[AZ], 4.5f);
      QVERIFY(w.isVisible());
      SaveWindowPicture(w, "typed_then_exit");
    });
  }

  // Every command the menus, keys, toolbars and the viewport menu offer, in
  // a seeded order, and the edits of the windows that once forgot: after
  // each, the scene is marked exactly when the file saved again differs from
  // the one saved before it. Questions and dialogs are dismissed. On the
  // example and on the example with hundreds of objects more, where each act
  // is given the fluid or one of the objects, drawn by the seed, as its
  // selection. CV_TYPED_SEED picks the first seed, CV_TYPED_SEEDS how many.
  void EveryCommandMarksExactlyWhenTheFileChanges_data() {
    QTest::addColumn<int>("objects");
    QTest::addColumn<quint32>("seed");
    const quint32 first = qEnvironmentVariableIsSet("CV_TYPED_SEED") ? qEnvironmentVariableIntValue("CV_TYPED_SEED")
                                                                      : 20261216u;
    const int seeds = std::max(1, qEnvironmentVariableIntValue("CV_TYPED_SEEDS"));
    for (int k = 0; k < seeds; ++k)
      for (int objects : {0, kCrowd})
        QTest::newRow(qPrintable(QString("%1 objects more, seed %2").arg(objects).arg(first + k)))
            << objects << first + static_cast<quint32>(k);
  }

  void EveryCommandMarksExactlyWhenTheFileChanges() {
    QFETCH(int, objects);
    QFETCH(quint32, seed);
    // Each row starts as the program does, its graphic window on: the walk
    // before may have left it off, and the views' first drawing lays out
    // their cameras (a layout, no edit) in the file the walk compares.
    flag_graphics = true;
    RunOnScene([seed, objects](MainWindow& w) {
      QElapsedTimer clock;
      clock.start();
      if (objects > 0) {
        QCOMPARE(static_cast<int>(ImportCrowd(w, objects).size()), objects);
        if (std::getenv("CV_TYPED_TRACE")) std::printf("%d objects imported %lld ms\n", objects, clock.restart());
      }
      QRandomGenerator random(seed);
      // Another object of the crowd, drawn by the seed (null without one).
      auto any_crate = [&random]() -> Body* {
        std::vector<Body*> now;
        for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
          if (QString(it.current->name).startsWith("crowd")) now.push_back(static_cast<Body*>(it.current));
        return now.empty() ? nullptr : now[random.bounded(static_cast<quint32>(now.size()))];
      };
      Creador* dam = Dam();
      QVERIFY(dam && dam->fluid);
      ClickNode(w.node_panel(), dam);
      struct Act {
        QString name;
        std::function<void()> act;
        bool changes = false;  // an edit of the file whatever the state
      };
      std::vector<Act> acts;
      // Commands that replace, save or leave the scene, start a run, or open
      // something outside the program are no part of it.
      const std::vector<int> outside = {cv::kCmdNewProject, cv::kCmdOpenProject, cv::kCmdSaveProject, cv::kCmdSaveAs,
                                        cv::kCmdRevert,     cv::kCmdExit,        375,  5587, 5588, 5589, 40116};
      for (QAction* a : w.findChildren<QAction*>()) {
        const QString name = a->objectName();
        if (!name.startsWith("command_") || name == "command_key_5176") continue;
        const int id = name.mid(8).toInt();
        if (std::find(outside.begin(), outside.end(), id) != outside.end()) continue;
        if (id >= cv::kCmdRecentFirst && id <= cv::kCmdRecentLast) continue;
        acts.push_back({name, [a] { a->trigger(); }});
      }
      QMenu viewport_menu;
      w.viewports()->FillViewportMenu(&viewport_menu);
      for (QAction* a : viewport_menu.findChildren<QAction*>())
        if (a->data().isValid())
          acts.push_back({a->objectName().isEmpty() ? a->text() : a->objectName(),
                          [&w, id = a->data().toInt()] { w.RunCommand(id); }});
      for (int id : {int(cv::kCmdAxisX), int(cv::kCmdAxisY), 191})
        if (QWidget* b = w.main_toolbar()->button(id))
          acts.push_back({QString("toolbar %1").arg(id), [b] { QTest::mouseClick(b, Qt::LeftButton); }});
      auto typed = [&w](QLineEdit* field, const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        (void)w;
      };
      acts.push_back({"toolbar scale", [&] { typed(w.main_toolbar()->scale_field(), "2.5"); }, true});
      acts.push_back({"toolbar platform", [&] {
                        QComboBox* combo = w.main_toolbar()->platform_combo();
                        const int row = (combo->currentIndex() + 1) % combo->count();
                        combo->setCurrentIndex(row);
                        emit combo->activated(row);
                      }, true});
      acts.push_back({"particle display Point size", [&] {
                        auto* d = w.findChild<cv::desktop::ParticleDisplayDialog*>("particle_display");
                        QVERIFY(d);
                        d->ShowFor(*Dam()->fluid);
                        typed(d->findChild<QLineEdit*>("point_size"), "7");
                        d->hide();
                      }, true});
      acts.push_back({"fluid info Name", [&] {
                        auto* d = w.findChild<cv::desktop::FluidInfoDialog*>("fluid_info");
                        QVERIFY(d);
                        d->ShowFor(*Dam()->fluid);
                        typed(d->findChild<QLineEdit*>(), "Water");
                        d->hide();
                      }, true});
      acts.push_back({"Export Central ASC box", [&] {
                        cv::desktop::ExportCentralDialog* d = w.ShowExportCentral();
                        d->list()->clearSelection();
                        const std::vector<cv::ExportRow> rows = cv::ExportRows();
                        for (int k = 0; k < static_cast<int>(rows.size()); ++k)
                          if (rows[k].kind == cv::ExportRow::kEmitter) {
                            d->list()->topLevelItem(k)->setSelected(true);
                            break;
                          }
                        d->fluid_box(cv::FluidOutput::kAscii)->click();
                        d->hide();
                      }, true});
      // Acts written for this walk, shuffled in with the others: a typed value
      // on one of many objects, the header's Particles-only switch, and the
      // objects page's Lock animation row clicked on the imported pillar, or
      // an object of many (on, then off again).
      if (objects > 0)
        acts.push_back({"an object's Position Z typed", [&] {
                          Body* crate = any_crate();
                          QVERIFY(crate);
                          ClickListed(w, crate);
                          ParamPanel* params = OpenObjectNodeSection(w);
                          QVERIFY(params);
                          TypeInto(params, cv::kTransformItemIds[2],
                                   qPrintable(QString::number(crate->position[AZ] + 0.5f)));
                        }, true});
      acts.push_back({"Particles only", [&] { w.sim_control()->button(kParticlesOnlyButton)->click(); }, true});
      Body* locked = objects > 0 ? any_crate() : static_cast<Body*>(GetNode("Pillar"));
      QVERIFY(locked);
      const QString locked_name = locked->name;
      for (const char* turn : {"on", "off"})
        acts.push_back({QString("Lock animation ") + turn, [&] {
                          auto* pillar = static_cast<Body*>(GetNode(qPrintable(locked_name)));
                          QVERIFY(pillar);
                          // The help mode, when an act before started it, takes the first click.
                          for (int k = 0; k < 2 && selnodo != pillar; ++k) ClickListed(w, pillar);
                          QCOMPARE(selnodo, static_cast<Nodo*>(pillar));
                          ParamPanel* params = OpenObjectNodeSection(w);
                          QVERIFY(params);
                          const int row = params->block()->FindItem(cv::kItemLockAnimation);
                          QVERIFY(row >= 0);
                          const bool was = pillar->lock_animation;
                          QTest::mouseClick(params, Qt::LeftButton, {}, params->ValueRect(row).center());
                          QCOMPARE(pillar->lock_animation, !was);
                        }, true});
      std::shuffle(acts.begin(), acts.end(), random);
      // Among many objects each act costs more (every save and drawing holds
      // them all): the seed's first few of the program's acts, or all of them
      // with CV_TYPED_EVERY set, and every act written for this walk.
      if (objects > 0 && !qEnvironmentVariableIsSet("CV_TYPED_EVERY")) {
        const auto written_here = [](const Act& a) {
          return a.name == "an object's Position Z typed" || a.name == "Particles only" ||
                 a.name.startsWith("Lock animation ");
        };
        std::vector<Act> kept;
        size_t program_acts = 0;
        for (Act& a : acts)
          if (written_here(a) || program_acts++ < kCrowdActs) kept.push_back(std::move(a));
        acts = std::move(kept);
      }
      // Deleting the selection goes last: the fluid the others edit goes with it.
      std::stable_partition(acts.begin(), acts.end(), [](const Act& a) {
        return a.name != QString("command_%1").arg(cv::kCmdDelete);
      });
      DismissModals dismiss;
      const QString probe = QString(scene_dir) + "/probe.cvn";
      int done = 0;
      clock.restart();
      for (const Act& a : acts) {
        if (!Dam()) break;  // a deletion took the fluid: the rest needs it
        Nodo* chosen = Dam();
        if (objects > 0 && random.bounded(2u) == 1)
          if (Body* crate = any_crate()) chosen = crate;
        if (selnodo != chosen) ClickListed(w, chosen);
        Command(w, cv::kCmdSaveProject)->trigger();
        QVERIFY2(!cv::SceneModified(), qPrintable(a.name));
        const std::vector<char> before = FileBytes(scene_file);
        a.act();
        ViewsSettle(w);
        QVERIFY(SaveWorkspaceCopy(qPrintable(probe)));
        const bool changed = FileBytes(probe) != before;
        // CV_TYPED_KEEP=<folder>: the two files of an act that fails, kept there.
        if (changed != cv::SceneModified() && std::getenv("CV_TYPED_KEEP")) {
          QFile::copy(scene_file, QString(std::getenv("CV_TYPED_KEEP")) + "/before.cvn");
          QFile::copy(probe, QString(std::getenv("CV_TYPED_KEEP")) + "/after.cvn");
        }
        QVERIFY2(changed || !a.changes, qPrintable(a.name + ": no change"));
        QVERIFY2(changed == cv::SceneModified(),
                 qPrintable(a.name + (changed ? ": the file changed, unmarked" : ": marked, the file is the same")));
        ++done;
        if (std::getenv("CV_TYPED_TRACE")) std::printf("%s %lld ms\n", qPrintable(a.name), clock.restart());
      }
      std::printf("%d of %zu commands\n", done, acts.size());
    });
  }

  // A camera command given while the graphics are off (Reset view, Zoom all
  // on a perspective view) changes the file and marks the scene at once:
  // turning the graphics on again and drawing changes nothing the file holds.
  void CamerasMovedWithTheGraphicsOffKeepTheirFileOnceDrawn() {
    RunOnScene([](MainWindow& w) {
      using cv::viewport::ViewportArea;
      QAction* graphics = Command(w, cv::kCmdToggleGraphics);
      w.RunCommand(cv::viewport::kCmdPerspectiveView);
      ViewsSettle(w);
      for (int id : {int(cv::viewport::kCmdResetView), int(cv::viewport::kCmdZoomAll)}) {
        graphics->trigger();
        QVERIFY(!flag_graphics);
        Command(w, cv::kCmdSaveProject)->trigger();
        const std::vector<char> before = FileBytes(scene_file);
        w.RunCommand(id);
        ViewsSettle(w);
        QVERIFY2(cv::SceneModified(), qPrintable(QString::number(id)));
        Command(w, cv::kCmdSaveProject)->trigger();
        const std::vector<char> moved = FileBytes(scene_file);
        QVERIFY2(moved != before, qPrintable(QString::number(id)));
        graphics->trigger();
        QVERIFY(flag_graphics);
        for (int i = 0; i < ViewportArea::kSlots; ++i)
          if (cv::viewport::ViewportWindow* v = w.viewports()->view(i); v && w.viewports()->IsOpen(i))
            QVERIFY(v->PaintAndWait(kWaitMs));
        ViewsSettle(w);
        const QString probe = QString(scene_dir) + "/probe.cvn";
        QVERIFY(SaveWorkspaceCopy(qPrintable(probe)));
        QVERIFY2(FileBytes(probe) == moved, qPrintable(QString::number(id)));
        QVERIFY2(!cv::SceneModified(), qPrintable(QString::number(id)));
      }
    });
  }

  // Every camera command of the active view given with the graphics off, the
  // scene saved: drawing it again afterwards changes nothing the file holds.
  void EveryCameraCommandWithTheGraphicsOffKeepsItsFileOnceDrawn() {
    RunOnScene([](MainWindow& w) {
      using namespace cv::viewport;
      QAction* graphics = Command(w, cv::kCmdToggleGraphics);
      ClickNode(w.node_panel(), Dam());
      const int ids[] = {kCmdTopView,      kCmdPerspectiveView, kCmdCenterSelected, kCmdZoomSelected,
                         kCmdFrontView,    kCmdZoomAll,         kCmdSideView,       kCmdPerspectiveView,
                         kCmdFollowSelected, kCmdResetView,     kCmdCameraView,     kCmdPerspectiveView};
      for (int id : ids) {
        const QString name = QString::number(id);
        graphics->trigger();
        QVERIFY(!flag_graphics);
        w.RunCommand(id);
        ViewsSettle(w);
        Command(w, cv::kCmdSaveProject)->trigger();
        const std::vector<char> saved = FileBytes(scene_file);
        graphics->trigger();
        QVERIFY(flag_graphics);
        for (int i = 0; i < ViewportArea::kSlots; ++i)
          if (ViewportWindow* v = w.viewports()->view(i); v && w.viewports()->IsOpen(i))
            QVERIFY(v->PaintAndWait(kWaitMs));
        ViewsSettle(w);
        const QString probe = QString(scene_dir) + "/probe.cvn";
        QVERIFY(SaveWorkspaceCopy(qPrintable(probe)));
        QVERIFY2(FileBytes(probe) == saved, qPrintable(name));
        QVERIFY2(!cv::SceneModified(), qPrintable(name));
      }
    });
  }

  // The settings' backups after a save leave the scene unmarked: nothing the
  // file holds moves with them but the count of backups written (which picks
  // the next backup's name; a scene closed unsaved keeps the saved count).
  void BackupsAfterASaveLeaveTheFileTheScene() {
    RunOnScene([](MainWindow& w) {
      cv::desktop::OptionsPage* page = w.options_page();
      qobject_cast<QCheckBox*>(page->item(SO_AUTO_BACKUP))->click();
      QVERIFY(sim_options.backup_on);
      Command(w, cv::kCmdSaveProject)->trigger();
      QVERIFY(!cv::SceneModified());
      const std::vector<char> saved = FileBytes(scene_file);
      const int before = sim_options.backup_count;
      page->SetBackupTimer(1);
      QTRY_VERIFY(sim_options.backup_count >= before + 2);
      page->SetBackupTimer(0);
      QVERIFY(!cv::SceneModified());
      const int written = sim_options.backup_count;
      sim_options.backup_count = before;
      const QString probe = QString(scene_dir) + "/probe.cvn";
      QVERIFY(SaveWorkspaceCopy(qPrintable(probe)));
      sim_options.backup_count = written;
      QVERIFY(FileBytes(probe) == saved);
    });
  }

  // Return on a question whose Yes destroys answers No: the reset a typed
  // Resolution asks for, and the removal of the simulation data.
  void ReturnOnAQuestionKeepsTheData() {
    RunOnScene([](MainWindow& w) {
      Creador* dam = Dam();
      QVERIFY(dam && dam->fluid);
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
      RunFramesUntilStopped(w, 1);
      const int cached = ShownLastOutputFrame();
      QVERIFY(cached >= 1);
      ClickNode(w.node_panel(), dam);
      ParamPanel* fluid = OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Fluid", 160);
      QVERIFY(fluid);
      const int count = dam->fluid->count;
      const double resolution = dam->fluid->shown_resolution;
      QVERIFY(count > 0);
      QStringList asked;
      auto answer_by_return = [&asked] {
        OnNextModal<QMessageBox>([&asked](QMessageBox* box) {
          asked << box->text();
          SaveScreenshot(*box, "question_default_no");
          QTest::keyClick(box, Qt::Key_Return);
        });
      };
      answer_by_return();
      TypeInto(fluid, 160, "9");
      QTRY_COMPARE(asked.size(), 1);
      QCOMPARE(asked.last(), QString("This change needs the fluid to be reset. Continue?"));
      QCOMPARE(dam->fluid->count, count);
      QCOMPARE(dam->fluid->shown_resolution, resolution);

      answer_by_return();
      Command(w, cv::kCmdCleanDataFolders)->trigger();
      QTRY_COMPARE(asked.size(), 2);
      QCOMPARE(asked.last(), QString("ALL THE SIMULATION DATA WILL BE REMOVED. CONTINUE ??"));
      QCOMPARE(ShownLastOutputFrame(), cached);

      // A question whose Yes loses nothing (a folder to create) answers Yes.
      answer_by_return();
      QVERIFY(cv::AskYesNoHarmless("Scenes folder doesn't exist. Create?"));
      QTRY_COMPARE(asked.size(), 3);
    });
  }

  // A value typed and not yet applied, then a press on a widget that takes
  // no focus and acts at once (the timeline, a view): the value lands first,
  // at the frame and on the node it was typed for; a key already at the
  // frame the timeline goes to keeps its value. From a parameter row and
  // from the control bar, whose refresh at the new frame must not drop it.
  void TypedValueLandsBeforeAPlainWidgetActs() {
    struct Field {
      const char* name;
      std::function<void(MainWindow&, const QString&)> type;  // no Return
    };
    const Field fields[] = {
        {"parameter row",
         [](MainWindow& w, const QString& text) {
           ParamPanel* node = OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Node", 1540);
           QVERIFY(node);
           TypeOnly(node, 1540, text);
         }},
        {"control bar",
         [](MainWindow& w, const QString& text) {
           QLineEdit* x = w.control_bar()->field(cv::kTransformField);
           x->setFocus();
           x->selectAll();
           QTest::keyClicks(x, text);
           QVERIFY(x->isModified());
         }},
    };
    struct Press {
      const char* name;
      std::function<void(MainWindow&)> act;
    };
    const Press presses[] = {
        {"timeline at frame 4",
         [](MainWindow& w) {
           cv::desktop::Timeline* line = w.timeline();
           QTest::mouseClick(line, Qt::LeftButton, {},
                             QPoint(cv::TimelineX(4, line->width(), maxframes) + 1, line->height() / 2));
           QTRY_COMPARE(frame, 4);
         }},
        {"a view",
         [](MainWindow& w) {
           QTest::mouseClick(w.viewports()->view(0), Qt::LeftButton, {}, QPoint(5, 5));
           QCoreApplication::processEvents();
         }},
    };
    for (const Field& field : fields) {
      RunOnScene([&](MainWindow& w) {
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
        w.RunCommand(cv::kCmdSelectMode);
        Creador* dam = Dam();
        ClickNode(w.node_panel(), dam);
        ANIFloat* x = RecordNamed(dam, "Position X");
        QVERIFY(x);
        x->Animate(false);
        QVERIFY(x->envelope && maxframes > 5);
        int n = 0;
        for (const Press& press : presses) {
          const QString name = QString("%1, then %2").arg(field.name, press.name);
          ClickNode(w.node_panel(), dam);
          QTRY_COMPARE(selnodo, static_cast<Nodo*>(dam));
          // A key at frame 4 made first, then the value typed at frame 2.
          GoToFrameNumber(4);
          ParamPanel* node = OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Node", 1540);
          QVERIFY(node);
          TypeInto(node, 1540, "1.5");
          QVERIFY(x->envelope->FindKey(4.0f));
          GoToFrameNumber(2);
          QCoreApplication::processEvents();
          const float value = 2.25f + 0.5f * static_cast<float>(n++);
          field.type(w, QString::number(value));
          press.act(w);
          QTRY_VERIFY2(x->envelope->FindKey(2.0f), qPrintable(name));
          QVERIFY2(x->envelope->FindKey(2.0f)->value == value, qPrintable(name));
          QVERIFY2(x->envelope->FindKey(4.0f)->value == 1.5f, qPrintable(name));
          GoToFrameNumber(2);
          QVERIFY2(dam->position[AX] == value, qPrintable(name));
          SaveWindowPicture(w, "typed_then_plain_widget");
        }
      });
    }
  }

  // Position X keyed at 0, 3 and 6; at frame 3 a value typed without
  // Return, then a road to another frame, then Return wherever the field
  // still is: the value is the key at 3, the keys at 0 and 6 keep theirs and
  // no other key comes. Every road (the frame keys with their modifiers,
  // the timeline, the frame field, the play button and the playback's own
  // steps, a view) from the control bar and from the pages' rows. Then the
  // keyframer's rhythm: typed at 0, Up, typed, Return.
  void TypedValueLandsAtItsFrameWhateverRoadChangesTheFrame() {
    struct Field {
      const char* name;
      const char* node;
      std::function<ParamPanel*(MainWindow&)> page;  // the page row's list
      bool bar;                                      // typed in the control bar, not the row
    };
    const auto fluids_row = [](MainWindow& w) {
      return OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Node", cv::kTransformItemIds[0]);
    };
    const Field fields[] = {
        {"control bar", "Dam", fluids_row, true},
        {"fluids page row", "Dam", fluids_row, false},
        {"objects page row", "Pillar", [](MainWindow& w) { return OpenObjectNodeSection(w); }, false},
    };
    // Up and Down typed in the control bar reach the window through the
    // field; a page's list keeps them, and Left and Right every field keeps
    // for its cursor: those reach the window from elsewhere.
    const auto through = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
      return [key, modifiers](MainWindow& w) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->parentWidget() == w.control_bar() ? focus : &w, key, modifiers);
      };
    };
    const auto to_window = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
      return [key, modifiers](MainWindow& w) { QTest::keyClick(&w, key, modifiers); };
    };
    struct Road {
      const char* name;
      std::function<void(MainWindow&)> act;
      int to;  // the frame it goes to
    };
    const Road roads[] = {
        {"Down", through(Qt::Key_Down), 0},
        {"Up", through(Qt::Key_Up), 6},
        {"Ctrl+Up", to_window(Qt::Key_Up, Qt::ControlModifier), 6},
        {"Left", to_window(Qt::Key_Left), 2},
        {"Right", to_window(Qt::Key_Right), 4},
        {"Shift+Left", to_window(Qt::Key_Left, Qt::ShiftModifier), 0},
        {"Shift+Right", to_window(Qt::Key_Right, Qt::ShiftModifier), 6},
        {"Ctrl+Right (play)", to_window(Qt::Key_Right, Qt::ControlModifier), 6},
        {"first frame button",
         [](MainWindow& w) { QTest::mouseClick(w.control_bar()->frame_button(cv::kFirstFrameButton), Qt::LeftButton); },
         0},
        {"timeline at frame 5",
         [](MainWindow& w) {
           cv::desktop::Timeline* line = w.timeline();
           QTest::mouseClick(line, Qt::LeftButton, {},
                             QPoint(cv::TimelineX(5, line->width(), maxframes) + 1, line->height() / 2));
         },
         5},
        {"frame field",
         [](MainWindow& w) {
           QLineEdit* field = w.sim_control()->findChild<QLineEdit*>("frame_field");
           QTest::mouseClick(field, Qt::LeftButton);
           field->selectAll();
           QTest::keyClicks(field, "1");
           QTest::keyClick(field, Qt::Key_Return);
         },
         1},
        {"play button",
         [](MainWindow& w) { QTest::mouseClick(w.control_bar()->frame_button(cv::kPlayButton), Qt::LeftButton); }, 6},
        // The playback's own steps, started where no window lands anything
        // (as a batch playback starts).
        {"playback", [](MainWindow&) { TogglePlayback(); }, 6},
        {"a view",
         [](MainWindow& w) {
           QTest::mouseClick(w.viewports()->view(0), Qt::LeftButton, {}, QPoint(5, 5));
           ViewsSettle(w);  // its pick is taken on the view's thread
         },
         3},
    };
    const float kept[2] = {0.25f, 0.75f};  // the keys at 0 and 6
    RunOnScene([&](MainWindow& w) {
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
      w.RunCommand(cv::kCmdSelectMode);
      QCOMPARE(maxframes, 6);
      const bool looped = play_loop;
      play_loop = false;
      QLineEdit* bar = w.control_bar()->field(cv::kTransformField);
      int n = 0;
      for (const Field& field : fields) {
        Nodo* node = GetNode(field.node);
        QVERIFY(node);
        ANIFloat* x = RecordNamed(node, "Position X");
        QVERIFY(x);
        // The field typed into now, without Return.
        const auto type = [&](const QString& text) {
          if (field.bar) {
            bar->setFocus();
            bar->selectAll();
            QTest::keyClicks(bar, text);
            QVERIFY(bar->isModified());
          } else {
            ParamPanel* row = field.page(w);
            QVERIFY(row);
            TypeOnly(row, cv::kTransformItemIds[0], text);
          }
        };
        // Return where the typing still is.
        const auto confirm = [&] {
          QCoreApplication::processEvents();
          if (QLineEdit* at = qobject_cast<QLineEdit*>(QApplication::focusWidget()); at && at->isModified())
            QTest::keyClick(at, Qt::Key_Return);
          QCoreApplication::processEvents();
        };
        // Keys at 0, 3 and 6 only, typed on the page at their frames.
        const auto keyed = [&] {
          // Back from a view, whose click took the keys and the selection.
          w.activateWindow();
          QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
          ClickNode(w.node_panel(), node);
          QTRY_COMPARE(selnodo, node);
          {
            const cv::SceneChange change;
            if (!x->envelope) x->Animate(false);
            x->envelope->Reset(maxframes);
          }
          ParamPanel* row = field.page(w);
          QVERIFY(row);
          for (const auto& [at, value] : {std::pair{0, "0.25"}, std::pair{3, "0.5"}, std::pair{6, "0.75"}}) {
            GoToFrameNumber(at);
            TypeInto(row, cv::kTransformItemIds[0], value);
          }
          QCOMPARE(x->envelope->KeyCount(), 3);
          GoToFrameNumber(3);
          QCoreApplication::processEvents();
        };
        const auto holds = [&](const QString& name, float typed_at_3) {
          QTRY_VERIFY2(!flag_play, qPrintable(name));
          JoinPlayback();
          Envelope* e = x->envelope;
          QVERIFY2(e && e->KeyCount() == 3, qPrintable(name + QString(": %1 keys").arg(e ? e->KeyCount() : 0)));
          QVERIFY2(e->FindKey(0.0f) && e->FindKey(0.0f)->value == kept[0], qPrintable(name + ": key at 0"));
          QVERIFY2(e->FindKey(3.0f) && e->FindKey(3.0f)->value == typed_at_3, qPrintable(name + ": key at 3"));
          QVERIFY2(e->FindKey(6.0f) && e->FindKey(6.0f)->value == kept[1], qPrintable(name + ": key at 6"));
        };
        for (const Road& road : roads) {
          const QString name = QString("%1, then %2").arg(field.name, road.name);
          keyed();
          const float value = -1.0f - 0.125f * static_cast<float>(n++);
          type(QString::number(value));
          road.act(w);
          QTRY_VERIFY2(frame == road.to && !flag_play, qPrintable(name + QString(": at frame %1").arg(frame)));
          // The control bar shows the frame gone to, not the text typed at 3.
          QVERIFY2(!bar->isModified(), qPrintable(name));
          confirm();
          holds(name, value);
          // The node stands there at frame 3 (the clock of a frame shown
          // after a playback may stand a float step off its own).
          GoToFrameNumber(3);
          QVERIFY2(std::fabs(node->position[AX] - value) < 1e-5f, qPrintable(name));
        }
        // The keyframer's rhythm: each value lands at the frame it was typed at.
        keyed();
        GoToFrameNumber(0);
        QCoreApplication::processEvents();
        type("-2.5");
        through(Qt::Key_Up)(w);
        QTRY_COMPARE(frame, 6);
        type("-3.5");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        const QString rhythm = QString("%1: typed at 0, Up, typed, Return").arg(field.name);
        QVERIFY2(x->envelope->FindKey(0.0f)->value == -2.5f, qPrintable(rhythm));
        QVERIFY2(x->envelope->FindKey(6.0f)->value == -3.5f, qPrintable(rhythm));
        QVERIFY2(x->envelope->FindKey(3.0f)->value == 0.5f, qPrintable(rhythm));
      }
      play_loop = looped;
    });
  }


  // Position X keyed at 0, 3 and 6; a value typed into the control bar or
  // the page's row while a looping playback goes on, a frame shown between
  // keystrokes, then the play button pressed: the whole value is the key at
  // the frame the playback stopped at, and every other key stays as it was
  // (no half-typed text lands at the frames shown meanwhile, no key comes).
  // Then a row opened between keys and left as it shows: a frame key or
  // the timeline keys nothing (its text is the value rounded for showing).
  void TypedOverAPlaybackLandsWholeAndOnce() {
    RunOnScene([&](MainWindow& w) {
      ParamPanel* row = DamPositionRow(w);
      QVERIFY(row);
      const bool looped = play_loop;
      ANIFloat* x = RecordNamed(Dam(), "Position X");
      QVERIFY(x);
      const QPoint x_value = row->ValueRect(row->block()->FindItem(cv::kTransformItemIds[0])).center();
      const std::map<float, float> keys = {{0.0f, 0.25f}, {3.0f, 0.5f}, {6.0f, 0.75f}};
      const auto keyed = [&] { KeyedAt036(x, row); };
      // The curve's keys are `keys`, with `typed` as one key more or in the
      // place of one (the frame a playback stops at is its thread's) when
      // `landed`.
      const auto holds = [&](const QString& name, bool landed, float typed) {
        std::map<float, float> have, want = keys;
        int typed_keys = 0;
        for (const Pcontrol* k = x->envelope->First(); k; k = k->next) {
          have[k->time] = k->value;
          if (landed && k->value == typed) want[k->time] = typed, ++typed_keys;
        }
        QString seen;
        for (const auto& [t, v] : have) seen += QString(" %1:%2").arg(t).arg(v);
        QVERIFY2(typed_keys == (landed ? 1 : 0), qPrintable(name + ": the value typed is not one key; keys" + seen));
        QVERIFY2(have == want, qPrintable(name + ": keys" + seen));
      };
      for (int in_row = 0; in_row < 2; ++in_row) {
        const QString name = in_row ? "page row" : "control bar";
        keyed();
        GoToFrameNumber(0);
        play_loop = true;
        QTest::mouseClick(w.control_bar()->frame_button(cv::kPlayButton), Qt::LeftButton);
        QLineEdit* field = w.control_bar()->field(cv::kTransformField);
        if (in_row) {
          QTest::mouseClick(row, Qt::LeftButton, {}, x_value);
          field = row->editor();
          QVERIFY(field);
        } else {
          field->setFocus();
        }
        field->selectAll();
        for (const QChar c : QString("-1.25")) {
          const int was = frame;
          QVERIFY2(QApplication::focusWidget() == field, qPrintable(name + ": the field was left"));
          QTest::keyClicks(field, QString(c));
          QTRY_VERIFY(frame != was);
        }
        QTest::mouseClick(w.control_bar()->frame_button(cv::kPlayButton), Qt::LeftButton);
        QTRY_VERIFY(!flag_play);
        JoinPlayback();
        play_loop = looped;
        holds(name, true, -1.25f);
      }
      const struct {
        const char* name;
        std::function<void()> act;
      } roads[] = {
          {"Down", [&] { QTest::keyClick(&w, Qt::Key_Down); }},
          {"the timeline", [&] {
             cv::desktop::Timeline* line = w.timeline();
             QTest::mouseClick(line, Qt::LeftButton, {},
                               QPoint(cv::TimelineX(5, line->width(), maxframes) + 1, line->height() / 2));
           }},
      };
      for (const auto& road : roads) {
        keyed();
        GoToFrameNumber(2);
        QCoreApplication::processEvents();
        QTest::mouseClick(row, Qt::LeftButton, {}, x_value);
        QVERIFY(row->editor());
        road.act();
        QCoreApplication::processEvents();
        holds(QString("a row left as it shows, then %1").arg(road.name), false, 0.0f);
      }
    });
  }

  // A control bar field given the focus between keys shows the value rounded
  // (0.417 for 0.41666...): left untyped, by any road, it keys nothing.
  void ControlBarFieldLeftAsItShowsKeysNothing() {
    RunOnScene([&](MainWindow& w) {
      ParamPanel* row = DamPositionRow(w);
      QVERIFY(row);
      ANIFloat* x = RecordNamed(Dam(), "Position X");
      QVERIFY(x);
      QLineEdit* field = w.control_bar()->field(cv::kTransformField);
      const struct {
        const char* name;
        std::function<void()> leave;
      } roads[] = {
          {"the focus leaving", [&] { w.setFocus(); }},
          {"Return", [&] { QTest::keyClick(field, Qt::Key_Return); }},
          {"Escape", [&] { QTest::keyClick(field, Qt::Key_Escape); }},
      };
      for (const auto& road : roads) {
        KeyedAt036(x, row);
        GoToFrameNumber(2);
        QCoreApplication::processEvents();
        const float shown = Dam()->position[AX];
        QVERIFY(std::fabs(shown * 1000.0f - std::round(shown * 1000.0f)) > 0.01f);  // not three decimals
        field->setFocus();
        QCoreApplication::processEvents();
        road.leave();
        QCoreApplication::processEvents();
        QString seen;
        for (const Pcontrol* k = x->envelope->First(); k; k = k->next) seen += QString(" %1:%2").arg(k->time).arg(k->value);
        QVERIFY2(x->envelope->KeyCount() == 3 && !x->envelope->FindKey(2.0f), qPrintable(QString(road.name) + ": keys" + seen));
        QCOMPARE(Dam()->position[AX], shown);
      }
    });
  }

  // Position X keyed at 0, 3 and 6; a value typed at frame 3 in the control
  // bar (confirmed, or left for Down to land) or the page's row, then Down,
  // Undo and Redo: the
  // key at 3 goes back and forth, and at frame 0 the node stands where its
  // curve puts it there (as the scene saved then reads), not at the value
  // the edit had at frame 3.
  void UndoAtAnotherFrameLeavesTheNodeOnItsCurve() {
    RunOnScene([&](MainWindow& w) {
      ParamPanel* row = DamPositionRow(w);
      QVERIFY(row);
      Creador* dam = Dam();
      ANIFloat* x = RecordNamed(dam, "Position X");
      QVERIFY(x);
      QLineEdit* bar = w.control_bar()->field(cv::kTransformField);
      for (const int road : {0, 1, 2}) {
        const bool confirmed = road != 1;
        const QString name = road == 0 ? "typed and confirmed" : road == 1 ? "typed, landed by Down" : "typed in the row";
        KeyedAt036(x, row);
        if (road == 2) {
          TypeInto(row, cv::kTransformItemIds[0], "-2");
          QTest::keyClick(&w, Qt::Key_Down);
        } else {
          bar->setFocus();
          bar->selectAll();
          QTest::keyClicks(bar, "-2");
          if (confirmed) QTest::keyClick(bar, Qt::Key_Return);
          QTest::keyClick(bar, Qt::Key_Down);
        }
        QTRY_COMPARE(frame, 0);
        QVERIFY2(x->envelope->FindKey(3.0f) && x->envelope->FindKey(3.0f)->value == -2.0f, qPrintable(name));
        for (const auto& [command, at_3] : {std::pair{cv::kCmdUndo, 0.5f}, std::pair{cv::kCmdRedo, -2.0f}}) {
          Command(w, command)->trigger();
          QCoreApplication::processEvents();
          const QString step = name + (command == cv::kCmdUndo ? ", Undo" : ", Redo");
          QVERIFY2(x->envelope->FindKey(3.0f) && x->envelope->FindKey(3.0f)->value == at_3, qPrintable(step));
          QVERIFY2(dam->position[AX] == x->envelope->Evaluate(0.0f),
                   qPrintable(step + QString(": at frame 0 the node stands at %1").arg(dam->position[AX])));
        }
      }
    });
  }

  // A frame number typed into the frame field and confirmed while a run
  // goes on leaves the run its frame: the run goes on from where it stands.
  void TheFrameFieldLeavesARunItsFrame() {
    RunOnScene([](MainWindow& w) {
      QLineEdit* field = w.sim_control()->findChild<QLineEdit*>("frame_field");
      QVERIFY(field);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(frame >= 1 || !sim_running, 120000);
      QVERIFY(sim_running);
      const int at = frame;
      QTest::mouseClick(field, Qt::LeftButton);
      field->selectAll();
      QTest::keyClicks(field, "0");
      QTest::keyClick(field, Qt::Key_Return);
      QVERIFY2(frame >= at, qPrintable(QString("the run at %1 was sent to frame %2").arg(at).arg(frame)));
      if (sim_running) w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
      QVERIFY(frame >= at);
    });
  }

  // A component typed in the control bar changes and keys that component
  // alone: the others keep their exact values (the fields show them
  // rounded) and their curves get no key.
  void ControlBarKeysOnlyTheComponentTyped() {
    RunOnScene([](MainWindow& w) {
      Creador* dam = Dam();
      ClickNode(w.node_panel(), dam);
      ANIFloat* z = RecordNamed(dam, "Position Z");
      QVERIFY(z);
      z->Animate(false);
      QVERIFY(z->envelope && maxframes > 3);
      // Z keyed: 0 at frame 0, 0.8015 at frame 3; frame 1 lies between.
      GoToFrameNumber(3);
      ParamPanel* node = OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Node", 1542);
      QVERIFY(node);
      TypeInto(node, 1542, "0.8015");
      GoToFrameNumber(1);
      QCoreApplication::processEvents();
      const Vector before = dam->position;
      const int keys = z->envelope->KeyCount();
      QVERIFY(std::fabs(before[AZ] * 100.0f - std::round(before[AZ] * 100.0f)) > 0.01f);  // not two decimals
      for (int component = 0; component < 2; ++component) {
        QLineEdit* typed = w.control_bar()->field(cv::kTransformField + component);
        typed->setFocus();
        typed->selectAll();
        QTest::keyClicks(typed, "0.5");
        QTest::keyClick(typed, Qt::Key_Return);
        QCoreApplication::processEvents();
      }
      QCOMPARE(dam->position[AX], 0.5f);
      QCOMPARE(dam->position[AY], 0.5f);
      QCOMPARE(dam->position[AZ], before[AZ]);
      QCOMPARE(z->envelope->KeyCount(), keys);
      QVERIFY(!z->envelope->FindKey(1.0f));
    });
  }

  // In rotate and scale mode as in move mode: a component typed in the
  // control bar keys that component alone (an object, Z keyed between frames).
  void ControlBarKeysOnlyTheComponentTypedInEveryMode() {
    struct Mode {
      int command;
      int z_item;
      const char* z_name;
      const char* x_name;
      const char* z_keyed;
      const char* x_typed;
    } const modes[] = {
        {cv::kCmdRotateMode, 1545, "Rotation Z", "Rotation X", "33.3333", "12"},
        {cv::kCmdScaleMode, 5358, "Scale Z", "Scale X", "1.23456", "1.5"},
    };
    RunOnScene([&](MainWindow& w) {
      Nodo* pillar = GetNode("Pillar");
      QVERIFY(pillar);
      for (const Mode& mode : modes) {
        ClickNode(w.node_panel(), pillar);
        QTRY_COMPARE(selnodo, pillar);
        ParamPanel* node = OpenObjectNodeSection(w);
        QVERIFY(node);
        QVERIFY2(node->block()->FindItem(mode.z_item) >= 0, mode.z_name);
        ANIFloat* z = RecordNamed(pillar, mode.z_name);
        QVERIFY2(z, mode.z_name);
        z->Animate(false);
        QVERIFY(z->envelope && maxframes > 3);
        GoToFrameNumber(3);
        TypeInto(node, mode.z_item, mode.z_keyed);
        GoToFrameNumber(1);
        QCoreApplication::processEvents();
        w.RunCommand(mode.command);
        QCoreApplication::processEvents();
        const float z_before = z->ReadVariable();
        ANIFloat* x_record = RecordNamed(pillar, mode.x_name);
        QVERIFY2(x_record, mode.x_name);
        const float x_before = x_record->ReadVariable();
        const int keys = z->envelope->KeyCount();
        QLineEdit* x = w.control_bar()->field(cv::kTransformField);
        x->setFocus();
        x->selectAll();
        QTest::keyClicks(x, mode.x_typed);
        QTest::keyClick(x, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY2(x_record->ReadVariable() != x_before, mode.x_name);  // the typed component moved
        QVERIFY2(z->ReadVariable() == z_before, mode.z_name);
        QCOMPARE(z->envelope->KeyCount(), keys);
        QVERIFY2(!z->envelope->FindKey(1.0f), mode.z_name);
        w.RunCommand(cv::kCmdMoveMode);
      }
    });
  }

  // A key value typed in the curve editor survives the mouse crossing the
  // graph, and lands.
  void CurveEditorKeepsATypedKeyValue() {
    RunOnScene([](MainWindow& w) {
      Creador* dam = Dam();
      ClickNode(w.node_panel(), dam);
      ANIFloat* y = RecordNamed(dam, "Position Y");
      QVERIFY(y);
      y->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && QTest::qWaitForWindowExposed(editor, kWaitMs));
      QWidget* view = editor->curve_view();
      QTRY_VERIFY(cv::EnvEditor().channel == y);
      // The first key picked with the mouse.
      const cv::EnvelopeViewMap map = cv::CurrentViewMap();
      Pcontrol* first = y->envelope->First();
      const QPoint key(qRound(map.PixelX(first->time)), qRound(map.PixelY(first->value)));
      QTest::mouseClick(view, Qt::LeftButton, {}, key);
      QTRY_VERIFY(cv::EnvEditor().key == first);
      QLineEdit* field = editor->y_field();
      field->setFocus();
      field->selectAll();
      QTest::keyClicks(field, "0.6");
      for (int step = 0; step < 5; ++step) QTest::mouseMove(view, QPoint(20 + 30 * step, view->height() / 2));
      QCoreApplication::processEvents();
      QCOMPARE(field->text(), QString("0.6"));
      QTest::keyClick(field, Qt::Key_Return);
      QTRY_COMPARE(y->envelope->First()->value, 0.6f);
    });
  }

  // A key value typed, then a click on another key of the graph (which
  // takes no focus): the value lands on the key it was typed for.
  void CurveEditorTypedValueThenAnotherKeyClicked() {
    RunOnScene([](MainWindow& w) {
      Creador* dam = Dam();
      ClickNode(w.node_panel(), dam);
      ANIFloat* y = RecordNamed(dam, "Position Y");
      QVERIFY(y);
      y->Animate(true);
      QVERIFY(y->envelope && maxframes > 3);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && QTest::qWaitForWindowExposed(editor, kWaitMs));
      QWidget* view = editor->curve_view();
      QTRY_VERIFY(cv::EnvEditor().channel == y);
      // A second key, far from the first.
      GoToFrameNumber(3);
      ParamPanel* node = OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Node", 1541);
      QVERIFY(node);
      TypeInto(node, 1541, "0.9");
      QVERIFY(y->envelope->KeyCount() >= 2);
      Pcontrol* first = y->envelope->First();
      Pcontrol* second = y->envelope->FindKey(3.0f);
      QVERIFY(first && second && first != second);
      const float second_value = second->value;
      editor->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(editor, kWaitMs));
      const cv::EnvelopeViewMap map = cv::CurrentViewMap();
      auto at = [&map](const Pcontrol* k) { return QPoint(qRound(map.PixelX(k->time)), qRound(map.PixelY(k->value))); };
      QTest::mouseClick(view, Qt::LeftButton, {}, at(first));
      QTRY_VERIFY(cv::EnvEditor().key == first);
      QLineEdit* field = editor->y_field();
      field->setFocus();
      field->selectAll();
      QTest::keyClicks(field, "0.6");
      QTest::mouseClick(view, Qt::LeftButton, {}, at(second));
      QCoreApplication::processEvents();
      if (field->hasFocus()) QTest::keyClick(field, Qt::Key_Return);
      QCoreApplication::processEvents();
      QCOMPARE(first->value, 0.6f);
      QCOMPARE(second->value, second_value);
      QCOMPARE(cv::EnvEditor().key, second);  // the click picked it
    });
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(TypedTest)
#include "typed_test.moc"
