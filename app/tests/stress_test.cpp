// A seeded stress test of the real program on the example scene (an
// emitter, objects, a mesh writing its files, a killer added first): a few
// thousand random operations from the roads that change the scene and the
// windows that show it — daemons made and deleted from their page, objects
// deleted from theirs, the envelope editor open on parameters whose nodes
// go, its keys added, dragged and deleted, the emitter's dialogs, undo and
// redo, runs started, stopped and reset, playback and the frame buttons,
// console commands, picks and bands in the views, Zoom All, Export Central,
// the meshes built on their own thread (the views and the mesh's panel draw
// meanwhile; its level of detail follows the camera now and then), New and a
// console load while it all goes on — checked by the sanitizers
// it runs under. The seed is printed first (CV_STRESS_SEED replays the
// operations; the threads' timing is the machine's); the run is bounded in
// operations and time.

// The engine's headers first: one of them has a member that Qt's keywords
// would take for a macro.
#include "fluid/fluido.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "host/scene_lock.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"

#include <QComboBox>
#include <QTimer>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "class_combo.h"
#include "control_bar.h"
#include "export_central_dialog.h"
#include "log_window.h"
#include "meshes_page.h"
#include "sim_control.h"
#include "view_probe.h"
#include "viewport_area.h"
#include "scene/workspace.h"
#include "shell/control_bar.h"
#include "daemons_page.h"
#include "emitters_page.h"
#include "envelope_editor.h"
#include "fluid_info_dialog.h"
#include "node_list.h"
#include "node_panel.h"
#include "node_windows.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "objects_page.h"
#include "particle_display_dialog.h"
#include "program_driver.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envedit.h"
#include "shell/main_commands.h"
#include "shell/undo.h"

using cv::desktop::MainWindow;
using cv::desktop::NodePanel;
using cv_test::Command;

namespace {

constexpr int kOperations = 3000;
constexpr int kKinds = 29;
constexpr int kSeconds = 60;

// CV_STRESS_SECONDS bounds the operations' time otherwise (a build under a
// sanitizer that slows every step).
std::chrono::seconds TimeLimit() {
  const int given = qEnvironmentVariableIntValue("CV_STRESS_SECONDS");
  return std::chrono::seconds(given > 0 ? given : kSeconds);
}

class Stress {
 public:
  Stress(MainWindow& w, uint32_t seed) : w_(w), random_(seed) {}

