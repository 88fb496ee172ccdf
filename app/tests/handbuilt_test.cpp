// Rigid scenes built by hand in the real program, as an artist builds them:
// objects imported from OBJ files, made rigid bodies on the objects page
// (Dynamics switched on, then the collision method chosen in its list and
// the mass and friction typed), placed and turned by typing on the Node
// section, a Gravity daemon linked to them in the Scene Tree. The scene saved
// then, run by a fresh "corvane -auto", writes the frames the window wrote.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "program_driver.h"
#include "control_bar.h"
#include "timeline.h"
#include "scene/timeline.h"
#include "export_central_dialog.h"
#include "options_page.h"
#include "scene_tree_dialog.h"
#include "select_node_dialog.h"
#include <QPushButton>
#include "fluid/sim_settings.h"
#include "objects/body.h"
#include "objects/scene_data.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "host/scene_modified.h"
#include "shell/control_bar.h"
#include "shell/export_central.h"

using cv::desktop::MainWindow;
using cv::desktop::NodePanel;
using cv::desktop::ParamPanel;
using namespace cv_test;

namespace {

constexpr int kItemDynamics = 176, kItemMethod = 178, kItemFriction = 179, kItemMass = 1528, kItemSeaform = 272;

// The OBJ text of boxes in one object: each given by its centre and sides.
QByteArray BoxesObj(const std::vector<std::pair<Vector, Vector>>& boxes) {
  QByteArray text;
  int first = 0;
  for (const auto& [c, sides] : boxes) {
    const Vector h = sides * 0.5f;
    for (int i = 0; i < 8; ++i)
      text += QString("v %1 %2 %3\n").arg(c.x + (i & 1 ? h.x : -h.x)).arg(c.y + (i & 2 ? h.y : -h.y))
                  .arg(c.z + (i & 4 ? h.z : -h.z)).toUtf8();
    const int quads[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
    for (const auto& q : quads)
      text += QString("f %1 %2 %3\nf %1 %3 %4\n").arg(q[0] + first).arg(q[1] + first).arg(q[2] + first)
                  .arg(q[3] + first).toUtf8();
    first += 8;
  }
  return text;
}

// A wedge: a right triangle of legs `run` (along X) and `rise`, `depth` deep,
// its foot at `at`.
QByteArray WedgeObj(Vector at, float run, float rise, float depth) {
  QByteArray text;
  const float z0 = at.z - depth / 2, z1 = at.z + depth / 2;
  const Vector v[6] = {{at.x, at.y, z0}, {at.x + run, at.y, z0}, {at.x, at.y + rise, z0},
                       {at.x, at.y, z1}, {at.x + run, at.y, z1}, {at.x, at.y + rise, z1}};
  for (const Vector& p : v) text += QString("v %1 %2 %3\n").arg(p.x).arg(p.y).arg(p.z).toUtf8();
  text += "f 1 3 2\nf 4 5 6\nf 1 2 5\nf 1 5 4\nf 1 4 6\nf 1 6 3\nf 2 3 6\nf 2 6 5\n";
  return text;
}

QString WriteFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return {};
  return path;
}

using Files = RunFiles;

// The names of the files of `mine` that `theirs` does not hold alike.
QString Differing(const Files& mine, const Files& theirs) {
  QStringList differ;
  if (mine.size() != theirs.size()) differ << QString("%1 files against %2").arg(mine.size()).arg(theirs.size());
  for (size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i)
    if (mine[i] != theirs[i]) differ << mine[i].first;
  return differ.join(", ");
}

// A frame's record in a dynamics cache, as the cache holds it; empty when
// the cache has none.
std::vector<char> CachedFrame(const std::vector<char>& cache, int at) {
  int32_t header = 0, size = 0;
  if (cache.size() < cv::sd::kSizesOffset + 8) return {};
  std::memcpy(&header, cache.data() + cv::sd::kSizesOffset, 4);
  std::memcpy(&size, cache.data() + cv::sd::kSizesOffset + 4, 4);
  const size_t from = static_cast<size_t>(header) + static_cast<size_t>(at) * size;
  if (header <= 0 || size <= 0 || from + size > cache.size()) return {};
  return {cache.begin() + from, cache.begin() + from + size};
}

// Runs the saved copy of a scene in a fresh batch process.
void FarmRun(const QString& scene) {
  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(CV_CORVANE_PROGRAM, {"-auto", scene});
  QVERIFY(program.waitForFinished(300000));
  QVERIFY2(program.exitCode() == 0, program.readAll().right(2000).constData());
}

// The artist's hands on the program's pages.
class Artist {
 public:
  explicit Artist(MainWindow& w) : w_(w) {}

