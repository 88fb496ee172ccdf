// Who builds a mesh and how: the build of one mesh (self-meshing emitter,
// particle quads or the polygoniser with its refinement passes), the
// per-frame road of the simulation thread, and the mesh build thread.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fluid/fluid_driver.h"
#include "fluid/fluido.h"
#include "fluid/sim_globals.h"
#include "meshing/malla.h"
#include "meshing/mesh_file_names.h"
#include "meshing/poligonizador.h"
#include "mesh_arrays.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/view_settings.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"

using cv::mesh::Release;
using cv::mesh::Zeroed;

namespace {

// A subdivision in camera mode repeats while it splits; this bounds it when
// the threshold is so low that every face always qualifies.
constexpr int kMaxSubdivisionPasses = 64;
// The reduction gives up after this many raises of the threshold in a row
// that merged nothing.
constexpr int kMaxIdleRaises = 200;

// Builds never overlap: the field's grids and the particles' marks are shared.
std::mutex& BuildLock() {
  static std::mutex lock;
  return lock;
}

std::thread& BuildThread() {
  static std::thread thread;
  return thread;
}

bool GraphicsOn() { return !cv::Meshing().graphics_on || cv::Meshing().graphics_on(); }

bool LinkedToAnyOtherMesh(const Malla* mesh, Nodo* emitter) {
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next())
    if (it.current != mesh && it.current->GetRefNodeIndex(emitter) >= 0) return true;
  return false;
}

bool AnyMeshLinks(Nodo* emitter) { return LinkedToAnyOtherMesh(nullptr, emitter); }

// A fluid's grid made again from its particles as they stand: the smoothing
// length, the particle box, the cells and the hashing, as a step's first pass
// makes them. A mesh is built from this, at the end of a run's frame as from
// a frame read back from its particle files, so that both build the same.
void HashForMeshing(Creador* e) {
  Fluido* f = e->fluid;
  const bool objects = e->GetNumberOfRefNodes(NT_OBJECT) > 0;
  f->voxel_needs = 3;
  if (f->type == DUMBO) {
    f->voxel_needs = 0;
    if (objects) f->voxel_needs = 1;
    if (AnyMeshLinks(e)) f->voxel_needs = 3;
  }
  if (e->flags & CAP_OWN_VOXEL_NEEDS) e->AreVoxelsNeeded();
  f->CalculaAche();
  f->BuildGrid();
}

// Frame 0 is meshed before the run's first step, whose neighbour search
// gives the particles their normals: until then they have none. The quads
// of an Mpolygons mesh are turned by them, so at frame 0 every particle of a
// fluid such a mesh takes is given the normal that search gives it (the sum
// of the offsets from its neighbours), on the grid just hashed where the
// first step finds the particles. The frame's particle file, written after,
// holds them; a frame 0 read back from it is hashed and given them again
// alike, so the run and the farm mesh it the same.
void GiveFrameZeroNormals(int at_frame) {
  if (at_frame != 0) return;
  std::vector<Particula*> neighbours(kMaxNeighbours);
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    auto* e = static_cast<Creador*>(it.current);
    Fluido* f = e->fluid;
    if (!e->enabled || !f) continue;
    bool quads = false;
    for (Iterator mi(NT_MESH); !mi.IsDone() && !quads; mi.Next()) {
      const auto* m = static_cast<const Malla*>(mi.current);
      quads = m->enabled && m->mesh_type == MESH_MPOLYGONS && cv::MeshInFrameRange(*m, 0) &&
              m->GetRefNodeIndex(e) >= 0;
    }
    if (!quads) continue;
    for (Particula* p = f->First(); p; p = p->next) {
      Vector normal;
      f->NeighboursOf(*p, neighbours.data(), normal);
      p->normal = normal;
    }
  }
}

