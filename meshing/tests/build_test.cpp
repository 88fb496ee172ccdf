// Post-processing passes, texture coordinates and the build driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "fluid/sim_globals.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "mesh_test_util.h"
#include "scene/timeline.h"
#include "scene/view_settings.h"

using meshtest::Measure;
using meshtest::Polygonise;
using meshtest::Scene;

namespace {

// A flat square grid of n x n vertices with two triangles per cell.
void FlatGrid(Malla& m, int n) {
  const float c[3] = {0, 0, 0};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) m.AddVertex(Vector(static_cast<float>(i), 0, static_cast<float>(j)), c);
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i, b = a + 1, d = a + n, e = d + 1;
      m.AddFace(a, d, b);
      m.AddFace(b, d, e);
    }
}

TEST(MeshPost, ClipBoxVertexSnapsLocksAndDrops) {
  Malla m;
  Body box;
  box.bbox_min.world = Vector(0, 0, 0);
  box.bbox_max.world = Vector(10, 10, 10);
  m.clip_box = &box;
  m.built_polygon_size = 1.0f;
  m.filter_method = 1;
  struct Case {
    Vector in;
    bool keep;
    Vector out;
    int32_t mark;
  } cases[] = {
      {Vector(5, 5, 5), true, Vector(5, 5, 5), -1},
      {Vector(0, 5, 5), true, Vector(0, 5, 5), -2},          // on a face: kept and locked
      {Vector(0.1f, 5, 5), true, Vector(0, 5, 5), -2},       // within 0.15 steps: onto the face
      {Vector(0.5f, 5, 5), true, Vector(0.5f, 5, 5), -2},    // within 0.95 steps: locked only
      {Vector(-0.5f, 5, 5), true, Vector(0, 5, 5), -2},      // outside within a step
      {Vector(-1.5f, 5, 5), false, Vector(-1.5f, 5, 5), -1},  // a step and a half out
  };
  for (const Case& c : cases) {
    Vector p = c.in;
    int32_t mark = -1;
    EXPECT_EQ(m.ClipBoxVertex(p, mark), c.keep) << c.in.x;
    if (!c.keep) continue;
    EXPECT_EQ(p, c.out) << c.in.x;
    EXPECT_EQ(mark, c.mark) << c.in.x;
  }
  m.clip_box = nullptr;
}

TEST(MeshPost, NormalsOfAFlatGridPointUp) {
  Malla m;
  FlatGrid(m, 3);
  m.CalculaNormales();
  m.CalculaNormalesVertices();
  for (int f = 0; f < m.nf; ++f) EXPECT_EQ(m.face_normals[f], Vector(0, 1, 0));
  for (int v = 0; v < m.nv; ++v) EXPECT_EQ(m.vertex_normals[v], Vector(0, 1, 0));
}

TEST(MeshPost, StandardFilterKeepsToTheTangentPlaneAndSharpDoesNot) {
  for (int method : {1, 2}) {
    Malla m;
    m.filter_method = method;
    m.ResetBuffers();
    FlatGrid(m, 3);
    m.vertices[4].y = 1.0f;  // the middle vertex is raised
    m.CalculaNormales();
    m.CalculaNormalesVertices();
    m.vertex_normals[4] = Vector(0, 1, 0);
    const float before = m.vertices[4].y;
    m.FilterMesh(1);
    if (method == 1) EXPECT_EQ(m.vertices[4].y, before);
    else EXPECT_LT(m.vertices[4].y, before);
  }
}

TEST(MeshPost, CameraClippingDropsFacesTurnedAway) {
  Malla m;
  FlatGrid(m, 2);
  m.CalculaNormales();
  m.face_normals[0] = Normaliza(Vector(0.2f, std::sqrt(1 - 0.04f), 0));
  m.face_normals[1] = Normaliza(Vector(0.05f, std::sqrt(1 - 0.0025f), 0));
  m.camera_clipping = 1;
  cv::ImportedCamera camera;
  camera.present = true;
  camera.eye = Vector(-2, 0, 0);
  camera.target = Vector(3, 0, 0);
  cv::SetImportedCamera(camera);
  m.ClipFaces();
  cv::SetImportedCamera({});
  ASSERT_EQ(m.nf, 1);
  EXPECT_EQ(m.faces[0].v[0], 1);
}

