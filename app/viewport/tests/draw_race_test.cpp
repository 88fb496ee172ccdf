// A viewport draws, offscreen, while the simulation steps the scene, builds
// its mesh at every frame end, kills particles, and the wave surface is
// resized from another thread. Run under ThreadSanitizer (.ci/tsan)
// it shows that drawing never races a change of what it draws; in a plain
// build it checks that nothing deadlocks and every part was drawn.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "objects/tests/objects_test_util.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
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

TEST(DrawRace, AViewportDrawsWhileTheSceneSimulatesMeshesAndResizes) {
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

  std::atomic<bool> simulating{true};
  std::atomic<int> drawn{0};
  std::atomic<bool> failed{false};
  std::string context_error;
  std::thread viewport([&] {
    std::string error;
    auto context = cv::viewport::OffscreenContext::Create(96, 96, &error);
    if (!context || !context->MakeCurrent()) {
      context_error = error.empty() ? "no current context" : error;
      failed = true;
      return;
    }
    ViewCamera camera;
    camera.distance = 6.0f;
    GLView view;
    view.camera = &camera;
    view.width = view.height = 96;
    glViewport(0, 0, 96, 96);
    while (simulating || drawn == 0) {
      cv::viewport::DrawView(view);
      glFinish();
      ++drawn;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  });
  std::thread simulation([&] {
    // The run starts once the viewport draws (making its context takes a while).
    while (drawn == 0 && !failed) std::this_thread::yield();
    const int start = frame;
    for (int i = 0; i < 100000 && frame < start + maxframes; ++i) SimulationStep();
    simulating = false;
  });
  // Meanwhile the surface's cells change size, which rebuilds its arrays.
  for (int k = 0; simulating && k < 20; ++k) {
    SetItem(surface, kSurfacePolygonSize, k % 2 ? 0.25 : 0.2);
    std::this_thread::sleep_for(5ms);
  }
  simulation.join();
  viewport.join();
  ASSERT_TRUE(context_error.empty()) << context_error;

  EXPECT_GT(drawn, 1);
  EXPECT_GE(frame, 4);
  EXPECT_GT(emitter->fluid->count, 0);
  EXPECT_GT(mesh->display_nf, 0) << "meshed at the frame ends";

  cv::SetRunState(1);
  sim_active = false;
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
  SetSimDefaults();
}

}  // namespace
