#pragma once
// Driving the real desktop program from a QTest: start it, act once it is
// up, answer the modal windows it opens, type into parameter lists, keep
// screenshots.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPlainTextEdit>
#include <QToolButton>

#include "class_combo.h"
#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "log_window.h"
#include "scene/timeline.h"
#include "sim_control.h"
#include "context_help_window.h"
#include "desktop.h"
#include "main_window.h"
#include "node_list.h"
#include "node_page.h"
#include "node_panel.h"
#include "panel_sections.h"
#include "param_panel.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "shell/main_commands.h"
#include "scene/paramblock.h"
#include "project_dialog.h"
#include "splash_window.h"

// QTest's waits without a limit of their own give up after 5 s: a loaded
// machine (the sanitizer builds on two cores) can take longer for a view's
// first frames or a window's answer. Here they wait up to 30 s, which costs
// nothing when what they wait for comes at once.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 30000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)

namespace cv_test {

using cv::desktop::MainWindow;

// The limit of the tests' own waits for a window, a view or the program (as
// the QTRY waits above).
constexpr int kWaitMs = 30000;

// Until the program is up, closes the dialogs start-up may show (the project
// dialog without a scene, the tip of the day) for the tests that do not
// look at them. The caller owns the timer: no event loop may be left to free
// it later.
inline std::unique_ptr<QTimer> CloseStartupDialogs(std::shared_ptr<bool> up) {
  auto timer = std::make_unique<QTimer>();
  QObject::connect(timer.get(), &QTimer::timeout, [t = timer.get(), up] {
    if (*up) {
      t->stop();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (qobject_cast<cv::desktop::ProjectDialog*>(modal) || qobject_cast<cv::desktop::TipDialog*>(modal))
      static_cast<QDialog*>(modal)->reject();
  });
  timer->start(10);
  return timer;
}

// Mesa's OpenGL libraries (the software driver, its GLX side) are unloaded
// when the program closes its display connection, before LeakSanitizer looks
// at the heap at exit; the blocks they still hold from their own globals
// would then look lost. Once the viewports have loaded them, keep every
// system library for the rest of the process (the program's plug-ins are not
// pinned: they come and go as the program says). The names are gathered
// first and pinned after the walk: a dlopen inside it holds the loader's
// lock while ThreadSanitizer takes its own, which a viewport's driver loading
// a library takes in the other order.
inline void KeepGraphicsDriverLoaded() {
  std::vector<std::string> system;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* names) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.starts_with("/usr/lib/") || name.starts_with("/lib/"))
          static_cast<std::vector<std::string>*>(names)->emplace_back(name);
        return 0;
      },
      &system);
  for (const std::string& name : system) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// Keeps the program's preferences in `config`, away from the user's, and
// points the start-up update check at a closed local port: no test reaches
// the internet, and the check fails at once.
inline void UseTestSettings(const QTemporaryDir& config) {
  QVERIFY(config.isValid());
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  qputenv("CORVANE_UPDATE_URL", "http://127.0.0.1:9/");
}

// The pollers still waiting: a test's modal that never came must not answer
// the next test's (nor call into a test that has returned).
inline std::vector<QPointer<QTimer>>& ModalPollers() {
  static std::vector<QPointer<QTimer>> pollers;
  return pollers;
}

inline void StopModalPollers() {
  int waiting = 0;
  for (const QPointer<QTimer>& timer : ModalPollers())
    if (timer) {
      ++waiting;
      timer->stop();
      timer->deleteLater();
    }
  ModalPollers().clear();
  if (waiting > 0) qWarning("%d answer(s) prepared for a dialog that never opened", waiting);
}