TEST(MeshPost, FlatGridCollapsesInCurvatureMode) {
  Malla m;
  m.optimise_mode = 1;
  m.inout_clipping = 0;
  m.ResetBuffers();
  FlatGrid(m, 6);
  const int before = m.nf;
  EXPECT_TRUE(m.Optimize(0.01f));
  m.CompactVertices();
  EXPECT_LT(m.nf, before);
  EXPECT_LT(m.nv, 36);
  for (int f = 0; f < m.nf; ++f)
    for (int v : m.faces[f].v) EXPECT_LT(v, m.nv);
  m.CalculaNormales();
  for (int f = 0; f < m.nf; ++f) EXPECT_NEAR(std::fabs(m.face_normals[f].y), 1.0f, 1e-6);
}

TEST(MeshPost, ParticleDistancesAreTheNearestAndFarthest) {
  Scene s;
  s.AddEmitter({Vector(3, 0, 0), Vector(0, 4, 0), Vector(0, 0, 12)});
  s.mesh->ParticleDistances(Vector(0, 0, 0));
  EXPECT_EQ(s.mesh->nearest_particle, 3.0f);
  EXPECT_EQ(s.mesh->farthest_particle, 12.0f);
}

TEST(MeshTexture, SpeedRangeComesFromTheLastLinkedFluid) {
  Scene s;
  Creador* a = s.AddEmitter({Vector(0, 0, 0)});
  Creador* b = s.AddEmitter({Vector(10, 0, 0)});
  for (Creador* e : {a, b}) {
    e->fluid->SetResolution(1.0);
    e->fluid->First()->velocity = Vector(0.5f, 0, 0);
  }
  s.Data(a)->radius = s.Data(b)->radius = 1.0f;
  s.PrepareAll();
  a->fluid->speed_min = b->fluid->speed_min = 0.0f;
  a->fluid->speed_max = 2.0f;
  b->fluid->speed_max = 10.0f;
  s.mesh->uvw_mapping = 2;
  s.mesh->polygon_size = 0.25f;
  Polygonise(*s.mesh);
  s.mesh->MakeTextureCoords();
  ASSERT_GT(s.mesh->nv, 0);
  ASSERT_NE(s.mesh->fluid_weights, nullptr);
  for (int v = 0; v < s.mesh->nv; ++v) {
    EXPECT_NEAR(s.mesh->uvw[v].x, 0.05f, 1e-5);  // 0.5 over the range 0..10
    EXPECT_NEAR(s.mesh->velocities[v].x, 0.5f, 1e-5);
    const float share = s.mesh->fluid_weights[v];
    EXPECT_EQ(share, s.mesh->vertices[v].x < 5 ? 1.0f : 0.0f);
  }
  // User range 0..1: the same particles give 0.5.
  b->fluid->auto_range[RANGE_SPEED] = false;
  s.mesh->MakeTextureCoords();
  EXPECT_NEAR(s.mesh->uvw[0].x, 0.5f, 1e-5);
}

TEST(MeshTexture, SpeedInfoAloneMakesOnlyVelocities) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0)});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 1.0f;
  s.PrepareAll();
  s.mesh->uvw_mapping = 0;
  s.mesh->polygon_size = 0.25f;
  Polygonise(*s.mesh);
  s.mesh->MakeTextureCoords();
  EXPECT_EQ(s.mesh->uvw, nullptr);
  EXPECT_EQ(s.mesh->fluid_weights, nullptr);
  EXPECT_NE(s.mesh->velocities, nullptr);
}

