// Picking, selection and manipulator drags in an offscreen top view (no
// display): selection names are node table places and particle ids, never
// addresses.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "fluid/fluido.h"
#include "objects/tests/objects_test_util.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "offscreen_view.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "shell/main_commands.h"
#include "shell/undo.h"
#include "viewport/draw_view.h"
#include "viewport/manipulator.h"
#include "viewport/picking.h"

// Mesa's software driver keeps a block per context that ever drew in
// selection mode and does not free it when the context goes.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

using cv::viewport::test_view::OffscreenView;

// A daemon drawn as one point at its position.
class MarkerDaemon : public Daemon {
 public:
  int GetLinkTypes() override { return 0; }
  void Display(GLView* view) override {
    Daemon::Display(view);
    glPointSize(4.0f);
    glBegin(GL_POINTS);
    glVertex3f(position.x, position.y, position.z);
    glEnd();
  }
};

class PlainEmitter : public Creador {};

class Picking : public OffscreenView {
 protected:
  void SetUp() override {
    OffscreenView::SetUp();
    cv::viewport::InstallDrawHooks();
    transform_tool = cv::kToolSelect;
    cv::selection_locked = false;
  }
  void TearDown() override {
    ClearSelection();
    DeleteNodos(NT_ALL);
    transform_tool = cv::kToolSelect;
    cv::selection_locked = false;
    cv::flag_plane = 0;
    local_axes = false;
    cv::viewport::HoveredHandle() = 0;
    cv::Undo().ClearUndo();
    OffscreenView::TearDown();
  }
  static Nodo* Marker(float x, float z) {
    auto* d = new MarkerDaemon;
    d->AttachToList();
    d->position = Vector(x, 0.0f, z);
    d->UpdateStaticMatrix();
    return d;
  }
  // The mouse point (y down) over a world point of the top view.
  static int MouseX(float x) { return PixelOf(x); }
  static int MouseY(float z) { return kSize - PixelOf(z); }
  static std::vector<Nodo*> Selected() { return std::vector<Nodo*>(mulnodo, mulnodo + mulnodo_count); }
};

TEST_F(Picking, TheNodeOrParticleUnderAPixelIsFoundByName) {
  Nodo* a = Marker(-1.0f, -1.0f);
  Nodo* b = Marker(1.0f, 1.0f);
  auto* e = new PlainEmitter;
  e->AttachToList();
  e->fluid->CreaParticula(Vector(1.0f, 0.0f, -1.0f), Vector());
  struct Case {
    float x, z;
    Nodo* want;
  };
  for (const Case& c : {Case{-1, -1, a}, Case{1, 1, b}, Case{1, -1, e}, Case{-1, 1, nullptr}}) {
    Nodo* got = cv::viewport::PickAt(view_, MouseX(c.x), MouseY(c.z));
    EXPECT_EQ(got ? got->id : 0u, c.want ? c.want->id : 0u) << c.x << ", " << c.z;
  }
  EXPECT_EQ(selnodo, nullptr) << "asking changes nothing";

  // In perspective the node at the target lies under the centre pixel, the
  // one beside it off centre.
  camera_ = ViewCamera();
  camera_.kind = VK_PERSPECTIVE;
  camera_.target = Vector(1.0f, 0.0f, 1.0f);
  EXPECT_EQ(cv::viewport::PickAt(view_, kSize / 2, kSize / 2), b);
  EXPECT_EQ(cv::viewport::PickAt(view_, 2, 2), nullptr);
}

