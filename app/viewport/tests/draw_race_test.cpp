// Two viewports draw one scene, offscreen, while the simulation steps it,
// builds its mesh at every frame end and kills particles, and the main
// thread edits it as the panels do (a parameter of the selected emitter
// through its parameter list, a command of the main window) and resizes the
// wave surface. Run under ThreadSanitizer (.ci/tsan) it shows that drawing
// never races a change of what it draws; in a plain build it checks that
// nothing deadlocks and every part was drawn.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "objects/objects_panel.h"
#include "objects/tests/objects_test_util.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "shell/main_commands.h"
#include "shell/startup.h"
#include "viewport/draw_view.h"
#include "viewport/offscreen_context.h"
#include "viewport/view_projection.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSquareEmitter = 101;
constexpr int kKillAge = 22;
constexpr int kSurfaceEmitter = 113;
constexpr int kSquareSpeed = 432;
constexpr int kKillAgeLifeTime = 1;
constexpr int kSurfacePolygonSize = 154;

Nodo* Make(int class_id) {
  Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
  if (node) node->AttachToList();
  return node;
}

template <class T>
void SetItem(Nodo* node, int id, T value) {
  node->descriptor->param_callback(id, &value, node);
}

// A viewport's thread: its own context, drawing the scene again and again
// while `simulating`, at least once. The contexts are made one after the
// other: the GL driver's own set-up synchronises in code ThreadSanitizer does
// not see (the drawing is what is checked).
std::mutex g_context_setup;

void DrawWhile(const std::atomic<bool>& simulating, std::atomic<int>& drawn, std::atomic<bool>& failed,
               std::string& context_error) {
  std::unique_lock<std::mutex> setup(g_context_setup);
  std::string error;
  auto context = cv::viewport::OffscreenContext::Create(96, 96, &error);
  if (!context || !context->MakeCurrent()) {
    context_error = error.empty() ? "no current context" : error;
    failed = true;
    return;
  }
  setup.unlock();
  ViewCamera camera;
  camera.distance = 6.0f;
  GLView view;
  view.camera = &camera;
  view.width = view.height = 96;
  glViewport(0, 0, 96, 96);
  int mine = 0;
  while (simulating || mine == 0) {
    cv::viewport::DrawView(view);
    glFinish();
    ++mine;
    ++drawn;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(DrawRace, TwoViewportsDrawWhileTheSceneSimulatesMeshesAndIsEdited) {
  cv::InitEngine();
  SetSimDefaults();
  cv::viewport::InstallDrawHooks();
  SetPluginsFolder(CV_PLUGINS_DIR);
  ASSERT_TRUE(ScanPlugins());

  // Particles pour from a square and die young, so the list grows and
  // shrinks every step; a mesh is built of them at every frame end.
  Nodo* source = Make(kSquareEmitter);
  ASSERT_NE(source, nullptr);
  Creador* emitter = static_cast<Creador*>(source);
  SetItem(source, kSquareSpeed, 4.0f);
  source->CalculaDependientes();
  emitter->AddToSelection(false);  // coloured particles
  Nodo* killer = Make(kKillAge);
  ASSERT_NE(killer, nullptr);
  SetItem(killer, kKillAgeLifeTime, 0.05f);
  emitter->AddRefNode(killer);
  auto* mesh = new Malla;
  mesh->AttachToList();
  mesh->AddRefNode(emitter, new MallaData(mesh));
  mesh->extra_byte = 3;
  // An object in the way and the wave surface under it all.
  Body* box = objtest::MakeBody(objtest::UnitCube());
  box->AttachToList();
  box->extra_byte = 3;
  Nodo* surface = Make(kSurfaceEmitter);
  ASSERT_NE(surface, nullptr);
  surface->extra_byte = 2;

  maxframes = 4;
  UpdateTimeSteps();
  cv::SetRunState(2);
  sim_active = true;
  run_start_time = std::time(nullptr);

  // The emitter's parameter list as its panel edits it.
  ParamBlock* node_block = cv::StandardParamBlock(NT_EMITTER);
  ASSERT_NE(node_block, nullptr);
  node_block->callback = ProcesaItemNodo;
  selnodo = emitter;
  emitter->SetParameterBlock();
  const int position_x = node_block->FindItem(cv::kTransformItemIds[0]);
  ASSERT_GE(position_x, 0);

  std::atomic<bool> simulating{true};
  std::atomic<int> drawn{0};
  std::atomic<bool> failed{false};
  std::string context_errors[2];
  std::thread viewports[2];
  for (int v = 0; v < 2; ++v)
    viewports[v] = std::thread([&, v] { DrawWhile(simulating, drawn, failed, context_errors[v]); });
  std::thread simulation([&] {
    // The run starts once both viewports draw (making a context takes a while).
    while (drawn < 2 && !failed) std::this_thread::yield();
    const int start = frame;
    for (int i = 0; i < 100000 && frame < start + maxframes; ++i) SimulationStep();
    simulating = false;
  });
  // Meanwhile the main thread edits: the emitter moves back and forth through
  // its position item, every display mode of the selection cycles, and the
  // surface's cells change size, which rebuilds its arrays.
  const float start_x = emitter->position.x;
  int edits = 0;
  for (int k = 0; simulating && k < 40; ++k, ++edits) {
    EXPECT_TRUE(node_block->Wheel(position_x, k % 2 ? -1 : 1));
    EXPECT_TRUE(cv::RunMainCommand(cv::kCmdCycleDisplay));
    if (k % 2 == 0) SetItem(surface, kSurfacePolygonSize, k % 4 ? 0.25 : 0.2);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(edits, 0);
  if (edits % 2) node_block->Wheel(position_x, -1);
  EXPECT_NEAR(emitter->position.x, start_x, 1e-4f) << "every edit reached the emitter and was undone";
  simulation.join();
  for (std::thread& viewport : viewports) viewport.join();
  for (const std::string& error : context_errors) ASSERT_TRUE(error.empty()) << error;

  EXPECT_GT(drawn, 2);
  EXPECT_GE(frame, 4);
  EXPECT_GT(emitter->fluid->count, 0);
  EXPECT_GT(mesh->display_nf, 0) << "meshed at the frame ends";

  cv::SetRunState(1);
  sim_active = false;
  node_block->callback = nullptr;
  selnodo = nullptr;
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
  SetSimDefaults();
}

}  // namespace