TEST(MeshBuild, MpolygonsMakeTwoFacesPerParticleOfEveryFluid) {
  Scene s;
  s.AddEmitter({Vector(0, 0, 0), Vector(1, 0, 0)});
  s.AddEmitter({Vector(5, 0, 0)});  // no grid is ever built for it
  for (auto& e : s.emitters)
    for (Particula* p = e->fluid->First(); p; p = p->next) {
      p->normal = Vector(0, 0, 1);
      p->velocity = Vector(1, 0, 0);
    }
  s.mesh->mesh_type = MESH_MPOLYGONS;
  PoligonizaMalla(s.mesh.get(), false);
  EXPECT_EQ(s.mesh->BuildPolygonSize(), 0.1f);
  EXPECT_EQ(s.mesh->nv, 12);
  EXPECT_EQ(s.mesh->nf, 6);
  // Each quad lies in the plane of the particle's normal, its corners 0.1
  // from the particle along the velocity and across it.
  for (int q = 0; q < 3; ++q) {
    const Vector* c = s.mesh->vertices + 4 * q;
    const Vector centre = (c[0] + c[1] + c[2] + c[3]) / 4.0f;
    for (int v = 0; v < 4; ++v) {
      EXPECT_NEAR(std::fabs(c[v].x - centre.x) + std::fabs(c[v].y - centre.y), 0.2f, 1e-6);
      EXPECT_EQ(c[v].z, 0.0f);
    }
  }
}

// An emitter that meshes itself: one triangle.
class SelfMeshing : public Creador {
 public:
  SelfMeshing() { flags |= CAP_OWN_MESH; }
  void HowManyPoli(int* vertices, int* faces) override {
    *vertices = 5000;  // beyond the first block of the arrays
    *faces = 1;
  }
  void Poligoniza(Malla* m) override {
    for (int i = 0; i < 3; ++i) m->vertices[i] = Vector(static_cast<float>(i), 0, 0);
    m->faces[0] = MeshTriangle{{0, 1, 2}};
    m->nv = 3;
    m->nf = 1;
  }
};

TEST(MeshBuild, SelfMeshingEmitterFillsTheMeshAloneButNotBeside) {
  Scene s;
  SelfMeshing own;
  s.mesh->mesh_type = MESH_MPOLYGONS;
  s.mesh->optimise_mode = 1;  // adjacency arrays exist and must follow the sizes
  s.mesh->ResetBuffers();
  s.mesh->AddRefNode(&own, new MallaData(s.mesh.get()));
  PoligonizaMalla(s.mesh.get(), false);
  EXPECT_EQ(s.mesh->VertexCapacity(), 5000);
  EXPECT_EQ(s.mesh->nv, 3);
  EXPECT_EQ(s.mesh->nf, 1);
  EXPECT_NE(s.mesh->uvw, nullptr);
  s.mesh->ResetBuffers();
  s.mesh->mesh_type = MESH_METABALLS;
  Creador* other = s.AddEmitter({Vector(0, 0, 0)});
  other->fluid->SetResolution(1.0);
  s.Data(other)->radius = 1.0f;
  s.PrepareAll();
  s.mesh->polygon_size = 0.3f;
  PoligonizaMalla(s.mesh.get(), false);
  EXPECT_GT(s.mesh->nf, 20);
  EXPECT_EQ(s.mesh->poligonizador, nullptr);
  EXPECT_EQ(s.mesh->building.load(), 0);
  s.mesh->DelRefNode(&own);
}

TEST(MeshBuild, LevelOfDetailInterpolatesThePolygonSize) {
  struct Case {
    float distance, size;
  } cases[] = {{15, 0.3f}, {5, 0.1f}, {30, 0.5f}};
  for (const Case& c : cases) {
    Scene s;
    Creador* e = s.AddEmitter({Vector(c.distance, 0, 0)});
    e->fluid->SetResolution(1.0);
    s.PrepareAll();
    Malla& m = *s.mesh;
    m.lod = 1;
    m.near_distance = 10;
    m.near_polygon_size = 0.1f;
    m.far_distance = 20;
    m.far_polygon_size = 0.5f;
    // The active view looks from the origin along +X.
    ViewCamera& view = view_settings.cameras[0];
    view.eye = Vector();
    view.target = Vector(1, 0, 0);
    cv::PublishViewEye(view);
    m.uvw_mapping = 0;
    m.speed_info = 0;
    PoligonizaMalla(&m, false);
    EXPECT_NEAR(m.built_polygon_size, c.size, 1e-6) << c.distance;
  }
}