void Refine(Malla* m) {
  if (m->vertex_faces && m->face_subdivision) {
    int pass = 0;
    bool split = false;
    do {
      CVMessage("Mesh subdivision...");
      m->CalculaNormalesField();
      if (m->optimise_mode != 2) m->CalculaCurvatura();
      split = m->Subdivide() > 0;
      m->CalculaNormalesField();
      m->ProjectToSurface();
    } while (m->optimise_mode == 2 && split && ++pass < kMaxSubdivisionPasses);
  }
  bool merged = true;
  if (m->vertex_faces) {
    const int iterations = m->merge_iterations;
    for (int j = 0; j < iterations && merged && !cv::MeshBuildStopped(*m); ++j) {
      // A single pass is the first and the last: it counts as the whole way.
      const float e = iterations > 1 ? static_cast<float>(j) / static_cast<float>(iterations - 1) : 1.0f;
      CVMessage("Mesh Optimization -->> %d %% ", static_cast<int>(e * 100.0f));
      const float threshold = m->optimise_mode == 2
                                  ? m->optimise_threshold - (m->optimise_threshold - m->farthest_particle) * e
                                  : m->optimise_threshold * 0.01f;
      merged = m->Optimize(threshold);
      m->CompactVertices();
      m->CalculaNormalesField();
      m->FilterMesh(12);
    }
    if (iterations != 0) m->ProjectToSurface();
  }
  if (m->vertex_faces && m->reduce_to_target && m->nf > m->target_faces) {
    float threshold = m->optimise_threshold * 0.01f;
    int idle = 0;
    while (m->reduce_to_target && m->nf > m->target_faces && !cv::MeshBuildStopped(*m) && idle < kMaxIdleRaises) {
      if (!merged) {
        threshold += 0.01f;
        merged = true;
        ++idle;
      }
      while (merged && m->nf > m->target_faces && !cv::MeshBuildStopped(*m)) {
        merged = m->Optimize(threshold);
        if (merged) idle = 0;
        m->CompactVertices();
        m->CalculaNormalesField();
        m->FilterMesh(6);
        m->ProjectToSurface();
      }
    }
  }
}

// The level of detail's polygon size for the nearest particle's distance.
float LodPolygonSize(const Malla& m) {
  const float d = m.nearest_particle;
  if (d < m.near_distance) return m.near_polygon_size;
  if (d > m.far_distance) return m.far_polygon_size;
  if (m.far_distance == m.near_distance) return m.near_polygon_size;  // no span to interpolate over
  return m.near_polygon_size +
         (d - m.near_distance) / (m.far_distance - m.near_distance) * (m.far_polygon_size - m.near_polygon_size);
}

}  // namespace

void PoligonizaMalla(Malla* mesh, bool on_build_thread) {
  mesh->build_failed = false;
  mesh->ForgetBuildChoices();
  const int emitters = mesh->LinkedEmitterCount();
  if (emitters == 0) return;
  if (emitters == 1) {
    auto* e = static_cast<Creador*>(mesh->LinkedEmitter(0));
    if (e->flags & CAP_OWN_MESH) {
      int vertices = 0, faces = 0;
      e->HowManyPoli(&vertices, &faces);
      mesh->SizeWorkFaces(std::max(faces, 0));
      mesh->SizeWorkVertices(std::max(vertices, 0));
      if (mesh->uvw_mapping != 0) mesh->NewWorkUVW(std::max(vertices, 0));
      e->Poligoniza(mesh);
      return;
    }
  }
  if (mesh->mesh_type == MESH_MPOLYGONS) {
    if (mesh->polygon_size == 0.0f) mesh->build_choice = {true, false, 0.1f};
    mesh->BuildParticleQuads();
    return;
  }
  bool usable = false;
  for (int i = 0; i < emitters; ++i) {
    const Fluido* f = static_cast<Creador*>(mesh->LinkedEmitter(i))->fluid;
    // Particles spread past the grid's bound have no field to mesh: the
    // frame's mesh would be wrong, not empty.
    if (f && f->count > 0 && f->voxels.over_bound) {
      mesh->FailBuild(cv::VoxelGridBoundText(*f, "no mesh can be built from them").c_str());
      return;
    }
    usable = usable || (f && f->count > 0 && f->voxels.sized);
  }
  if (!usable) return;
  mesh->building = 1;
  InitMonitor("Mesh processing...");
  if (mesh->lod == 1 || mesh->optimise_mode == 2) {
    Vector eye, direction;
    if (cv::ActiveViewEye(&eye, &direction)) {
      mesh->ParticleDistances(eye);
      if (mesh->lod == 1) mesh->build_choice = {true, false, LodPolygonSize(*mesh)};
    }
  }
  auto* p = new Poligonizador(mesh, on_build_thread);
  for (int i = 0; i < emitters; ++i) {
    Nodo* e = mesh->LinkedEmitter(i);
    Fluido* f = static_cast<Creador*>(e)->fluid;
    if (f && !LinkedToAnyOtherMesh(mesh, e)) f->FreeNeighborsPool();
  }
  mesh->poligonizador = p;
  p->Sweep();
  CVMessage("Mesh processed-->> 100 %%");
  ClearMonitor();
  Refine(mesh);
  CVMessage("Reallocating mesh memory");
  mesh->ShrinkArrays();
  CVMessage("Generating mesh texture coordinates");
  if ((mesh->uvw_mapping != 0 || mesh->speed_info) && !cv::MeshBuildStopped(*mesh)) mesh->MakeTextureCoords();
  delete mesh->poligonizador;
  mesh->poligonizador = nullptr;
  mesh->building = 0;
}

