// The panels as a user edits them: every kind of parameter item one undo
// step, a row's label switching the envelope editor, the link dialog of the
// node lists, Export Central left open while the scene changes, and the
// selected node of each kind. Driven through the real program on a virtual
// display.

#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "export_central_dialog.h"
#include "view_probe.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "objects/objects_panel.h"
#include "objects/body.h"
#include "program_driver.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/workspace.h"
#include "select_node_dialog.h"
#include "shell/export_central.h"
#include "shell/main_commands.h"

using cv::desktop::ExportCentralDialog;
using cv::desktop::MainWindow;
using cv::desktop::NodePanel;
using cv::desktop::ParamPanel;
using namespace cv_test;

namespace {

Creador* FirstEmitter() {
  Iterator it(NT_EMITTER);
  return it.IsDone() ? nullptr : static_cast<Creador*>(it.current);
}

void Undo(MainWindow& w) { Command(w, cv::kCmdUndo)->trigger(); }
void Redo(MainWindow& w) { Command(w, cv::kCmdRedo)->trigger(); }

// The parameter list of a page whose block holds item `id`, its section
// opened.
ParamPanel* SectionWith(MainWindow& w, int tab, const char* section, int id) {
  cv::desktop::NodePage* page = w.node_panel()->page(tab);
  cv::desktop::SectionStack* stack = page->sections();
  const int index = stack->Find(section);
  if (index < 0) return nullptr;
  if (!stack->expanded(index)) QTest::mouseClick(stack->header(index), Qt::LeftButton);
  ParamPanel* found = nullptr;
  (void)QTest::qWaitFor([&] {
    for (ParamPanel* panel : page->findChildren<ParamPanel*>())
      for (const auto& item : panel->block()->items)
        if (item->id == id && panel->isVisible()) found = panel;
    return found != nullptr;
  }, cv_test::kWaitMs);
  return found;
}
ParamPanel* ObjectSectionWith(MainWindow& w, const char* section, int id) {
  return SectionWith(w, NodePanel::kObjectsTab, section, id);
}

// A tiny uncompressed Targa picture of one colour (grey: an emission mask).
void WriteTarga(const QString& path, QColor colour = QColor(200, 200, 200)) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  const char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0};
  f.write(header, sizeof header);
  for (int i = 0; i < 4 * 2; ++i) {
    const char bgr[3] = {char(colour.blue()), char(colour.green()), char(colour.red())};
    f.write(bgr, sizeof bgr);
  }
}

// A square as the display geometry of a mesh not built yet, level, above
// the scene's water so that the top view sees it whole; returns a world
// point inside it, off its centre.
Vector ShowSquare(Malla& mesh) {
  Vector lo = FirstEmitter()->fluid->First()->position, hi = lo;
  for (Particula* p = FirstEmitter()->fluid->First(); p; p = p->next)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p->position[a]), hi[a] = std::max(hi[a], p->position[a]);
  const float y = hi.y + 0.1f;
  auto* v = static_cast<Vector*>(std::malloc(4 * sizeof(Vector)));
  v[0] = Vector(lo.x, y, lo.z), v[1] = Vector(hi.x, y, lo.z), v[2] = Vector(hi.x, y, hi.z), v[3] = Vector(lo.x, y, hi.z);
  auto* uvw = static_cast<Vector*>(std::malloc(4 * sizeof(Vector)));
  for (int i = 0; i < 4; ++i) uvw[i] = Vector(i == 1 || i == 2 ? 1.0f : 0.0f, 0.0f, i >= 2 ? 1.0f : 0.0f);
  auto* faces = static_cast<MeshTriangle*>(std::malloc(2 * sizeof(MeshTriangle)));
  faces[0] = {{0, 2, 1}}, faces[1] = {{0, 3, 2}};
  auto* normals = static_cast<Vector*>(std::malloc(2 * sizeof(Vector)));
  normals[0] = normals[1] = Vector(0, 1, 0);
  std::lock_guard<std::mutex> hold(mesh.display_lock);
  mesh.display_vertices = v;
  mesh.display_uvw = uvw;
  mesh.display_faces = faces;
  mesh.display_face_normals = normals;
  mesh.display_nv = 4;
  mesh.display_nf = 2;
  mesh.extra_byte = 3;  // drawn flat shaded, not as wires
  return Vector(lo.x + 0.3f * (hi.x - lo.x), y, lo.z + 0.3f * (hi.z - lo.z));
}