// The tooltip names the node under the cursor; over a selected emitter with
// the particle information on, it describes the particle there, leaving the
// emitter's own sub-element list alone.
TEST_F(Picking, TooltipDescribesTheNodeOrParticleUnderTheCursor) {
  Nodo* d = Marker(-1.0f, -1.0f);
  std::strcpy(d->name, "Pull");
  auto* e = new PlainEmitter;
  e->AttachToList();
  std::strcpy(e->name, "Jet");
  Particula* p = e->fluid->CreaParticula(Vector(1.0f, 0.0f, -1.0f), Vector(0.0f, 2.0f, 0.0f));
  p->density = 1000.0f;
  p->temperature = 300.0f;
  const int ex = MouseX(1.0f), ey = MouseY(-1.0f);
  EXPECT_EQ(cv::viewport::TooltipText(view_, MouseX(-1.0f), MouseY(-1.0f), true), "Pull");
  EXPECT_EQ(cv::viewport::TooltipText(view_, MouseX(-1.0f), MouseY(1.0f), true), "");
  EXPECT_EQ(cv::viewport::TooltipText(view_, ex, ey, true), "Jet") << "not selected";
  e->AddToSelection(false);
  EXPECT_EQ(cv::viewport::TooltipText(view_, ex, ey, false), "Jet") << "particle information off";
  char want[512];
  std::snprintf(want, sizeof want,
                "Jet:\r\nID:%d\r\nd=%f\r\np=%f\r\nP(%f,%f,%f)\r\nV(%f,%f,%f)\r\nA(%f,%f,%f)", p->id, 1000.0f,
                0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(cv::viewport::TooltipText(view_, ex, ey, true), want);
  e->fluid->type = GAS;
  EXPECT_EQ(cv::viewport::TooltipText(view_, ex, ey, true), "Jet:\r\nd=1000.000000\r\np=0.000000\r\nt=300.000000");
  EXPECT_EQ(e->subsel_count, 0);
  EXPECT_EQ(e->subsel_mode, 0);
}

// An emitter whose own sub-elements are not its particles (as an object
// emitter's are its object's vertices or faces): one mark at the particle's
// place under a name no particle has.
class ShapeEmitter : public Creador {
 public:
  int GetSubSize() override { return 1; }
  void DisplaySel(GLView*) override {
    glLoadName(999);
    glBegin(GL_POINTS);
    glVertex3f(1.0f, 0.0f, -1.0f);
    glEnd();
  }
};

// The tooltip reads: it describes the particle itself whatever the emitter's
// sub-elements are, and does not wait for a view drawing meanwhile.
TEST_F(Picking, TooltipOnlyReadsTheScene) {
  auto* e = new ShapeEmitter;
  e->AttachToList();
  std::strcpy(e->name, "Shape");
  Particula* p = e->fluid->CreaParticula(Vector(1.0f, 0.0f, -1.0f), Vector());
  e->fluid->type = GAS;
  e->AddToSelection(false);
  char want[256];
  std::snprintf(want, sizeof want, "Shape:\r\nd=%f\r\np=%f\r\nt=%f", p->density, p->pressure, p->temperature);
  const int ex = MouseX(1.0f), ey = MouseY(-1.0f);

  // A view drawing on another thread (this one holds the GL context); it
  // lets go after a while if the tooltip waits for it.
  std::promise<void> holding, finished;
  bool done = false;
  std::thread drawing([&, over = finished.get_future()] {
    cv::SceneReading reading;
    holding.set_value();
    done = over.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  holding.get_future().wait();
  const std::string text = cv::viewport::TooltipText(view_, ex, ey, true);
  finished.set_value();
  drawing.join();
  EXPECT_TRUE(done) << "the tooltip waited for a drawing view";
  EXPECT_EQ(text, want);
}

TEST_F(Picking, ClicksCycleBandsAddAndEmptySpaceClears) {
  Nodo* a = Marker(0.0f, 0.0f);
  Nodo* b = Marker(0.0f, 0.0f);
  Nodo* c = Marker(1.0f, 1.0f);
  const int x = MouseX(0.0f), y = MouseY(0.0f);
  cv::viewport::SelectAt(view_, x, y, cv::viewport::kPickReplace);
  Nodo* first = selnodo;
  ASSERT_TRUE(first == a || first == b);
  cv::viewport::SelectAt(view_, x, y, cv::viewport::kPickReplace);
  EXPECT_EQ(selnodo, first == a ? b : a) << "a second click takes the next node under the point";
  EXPECT_EQ(Selected().size(), 1u);
  cv::viewport::SelectAt(view_, x, y, cv::viewport::kPickReplace);
  EXPECT_EQ(selnodo, first) << "and then the first again";

  cv::viewport::SelectAt(view_, MouseX(1.0f), MouseY(1.0f), cv::viewport::kPickAdd);
  EXPECT_EQ(selnodo, c);
  EXPECT_EQ(Selected().size(), 2u) << "Ctrl adds";

  cv::selection_locked = true;
  cv::viewport::SelectAt(view_, MouseX(-1.5f), MouseY(-1.5f), cv::viewport::kPickReplace);
  EXPECT_EQ(Selected().size(), 2u) << "a locked selection stays";
  cv::selection_locked = false;
  cv::viewport::SelectAt(view_, MouseX(-1.5f), MouseY(-1.5f), cv::viewport::kPickAdd);
  EXPECT_EQ(selnodo, nullptr) << "empty space clears, Ctrl or not";
  EXPECT_TRUE(Selected().empty());

  cv::viewport::SelectBand(view_, MouseX(-0.5f), MouseY(-0.5f), MouseX(1.5f), MouseY(1.5f),
                           cv::viewport::kPickReplace);
  EXPECT_EQ(Selected().size(), 3u) << "the band takes every node inside it";
  cv::viewport::SelectBand(view_, MouseX(0.5f), MouseY(0.5f), MouseX(1.5f), MouseY(1.5f),
                           cv::viewport::kPickReplace);
  EXPECT_EQ(Selected(), std::vector<Nodo*>{c});
}

// In the emitter's sub-element mode a click or band picks particles by id:
// replace, Ctrl adds (sorted, no repeats), Alt removes.
TEST_F(Picking, ParticlesArePickedByTheirIds) {
  auto* e = new PlainEmitter;
  e->AttachToList();
  std::vector<int32_t> ids;
  for (float x : {-1.0f, 0.0f, 1.0f}) ids.push_back(e->fluid->CreaParticula(Vector(x, 0.0f, 0.0f), Vector())->id);
  selnodo = e;
  e->AddToSelection(false);
  e->subsel_mode = 1;
  auto list = [&] { return std::vector<int32_t>(e->subsel, e->subsel + e->subsel_count); };
  const int y = MouseY(0.0f);

  EXPECT_EQ(cv::viewport::PickInView(view_, MouseX(0.0f), y, 0, 0, cv::viewport::kPickSelect,
                                     cv::viewport::kPickReplace),
            e);
  EXPECT_EQ(list(), std::vector<int32_t>{ids[1]});
  cv::viewport::SelectBand(view_, MouseX(-1.5f), y - 4, MouseX(-0.5f), y + 4, cv::viewport::kPickAdd);
  cv::viewport::SelectAt(view_, MouseX(0.0f), y, cv::viewport::kPickAdd);
  std::vector<int32_t> want{ids[0], ids[1]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(list(), want);
  cv::viewport::SelectBand(view_, MouseX(-1.5f), y - 4, MouseX(1.5f), y + 4, cv::viewport::kPickSubtract);
  EXPECT_TRUE(list().empty()) << "Alt takes the banded particles away";
  cv::viewport::SelectAt(view_, MouseX(-1.5f), MouseY(1.5f), cv::viewport::kPickReplace);
  EXPECT_TRUE(list().empty()) << "a click that hits nothing keeps the list";
  EXPECT_EQ(selnodo, e);
  EXPECT_EQ(cv::viewport::PickAt(view_, MouseX(0.0f), y), nullptr) << "only selecting picks sub-elements";
  e->subsel_mode = 0;
}

// An object's faces (mode 1, filled as its display mode draws them) and vertices
// (mode 2) are picked by their numbers. From above, the doubled unit cube's
// point (0.5, 1.5) lies on bottom face 5 and top face 7; its corner (0, 0)
// on vertices 0 and 3.
TEST_F(Picking, ObjectFacesAndVerticesArePickedByNumber) {
  std::unique_ptr<Body> cube(objtest::MakeBody(objtest::Scaled(objtest::UnitCube(), 2.0f)));
  selnodo = cube.get();
  auto list = [&] {
    std::vector<int32_t> l(cube->subsel, cube->subsel + cube->subsel_count);
    std::sort(l.begin(), l.end());
    return l;
  };
  for (uint8_t mode : {3, 4}) {
    cube->extra_byte = mode;
    cube->subsel_mode = 1;
    cv::viewport::SelectAt(view_, MouseX(0.5f), MouseY(1.5f), cv::viewport::kPickReplace);
    EXPECT_EQ(list(), (std::vector<int32_t>{5, 7})) << "display mode " << int(mode);
  }
  cube->subsel_mode = 2;
  cv::viewport::SelectAt(view_, MouseX(0.0f), MouseY(0.0f), cv::viewport::kPickReplace);
  EXPECT_EQ(list(), (std::vector<int32_t>{0, 3}));
  cube->subsel_mode = 0;
  selnodo = nullptr;
}

// A drag that starts on the gizmo's x cone works along the program axis
// AX; one that starts on the x-z plane handle in that plane (from above, the
// other plane handles are edge-on and the y axis points at the eye). Top size 2 on 64 pixels: 1/16 of a unit per
// pixel.
TEST_F(Picking, ManipulatorDragsMoveTurnAndScaleByThePixelsWithOneUndoStep) {
  struct Case {
    int tool;
    float grab_x, grab_z;  // where the drag starts
    int plane, dx, dy;
    Vector position, rotation, scale;
  };
  const float turn = 0.1f * 180.0f / static_cast<float>(M_PI);
  const int xz = (1 << AZ) + (1 << AX);
  const Case cases[] = {
      {cv::kToolMove, 0.55f, 0.0f, 0, 16, -16, Vector(1, 0, 0), Vector(), Vector(1, 1, 1)},
      {cv::kToolMove, 0.55f, 0.0f, 0, -8, 0, Vector(-0.5f, 0, 0), Vector(), Vector(1, 1, 1)},
      {cv::kToolMove, 0.06f, 0.06f, xz, 16, -8, Vector(1, 0, 0.5f), Vector(), Vector(1, 1, 1)},
      {cv::kToolRotate, 0.55f, 0.0f, 0, 0, 10, Vector(), Vector(turn, 0, 0), Vector(1, 1, 1)},
      {cv::kToolScale, 0.55f, 0.0f, 0, 5, -10, Vector(), Vector(), Vector(2, 1, 1)},
      {cv::kToolScale, 0.06f, 0.06f, xz, 0, -10, Vector(), Vector(), Vector(2, 1, 2)},
  };
  for (const Case& c : cases) {
    Nodo* node = Marker(0.0f, 0.0f);
    selnodo = node;
    node->AddToSelection(false);
    transform_tool = c.tool;
    cv::Undo().ClearUndo();
    const int x = MouseX(c.grab_x), y = MouseY(c.grab_z);
    cv::viewport::BeginManipulatorDrag(view_, x, y, cv::viewport::kPickReplace);
    EXPECT_EQ(selnodo, node) << "grabbing a handle keeps the selection";
    EXPECT_EQ(cv::flag_plane, c.plane) << "the grabbed handle chooses the work plane";
    EXPECT_EQ(cv::viewport::HoveredHandle().load(), c.plane + 1);
    // The drag arrives in two steps; the undo step covers both.
    EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + c.dx / 2, y + c.dy / 2));
    EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + c.dx, y + c.dy));
    cv::viewport::EndManipulatorDrag(view_);
    EXPECT_EQ(cv::viewport::HoveredHandle().load(), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(node->position[i], c.position[i], 1e-4f) << "tool " << c.tool << " position " << i;
      // (the sense of the turn is Nodo::Rotate's)
      EXPECT_NEAR(std::fabs(node->rotation[i]), c.rotation[i], 1e-3f) << "tool " << c.tool << " rotation " << i;
      EXPECT_NEAR(node->scale[i], c.scale[i], 1e-4f) << "tool " << c.tool << " scale " << i;
    }
    ASSERT_EQ(cv::Undo().size(), 1u) << "one undo step per drag";
    EXPECT_TRUE(cv::Undo().step(0)->done);
    cv::Undo().ApplyUndo(1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(node->position[i], 0.0f, 1e-5f);
      EXPECT_NEAR(node->rotation[i], 0.0f, 1e-4f);
      EXPECT_NEAR(node->scale[i], 1.0f, 1e-5f);
    }
    ClearSelection();
    DeleteNodos(NT_ALL);
  }
}