namespace {

// The normal a particle's quad lies across: its own, or, for a particle with
// none (alone, or with its neighbours all round it), the up axis.
Vector QuadPlaneNormal(const Vector& normal) {
  return Normaliza(normal).CuadModulo() > 0.0f ? normal : Vector(0.0f, 1.0f, 0.0f);
}

// The unit direction of a quad's first side: across both the normal and the
// velocity, so that the quad stretches along the flow. A particle at rest or
// moving along its normal has no such direction; its quad is turned about
// the normal from the axis the normal leans on least, and keeps its area.
Vector QuadSide(const Vector& normal, const Vector& velocity) {
  const Vector n = QuadPlaneNormal(normal);
  const Vector along = Normaliza(n ^ velocity);
  if (along.CuadModulo() > 0.0f) return along;
  const Vector unit = Normaliza(n);
  const Vector a(std::fabs(unit.x), std::fabs(unit.y), std::fabs(unit.z));
  const Vector axis = a.x <= a.y && a.x <= a.z ? Vector(1.0f, 0.0f, 0.0f)
                      : a.y <= a.z             ? Vector(0.0f, 1.0f, 0.0f)
                                               : Vector(0.0f, 0.0f, 1.0f);
  return Normaliza(unit ^ axis);
}

}  // namespace

void Malla::BuildParticleQuads() {
  int32_t n = 0;
  const int emitters = LinkedEmitterCount();
  for (int e = 0; e < emitters; ++e)
    if (const Fluido* f = static_cast<Creador*>(LinkedEmitter(e))->fluid) n += f->count;
  SizeWorkFaces(2 * n);
  SizeWorkVertices(4 * n);
  if (uvw_mapping != 0) {
    NewWorkUVW(4 * n);
    Release(fluid_weights);
    if (emitters > 1) fluid_weights = Zeroed<float>((emitters - 1) * 4 * n);
  }
  nv = nf = 0;
  Vector eye, view;
  cv::ActiveViewEye(&eye, &view);
  const float s = BuildPolygonSize();
  for (int e = 0; e < emitters; ++e) {
    Fluido* f = static_cast<Creador*>(LinkedEmitter(e))->fluid;
    for (Particula* p = f ? f->First() : nullptr; p; p = p->next) {
      if (nv + 4 > VertexCapacity() || nf + 2 > FaceCapacity()) return;
      Vector nrm = p->normal;
      if (nrm * view < 0.0f) {
        nrm = nrm * -1.0f;
        p->normal = nrm;
      }
      const Vector side = QuadSide(nrm, p->velocity);
      const Vector u = side * s;
      const Vector w = Normaliza(QuadPlaneNormal(nrm) ^ side) * s;
      const int32_t c = nv;
      vertices[c] = p->position + u + w;
      vertices[c + 1] = p->position + u - w;
      vertices[c + 2] = p->position - u - w;
      vertices[c + 3] = p->position - u + w;
      faces[nf] = MeshTriangle{{c, c + 2, c + 1}};
      faces[nf + 1] = MeshTriangle{{c, c + 3, c + 2}};
      if (uvw) {
        Vector t;
        if (uvw_mapping == 1) {
          t = p->uvw;
        } else if (uvw_mapping == 2) {
          const float span = f->speed_max - f->speed_min;
          const float x = span > 0.0f ? (p->velocity.Modulo() - f->speed_min) / span : 0.0f;
          t = Vector(x, x, x);
        }
        for (int k = 0; k < 4; ++k) uvw[c + k] = t;
      }
      nv += 4;
      nf += 2;
    }
  }
}