  void Run() {
    // Whatever asks is answered at once: a question yes or no at random (a
    // run over cached frames, a reset, a new scene), any other dialog no.
    QTimer dismiss;
    std::mt19937 answers(random_());
    QObject::connect(&dismiss, &QTimer::timeout, [&answers] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::Yes))
        box->button(answers() % 2 ? QMessageBox::Yes : QMessageBox::No)->click();
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    });
    dismiss.start(5);
    scene_ = QString::fromLocal8Bit(scene_file);
    AddKiller();
    const auto end = std::chrono::steady_clock::now() + TimeLimit();
    int done = 0, runs = 0, plays = 0;
    bool was_running = false, was_playing = false;
    for (; done < kOperations && std::chrono::steady_clock::now() < end; ++done) {
      Operation(Pick(kKinds));
      runs += !was_running && sim_active;
      plays += !was_playing && flag_play;
      was_running = sim_active;
      was_playing = flag_play;
      // Queued work (refills, posted repaints) runs between operations now
      // and then, as it does between a user's clicks.
      if (Pick(4) == 0) QCoreApplication::processEvents();
    }
    // The program closes with nothing running, as a user would leave it: the
    // run and the mesh build end, and what they show or post at their end (a
    // file not written) is answered and served while the answers still come.
    StopPlayback();
    if (sim_running) w_.sim_control()->button(kStartStopButton)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!mesh_thread_running, 120000);
    QTest::qWait(100);
    std::printf("stress: %d operations, %d runs, %d playbacks and %d mesh builds seen going, %d fill values typed\n",
                done, runs, plays, builds_, fills_typed_);
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  template <class T>
  T* Any(const std::vector<T*>& v) {
    return v.empty() ? nullptr : v[static_cast<std::size_t>(Pick(static_cast<int>(v.size())))];
  }

  std::vector<Nodo*> Nodes(int mask) {
    std::vector<Nodo*> nodes;
    for (Iterator it(mask); !it.IsDone(); it.Next()) nodes.push_back(it.current);
    return nodes;
  }

  std::vector<ANIFloat*> Records() {
    std::vector<ANIFloat*> records;
    for (ANIFloat* a = FirstANI(); a; a = a->next)
      if (a->value_type == ANI_FLOAT) records.push_back(a);
    return records;
  }

  QPoint AnywhereIn(QWidget* widget) { return QPoint(Pick(widget->width()), Pick(widget->height())); }

  // A killer of particles among the daemons from the start.
  void AddKiller() {
    cv::desktop::ClassComboBox* combo = cv::desktop::NodePagesOf(w_).daemons->class_combo();
    const int killer = combo->findText("~ Age");
    if (killer > 0) emit combo->activated(killer);
  }

  // Types a line into the console and runs it.
  void Console(const QString& line) {
    w_.log_window()->show();
    QPlainTextEdit* input = w_.log_window()->input_field();
    input->setPlainText(line);
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
  }

  cv::viewport::ViewportWindow* AnyView() {
    cv::viewport::ViewportArea& area = *w_.viewports();
    std::vector<cv::viewport::ViewportWindow*> views;
    for (int i = 0; i < cv::viewport::ViewportArea::kSlots; ++i)
      if (area.view(i) && area.IsOpen(i)) views.push_back(area.view(i));
    return Any(views);
  }

  // Somewhere in the view: on the dam's particles half the time.
  QPoint SomewhereIn(cv::viewport::ViewportWindow& v) {
    if (Pick(2) == 0) {
      Vector centre;
      {
        // Not held while the view works out the point: its thread draws
        // under the same lock.
        cv::SceneReading reading;
        Creador* dam = cv_test::Dam();
        if (!dam || !dam->fluid || !dam->fluid->First()) return QPoint(v.width() / 2, v.height() / 2);
        centre = cv_test::FluidCentre();
      }
      const QPoint at = cv_test::WherePut(v, centre) + QPoint(Pick(21) - 10, Pick(21) - 10);
      return QPoint(std::clamp(at.x(), 0, v.width() - 1), std::clamp(at.y(), 0, v.height() - 1));
    }
    return QPoint(Pick(std::max(1, v.width())), Pick(std::max(1, v.height())));
  }

  void ClickRowOf(Nodo* node) {
    cv::desktop::NodeList* list = w_.node_panel()->list_of_kind(static_cast<int>(node->type));
    if (!list) return;
    const int row = list->FindNode(node);
    if (row >= 0) list->ClickRow(row);
  }

  void Operation(int kind) {
    NodePanel* panel = w_.node_panel();
    const cv::desktop::NodePages& pages = cv::desktop::NodePagesOf(w_);
    cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
    switch (kind) {
      case 0: {  // a daemon of some class from the page's combo
        if (GetNumberOfNodes(NT_DAEMON) > 12) return;
        cv::desktop::ClassComboBox* combo = pages.daemons->class_combo();
        if (combo->count() > 1) emit combo->activated(1 + Pick(combo->count() - 1));
        return;
      }
      case 1: {  // a daemon deleted from its page
        Nodo* daemon = Any(Nodes(NT_DAEMON));
        if (!daemon) return;
        ClickRowOf(daemon);
        panel->page(NodePanel::kDaemonsTab)->findChild<QToolButton*>("daemons_delete")->click();
        return;
      }
      case 2: {  // an object deleted from its page (rarely: there are few)
        if (Pick(8) != 0) return;
        Nodo* object = Any(Nodes(NT_OBJECT));
        if (!object) return;
        ClickRowOf(object);
        if (QToolButton* remove = pages.objects->button("remove")) remove->click();
        return;
      }
      case 3: {  // the envelope editor opened on some parameter
        if (ANIFloat* record = Any(Records())) record->Animate(true);
        return;
      }
      case 4: {  // a row of its channel tree clicked
        if (!editor || !editor->isVisible()) return;
        QTreeWidget* tree = editor->channel_tree();
        std::vector<QTreeWidgetItem*> rows;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) rows.push_back(*it);
        if (QTreeWidgetItem* row = Any(rows)) {
          if (row->parent()) row->parent()->setExpanded(true);
          const QRect r = tree->visualItemRect(row);
          if (r.isValid()) QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        }
        return;
      }
      case 5: {  // a key added, deleted or dragged in its curve view
        if (!editor || !editor->isVisible()) return;
        QWidget* view = reinterpret_cast<QWidget*>(editor->curve_view());
        const QPoint at = AnywhereIn(view);
        switch (Pick(3)) {
          case 0: QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at); break;
          case 1: QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, at); break;
          default:
            QTest::mousePress(view, Qt::LeftButton, {}, at);
            QTest::mouseMove(view, AnywhereIn(view));
            if (Pick(3) == 0) Command(w_, cv::kCmdUndo)->trigger();  // Ctrl+Z during the drag
            QTest::mouseRelease(view, Qt::LeftButton, {}, AnywhereIn(view));
        }
        return;
      }
      case 6: {  // its key fields
        if (!editor || !editor->isVisible()) return;
        editor->y_field()->setText(QString::number(Pick(100) / 10.0));
        emit editor->y_field()->editingFinished();
        return;
      }
      case 7:  // the editor closed
        if (editor && Pick(3) == 0) editor->close();
        return;
      case 8: {  // the emitter's Fluid info and Particle visualization
        Nodo* emitter = Any(Nodes(NT_EMITTER));
        if (!emitter) return;
        ClickRowOf(emitter);
        pages.emitters->button(Pick(2) ? "info" : "display")->click();
        return;
      }
      case 9: {  // their fields and buttons, wherever their emitter is
        cv::desktop::ParticleDisplayDialog* display = pages.emitters->display_dialog();
        display->point_size_field()->setText(QString::number(1 + Pick(4)));
        emit display->point_size_field()->editingFinished();
        if (Pick(4) == 0)
          pages.emitters->info_dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return;
      }
      case 10:
        Command(w_, cv::kCmdUndo)->trigger();
        return;
      case 11:
        Command(w_, cv::kCmdRedo)->trigger();
        return;
      case 12: {  // the run started or stopped
        if (Pick(3) == 0) w_.sim_control()->button(kStartStopButton)->click();
        return;
      }
      case 13:  // reset (asks first when the options say so)
        if (Pick(6) == 0) w_.sim_control()->button(kResetButton)->click();
        return;
      case 14:  // play / stop playing
        if (Pick(2) == 0) w_.control_bar()->frame_button(cv::kPlayButton)->click();
        return;
      case 15: {  // a frame button
        static constexpr int kButtons[] = {cv::kFirstFrameButton, cv::kPreviousFrameButton, cv::kNextFrameButton,
                                           cv::kLastFrameButton};
        w_.control_bar()->frame_button(kButtons[Pick(4)])->click();
        return;
      }
      case 16: {  // a console command
        static const char* const kLines[] = {
            "setparam -n Dam -p Viscosity -v %1;", "create -id Gravity -n Pull%1;", "create -id Vortex;",
            "load -f nowhere%1.cvn;", "help;",
        };
        QString line = QString::fromLatin1(kLines[Pick(5)]);
        Console(line.replace("%1", QString::number(Pick(10))));
        return;
      }
      case 17: {  // a pick in a view, or a band (Ctrl adds, Alt takes out)
        cv::viewport::ViewportWindow* v = AnyView();
        if (!v) return;
        const Qt::KeyboardModifiers held =
            Pick(3) == 0 ? Qt::ControlModifier : Pick(2) == 0 ? Qt::AltModifier : Qt::NoModifier;
        const QPoint from = SomewhereIn(*v);
        if (Pick(2) == 0) {
          QTest::mouseClick(v, Qt::LeftButton, held, from);
          return;
        }
        const QPoint to(std::clamp(from.x() + Pick(81) - 40, 0, v->width() - 1),
                        std::clamp(from.y() + Pick(81) - 40, 0, v->height() - 1));
        QTest::mousePress(v, Qt::LeftButton, held, from);
        QTest::mouseEvent(QTest::MouseMove, v, Qt::NoButton, held, (from + to) / 2);
        QTest::mouseEvent(QTest::MouseMove, v, Qt::NoButton, held, to);
        QTest::mouseRelease(v, Qt::LeftButton, held, to);
        return;
      }
      case 18:  // Zoom All, Zoom Selected
        w_.viewports()->RunCommand(Pick(2) ? cv::viewport::kCmdZoomAll : cv::viewport::kCmdZoomSelected);
        return;
      case 19: {  // Export Central: its rows, switches and buttons
        cv::desktop::ExportCentralDialog* exports = w_.ShowExportCentral();
        QTreeWidget* list = exports->list();
        std::vector<QTreeWidgetItem*> rows;
        for (QTreeWidgetItemIterator it(list); *it; ++it) rows.push_back(*it);
        if (QTreeWidgetItem* row = Any(rows)) list->setCurrentItem(row);
        std::vector<QAbstractButton*> buttons;
        for (QAbstractButton* b : exports->findChildren<QAbstractButton*>())
          if (b->isVisible() && b->isEnabled() && b->objectName() != "export_close") buttons.push_back(b);
        if (QAbstractButton* b = Any(buttons)) b->click();
        if (Pick(6) == 0) exports->close();
        return;
      }
      case 20:  // a new scene (rarely), the scene loaded again from the console
        if (Pick(40) == 0) {
          Command(w_, cv::kCmdNewProject)->trigger();
        } else if (Pick(20) == 0) {
          Console(QString("load -f %1;").arg(scene_));
          if (GetNumberOfNodes(NT_DAEMON) < 3) AddKiller();
        }
        return;
      case 21:  // the meshes of this frame built on the build thread
        if (Pick(4) != 0) return;
        pages.meshes->button(cv::kMeshCmdBuild)->click();
        builds_ += mesh_thread_running;
        return;
      case 22:  // the mesh's level of detail and sizes from its panel
        MeshSizes();
        return;
      case 23: {  // an emitter's fill typed on its page (H random, rarely a lower column)
        constexpr int kVolume = 412, kHRandom = 114;
        Nodo* emitter = Any(Nodes(NT_EMITTER));
        if (!emitter) return;
        ClickRowOf(emitter);
        cv::desktop::ParamPanel* page =
            cv_test::OpenedSectionWith(w_, NodePanel::kFluidsTab, "Emitter", kHRandom);
        if (!page) return;
        // (Typed as a user types, where the page lets a value be typed.)
        auto type = [this, page](int id, const char* text) {
          const int row = page->block()->FindItem(id);
          if (row < 0 || !page->ValueRect(row).isValid()) return;
          QTest::mouseClick(page, Qt::LeftButton, {}, page->ValueRect(row).center());
          if (QLineEdit* editor = page->editor()) {
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
            ++fills_typed_;
          }
        };
        static const char* const kHRandoms[] = {"0", "0.3", "0.6"};
        type(kHRandom, kHRandoms[Pick(3)]);
        if (Pick(4) == 0) type(kVolume, Pick(2) ? "0.5" : "1");
        return;
      }
      case 24:  // a value typed and left without Return, for whatever comes next to land
        TypeWithoutReturn();
        return;
      case 25: {  // a frame key, with the modifiers that go further or play
        static constexpr Qt::Key kKeys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
        static constexpr Qt::KeyboardModifiers kHeld[] = {Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                                          Qt::ControlModifier};
        QTest::keyClick(&w_, kKeys[Pick(4)], kHeld[Pick(4)]);
        return;
      }
      case 26: {  // the timeline clicked, or its frame field typed and confirmed
        if (Pick(2) == 0) {
          QWidget* line = w_.findChild<QWidget*>("timeline");
          if (line) QTest::mouseClick(line, Qt::LeftButton, {}, AnywhereIn(line));
          return;
        }
        QLineEdit* field = w_.sim_control()->findChild<QLineEdit*>("frame_field");
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, QString::number(Pick(8)));
        QTest::keyClick(field, Qt::Key_Return);
        return;
      }
      case 27:  // the scene saved, reverted to its file or opened again (rarely)
        if (Pick(10) != 0) return;
        switch (Pick(3)) {
          case 0: Command(w_, cv::kCmdSaveProject)->trigger(); break;
          case 1: Command(w_, cv::kCmdRevert)->trigger(); break;
          default:  // from the recent scenes, the last opened first
            if (QAction* recent = w_.findChild<QAction*>(QString("command_%1").arg(cv::kCmdRecentFirst)))
              recent->trigger();
            break;
        }
        if (GetNumberOfNodes(NT_DAEMON) < 3) AddKiller();
        return;
      default:  // a node clicked in its list
        if (Nodo* node = Any(Nodes(NT_ALL))) ClickRowOf(node);
        return;
    }
  }

  // A value typed where a user types one (the control bar's position, the
  // emitter's position or the object's on their pages) and left there: the
  // next operation, a frame road, a run or playback lands it.
  void TypeWithoutReturn() {
    QString text = QString::number((Pick(41) - 20) / 10.0);
    if (Pick(3) == 0) {
      QLineEdit* field = w_.control_bar()->field(cv::kTransformField + Pick(3));
      field->setFocus();
      field->selectAll();
      QTest::keyClicks(field, text);
      return;
    }
    const bool object = Pick(2) == 0;
    Nodo* node = Any(Nodes(object ? NT_OBJECT : NT_EMITTER));
    if (!node) return;
    ClickRowOf(node);
    cv::desktop::ParamPanel* page =
        object ? cv_test::OpenObjectNodeSection(w_)
               : cv_test::OpenedSectionWith(w_, NodePanel::kFluidsTab, "Node", cv::kTransformItemIds[0]);
    if (!page) return;
    const int row = page->block()->FindItem(cv::kTransformItemIds[Pick(3)]);
    if (row < 0 || !page->ValueRect(row).isValid()) return;
    QTest::mouseClick(page, Qt::LeftButton, {}, page->ValueRect(row).center());
    if (QLineEdit* editor = page->editor()) {
      editor->selectAll();
      QTest::keyClicks(editor, text);
    }
  }

  // The mesh's "Mesh" section: its level of detail on or off, its distances
  // and sizes (a size of 0 is left to the build), typed as a user types
  // them; then, now and then, the build started with the panel on show,
  // painting while the build chooses the sizes.
  void MeshSizes() {
    cv::desktop::MeshesPage* page = cv::desktop::NodePagesOf(w_).meshes;
    if (GetNumberOfNodes(NT_MESH) == 0) {
      // A scene without a mesh (New, undo) gets one of every fluid.
      page->Command(cv::kMeshCmdNew);
      page->Command(cv::kMeshCmdInsertAllFluids);
    }
    auto* mesh = static_cast<Malla*>(Any(Nodes(NT_MESH)));
    if (!mesh) return;
    w_.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
    QTreeWidget* tree = page->tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(0) == QString::fromLocal8Bit(mesh->name))
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(i)).center());
    cv::desktop::SectionStack* stack = w_.node_panel()->page(NodePanel::kMeshesTab)->sections();
    const int at = stack->Find("Mesh");
    if (at < 0) return;
    if (!stack->expanded(at)) QTest::mouseClick(stack->header(at), Qt::LeftButton);
    auto* params = qobject_cast<cv::desktop::ParamPanel*>(stack->page(at));
    if (!params || !params->isVisible()) return;
    // The level of detail comes on with sizes of its own (the polygon size
    // fills those at 0), and a polygon size of 0 is typed only while it is
    // off: from 0 it would bring sizes near 0, too fine to build in time.
    int32_t lod_now = 0;
    float size_now = 0.0f;
    {
      cv::SceneReading reading;
      lod_now = mesh->lod;
      size_now = mesh->polygon_size;
    }
    const int lod = params->block()->FindItem(236);
    if (lod >= 0 && Pick(2) == 0 && (lod_now == 1 || size_now > 0.0f)) {
      QTest::mouseClick(params, Qt::LeftButton, {}, params->ValueRect(lod).center());
      if (QComboBox* choices = params->choices()) {
        choices->hidePopup();
        emit choices->activated(Pick(3) == 0 ? 0 : 1);
      }
    }
    // Distances around the camera's from the dam, sizes around its
    // particles' spacing.
    static constexpr struct {
      int id;
      const char* values[4];
    } kFields[] = {{232, {"0", "2", "5", "10"}},
                   {234, {"5", "10", "20", "100"}},
                   {233, {"0.06", "0.07", "0.08", "0.12"}},
                   {235, {"0.07", "0.08", "0.12", "0.2"}},
                   {183, {"0", "0.06", "0.1", "0.15"}}};
    const auto& field = kFields[Pick(5)];
    const char* value = field.values[Pick(4)];
    const int row = params->block()->FindItem(field.id);
    if (field.id == 183 && lod_now == 1 && std::string_view(value) == "0") value = "0.1";
    if (row >= 0 && params->ValueRect(row).isValid()) {
      QTest::mouseClick(params, Qt::LeftButton, {}, params->ValueRect(row).center());
      if (QLineEdit* editor = params->editor()) {
        editor->selectAll();
        QTest::keyClicks(editor, value);
        QTest::keyClick(editor, Qt::Key_Return);
      }
    }
    if (Pick(3) != 0) return;
    page->button(cv::kMeshCmdBuild)->click();
    builds_ += mesh_thread_running;
    for (int i = 0; i < 20 && mesh_thread_running; ++i) {
      params->repaint();
      QTest::qWait(5);
    }
  }

  MainWindow& w_;
  std::mt19937 random_;
  QString scene_;  // the scene the program opened
  int builds_ = 0;
  int fills_typed_ = 0;
};

uint32_t Seed() {
  const QByteArray given = qgetenv("CV_STRESS_SEED");
  if (!given.isEmpty()) return given.toUInt();
  return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace

class StressTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { cv_test::UseTestSettings(config_); }

  void RandomOperationsOnTheLiveScene() {
    const uint32_t seed = Seed();
    std::printf("stress seed: %u (CV_STRESS_SEED=%u replays it)\n", seed, seed);
    std::fflush(stdout);
    cv_test::RunOnScene([seed](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      Stress(w, seed).Run();
      QCoreApplication::processEvents();
    });
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(StressTest)
#include "stress_test.moc"