// A polygon size the grid cannot hold over the fluid's extent fails the
// build at once, with no geometry; a usable one builds, and a failure does
// not stick to the next build.
TEST(MeshBuild, PolygonSizeBeyondTheGridIsRefused) {
  struct Case {
    float size;
    bool refused;
  } cases[] = {{1e-7f, true}, {1e-30f, true}, {-0.1f, true}, {0.2f, false}};
  Scene s;
  meshtest::AddLoneParticle(s);
  Malla& m = *s.mesh;
  m.uvw_mapping = 0;
  m.speed_info = 0;
  for (const Case& c : cases) {
    m.ResetBuffers();
    m.polygon_size = c.size;
    PoligonizaMalla(&m, false);
    EXPECT_EQ(m.build_failed, c.refused) << c.size;
    EXPECT_EQ(cv::MeshBuildStopped(m), c.refused) << c.size;
    if (c.refused) {
      EXPECT_EQ(m.nf, 0) << c.size;
    } else {
      EXPECT_GT(m.nf, 100) << c.size;
    }
  }
}

// The projection stops where the field is exactly zero: on the surface, a
// vertex stays; one step short of it, the vertex ends on it. (With the
// normalisation 1 a lone particle's field is 0 at its centre and below 0
// everywhere else.)
TEST(MeshPost, ProjectionStopsExactlyOnTheSurface) {
  Scene s;
  Creador* e = meshtest::AddLoneParticle(s);
  Malla& m = *s.mesh;
  m.polygon_size = 0.2f;
  m.poligonizador = new Poligonizador(&m, false);
  s.Data(e)->normalisation = 1.0f;
  const float step = m.built_polygon_size * 0.05f;
  const float colour[3] = {0, 0, 0};
  m.AddVertex(Vector(0, 0, 0), colour);
  m.AddVertex(Vector(-step, 0, 0), colour);
  m.vertex_normals[0] = m.vertex_normals[1] = Vector(1, 0, 0);
  ASSERT_EQ(m.poligonizador->Evaluate(Vector(0, 0, 0), nullptr, nullptr, nullptr, nullptr, 1), 0.0f);
  m.ProjectToSurface();
  EXPECT_EQ(m.vertices[0], Vector(0, 0, 0));
  EXPECT_EQ(m.vertices[1], Vector(0, 0, 0));
  delete m.poligonizador;
  m.poligonizador = nullptr;
}

TEST(MeshBuild, FrameRangeDecidesWhoIsBuilt) {
  Malla m;
  m.full_sequence = 0;
  m.begin_frame = 10;
  m.end_frame = 20;
  const int saved = frame;
  for (int f : {9, 10, 20, 21}) {
    frame = f;
    EXPECT_EQ(cv::MeshInFrameRange(m), f == 10 || f == 20) << f;
  }
  frame = saved;
}

TEST(MeshBuild, StopRequestDiscardsOnlyWithoutOutputs) {
  Malla m;
  const uint8_t saved = sim_state;
  sim_state = 1;
  EXPECT_TRUE(cv::MeshBuildStopped(m));
  m.outputs[OUT_OBJ] = 1;
  EXPECT_FALSE(cv::MeshBuildStopped(m));
  m.outputs[OUT_OBJ] = 0;
  building_on_build_thread = true;
  EXPECT_FALSE(cv::MeshBuildStopped(m));
  building_on_build_thread = false;
  sim_state = saved;
}

// A whole build on the simulation thread with `threads` threads for the field.
void BuildOnThreads(Malla& m, int threads) {
  const int saved = num_threads;
  num_threads = threads;
  PoligonizaMalla(&m, false);
  num_threads = saved;
}