// Ctrl+Z while a drag is in flight does nothing, and no other thread
// records meanwhile: the drag stays one step from press to release, the step
// before it keeps its values, and undoing after the release takes back the
// drag, then the step before.
TEST_F(Picking, NothingIsUndoneOrRecordedWhileADragIsInFlight) {
  Nodo* node = Marker(0.0f, 0.0f);
  selnodo = node;
  node->AddToSelection(false);
  transform_tool = cv::kToolMove;
  cv::Undo().ClearUndo();
  auto drag = [this](float grab_x, int dx, const std::function<void()>& midway) {
    const int x = MouseX(grab_x), y = MouseY(0.0f);
    cv::viewport::BeginManipulatorDrag(view_, x, y, cv::viewport::kPickReplace);
    EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + dx / 2, y));
    midway();
    EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + dx, y));
    cv::viewport::EndManipulatorDrag(view_);
  };
  drag(0.55f, 16, [] {});
  ASSERT_NEAR(node->position.x, 1.0f, 1e-4f);
  drag(1.55f, 8, [node] {
    EXPECT_TRUE(cv::Undo().DragInFlight());
    cv::Undo().ApplyUndo(1);
    EXPECT_NEAR(node->position.x, 1.25f, 1e-4f) << "undone in the middle of the drag";
    std::thread other([node] {
      Nodo* nodes[1] = {node};
      cv::Undo().UndoTransformStep(false, 1, nodes, 2);
    });
    other.join();
  });
  EXPECT_FALSE(cv::Undo().DragInFlight());
  ASSERT_EQ(cv::Undo().size(), 2u);
  EXPECT_NEAR(node->position.x, 1.5f, 1e-4f);
  cv::Undo().ApplyUndo(1);
  EXPECT_NEAR(node->position.x, 1.0f, 1e-4f);
  cv::Undo().ApplyUndo(1);
  EXPECT_NEAR(node->position.x, 0.0f, 1e-4f);
}

