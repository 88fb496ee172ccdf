// A seeded stress test of the real program on the example scene: a few
// thousand random operations from the roads that change the scene and the
// windows that show it — daemons made and deleted from their page, objects
// deleted from theirs, the envelope editor open on parameters whose nodes
// go, its keys added, dragged and deleted, the emitter's dialogs, undo and
// redo — checked by the sanitizers it runs under. The seed is printed first
// (CV_STRESS_SEED replays one); the run is bounded in operations and time.

// The engine's headers first: one of them has a member that Qt's keywords
// would take for a macro.
#include "fluid/fluido.h"

#include <QComboBox>
#include <QTimer>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "class_combo.h"
#include "daemons_page.h"
#include "emitters_page.h"
#include "envelope_editor.h"
#include "fluid_info_dialog.h"
#include "node_list.h"
#include "node_panel.h"
#include "node_windows.h"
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
constexpr auto kTimeLimit = std::chrono::seconds(60);

class Stress {
 public:
  Stress(MainWindow& w, uint32_t seed) : w_(w), random_(seed) {}

  void Run() {
    // Whatever asks (a message box, a file dialog) is answered no at once.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    dismiss.start(5);
    const auto end = std::chrono::steady_clock::now() + kTimeLimit;
    int done = 0;
    for (; done < kOperations && std::chrono::steady_clock::now() < end; ++done) {
      Operation(Pick(13));
      // Queued work (refills, posted repaints) runs between operations now
      // and then, as it does between a user's clicks.
      if (Pick(4) == 0) QCoreApplication::processEvents();
    }
    std::printf("stress: %d operations\n", done);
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
      default:  // a node clicked in its list
        if (Nodo* node = Any(Nodes(NT_ALL))) ClickRowOf(node);
        return;
    }
  }

  MainWindow& w_;
  std::mt19937 random_;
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
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      Stress(w, seed).Run();
      QCoreApplication::processEvents();
    });
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(StressTest)
#include "stress_test.moc"