// The grid's partitions only divide the solver's work, and the build's
// threads only share out the field's evaluation: the mesh is the same
// whatever the number of workers the particles were hashed for and the
// number of threads that built it.
TEST(MeshBuild, SameMeshForAnyThreadCount) {
  std::vector<Vector> points;
  for (int i = 0; i < 200; ++i) {
    const float a = 0.37f * static_cast<float>(i), r = 0.02f * static_cast<float>(i % 17);
    points.emplace_back(r * std::cos(a), 0.01f * static_cast<float>(i % 23), r * std::sin(a));
  }
  std::vector<std::vector<float>> results;
  for (int threads : {1, 3, 8}) {
    Scene s;
    Creador* e = s.AddEmitter(points);
    Fluido& f = *e->fluid;
    f.voxel_needs = 3;
    f.CalculaAche();
    f.CalculaPartiBBox();
    f.InitVoxels();
    f.HashParticles(threads);
    for (int k = 0; k < threads; ++k) f.CalculaVecinos(k);
    s.mesh->polygon_size = 0.02f;
    s.mesh->optimise_mode = 1;
    s.mesh->merge_iterations = 3;
    s.mesh->face_subdivision = 1;
    BuildOnThreads(*s.mesh, threads);
    ASSERT_GT(s.mesh->nf, 100);
    results.push_back(meshtest::Flatten(*s.mesh));
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// A small dam (a block of liquid on a lattice) meshes into one closed
// surface around the block, the same on one thread as on many: the mesh
// written out of the slabs, its face and vertex normals included.
TEST(MeshBuild, DamBlockMeshIsClosedAroundTheBlockForAnyThreadCount) {
  std::vector<Vector> points;
  const float spacing = 0.1f;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 4; ++k) points.emplace_back(spacing * i, spacing * j, spacing * k);
  std::vector<float> first;
  for (int threads : {1, 8}) {
    Scene s;
    Creador* e = s.AddEmitter(points);
    s.PrepareAll();
    // Fine enough that the slices' batches of field values, the writing
    // of the slabs' faces and the normals are shared out.
    s.mesh->polygon_size = 0.012f;
    s.mesh->uvw_mapping = 0;
    s.mesh->speed_info = 0;
    BuildOnThreads(*s.mesh, threads);
    ASSERT_GT(s.mesh->nf, 20000) << threads;
    const int saved = num_threads;
    num_threads = threads;
    cv::FinishMesh(*s.mesh);
    num_threads = saved;
    const auto m = Measure(*s.mesh);
    EXPECT_TRUE(m.closed) << threads;
    EXPECT_EQ(m.components, 1) << threads;
    // Between the block of the particles' centres and that block grown by
    // the field's reach on every side.
    const double R = s.Data(e)->field_radius;
    EXPECT_GT(std::fabs(m.volume), 0.9 * 0.5 * 0.3) << threads;
    EXPECT_LT(std::fabs(m.volume), (0.9 + 2 * R) * (0.5 + 2 * R) * (0.3 + 2 * R)) << threads;
    std::vector<float> flat = meshtest::Flatten(*s.mesh);
    for (int f = 0; f < s.mesh->nf; ++f)
      for (int a = 0; a < 3; ++a) flat.push_back(s.mesh->face_normals[f][a]);
    for (int v = 0; v < s.mesh->nv; ++v)
      for (int a = 0; a < 3; ++a) flat.push_back(s.mesh->vertex_normals[v][a]);
    if (first.empty()) first = flat;
    else EXPECT_TRUE(flat == first) << "the mesh on 8 threads differs from the mesh on 1";
  }
}

}  // namespace