// With local axes the gizmo and the drag follow the node's own axes: a node
// turned a quarter about y has its x cone along world z, and a drag on it
// moves the node along world z.
TEST_F(Picking, LocalAxesDragAlongTheNodesOwnAxis) {
  Nodo* node = Marker(0.0f, 0.0f);
  node->rotation = Vector(0.0f, 90.0f, 0.0f);
  node->UpdateStaticMatrix();
  const Vector axis = TransformaEje(node->matrix, Vector(1.0f, 0.0f, 0.0f));
  ASSERT_NEAR(std::fabs(axis.z), 1.0f, 1e-5f);
  selnodo = node;
  node->AddToSelection(false);
  transform_tool = cv::kToolMove;
  local_axes = true;
  const int x = MouseX(axis.x * 0.55f), y = MouseY(axis.z * 0.55f);
  cv::viewport::BeginManipulatorDrag(view_, x, y, cv::viewport::kPickReplace);
  EXPECT_EQ(cv::flag_plane, 0) << "the node's x handle";
  EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + 16, y - 16));
  cv::viewport::EndManipulatorDrag(view_);
  local_axes = false;
  EXPECT_NEAR(node->position.x, 0.0f, 1e-4f);
  EXPECT_NEAR(node->position.y, 0.0f, 1e-4f);
  EXPECT_NEAR(node->position.z, 1.0f, 1e-4f);
}

