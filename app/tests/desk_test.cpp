// The settings page, Export Central's pages, the scene-data import and
// update from the menu, the help mode and the shipped help texts, driven
// through the real program on a virtual display.

#include "fluid/fluido.h"
#include "meshing/malla.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWindow>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolTip>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QPointer>
#include <QProcess>
#include <QDirIterator>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <QTextBrowser>

#include "manual_window.h"
#include "program_driver.h"
#include "envelope_editor.h"
#include "particle_display_dialog.h"
#include "scene/envedit.h"
#include "scene/expression.h"
#include "preferences_dialog.h"
#include "scene_tree_dialog.h"
#include "select_node_dialog.h"
#include "viewport_area.h"
#include "viewport_window.h"
#include "platform/paths.h"
#include <GL/gl.h>
#include "main_toolbar.h"
#include "control_bar.h"
#include "objects/objects_panel.h"
#include "scene/anifloat.h"
#include "host/scene_lock.h"
#include "scene/view_settings.h"
#include "avi_options_dialog.h"
#include "control_bar.h"
#include "export_central_dialog.h"
#include "shell/export_central.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "log_window.h"
#include "node_panel.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/scene_data.h"
#include "options_page.h"
#include "host/program_info.h"
#include "panel_sections.h"
#include "node_page.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "sd_import_dialog.h"
#include "shell/control_bar.h"
#include "scene_info_dialog.h"
#include "host/scene_modified.h"
#include "shell/main_commands.h"
#include "objects/platform.h"
#include "shell/preferences.h"
#include "shell/strings.h"
#include "sim_control.h"

using cv::desktop::MainWindow;
using cv::desktop::OptionsPage;
using namespace cv_test;