// Runs the program with `args` and calls `drive` once it is up; the main
// window is closed after it. Returns the exit code.
inline int RunProgram(const std::vector<std::string>& args, const std::function<void(MainWindow&)>& drive) {
  std::vector<const char*> argv{"corvane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  bool driven = false;
  auto up = std::make_shared<bool>(false);
  const std::unique_ptr<QTimer> closer = CloseStartupDialogs(up);
  cv::desktop::DesktopOptions options;
  options.splash_ms = 0;
  options.started = [&, up](MainWindow& w) {
    *up = true;
    driven = true;
    drive(w);
    KeepGraphicsDriverLoaded();
    w.close();
    StopModalPollers();
  };
  const int code = cv::desktop::RunDesktop(static_cast<int>(argv.size()), argv.data(), options);
  if (!driven) qWarning("the program ended before it was up");
  return driven ? code : -1;
}

// Runs the program on a copy of the bundled scene, in a folder of its own,
// and calls `drive` once it is up (the dialogs start-up may show are closed).
// A run writes its frames next to the scene: on the shared example they would
// be found by every later test (and by tests running alongside), which then
// meet the overwrite question. Returns the program's exit code, -1 when it
// did not come up.
inline int RunOnSceneCopy(const std::function<void(MainWindow&)>& drive) {
  QTemporaryDir project;
  const QString scene = project.path() + "/dam.cvn";
  if (!QFile::copy(CV_EXAMPLE_SCENE, scene)) {
    qWarning("cannot copy the example scene");
    return -1;
  }
  return RunProgram({scene.toStdString()}, drive);
}

inline void RunOnScene(const std::function<void(MainWindow&)>& drive) { QVERIFY(RunOnSceneCopy(drive) != -1); }

// The parameter list of a page whose block holds item `id`, its tab shown
// and its section opened (null when it does not show).
inline cv::desktop::ParamPanel* OpenedSectionWith(MainWindow& w, int tab, const char* section, int id) {
  w.node_panel()->tabs()->setCurrentIndex(tab);
  cv::desktop::NodePage* page = w.node_panel()->page(tab);
  cv::desktop::SectionStack* stack = page->sections();
  const int index = stack->Find(section);
  if (index < 0) return nullptr;
  if (!stack->expanded(index)) QTest::mouseClick(stack->header(index), Qt::LeftButton);
  cv::desktop::ParamPanel* found = nullptr;
  (void)QTest::qWaitFor([&] {
    for (cv::desktop::ParamPanel* panel : page->findChildren<cv::desktop::ParamPanel*>())
      if (panel->isVisible() && panel->block()->FindItem(id) >= 0) found = panel;
    return found != nullptr;
  }, kWaitMs);
  return found;
}

// Runs frames from the current one until `frames` are done or the run ends.
// The run is over once the window says so: the artist's next action comes
// after the "Simulation stopped" line, as it would for a person.
inline void RunFramesUntilStopped(MainWindow& w, int frames) {
  const QPlainTextEdit* log = w.log_window()->log_field();
  const int stops = log->toPlainText().count("Simulation stopped");
  cv::desktop::SimControl* control = w.sim_control();
  control->button(kStartStopButton)->click();
  QTRY_VERIFY_WITH_TIMEOUT(frame >= frames || !sim_running, 120000);
  // A run at its Frame End stops by itself: a click that came after that
  // stop would start the run again, past its end.
  if (sim_running && frame < maxframes) control->button(kStartStopButton)->click();
  QTRY_VERIFY_WITH_TIMEOUT(!sim_active, 120000);
  QTRY_VERIFY2(log->toPlainText().count("Simulation stopped") > stops, qPrintable(log->toPlainText().right(600)));
}

// Chooses the class `label` in a page's class combo box, as a click does.
inline void ChooseClass(MainWindow& w, int tab, const QString& label) {
  auto* combo = w.node_panel()->page(tab)->findChild<cv::desktop::ClassComboBox*>();
  QVERIFY(combo);
  const int row = combo->findText(label);
  QVERIFY2(row > 0, qPrintable(label));
  combo->setCurrentIndex(row);
  emit combo->activated(row);
}

// Clicks the node's row in its node list, with `modifiers` (Ctrl adds).
inline void ClickNode(cv::desktop::NodePanel* panel, Nodo* node, Qt::KeyboardModifiers modifiers = {}) {
  cv::desktop::NodeList* list = panel->list_of_kind(static_cast<int>(node->type));
  QVERIFY(list);
  const int row = list->FindNode(node);
  QVERIFY(row >= 0);
  const QRect r = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, QPoint(r.right() - 5, r.center().y()));
  QCoreApplication::processEvents();
}

// The objects page's "Node" section opened; its parameter list (null when
// it does not show).
inline cv::desktop::ParamPanel* OpenObjectNodeSection(MainWindow& w) {
  using cv::desktop::NodePanel;
  NodePanel* panel = w.node_panel();
  panel->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
  cv::desktop::NodePage* page = panel->page(NodePanel::kObjectsTab);
  cv::desktop::SectionStack* stack = page->sections();
  const int node = stack->Find("Node");
  (void)QTest::qWaitFor([&] { return stack->header(node)->isVisible(); }, kWaitMs);
  if (!stack->expanded(node)) QTest::mouseClick(stack->header(node), Qt::LeftButton);
  cv::desktop::ParamPanel* params = page->node_params();
  if (params) (void)QTest::qWaitFor([params] { return params->isVisible(); }, kWaitMs);
  return params && params->isVisible() ? params : nullptr;
}

// Calls `act` with the next modal window of kind D that opens within a few
// seconds (polled, since it opens inside the call under test).
template <class D>
void OnNextModal(std::function<void(D*)> act) {
  auto* timer = new QTimer(qApp);  // freed with the application at the latest
  ModalPollers().emplace_back(timer);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
    auto* modal = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!modal && ++*tries < 2000) return;  // up to 20 s on a busy machine
    timer->stop();
    timer->deleteLater();
    if (modal) act(modal);
  });
  timer->start(10);
}