// Away from the gizmo the button-down selects what is under the cursor; a
// drag that has not moved records nothing. Hovering a handle makes its axis
// the work plane and says when to repaint.
TEST_F(Picking, ManipulatorButtonDownOffTheGizmoSelectsAndHoverFindsHandles) {
  Nodo* a = Marker(0.0f, 0.0f);
  Nodo* b = Marker(-1.0f, -1.0f);
  selnodo = a;
  a->AddToSelection(false);
  transform_tool = cv::kToolMove;
  cv::Undo().ClearUndo();
  cv::viewport::BeginManipulatorDrag(view_, MouseX(-1.0f), MouseY(-1.0f), cv::viewport::kPickReplace);
  EXPECT_EQ(selnodo, b);
  cv::viewport::EndManipulatorDrag(view_);
  EXPECT_EQ(cv::Undo().size(), 0u);

  cv::flag_plane = 5;
  EXPECT_TRUE(cv::viewport::HoverHandle(view_, MouseX(-1.0f), MouseY(-0.45f)));  // b's z cone
  EXPECT_EQ(cv::viewport::HoveredHandle().load(), AZ + 1);
  EXPECT_EQ(cv::flag_plane, 2);
  EXPECT_FALSE(cv::viewport::HoverHandle(view_, MouseX(-1.0f), MouseY(-0.45f))) << "same handle, no repaint";
  cv::viewport::HoverHandle(view_, MouseX(-0.94f), MouseY(-0.94f));
  EXPECT_EQ(cv::viewport::HoveredHandle().load(), 1 + (1 << AZ) + (1 << AX))
      << "at the origin: the x-z plane, the handles seen edge-on passed over";
  EXPECT_EQ(cv::flag_plane, 5);
  EXPECT_TRUE(cv::viewport::HoverHandle(view_, MouseX(1.5f), MouseY(1.5f)));
  EXPECT_EQ(cv::viewport::HoveredHandle().load(), 0);
  EXPECT_EQ(cv::flag_plane, 5) << "leaving the gizmo keeps the work plane";
}