  // Imports `path` with the objects page's button; the object it made.
  Body* Import(const QString& path) {
    std::vector<Nodo*> before;
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) before.push_back(it.current);
    auto made = [&]() -> Body* {
      for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
        if (std::find(before.begin(), before.end(), it.current) == before.end())
          return static_cast<Body*>(it.current);
      return nullptr;
    };
    AnswerNextFileDialog(path);
    w_.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
    w_.node_panel()->findChild<QToolButton*>("objects_import")->click();
    if (!QTest::qWaitFor([&] { return made() != nullptr; }, kWaitMs)) return nullptr;
    return made();
  }
  // Clicks the object's row: its pages show it.
  bool Pick(Body* b) {
    w_.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
    cv::desktop::NodeList* list = w_.node_panel()->list_of_kind(NT_OBJECT);
    if (!list || !QTest::qWaitFor([&] { return list->FindNode(b) >= 0; }, kWaitMs)) return false;
    ClickNode(w_.node_panel(), b);
    return QTest::qWaitFor([&] { return selnodo == b; }, kWaitMs);
  }
  ParamPanel* Rigid() { return OpenedSectionWith(w_, NodePanel::kObjectsTab, "Rigid body", kItemDynamics); }
  // "Dynamics" clicked on.
  bool Dynamics(Body* b) {
    ParamPanel* rigid = Rigid();
    if (!rigid || !Pick(b)) return false;
    rigid = Rigid();
    QTest::mouseClick(rigid, Qt::LeftButton, {}, rigid->ValueRect(rigid->block()->FindItem(kItemDynamics)).center());
    return QTest::qWaitFor([b] { return b->dynamics && b->rigid; }, kWaitMs);
  }
  // The collision method chosen in the list the value's click opens.
  bool Method(Body* b, int method) {
    if (!Pick(b)) return false;
    ParamPanel* rigid = Rigid();
    QTest::mouseClick(rigid, Qt::LeftButton, {}, rigid->ValueRect(rigid->block()->FindItem(kItemMethod)).center());
    auto* choices = rigid->findChild<QComboBox*>("param_choices");
    if (!choices || !QTest::qWaitFor([choices] { return choices->isVisible(); }, kWaitMs)) return false;
    choices->hidePopup();
    choices->setCurrentIndex(method - 1);
    emit choices->activated(method - 1);
    return b->dynamics_type == method && b->rigid;
  }
  bool TypeRigid(Body* b, int item, const char* text) {
    if (!Pick(b)) return false;
    TypeInto(Rigid(), item, text);
    return true;
  }
  // The Seaform box checked on its section.
  bool Floats(Body* b) {
    if (!Pick(b)) return false;
    ParamPanel* sea = OpenedSectionWith(w_, NodePanel::kObjectsTab, "Seaform", kItemSeaform);
    if (!sea) return false;
    QTest::mouseClick(sea, Qt::LeftButton, {}, sea->ValueRect(sea->block()->FindItem(kItemSeaform)).center());
    return QTest::qWaitFor([b] { return b->floating && b->sf_body; }, kWaitMs);
  }
  // A Gravity daemon made on its page, dropped onto `onto` in the Scene Tree.
  bool GravityOn(const std::vector<Nodo*>& onto) {
    ChooseClass(w_, NodePanel::kDaemonsTab, "Gravity");
    Nodo* gravity = nullptr;
    for (Iterator it(NT_DAEMON); !it.IsDone(); it.Next()) gravity = it.current;
    if (!gravity) return false;
    OnNextModal<cv::desktop::SceneTreeDialog>([&](cv::desktop::SceneTreeDialog* d) {
      for (int i = 0; i < d->list()->count(); ++i)
        d->list()->item(i)->setSelected(d->list()->item(i)->text() == QString(gravity->name));
      for (Nodo* b : onto) d->DropOn(d->RootOf(b));
      d->accept();
    });
    Command(w_, cv::kCmdSceneTree)->trigger();
    return std::all_of(onto.begin(), onto.end(), [gravity](Nodo* b) { return b->GetRefNodeIndex(gravity) >= 0; });
  }
  // Export Central's dynamics and emitter rows checked, Frame End typed, the scene saved
  // into `folder` (File > Save asks where) and copied into `farm`.
  void SaveForTheFarm(int frames, const QString& folder, const QString& farm) {
    cv::desktop::ExportCentralDialog* d = w_.ShowExportCentral();
    const std::vector<cv::ExportRow> rows = cv::ExportRows();
    for (int k = 0; k < static_cast<int>(rows.size()); ++k)
      if (rows[k].kind == cv::ExportRow::kDynamics || rows[k].kind == cv::ExportRow::kEmitter)
        d->list()->topLevelItem(k)->setCheckState(0, Qt::Checked);
    QTRY_VERIFY(output_dynamics);
    d->hide();
    FrameEnd(frames);
    if (QTest::currentTestFailed()) return;
    AnswerNextFileDialog(folder + "/scene.cvn");
    Command(w_, cv::kCmdSaveProject)->trigger();
    QTRY_COMPARE(QString(scene_dir), folder);
    QVERIFY(!cv::SceneModified());
    if (farm.isEmpty()) return;
    QVERIFY(QDir().mkpath(farm));
    QVERIFY(QFile::copy(folder + "/scene.cvn", farm + "/scene.cvn"));
  }
  // Frame End typed on the options page.
  void FrameEnd(int frames) {
    auto* end = qobject_cast<QLineEdit*>(w_.options_page()->item(SO_FRAME_END));
    QVERIFY(end);
    end->setFocus();
    end->selectAll();
    QTest::keyClicks(end, QString::number(frames));
    QTest::keyClick(end, Qt::Key_Return);
    QCOMPARE(maxframes, frames);
  }
  // Position and turn typed on the Node section.
  bool Place(Body* b, Vector at, Vector turn) {
    if (!Pick(b)) return false;
    for (int c = 0; c < 3; ++c) {
      ParamPanel* node = OpenObjectNodeSection(w_);
      if (!node) return false;
      if (b->position[c] != at[c]) TypeInto(node, cv::kTransformItemIds[c], qPrintable(QString::number(at[c])));
      if (turn[c] != 0.0f) TypeInto(node, cv::kTransformItemIds[3 + c], qPrintable(QString::number(turn[c])));
    }
    return true;
  }

