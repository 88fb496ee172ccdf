// Frames per second of the viewport drawing on Mesa's software rasteriser
// (llvmpipe, through an EGL pbuffer, no display): 1M particles as points and
// a 1M-triangle mesh at 1280 x 720, in one view and in four views drawn at
// once from four threads (as the desktop viewports do). LP_NUM_THREADS sets
// llvmpipe's rasteriser threads per context.

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "viewport/draw_view.h"
#include "viewport/offscreen_context.h"
#include "viewport/view_projection.h"

namespace {

using cv::viewport::OffscreenContext;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A cube of 100^3 particles, 4 units wide, at the origin.
Fluido& MillionParticles() {
  static Fluido* fluid = [] {
    auto* f = new Fluido(nullptr);
    f->point_size = 2.0f;
    f->max_particles = 2000000;
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 100; ++j)
        for (int k = 0; k < 100; ++k)
          f->CreaParticula(Vector(i * 0.04f - 2.0f, j * 0.04f, k * 0.04f - 2.0f), Vector(0, 1, 0));
    return f;
  }();
  return *fluid;
}

// A wavy sheet of 500 x 1000 quads (1M triangles), 8 units square.
Malla& MillionTriangleMesh() {
  static Malla* mesh = [] {
    auto* m = new Malla;
    constexpr int nx = 501, nz = 1001;
    auto* v = static_cast<Vector*>(std::malloc(sizeof(Vector) * nx * nz));
    auto* vn = static_cast<Vector*>(std::malloc(sizeof(Vector) * nx * nz));
    for (int i = 0; i < nx; ++i)
      for (int k = 0; k < nz; ++k) {
        const float x = i * 8.0f / (nx - 1) - 4.0f, z = k * 8.0f / (nz - 1) - 4.0f;
        v[i * nz + k] = Vector(x, 0.2f * std::sin(3.0f * x) * std::cos(2.0f * z), z);
        vn[i * nz + k] = Vector(0, 1, 0);
      }
    const int nf = 2 * (nx - 1) * (nz - 1);
    auto* f = static_cast<MeshTriangle*>(std::malloc(sizeof(MeshTriangle) * nf));
    auto* fn = static_cast<Vector*>(std::malloc(sizeof(Vector) * nf));
    int t = 0;
    for (int i = 0; i + 1 < nx; ++i)
      for (int k = 0; k + 1 < nz; ++k) {
        const int a = i * nz + k, b = a + nz, c = b + 1, d = a + 1;
        f[t] = {{a, b, c}};
        fn[t++] = Vector(0, 1, 0);
        f[t] = {{a, c, d}};
        fn[t++] = Vector(0, 1, 0);
      }
    std::lock_guard<std::mutex> hold(m->display_lock);
    m->display_vertices = v;
    m->display_vertex_normals = vn;
    m->display_faces = f;
    m->display_face_normals = fn;
    m->display_nv = nx * nz;
    m->display_nf = nf;
    m->extra_byte = 3;  // flat
    return m;
  }();
  return *mesh;
}

struct View {
  std::unique_ptr<OffscreenContext> context;
  ViewCamera camera;
  GLView view;
};

std::unique_ptr<View> MakeView(int width, int height) {
  auto v = std::make_unique<View>();
  std::string error;
  v->context = OffscreenContext::Create(width, height, &error);
  if (!v->context) return nullptr;
  v->view.camera = &v->camera;
  v->view.width = width;
  v->view.height = height;
  v->view.show_grid = false;
  return v;
}

// One frame of what `what` names into the current context.
void DrawFrame(View& v, int what) {
  glViewport(0, 0, v.view.width, v.view.height);
  cv::viewport::DrawView(v.view);  // clear, projection, look-at; the scene list is empty here
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  cv::viewport::ApplyLookAt(v.view);
  if (what == 0) cv::viewport::DrawFluid(v.view, MillionParticles(), true);
  else MillionTriangleMesh().Display(&v.view);
  glFinish();
}

void BM_OneView(benchmark::State& state) {
  const int what = static_cast<int>(state.range(0));
  cv::viewport::InstallDrawHooks();
  what == 0 ? (void)MillionParticles() : (void)MillionTriangleMesh();
  auto v = MakeView(kWidth, kHeight);
  if (!v || !v->context->MakeCurrent()) {
    state.SkipWithError("no offscreen OpenGL context");
    return;
  }
  DrawFrame(*v, what);  // untimed: the first frame compiles llvmpipe's shaders and sizes the arrays
  for (auto _ : state) DrawFrame(*v, what);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  v->context->Release();
}
BENCHMARK(BM_OneView)->Arg(0)->Arg(1)->ArgName("mesh")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Four views of 640 x 360 (the four-view layout of a 1280 x 720 area), each
// drawn by its own thread into its own context; one iteration is one frame of
// all four.
void BM_FourViews(benchmark::State& state) {
  const int what = static_cast<int>(state.range(0));
  cv::viewport::InstallDrawHooks();
  what == 0 ? (void)MillionParticles() : (void)MillionTriangleMesh();
  std::vector<std::unique_ptr<View>> views;
  for (int i = 0; i < 4; ++i) {
    views.push_back(MakeView(kWidth / 2, kHeight / 2));
    if (!views.back()) {
      state.SkipWithError("no offscreen OpenGL context");
      return;
    }
    views.back()->camera.azimuth = 180 + 90 * i;
  }
  auto frame = [&] {
    std::vector<std::thread> threads;
    for (auto& v : views)
      threads.emplace_back([&v, what] {
        v->context->MakeCurrent();
        DrawFrame(*v, what);
        v->context->Release();
      });
    for (auto& t : threads) t.join();
  };
  frame();  // untimed, as in one view
  for (auto _ : state) frame();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FourViews)->Arg(0)->Arg(1)->ArgName("mesh")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