namespace cv {

bool MeshInFrameRange(const Malla& mesh) { return MeshInFrameRange(mesh, frame); }

bool MeshInFrameRange(const Malla& mesh, int at_frame) {
  return mesh.full_sequence || (at_frame >= mesh.begin_frame && at_frame <= mesh.end_frame);
}

void FinishMesh(Malla& m) {
  if (m.filter_method == 1) {
    m.CalculaNormales();
    m.CalculaNormalesVertices();
  }
  if (m.vertex_neighbours && m.filter_method > 0) m.FilterMesh(m.filter_steps);
  m.CalculaNormales();
  m.ClipFaces();
  m.CalculaNormalesVertices();
  // An empty mesh (and the empty files written from it) is never silent.
  if (m.nf == 0 && !m.build_failed)
    CVMessage(m.LinkedEmitterCount() == 0 ? "\\WMesh %s has no fluid to mesh: insert its fluids first"
                                          : "\\WMesh %s built no polygons: its fluids have no particles here",
              m.name);
}

void BuildMeshesAtFrame(int completed) {
  // The build reads the particles and nodes (no edit changes them meanwhile)
  // while the views go on drawing: what it writes in particles (its marks,
  // its borrowed neighbour lists) the views do not read, or read atomically.
  // The sizes the builds chose for the meshes' parameters are stored once
  // the scene is held for changing again. Taken before the build lock, as
  // everywhere.
  //
  // The step's grid holds the particles where its first pass found them,
  // before they moved: the fluids that a mesh of this frame takes are
  // hashed again where the frame leaves them, as a frame read back from its
  // particle files is. The hashing writes what the views draw from (the
  // particle box, the speed range), so it is done with the scene held for
  // changing. The speed range the step observed is put back for the frame's
  // particle files once the scene is held for changing again.
  SceneHold hold;
  struct Kept {
    Fluido* fluid;
    float speed_min, speed_max;
  };
  std::vector<Kept> kept;
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    auto* e = static_cast<Creador*>(it.current);
    if (!e->enabled || !e->fluid) continue;
    bool meshed = false;
    for (Iterator mi(NT_MESH); !mi.IsDone() && !meshed; mi.Next()) {
      const auto* m = static_cast<const Malla*>(mi.current);
      meshed = m->enabled && MeshInFrameRange(*m, completed) && m->GetRefNodeIndex(e) >= 0;
    }
    if (!meshed) continue;
    kept.push_back({e->fluid, e->fluid->speed_min, e->fluid->speed_max});
    HashForMeshing(e);
  }
  GiveFrameZeroNormals(completed);
  hold.ForReading();
  std::unique_lock<std::mutex> build(BuildLock());
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    auto* m = static_cast<Malla*>(it.current);
    m->ResetBuffers();
    if (!m->enabled || !MeshInFrameRange(*m, completed)) continue;
    m->clip_time = static_cast<float>(completed) * frame_length;
    // The grid is new: its neighbour lists are found afresh.
    PoligonizaMalla(m, true);
    FinishMesh(*m);
    if (MeshBuildStopped(*m)) m->DiscardWorkGeometry();
    else m->PublishBuffers();
  }
  // Going back up waits for the readers, one of which may want the build
  // lock: it is let go first.
  build.unlock();
  hold.ForChange();
  for (const Kept& k : kept) {
    k.fluid->speed_min = k.speed_min;
    k.fluid->speed_max = k.speed_max;
  }
  ApplyBuildChoices();
}

void ApplyBuildChoices() {
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) static_cast<Malla*>(it.current)->ApplyBuildChoices();
}

void WriteMeshFrames() {
  const bool graphics = GraphicsOn();
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    auto* m = static_cast<Malla*>(it.current);
    if (!m->enabled) continue;
    // A failed build has no mesh to write; its log line says why. The bytes
    // are the writer's own copy: the arrays may go at once.
    if (!m->build_failed) m->SaveFrame(true);
    if (!graphics) m->FreeBuffers();
  }
}

bool StartMeshBuildThread(bool write_files) {
  const auto run_active = NodeHooks().run_active;
  if ((run_active && run_active()) || mesh_thread_running) return false;
  mesh_thread_running = true;
  std::thread& t = BuildThread();
  if (t.joinable()) t.join();
  try {
    t = std::thread([write_files] { MeshBuildThread(write_files ? nullptr : kMeshBuildShowOnly); });
  } catch (...) {
    CVMessageBox("Error code: 02 (thread-0)", "Corvane", kIconError);
    mesh_thread_running = false;
    return false;
  }
  return true;
}

void WaitMeshBuildThread() {
  std::thread& t = BuildThread();
  if (!t.joinable()) return;
  // The build takes the scene, and its last word may be a box this thread
  // shows: a change held here lets go, and requests are answered meanwhile.
  WaitServing([] { return !mesh_thread_running.load(); });
  t.join();
}