namespace {

// Types `text` into a field and ends the edit with Return.
void Type(QWidget* item, const QString& text) {
  auto* field = qobject_cast<QLineEdit*>(item);
  QVERIFY(field);
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

void Choose(QWidget* item, int index) {
  auto* combo = qobject_cast<QComboBox*>(item);
  QVERIFY(combo);
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

QString Text(QWidget* item) { return qobject_cast<QLineEdit*>(item)->text(); }

bool LogHas(MainWindow& w, const char* text) {
  return w.log_window()->buffer().text().find(text) != std::string::npos;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A copy of the small example scene in a project folder of its own.
struct SceneCopy {
  QTemporaryDir project;
  QString scene;
  SceneCopy() : scene(project.path() + "/dam.cvn") { QFile::copy(CV_EXAMPLE_SCENE, scene); }
};

// Selects exactly the rows of `kinds` in Export Central's list.
void SelectRows(cv::desktop::ExportCentralDialog& dialog, const std::vector<cv::ExportRow::Kind>& kinds) {
  const std::vector<cv::ExportRow> rows = cv::ExportRows();
  dialog.list()->clearSelection();
  std::vector<bool> taken(kinds.size(), false);
  for (int k = 0; k < static_cast<int>(rows.size()); ++k)
    for (std::size_t i = 0; i < kinds.size(); ++i)
      if (!taken[i] && rows[k].kind == kinds[i]) {
        dialog.list()->topLevelItem(k)->setSelected(true);
        taken[i] = true;
        break;
      }
}

// The first row of a kind as the list shows it now.
cv::ExportRow FirstRow(cv::ExportRow::Kind kind) {
  for (const cv::ExportRow& row : cv::ExportRows())
    if (row.kind == kind) return row;
  return {kind, nullptr, false, {}, {}, {}};
}


template <class T>
T* NodeNamed(int type, const char* name) {
  for (Iterator it(type); !it.IsDone(); it.Next())
    if (QString(it.current->name) == name) return static_cast<T*>(it.current);
  return nullptr;
}

// The key W as the user presses it over the views.
void PressW(MainWindow& w) {
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
  QTest::keyClick(target, Qt::Key_W);
}

// A mouse drag in a view with `button` and `held` keys down.
void DragIn(cv::viewport::ViewportWindow& v, Qt::MouseButton button, Qt::KeyboardModifiers held = {}) {
  const QPoint from(100, 100), to(140, 120);
  QTest::mousePress(&v, button, held, from);
  QTest::mouseEvent(QTest::MouseMove, &v, Qt::NoButton, held, (from + to) / 2);
  QTest::mouseEvent(QTest::MouseMove, &v, Qt::NoButton, held, to);
  QTest::mouseRelease(&v, button, held, to);
}

// The example's object files in `folder`'s objects folder, as the scene
// copied there reads them.
void CopyExampleObjects(const QString& folder) {
  QVERIFY(QDir().mkpath(folder + "/objects"));
  for (const char* obj : {"/objects/tank.obj", "/objects/pillar.obj"})
    QVERIFY(QFile::copy(QFileInfo(CV_EXAMPLE_SCENE).absolutePath() + obj, folder + obj));
}

// The particle files under `project`, by name, with their bytes.
using ParticleFiles = std::vector<std::pair<QString, std::vector<char>>>;
ParticleFiles ParticleFilesIn(const QString& project) {
  ParticleFiles found;
  for (const QString& name : QDir(project + "/particles").entryList(QDir::Files, QDir::Name))
    found.emplace_back(name, FileBytes(project + "/particles/" + name));
  return found;
}

// A fresh batch process runs `project`'s dam.cvn and writes the window's
// three particle files, byte for byte.
void ExpectTheFarmWritesTheParticles(const QString& project, const ParticleFiles& session) {
  QProcess program;
  program.start(CV_CORVANE_PROGRAM, {"-auto", project + "/dam.cvn"});
  QVERIFY(program.waitForFinished(120000));
  QCOMPARE(program.exitCode(), 0);
  const ParticleFiles farm = ParticleFilesIn(project);
  QCOMPARE(session.size(), size_t(3));
  QCOMPARE(farm.size(), session.size());
  for (size_t i = 0; i < farm.size(); ++i) {
    QCOMPARE(farm[i].first, session[i].first);
    QVERIFY2(farm[i].second == session[i].second, qPrintable(project + ": " + farm[i].first));
  }
}

// Every file under `folder`, by its path inside it; the scene files and the
// run markers left out.
QStringList FilesUnder(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = QDir(folder).relativeFilePath(it.next());
    if (!path.endsWith(".cvn") && !path.endsWith(".run") && !path.startsWith("objects/")) found << path;
  }
  found.sort();
  return found;
}

}  // namespace

// Takes the local files the program asks the desktop to open.
class FileOpenCatcher : public QObject {
  Q_OBJECT
 public:
  FileOpenCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~FileOpenCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
  QList<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls << url; }
};

class DeskTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    cv_test::UseTestSettings(config_);
  }

  // The settings page: values typed into its items reach the run's settings
  // (with their ranges and guards), the time-step block follows the mode,
  // and what the scene file stores comes back into the page when the scene
  // is opened again. Its two boxes follow the messages window and Alt+D.
  void SettingsPageWritesTheSceneAndReadsItBack() {
    QTemporaryDir project;
    const QString scene = project.path() + "/options.cvn";
    RunProgram({}, [&](MainWindow& w) {
      // The page is the node panel's Settings tab.
      w.node_panel()->tabs()->setCurrentIndex(cv::desktop::NodePanel::kSettingsTab);
      OptionsPage* page = w.options_page();
      QTRY_VERIFY(page->isVisible());
      QCOMPARE(Text(page->item(SO_NUM_PROCESSORS)), QString::number(ProcessorCount()));

      Type(page->item(SO_FPS), "25");
      QCOMPARE(FPS, 25);
      QVERIFY(std::fabs(frame_length - 0.04f) < 1e-7f && std::fabs(inct_max - 0.04f) < 1e-7f);
      // The shortest step follows the frame too, as a scene read sets it.
      QCOMPARE(inct_min, frame_length / sim_options.substeps_max);
      Type(page->item(SO_FRAME_END), "120");
      QCOMPARE(maxframes, 120);

      // Fixed steps: the substep count replaces the adaptive range.
      QVERIFY(page->item(SO_MIN_SUBSTEPS)->isVisible() && !page->item(SO_SUBSTEPS)->isVisible());
      Choose(page->item(SO_TIME_STEP), 1);
      QVERIFY(sim_options.timestep_fixed);
      QVERIFY(!page->item(SO_MIN_SUBSTEPS)->isVisible() && page->item(SO_SUBSTEPS)->isVisible());
      Type(page->item(SO_SUBSTEPS), "8");
      QCOMPARE(inct_min, frame_length / 8);
      QCOMPARE(inct_max, inct_min);

      // Ranges and guards: the cache is at least 10 MB, "Every #" 0 is
      // ignored, a number that is none keeps the value, and the automatic
      // backup needs a scene name.
      Type(page->item(SO_FILE_CACHE), "5");
      QCOMPARE(sim_options.file_cache_mb, 10);
      Type(page->item(SO_BACKUP_EVERY), "0");
      QCOMPARE(sim_options.backup_every, 10);
      Type(page->item(SO_BACKUP_EVERY), "4");
      QCOMPARE(sim_options.backup_every, 4);
      QTRY_COMPARE(page->backup_timer()->interval(), 4 * 60000);
      Type(page->item(SO_FRAME_END), "many");
      QCOMPARE(Text(page->item(SO_FRAME_END)), QString("120"));
      qobject_cast<QCheckBox*>(page->item(SO_AUTO_BACKUP))->click();
      QVERIFY(!sim_options.backup_on);
      QVERIFY(!qobject_cast<QCheckBox*>(page->item(SO_AUTO_BACKUP))->isChecked());
      QTRY_VERIFY(LogHas(w, "A project name must exist"));
      Choose(page->item(SO_DISPLAY_INFO), 2);
      QCOMPARE(display_info, 2);
      SaveScreenshot(*w.node_panel(), "settings_page");
      SaveScreenshot(w, "main_window_settings");

      // Saved with the scene, then defaults, then the scene again.
      QVERIFY(SaveWorkspace(scene.toUtf8().constData()));
      SimOptionsCallback(SO_DEFAULT, nullptr, nullptr);
      QTRY_COMPARE(Text(page->item(SO_FPS)), QString("30"));
      QVERIFY(cv::OpenScenePath(scene.toUtf8().constData(), false));
      QTRY_COMPARE(Text(page->item(SO_FPS)), QString("25"));
      QCOMPARE(Text(page->item(SO_FRAME_END)), QString("120"));
      QCOMPARE(Text(page->item(SO_SUBSTEPS)), QString("8"));
      QCOMPARE(Text(page->item(SO_BACKUP_EVERY)), QString("4"));
      QCOMPARE(Text(page->item(SO_FILE_CACHE)), QString("10"));
      QCOMPARE(qobject_cast<QComboBox*>(page->item(SO_TIME_STEP))->currentText(), QString("Fixed"));
      QCOMPARE(qobject_cast<QComboBox*>(page->item(SO_DISPLAY_INFO))->currentText(), QString("Selected"));
      // With a scene name the automatic backup may go on.
      qobject_cast<QCheckBox*>(page->item(SO_AUTO_BACKUP))->click();
      QVERIFY(sim_options.backup_on);
      // The page's timer writes the backups.
      QCOMPARE(page->backup_timer()->interval(), 4 * 60000);
      page->SetBackupTimer(1);
      const QString first = project.path() + "/options_backup_0.cvn";
      QTRY_VERIFY(QFile::exists(first));
      QTRY_VERIFY(LogHas(w, "Backup "));
      page->SetBackupTimer(0);
      sim_options.backup_on = false;

      // "Show message window" shows the log; closing the log unchecks it.
      page->message_window_box()->click();
      QVERIFY(w.log_window()->isVisible());
      w.log_window()->close();
      QVERIFY(!page->message_window_box()->isChecked());
      Command(w, 5393)->trigger();
      QVERIFY(page->message_window_box()->isChecked());
      w.log_window()->hide();
      // Alt+D and the box agree.
      Command(w, cv::kCmdToggleGraphics)->trigger();
      QVERIFY(!flag_graphics && !page->graphics_box()->isChecked());
      page->graphics_box()->click();
      QVERIFY(flag_graphics);
      SetSimDefaults();
      sim_options = SimulationOptions();
    });
  }

  // Export Central's pages: the selection's kind picks the page, whose boxes
  // switch the selected nodes' files; the emitter page names where files
  // go, the mesh page shows its Lightwave group only with a Lightwave
  // output, the texture page sets the format of the texture row.
  // Opening a scene puts what it was saved with in effect: the backup period
  // runs at once in minutes mode and not at all in frames mode, and the
  // control bar shows the time and the part of the frame it was saved at.
  void OpenedSceneIsInEffect() {
    QTemporaryDir project;
    RunOnScene([&](MainWindow& w) {
      OptionsPage* page = w.options_page();
      const std::string minutes = (project.path() + "/minutes.cvn").toStdString();
      const std::string frames = (project.path() + "/frames.cvn").toStdString();
      sim_options.backup_mode = 1;
      sim_options.backup_every = 1;
      frame = 6;
      tframe = 0.5f * frame_length;
      tuniversal = 6 * frame_length + tframe;
      QVERIFY(SaveWorkspace(minutes.c_str()));
      sim_options.backup_mode = 2;
      sim_options.backup_every = 3;
      QVERIFY(SaveWorkspace(frames.c_str()));
      page->SetBackupTimer(600000);

      QVERIFY(cv::OpenScenePath(minutes.c_str(), false));
      QTRY_COMPARE(page->backup_timer()->interval(), 60000);
      QVERIFY(page->backup_timer()->isActive());
      auto* time = w.control_bar()->findChild<QLabel*>("sim_time");
      QVERIFY(time);
      QTRY_VERIFY2(time->text().startsWith("Time: 0.22s"), qPrintable(time->text()));
      auto* progress = w.findChild<QProgressBar*>("run_progress");
      QVERIFY(progress);
      QTRY_COMPARE(progress->value(), 50);

      QVERIFY(cv::OpenScenePath(frames.c_str(), false));
      QTRY_VERIFY(!page->backup_timer()->isActive());
      sim_options.backup_mode = 1;
      sim_options.backup_every = 10;
    });
  }

  void ExportCentralPagesEditTheSelectedRows() {
    SceneCopy copy;
    RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      using cv::ExportPage;
      using cv::ExportRow;
      sim_options.save_image_seq = false;
      cv::desktop::ExportCentralDialog dialog(&w);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, cv_test::kWaitMs));
      dialog.findChild<QPushButton*>("export_none")->click();
      QCOMPARE(dialog.page(), ExportPage::kNone);

      SelectRows(dialog, {ExportRow::kEmitter});
      QCOMPARE(dialog.page(), ExportPage::kEmitter);
      QCOMPARE(dialog.pages()->currentIndex(), 1);
      Nodo* emitter = FirstRow(ExportRow::kEmitter).node;
      Fluido* fluid = static_cast<Creador*>(emitter)->fluid;
      fluid->file_prefix[0] = '\0';
      dialog.Refresh();
      QCOMPARE(dialog.pages()->toolTip(), QString("DEFAULT: %1/particles/%2").arg(scene_dir, emitter->name));
      dialog.fluid_box(cv::FluidOutput::kAscii)->click();
      QVERIFY(fluid->out_ascii && !fluid->out_binary);
      const ExportRow row = FirstRow(ExportRow::kEmitter);
      QVERIFY(row.checked);
      QCOMPARE(row.format, std::string("A"));
      QVERIFY(any_file_output);

      SelectRows(dialog, {ExportRow::kMesh});
      QCOMPARE(dialog.page(), ExportPage::kMesh);
      Malla* mesh = static_cast<Malla*>(FirstRow(ExportRow::kMesh).node);
      QVERIFY(!dialog.lightwave_group()->isVisibleTo(&dialog));
      dialog.mesh_box(OUT_LWOB)->click();
      QCOMPARE(int(mesh->outputs[OUT_LWOB]), 1);
      QCOMPARE(FirstRow(ExportRow::kMesh).format, std::string("L"));
      QVERIFY(dialog.lightwave_group()->isVisibleTo(&dialog));
      QCOMPARE(dialog.surface_field()->text(), QString("(default)"));
      SaveScreenshot(dialog, "export_central_mesh_page");
      dialog.findChild<QPushButton*>("export_surface_clear")->click();
      QCOMPARE(QString(mesh->surface_name), QString("Meshsurf"));

      // Mixed kinds and the dynamics row show no page.
      SelectRows(dialog, {ExportRow::kEmitter, ExportRow::kMesh});
      QCOMPARE(dialog.page(), ExportPage::kNone);
      SelectRows(dialog, {ExportRow::kDynamics});
      QCOMPARE(dialog.page(), ExportPage::kNone);

      SelectRows(dialog, {ExportRow::kTexture});
      QCOMPARE(dialog.page(), ExportPage::kTexture);
      QCOMPARE(dialog.texture_list()->count(), cv::kTextureFormatCount);
      dialog.texture_list()->setCurrentRow(13);
      QCOMPARE(texture_format, 13);
      QCOMPARE(FirstRow(ExportRow::kTexture).format, std::string("TGA"));
      // Unchecking a mesh's row clears all its files and shows its page;
      // checking it again switches its binary files on.
      const std::vector<ExportRow> rows = cv::ExportRows();
      QTreeWidgetItem* mesh_item = nullptr;
      for (int k = 0; k < int(rows.size()) && !mesh_item; ++k)
        if (rows[k].kind == ExportRow::kMesh) mesh_item = dialog.list()->topLevelItem(k);
      mesh_item->setCheckState(0, Qt::Unchecked);
      QCOMPARE(dialog.page(), ExportPage::kMesh);
      QVERIFY(!mesh->WritesFiles());
      QVERIFY(!dialog.lightwave_group()->isVisibleTo(&dialog));
      dialog.list()->clearSelection();
      for (int k = 0; k < int(rows.size()); ++k)
        if (rows[k].kind == ExportRow::kMesh) dialog.list()->topLevelItem(k)->setCheckState(0, Qt::Checked);
      QCOMPARE(dialog.page(), ExportPage::kMesh);
      QVERIFY(dialog.mesh_box(OUT_BIN)->isChecked());
      SaveScreenshot(dialog, "export_central");
    });
  }

  // File > Import > Import SD Scene: a ".sd" file brings its objects, whose
  // animation follows the import dialog; any other file is refused. Update
  // SD scene reads the file again only after it changed on disk.
  void SceneDataImportAndUpdateThroughTheMenu() {
    SceneCopy copy;
    RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      Iterator objects(NT_OBJECT);
      QVERIFY(!objects.IsDone());
      Body* source = static_cast<Body*>(objects.current);
      const QString sd_path = copy.project.path() + "/objects/moving.sd";
      QDir().mkpath(copy.project.path() + "/objects");
      {
        SDOBJ writer;
        QVERIFY(writer.Open(sd_path.toUtf8().constData(), "wb"));
        Body* list[1] = {source};
        writer.SaveHeader(list, 1);
        writer.SaveFrameData(0, list, 1);
        writer.SaveFrameData(1, list, 1);
        writer.WriteMaxFrame(1);
        writer.Close();
      }
      std::snprintf(source->name, sizeof source->name, "%s", "original");

      QString said;
      AnswerNextFileDialog(copy.scene);
      AnswerNextMessageBox(QMessageBox::Ok, &said);
      Command(w, cv::kCmdImportSD)->trigger();
      QCOMPARE(said, QString("Unknown file format"));
      QVERIFY(!SD_Exists());

      AnswerNextFileDialog(sd_path);
      OnNextModal<cv::desktop::SdImportDialog>([](cv::desktop::SdImportDialog* dialog) {
        QVERIFY(dialog->animation()->isChecked());
        dialog->animation()->setChecked(false);
        dialog->accept();
      });
      Command(w, cv::kCmdImportSD)->trigger();
      QVERIFY(SD_Exists());
      int imported = 0;
      for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
        auto* b = static_cast<Body*>(it.current);
        QVERIFY(!b->lock_animation);
        imported += b->source == OS_SD;
      }
      QCOMPARE(imported, 1);

      // Unchanged: nothing is read; changed on disk: read again.
      Command(w, cv::kCmdUpdateSD)->trigger();
      QVERIFY(!LogHas(w, "Replace SD"));
      struct stat st {};
      QCOMPARE(stat(sd_path.toUtf8().constData(), &st), 0);
      utimbuf later{st.st_atime + 100, st.st_mtime + 100};
      QCOMPARE(utime(sd_path.toUtf8().constData(), &later), 0);
      Command(w, cv::kCmdUpdateSD)->trigger();
      QTRY_VERIFY(LogHas(w, "Replace SD"));
      QVERIFY(SD_Exists());
      Command(w, cv::kCmdUpdateSD)->trigger();
      QCoreApplication::processEvents();
      QCOMPARE(Count(w.log_window()->buffer().text(), "Replace SD"), 1);

      // Deleting the scene-data object closes the file.
      ClearSelection();
      for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
        if (static_cast<Body*>(it.current)->source == OS_SD) {
          it.current->AddToSelection(true);
          selnodo = it.current;
          break;
        }
      Command(w, cv::kCmdDelete)->trigger();
      QVERIFY(!SD_Exists());
    });
  }

  // The scene-data file read again (its objects replaced) while the objects
  // page shows one of them, every section open and a value typed in a row:
  // no row edits a freed object, and the new object's rows edit it.
  void SceneDataUpdatedUnderItsOpenRows() {
    SceneCopy copy;
    RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      using cv::desktop::NodePanel;
      using cv::desktop::ParamPanel;
      Iterator objects(NT_OBJECT);
      QVERIFY(!objects.IsDone());
      Body* source = static_cast<Body*>(objects.current);
      const QString sd_path = copy.project.path() + "/objects/rows.sd";
      QDir().mkpath(copy.project.path() + "/objects");
      // The file's one object named `name`: read again, an object of another
      // name replaces the one before.
      const std::string own_name = source->name;
      auto write_sd = [&](const char* name) {
        std::snprintf(source->name, sizeof source->name, "%s", name);
        SDOBJ writer;
        QVERIFY(writer.Open(sd_path.toUtf8().constData(), "wb"));
        Body* list[1] = {source};
        writer.SaveHeader(list, 1);
        writer.SaveFrameData(0, list, 1);
        writer.SaveFrameData(1, list, 1);
        writer.WriteMaxFrame(1);
        writer.Close();
        std::snprintf(source->name, sizeof source->name, "%s", own_name.c_str());
      };
      write_sd("sd_first");
      AnswerNextFileDialog(sd_path);
      OnNextModal<cv::desktop::SdImportDialog>([](cv::desktop::SdImportDialog* dialog) { dialog->accept(); });
      Command(w, cv::kCmdImportSD)->trigger();
      QVERIFY(SD_Exists());
      auto sd_object = [] () -> Body* {
        for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
          if (static_cast<Body*>(it.current)->source == OS_SD) return static_cast<Body*>(it.current);
        return nullptr;
      };
      NodePanel* panel = w.node_panel();
      for (int round = 0; round < 2; ++round) {
        Body* old = sd_object();
        QVERIFY(old);
        const unsigned old_id = old->id;  // a new object may take the freed one's address
        QTRY_VERIFY(panel->list_of_kind(NT_OBJECT)->FindNode(old) >= 0);
        ClickNode(panel, old);
        QTRY_COMPARE(selnodo, static_cast<Nodo*>(old));
        panel->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
        cv::desktop::SectionStack* stack = panel->page(NodePanel::kObjectsTab)->sections();
        for (int i = 0; i < stack->count(); ++i)
          if (stack->header(i)->isVisible() && !stack->expanded(i)) QTest::mouseClick(stack->header(i), Qt::LeftButton);
        QCoreApplication::processEvents();
        // A value typed, no Return, in the first number row showing the object.
        ParamPanel* typed = nullptr;
        int typed_row = -1;
        for (ParamPanel* rows : panel->findChildren<ParamPanel*>()) {
          if (typed || !rows->isVisible() || rows->block()->shown_node() != old) continue;
          for (int k = 0; k < static_cast<int>(rows->block()->items.size()) && !typed; ++k) {
            const ParamItem& item = *rows->block()->items[k];
            if (!item.value || !item.enabled || item.type != PIT_FLOAT) continue;
            QTest::mouseClick(rows, Qt::LeftButton, {}, rows->ValueRect(k).center());
            if (!rows->editor()) continue;
            rows->editor()->selectAll();
            QTest::keyClicks(rows->editor(), "3");
            typed = rows;
            typed_row = k;
          }
        }
        QVERIFY(typed);
        // The file changed on disk: Update SD scene reads it again.
        write_sd(round == 0 ? "sd_second" : "sd_third");
        struct stat st {};
        QCOMPARE(stat(sd_path.toUtf8().constData(), &st), 0);
        utimbuf later{st.st_atime + 100 * (round + 1), st.st_mtime + 100 * (round + 1)};
        QCOMPARE(utime(sd_path.toUtf8().constData(), &later), 0);
        if (round == 0)
          Command(w, cv::kCmdUpdateSD)->trigger();
        else {
          // Coming back to the program: the window's activation reads it again.
          w.activateWindow();
          QVERIFY(QTest::qWaitForWindowActive(&w, kWaitMs));
          QEvent back(QEvent::ActivationChange);
          QApplication::sendEvent(&w, &back);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!GetNode(old_id), qPrintable(QString("round %1, typed text %2, log: %3").arg(round).arg(typed->editor() ? typed->editor()->text() : QString("(closed)")).arg(QString::fromStdString(w.log_window()->buffer().text()).right(300))), 5000);
        QTest::qWait(50);
        w.grab();
        Body* now = sd_object();
        QVERIFY(now && now->id != old_id);
        QTRY_VERIFY(panel->list_of_kind(NT_OBJECT)->FindNode(now) >= 0);
        ClickNode(panel, now);
        QTRY_COMPARE(selnodo, static_cast<Nodo*>(now));
        for (int i = 0; i < stack->count(); ++i)
          if (stack->header(i)->isVisible() && !stack->expanded(i)) QTest::mouseClick(stack->header(i), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(typed->isVisible() && typed->block()->shown_node() == static_cast<Nodo*>(now));
        TypeInto(typed, typed->block()->items[typed_row]->id, "0.75");
        QCOMPARE(*static_cast<float*>(typed->block()->items[typed_row]->value), 0.75f);
      }
    });
  }

  // The movie writer's compression dialog: OK hands back the chosen
  // compressor and quality, Cancel refuses the movie and changes nothing.
  void MovieCompressionDialog() {
    RunProgram({}, [](MainWindow&) {
      cv::AviCompressorOptions options;
      OnNextModal<cv::desktop::AviOptionsDialog>([](cv::desktop::AviOptionsDialog* dialog) {
        QVERIFY(!dialog->quality()->isEnabled());  // uncompressed frames have no quality
        dialog->codec()->setCurrentIndex(1);
        QVERIFY(dialog->quality()->isEnabled());
        dialog->quality()->setValue(75);
        dialog->accept();
      });
      QVERIFY(cv::desktop::AskAviOptions(&options, nullptr));
      QCOMPARE(options.codec, cv::AviCodec::kMotionJPEG);
      QCOMPARE(options.quality, 75);
      OnNextModal<cv::desktop::AviOptionsDialog>([](cv::desktop::AviOptionsDialog* dialog) {
        dialog->codec()->setCurrentIndex(0);
        dialog->reject();
      });
      QVERIFY(!cv::desktop::AskAviOptions(&options, nullptr));
      QCOMPARE(options.codec, cv::AviCodec::kMotionJPEG);
    });
  }

  // The program's own string file: the tip of the day shows a real tip,
  // controls carry their tooltips (an id above 32767 too), and the help mode
  // shows the clicked control's help instead of pressing it.
  void ShippedHelpTextsTipsAndHelpMode() {
    RunProgram({}, [](MainWindow& w) {
      QVERIFY(string_count > 50);
      prefs.tip = 0;
      cv::desktop::TipDialog tips(&w);
      tips.show();
      QVERIFY(QTest::qWaitForWindowExposed(&tips, cv_test::kWaitMs));
      QVERIFY2(tips.tip()->toPlainText().startsWith("Press A to start or stop the simulation"),
               qPrintable(tips.tip()->toPlainText()));
      SaveScreenshot(tips, "tip_of_the_day");
      tips.findChild<QPushButton*>("tip_next")->click();
      QCOMPARE(tips.tip()->toPlainText(), QString(string_entries[FindStringEntry(198)].text));
      tips.close();
      for (int id : cv::kTipIds) QVERIFY2(FindStringEntry(id) >= 0, qPrintable(QString::number(id)));

      QCOMPARE(w.sim_control()->button(kStartStopButton)->toolTip(), QString("Start simulation"));
      QCOMPARE(w.options_page()->item(SO_COMPRESS)->toolTip(), cv::desktop::TooltipFor(SO_COMPRESS));
      QVERIFY(!cv::desktop::TooltipFor(SO_COMPRESS).isEmpty());
      // A control made after start-up gets its tooltip when it is asked for.
      auto* late = new QLabel("late", w.options_page());
      late->setObjectName(QString("late_%1").arg(SO_COMPRESS));
      late->show();
      QHelpEvent ask(QEvent::ToolTip, QPoint(2, 2), late->mapToGlobal(QPoint(2, 2)));
      QApplication::sendEvent(late, &ask);
      QTRY_COMPARE(QToolTip::text(), cv::desktop::TooltipFor(SO_COMPRESS));
      QToolTip::hideText();
      delete late;

      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      Command(w, cv::kCmdHelpMode)->trigger();
      QToolButton* start = w.sim_control()->button(kStartStopButton);
      QTest::mouseClick(start, Qt::LeftButton);
      QTRY_VERIFY(w.context_help()->isVisible());
      QCOMPARE(w.context_help()->title()->text(), QString("Start simulation"));
      QVERIFY(!sim_running);
      SaveScreenshot(*w.context_help(), "context_help");
      // The help toolbar's button starts the mode too; a toolbar button
      // answers with its own help.
      QToolButton* help_button = w.findChild<QToolButton*>(QString("toolbar_%1").arg(cv::kCmdHelpMode));
      QVERIFY(help_button);
      help_button->click();
      QTest::mouseClick(w.findChild<QToolButton*>("toolbar_5429"), Qt::LeftButton);
      QTRY_COMPARE(w.context_help()->title()->text(), QString("Export Central"));
    });
  }

  // Help on a parameter the string file does not cover is its entry in the
  // manual's parameter reference: shown when its row is selected with the
  // context help window open, by F1 on the selected row, by the help mode's
  // click on a row, and as the row's tooltip.
  void ParameterHelpComesFromTheReference() {
    RunOnScene([](MainWindow& w) {
      using cv::desktop::NodePanel;
      using cv::desktop::ParamPanel;
      ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Circle");
      auto* tank = GetNode("Tank");
      QVERIFY(tank);
      struct Case {
        int tab;
        const char* section;
        int id;
        const char* topic;
        const char* label;
      };
      const Case cases[] = {
          {cv::desktop::NodePanel::kFluidsTab, "Emitter", 131, "Emitter: Circle", "Ring ratio"},
          {cv::desktop::NodePanel::kFluidsTab, "Fluid", 160, "Fluid", "Resolution"},
          {cv::desktop::NodePanel::kFluidsTab, "Fluid", 163, "Fluid", "Ext. pressure"},
          {NodePanel::kObjectsTab, "Particle interaction", 211, "Object: Particle interaction", "Collision tolerance"},
      };
      Command(w, 382)->trigger();
      QTRY_VERIFY(w.context_help()->isVisible());
      auto check = [&](const Case& c) {
        QVERIFY2(FindStringEntry(c.id) < 0, c.label);
        const std::string* entry = cv::ParameterReference(c.topic, c.label);
        QVERIFY2(entry && entry->size() > 20, c.label);
        const QString text = QString::fromStdString(*entry);
        ParamPanel* panel = OpenedSectionWith(w, c.tab, c.section, c.id);
        QVERIFY2(panel, c.label);
        const int row = panel->block()->FindItem(c.id);
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->LabelRect(row).center());
        QTRY_COMPARE(w.context_help()->title()->text(), QString(c.label));
        QCOMPARE(w.context_help()->text()->toPlainText(), text);
        if (c.id == 131) SaveScreenshot(*w.context_help(), "parameter_help");

        // The row's tooltip is the same text.
        const QPoint at = panel->RowRect(row).center();
        QHelpEvent ask(QEvent::ToolTip, at, panel->mapToGlobal(at));
        QApplication::sendEvent(panel, &ask);
        QTRY_VERIFY2(QToolTip::text().contains(text.left(30)), qPrintable(QToolTip::text()));
        QToolTip::hideText();
      };
      for (int i = 0; i < 3; ++i) check(cases[i]);
      // F1 with a selected row shows that row's help.
      ParamPanel* fluid = OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Fluid", 160);
      QVERIFY(fluid);
      w.context_help()->hide();
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      QTest::mouseClick(fluid, Qt::LeftButton, {}, fluid->LabelRect(fluid->block()->FindItem(161)).center());
      fluid->setFocus();
      QTRY_VERIFY(fluid->hasFocus());
      Command(w, 382)->trigger();
      QTRY_COMPARE(w.context_help()->title()->text(), QString("Density"));
      QCOMPARE(w.context_help()->text()->toPlainText(), QString::fromStdString(*cv::ParameterReference("Fluid", "Density")));
      // The help mode's click on a row shows that row's help.
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w, cv_test::kWaitMs));
      Command(w, cv::kCmdHelpMode)->trigger();
      QTest::mouseClick(fluid, Qt::LeftButton, {}, fluid->LabelRect(fluid->block()->FindItem(164)).center());
      QTRY_COMPARE(w.context_help()->title()->text(), QString("Viscosity"));
      QVERIFY(w.context_help()->text()->toPlainText().startsWith("Thickness of the fluid"));

      // An object's page.
      ClickNode(w.node_panel(), tank);
      QTRY_COMPARE(selnodo, tank);
      check(cases[3]);

      // Help > Key shortcuts and Help > Release notes show pages shipped
      // with the program in its own help window; the keys page gives 1 the
      // front view, 2 the top.
      FileOpenCatcher opened;
      QStringList shown;
      for (int id : {5586, 5515}) {
        Command(w, id)->trigger();
        auto* manual = w.findChild<cv::desktop::ManualWindow*>("manual_window");
        QVERIFY(manual);
        shown << manual->browser()->source().toLocalFile();
      }
      QVERIFY(opened.urls.isEmpty());
      QFile keys(shown[0]), notes(shown[1]);
      QVERIFY2(keys.open(QIODevice::ReadOnly), qPrintable(keys.fileName()));
      QVERIFY2(notes.open(QIODevice::ReadOnly), qPrintable(notes.fileName()));
      const QString page = QString::fromUtf8(keys.readAll());
      QVERIFY(page.contains("<kbd>1</kbd></td><td>Front view"));
      QVERIFY(page.contains("<kbd>2</kbd></td><td>Top view"));
      QVERIFY(QString::fromUtf8(notes.readAll()).contains(QString("Corvane ") + cv::kVersionText));
    });
  }

  // Every command of the main window's table reaches the user: a menu item,
  // a key, a toolbar button, the viewport menu, a button of the simulation
  // control or the node pages' "Link to" row sends it.
  void EveryCommandHasASender() {
    RunOnScene([](MainWindow& w) {
      QMenu viewport_menu;
      w.viewports()->FillViewportMenu(&viewport_menu);
      auto sent = [&](int id) {
        for (const QString& name : {QString("command_%1").arg(id), QString("command_key_%1").arg(id)})
          if (w.findChild<QAction*>(name)) return true;
        if (viewport_menu.findChild<QAction*>(QString("viewport_command_%1").arg(id))) return true;
        return w.main_toolbar()->button(id) != nullptr || w.sim_control()->button(id) != nullptr;
      };
      static const int kIds[] = {
          5394, 5386, 5387, 5520, 40125, 375, 5584, 5518, 5519, 384, 5590, 5390, 5389,           // File
          5410, 5411, 5077, 5008, 5117, 5578, 5013, 5020, 5022, 5024,                          // Edit
          5039, 5041, 5043, 5044, 5512, 5509, 5510, 5511, 5009, 5106, 5108, 5123, 5011, 5028,  // View
          5038, 5393, 5560, 346, 387, 5047,                                                    //
          5523, 5382, 40168, 5582, 40127,                                                      // Tools, Window
          40115, 382, 5586, 5587, 5588, 5589, 40116, 374, 5515, 5388,                          // Help
          40183, 40184, 40185, 40179, 40187, 381, 40170, 333, 334,                             // viewport menu
          5176, 5179, 40128, 5455, 40153, 40152, 40148, 5397,                                  // keys
          191, 186, 5429, 5026,                                                                // toolbars
          154, 5034, 5036, 5035, 1553};                                                        // switches
      QStringList missing;
      for (int id : kIds)
        if (!sent(id)) missing << QString::number(id);
      QVERIFY2(missing.isEmpty(), qPrintable("no sender for " + missing.join(", ")));
      QVERIFY(w.findChild<QMenu*>("recent_menu"));  // 1025 to 1034

      // The viewport toolbar's switches toggle the scene's display switches
      // and show their state.
      for (int id : {154, 5034, 5036, 5035}) {
        QAction* a = Command(w, id);
        const bool before = a->isChecked();
        a->trigger();
        QCOMPARE(a->isChecked(), !before);
        a->trigger();
        QCOMPARE(a->isChecked(), before);
      }

      // "Link to" with two objects selected: one chooser, both linked (159).
      Nodo* tank = GetNode("Tank");
      Nodo* pillar = GetNode("Pillar");
      Nodo* target = GetNode(NT_DAEMON, 0);
      QVERIFY(tank && pillar && target);
      ClickNode(w.node_panel(), tank);
      ClickNode(w.node_panel(), pillar, Qt::ControlModifier);
      QCOMPARE(mulnodo_count, 2);
      cv::desktop::ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      // Every chooser that opens is counted and answered with the daemon.
      int choosers = 0;
      QPointer<QDialog> seen;
      QTimer watcher;
      QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* d = qobject_cast<cv::desktop::SelectNodeDialog*>(QApplication::activeModalWidget());
        if (!d || d == seen) return;
        seen = d;
        ++choosers;
        const auto rows = d->list()->findItems(QString::fromUtf8(target->name), Qt::MatchExactly);
        if (!rows.isEmpty()) d->list()->setCurrentItem(rows.first());
        d->findChild<QPushButton*>("select_ok")->click();
      });
      watcher.start(10);
      Nodo* const tank_had = tank->link;
      Nodo* const pillar_had = pillar->link;
      QTest::mouseClick(params, Qt::LeftButton, {},
                        params->ValueRect(params->block()->FindItem(cv::kItemLinkTo)).center());
      QTest::qWait(200);
      QCOMPARE(choosers, 1);
      QCOMPARE(tank->link, target);
      QCOMPARE(pillar->link, target);
      // One step: Edit > Undo gives each its former parent, Redo links both again.
      Command(w, 5410)->trigger();
      QCOMPARE(tank->link, tank_had);
      QCOMPARE(pillar->link, pillar_had);
      Command(w, 5411)->trigger();
      QCOMPARE(tank->link, target);
      QCOMPARE(pillar->link, target);
      QCOMPARE(choosers, 1);
    });
  }

  // A layout picked in Preferences applies when CLOSE ends the dialog, with
  // its splitters in the middle; Escape leaves the views as they were.
  void LayoutPickedAppliesOnClose() {
    RunOnScene([](MainWindow& w) {
      view_settings.splitter_x = 40;
      view_settings.splitter_y = 30;
      w.viewports()->Relayout();
      const QRect view0 = w.viewports()->frame(0)->geometry();
      auto pick = [&](int layout, bool close) {
        OnNextModal<cv::desktop::PreferencesDialog>([layout, close](cv::desktop::PreferencesDialog* d) {
          d->tabs()->setCurrentIndex(2);
          QTest::mouseClick(d->layout_picker(), Qt::LeftButton, {}, QPoint(55 * layout - 15, 55));
          QCOMPARE(d->layout_picker()->chosen(), layout);
          QCOMPARE(view_settings.layout_mode, 8);  // not before the dialog ends
          // The chosen miniature's frame stands out from the page.
          const QImage shot = d->layout_picker()->grab().toImage();
          SaveScreenshot(*d, "layout_marker");
          const int left = 55 * layout - 35;
          const QColor page = shot.pixelColor(left - 10, 55);
          int darkest = 255;
          for (int x = left - 5; x < left; ++x) darkest = std::min(darkest, shot.pixelColor(x, 55).lightness());
          QVERIFY2(page.lightness() - darkest > 100, qPrintable(QString::number(page.lightness())));
          if (close)
            d->findChild<QPushButton*>("preferences_close")->click();
          else
            QTest::keyClick(d, Qt::Key_Escape);
        });
        Command(w, "5390")->trigger();
      };
      pick(2, false);
      QCOMPARE(view_settings.layout_mode, 8);
      QCOMPARE(view_settings.splitter_x, 40);
      QCOMPARE(w.viewports()->frame(0)->geometry(), view0);
      pick(2, true);
      QCOMPARE(view_settings.layout_mode, 2);
      QCOMPARE(view_settings.splitter_x, 0);
      QCOMPARE(view_settings.splitter_y, 0);
      QTRY_VERIFY(!w.viewports()->frame(2)->isVisible());
      const QRect left = w.viewports()->frame(0)->geometry(), right = w.viewports()->frame(1)->geometry();
      QVERIFY(std::abs(left.width() - right.width()) <= 1);
    });
  }

  // An object file that moved: its box offers "Skip" and "Choose another
  // file..."; Skip leaves the object out, a file chosen is read in its place.
  void MissingObjectFileSkipOrChoose() {
    QTemporaryDir folder;
    const QString box = folder.path() + "/crate.obj";
    {
      QFile f(box);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\n");
    }
    RunOnScene([&](MainWindow&) {
      const int objects = GetNumberOfNodes(NT_OBJECT);
      auto answer = [](const char* button, QString* text) {
        OnNextModal<QMessageBox>([button, text](QMessageBox* b) {
          *text = b->text();
          QStringList labels;
          for (QAbstractButton* each : b->buttons()) labels << each->text();
          labels.sort();
          QCOMPARE(labels, QStringList({"Choose another file...", "Skip"}));
          b->findChild<QPushButton*>(button)->click();
        });
      };
      QString text;
      answer("skip_file", &text);
      ImportObject(qPrintable(folder.path() + "/gone.obj"));
      QCOMPARE(text, "File not found: " + folder.path() + "/gone.obj");
      QCOMPARE(GetNumberOfNodes(NT_OBJECT), objects);
      answer("choose_another_file", &text);
      AnswerNextFileDialog(box);
      ImportObject(qPrintable(folder.path() + "/gone.obj"));
      QCOMPARE(GetNumberOfNodes(NT_OBJECT), objects + 1);
    });
  }

  // Refused commands say why: Clone of an object, Delete with nothing
  // selected (the main window's and the objects page's), the Scene tree's
  // Delete on a node and links an object does not take, Start and the
  // particles-only switch at the scene's last frame.
  void RefusalsSayWhy() {
    RunOnScene([](MainWindow& w) {
      auto* status = w.control_bar()->findChild<QLineEdit*>("status_line");
      Nodo* tank = GetNode("Tank");
      Nodo* dam = GetNode("Dam");
      QVERIFY(tank && dam);
      bool opened = false;
      OnNextModal<cv::desktop::SceneTreeDialog>([&](cv::desktop::SceneTreeDialog* d) {
        opened = true;
        QTreeWidgetItem* root = d->RootOf(tank);
        QVERIFY(root);
        d->tree()->setCurrentItem(root);
        QTest::keyClick(d->tree(), Qt::Key_Delete);
        QTRY_VERIFY2(status->text().contains("Tank is not a link"), qPrintable(status->text()));
        QVERIFY(d->RootOf(tank));
        // An emitter dropped on an object is not linked to it: the object's
        // branch shows daemons only.
        for (int row = 0; row < d->list()->count(); ++row)
          d->list()->item(row)->setSelected(d->list()->item(row)->text() == "Dam");
        d->DropOn(root);
        QTRY_VERIFY2(status->text().contains("Dam is not linked to Tank: objects take daemons only"),
                     qPrintable(status->text()));
        QCOMPARE(tank->GetRefNodeIndex(dam), -1);
        SaveWindowPicture(w, "scene_tree_refusal");
        d->accept();
      });
      Command(w, cv::kCmdSceneTree)->trigger();
      QVERIFY(opened);
      ClickNode(w.node_panel(), GetNode("Tank"));
      const int nodes = GetNumberOfNodes(NT_ALL);
      Command(w, cv::kCmdClone)->trigger();
      QTRY_VERIFY2(status->text().contains("cannot be cloned"), qPrintable(status->text()));
      QCOMPARE(GetNumberOfNodes(NT_ALL), nodes);
      {
        cv::SceneChange change;
        ClearSelection();
        selnodo = nullptr;
      }
      Command(w, cv::kCmdDelete)->trigger();
      QTRY_COMPARE(status->text().trimmed(), QString("No element selected"));
      w.control_bar()->ShowStatus(cv::LogKind::Normal, QString());  // the next message shows anew
      w.node_panel()->tabs()->setCurrentIndex(cv::desktop::NodePanel::kObjectsTab);
      QCoreApplication::processEvents();
      w.node_panel()->findChild<QToolButton*>("objects_remove")->click();
      QTRY_COMPARE(status->text().trimmed(), QString("No element selected"));
      QCOMPARE(GetNumberOfNodes(NT_ALL), nodes);
      w.control_bar()->findChild<QAbstractButton*>("frame_button_1587")->click();  // to the last frame
      QTRY_COMPARE(frame, maxframes);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY2(status->text().contains("last frame"), qPrintable(status->text()));
      QVERIFY(!sim_running);
      w.sim_control()->button(kParticlesOnlyButton)->click();
      QTRY_VERIFY2(status->text().contains("Particles only is on, but frame"), qPrintable(status->text()));
      SaveWindowPicture(w, "particles_at_last_frame");
      w.sim_control()->button(kParticlesOnlyButton)->click();
      QVERIFY(!sim_running);
    });
  }

  // The envelope editor is a tool window of the main window, opened over
  // the views (never over the menus), and Esc closes it.
  void EnvelopeEditorIsAToolWindow() {
    RunOnScene([](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      ANIFloat* record = nullptr;
      for (ANIFloat* a = FirstANI(); a && !record; a = a->next)
        if (a->owner == GetNode("Pillar") && std::strcmp(a->name, "Position Y") == 0) record = a;
      QVERIFY(record);
      record->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && editor->isVisible());
      QVERIFY(QTest::qWaitForWindowExposed(editor, cv_test::kWaitMs));
      QCOMPARE(editor->windowType(), Qt::Tool);
      QCOMPARE(editor->windowHandle()->transientParent(), w.windowHandle());
      QWidget* views = w.findChild<QWidget*>("viewport_area");
      const QRect area(views->mapToGlobal(QPoint(0, 0)), views->size());
      QTRY_VERIFY2(area.contains(editor->frameGeometry()), "the editor opens over the views");
      QVERIFY(editor->frameGeometry().top() > w.menuBar()->mapToGlobal(QPoint(0, w.menuBar()->height())).y());
      SaveWindowPicture(w, "envelope_editor_placed");
      // Its Esc is a shortcut of its window: it acts once the window is active.
      editor->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(editor, cv_test::kWaitMs));
      QTest::keyClick(editor, Qt::Key_Escape);
      QTRY_VERIFY(!editor->isVisible());
    });
  }

  // A view that sets up its perspective makes its ground the work plane:
  // the X, Y and Z buttons follow at once.
  void WorkPlaneButtonsFollowTheView() {
    RunOnScene([](MainWindow& w) {
      QToolButton* x = w.main_toolbar()->button(cv::kCmdAxisX);
      QToolButton* y = w.main_toolbar()->button(cv::kCmdAxisY);
      QToolButton* z = w.main_toolbar()->button(cv::kCmdAxisZ);
      QVERIFY(x && y && z);
      cv::flag_plane = 1;  // Y alone
      w.main_toolbar()->Sync();
      QVERIFY(!x->isChecked() && y->isChecked() && !z->isChecked());
      w.viewports()->ClickedIn(1);  // the top view
      Command(w, cv::viewport::kCmdPerspectiveView)->trigger();
      QTRY_COMPARE(cv::flag_plane.load(), 5);  // the ground of the Lightwave axes
      QTRY_VERIFY(x->isChecked() && !y->isChecked() && z->isChecked());
    });
  }

  // "EXT_point_parameters" on in the settings file: the views' particles
  // shrink with their distance (the attenuation the option names is set).
  void PointParametersFromTheSettings() {
    QVERIFY(cv::MakeFolders(cv::UserConfigFolder()));
    {
      QFile ini(QString::fromStdString(cv::PreferencesFile()));
      QVERIFY(ini.open(QIODevice::WriteOnly));
      ini.write("[corvane]\nExt_pointparam=1\nTip of day=0\nAutocheck=0\n");
    }
    RunOnScene([](MainWindow& w) {
      QCOMPARE(prefs.point_parameters, uint8_t{1});
      float attenuation[3] = {0, 0, 0};
      w.viewports()->view(0)->Run([&](GLView&) { glGetFloatv(0x8129, attenuation); });
      QCOMPARE(attenuation[0], 0.25f);
      QCOMPARE(attenuation[1], 0.0f);
      QCOMPARE(attenuation[2], 1.0f / 60.0f);
    });
    QFile::remove(QString::fromStdString(cv::PreferencesFile()));
    prefs.point_parameters = 0;
  }

  // A run started in the window stops at Frame End as the batch run of the
  // same saved scene does: the same last frame, the same files written.
  void DesktopRunStopsAtFrameEndAsTheBatchRunDoes() {
    struct Case {
      const char* name;
      bool emitter;  // the example's emitter kept
      bool rigid;    // the pillar falls as a rigid body
      int frames;
    };
    const Case cases[] = {
        {"fluid", true, false, 2},
        {"no emitter", false, false, 3},
        {"rigid only", false, true, 4},
    };
    for (const Case& c : cases) {
      QTemporaryDir desk, batch;
      const QString scene = desk.path() + "/dam.cvn";
      QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
      CopyExampleObjects(desk.path());
      CopyExampleObjects(batch.path());
      int last = -1;
      QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
        if (!c.emitter) {
          DeleteNodos(NT_MESH);
          DeleteNodos(NT_EMITTER);
        }
        if (c.rigid) {
          Body* pillar = NodeNamed<Body>(NT_OBJECT, "Pillar");
          QVERIFY(pillar);
          pillar->mass = 1.0f;
          pillar->dynamics = true;
          pillar->dynamics_type = DT_SPHERE;
          BuildAndInsertRigidBody(pillar);
          pillar->AddRefNode(NodeNamed<Nodo>(NT_DAEMON, "Gravity"));
        }
        output_dynamics = true;
        Type(w.options_page()->item(SO_FRAME_END), QString::number(c.frames));
        QCOMPARE(maxframes, c.frames);
        QVERIFY(SaveWorkspace(qPrintable(scene)));
        QVERIFY(QFile::copy(scene, batch.path() + "/dam.cvn"));
        w.sim_control()->button(kStartStopButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
        if (c.emitter) {
          // Run again after a reset: the run starts from the state a fresh
          // read gives, and writes the same files.
          confirm_reset = 0;
          w.sim_control()->button(kResetButton)->click();
          QTRY_COMPARE(frame, 0);
          w.sim_control()->button(kStartStopButton)->click();
          QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
        }
        last = frame;
      }) != -1);
      QVERIFY2(last == c.frames, c.name);
      QProcess program;
      program.start(CV_CORVANE_PROGRAM, {"-auto", batch.path() + "/dam.cvn"});
      QVERIFY(program.waitForFinished(120000));
      QCOMPARE(program.exitCode(), 0);
      const QStringList written = FilesUnder(desk.path());
      QVERIFY2(!written.isEmpty(), c.name);
      QCOMPARE(written, FilesUnder(batch.path()));
      int first_frames = 0;
      for (const QString& file : written)
        if (file.startsWith("particles/") && file.contains("00000")) {
          ++first_frames;
          QVERIFY2(FileBytes(desk.path() + "/" + file) == FileBytes(batch.path() + "/" + file), qPrintable(file));
        }
      QVERIFY2(first_frames > 0 || !c.emitter, qPrintable(written.join(' ')));
    }
  }

  // "nan", "inf" and a number beyond a float's range typed into the number
  // fields of every window are refused: the scene as saved does not change,
  // and the field shows the value kept.
  void NumberFieldsRefuseWhatTheSceneCannotHold() {
    SceneCopy copy;
    QVERIFY(RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      auto* emitter = NodeNamed<Creador>(NT_EMITTER, "Dam");
      Body* pillar = NodeNamed<Body>(NT_OBJECT, "Pillar");
      QVERIFY(emitter && emitter->fluid && pillar);
      auto* display = w.findChild<cv::desktop::ParticleDisplayDialog*>();
      QVERIFY(display);
      display->ShowFor(*emitter->fluid);
      ANIFloat* record = nullptr;
      for (ANIFloat* a = FirstANI(); a; a = a->next)
        if (a->owner == pillar && QString(a->name) == "Position Y") record = a;
      QVERIFY(record);
      record->Animate(true);
      cv::desktop::EnvelopeEditor* editor = cv::desktop::EnvelopeEditor::Instance();
      QVERIFY(editor && record->envelope);
      cv::EnvEditor().key = record->envelope->First();
      cv::EnvEditor().key_owner = record;
      cv::EnvEditor().term = AddExpressionTerm(record, EXPR_TIME);
      editor->RefreshPages();
      cv_test::ClickNode(w.node_panel(), pillar);

      struct Field {
        const char* window;
        std::function<QLineEdit*()> find;
      };
      auto named = [](QWidget* in, const char* name) { return [in, name] { return in->findChild<QLineEdit*>(name); }; };
      const Field fields[] = {
          {"settings: Frame End", [&] { return qobject_cast<QLineEdit*>(w.options_page()->item(SO_FRAME_END)); }},
          {"settings: Compress param", [&] { return qobject_cast<QLineEdit*>(w.options_page()->item(SO_COMPRESS)); }},
          {"control bar: position", [&] { return w.control_bar()->field(1541); }},
          {"toolbar: scale", [&] { return w.main_toolbar()->scale_field(); }},
          {"sim control: frame", named(w.sim_control(), "frame_field")},
          {"curve editor: key time", named(editor, "key_x")},
          {"curve editor: key value", named(editor, "key_y")},
          {"curve editor: coefficient", named(editor, "expression_coefficient")},
          {"spline controls: tension", named(editor, "key_tension")},
          {"spline controls: continuity", named(editor, "key_continuity")},
          {"spline controls: bias", named(editor, "key_bias")},
          {"particle display: min", named(display, "display_min")},
          {"particle display: max", named(display, "display_max")},
          {"particle display: point size", named(display, "point_size")},
          {"particle display: arrow length", named(display, "arrow_length")},
      };
      const QString before_path = copy.project.path() + "/before.cvn", after_path = copy.project.path() + "/after.cvn";
      QVERIFY(SaveWorkspaceCopy(qPrintable(before_path)));
      const std::vector<char> before = FileBytes(before_path);
      for (const Field& f : fields)
        for (const char* typed : {"nan", "inf", "-inf", "1e39"}) {
          QLineEdit* field = f.find();
          QVERIFY2(field, f.window);
          const QString shown = field->text();
          Type(field, typed);
          const QString what = QString("%1 <- %2").arg(f.window, typed);
          QVERIFY2(SaveWorkspaceCopy(qPrintable(after_path)), qPrintable(what));
          QVERIFY2(FileBytes(after_path) == before, qPrintable(what));
          QVERIFY2(field->text() == shown, qPrintable(what + ": " + field->text()));
        }
      QTRY_VERIFY2(LogHas(w, "1e39 is out of range; the value stays"),
               qPrintable(QString::fromStdString(w.log_window()->buffer().text()).right(800)));
      // A parameter row of the node pages.
      cv::desktop::ParamPanel* params = OpenObjectNodeSection(w);
      QVERIFY(params);
      for (const char* typed : {"nan", "inf", "1e39"}) {
        TypeInto(params, params->block()->items[0]->id, typed);
        QVERIFY(SaveWorkspaceCopy(qPrintable(after_path)));
        QVERIFY2(FileBytes(after_path) == before, typed);
      }

      // A value that is no number all the same (set by a plug-in, a run) is
      // refused at saving, named; the file saved before stays.
      QVERIFY(SaveWorkspace(qPrintable(copy.scene)));
      const std::vector<char> saved = FileBytes(copy.scene);
      struct Bad {
        float* value;
        const char* told;
      };
      const Bad bad[] = {
          {&emitter->fluid->point_size, "Node \"Dam\", parameter \"Point size\""},
          {&record->envelope->First()->value, "Node \"Pillar\", parameter \"Position Y\""},
          {&cv::EnvEditor().term->coefficient, "Node \"Pillar\", parameter \"Position Y\""},
      };
      for (const Bad& b : bad) {
        const float kept = *b.value;
        *b.value = std::nanf("");
        QString told;
        AnswerNextMessageBox(QMessageBox::Ok, &told);
        Command(w, cv::kCmdSaveProject)->trigger();
        QTRY_VERIFY(!told.isEmpty());
        QCOMPARE(told, QString("Scene not saved: %1 is not a finite number").arg(b.told));
        QVERIFY(FileBytes(copy.scene) == saved);
        *b.value = kept;
      }
    }) != -1);
  }

  // Every edit that changes what the scene file holds marks the scene
  // modified, so that Exit asks before it is lost.
  void EditsTheFileHoldsMarkTheSceneModified() {
    SceneCopy copy;
    QVERIFY(RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
      Body* pillar = NodeNamed<Body>(NT_OBJECT, "Pillar");
      QVERIFY(pillar);
      cv_test::ClickNode(w.node_panel(), pillar);
      using cv::viewport::ViewportArea;
      struct Edit {
        const char* name;
        std::function<void()> act;
      };
      auto command = [&](int id) { return [&w, id] { Command(w, id)->trigger(); }; };
      ViewportArea& area = *w.viewports();
      QCOMPARE(view_settings.cameras[0].kind, static_cast<int32_t>(VK_PERSPECTIVE));
      auto drag = [&](int view, Qt::MouseButton button, Qt::KeyboardModifiers held = {}) {
        return [&area, view, button, held] { DragIn(*area.view(view), button, held); };
      };
      const Edit edits[] = {
          {"orbit drag", drag(0, Qt::LeftButton)},
          {"pan drag", drag(0, Qt::MiddleButton)},
          {"Ctrl pan drag", drag(0, Qt::LeftButton, Qt::ControlModifier)},
          {"zoom drag", drag(0, Qt::RightButton)},
          {"Summary Info", [&] {
             OnNextModal<cv::desktop::SceneInfoDialog>([](cv::desktop::SceneInfoDialog* d) {
               d->description()->setPlainText("A dam breaks.");
               d->accept();
             });
             Command(w, 5590)->trigger();
           }},
          {"Grid", command(cv::viewport::kCmdViewGrid)},
          {"Emitters", command(cv::viewport::kCmdEmittersSwitch)},
          {"Axes", command(cv::viewport::kCmdAxesSwitch)},
          {"Daemons", command(cv::viewport::kCmdDaemonsSwitch)},
          {"Info", command(cv::viewport::kCmdInfoSwitch)},
          {"Follow Selected", command(cv::viewport::kCmdFollowSelected)},
          {"Front view", command(cv::viewport::kCmdFrontView)},
          {"Zoom All", command(cv::viewport::kCmdZoomAll)},
          {"key W", [&] { PressW(w); }},
          {"key W again", [&] { PressW(w); }},
          {"splitter drag", [&] {
             w.viewports()->StartSplitterDrag(QPoint(500, 400));
             w.viewports()->MoveSplitterDrag(QPoint(540, 430), true);
           }},
          {"splitters reset", [&] { w.viewports()->ResetLayout(); }},
          // The Preferences' scale and platform are the scene header's; the
          // toolbar shows them as soon as they are chosen.
          {"Preferences: Default scale", [&] {
             OnNextModal<cv::desktop::PreferencesDialog>([&w](cv::desktop::PreferencesDialog* d) {
               QLineEdit* field = d->scale_field();
               field->setFocus();
               field->selectAll();
               QTest::keyClicks(field, "2.5");
               QTest::keyClick(field, Qt::Key_Return);
               QCOMPARE(w.main_toolbar()->scale_field()->text(), QString("2.50"));
               d->CloseAndWrite();
             });
             Command(w, 5390)->trigger();
           }},
          {"Preferences: Default environment", [&] {
             OnNextModal<cv::desktop::PreferencesDialog>([&w](cv::desktop::PreferencesDialog* d) {
               d->platform_combo()->setCurrentIndex(3);
               emit d->platform_combo()->activated(3);
               QCOMPARE(w.main_toolbar()->platform_combo()->currentData().toInt(), 4);
               d->CloseAndWrite();
             });
             Command(w, 5390)->trigger();
           }},
      };
      const QString probe = copy.project.path() + "/probe.cvn";
      for (const Edit& e : edits) {
        Command(w, cv::kCmdSaveProject)->trigger();
        QVERIFY2(!cv::SceneModified(), e.name);
        const std::vector<char> before = FileBytes(copy.scene);
        e.act();
        // The file holds it (a view's camera moves on the view's thread).
        QTRY_VERIFY2(SaveWorkspaceCopy(qPrintable(probe)) && FileBytes(probe) != before, e.name);
        QTRY_VERIFY2(cv::SceneModified(), e.name);
        QString asked;
        AnswerNextMessageBox(QMessageBox::Cancel, &asked);
        Command(w, cv::kCmdExit)->trigger();
        QVERIFY2(asked == "The scene has unsaved changes. Save them?", e.name);
        QVERIFY(w.isVisible());
      }
      // Mouse navigation that leaves the file as it was: an orbit drag in
      // an orthographic view (which does not turn), and the camera of a
      // floating view, which the file does not hold.
      Command(w, cv::viewport::kCmdNewViewport)->trigger();
      const int floating = 5;
      QVERIFY(area.view(floating) && area.IsOpen(floating));
      const Edit kept[] = {
          {"orbit drag in the top view", drag(1, Qt::LeftButton)},
          {"orbit drag in a floating view", drag(floating, Qt::LeftButton)},
          {"zoom drag in a floating view", drag(floating, Qt::RightButton)},
          {"Front view in a floating view", command(cv::viewport::kCmdFrontView)},  // the active one now
      };
      for (const Edit& e : kept) {
        Command(w, cv::kCmdSaveProject)->trigger();
        const std::vector<char> before = FileBytes(copy.scene);
        const ViewCamera camera = view_settings.cameras[floating];
        e.act();
        area.view(floating)->Run([](GLView&) {});  // the views' threads have taken the drag
        area.view(1)->Run([](GLView&) {});
        QCoreApplication::processEvents();
        QVERIFY2(!cv::SceneModified(), e.name);
        QVERIFY(SaveWorkspaceCopy(qPrintable(probe)));
        QVERIFY2(FileBytes(probe) == before, e.name);
        if (QByteArray(e.name).contains("floating"))  // the floating view did move
          QVERIFY2(!view_settings.cameras[floating].SameRecord(camera), e.name);
      }
      // The programs the later cases start read the settings file.
      ChooseDefaultScale(1.0);
      ChoosePlatform(1);
      QVERIFY(WritePreferences());
    }) != -1);
  }

  // Opening a scene saved at a frame of its cache shows that frame and
  // writes nothing (its meshes are built for the views only); File > New
  // then shows the time of a new scene, not the last run's.
  void OpeningWritesNothingAndNewShowsNoTime() {
    SceneCopy copy;
    QVERIFY(RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      Type(w.options_page()->item(SO_FRAME_END), "1");
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 1);
      QVERIFY(SaveWorkspace(qPrintable(copy.scene)));
    }) != -1);
    // Every file made old: one written again would be new.
    struct utimbuf old = {1000000000, 1000000000};
    const QStringList files = FilesUnder(copy.project.path());
    QVERIFY2(files.filter("meshes/").size() > 0 || files.filter(".bin").size() > 0, qPrintable(files.join(' ')));
    for (const QString& f : files) QCOMPARE(utime(qPrintable(copy.project.path() + "/" + f), &old), 0);
    QVERIFY(RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      QCOMPARE(frame, 1);
      cv::WaitMeshBuildThread();
      QCoreApplication::processEvents();
      for (const QString& f : files) {
        struct stat st {};
        QCOMPARE(stat(qPrintable(copy.project.path() + "/" + f), &st), 0);
        QVERIFY2(st.st_mtime == old.modtime, qPrintable(f + " written on opening"));
      }
      QCOMPARE(FilesUnder(copy.project.path()), files);
      auto* time = w.control_bar()->findChild<QLabel*>("sim_time");
      QVERIFY(time->text() != QString::fromStdString(cv::SimTimeText(0.0, 0.0, 0.0)));
      cv::ClearSceneModified();
      OnNextModal<cv::desktop::ProjectDialog>([](cv::desktop::ProjectDialog* d) { d->reject(); });
      Command(w, cv::kCmdNewProject)->trigger();
      QTRY_COMPARE(time->text(), QString::fromStdString(cv::SimTimeText(0.0, 0.0, 0.0)));
    }) != -1);
  }

  // The batch run's preview pictures follow the scene's view switches: with
  // Axes and Info off its picture has no tripod in its corner and no
  // information lines at its top.
  void BatchPreviewsFollowTheViewSwitches() {
    QTemporaryDir shown, hidden;
    for (const QTemporaryDir* d : {&shown, &hidden}) CopyExampleObjects(d->path());
    SceneCopy copy;
    QVERIFY(RunProgram({copy.scene.toStdString()}, [&](MainWindow& w) {
      Type(w.options_page()->item(SO_FRAME_END), "1");
      sim_options.save_image_seq = true;
      display_info = 1;
      QVERIFY(SaveWorkspace(qPrintable(shown.path() + "/dam.cvn")));
      view_settings.display_switches[1] = 0;
      view_settings.display_switch4 = 0;
      QVERIFY(SaveWorkspace(qPrintable(hidden.path() + "/dam.cvn")));
      view_settings.display_switches[1] = 1;
      view_settings.display_switch4 = 1;
      sim_options.save_image_seq = false;
      display_info = 0;
    }) != -1);
    QImage pictures[2];
    int k = 0;
    for (const QTemporaryDir* d : {&shown, &hidden}) {
      QProcess program;
      program.start(CV_CORVANE_PROGRAM, {"-auto", d->path() + "/dam.cvn"});
      QVERIFY(program.waitForFinished(120000));
      QCOMPARE(program.exitCode(), 0);
      const QStringList previews = QDir(d->path() + "/preview").entryList({"*.jpg"}, QDir::Files, QDir::Name);
      QVERIFY2(!previews.isEmpty(), qPrintable(FilesUnder(d->path()).join(' ')));
      pictures[k] = QImage(d->path() + "/preview/" + previews.last()).convertToFormat(QImage::Format_RGB32);
      ++k;
    }
    QCOMPARE(pictures[0].size(), pictures[1].size());
    auto difference = [&](const QRect& r) {
      long long sum = 0;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
          const QRgb a = pictures[0].pixel(x, y), b = pictures[1].pixel(x, y);
          sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
      return static_cast<double>(sum) / (r.width() * r.height());
    };
    const int w = pictures[0].width(), h = pictures[0].height();
    const double corner = difference(QRect(0, h - 60, 60, 60)), top = difference(QRect(0, 0, w / 3, h / 4));
    const double middle = difference(QRect(w / 3, h / 3, w / 3, h / 3));
    QVERIFY2(corner > 5.0 && top > 5.0 && middle < 2.0,
             qPrintable(QString("corner %1, top %2, middle %3").arg(corner).arg(top).arg(middle)));
  }

  // "Lock animation" on objects read from OBJ files is a switch of the
  // objects page's Node section (clicked, keyed through its curve) that holds
  // a rigid body still. A crate thrown down onto a locked floor stops on it
  // and the floor stays where it was; the scene saved and run by a fresh
  // batch program writes the session's dynamics cache, byte for byte.
  void LockAnimationHoldsAnImportedFloor() {
    QTemporaryDir dir;
    auto box = [&](const QString& name, float y, float half_x, float half_y) {
      QFile f(dir.path() + "/" + name + ".obj");
      if (!f.open(QIODevice::WriteOnly)) return QString();
      for (int i = 0; i < 8; ++i)
        f.write(QString("v %1 %2 %3\n").arg(i & 1 ? half_x : -half_x).arg(y + (i & 2 ? half_y : -half_y))
                    .arg(i & 4 ? half_x : -half_x).toUtf8());
      f.write("f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n");
      return f.fileName();
    };
    const QString floor_obj = box("floor", 0.0f, 1.0f, 0.1f), crate_obj = box("crate", 1.0f, 0.2f, 0.2f);
    QVERIFY(!floor_obj.isEmpty() && !crate_obj.isEmpty());
    const QString desk = dir.path() + "/desk", batch = dir.path() + "/batch";
    QVERIFY(QDir().mkpath(desk) && QDir().mkpath(batch));
    constexpr int kFrames = 12;
    auto cache = [](const QString& project) {
      QDirIterator it(project + "/objects", {"*.sd"}, QDir::Files);
      return it.hasNext() ? FileBytes(it.next()) : std::vector<char>();
    };
    std::vector<char> session;
    RunOnScene([&](MainWindow& w) {
      NewFromTheMenu(w);
      auto import = [&](const QString& path, Body*& made) {
        AnswerNextFileDialog(path);
        w.node_panel()->findChild<QToolButton*>("objects_import")->click();
        const QString name = QFileInfo(path).completeBaseName();
        auto named = [&name]() -> Body* {
          for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
            if (QString(it.current->name).startsWith(name, Qt::CaseInsensitive)) return static_cast<Body*>(it.current);
          return nullptr;
        };
        QTRY_VERIFY2(named(), qPrintable([] {
                       QString all = QString::number(GetNumberOfNodes(NT_ALL)) + ":";
                       for (Nodo* n = root; n; n = n->next) all += QString(" ") + n->name;
                       return all;
                     }()));
        made = named();
        w.node_panel()->tabs()->setCurrentIndex(cv::desktop::NodePanel::kObjectsTab);
        cv::desktop::NodeList* list = w.node_panel()->list_of_kind(NT_OBJECT);
        QVERIFY(list);
        QTRY_VERIFY(list->FindNode(made) >= 0);
        ClickNode(w.node_panel(), made);
        QTRY_COMPARE(selnodo, static_cast<Nodo*>(made));
      };
      cv::desktop::ParamPanel* rigid = nullptr;
      auto rigid_box = [&](Body* b) {
        rigid = OpenedSectionWith(w, cv::desktop::NodePanel::kObjectsTab, "Rigid body", 176);
        QVERIFY(rigid);
        QTest::mouseClick(rigid, Qt::LeftButton, {}, rigid->ValueRect(rigid->block()->FindItem(176)).center());
        QTRY_VERIFY(b->dynamics && b->rigid);
        {
          // As the choice list's popup applies it.
          const cv::SceneChange change;
          rigid->block()->ApplyChoice(rigid->block()->FindItem(178), DT_BOX - 1);
        }
        QCOMPARE(b->dynamics_type, int(DT_BOX));
      };
      Body* floor = nullptr;
      import(floor_obj, floor);
      QVERIFY(floor);
      rigid_box(floor);
      QVERIFY(rigid);
      cv::desktop::ParamPanel* node = OpenObjectNodeSection(w);
      QVERIFY(node);
      const int row = node->block()->FindItem(cv::kItemLockAnimation);
      QVERIFY(row >= 0);
      // The row shows the object's own switch: a value, editable.
      QVERIFY(node->block()->items[row]->value == &floor->lock_animation && node->block()->items[row]->enabled);
      QTest::mouseClick(node, Qt::LeftButton, {}, node->ValueRect(row).center());
      QVERIFY(floor->lock_animation);
      QVERIFY(cv::SceneModified());
      // Right-clicked, the row's curve menu keys the switch.
      QTimer menu_answer;
      QObject::connect(&menu_answer, &QTimer::timeout, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
          for (QAction* a : menu->actions())
            if (a->text() == "+ Add Key") {
              menu->setActiveAction(a);
              QTest::keyClick(menu, Qt::Key_Return);
              return;
            }
      });
      menu_answer.start(20);
      QTest::mousePress(node, Qt::RightButton, {}, node->ValueRect(row).center());
      QTest::mouseRelease(node, Qt::RightButton, {}, node->ValueRect(row).center());
      ANIFloat* lock = FindANIByItem(floor, cv::kItemLockAnimation);
      QTRY_VERIFY(lock && lock->envelope && lock->envelope->FindKey(0.0f));
      menu_answer.stop();
      QCOMPARE(lock->GetValue(0.0f), 1.0f);
      QVERIFY(floor->lock_animation);

      Body* crate = nullptr;
      import(crate_obj, crate);
      QVERIFY(crate && crate != floor);
      rigid = nullptr;
      rigid_box(crate);
      QVERIFY(rigid);
      TypeInto(rigid, 5335, "-3");
      QVERIFY(!crate->lock_animation);

      cv::desktop::ExportCentralDialog* d = w.ShowExportCentral();
      const std::vector<cv::ExportRow> rows = cv::ExportRows();
      for (int k = 0; k < static_cast<int>(rows.size()); ++k)
        if (rows[k].kind == cv::ExportRow::kDynamics) d->list()->topLevelItem(k)->setCheckState(0, Qt::Checked);
      QTRY_VERIFY(output_dynamics);
      d->hide();
      Type(w.options_page()->item(SO_FRAME_END), QString::number(kFrames));
      QCOMPARE(maxframes, kFrames);
      AnswerNextFileDialog(desk + "/scene.cvn");
      Command(w, cv::kCmdSaveAs)->trigger();
      QTRY_COMPARE(QString(scene_dir), desk);
      QVERIFY(!cv::SceneModified());

      const Vector floor_at = floor->cg, crate_at = crate->cg;
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      // The floor never moved; the crate came down onto it and stayed on top.
      QVERIFY2((floor->cg - floor_at).Modulo() < 1e-5f, qPrintable(QString::number(floor->cg.y)));
      QVERIFY2(crate->cg.y < crate_at.y - 0.3f && crate->cg.y > 0.25f, qPrintable(QString::number(crate->cg.y)));
      session = cache(desk);
      QVERIFY(!session.empty());
    });
    QVERIFY(QFile::copy(desk + "/scene.cvn", batch + "/scene.cvn"));
    QProcess program;
    program.start(CV_CORVANE_PROGRAM, {"-auto", batch + "/scene.cvn"});
    QVERIFY(program.waitForFinished(120000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(cache(batch) == session, "the batch run's dynamics cache differs from the session's");
  }

  // The saved scenes of the rigid-body slices (tilted tiles and boxes
  // dropped onto hull, mesh and deformable floors; cubes set on and dropped
  // onto slopes), opened by the program, a tile or cube's "Lock animation"
  // keyed on part-way and the scene saved: Start writes what a fresh batch
  // run of that file writes, byte for byte, dynamics cache included; Reset
  // puts every body back where the run started; Start again writes the
  // first run's files once more.
  void RigidScenesRunAsTheBatchAndAgainAfterReset() {
    const char* slices[] = {"TiltedTilesAndBoxesLandOnHullMeshAndDeformableFloors",
                            "CubesOnSlopesSlideOnlyWhereTheirFrictionLetsThem"};
    constexpr int kFrames = 10;
    QTemporaryDir base;
    QProcess kept[2];
    for (int k = 0; k < 2; ++k) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.remove("DISPLAY");
      env.insert("CV_SAVED_SCENE_OUT", base.path() + "/desk" + QString::number(k));
      kept[k].setProcessEnvironment(env);
      kept[k].setProcessChannelMode(QProcess::MergedChannels);
      kept[k].start(CV_SAVED_SCENE_TEST, {QString("--gtest_filter=SavedScene.") + slices[k]});
    }
    for (QProcess& p : kept) {
      QVERIFY(p.waitForFinished(300000));
      QVERIFY2(p.exitCode() == 0, p.readAll().right(3000).constData());
    }
    const auto written = RunWritten;
    for (int k = 0; k < 2; ++k) {
      const QString desk = base.path() + "/desk" + QString::number(k), batch = base.path() + "/batch" + QString::number(k);
      const QString scene = desk + "/scene.cvn";
      QVERIFY2(QFile::exists(scene), slices[k]);
      std::vector<std::pair<QString, std::vector<char>>> first, again;
      QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
        QVERIFY(QTest::qWaitForWindowExposed(&w, cv_test::kWaitMs));
        QCOMPARE(frame, 0);
        Type(w.options_page()->item(SO_FRAME_END), QString::number(kFrames));
        QCOMPARE(maxframes, kFrames);
        // Where every dynamic body starts; the first movable one locked to
        // its animation from frame 4 on, half-way down its fall or slide.
        std::vector<std::pair<Body*, Vector>> starts;
        Body* locked = nullptr;
        for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
          Body* b = static_cast<Body*>(it.current);
          if (!b->dynamics || !b->rigid) continue;
          starts.emplace_back(b, b->position);
          if (!locked && !b->lock_animation) locked = b;
        }
        QVERIFY(locked && starts.size() > 10);
        ANIFloat* lock = FindANIByItem(locked, cv::kItemLockAnimation);
        QVERIFY(lock);
        lock->Animate(false);
        QVERIFY(lock->envelope && lock->envelope->InsertKey(4.0f, 1.0f));
        lock->Resample();
        QVERIFY(SaveWorkspace(qPrintable(scene)));
        QVERIFY(QDir().mkpath(batch + "/objects"));
        QVERIFY(QFile::copy(scene, batch + "/scene.cvn"));
        for (const QString& obj : QDir(desk + "/objects").entryList({"*.obj"}, QDir::Files))
          QVERIFY(QFile::copy(desk + "/objects/" + obj, batch + "/objects/" + obj));

        w.sim_control()->button(kStartStopButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
        QCOMPARE(frame, kFrames);
        first = written(desk);
        int moved = 0;
        for (const auto& [b, at] : starts) moved += (b->position - at).Modulo() > 0.01f;
        QVERIFY2(moved > 5, slices[k]);

        QString asked;
        AnswerNextMessageBox(QMessageBox::Yes, &asked);
        w.sim_control()->button(kResetButton)->click();
        QTRY_COMPARE(frame, 0);
        for (const auto& [b, at] : starts)
          QVERIFY2(b->position.x == at.x && b->position.y == at.y && b->position.z == at.z, b->name);
        w.sim_control()->button(kStartStopButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
        QCOMPARE(frame, kFrames);
        again = written(desk);
      }) != -1);
      QProcess program;
      program.start(CV_CORVANE_PROGRAM, {"-auto", batch + "/scene.cvn"});
      QVERIFY(program.waitForFinished(300000));
      QCOMPARE(program.exitCode(), 0);
      std::vector<std::pair<QString, std::vector<char>>> farm = written(batch);
      QVERIFY2(std::any_of(first.begin(), first.end(), [](const auto& f) { return f.first == "objects/dynamics.sd"; }),
               slices[k]);
      // The files that differ from the first run's, by name.
      auto differing = [&first](const std::vector<std::pair<QString, std::vector<char>>>& other) {
        QStringList differ;
        if (other.size() != first.size()) differ << QString::number(other.size()) + " files";
        for (size_t i = 0; i < std::min(first.size(), other.size()); ++i)
          if (other[i].first != first[i].first || other[i].second != first[i].second) differ << other[i].first;
        return differ.join(", ");
      };
      QVERIFY2(differing(farm).isEmpty(), qPrintable(QString(slices[k]) + ", the batch run: " + differing(farm)));
      // After Reset the run is the first one again: the cubes set at rest on
      // the 40-degree slopes ran otherwise while the world kept the last
      // run's contact impulses for its first step.
      QVERIFY2(differing(again).isEmpty(), qPrintable(QString(slices[k]) + ", after Reset: " + differing(again)));
    }
  }

  // A Bitmap emitter's volume block edited on its page before a run: the
  // Volume typed before the picture is picked, then a second picture picked
  // over the first; later, after a run and |<, its H random typed. Each time
  // the scene saved then, run by a fresh batch process, writes the particle
  // files that Start wrote in the window.
  void BitmapVolumeFillEditedOnItsPageRunsAsItsSavedScene() {
    constexpr int kMask = 103, kVolume = 412, kHRandom = 114;
    QTemporaryDir desk, batch;
    const QString scene = desk.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    CopyExampleObjects(desk.path());
    // Uncompressed grey Targa pictures, white in their middle half.
    QVERIFY(QDir().mkpath(desk.path() + "/maps"));
    auto mask = [&](const QString& name, int width, int height) {
      QFile f(desk.path() + "/maps/" + name);
      if (!f.open(QIODevice::WriteOnly)) return QString();
      const char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(width), 0, char(height), 0, 24, 0};
      f.write(header, sizeof header);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const bool in = x >= width / 4 && x < 3 * width / 4 && y >= height / 4 && y < 3 * height / 4;
          f.write(QByteArray(3, in ? char(255) : char(0)));
        }
      return f.fileName();
    };
    const QString square = mask("square.tga", 16, 16), wide = mask("wide.tga", 32, 16);
    QVERIFY(!square.isEmpty() && !wide.isEmpty());
    // The scene as saved now in a farm's project of its own.
    auto farm_copy = [&](const QString& name) {
      const QString folder = batch.path() + "/" + name;
      CopyExampleObjects(folder);
      QVERIFY(QDir().mkpath(folder + "/maps"));
      for (const char* m : {"/maps/square.tga", "/maps/wide.tga"}) QVERIFY(QFile::copy(desk.path() + m, folder + m));
      QVERIFY(QFile::copy(scene, folder + "/dam.cvn"));
    };
    ParticleFiles picked, typed;
    QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      DeleteNodos(NT_MESH);
      DeleteNodos(NT_EMITTER);
      Type(w.options_page()->item(SO_FRAME_END), "2");
      cv_test::ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Bitmap");
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      auto* bitmap = static_cast<Creador*>(it.current);
      bitmap->fluid->out_binary = true;
      auto page = [&] { return OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Emitter", kMask); };
      auto pick = [&](const QString& path) {
        cv_test::AnswerNextFileDialog(path);
        cv::desktop::ParamPanel* panel = page();
        QVERIFY(panel);
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->ValueRect(panel->block()->FindItem(kMask)).center());
        QTRY_COMPARE(QString::fromStdString(panel->block()->ValueText(panel->block()->FindItem(kMask))), path);
      };
      QVERIFY(page());
      TypeInto(page(), kHRandom, "0.3");
      TypeInto(page(), kVolume, "0.2");
      QCOMPARE(bitmap->fluid->count, 0);
      pick(square);
      const int first = bitmap->fluid->count;
      QVERIFY(first > 0);
      pick(wide);
      QVERIFY(bitmap->fluid->count > 0 && bitmap->fluid->count != first);
      QVERIFY(SaveWorkspace(qPrintable(scene)));
      farm_copy("picked");
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      picked = ParticleFilesIn(desk.path());

      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      // The run's end and the frame shown refresh the pages by posted events:
      // the value is typed once they have landed, as an artist's click comes.
      QTest::qWait(200);
      TypeInto(page(), kHRandom, "0.6");
      QVERIFY(SaveWorkspace(qPrintable(scene)));
      farm_copy("typed");
      AnswerNextMessageBox(QMessageBox::Yes);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      typed = ParticleFilesIn(desk.path());
    }) != -1);
    for (const auto& [name, session] : {std::pair{QString("picked"), picked}, std::pair{QString("typed"), typed}}) {
      ExpectTheFarmWritesTheParticles(batch.path() + "/" + name, session);
      if (QTest::currentTestFailed()) return;
    }
  }

  // A looping playback stopped by a click on its button just as it reaches
  // its loop point: the frame the counter shows is the frame whose particles
  // the fluid holds (never frame 0 counted over the last frame's particles,
  // from which Start or a save at "frame 0" would go on). The scene is held
  // for reading around the click so that it lands there: the playback, done
  // showing the last frame, waits to move its counter on.
  void PlaybackStoppedAtItsLoopPointShowsTheFrameItCounts() {
    constexpr int kLast = 2;  // the Circle's layers fill frames 1 and 2
    QTemporaryDir desk;
    const QString scene = desk.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    CopyExampleObjects(desk.path());
    QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      DeleteNodos(NT_MESH);
      DeleteNodos(NT_EMITTER);
      Type(w.options_page()->item(SO_FRAME_END), QString::number(kLast));
      cv_test::ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Circle");
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      auto* circle = static_cast<Creador*>(it.current);
      circle->fluid->out_binary = true;
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, kLast);
      // Each frame's particle count, as going to it shows it.
      std::vector<int> counts;
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      for (int f = 0; f <= kLast; ++f) {
        if (f > 0) w.control_bar()->frame_button(cv::kNextFrameButton)->click();
        QTRY_COMPARE(frame, f);
        counts.push_back(circle->fluid->count);
      }
      for (int f = 0; f < kLast; ++f) QVERIFY2(counts[f] < counts[kLast], "each frame holds more particles");
      const bool looped = play_loop;
      play_loop = true;
      sim_options.save_image_seq = false;  // no pictures: nothing asked
      int caught = 0;
      for (int lap = 0; lap < 20 && caught < 3; ++lap) {
        if (frame == kLast) {
          w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
          QTRY_COMPARE(frame, 0);
        }
        w.control_bar()->frame_button(cv::kPlayButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(flag_play && frame != kLast, 20000);
        // The last frame's particles read in (a fluid filled up to them).
        QElapsedTimer waited;
        waited.start();
        while (!(frame == kLast && circle->fluid->count == counts[kLast]) && flag_play && waited.elapsed() < 20000)
          std::this_thread::yield();
        bool at_loop_point = false;
        {
          cv::SceneReading reading;
          // Showing the last frame is over once the read is let in; the
          // playback then asks to change the scene to move its counter on.
          waited.restart();
          while (!cv::SceneChangeWaiting() && flag_play && waited.elapsed() < 5000) std::this_thread::yield();
          at_loop_point = frame == kLast && cv::SceneChangeWaiting();
          w.control_bar()->frame_button(cv::kPlayButton)->click();
        }
        JoinPlayback();
        QVERIFY(!flag_play);
        if (at_loop_point) ++caught;
        QVERIFY2(circle->fluid->count == counts[frame],
                 qPrintable(QString("frame %1 counted, %2 particles shown (its own: %3)")
                                .arg(frame).arg(circle->fluid->count).arg(counts[frame])));
      }
      play_loop = looped;
      QVERIFY2(caught > 0, "no stop landed at the loop point");
    }) != -1);
  }

  // A Circle's fill edited on its page at the run's last frame (Volume and
  // H random typed), then |<: the particle count File > Summary Info shows at
  // frame 0 is the new fill's, and stays so over a playback and |< again;
  // the scene saved there, run by a fresh batch process, writes the particle
  // files Start from frame 0 writes in the window.
  void CircleFillEditedAtARunsEndShowsAtFrameZeroWhatItsSavedSceneRuns() {
    constexpr int kVolume = 412, kHRandom = 114;
    QTemporaryDir desk, batch;
    const QString scene = desk.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    CopyExampleObjects(desk.path());
    CopyExampleObjects(batch.path());
    ParticleFiles session;
    int filled = 0;
    QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      DeleteNodos(NT_MESH);
      DeleteNodos(NT_EMITTER);
      Type(w.options_page()->item(SO_FRAME_END), "2");
      cv_test::ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Circle");
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      auto* circle = static_cast<Creador*>(it.current);
      circle->fluid->out_binary = true;
      auto page = [&] { return OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Emitter", kVolume); };
      QVERIFY(page());
      TypeInto(page(), kVolume, "0.2");
      TypeInto(page(), kHRandom, "0.5");
      const int first = circle->fluid->count;
      QVERIFY(first > 0);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      QTest::qWait(200);
      TypeInto(page(), kVolume, "0.3");
      TypeInto(page(), kHRandom, "0.7");
      // The count Summary Info shows for the Circle's fluid.
      QAction* summary = nullptr;
      for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == "Summary Info") summary = a;
      QVERIFY(summary);
      auto shown_count = [&] {
        QString text;
        OnNextModal<QDialog>([&text](QDialog* dialog) {
          if (auto* list = dialog->findChild<QTreeWidget*>("scene_info_list"))
            for (int i = 0; i < list->topLevelItemCount(); ++i)
              if (list->topLevelItem(i)->text(1).contains(" particles]")) text = list->topLevelItem(i)->text(1);
          dialog->reject();
        });
        summary->trigger();
        const int from = text.indexOf('[') + 1;
        return text.mid(from, text.indexOf(' ', from) - from).toInt();
      };
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      filled = shown_count();
      QVERIFY2(filled > first, qPrintable(QString("frame 0 shows %1 particles, the first fill %2").arg(filled).arg(first)));
      // A playback of the run's frames (not writing over the run's
      // pictures), then |< again: the same fill.
      AnswerNextMessageBox(QMessageBox::No);
      w.control_bar()->frame_button(cv::kPlayButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!flag_play && frame == 2, 20000);
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      QCOMPARE(shown_count(), filled);
      QVERIFY(SaveWorkspace(qPrintable(scene)));
      QVERIFY(QFile::copy(scene, batch.path() + "/dam.cvn"));
      QCOMPARE(shown_count(), filled);
      AnswerNextMessageBox(QMessageBox::Yes);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      session = ParticleFilesIn(desk.path());
    }) != -1);
    ExpectTheFarmWritesTheParticles(batch.path(), session);
    if (QTest::currentTestFailed()) return;
  }

  // A Circle's stream run to its Frame End, the Circle moved on its Node
  // section there (Position X typed), then |< and the scene saved: the
  // Circle stays where it was typed, and the farm's run of the file writes
  // the particle files Start from frame 0 writes in the window (frame 0's
  // file, which holds the Circle's place as the run found it, took the
  // place back into the Circle's fields alone: the window emitted from the
  // old place, the farm from the new).
  void CircleMovedAtARunsEndStaysAndRunsAsItsSavedScene() {
    QTemporaryDir desk, batch;
    const QString scene = desk.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    CopyExampleObjects(desk.path());
    CopyExampleObjects(batch.path());
    ParticleFiles session;
    QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      DeleteNodos(NT_MESH);
      DeleteNodos(NT_EMITTER);
      Type(w.options_page()->item(SO_FRAME_END), "2");
      cv_test::ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Circle");
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      auto* circle = static_cast<Creador*>(it.current);
      circle->fluid->out_binary = true;
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      QTest::qWait(200);
      cv::desktop::ParamPanel* node = OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Node", cv::kTransformItemIds[0]);
      QVERIFY(node);
      TypeInto(node, cv::kTransformItemIds[0], "1.5");
      QCOMPARE(circle->position.x, 1.5f);
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      QVERIFY(SaveWorkspace(qPrintable(scene)));
      QVERIFY(QFile::copy(scene, batch.path() + "/dam.cvn"));
      QCOMPARE(circle->position.x, 1.5f);
      AnswerNextMessageBox(QMessageBox::Yes);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      QCOMPARE(circle->position.x, 1.5f);
      QCOMPARE(circle->world.GetTranslation().x, 1.5f);
      session = ParticleFilesIn(desk.path());
    }) != -1);
    ExpectTheFarmWritesTheParticles(batch.path(), session);
    if (QTest::currentTestFailed()) return;
  }

  // Fibres on the Pillar, run to the end; Length typed and CREATE pressed
  // there: the status line says each is kept for Reset, and the fibres stay.
  // |<, the scene saved: Start from frame 0 writes what a fresh batch process
  // writes from that file. A fresh desktop opening the scene over its
  // project's cached frames keeps the fibres at CREATE too, and its Reset
  // makes the fibres the session's Reset made (the page's Length).
  void FibresKeptOverARunsFramesAreMadeByResetInTheWindowAndAfterReopening() {
    constexpr int kObject = 201, kLength = 480, kVariation = 487, kCreate = 1428;
    QTemporaryDir desk, batch;
    const QString scene = desk.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    CopyExampleObjects(desk.path());
    CopyExampleObjects(batch.path());
    auto page = [](MainWindow& w, int id) {
      return OpenedSectionWith(w, cv::desktop::NodePanel::kFluidsTab, "Emitter", id);
    };
    auto press = [&](MainWindow& w, int id) {
      cv::desktop::ParamPanel* panel = page(w, id);
      QVERIFY(panel);
      QPushButton* button = panel->button(panel->block()->FindItem(id));
      QVERIFY(button);
      button->click();
    };
    ParticleFiles session;
    int after_reset = 0;
    QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      DeleteNodos(NT_MESH);
      DeleteNodos(NT_EMITTER);
      Type(w.options_page()->item(SO_FRAME_END), "2");
      cv_test::ChooseClass(w, cv::desktop::NodePanel::kFluidsTab, "Fibers");
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      auto* fibers = static_cast<Creador*>(it.current);
      fibers->fluid->out_binary = true;
      OnNextModal<cv::desktop::SelectNodeDialog>([](cv::desktop::SelectNodeDialog* d) {
        const auto rows = d->list()->findItems("Pillar", Qt::MatchExactly);
        QVERIFY(!rows.isEmpty());
        d->list()->setCurrentItem(rows.first());
        d->findChild<QPushButton*>("select_ok")->click();
      });
      {
        cv::desktop::ParamPanel* panel = page(w, kObject);
        QVERIFY(panel);
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->ValueRect(panel->block()->FindItem(kObject)).center());
      }
      QTRY_VERIFY(page(w, kVariation) && page(w, kVariation)->block()->ValueText(
                                             page(w, kVariation)->block()->FindItem(kObject)) == "Pillar");
      TypeInto(page(w, kVariation), kVariation, "0.3");
      const int first = fibers->fluid->count;
      QVERIFY(first > 0);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      auto* status = w.control_bar()->findChild<QLineEdit*>("status_line");
      QVERIFY(status);
      QTest::qWait(200);  // the pages enabled again after the run
      TypeInto(page(w, kLength), kLength, "0.6");
      QTRY_VERIFY2(status->text().contains("Length") && status->text().contains("Reset"), qPrintable(status->text()));
      QCOMPARE(fibers->fluid->count, first);
      press(w, kCreate);
      QTRY_VERIFY2(status->text().contains("CREATE") && status->text().contains("Reset"), qPrintable(status->text()));
      QCOMPARE(fibers->fluid->count, first);
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      QCOMPARE(fibers->fluid->count, first);
      QVERIFY(SaveWorkspace(qPrintable(scene)));
      QVERIFY(QFile::copy(scene, batch.path() + "/dam.cvn"));
      AnswerNextMessageBox(QMessageBox::Yes);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      session = ParticleFilesIn(desk.path());
      confirm_reset = 0;
      w.sim_control()->button(kResetButton)->click();
      QTRY_COMPARE(frame, 0);
      after_reset = fibers->fluid->count;
      QVERIFY2(after_reset > 0 && after_reset < first,
               qPrintable(QString("Reset made %1 particles, the first fibres %2").arg(after_reset).arg(first)));
    }) != -1);
    ExpectTheFarmWritesTheParticles(batch.path(), session);
    if (QTest::currentTestFailed()) return;
    // The scene saved at frame 0, opened over the frames the run cached.
    QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      Iterator it(NT_EMITTER);
      QVERIFY(!it.IsDone());
      auto* fibers = static_cast<Creador*>(it.current);
      const int opened = fibers->fluid->count;
      QVERIFY(opened > 0);
      ClickNode(w.node_panel(), fibers);
      auto* status = w.control_bar()->findChild<QLineEdit*>("status_line");
      press(w, kCreate);
      QTRY_VERIFY2(status->text().contains("CREATE") && status->text().contains("Reset"), qPrintable(status->text()));
      QCOMPARE(fibers->fluid->count, opened);
      confirm_reset = 0;
      w.sim_control()->button(kResetButton)->click();
      QTRY_COMPARE(fibers->fluid->count, after_reset);
    }) != -1);
  }

  // The example's column made taller at the run's last frame, then |<:
  // frame 0 builds its mesh for the view from the new fill, and Ctrl+S and
  // Start are given at once, while that build may still be running. The
  // window's run from frame 0 writes the particle and mesh files the farm's
  // run of the file writes.
  void FillEditedThenSavedAndStartedWhileFrameZeroMeshesRunsAsItsFile() {
    constexpr int kVolume = 412;
    QTemporaryDir desk, batch;
    const QString scene = desk.path() + "/dam.cvn";
    QVERIFY(QFile::copy(CV_EXAMPLE_SCENE, scene));
    CopyExampleObjects(desk.path());
    CopyExampleObjects(batch.path());
    cv_test::RunFiles session;
    QVERIFY(RunProgram({scene.toStdString()}, [&](MainWindow& w) {
      Type(w.options_page()->item(SO_FRAME_END), "2");
      auto* dam = NodeNamed<Creador>(NT_EMITTER, "Dam");
      if (!dam) {
        Iterator it(NT_EMITTER);
        QVERIFY(!it.IsDone());
        dam = static_cast<Creador*>(it.current);
      }
      QVERIFY(dam->fluid);
      QVERIFY(!Iterator(NT_MESH).IsDone());
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running, 120000);
      QCOMPARE(frame, 2);
      const int first = dam->fluid->count;
      // Given on the Square's page as the page gives it.
      float column = dam->DameVolumen() * 1.25f;
      QVERIFY(column > 0.0f);
      QVERIFY(dam->descriptor->param_callback(kVolume, &column, dam));
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      QVERIFY2(dam->fluid->count != first, "the taller column is frame 0's fill");
      // The run's end gives Save back to the menu once the window hears of
      // it (under load after the run's flags fell): a Save triggered before
      // that did nothing, and the farm ran the scene as first opened.
      QTRY_VERIFY(Command(w, cv::kCmdSaveProject)->isEnabled());
      Command(w, cv::kCmdSaveProject)->trigger();
      QTRY_VERIFY(w.log_window()->buffer().text().find("Scene saved") != std::string::npos);
      AnswerNextMessageBox(QMessageBox::Yes);
      w.sim_control()->button(kStartStopButton)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!sim_active && !sim_running && !mesh_thread_running, 120000);
      QCOMPARE(frame, 2);
      session = cv_test::RunWritten(desk.path());
    }) != -1);
    QVERIFY(QFile::copy(scene, batch.path() + "/dam.cvn"));
    QProcess program;
    program.start(CV_CORVANE_PROGRAM, {"-auto", batch.path() + "/dam.cvn"});
    QVERIFY(program.waitForFinished(120000));
    QCOMPARE(program.exitCode(), 0);
    const cv_test::RunFiles farm = cv_test::RunWritten(batch.path());
    QStringList differ, names;
    for (const auto& file : session) {
      const QString& name = file.first;
      if (!name.startsWith("particles/") && !name.startsWith("meshes/")) continue;
      names << name;
      const auto in_farm = std::find_if(farm.begin(), farm.end(), [&](const auto& f) { return f.first == name; });
      if (in_farm == farm.end() || in_farm->second != file.second) differ << name;
    }
    QVERIFY2(names.size() >= 6, qPrintable(names.join(' ')));
    QVERIFY2(differ.isEmpty(), qPrintable("the window and the farm differ in " + differ.join(' ')));
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(DeskTest)
#include "desk_test.moc"