namespace {

// Subdivision and edge collapses keep a closed surface closed.
TEST(MeshBuild, RefinedSphereStaysClosed) {
  for (int mode : {1}) {
    Scene s;
    Creador* e = s.AddEmitter({Vector(0, 0, 0)});
    e->fluid->SetResolution(1.0);
    s.Data(e)->radius = 1.0f;
    s.PrepareAll();
    Malla& m = *s.mesh;
    m.optimise_mode = mode;
    m.face_subdivision = 1;
    m.merge_iterations = 4;
    m.polygon_size = 0.2f;
    m.ResetBuffers();
    PoligonizaMalla(&m, false);
    const auto measured = Measure(m);
    EXPECT_TRUE(measured.closed) << mode;
    EXPECT_EQ(measured.components, 1) << mode;
    EXPECT_NEAR(std::fabs(measured.volume), 4.0 / 3.0 * 3.14159265 , 0.35) << mode;
  }
}

TEST(MeshBuild, SubdivisionSplitsFacesCurvedMoreThanTwoDegrees) {
  for (float degrees : {2.0f, 2.1f}) {
    Malla m;
    m.optimise_mode = 1;
    m.ResetBuffers();
    const float c[3] = {0, 0, 0};
    m.AddVertex(Vector(0, 0, 0), c);
    m.AddVertex(Vector(1, 0, 0), c);
    m.AddVertex(Vector(0, 0, 1), c);
    m.AddFace(0, 1, 2);
    m.CalculaCurvatura();
    m.face_curvature[0] = degrees / 57.2957763671875f;
    m.subdivision_threshold = 0.0f;  // plays no part in curvature mode
    EXPECT_EQ(m.Subdivide(), degrees > 2.0f ? 1 : 0) << degrees;
    EXPECT_EQ(m.nf, degrees > 2.0f ? 4 : 1) << degrees;
  }
}

// The simulation thread's road at a frame: a mesh outside its frame range
// keeps showing the last mesh built, and a stop with no outputs drops the
// new build while the display keeps the old one.
TEST(MeshBuild, FrameRoadKeepsTheDisplayOfSkippedAndStoppedFrames) {
  Scene s;
  Creador* e = s.AddEmitter({Vector(0, 0, 0)});
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 1.0f;
  s.PrepareAll();
  Malla* m = s.mesh.get();
  m->AttachToList();
  m->polygon_size = 0.3f;
  m->full_sequence = 0;
  m->begin_frame = 10;
  m->end_frame = 20;
  // The frame the step completes, whose files the mesh is written as.
  cv::BuildMeshesAtFrame(20);
  ASSERT_GT(m->display_nf, 0);
  const int built = m->display_nf;
  Vector* shown = m->display_vertices;
  cv::BuildMeshesAtFrame(21);
  EXPECT_EQ(m->display_vertices, shown);
  EXPECT_EQ(m->display_nf, built);
  EXPECT_EQ(m->nf, 0) << "the work arrays of a skipped frame stay empty";
  const uint8_t saved_state = sim_state;
  sim_state = 1;
  cv::BuildMeshesAtFrame(15);
  sim_state = saved_state;
  EXPECT_EQ(m->display_vertices, shown);
  EXPECT_EQ(m->nf, 0);
  m->AtaNodos();
}

// With the main graphic window off the work arrays live only from a frame's
// build to its files: the display keeps each published mesh, and no set of
// work arrays is stranded on the way, neither the one a run starts with nor
// those of a disabled mesh whose files are never written. The sanitizer run
// reports any block left behind.
TEST(MeshBuild, GraphicsOffRoadFreesEveryWorkSet) {
  Scene s;
  meshtest::AddLoneParticle(s);
  Malla* m = s.mesh.get();
  m->AttachToList();
  m->polygon_size = 0.3f;
  const auto saved_hook = cv::Meshing().graphics_on;
  cv::Meshing().graphics_on = [] { return false; };
  m->ResetBuffers();  // as a reset leaves it before the first frame
  for (int pass = 0; pass < 2; ++pass) {
    cv::BuildMeshesAtFrame(frame);
    ASSERT_GT(m->display_nf, 0) << pass;
    EXPECT_EQ(m->vertices, m->display_vertices) << "published by pointer, pass " << pass;
    cv::WriteMeshFrames();
    EXPECT_EQ(m->vertices, nullptr) << pass;
    EXPECT_EQ(m->faces, nullptr) << pass;
    EXPECT_GT(m->display_nf, 0) << "the display keeps the mesh, pass " << pass;
  }
  m->enabled = false;
  Vector* shown = m->display_vertices;
  for (int pass = 0; pass < 2; ++pass) {
    cv::BuildMeshesAtFrame(frame);
    cv::WriteMeshFrames();
    EXPECT_EQ(m->display_vertices, shown) << pass;
  }
  cv::Meshing().graphics_on = saved_hook;
  m->AtaNodos();
}

}  // namespace