void ResetMeshes() {
  WaitMeshBuildThread();
  // The meshes' records are the scene's: the windows read them meanwhile.
  SceneChange change;
  mesh_thread_running = false;
  building_on_build_thread = false;
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    auto* m = static_cast<Malla*>(it.current);
    m->FreeDisplayBuffers();
    m->ResetBuffers();
    m->reference_count = 0;
    m->reference_cells = 0;
    m->reference_size = 1.0e6f;
    m->reference_factor = 2.4f;
    m->previous_faces = m->earlier_faces = 0;
    for (int i = 0; i < m->ref_count; ++i)
      if (auto* d = dynamic_cast<MallaData*>(m->ref_data[i])) d->field_radius = 1.0e6f;
    m->bbox_min = m->bbox_max = Vector();
  }
}

}  // namespace cv

int kMeshBuildShowOnly[1] = {};

int MeshBuildThread(void* argument) {
  cv::SceneNotEdited not_edited;  // a build is no edit of the scene
  const bool write_files = argument != kMeshBuildShowOnly;
  {
    // The particles are hashed, collided, marked: viewports wait. Then the
    // meshes are built, published and written reading only (as at a frame
    // end of a run), so the views draw meanwhile; no edit comes in between,
    // nor before the hashing is cleared up.
    cv::SceneHold hold;
    std::unique_lock<std::mutex> build(BuildLock());
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
      auto* e = static_cast<Creador*>(it.current);
      Fluido* f = e->fluid;
      if (!e->enabled || !f) continue;
      // The particles are meshed as they were stored: not collided with the
      // objects again. A collision answers the motion of a step; on a
      // frame's particles it would bounce them a second time (their
      // velocities, temperatures, the objects' wet maps and pushes), and
      // the mesh would show what no step left, unlike the run's own mesh.
      // Nor is the step limited by the speeds found here: a build between
      // two runs leaves the step the next run starts from as the last run
      // left it, as one run straight through has it.
      HashForMeshing(e);
    }
    GiveFrameZeroNormals(frame);
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
      auto* e = static_cast<Creador*>(it.current);
      if (!e->enabled || !e->fluid) continue;
      for (Iterator d(NT_DAEMON, e); !d.IsDone(); d.Next()) {
        auto* daemon = static_cast<Daemon*>(d.current);
        if (daemon->daemon_flags & kDaemonActsOnReload) daemon->Affect(e->fluid);
      }
    }
    hold.ForReading();
    // Meshes edited since the command that asked for the build was let
    // through may now write a file of the same name: none is written then,
    // and the job that wanted them is not done.
    std::string clash;
    if (write_files) clash = cv::MeshFileClash(frame, frame);
    if (!clash.empty()) {
      CVMessage("\\W%s", clash.c_str());
      cv::ReportJobFault("%s", clash.c_str());
    }
    for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
      auto* m = static_cast<Malla*>(it.current);
      m->ResetBuffers();
      if (!m->enabled || !cv::MeshInFrameRange(*m)) continue;
      building_on_build_thread = true;
      m->clip_time = tuniversal;
      PoligonizaMalla(m, true);
      cv::FinishMesh(*m);
      const bool failed = m->build_failed;
      if (failed) m->DiscardWorkGeometry();
      else m->PublishBuffers();
      ForceGLView();
      building_on_build_thread = false;
      if (!failed && write_files && clash.empty()) {
        // A file that fails is told once the scene is let go: the box's
        // window runs the GUI thread's handlers, which may want the scene.
        cv::FrameWriting writing;
        m->SaveFrame();
      }
    }
    // Going back up waits for the readers, one of which may want the build
    // lock: it is let go first (the scene is taken before it, as everywhere).
    build.unlock();
    hold.ForChange();
    cv::ApplyBuildChoices();
    // The panels show the meshes' new figures, refreshed on their own thread.
    SetSelParamBlocks();
    // Looked up again: the nodes are the build's, but nothing here keeps them.
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
      if (Fluido* f = static_cast<Creador*>(it.current)->fluid) f->ResetVoxels();
  }
  const std::string unwritten = cv::TakeFrameWriteFailure();
  if (!unwritten.empty()) cv::FileWriteErrorBox(unwritten.c_str(), kIconError);
  mesh_thread_running = false;
  return 0;
}