 private:
  MainWindow& w_;
};

}  // namespace

class HandBuiltTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTestSettings(config_); }

  // Floor, stairs (a Mesh body) and a slope (a Convex Hull body) held by
  // their mass, two crates (one turned) and a turned tile (a Plane body)
  // falling onto them, each set up on its pages after "Dynamics" was switched
  // on, in a new scene or in the scene the program starts with. Saved before
  // its first run, the window's frames are the farm's. After the run, a
  // click on the timeline at frame 29, Ctrl+S and Start: the window's frames
  // from there are the farm's run of the scene saved there.
  void RigidSceneBuiltOnThePagesRunsAsItsFile_data() {
    QTest::addColumn<bool>("made_new");
    // The program's start first: it is the start only in a process no
    // program ran in before.
    QTest::newRow("as the program starts") << false;
    QTest::newRow("after File > New") << true;
  }
  void RigidSceneBuiltOnThePagesRunsAsItsFile() {
    QFETCH(bool, made_new);
    if (!made_new && programs_run_ > 0) QSKIP("the program started in this process before");
    // After New the run goes on past the second the heavy bodies need to
    // fall asleep, so that it is gone back to with bodies at rest.
    const int kFrames = made_new ? 60 : 20, kMiddle = 29;
    QTemporaryDir dir;
    const QString desk = dir.path() + "/desk", batch = dir.path() + "/batch", middle = dir.path() + "/middle";
    QVERIFY(QDir().mkpath(desk));
    std::vector<char> went_on;
    std::vector<std::pair<Vector, Vector>> steps;
    for (int s = 0; s < 3; ++s) {
      const float rise = 0.3f * float(s);
      steps.emplace_back(Vector(0.0f, 0.15f + rise, -0.6f * float(s)), Vector(2.0f, 0.3f + 2.0f * rise, 0.6f));
    }
    const QString floor_obj = WriteFile(dir.path() + "/floor.obj", BoxesObj({{Vector(0, -0.1f, 0), Vector(8, 0.2f, 4)}}));
    const QString stairs_obj = WriteFile(dir.path() + "/stairs.obj", BoxesObj(steps));
    const QString slope_obj = WriteFile(dir.path() + "/slope.obj", WedgeObj(Vector(-2.6f, 0, 0), 1.6f, 0.8f, 1.0f));
    const QString crate_obj = WriteFile(dir.path() + "/crate.obj", BoxesObj({{Vector(), Vector(0.35f, 0.35f, 0.35f)}}));
    const QString tile_obj = WriteFile(dir.path() + "/tile.obj", BoxesObj({{Vector(), Vector(0.5f, 0.02f, 0.5f)}}));
    for (const QString& f : {floor_obj, stairs_obj, slope_obj, crate_obj, tile_obj}) QVERIFY(!f.isEmpty());
    Files session;
    ++programs_run_;
    QVERIFY(RunProgram({}, [&](MainWindow& w) {
      if (made_new) NewFromTheMenu(w);
      Artist a(w);
      Body* floor = a.Import(floor_obj);
      Body* stairs = a.Import(stairs_obj);
      Body* slope = a.Import(slope_obj);
      QVERIFY(floor && stairs && slope);
      for (Body* b : {floor, stairs, slope}) QVERIFY(a.Dynamics(b));
      QVERIFY(a.Method(stairs, DT_MESH));
      QVERIFY(a.Method(slope, DT_CONVEX_HULL));
      for (Body* b : {floor, stairs, slope}) QVERIFY(a.TypeRigid(b, kItemMass, "1000000"));
      QVERIFY(a.TypeRigid(slope, kItemFriction, "0.3"));
      Body* crate = a.Import(crate_obj);
      Body* crate2 = a.Import(crate_obj);
      Body* tile = a.Import(tile_obj);
      QVERIFY(crate && crate2 && tile);
      QVERIFY(a.Place(crate, Vector(0.15f, 1.6f, 0), Vector(15, 0, 0)));
      QVERIFY(a.Place(crate2, Vector(-1.8f, 1.5f, 0), Vector()));
      QVERIFY(a.Place(tile, Vector(0.75f, 1.2f, 0), Vector(0, 0, 10)));
      for (Body* b : {crate, crate2, tile}) QVERIFY(a.Dynamics(b));
      QVERIFY(a.Method(tile, DT_PLANE));
      QVERIFY(a.TypeRigid(crate2, kItemFriction, "0.3"));
      for (Body* b : {floor, stairs, slope}) QCOMPARE(b->mass, 1000000.0f);
      QCOMPARE(slope->object_friction, 0.3f);
      QCOMPARE(crate2->object_friction, 0.3f);
      QVERIFY(a.GravityOn({crate, crate2, tile}));
      a.SaveForTheFarm(kFrames, desk, batch);

      const Vector start = tile->cg;
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      // The tile came down onto the stairs.
      QVERIFY2(tile->cg.y < start.y - 0.2f, qPrintable(QString::number(tile->cg.y)));
      session = RunWritten(desk);
      if (!made_new) return;

      // Back to frame 29 by a click on the timeline, saved there (Ctrl+S),
      // and run on from there (the frames after it overwritten: Yes).
      cv::desktop::Timeline* ruler = w.timeline();
      const int x = cv::TimelineX(kMiddle, ruler->width(), maxframes);
      QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(x + 1, ruler->height() / 2));
      QTRY_COMPARE(frame, kMiddle);
      QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
      QTRY_VERIFY(!cv::SceneModified());
      QVERIFY(QDir().mkpath(middle));
      QVERIFY(QFile::copy(desk + "/scene.cvn", middle + "/scene.cvn"));
      AnswerNextMessageBox(QMessageBox::Yes);
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      went_on = FileBytes(desk + "/objects/dynamics.sd");
    }) != -1);
    FarmRun(batch + "/scene.cvn");
    const Files farm = RunWritten(batch);
    QVERIFY(std::any_of(farm.begin(), farm.end(), [](const auto& f) { return f.first == "objects/dynamics.sd"; }));
    QVERIFY2(Differing(session, farm).isEmpty(), qPrintable(Differing(session, farm)));
    if (!made_new) return;
    FarmRun(middle + "/scene.cvn");
    const std::vector<char> farm_went_on = FileBytes(middle + "/objects/dynamics.sd");
    QStringList differ;
    for (int f = kMiddle + 1; f <= kFrames; ++f)
      if (CachedFrame(went_on, f).empty() || CachedFrame(went_on, f) != CachedFrame(farm_went_on, f))
        differ << QString::number(f);
    QVERIFY2(differ.isEmpty(), qPrintable("frames differing after the save at frame 29: " + differ.join(" ")));
  }

  // A crate falling onto a floor beside a Circle emitter's stream, run to
  // frame 12 and gone back to frame 0 with |<, saved there with Ctrl+S (the
  // scene stays as its file), then >| back to frame 12 and Start: the run
  // goes on as it went, so the window's frames 0 to 24 are the farm's run
  // of the scene saved before the first run; the file saved at frame 0
  // runs on the farm as that first run did, and so does the window's run
  // from frame 0 after a second |< and Ctrl+S.
  void RewoundSavedAndGoneBackGoesOnAsItsFile() {
    constexpr int kFrames = 24, kStop = 12;
    QTemporaryDir dir;
    const QString desk = dir.path() + "/desk", batch = dir.path() + "/batch", zero = dir.path() + "/zero";
    QVERIFY(QDir().mkpath(desk));
    const QString floor_obj = WriteFile(dir.path() + "/floor.obj", BoxesObj({{Vector(0, -0.1f, 0), Vector(4, 0.2f, 4)}}));
    const QString crate_obj = WriteFile(dir.path() + "/crate.obj", BoxesObj({{Vector(), Vector(0.35f, 0.35f, 0.35f)}}));
    QVERIFY(!floor_obj.isEmpty() && !crate_obj.isEmpty());
    Files session, again;
    ++programs_run_;
    QVERIFY(RunProgram({}, [&](MainWindow& w) {
      NewFromTheMenu(w);
      ChooseClass(w, NodePanel::kFluidsTab, "Circle");
      Nodo* circle = nullptr;
      for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) circle = it.current;
      QVERIFY(circle);
      Artist a(w);
      Body* floor = a.Import(floor_obj);
      Body* crate = a.Import(crate_obj);
      QVERIFY(floor && crate);
      QVERIFY(a.Place(crate, Vector(0.8f, 0.6f, 0), Vector(15, 0, 0)));
      for (Body* b : {floor, crate}) QVERIFY(a.Dynamics(b));
      QVERIFY(a.TypeRigid(floor, kItemMass, "1000000"));
      QVERIFY(a.GravityOn({crate, circle}));
      a.SaveForTheFarm(kFrames, desk, batch);

      cv::desktop::ControlBar* bar = w.control_bar();
      a.FrameEnd(kStop);
      RunFramesUntilStopped(w, kStop);
      QCOMPARE(frame, kStop);
      bar->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      a.FrameEnd(kFrames);
      QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
      QTRY_VERIFY(!cv::SceneModified());
      QVERIFY(QDir().mkpath(zero));
      QVERIFY(QFile::copy(desk + "/scene.cvn", zero + "/scene.cvn"));
      // Nothing the save did is an edit the next save would find.
      QTest::qWait(50);
      QVERIFY(!cv::SceneModified());
      bar->frame_button(cv::kLastFrameButton)->click();
      QTRY_COMPARE(frame, kStop);
      QVERIFY(!cv::SceneModified());
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      session = RunWritten(desk);

      // From frame 0 again, after |< and Ctrl+S: the first run again.
      bar->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
      QTRY_VERIFY(!cv::SceneModified());
      AnswerNextMessageBox(QMessageBox::Yes);
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      again = RunWritten(desk);
    }) != -1);
    FarmRun(batch + "/scene.cvn");
    const Files farm = RunWritten(batch);
    QVERIFY(std::any_of(farm.begin(), farm.end(), [](const auto& f) { return f.first == "objects/dynamics.sd"; }));
    QVERIFY(std::any_of(farm.begin(), farm.end(), [](const auto& f) { return f.first.startsWith("particles/"); }));
    QVERIFY2(Differing(session, farm).isEmpty(), qPrintable("|<, Ctrl+S, >|, Start: " + Differing(session, farm)));
    QVERIFY2(Differing(again, farm).isEmpty(), qPrintable("|<, Ctrl+S, Start: " + Differing(again, farm)));
    FarmRun(zero + "/scene.cvn");
    const Files from_zero = RunWritten(zero);
    QVERIFY2(Differing(from_zero, farm).isEmpty(), qPrintable("saved at frame 0: " + Differing(from_zero, farm)));
  }

  // A crate turned and set floating on a wave surface the same way: the
  // window's dynamics and wave caches are the farm's.
  void FloatingCrateBuiltOnThePagesRunsAsItsFile() {
    constexpr int kFrames = 30;
    QTemporaryDir dir;
    const QString desk = dir.path() + "/desk", batch = dir.path() + "/batch";
    QVERIFY(QDir().mkpath(desk));
    const QString crate_obj = WriteFile(dir.path() + "/crate.obj", BoxesObj({{Vector(), Vector(0.4f, 0.4f, 0.4f)}}));
    QVERIFY(!crate_obj.isEmpty());
    Files session;
    ++programs_run_;
    QVERIFY(RunProgram({}, [&](MainWindow& w) {
      NewFromTheMenu(w);
      ChooseClass(w, NodePanel::kFluidsTab, "SF_Surface");
      Artist a(w);
      Body* crate = a.Import(crate_obj);
      QVERIFY(crate);
      QVERIFY(a.Place(crate, Vector(0.3f, 0.25f, -0.2f), Vector(15, 0, 10)));
      QVERIFY(a.Dynamics(crate));
      QVERIFY(a.Floats(crate));
      QVERIFY(a.TypeRigid(crate, kItemMass, "32"));
      QVERIFY(a.GravityOn({crate}));
      a.SaveForTheFarm(kFrames, desk, batch);
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      session = RunWritten(desk);
    }) != -1);
    FarmRun(batch + "/scene.cvn");
    const Files farm = RunWritten(batch);
    QStringList kinds;
    for (const auto& [name, bytes] : farm) kinds << name;
    QVERIFY2(kinds.join(" ").contains("dynamics.sd"), qPrintable(kinds.join(" ")));
    QVERIFY2(Differing(session, farm).isEmpty(), qPrintable(Differing(session, farm)));
  }

  // A crate made a rigid body and linked ("Link to" on the Node section) to
  // a still box moved and turned there, run; the box deleted at the run's
  // end, |<: the crate stands where it started, a turn typed (and typed
  // back) leaves it there, and the scene saved then (Ctrl+S) runs on the farm as
  // Start runs it in the window, the crate falling as it first fell.
  void ACrateWhoseParentIsDeletedAtARunsEndRunsFromWhereItStarted() {
    constexpr int kFrames = 4;
    QTemporaryDir dir;
    const QString desk = dir.path() + "/desk", batch = dir.path() + "/batch";
    QVERIFY(QDir().mkpath(desk));
    const QString floor_obj = WriteFile(dir.path() + "/floor.obj", BoxesObj({{Vector(0, -0.1f, 0), Vector(4, 0.2f, 4)}}));
    const QString box_obj = WriteFile(dir.path() + "/box.obj", BoxesObj({{Vector(0, 3, 0), Vector(0.5f, 0.5f, 0.5f)}}));
    const QString crate_obj = WriteFile(dir.path() + "/crate.obj", BoxesObj({{Vector(), Vector(0.35f, 0.35f, 0.35f)}}));
    QVERIFY(!floor_obj.isEmpty() && !box_obj.isEmpty() && !crate_obj.isEmpty());
    Files session;
    Vector start, first_end;
    ++programs_run_;
    QVERIFY(RunProgram({}, [&](MainWindow& w) {
      NewFromTheMenu(w);
      Artist a(w);
      Body* floor = a.Import(floor_obj);
      Body* parent = a.Import(box_obj);
      Body* crate = a.Import(crate_obj);
      QVERIFY(floor && parent && crate);
      QVERIFY(a.Place(parent, Vector(1, 0, 0), Vector(0, 0, 30)));
      QVERIFY(a.Place(crate, Vector(0.3f, 1.0f, 0.1f), Vector()));
      for (Body* b : {floor, crate}) QVERIFY(a.Dynamics(b));
      QVERIFY(a.TypeRigid(floor, kItemMass, "1000000"));
      QVERIFY(a.GravityOn({crate}));
      QVERIFY(a.Pick(crate));
      ParamPanel* node = OpenObjectNodeSection(w);
      QVERIFY(node);
      OnNextModal<cv::desktop::SelectNodeDialog>([](cv::desktop::SelectNodeDialog* d) {
        const auto rows = d->list()->findItems("box", Qt::MatchStartsWith);
        QVERIFY(!rows.isEmpty());
        d->list()->setCurrentItem(rows.first());
        d->findChild<QPushButton*>("select_ok")->click();
      });
      QTest::mouseClick(node, Qt::LeftButton, {}, node->ValueRect(node->block()->FindItem(cv::kItemLinkTo)).center());
      QCOMPARE(crate->link, static_cast<Nodo*>(parent));
      start = crate->world.GetTranslation();
      a.SaveForTheFarm(kFrames, desk, "");
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      first_end = crate->world.GetTranslation();

      QVERIFY(a.Pick(parent));
      Command(w, cv::kCmdDelete)->trigger();
      QTRY_VERIFY(!cv::NodeInScene(parent));
      QCOMPARE(crate->link, static_cast<Nodo*>(nullptr));
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      auto off = [&](Vector want) {
        const Vector d = crate->world.GetTranslation() - want;
        return QString("(%1, %2, %3)").arg(d.x).arg(d.y).arg(d.z);
      };
      QVERIFY2((crate->world.GetTranslation() - start).Modulo() < 1e-4f, qPrintable("at |< off by " + off(start)));
      QVERIFY(a.Pick(crate));
      node = OpenObjectNodeSection(w);
      QVERIFY(node);
      const float turn = crate->rotation.z;
      for (const float typed : {turn + 5.0f, turn}) {
        TypeInto(node, cv::kTransformItemIds[5], qPrintable(QString::number(typed)));
        QCOMPARE(crate->rotation.z, typed);
        QVERIFY2((crate->world.GetTranslation() - start).Modulo() < 1e-4f,
                 qPrintable("a turn typed moved it by " + off(start)));
      }
      // Save comes back to the menu once the window hears the run ended.
      QTRY_VERIFY(Command(w, cv::kCmdSaveProject)->isEnabled());
      QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
      QTRY_VERIFY(!cv::SceneModified());
      QVERIFY(QDir().mkpath(batch));
      QVERIFY(QFile::copy(desk + "/scene.cvn", batch + "/scene.cvn"));
      AnswerNextMessageBox(QMessageBox::Yes);
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      QVERIFY2((crate->world.GetTranslation() - first_end).Modulo() < 1e-4f,
               qPrintable("fell off the first run by " + off(first_end)));
      session = RunWritten(desk);
    }) != -1);
    FarmRun(batch + "/scene.cvn");
    const Files farm = RunWritten(batch);
    QVERIFY(std::any_of(farm.begin(), farm.end(), [](const auto& f) { return f.first == "objects/dynamics.sd"; }));
    QVERIFY2(Differing(session, farm).isEmpty(), qPrintable(Differing(session, farm)));
  }

  // A crate made a rigid body, run; at the run's last frame the Node
  // section's "Link to" chooser is closed with Escape: |<, Ctrl+S and Start
  // fall as the first run fell, and the farm runs the file as the window.
  void ACrateWhoseLinkToIsCancelledAtARunsEndRunsFromWhereItStarted() {
    constexpr int kFrames = 4;
    QTemporaryDir dir;
    const QString desk = dir.path() + "/desk", batch = dir.path() + "/batch";
    QVERIFY(QDir().mkpath(desk));
    const QString floor_obj = WriteFile(dir.path() + "/floor.obj", BoxesObj({{Vector(0, -0.1f, 0), Vector(4, 0.2f, 4)}}));
    const QString crate_obj = WriteFile(dir.path() + "/crate.obj", BoxesObj({{Vector(), Vector(0.35f, 0.35f, 0.35f)}}));
    QVERIFY(!floor_obj.isEmpty() && !crate_obj.isEmpty());
    Files session;
    ++programs_run_;
    QVERIFY(RunProgram({}, [&](MainWindow& w) {
      NewFromTheMenu(w);
      Artist a(w);
      Body* floor = a.Import(floor_obj);
      Body* crate = a.Import(crate_obj);
      QVERIFY(floor && crate);
      QVERIFY(a.Place(crate, Vector(0.3f, 1.0f, 0.1f), Vector()));
      for (Body* b : {floor, crate}) QVERIFY(a.Dynamics(b));
      QVERIFY(a.TypeRigid(floor, kItemMass, "1000000"));
      QVERIFY(a.GravityOn({crate}));
      const Vector start = crate->world.GetTranslation();
      a.SaveForTheFarm(kFrames, desk, "");
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      const Vector first_end = crate->world.GetTranslation();
      QVERIFY(first_end.y < start.y - 0.01f);

      QVERIFY(a.Pick(crate));
      ParamPanel* node = OpenObjectNodeSection(w);
      QVERIFY(node);
      OnNextModal<cv::desktop::SelectNodeDialog>([](cv::desktop::SelectNodeDialog* d) {
        QTest::keyClick(d, Qt::Key_Escape);
      });
      QTest::mouseClick(node, Qt::LeftButton, {}, node->ValueRect(node->block()->FindItem(cv::kItemLinkTo)).center());
      QCOMPARE(crate->link, static_cast<Nodo*>(nullptr));
      w.control_bar()->frame_button(cv::kFirstFrameButton)->click();
      QTRY_COMPARE(frame, 0);
      auto off = [&](Vector want) {
        const Vector d = crate->world.GetTranslation() - want;
        return QString("(%1, %2, %3)").arg(d.x).arg(d.y).arg(d.z);
      };
      QVERIFY2((crate->world.GetTranslation() - start).Modulo() < 1e-4f, qPrintable("at |< off by " + off(start)));
      QTRY_VERIFY(Command(w, cv::kCmdSaveProject)->isEnabled());
      QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
      QTRY_VERIFY(!cv::SceneModified());
      QVERIFY(QDir().mkpath(batch));
      QVERIFY(QFile::copy(desk + "/scene.cvn", batch + "/scene.cvn"));
      AnswerNextMessageBox(QMessageBox::Yes);
      RunFramesUntilStopped(w, kFrames);
      QCOMPARE(frame, kFrames);
      QVERIFY2((crate->world.GetTranslation() - first_end).Modulo() < 1e-4f,
               qPrintable("fell off the first run by " + off(first_end)));
      session = RunWritten(desk);
    }) != -1);
    FarmRun(batch + "/scene.cvn");
    const Files farm = RunWritten(batch);
    QVERIFY2(Differing(session, farm).isEmpty(), qPrintable(Differing(session, farm)));
  }

 private:
  QTemporaryDir config_;
  int programs_run_ = 0;
};

QTEST_MAIN(HandBuiltTest)
#include "handbuilt_test.moc"