namespace {

// Stands for the viewports: each mesh the build thread publishes asks for a
// repaint, and a viewport thread then draws (takes the scene for reading)
// while the build still holds the scene; an edit waits meanwhile.
class DrawingViewports : public cv::HostServices {
 public:
  DrawingViewports() { previous_ = cv::SetHostServices(this); }
  ~DrawingViewports() override {
    cv::SetHostServices(previous_);
    for (std::thread& t : threads_) t.join();
  }
  bool ForceGLView() override {
    ++repaints;
    build_held_the_scene = build_held_the_scene && cv::SceneHeld();
    build_read_only = build_read_only && !cv::SceneHeldForChange();
    // Joined at the end: a view that cannot draw waits for the build.
    auto drew = std::make_shared<std::atomic<bool>>(false);
    threads_.emplace_back([drew] {
      cv::SceneReading drawing;
      *drew = true;
    });
    for (int i = 0; i < 2000 && !*drew; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    views_drew = views_drew && *drew;
    // An edit waits for the whole build.
    threads_.emplace_back([this] {
      cv::SceneChange edit;
      edited = true;
    });
    for (int i = 0; i < 2000 && !cv::SceneChangeWaiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    edit_in_during_build = edit_in_during_build || edited;
    return true;
  }

  int repaints = 0;
  bool build_held_the_scene = true, build_read_only = true, views_drew = true;
  bool edit_in_during_build = false;
  std::atomic<bool> edited{false};

 private:
  cv::HostServices* previous_;
  std::vector<std::thread> threads_;
};

// A mesh built by the mesh build thread (the mesh panel's Build) keeps the
// scene from edits for the whole build, but the views draw while it meshes.
TEST(MeshBuild, ViewsDrawWhileTheBuildThreadMeshes) {
  Scene s;
  std::vector<Vector> points;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) points.emplace_back(0.1f * i, 0.1f * j, 0.0f);
  Creador* e = s.AddEmitter(points);
  e->fluid->SetResolution(1.0);
  s.Data(e)->radius = 0.15f;
  e->AttachToList();
  Malla* m = s.mesh.get();
  m->AttachToList();
  m->polygon_size = 0.05f;
  {
    DrawingViewports views;
    ASSERT_TRUE(cv::StartMeshBuildThread());
    cv::WaitMeshBuildThread();
    EXPECT_FALSE(mesh_thread_running);
    EXPECT_EQ(views.repaints, 1);
    EXPECT_TRUE(views.build_held_the_scene);
    EXPECT_TRUE(views.build_read_only) << "the mesh is built reading the scene";
    EXPECT_TRUE(views.views_drew) << "a view drew while the build meshed";
    EXPECT_FALSE(views.edit_in_during_build) << "no edit comes in while the build holds the scene";
    EXPECT_GT(m->display_nf, 0);
  }
  EXPECT_FALSE(cv::SceneHeld());
  m->AtaNodos();
  e->AtaNodos();
}


// What a panel painting during a build reads of the mesh's own parameters:
// whenever the build speaks (a log line, a repaint) holding the scene only
// for reading, the sizes are looked at, on the build's own thread.
class ParameterReader : public cv::HostServices {
 public:
  struct Sizes {
    float polygon, near, far, radius;
    bool operator==(const Sizes&) const = default;
  };
  ParameterReader(const Malla& m, const MallaData& d) : m_(m), d_(d) { previous_ = cv::SetHostServices(this); }
  ~ParameterReader() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind, const char*, const char*) override { Look(); }
  bool ForceGLView() override {
    Look();
    return true;
  }
  Sizes Now() const { return {m_.polygon_size, m_.near_polygon_size, m_.far_polygon_size, d_.radius}; }

