// The windows of the nodes, driven in the real program on the bundled
// example scene: the envelope editor, the plug-ins manager, the particle
// selection dialog, the object import, and the node pages.

// The engine's headers first: one of them has a member that Qt's keywords
// would take for a macro.
#include "fluid/fluid_pages.h"
#include "fluid/fluido.h"
#include "fluid/particle_group.h"
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QFile>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QToolButton>

#include "emitters_page.h"
#include "envelope_editor.h"
#include "fluid_info_dialog.h"
#include "particle_display_dialog.h"
#include "log_window.h"
#include "meshes_page.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "node_page.h"
#include "node_panel.h"
#include "node_windows.h"
#include "class_combo.h"
#include "daemons_page.h"
#include "node_list.h"
#include "objects_page.h"
#include "tools_page.h"
#include "scene/cvtool.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "objects/body.h"
#include "particle_selection_dialog.h"
#include "plugins_manager.h"
#include "program_driver.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/soundwave.h"
#include "scene/timeline.h"
#include "sd_import_dialog.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "sim_control.h"

using cv::desktop::MainWindow;
using namespace cv_test;

namespace {

// Runs the scene for a couple of frames from where it stands and stops.
void RunFrames(MainWindow& w, int frames) {
  const int until = frame + frames;
  w.sim_control()->button(kStartStopButton)->click();
  QTRY_VERIFY_WITH_TIMEOUT(frame >= until || !sim_running, 120000);
  if (sim_running) w.sim_control()->button(kStartStopButton)->click();
  QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
}

using cv::desktop::NodePanel;
using cv::desktop::ParamPanel;
using cv::desktop::ParamPanelOf;

// Shows a tab of the node panel and opens a section of its page; the
// section's parameter list.
ParamPanel* OpenSection(MainWindow& w, int tab, const char* title) {
  NodePanel* panel = w.node_panel();
  panel->tabs()->setCurrentIndex(tab);
  cv::desktop::SectionStack* stack = panel->page(tab)->sections();
  const int at = stack->Find(title);
  if (at < 0) return nullptr;
  if (!stack->expanded(at)) QTest::mouseClick(stack->header(at), Qt::LeftButton);
  auto* params = qobject_cast<ParamPanel*>(stack->page(at));
  if (params) (void)QTest::qWaitFor([params] { return params->isVisible(); }, cv_test::kWaitMs);
  return params && params->isVisible() ? params : nullptr;
}

// What the envelope editor shows of a parameter: keys, loop, drawn samples,
// the sound and its level curve, the expression.
struct ChannelState {
  std::vector<std::pair<float, float>> keys;
  bool loop = false;
  std::vector<float> samples, levels;
  int sound_length = -1;  // no sound
  float scale = 0;
  std::string expression;
  bool operator==(const ChannelState&) const = default;
};
ChannelState StateOf(const ANIFloat* record) {
  ChannelState s;
  const Envelope* curve = record->envelope;
  for (const Pcontrol* k = curve->First(); k; k = k->next) s.keys.emplace_back(k->time, k->value);
  s.loop = curve->loop;
  for (const Vector& v : curve->samples) s.samples.push_back(v.y);
  for (const Vector& v : curve->sound_curve) s.levels.push_back(v.y);
  if (const SoundWave* sound = curve->sound) s.sound_length = sound->length, s.scale = sound->scale;
  s.expression = ExpressionText(record);
  return s;
}
char* toString(const ChannelState& s) {
  return QTest::toString(QString("%1 keys, last at %2; loop %3; sound %4 at scale %5; expression \"%6\"")
                             .arg(s.keys.size())
                             .arg(s.keys.empty() ? -1.0f : s.keys.back().first)
                             .arg(s.loop)
                             .arg(s.sound_length)
                             .arg(s.scale)
                             .arg(QString::fromStdString(s.expression)));
}

// Ctrl+Z and Ctrl+Y typed in the envelope editor's own window.
void UndoIn(QWidget* window) { QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier); }
void RedoIn(QWidget* window) { QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier); }

// A sound file chosen with the envelope editor's audio "Load" button.
void LoadSound(cv::desktop::EnvelopeEditor* editor, const QString& path) {
  AnswerNextFileDialog(path);
  editor->findChild<QPushButton*>("audio_load")->click();
}