// In the program a pick only works out its change of the selection; the GUI
// thread makes it later (here: when the test runs the queued change). A node
// deleted meanwhile is not selected. A manipulator drag whose button-down
// selected a node waits for that change, then moves the node from the
// button-down's point; a button-up in another view leaves the drag alone.
TEST_F(Picking, SelectionChangesAreHandedToTheirWriterAndDragsWaitForThem) {
  static std::vector<std::function<bool()>> queued;
  queued.clear();
  cv::viewport::PickHooksOf().change_selection = [](std::function<bool()> change) {
    queued.push_back(std::move(change));
  };
  auto run_queued = [] {
    for (auto& change : queued) change();
    queued.clear();
  };
  Nodo* a = Marker(-1.0f, -1.0f);
  cv::viewport::SelectAt(view_, MouseX(-1.0f), MouseY(-1.0f), cv::viewport::kPickReplace);
  EXPECT_EQ(selnodo, nullptr) << "made by the writer, not by the pick";
  EXPECT_TRUE(cv::viewport::SelectionChangePending());
  run_queued();
  EXPECT_EQ(selnodo, a);
  EXPECT_FALSE(cv::viewport::SelectionChangePending());

  Nodo* b = Marker(1.0f, 1.0f);
  cv::viewport::SelectAt(view_, MouseX(1.0f), MouseY(1.0f), cv::viewport::kPickReplace);
  DeleteNodo(b, false);
  run_queued();
  EXPECT_EQ(selnodo, a) << "the deleted node is not selected";

  ClearSelection();
  transform_tool = cv::kToolMove;
  cv::Undo().ClearUndo();
  GLView other = view_;
  const int x = MouseX(-1.0f), y = MouseY(-1.0f);
  cv::viewport::BeginManipulatorDrag(view_, x, y, cv::viewport::kPickReplace);
  EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + 8, y)) << "the drag waits";
  EXPECT_NEAR(a->position.x, -1.0f, 1e-5f);
  run_queued();
  EXPECT_FALSE(cv::viewport::ManipulatorDragTo(other, x + 12, y)) << "not the view that began it";
  cv::viewport::EndManipulatorDrag(other);
  EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + 16, y));
  cv::viewport::EndManipulatorDrag(view_);
  EXPECT_NEAR(a->position.x, 0.0f, 1e-4f) << "moved from the button-down's point";
  EXPECT_EQ(cv::Undo().size(), 1u);
  EXPECT_FALSE(cv::Undo().DragInFlight());
  cv::viewport::PickHooksOf().change_selection = nullptr;
}