// Presses `button` of the next message box, keeping its text.
inline void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* text = nullptr) {
  OnNextModal<QMessageBox>([button, text](QMessageBox* box) {
    if (text) *text = box->text();
    box->button(button)->click();
  });
}

// Chooses `path` in the next file dialog (empty: cancels it). The path is
// typed into the name field too: the dialog does not take a chosen file
// there while that field has the focus.
inline void AnswerNextFileDialog(const QString& path) {
  OnNextModal<QFileDialog>([path](QFileDialog* dialog) {
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

// A mono 8-bit PCM WAVE file of `samples` samples at 8000 per second, each
// `swing` away from silence, alternately above and below it.
inline void WriteWave(const QString& path, int samples, int swing = 127) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.putChar(char(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { f.putChar(char(v)), f.putChar(char(v >> 8)); };
  f.write("RIFF");
  u32(36 + samples);
  f.write("WAVEfmt ");
  u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
  f.write("data");
  u32(samples);
  for (int i = 0; i < samples; ++i) f.putChar(char(128 + (i % 2 ? swing : -swing)));
}

// The main window's command action of `id` (its object name "command_<id>").
inline QAction* Command(MainWindow& w, int id) { return w.findChild<QAction*>(QString("command_%1").arg(id)); }
inline QAction* Command(MainWindow& w, const char* name) {
  return w.findChild<QAction*>(QString("command_%1").arg(name));
}

// Saves a picture of the widget when CV_SCREENSHOT_DIR names a folder.
inline void SaveScreenshot(QWidget& w, const char* name) {
  const QByteArray folder = qgetenv("CV_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  w.grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
}

// Saves what the screen shows of the window (its GL viewports included,
// which widget grabs lose) when CV_SCREENSHOT_DIR names a folder.
inline void SaveWindowPicture(QWidget& w, const char* name) {
  const QByteArray folder = qgetenv("CV_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QTest::qWait(300);  // what just changed reaches the screen first
  QGuiApplication::primaryScreen()->grabWindow(w.winId()).save(QString::fromUtf8(folder) + "/" + name + ".png");
}

// What `open` showed: the texts of the popup menu that opened (empty when
// none did). When it is the curve menu, `choose` is clicked in it (nothing
// chosen when empty); any other menu is closed.
inline QStringList ChooseInMenu(const std::function<void()>& open, const QString& choose = {}) {
  QStringList shown;
  bool seen = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || seen) return;
    seen = true;
    for (QAction* a : menu->actions()) shown << a->text();
    SaveScreenshot(*menu, "curve_menu");
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
      if (menu->objectName() == "curve_menu" && a->text() == choose) chosen = a;
    if (chosen)
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    else
      menu->close();
  });
  watcher.start(10);
  open();
  QTest::qWait(150);  // a menu that should not come has had its chance
  return shown;
}

// The animated parameter of `owner` named `name` (its label), null when none.
inline ANIFloat* RecordNamed(Nodo* owner, const char* name) {
  for (ANIFloat* a = FirstANI(); a; a = a->next)
    if (a->owner == owner && std::strcmp(a->name, name) == 0) return a;
  return nullptr;
}

// File > New, as the user answers it: unsaved changes let go, the project
// dialog that follows closed.
inline void NewFromTheMenu(MainWindow& w) {
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Discard)->click();
    if (auto* dialog = qobject_cast<cv::desktop::ProjectDialog*>(modal)) dialog->reject();
  });
  answer.start(20);
  Command(w, cv::kCmdNewProject)->trigger();
  QTRY_VERIFY(!QApplication::activeModalWidget());
}

// Types a value into the field of the item `id` of a parameter list, as the
// user does: a click on the value, the text, Return.
inline void TypeInto(cv::desktop::ParamPanel* panel, int id, const char* text) {
  const int row = panel->block()->FindItem(id);
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->ValueRect(row).center());
  QLineEdit* editor = panel->editor();
  QVERIFY(editor);
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
}

// A file's bytes; empty when it cannot be read.
inline std::vector<char> FileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return {bytes.begin(), bytes.end()};
}

// Every file a run wrote under `folder`, by its path there, with its bytes;
// the scene, the run markers, the logs and the objects read left out.
using RunFiles = std::vector<std::pair<QString, std::vector<char>>>;
inline RunFiles RunWritten(const QString& folder) {
  RunFiles found;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next(), name = QDir(folder).relativeFilePath(path);
    if (!name.endsWith(".cvn") && !name.endsWith(".run") && !name.endsWith(".obj") && !name.startsWith("run."))
      found.emplace_back(name, FileBytes(path));
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace cv_test