bool Logged(MainWindow& w, const char* text) {
  return QTest::qWaitFor([&] { return w.log_window()->buffer().text().find(text) != std::string::npos; }, cv_test::kWaitMs);
}

}  // namespace

class NodePagesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    cv_test::UseTestSettings(config_);
  }

  void init() {
    QVERIFY(project_.isValid());
    scene_ = project_.path() + "/dam.cvn";
    QFile::remove(scene_);
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene_));
  }

  // A key added with Ctrl+click and dragged up raises the curve around it;
  // each edit is one undo step, and undoing them gives the flat curve back.
  void EnvelopeEditorDragsAKeyAndUndoes() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      Nodo* pillar = GetNode("Pillar");
      QVERIFY(pillar);
      ANIFloat* record = RecordNamed(pillar, "Position Y");
      QVERIFY(record);
      record->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && editor->isVisible());
      QVERIFY(QTest::qWaitForWindowExposed(editor, cv_test::kWaitMs));
      QCOMPARE(editor->windowTitle(), QString("Pillar.Position Y"));
      QWidget* view = reinterpret_cast<QWidget*>(editor->curve_view());
      const float flat = record->envelope->Evaluate(maxframes / 2.0f);
      QCOMPARE(record->envelope->KeyCount(), 2);

      const cv::EnvelopeViewMap m = cv::CurrentViewMap();
      const QPoint key(static_cast<int>(m.PixelX(maxframes / 2.0f)), static_cast<int>(m.PixelY(flat)));
      QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, key);
      QCOMPARE(record->envelope->KeyCount(), 3);
      const float at = cv::EnvEditor().key->time;
      // The click's pixel gives the new key's value, within a pixel of the curve.
      const float inserted = record->envelope->Evaluate(at);

      // Drag the new key up by a quarter of the view.
      const QPoint up = key - QPoint(0, view->height() / 4);
      QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, key);
      for (int step = 1; step <= 4; ++step) QTest::mouseMove(view, key + (up - key) * step / 4);
      QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, up);
      const float raised = record->envelope->Evaluate(at);
      QVERIFY2(raised > flat + 0.1f, qPrintable(QString("%1 -> %2").arg(flat).arg(raised)));
      QCOMPARE(cv::EnvEditor().key->time, at);  // moved up only
      QVERIFY(record->envelope->Evaluate(at / 2) > flat);  // the curve around it follows
      cv_test::SaveScreenshot(*editor, "envelope_editor");

      // Undo the drag, then the new key.
      Command(w, cv::kCmdUndo)->trigger();
      QCOMPARE(record->envelope->KeyCount(), 3);
      QCOMPARE(record->envelope->Evaluate(at), inserted);
      Command(w, cv::kCmdUndo)->trigger();
      QCOMPARE(record->envelope->KeyCount(), 2);
      Command(w, cv::kCmdRedo)->trigger();
      Command(w, cv::kCmdRedo)->trigger();
      QCOMPARE(record->envelope->Evaluate(at), raised);

      // Looking at another parameter without touching it leaves it plain.
      ANIFloat* other = RecordNamed(pillar, "Position X");
      QVERIFY(other);
      other->Animate(true);
      editor->close();
      QVERIFY(!editor->isVisible());
      QVERIFY(!other->envelope);
      QVERIFY(record->envelope);

      // A sound on the curve (which it resets to its length): its level
      // curve comes beside it. Loading one is one undo step that takes the
      // sound away again with the keys and the level curve; so is every edit
      // of the audio page.
      record->Animate(true);
      QVERIFY(editor->isVisible());
      QTemporaryDir sounds;
      const QString wav = sounds.path() + "/beat.wav", longer = sounds.path() + "/longer.wav";
      const QString stereo = sounds.path() + "/stereo.wav";
      WriteWave(wav, 8000, 100);
      WriteWave(longer, 16000, 50);
      WriteWave(stereo, 8000);
      {
        QFile f(stereo);  // the channel count made 2
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(22);
        f.putChar(2);
      }
      auto state = [record] { return StateOf(record); };
      auto undo = [editor] { UndoIn(editor); };
      auto redo = [editor] { RedoIn(editor); };
      auto* clear = editor->findChild<QPushButton*>("audio_clear");
      auto* scale = editor->findChild<QLineEdit*>("audio_scale");
      QVERIFY(clear && scale);
      const ChannelState silent = state();
      const std::size_t steps = cv::Undo().size();
      LoadSound(editor, {});  // cancelled: nothing changes, nothing recorded
      QCOMPARE(state(), silent);
      QCOMPARE(cv::Undo().size(), steps);

      LoadSound(editor, wav);
      QVERIFY(record->envelope->sound);
      QVERIFY(!record->envelope->sound_curve.empty());
      // One second of sound: the curve now runs over one second of frames.
      auto* frames = editor->findChild<QLineEdit*>("audio_frames");
      QVERIFY(frames && frames->isReadOnly());
      QCOMPARE(frames->text(), QString::number(FPS));
      QCOMPARE(record->envelope->Last()->time, static_cast<float>(FPS));
      const ChannelState beat = state();
      QCOMPARE(beat.sound_length, 8000);
      QVERIFY(beat.levels != silent.levels);

      // A longer sound replaces it; a file that cannot be read (stereo)
      // changes nothing and records nothing.
      LoadSound(editor, longer);
      const ChannelState two_seconds = state();
      QCOMPARE(two_seconds.sound_length, 16000);
      QCOMPARE(record->envelope->Last()->time, 2.0f * FPS);
      QString refused;
      AnswerNextMessageBox(QMessageBox::Ok, &refused);
      const std::size_t loaded = cv::Undo().size();
      LoadSound(editor, stereo);
      QVERIFY2(refused.contains("Stereo"), qPrintable(refused));
      QCOMPARE(state(), two_seconds);
      QCOMPARE(cv::Undo().size(), loaded);

      // Half the scale halves the levels; Clear drops the sound.
      scale->setText("0.5");
      QMetaObject::invokeMethod(scale, "editingFinished");
      const ChannelState halved = state();
      QCOMPARE(halved.scale, 0.5f);
      QCOMPARE(halved.levels[2], two_seconds.levels[2] / 2);
      clear->click();
      QVERIFY(!record->envelope->sound);
      if (auto* tabs = editor->findChild<QTabWidget*>())  // the audio page, for the picture
        for (int i = 0; i < tabs->count(); ++i)
          if (tabs->tabText(i) == "Audio") tabs->setCurrentIndex(i);

      // Each undone step gives back the sound, the keys and the level curve
      // exactly as they were, the page showing them; redone, each again.
      const std::vector<ChannelState> history = {silent, beat, two_seconds, halved};
      editor->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(editor, cv_test::kWaitMs));
      for (int i = static_cast<int>(history.size()) - 1; i >= 0; --i) {
        undo();
        QCOMPARE(state(), history[i]);
        QCOMPARE(frames->text(), history[i].sound_length < 0 ? QString() : QString::number(history[i].keys.back().first));
      }
      QVERIFY(!record->envelope->sound);
      cv_test::SaveScreenshot(*editor, "envelope_sound_undone");
      for (std::size_t i = 1; i < history.size(); ++i) {
        redo();
        QCOMPARE(state(), history[i]);
      }
      QCOMPARE(scale->text(), QString("0.5"));
      cv_test::SaveScreenshot(*editor, "envelope_sound");
      redo();
      QVERIFY(!record->envelope->sound);

    });
  }

  // The editor's other controls are undo steps too: an expression's terms,
  // the loop, and "Clear curve", which drops the keys, the sound and the
  // expression at once; Ctrl+Z gives each back as it was, drawn samples
  // included, and Ctrl+Y takes it again.
  void EnvelopeEditorPagesAreUndoSteps() {
    QTemporaryDir sounds;
    const QString wav = sounds.path() + "/beat.wav";
    WriteWave(wav, 8000, 100);
    RunProgram({scene_.toStdString()}, [&](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      ANIFloat* record = RecordNamed(GetNode("Pillar"), "Position Y");
      QVERIFY(record);
      record->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && QTest::qWaitForWindowExposed(editor, cv_test::kWaitMs));
      LoadSound(editor, wav);
      QVERIFY(record->envelope->sound);
      record->envelope->InsertKey(10.0f, 0.5f);
      record->Resample();
      std::vector<ChannelState> history = {StateOf(record)};

      auto* sources = editor->findChild<QComboBox*>("expression_sources");
      auto* coefficient = editor->findChild<QLineEdit*>("expression_coefficient");
      auto* loop = editor->findChild<QCheckBox*>("loop");
      auto* clear = editor->findChild<QPushButton*>("clear_curve");
      QVERIFY(sources && coefficient && loop && clear);
      const std::size_t steps = cv::Undo().size();
      emit sources->activated(sources->findText("- Time"));
      QVERIFY(record->HasExpression());
      history.push_back(StateOf(record));
      coefficient->setText("2");
      QMetaObject::invokeMethod(coefficient, "editingFinished");
      history.push_back(StateOf(record));
      // The curve drawn is the expression's: twice the time in seconds.
      const Vector& sample = record->envelope->samples[40];
      QCOMPARE(sample.y, 2.0f * sample.x / FPS);
      QTest::mouseClick(loop, Qt::LeftButton);
      QVERIFY(record->envelope->loop);
      history.push_back(StateOf(record));
      QTest::mouseClick(clear, Qt::LeftButton);
      QVERIFY(record->envelope && !record->envelope->sound && !record->HasExpression());
      QCOMPARE(record->envelope->KeyCount(), 2);
      history.push_back(StateOf(record));
      QCOMPARE(cv::Undo().size(), steps + 4);
      for (std::size_t i = 1; i < history.size(); ++i) QVERIFY(history[i] != history[i - 1]);

      editor->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(editor, cv_test::kWaitMs));
      for (int i = static_cast<int>(history.size()) - 2; i >= 0; --i) {
        UndoIn(editor);
        QCOMPARE(StateOf(record), history[i]);
      }
      QCOMPARE(editor->findChild<QLineEdit*>("audio_frames")->text(), QString::number(FPS));
      cv_test::SaveScreenshot(*editor, "envelope_cleared_undone");
      for (std::size_t i = 1; i < history.size(); ++i) {
        RedoIn(editor);
        QCOMPARE(StateOf(record), history[i]);
      }
    });
  }

  // A window that shows a node lets go of it when a page deletes the node:
  // the envelope editor's channel tree drops the daemon (a click on its row,
  // come before the refill, finds nothing), and the emitter's Fluid info and
  // Particle visualization close, their buttons reaching no freed fluid.
  void WindowsLetGoOfDeletedNodes() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      NodePanel* panel = w.node_panel();
      Nodo* gravity = GetNode("Gravity");
      Nodo* dam = GetNode("Dam");
      QVERIFY(gravity && dam);
      RecordNamed(GetNode("Pillar"), "Position Y")->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && editor->isVisible());
      QTreeWidget* tree = editor->channel_tree();
      const QList<QTreeWidgetItem*> rows = tree->findItems("Gravity", Qt::MatchExactly);
      QCOMPARE(rows.size(), 1);
      QVERIFY(rows[0]->childCount() > 0);
      rows[0]->setExpanded(true);
      const QPoint gravity_row = tree->visualItemRect(rows[0]->child(0)).center();

      cv::desktop::EmittersPage* emitters = cv::desktop::NodePagesOf(w).emitters;
      ClickNode(panel, dam);
      emitters->button("info")->click();
      emitters->button("display")->click();
      QVERIFY(emitters->info_dialog()->isVisible() && emitters->display_dialog()->isVisible());

      ClickNode(panel, gravity);
      panel->page(NodePanel::kDaemonsTab)->findChild<QToolButton*>("daemons_delete")->click();
      QCOMPARE(GetNode("Gravity"), nullptr);
      QCOMPARE(panel->list_of_kind(NT_DAEMON)->FindNode(gravity), -1);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, gravity_row);
      QTRY_VERIFY(tree->findItems("Gravity", Qt::MatchExactly).isEmpty());
      QVERIFY(editor->isVisible());

      ClickNode(panel, dam);
      emitters->button("delete")->click();
      QCOMPARE(GetNode("Dam"), nullptr);
      QVERIFY(!emitters->info_dialog()->isVisible());
      QVERIFY(!emitters->display_dialog()->isVisible());
      emitters->info_dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      emitters->display_dialog()->point_size_field()->setText("3");
      emit emitters->display_dialog()->point_size_field()->editingFinished();
      QTRY_VERIFY(tree->findItems("Dam", Qt::MatchExactly).isEmpty());
      cv_test::SaveScreenshot(*editor, "envelope_editor_after_deletions");
    });
  }

  // A rescan unloads the tools' library: the undo steps of its parameter
  // blocks go with it, and Ctrl+Z afterwards reaches nothing freed.
  void RescanDropsTheUndoStepsOfTheUnloadedTools() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      NodePanel* panel = w.node_panel();
      panel->tabs()->setCurrentIndex(NodePanel::kToolsTab);
      cv::desktop::ClassComboBox* tools = cv::desktop::NodePagesOf(w).tools->class_combo();
      const int array = tools->findText("Create array");
      QVERIFY(array > 0);
      emit tools->activated(array);
      QVERIFY(seltool);
      auto* options = qobject_cast<ParamPanel*>(panel->page(NodePanel::kToolsTab)->sections()->page(0));
      QVERIFY(options && options->isVisible());
      cv::Undo().ClearUndo();
      TypeInto(options, 102, "3");  // "No. of items X"
      QCOMPARE(cv::Undo().size(), 1u);

      DeleteNodos(NT_EMITTER | NT_DAEMON);
      bool rescanned = false;
      OnNextModal<cv::desktop::PluginsManager>([&](cv::desktop::PluginsManager* manager) {
        rescanned = manager->Rescan();
        manager->accept();
      });
      Command(w, 5523)->trigger();
      QVERIFY(rescanned);
      QCOMPARE(cv::Undo().size(), 0u);
      Command(w, cv::kCmdUndo)->trigger();
      Command(w, cv::kCmdRedo)->trigger();
    });
  }

  // With emitters and daemons in the scene the rescan is refused and the
  // list stays; without them the folder is scanned again.
  void PluginsManagerRescanRefusedWhilePluginNodesExist() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      QVERIFY(GetNumberOfNodes(NT_EMITTER | NT_DAEMON) > 0);
      bool shown = false;
      OnNextModal<cv::desktop::PluginsManager>([&](cv::desktop::PluginsManager* manager) {
        shown = true;
        QTreeWidget* list = manager->list();
        const int rows = list->topLevelItemCount();
        QVERIFY(!list->findItems("EMITTERS.SO", Qt::MatchExactly, 0).isEmpty());
        QVERIFY(!list->findItems("Gravity", Qt::MatchExactly, 1).isEmpty());
        const PluginDll* first = GetPluginDll(0);
        SaveScreenshot(*manager, "plugins_manager");

        QString refusal;
        AnswerNextMessageBox(QMessageBox::Ok, &refusal);
        QVERIFY(!manager->Rescan());
        QCOMPARE(refusal, QString("Sorry, emitters and/or daemons exist in the current scene\n"
                                  "You must remove them before scanning for plugins"));
        QCOMPARE(GetPluginDll(0), first);  // the records were not scanned again
        QCOMPARE(list->topLevelItemCount(), rows);

        DeleteNodos(NT_EMITTER | NT_DAEMON);
        QVERIFY(manager->Rescan());
        QCOMPARE(list->topLevelItemCount(), rows);
        QVERIFY(!list->findItems("Gravity", Qt::MatchExactly, 1).isEmpty());
        manager->accept();
      });
      Command(w, 5523)->trigger();
      QVERIFY(shown);
    });
  }

  // A group picked in a viewport is added as set0; "Freeze/Follow" freezes
  // its particles, which then stay where they are while the rest falls;
  // "Del group" lets them go again.
  void ParticleSelectionFreezesAPickedGroup() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      auto* dam = static_cast<Creador*>(GetNode("Dam"));
      QVERIFY(dam && dam->fluid && dam->fluid->count > 100);
      // The viewport's pick: the first twenty particles.
      pending_group = new ParticleGroup;
      std::vector<int32_t> picked;
      for (Particula* p = dam->fluid->First(); p && picked.size() < 20; p = p->next) {
        pending_group->AddMember(p);
        picked.push_back(p->id);
      }
      Command(w, "particle_selection")->trigger();
      cv::desktop::ParticleSelectionDialog* dialog = cv::desktop::ParticleSelectionDialog::Instance();
      QVERIFY(dialog && dialog->isVisible());
      QVERIFY(!dialog->follow()->isEnabled());
      dialog->add_button()->click();
      QCOMPARE(dialog->selection()->count(), 1);
      QCOMPARE(dialog->selection()->currentText(), QString("set0"));
      QVERIFY(dialog->follow()->isEnabled());
      dialog->follow()->click();
      QVERIFY(current_group && current_group->follow);
      SaveScreenshot(*dialog, "particle_selection");
      // The animatable switch's curve menu keys it at the current frame.
      ANIFloat* follow = FindANI(&current_group->follow);
      QVERIFY(follow && !follow->envelope);
      const QStringList menu = cv_test::ChooseInMenu(
          [&] {
            QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(3, 3), dialog->follow()->mapToGlobal(QPoint(3, 3)));
            QApplication::sendEvent(dialog->follow(), &request);
          },
          "+ Add Key");
      QCOMPARE(menu.size(), 4);
      QVERIFY(follow->envelope && follow->envelope->FindKey(static_cast<float>(frame)));

      auto positions = [&] {
        std::vector<Vector> out;
        for (int32_t id : picked) out.push_back(dam->fluid->FindParticle_Brute(id)->position);
        return out;
      };
      const std::vector<Vector> before = positions();
      for (int32_t id : picked) QVERIFY(dam->fluid->FindParticle_Brute(id)->flags & PF_FROZEN);
      Particula* free = dam->fluid->First();
      while (free && std::find(picked.begin(), picked.end(), free->id) != picked.end()) free = free->next;
      QVERIFY(free);
      const int32_t free_id = free->id;
      const Vector free_before = free->position;
      RunFrames(w, 2);
      const std::vector<Vector> after = positions();
      for (size_t i = 0; i < picked.size(); ++i) QCOMPARE(after[i].y, before[i].y);
      Particula* moved = dam->fluid->FindParticle_Brute(free_id);
      QVERIFY(moved && moved->position.y != free_before.y);

      // Deleting the group lets its particles go.
      dialog->delete_button()->click();
      QCOMPARE(dialog->selection()->count(), 0);
      QVERIFY(!current_group);
      for (int32_t id : picked) QVERIFY(!(dam->fluid->FindParticle_Brute(id)->flags & PF_FROZEN));
      dialog->close();
    });
  }

  // The pages follow the selected node: an emitter's fluid block and class
  // page, a daemon's class page; a class chosen in a combo box makes a node
  // of it; a tool chosen shows its parameter list.
  void PagesFollowTheSelection() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      NodePanel* panel = w.node_panel();
      const cv::desktop::NodePages& pages = cv::desktop::NodePagesOf(w);

      cv::desktop::NodeList* emitters = panel->list_of_kind(NT_EMITTER);
      emitters->ClickRow(emitters->FindNode(GetNode("Dam")));
      ParamPanel* fluid = nullptr;
      QTRY_VERIFY((fluid = OpenSection(w, NodePanel::kFluidsTab, "Fluid")));
      QCOMPARE(fluid->block(), &cv::FluidPages().liquid);
      auto* emitter_page = panel->page(NodePanel::kFluidsTab)->sections();
      QVERIFY(emitter_page->page(emitter_page->Find("Emitter")));
      QVERIFY(!pages.emitters->description()->text().isEmpty());
      cv_test::SaveScreenshot(*panel, "fluids_page");
      // Another fluid type: the section shows the block of that type.
      ParamBlock* liquid = fluid->block();
      const int type_row = liquid->FindItem(cv::kItemFluidType);
      QVERIFY(liquid->Item(type_row)->list);
      int gas = 0;
      while (liquid->Item(type_row)->list[gas].label[0] && liquid->Item(type_row)->list[gas].value != 1) ++gas;
      QVERIFY(liquid->ApplyChoice(type_row, gas));
      QTRY_COMPARE(emitter_page->page(emitter_page->Find("Fluid")), ParamPanelOf(&cv::FluidPages().gas));
      int elastics = 0;
      ParamBlock* gas_block = &cv::FluidPages().gas;
      const int gas_type_row = gas_block->FindItem(cv::kItemFluidType);
      while (gas_block->Item(gas_type_row)->list[elastics].value != 7) ++elastics;
      QVERIFY(gas_block->ApplyChoice(gas_type_row, elastics));
      QTRY_COMPARE(static_cast<cv::desktop::SectionHeader*>(emitter_page->header(emitter_page->Find("Fluid")))->text(),
                   QString("Elastics"));

      // A new emitter from the class combo box, which goes back to its title.
      const int before = GetNumberOfNodes(NT_EMITTER);
      cv::desktop::ClassComboBox* classes = pages.emitters->class_combo();
      QVERIFY(classes->count() > 1);
      emit classes->activated(1);
      QCOMPARE(GetNumberOfNodes(NT_EMITTER), before + 1);
      QCOMPARE(classes->currentIndex(), 0);
      QCOMPARE(selnodo->type, static_cast<int32_t>(NT_EMITTER));

      cv::desktop::NodeList* daemons = panel->list_of_kind(NT_DAEMON);
      daemons->ClickRow(daemons->FindNode(GetNode("Gravity")));
      panel->tabs()->setCurrentIndex(NodePanel::kDaemonsTab);
      auto* daemon_page = panel->page(NodePanel::kDaemonsTab)->sections();
      QTRY_VERIFY(daemon_page->page(daemon_page->Find("Daemon")) &&
                  daemon_page->page(daemon_page->Find("Daemon"))->isVisible());
      cv_test::SaveScreenshot(*panel, "daemons_page");

      // The Measure tool: its list in "Tool options".
      panel->tabs()->setCurrentIndex(NodePanel::kToolsTab);
      cv::desktop::ClassComboBox* tools = pages.tools->class_combo();
      const int measure = tools->findText("Measure utility");
      QVERIFY(measure > 0);
      emit tools->activated(measure);
      QVERIFY(seltool);
      auto* tool_page = panel->page(NodePanel::kToolsTab)->sections();
      auto* options = qobject_cast<ParamPanel*>(tool_page->page(0));
      QVERIFY(options && options->isVisible());
      QVERIFY(options->block()->FindItem(114) >= 0);  // "Units System"
      // Its button measures: without a source it says so.
      QPushButton* refresh = options->button(options->block()->FindItem(112));
      QVERIFY(refresh && refresh->isEnabled());
      refresh->click();
      QVERIFY(Logged(w, "Measure Tool: a source Object must be selected"));
      cv_test::SaveScreenshot(*panel, "tools_page");
    });
  }

  // Lowering a Layered Vortex's "Num layers" asks first, with Yes and No:
  // No, or Escape, keeps every layer; Yes drops the upper ones.
  void LayeredVortexKeepsItsLayersOnNo() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kDaemonsTab);
      ChooseClass(w, NodePanel::kDaemonsTab, "Layered Vortex");
      QVERIFY(selnodo && selnodo->type == NT_DAEMON);
      ParamBlock* block = selnodo->descriptor->param_block;
      cv::desktop::SectionStack* stack = w.node_panel()->page(NodePanel::kDaemonsTab)->sections();
      QTRY_VERIFY(stack->Find("Daemon") >= 0 && stack->header(stack->Find("Daemon"))->isVisible());
      const int section = stack->Find("Daemon");
      if (!stack->expanded(section)) QTest::mouseClick(stack->header(section), Qt::LeftButton);
      QTRY_VERIFY(stack->page(section) && stack->page(section)->isVisible());
      auto* params = qobject_cast<ParamPanel*>(stack->page(section));
      QVERIFY(params && params->block() == block);
      const auto layers = [block] { return *static_cast<const int32_t*>(block->GetItem(168)); };
      TypeInto(params, 168, "4");
      QCOMPARE(layers(), 4);

      QString asked;
      AnswerNextMessageBox(QMessageBox::No, &asked);
      TypeInto(params, 168, "2");
      QCOMPARE(asked, QString("Warning this will cause some lose of data in the upper layers\n Do you wish to continue?"));
      QCOMPARE(layers(), 4);
      bool escaped = false;
      OnNextModal<QMessageBox>([&escaped](QMessageBox* box) {
        escaped = box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Escape);
      });
      TypeInto(params, 168, "2");
      QVERIFY(escaped);
      QCOMPARE(layers(), 4);
      SaveScreenshot(*params, "layered_vortex_kept");

      AnswerNextMessageBox(QMessageBox::Yes);
      TypeInto(params, 168, "2");
      QCOMPARE(layers(), 2);
    });
  }

  // The meshes page: a click on a mesh of the tree shows its sections; a
  // typed polygon size reaches the mesh, but not while a build holds it;
  // nor can it be deleted then.
  void MeshPanelRefusesEditsWhileABuildRuns() {
    RunProgram({scene_.toStdString()}, [](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      auto* mesh = static_cast<Malla*>(GetNode("DamMesh"));
      QVERIFY(mesh);
      cv::desktop::MeshesPage* page = cv::desktop::NodePagesOf(w).meshes;
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
      QTreeWidget* tree = page->tree();
      QCOMPARE(tree->topLevelItemCount(), 1);
      QTreeWidgetItem* row = tree->topLevelItem(0);
      QCOMPARE(row->text(0), QString("DamMesh"));
      QCOMPARE(row->childCount(), 1);
      QCOMPARE(row->child(0)->text(0), QString("Dam"));
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
      QCOMPARE(cv::MeshPanel().mesh, mesh);
      QCOMPARE(selnodo, static_cast<Nodo*>(mesh));

      ParamPanel* params = OpenSection(w, NodePanel::kMeshesTab, "Mesh");
      QVERIFY(params);
      TypeInto(params, 183, "0.5");
      QCOMPARE(mesh->polygon_size, 0.5f);
      cv_test::SaveScreenshot(*w.node_panel(), "meshes_page");

      mesh->building = 1;
      TypeInto(params, 183, "0.7");
      QCOMPARE(mesh->polygon_size, 0.5f);
      QVERIFY(Logged(w, "The mesh is being built: wait until the build ends"));
      page->button(cv::kMeshCmdDelete)->click();
      QCOMPARE(GetNode("DamMesh"), static_cast<Nodo*>(mesh));

      mesh->building = 0;
      TypeInto(params, 183, "0.7");
      QCOMPARE(mesh->polygon_size, 0.7f);
      // A click on a fluid of the tree shows the fluid link's sections.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                        tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
      QVERIFY(cv::MeshPanel().link_stack_shown);
      QVERIFY(OpenSection(w, NodePanel::kMeshesTab, "Field"));
      QVERIFY(!w.node_panel()->page(NodePanel::kMeshesTab)->sections()->header(0)->isVisible());
      page->button(cv::kMeshCmdDelete)->click();
      QCOMPARE(GetNode("DamMesh"), nullptr);
      QCOMPARE(tree->topLevelItemCount(), 0);
    });
  }

  // File > Import > Object...: the chosen OBJ file becomes an object named
  // after the file, selected; a scene-data file asks about its animation first.
  void ObjectImportThroughTheDialog() {
    QTemporaryDir folder;
    const QString path = folder.path() + "/crate.obj";
    {
      QFile obj(path);
      QVERIFY(obj.open(QIODevice::WriteOnly));
      obj.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n");
    }
    RunProgram({}, [&](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      AnswerNextFileDialog(path);
      Command(w, "import_object")->trigger();
      // Named after the file, with the serial number of its kind.
      auto* crate = static_cast<Body*>(GetNode("crate01"));
      QVERIFY(crate);
      QCOMPARE(crate->type, static_cast<int32_t>(NT_OBJECT));
      QVERIFY(crate->nf > 0);
      QCOMPARE(selnodo, static_cast<Nodo*>(crate));
      // Cancelling the file dialog imports nothing.
      const int objects = GetNumberOfNodes(NT_OBJECT);
      AnswerNextFileDialog(QString());
      Command(w, "import_object")->trigger();
      QCOMPARE(GetNumberOfNodes(NT_OBJECT), objects);
      // The objects page's Import does the same; its sections edit the object.
      AnswerNextFileDialog(path);
      cv::desktop::NodePagesOf(w).objects->button("import")->click();
      auto* second = static_cast<Body*>(GetNode("crate02"));
      QVERIFY(second);
      QCOMPARE(selnodo, static_cast<Nodo*>(second));
      ParamPanel* interaction = OpenSection(w, NodePanel::kObjectsTab, "Particle interaction");
      QVERIFY(interaction);
      TypeInto(interaction, 5080, "0.25");
      QCOMPARE(second->friction, 0.25f);
      cv_test::SaveScreenshot(*w.node_panel(), "objects_page");

      // The scene-data question: the box's state is the answer.
      bool asked = false;
      OnNextModal<cv::desktop::SdImportDialog>([&](cv::desktop::SdImportDialog* dialog) {
        asked = true;
        QVERIFY(dialog->animation()->isChecked());
        SaveScreenshot(*dialog, "sd_import");
        dialog->animation()->setChecked(false);
        dialog->accept();
      });
      QVERIFY(cv::ObjectHooks().ask_sd_animation);
      QVERIFY(!cv::ObjectHooks().ask_sd_animation());
      QVERIFY(asked);
    });
  }

 private:
  QTemporaryDir config_;
  QTemporaryDir project_;
  QString scene_;
};

QTEST_MAIN(NodePagesTest)
#include "nodepages_test.moc"