// Perspective: the centre pixel's ray runs from the eye through the target;
// looking straight down, a work plane seen edge-on gives no point and the
// first axis is dragged on the plane across the line of sight.
// A marker that notes how its page was refreshed: on which thread, and
// whether the scene was held for changing (a run moves the node meanwhile).
class PageMarker : public MarkerDaemon {
 public:
  void SetParameterBlock() override {
    refreshes.push_back({std::this_thread::get_id(), cv::SceneHeldForChange()});
    MarkerDaemon::SetParameterBlock();
  }
  struct Refresh {
    std::thread::id thread;
    bool held;
  };
  std::vector<Refresh> refreshes;
};

// The page of a node a click selected is refreshed holding the scene for
// changing; a drag stepping on a view's thread leaves the panels to theirs.
TEST_F(Picking, PagesAreRefreshedUnderTheLockAndNotOnADragsThread) {
  auto* m = new PageMarker;
  m->AttachToList();
  m->position = Vector(-1.0f, 0.0f, -1.0f);
  m->UpdateStaticMatrix();
  const int x = MouseX(-1.0f), y = MouseY(-1.0f);
  cv::viewport::SelectAt(view_, x, y, cv::viewport::kPickReplace);
  ASSERT_EQ(selnodo, m);
  ASSERT_FALSE(m->refreshes.empty());
  for (const auto& r : m->refreshes) EXPECT_TRUE(r.held);

  transform_tool = cv::kToolMove;
  cv::viewport::BeginManipulatorDrag(view_, x, y, cv::viewport::kPickReplace);
  m->refreshes.clear();
  std::thread::id drag_thread;
  std::thread drag([&] {
    drag_thread = std::this_thread::get_id();
    EXPECT_TRUE(cv::viewport::ManipulatorDragTo(view_, x + 8, y));
  });
  drag.join();
  cv::viewport::EndManipulatorDrag(view_);
  EXPECT_NEAR(m->position.x, -0.5f, 1e-4f) << "the drag moved the node";
  for (const auto& r : m->refreshes) EXPECT_NE(r.thread, drag_thread);
}

TEST_F(Picking, PerspectiveWorkPlanePointFollowsTheRayThroughThePixel) {
  Nodo* node = Marker(0.0f, 0.0f);
  selnodo = node;
  camera_ = ViewCamera();
  camera_.kind = VK_PERSPECTIVE;
  camera_.elevation = 90;
  camera_.distance = 10.0f;
  camera_.target = Vector(0.0f, -2.0f, 0.0f);
  view_.width = view_.height = 65;  // an odd size has a centre pixel
  camera_.LookAt();
  camera_.UpdateFrame(view_.width, view_.height);
  struct Case {
    int plane;
    bool hits;
  };
  for (const Case& c : {Case{5, true}, Case{0, true}, Case{6, false}, Case{3, false}, Case{4, false}}) {
    cv::flag_plane = c.plane;
    Vector out(9, 9, 9);
    ASSERT_EQ(cv::viewport::WorkPlanePoint(view_, 32, 32, &out, true), c.hits) << "plane " << c.plane;
    if (!c.hits) continue;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-4f) << "plane " << c.plane << " component " << i;
  }
}

}  // namespace