void ClickValue(ParamPanel* panel, int id) {
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->ValueRect(panel->block()->FindItem(id)).center());
}

void ClickLabel(ParamPanel* panel, int id) {
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->LabelRect(panel->block()->FindItem(id)).center());
}

// The row of Export Central that stands for `node` (-1 when none).
int RowOf(ExportCentralDialog* dialog, const Nodo* node) {
  const std::vector<cv::ExportRow> rows = cv::ExportRows();
  for (int k = 0; k < static_cast<int>(rows.size()) && k < dialog->list()->topLevelItemCount(); ++k)
    if (rows[k].node == node) return k;
  return -1;
}

int RowOfKind(ExportCentralDialog* dialog, cv::ExportRow::Kind kind) {
  const std::vector<cv::ExportRow> rows = cv::ExportRows();
  for (int k = 0; k < static_cast<int>(rows.size()) && k < dialog->list()->topLevelItemCount(); ++k)
    if (rows[k].kind == kind) return k;
  return -1;
}

// Renames a row's prefix in place, as the user does: the row selected, its
// name edited, Return.
void RenamePrefix(ExportCentralDialog* dialog, int row, const char* text) {
  QTreeWidget* list = dialog->list();
  QTreeWidgetItem* item = list->topLevelItem(row);
  list->clearSelection();
  item->setSelected(true);
  list->setCurrentItem(item, 1);
  list->editItem(item, 1);
  QLineEdit* editor = nullptr;
  QVERIFY(QTest::qWaitFor([&] { return (editor = list->findChild<QLineEdit*>()) && editor->isVisible(); }, cv_test::kWaitMs));
  editor->selectAll();
  QTest::keyClicks(editor, text);
  const QPointer<QLineEdit> open = editor;
  QTest::keyClick(editor, Qt::Key_Return);
  // The view takes the text once the event loop turns.
  QTRY_VERIFY(!open || !open->isVisible());
  QTest::qWait(20);
}

}  // namespace

class PanelsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseTestSettings(config_); }

  // Every edit of an item (a number, a yes/no, a colour, a choice) is one
  // undo step that Ctrl+Z reverts exactly and Ctrl+Y makes again; undoing
  // the last edit never reaches an older one.
  void EveryItemKindIsOneUndoStep() {
    RunOnScene([](MainWindow& w) {
      auto* tank = static_cast<Body*>(GetNode("Tank"));
      QVERIFY(tank);
      ClickNode(w.node_panel(), tank);
      QTRY_COMPARE(selnodo, static_cast<Nodo*>(tank));
      ParamPanel* node = OpenObjectNodeSection(w);
      QVERIFY(node);

      const float x0 = tank->position.x;
      TypeInto(node, cv::kTransformItemIds[0], "2.5");
      QCOMPARE(tank->position.x, 2.5f);

      Undo(w);
      QCOMPARE(tank->position.x, x0);
      Redo(w);
      QCOMPARE(tank->position.x, 2.5f);

      const Vector colour0 = tank->color;
      OnNextModal<QColorDialog>([](QColorDialog* d) {
        d->setCurrentColor(QColor(255, 0, 0));
        d->accept();
      });
      ClickValue(node, cv::kItemColor);
      QCOMPARE(tank->color, Vector(1, 0, 0));
      // A colour chooser cancelled is no edit.
      OnNextModal<QColorDialog>([](QColorDialog* d) { d->reject(); });
      ClickValue(node, cv::kItemColor);
      Undo(w);
      QCOMPARE(tank->color, colour0);
      Redo(w);
      QCOMPARE(tank->color, Vector(1, 0, 0));

      ParamPanel* interaction = ObjectSectionWith(w, "Particle interaction", 239);
      QVERIFY(interaction);
      const int32_t side0 = tank->collision_side;
      ClickValue(interaction, 239);
      auto* choices = interaction->findChild<QComboBox*>("param_choices");
      QVERIFY(choices && choices->isVisible());
      const int entry = side0 == 2 ? 1 : 2;
      choices->setCurrentIndex(entry);
      emit choices->activated(entry);
      QCOMPARE(tank->collision_side, entry);

      // A yes/no toggled after it: Ctrl+Z takes back the toggle only.
      const auto thin0 = tank->thin_face_test;
      ClickValue(interaction, 5099);
      QVERIFY(tank->thin_face_test != thin0);
      Undo(w);
      QCOMPARE(tank->thin_face_test, thin0);
      QCOMPARE(tank->collision_side, entry);
      Redo(w);
      QVERIFY(tank->thin_face_test != thin0);
      Undo(w);
      Undo(w);
      QCOMPARE(tank->collision_side, side0);
      Redo(w);
      QCOMPARE(tank->collision_side, entry);
      SaveScreenshot(*w.node_panel(), "object_pages");
    });
  }

  // A file picked in a parameter list is one undo step as well: Ctrl+Z
  // gives the file before back (none at first), Ctrl+Y the one picked.
  void FilePickerIsOneUndoStep() {
    QTemporaryDir images;
    const QString first = images.path() + "/first0001.tga", second = images.path() + "/second0001.tga";
    WriteTarga(first);
    WriteTarga(second);
    RunOnScene([&](MainWindow& w) {
      cv_test::ChooseClass(w, NodePanel::kFluidsTab, "Bitmap");
      constexpr int kMask = 103;
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kFluidsTab);
      ParamPanel* panel = SectionWith(w, NodePanel::kFluidsTab, "Emitter", kMask);
      SaveScreenshot(*w.node_panel(), "bitmap_emitter_page");
      QVERIFY(panel);
      auto shown = [panel] { return QString::fromStdString(panel->block()->ValueText(panel->block()->FindItem(kMask))); };
      QCOMPARE(shown(), QString("-"));
      cv_test::AnswerNextFileDialog(first);
      ClickValue(panel, kMask);
      QCOMPARE(shown(), first);
      cv_test::AnswerNextFileDialog(second);
      ClickValue(panel, kMask);
      QCOMPARE(shown(), second);
      // A dialog cancelled is no edit.
      cv_test::AnswerNextFileDialog({});
      ClickValue(panel, kMask);
      Undo(w);
      QCOMPARE(shown(), first);
      Undo(w);
      QCOMPARE(shown(), QString("-"));
      Redo(w);
      QCOMPARE(shown(), first);
      Redo(w);
      QCOMPARE(shown(), second);
    });
  }

  // Loading a mesh's texture is one undo step: Ctrl+Z gives the texture
  // before back (none at first: the views draw the mesh untextured again),
  // Ctrl+Y the one loaded; a cancelled dialog records nothing.
  void MeshTextureIsOneUndoStep() {
    QTemporaryDir images;
    const QString red = images.path() + "/red.tga", green = images.path() + "/green.tga";
    WriteTarga(red, Qt::red);
    WriteTarga(green, Qt::green);
    RunOnScene([&](MainWindow& w) {
      auto* mesh = static_cast<Malla*>(GetNode("DamMesh"));
      QVERIFY(mesh && !mesh->texture_path[0] && !mesh->display_vertices);
      cv::viewport::ViewportArea& area = *w.viewports();
      cv::viewport::ViewportWindow* top = nullptr;
      for (int i = 0; i < 4; ++i)
        if (area.view(i)->view().camera->kind == VK_TOP) top = area.view(i);
      QVERIFY(top);
      const QPoint at = WherePut(*top, ShowSquare(*mesh));
      auto drawn = [&] {
        ForceGLView();
        const QImage image = WaitDrawn(area) ? Capture(*top) : QImage();
        return image.rect().contains(at) ? QColor(image.pixel(at)) : QColor();
      };
      auto red_only = [](QColor c) { return c.isValid() && c.red() > 40 && c.green() < 8 && c.blue() < 8; };
      auto green_only = [](QColor c) { return c.isValid() && c.green() > 40 && c.red() < 8 && c.blue() < 8; };

      constexpr int kLoadTexture = 1482;
      cv::SelectMeshTreeRow(mesh);
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kMeshesTab);
      ParamPanel* panel = SectionWith(w, NodePanel::kMeshesTab, "Texture", kLoadTexture);
      QVERIFY(panel);
      auto shown = [panel] {
        return QString::fromStdString(panel->block()->ValueText(panel->block()->FindItem(kLoadTexture)));
      };
      const QColor plain = drawn();
      QVERIFY(plain.isValid() && !red_only(plain) && !green_only(plain));

      AnswerNextFileDialog(red);
      ClickValue(panel, kLoadTexture);
      QCOMPARE(shown(), red);
      QVERIFY(red_only(drawn()));
      AnswerNextFileDialog(green);
      ClickValue(panel, kLoadTexture);
      QCOMPARE(shown(), green);
      QVERIFY(green_only(drawn()));
      SaveWindowPicture(w, "mesh_textured");
      AnswerNextFileDialog({});
      ClickValue(panel, kLoadTexture);
      QCOMPARE(shown(), green);

      Undo(w);
      QCOMPARE(shown(), red);
      QVERIFY(red_only(drawn()));
      Undo(w);
      QCOMPARE(QString(mesh->texture_path), QString());
      QCOMPARE(mesh->texture_name, 0u);
      QCOMPARE(drawn(), plain);
      SaveWindowPicture(w, "mesh_texture_undone");
      Redo(w);
      QCOMPARE(shown(), red);
      QVERIFY(red_only(drawn()));
      Redo(w);
      QCOMPARE(shown(), green);
      QVERIFY(green_only(drawn()));
    });
  }

  // The audio daemon's "WAV file" is one undo step too. A file that cannot
  // be read leaves the sound as it was and records nothing.
  void AudioFileIsOneUndoStep() {
    QTemporaryDir sounds;
    const QString first = sounds.path() + "/first.wav", second = sounds.path() + "/second.wav";
    const QString stereo = sounds.path() + "/stereo.wav";
    WriteWave(first, 100);
    WriteWave(second, 300);
    WriteWave(stereo, 10);
    {
      QFile f(stereo);  // the channel count made 2
      QVERIFY(f.open(QIODevice::ReadWrite));
      f.seek(22);
      f.putChar(2);
    }
    RunOnScene([&](MainWindow& w) {
      ChooseClass(w, NodePanel::kDaemonsTab, "Audio");
      constexpr int kFile = 1014, kThreshold = 1016;
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kDaemonsTab);
      ParamPanel* panel = SectionWith(w, NodePanel::kDaemonsTab, "Daemon", kFile);
      QVERIFY(panel);
      ParamBlock* block = panel->block();
      auto shown = [block] { return QString::fromStdString(block->ValueText(block->FindItem(kFile))); };
      auto loaded = [block] { return block->Item(block->FindItem(kThreshold))->enabled; };
      QCOMPARE(shown(), QString("-"));
      QVERIFY(!loaded());

      AnswerNextFileDialog(first);
      ClickValue(panel, kFile);
      QCOMPARE(shown(), first);
      QVERIFY(loaded());
      AnswerNextFileDialog(second);
      ClickValue(panel, kFile);
      QCOMPARE(shown(), second);
      QString refused;
      AnswerNextFileDialog(stereo);
      AnswerNextMessageBox(QMessageBox::Ok, &refused);
      ClickValue(panel, kFile);
      QVERIFY2(refused.contains("Stereo"), qPrintable(refused));
      QCOMPARE(shown(), second);
      AnswerNextFileDialog({});
      ClickValue(panel, kFile);
      SaveScreenshot(*w.node_panel(), "audio_daemon_page");

      Undo(w);
      QCOMPARE(shown(), first);
      Undo(w);
      QCOMPARE(shown(), QString("-"));
      QVERIFY(!loaded());
      Redo(w);
      QCOMPARE(shown(), first);
      QVERIFY(loaded());
      Redo(w);
      QCOMPARE(shown(), second);
    });
  }

  // A click on an animated row's label switches the open envelope editor to
  // that row's curve.
  void RowLabelSwitchesTheEnvelopeEditor() {
    RunOnScene([](MainWindow& w) {
      auto* tank = static_cast<Body*>(GetNode("Tank"));
      ClickNode(w.node_panel(), tank);
      ParamPanel* node = OpenObjectNodeSection(w);
      QVERIFY(node);
      ANIFloat* x = FindANI(&tank->position.x);
      ANIFloat* y = FindANI(&tank->position.y);
      QVERIFY(x && y);
      for (int id : {cv::kTransformItemIds[0], cv::kTransformItemIds[1]}) {
        const QPoint at = node->LabelRect(node->block()->FindItem(id)).center();
        QTest::mouseDClick(node, Qt::LeftButton, {}, at);
        // A curve left as it was made is dropped when the editor moves on.
        QTRY_VERIFY(FindANI(&tank->position.x)->envelope);
        x->envelope->Last()->value += 1.0f;
      }
      QTRY_COMPARE(cv::EnvEditor().channel, y);
      ClickLabel(node, cv::kTransformItemIds[0]);
      QTRY_COMPARE(cv::EnvEditor().channel, x);
    });
  }

  // The link dialog of the node lists changes links only on OK, and only
  // those the user changed: Cancel keeps every link; with several nodes
  // selected, a link only some of them have stays.
  void LinkDialogChangesOnlyWhatTheUserChanged() {
    RunOnScene([](MainWindow& w) {
      Nodo* tank = GetNode("Tank");
      Nodo* pillar = GetNode("Pillar");
      Nodo* gravity = GetNode("Gravity");
      Nodo* dam = FirstEmitter();
      QVERIFY(tank && pillar && gravity && dam);
      tank->AddRefNode(gravity);
      pillar->DelRefNode(gravity);
      const int dam_links = dam->GetNumberOfRefNodes();
      QVERIFY(dam_links >= 3);

      ClickNode(w.node_panel(), dam);
      OnNextModal<QDialog>([](QDialog* d) { d->reject(); });
      w.node_panel()->list_of_kind(NT_EMITTER)->EditLinks();
      QCOMPARE(dam->GetNumberOfRefNodes(), dam_links);

      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kObjectsTab);
      ClickNode(w.node_panel(), tank);
      OnNextModal<QDialog>([](QDialog* d) { d->reject(); });
      w.node_panel()->list_of_kind(NT_OBJECT)->EditLinks();
      QVERIFY(tank->GetRefNodeIndex(gravity) >= 0);

      ClickNode(w.node_panel(), pillar, Qt::ControlModifier);
      QCOMPARE(GetNumberOfSelected(), 2);
      OnNextModal<QDialog>([](QDialog* d) { d->accept(); });
      w.node_panel()->list_of_kind(NT_OBJECT)->EditLinks();
      QVERIFY2(tank->GetRefNodeIndex(gravity) >= 0, "a link only one selected object had stays");
      QVERIFY(pillar->GetRefNodeIndex(gravity) < 0);
    });
  }

  // Export Central is modeless: the program goes on while it is open, and
  // its rows follow the nodes deleted and renamed meanwhile. A prefix renamed
  // in its list names the files written next. While a run goes it changes
  // nothing.
  void ExportCentralStaysOpenWhileTheSceneChanges() {
    RunOnScene([](MainWindow& w) {
      Command(w, 5429)->trigger();
      ExportCentralDialog* dialog = w.export_central();
      QVERIFY(dialog);
      QTRY_VERIFY(dialog->isVisible());
      QVERIFY(!dialog->isModal());
      QVERIFY(!QApplication::activeModalWidget());

      auto* mesh = static_cast<Malla*>(GetNode("DamMesh"));
      Creador* dam = FirstEmitter();
      QVERIFY(mesh && dam && dam->fluid);
      QVERIFY(RowOf(dialog, mesh) >= 0);
      const int rows = dialog->list()->topLevelItemCount();

      // The emitter renamed: its row shows the new name (it has no prefix).
      dam->fluid->file_prefix[0] = '\0';
      QVERIFY(cv::RenameNode(dam, "Flood"));
      QTRY_COMPARE(dialog->list()->topLevelItem(RowOf(dialog, dam))->text(1), QString("Flood"));

      // The mesh deleted from the main window: its row goes.
      ClearSelection();
      mesh->AddToSelection(false);
      selnodo = mesh;
      w.RunCommand(cv::kCmdDelete);
      QTRY_COMPARE(dialog->list()->topLevelItemCount(), rows - 1);
      for (const cv::ExportRow& row : cv::ExportRows()) QVERIFY(row.kind != cv::ExportRow::kMesh);

      // Prefixes renamed in place: the emitter's names its particle files,
      // the dynamics row's the dynamics file.
      RenamePrefix(dialog, RowOf(dialog, dam), "splash");
      QTRY_COMPARE(QString(dam->fluid->file_prefix), QString("splash"));
      const std::string next = cv::ParticleFilePath(*dam->fluid, scene_dir, 7, ".bin", false);
      QVERIFY2(next.ends_with("/particles/splash00007.bin"), next.c_str());
      QTRY_COMPARE(dialog->list()->topLevelItem(RowOf(dialog, dam))->text(1), QString("splash"));
      RenamePrefix(dialog, RowOfKind(dialog, cv::ExportRow::kDynamics), "rigid");
      QTRY_COMPARE(QString(dynamics_cache_name), QString("rigid"));
      // An empty prefix is refused.
      RenamePrefix(dialog, RowOf(dialog, dam), "");
      QCOMPARE(QString(dam->fluid->file_prefix), QString("splash"));
      std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "%s", "dynamics");

      // While a run goes the buttons change nothing.
      dialog->findChild<QPushButton*>("export_none")->click();
      QVERIFY(!dam->fluid->out_binary);
      sim_active = true;
      dialog->findChild<QPushButton*>("export_all")->click();
      sim_active = false;
      QVERIFY(!dam->fluid->out_binary);
      QCOMPARE(dialog->list()->topLevelItem(RowOf(dialog, dam))->checkState(0), Qt::Unchecked);
      dialog->findChild<QPushButton*>("export_all")->click();
      QVERIFY(dam->fluid->out_binary);
      SaveScreenshot(*dialog, "export_central_modeless");

      // CLOSE hides it; the menu shows the same window again.
      dialog->findChild<QPushButton*>("export_close")->click();
      QVERIFY(!dialog->isVisible());
      Command(w, 5429)->trigger();
      QCOMPARE(w.export_central(), dialog);
      QTRY_VERIFY(dialog->isVisible());
    });
  }

  // The selected node of each kind is the one its panel works on: an
  // imported object becomes the objects panel's current object, the mesh
  // chosen in the meshes panel the selected mesh; the scene file keeps both.
  void SelectedNodeOfEachKind() {
    RunOnScene([](MainWindow& w) {
      auto* mesh = static_cast<Malla*>(GetNode("DamMesh"));
      QVERIFY(mesh);
      const QString obj = QFileInfo(CV_EXAMPLE_SCENE).absolutePath() + "/objects/tank.obj";
      QVERIFY(QFile::exists(obj));
      w.node_panel()->tabs()->setCurrentIndex(NodePanel::kDaemonsTab);
      AnswerNextFileDialog(obj);
      QVERIFY(ImportObjectCommand());
      Nodo* imported = nullptr;
      for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) imported = it.current;
      QVERIFY(imported && imported != GetNode("Tank") && imported != GetNode("Pillar"));
      const std::string imported_name = imported->name;
      QCOMPARE(cv::SelectedOfKind(NT_OBJECT), imported);
      QTRY_COMPARE(w.node_panel()->tabs()->currentIndex(), int(NodePanel::kObjectsTab));

      cv::SelectMeshTreeRow(mesh);
      QCOMPARE(cv::SelectedOfKind(NT_MESH), static_cast<Nodo*>(mesh));
      const QString scene = QString::fromUtf8(scene_dir) + "/kinds.cvn";
      QVERIFY(SaveWorkspace(scene.toUtf8().constData()));
      AnswerNextMessageBox(QMessageBox::Discard);  // "Save them?": the import modified the scene
      QVERIFY(cv::OpenScenePath(scene.toUtf8().constData(), false));
      Nodo* object = cv::SelectedOfKind(NT_OBJECT);
      QVERIFY(object && object->name == imported_name);
      Nodo* selected_mesh = cv::SelectedOfKind(NT_MESH);
      QVERIFY(selected_mesh && std::strcmp(selected_mesh->name, "DamMesh") == 0);
      QTRY_COMPARE(static_cast<Nodo*>(cv::MeshPanel().mesh), selected_mesh);
    });
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(PanelsTest)
#include "panels_test.moc"