  std::vector<Sizes> seen;

 private:
  void Look() {
    if (cv::SceneHeld() && !cv::SceneHeldForChange()) seen.push_back(Now());
  }
  const Malla& m_;
  const MallaData& d_;
  cv::HostServices* previous_;
};

// The sizes a build settles (the level of detail's, the defaults of sizes
// and a radius left at 0) reach the parameters only when the build is done,
// on the frame road and on the build thread: while it meshes, holding the
// scene for reading, anyone reading them sees them as the user left them.
TEST(MeshBuild, ChosenSizesLandWhenTheBuildIsDone) {
  using Sizes = ParameterReader::Sizes;
  struct Case {
    const char* name;
    int32_t type, lod;
    Sizes before, after;
  } cases[] = {
      // The nearest particle at 15 between 10 (size 0.1) and 20 (size 0.5).
      {"level of detail", MESH_METABALLS, 1, {0.0f, 0.1f, 0.5f, 1.0f}, {0.3f, 0.1f, 0.5f, 1.0f}},
      // h = 1: the radius becomes 0.601, the smallest radius the size.
      {"sizes of 0", MESH_METABALLS, 0, {0.0f, 0.0f, 0.0f, 0.0f}, {0.601f, 0.601f, 0.601f, 0.601f}},
      {"level of detail's sizes of 0", MESH_METABALLS, 1, {0.2f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
      {"Mpolygons of size 0", MESH_MPOLYGONS, 0, {0.0f, 0.2f, 0.3f, 1.0f}, {0.1f, 0.2f, 0.3f, 1.0f}},
  };
  ViewCamera& view = view_settings.cameras[0];
  view.eye = Vector();
  view.target = Vector(1, 0, 0);
  cv::PublishViewEye(view);
  for (const Case& c : cases)
    for (bool thread : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (thread ? ", build thread" : ", frame road"));
      Scene s;
      Creador* e = s.AddEmitter({Vector(15, 0, 0)});
      e->fluid->SetResolution(1.0);
      e->fluid->First()->normal = Vector(0, 0, 1);
      e->fluid->First()->velocity = Vector(1, 0, 0);
      s.PrepareAll();
      e->AttachToList();
      Malla& m = *s.mesh;
      m.AttachToList();
      m.mesh_type = c.type;
      m.lod = c.lod;
      m.near_distance = 10;
      m.far_distance = 20;
      m.uvw_mapping = 0;
      m.speed_info = 0;
      m.polygon_size = c.before.polygon;
      m.near_polygon_size = c.before.near;
      m.far_polygon_size = c.before.far;
      s.Data(e)->radius = c.before.radius;
      {
        ParameterReader reader(m, *s.Data(e));
        if (thread) {
          ASSERT_TRUE(cv::StartMeshBuildThread());
          cv::WaitMeshBuildThread();
        } else {
          cv::BuildMeshesAtFrame(frame);
        }
        EXPECT_GT(m.display_nf, 0);
        if (thread || c.type == MESH_METABALLS) {
          EXPECT_FALSE(reader.seen.empty());
        }
        const auto changed = std::count_if(reader.seen.begin(), reader.seen.end(),
                                           [&](const Sizes& seen) { return !(seen == c.before); });
        EXPECT_EQ(changed, 0) << "looks during the build that saw the sizes changed, of " << reader.seen.size();
        const Sizes after = reader.Now();
        EXPECT_NEAR(after.polygon, c.after.polygon, 1e-6);
        EXPECT_NEAR(after.near, c.after.near, 1e-6);
        EXPECT_NEAR(after.far, c.after.far, 1e-6);
        EXPECT_NEAR(after.radius, c.after.radius, 1e-6);
      }
      EXPECT_FALSE(cv::SceneHeld());
      m.AtaNodos();
      e->AtaNodos();
    }
}

}  // namespace
