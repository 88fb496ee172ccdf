// The mesh node: construction, the work and display arrays with their growth
// and hand-over, the adjacency lists, and the node's reactions to messages.

#include "meshing/malla.h"
#include "scene/paramblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fluid/fluido.h"
#include "fluid/parallel_runs.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "meshing/poligonizador.h"
#include "mesh_arrays.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/timeline.h"

bool mesh_build_flag = false;
std::atomic<bool> mesh_thread_running{false};
// While this is set, MeshBuildStopped pays no heed to the run state.
std::atomic<bool> building_on_build_thread{false};

using cv::mesh::Release;
using cv::mesh::Resize;
using cv::mesh::Zeroed;

namespace {

// The largest finite float, so the animated fields registered with it are in effect unbounded.
constexpr float kNoLimit = 3.4028235e38f;

// A work array is freed unless the display holds the very same block.
template <class T>
void ReleaseWork(T*& work, T* display) {
  if (work != display) std::free(work);
  work = nullptr;
}

// Deletes every entry of the n lists, then the array of heads. n must be the number of heads the
// array holds: a larger one reads past its end, a smaller one strands entries.
void FreeLists(MeshListEntry**& lists, int32_t n) {
  if (!lists) return;
  for (int32_t i = 0; i < n; ++i) {
    for (MeshListEntry* e = lists[i]; e;) {
      MeshListEntry* next = e->next;
      delete e;
      e = next;
    }
  }
  Release(lists);
}

// Capacity after growth: at 4094 stored entries (two before the block's end)
// the arrays grow to the next block boundary beyond count + 2.
int32_t GrownCapacity(int32_t count) { return ((count + 2) / kMeshBlock + 1) * kMeshBlock; }

// The first test grows at a block's end, the second covers capacities that are no multiple of a
// block, as ShrinkArrays leaves them: with 5000 entries in room for 5000, 5001 > 5000 asks for
// growth.
bool NeedsGrowth(int32_t count, int32_t capacity) {
  return count % kMeshBlock == kMeshBlock - 2 || count + 1 > capacity;
}

}  // namespace

// ---- MallaData ----

MallaData::MallaData(Nodo* owner_node) : owner(owner_node) {
  kind = 1;
  UpdateBlend();
  CreateANI(owner, &radius, ANI_FLOAT, "Radius", -kNoLimit, kNoLimit);
  CreateANI(owner, &blend, ANI_FLOAT, "Blend factor (%)", -kNoLimit, kNoLimit);
}

MallaData::~MallaData() {
  // Records that SetKept took out go back first, so that FindANI can find them and they are
  // removed with the others.
  SetKept(false);
  for (void* v : {static_cast<void*>(&radius), static_cast<void*>(&blend)})
    if (ANIFloat* a = FindANI(v)) RemANI(a);
}

// Takes the animation records of both fields out of the registry and holds on to them, or puts
// them back. Asking twice for the same state changes nothing, because a held record blocks a
// second detach and an empty slot a second attach; a field without a record is passed over.
void MallaData::SetKept(bool kept) {
  void* const fields[2] = {&radius, &blend};
  for (int i = 0; i < 2; ++i) {
    if (kept && !kept_records[i]) {
      kept_records[i] = FindANI(fields[i]);
      if (kept_records[i]) DetachANI(kept_records[i]);
    } else if (!kept && kept_records[i]) {
      AttachANI(kept_records[i]);
      kept_records[i] = nullptr;
    }
  }
}

// Must follow every change of blend, as k and normalisation are derived from it. Blend 0 gives k =
// 1.2 and blend 100 gives k = 5. The normalisation is the factor that brings (1 - d*d) cubed to 1
// at d = 1/k: for k = 5 that is 1 / 0.96^3, about 1.13.
void MallaData::UpdateBlend() {
  k = 1.2f + 3.8f * blend / 100.0f;
  const float inv = 1.0f / k;
  const float base = 1.0f - inv * inv;
  normalisation = 1.0f / (base * base * base);
}

// ---- Malla ----

Malla::Malla() {
  type = NT_MESH;
  std::strcpy(name, "Mesh");
  display_color = Vector(0.5f, 0.5f, 1.0f);
  extra_byte = 2;
  polygon_size_ani = CreateANI(this, &polygon_size, ANI_FLOAT, "Polygon size", -kNoLimit, kNoLimit);
  AllocBuffers();
}

Malla::~Malla() {
  delete poligonizador;
  poligonizador = nullptr;
  // A block can belong to both the display and the work side. This frees it and clears the work
  // pointer to it, so FreeWorkArrays meets only blocks not yet freed.
  FreeDisplayBuffers();
  FreeWorkArrays();
  Release(surface_chunk);
  Release(image_pixels);
  Release(clip_objects);
  delete[] clip_object_names;
}

int Malla::LinkedEmitterCount() const { return GetNumberOfRefNodes(NT_EMITTER); }

// Counts emitters only, from 0: with references object, emitter, emitter, n = 1 gives the last
// one. Null when n is negative or there are not that many.
Nodo* Malla::LinkedEmitter(int n) const {
  for (int i = 0; i < ref_count; ++i)
    if (refs[i]->type == NT_EMITTER && n-- == 0) return refs[i];
  return nullptr;
}

void Malla::ClearParticleMarks() {
  // Only the field's exclusion mark: value 1 is the removal mark of the
  // fluid, which the mesher must not take back.
  for (int i = 0; i < ref_count; ++i) {
    if (refs[i]->type != NT_EMITTER) continue;
    Fluido* f = static_cast<Creador*>(refs[i])->fluid;
    if (!f) continue;
    // The list as hashed, when it still holds: on all threads.
    if (const std::vector<Particula*>* list = f->HashedList()) {
      const int threads = std::clamp(num_threads, 1, kMaxPartitions);
      cv::ParallelRuns(list->size(), cv::WalkRuns(list->size(), threads), threads, [list](int, std::size_t from, std::size_t to) {
        for (std::size_t n = from; n < to; ++n) (*list)[n]->ClearMeshMark();
      });
      continue;
    }
    // Without a list that still holds, the fluid's own chain is walked, on the calling thread
    // alone.
    for (Particula* p = f->First(); p; p = p->next) p->ClearMeshMark();
  }
}

// Needs vertex_capacity as it was when the lists were sized, since it tells FreeLists how many
// heads to walk. FreeWorkArrays therefore calls this before it zeroes the capacity.
void Malla::FreeAdjacency() {
  FreeLists(vertex_neighbours, vertex_capacity);
  FreeLists(vertex_faces, vertex_capacity);
  Release(valence);
  Release(locked);
  Release(collapsed);
  Release(removed);
  removed_capacity_ = 0;
  Release(face_curvature);
  max_valence = 0;
}

// Blocks the display also holds stay alive and only the work pointers to them are dropped. Weights
// and velocities are not handed over in PublishBuffers, so they are freed outright.
void Malla::FreeWorkArrays() {
  delete poligonizador;
  poligonizador = nullptr;
  FreeAdjacency();
  ReleaseWork(vertices, display_vertices);
  ReleaseWork(faces, display_faces);
  ReleaseWork(face_normals, display_face_normals);
  ReleaseWork(vertex_normals, display_vertex_normals);
  ReleaseWork(vertex_colours, display_vertex_colours);
  ReleaseWork(uvw, display_uvw);
  Release(fluid_weights);
  Release(velocities);
  vertex_capacity = face_capacity = 0;
}

void Malla::AllocBuffers() {
  // What the display does not hold is this mesh's alone and goes before the
  // fresh set is made: the set of the first frame of a run, or of a frame
  // whose files were not written, would otherwise be stranded. Adjacency never
  // reaches the display side, so all of it goes.
  FreeWorkArrays();
  vertices = Zeroed<Vector>(kMeshBlock);
  faces = Zeroed<MeshTriangle>(kMeshBlock);
  face_normals = Zeroed<Vector>(kMeshBlock);
  vertex_normals = Zeroed<Vector>(kMeshBlock);
  vertex_colours = Zeroed<Vector>(kMeshBlock);
  vertex_capacity = face_capacity = kMeshBlock;
  // The options in force now decide which adjacency arrays this build has, and AddFace and the
  // growth code go by whether the arrays exist. Incident faces and valences serve the optimiser,
  // neighbours serve filtering too, and the locks are added only when the mesh is also clipped.
  if (optimise_mode != 0) {
    vertex_faces = Zeroed<MeshListEntry*>(kMeshBlock);
    valence = Zeroed<uint8_t>(kMeshBlock);
  }
  if (filter_method > 0 || optimise_mode != 0) {
    vertex_neighbours = Zeroed<MeshListEntry*>(kMeshBlock);
    if (clip_box || clip_object_count > 0 || inout_clipping != 0) locked = Zeroed<uint8_t>(kMeshBlock);
  }
  fluid_weights = nullptr;
  uvw = nullptr;
  velocities = nullptr;
  // The face counts move back one build before nf is cleared: if the builds before left 900 and
  // then 1000 faces, earlier_faces becomes 900 and previous_faces 1000.
  earlier_faces = previous_faces;
  previous_faces = nf;
  nv = nf = 0;
  max_curvature = 0.0f;
}

void Malla::FreeBuffers() { FreeWorkArrays(); }

void Malla::ResetBuffers() { AllocBuffers(); }

void Malla::FreeDisplayBuffers() {
  std::lock_guard<std::mutex> hold(display_lock);
  auto drop = [](auto*& work, auto*& display) {
    // The work pointer to a shared block is cleared before the block is freed, or it would dangle
    // and be freed again later.
    if (work == display) work = nullptr;
    Release(display);
  };
  drop(vertices, display_vertices);
  drop(vertex_normals, display_vertex_normals);
  drop(faces, display_faces);
  drop(face_normals, display_face_normals);
  drop(vertex_colours, display_vertex_colours);
  drop(uvw, display_uvw);
  display_nv = display_nf = 0;
  display_bbox_min = display_bbox_max = Vector();
}

// Hands the finished arrays, counts and box to the display in one step under the lock, so a
// drawing never pairs new counts with old arrays. The work pointers keep their values, and both
// sides share the blocks until AllocBuffers starts a new set. A null work array, such as uvw when
// there is none, empties the display's.
void Malla::PublishBuffers() {
  std::lock_guard<std::mutex> hold(display_lock);
  // A block published twice is already the display's: it is not freed.
  auto adopt = [](auto*& display, auto* work) {
    if (display != work) std::free(display);
    display = work;
  };
  adopt(display_vertices, vertices);
  adopt(display_vertex_normals, vertex_normals);
  adopt(display_faces, faces);
  adopt(display_face_normals, face_normals);
  adopt(display_vertex_colours, vertex_colours);
  adopt(display_uvw, uvw);
  display_nv = nv;
  display_nf = nf;
  display_bbox_min = bbox_min;
  display_bbox_max = bbox_max;
}

// Both counts are read under one lock, so the pair belongs to one published mesh.
std::pair<int32_t, int32_t> Malla::ShownCounts() const {
  std::lock_guard<std::mutex> hold(display_lock);
  return {display_nv, display_nf};
}

void Malla::DiscardWorkGeometry() {
  ReleaseWork(vertices, display_vertices);
  ReleaseWork(vertex_normals, display_vertex_normals);
  ReleaseWork(faces, display_faces);
  ReleaseWork(face_normals, display_face_normals);
  ReleaseWork(vertex_colours, display_vertex_colours);
  // No count may exceed what its arrays hold.
  nv = nf = 0;
  // With no capacity left, the next AddVertex sees 0 + 1 > 0 and asks for a fresh block.
  vertex_capacity = face_capacity = 0;
}

void Malla::GrowVertexArrays() { GrowVertexArraysTo(GrownCapacity(nv)); }

// The capacity is raised only when all three main arrays are there. Otherwise it keeps its old
// value, which is how AddVertex and MakeRoom learn that growth failed.
void Malla::GrowVertexArraysTo(int32_t cap) {
  const int32_t old = vertex_capacity;
  Resize(vertices, old, cap);
  Resize(vertex_normals, old, cap);
  Resize(vertex_colours, old, cap);
  if (vertex_neighbours) {
    Resize(vertex_neighbours, old, cap);
    if (locked) Resize(locked, old, cap);
    if (optimise_mode != 0) {
      if (vertex_faces) Resize(vertex_faces, old, cap);
      if (valence) Resize(valence, old, cap);
    }
  }
  // Without neighbour lists the branch above was skipped, so the incident-face lists are resized
  // here instead.
  if (vertex_faces && !vertex_neighbours) Resize(vertex_faces, old, cap);
  if (collapsed) Resize(collapsed, old, cap);
  if (vertices && vertex_normals && vertex_colours) vertex_capacity = cap;
}

// Returns the new vertex's index, or -1 once the build has been marked as failed; a caller must
// check before using it in a face.
int32_t Malla::AddVertex(const Vector& position, const float colour[3]) {
  if (NeedsGrowth(nv, vertex_capacity)) GrowVertexArrays();
  if (nv >= vertex_capacity) {
    FailBuild("the vertex arrays cannot grow");
    return -1;
  }
  vertices[nv] = position;
  vertex_colours[nv] = Vector(colour[0], colour[1], colour[2]);
  return nv++;
}

// A chosen radius of 0 stands for no choice. The cast passes over reference data that is not a
// fluid link's.
void Malla::ForgetBuildChoices() {
  build_choice = {};
  for (int i = 0; i < ref_count; ++i)
    if (auto* d = dynamic_cast<MallaData*>(ref_data[i])) d->chosen_radius = 0.0f;
}

// Copies the polygon size and radii chosen for the build into the node's own parameters, then
// forgets them, so a second call changes nothing.
void Malla::ApplyBuildChoices() {
  if (build_choice.polygon_size) {
    polygon_size = build_choice.size;
    if (build_choice.lod_sizes) near_polygon_size = far_polygon_size = build_choice.size;
  }
  for (int i = 0; i < ref_count; ++i) {
    auto* d = dynamic_cast<MallaData*>(ref_data[i]);
    if (d && d->chosen_radius != 0.0f) d->radius = d->chosen_radius;
  }
  ForgetBuildChoices();
}

void Malla::FailBuild(const char* why) {
  // Only the first reason is reported; later failures of the same build are silent. The flag also
  // makes MeshBuildStopped answer true.
  if (build_failed) return;
  build_failed = true;
  CVMessage("Mesh %s not built: %s", name, why);
  // Its files for this frame are not written: a batch job that asked for
  // them is not done.
  if (WritesFiles()) cv::ReportJobFault("Mesh %s not built at frame %d: %s", name, frame, why);
}

void Malla::GrowFaceArraysTo(int32_t cap) {
  const int32_t old = face_capacity;
  Resize(faces, old, cap);
  Resize(face_normals, old, cap);
  if (faces && face_normals) face_capacity = cap;
}

// Reserves room ahead of writing by index. On false at least one kind has too little room and
// nothing may be written up to the wanted counts. Capacities that already suffice are left alone.
bool Malla::MakeRoom(int32_t vertices_wanted, int32_t faces_wanted) {
  if (vertices_wanted > vertex_capacity) GrowVertexArraysTo(GrownCapacity(vertices_wanted));
  if (faces_wanted > face_capacity) GrowFaceArraysTo(GrownCapacity(faces_wanted));
  return vertices_wanted <= vertex_capacity && faces_wanted <= face_capacity;
}

void Malla::AddFace(int32_t a, int32_t b, int32_t c) {
  if (NeedsGrowth(nf, face_capacity)) GrowFaceArraysTo(GrownCapacity(nf));
  if (nf >= face_capacity) return;
  faces[nf] = MeshTriangle{{a, b, c}};
  // Each corner is given the other two, so links run both ways. An edge shared by two faces comes
  // by twice, and AddNeighbour drops the repeat.
  if (vertex_neighbours) {
    AddNeighbour(a, b);
    AddNeighbour(a, c);
    AddNeighbour(b, a);
    AddNeighbour(b, c);
    AddNeighbour(c, a);
    AddNeighbour(c, b);
  }
  if (optimise_mode != 0 && vertex_faces) {
    // nf is still this face's own index here; it is counted only afterwards.
    AddIncidentFace(a, nf);
    AddIncidentFace(b, nf);
    AddIncidentFace(c, nf);
  }
  ++nf;
}

// Sets the exact size, up or down, where GrowVertexArraysTo works in whole blocks.
void Malla::SizeWorkVertices(int32_t n) {
  n = std::max(n, 0);
  // The entries carried over must fit both sizes: going from 8192 to 5000 keeps 5000, going from
  // 5000 to 8192 also keeps 5000.
  const int32_t old = std::min(vertex_capacity, n);
  Resize(vertices, old, n);
  Resize(vertex_normals, old, n);
  Resize(vertex_colours, old, n);
  // Per-vertex adjacency follows, so that it always spans the capacity.
  if (vertex_neighbours) Resize(vertex_neighbours, old, n);
  if (vertex_faces) Resize(vertex_faces, old, n);
  if (valence) Resize(valence, old, n);
  if (locked) Resize(locked, old, n);
  if (collapsed) Resize(collapsed, old, n);
  vertex_capacity = n;
}

void Malla::SizeWorkFaces(int32_t n) {
  n = std::max(n, 0);
  const int32_t old = std::min(face_capacity, n);
  Resize(faces, old, n);
  Resize(face_normals, old, n);
  face_capacity = n;
}

// A negative n leaves the mesh without texture coordinates; otherwise the array starts zeroed. The
// old one is freed unless the display holds it.
void Malla::NewWorkUVW(int32_t n) {
  if (uvw != display_uvw) std::free(uvw);
  uvw = n >= 0 ? Zeroed<Vector>(n) : nullptr;
}

// Afterwards capacity equals count, so adding even one more vertex or face reallocates.
void Malla::ShrinkArrays() {
  SizeWorkFaces(nf);
  SizeWorkVertices(nv);
}

// Adds one direction only, and a neighbour already listed is neither stored nor counted again.
void Malla::AddNeighbour(int32_t v, int32_t n) {
  for (MeshListEntry* e = vertex_neighbours[v]; e; e = e->next)
    if (e->index == n) return;
  vertex_neighbours[v] = new MeshListEntry{vertex_neighbours[v], n};
  if (optimise_mode != 0 && valence) {
    // The count is a byte, so it stops at 255 instead of wrapping to 0.
    if (valence[v] < 255) ++valence[v];
    max_valence = std::max<int32_t>(max_valence, valence[v]);
  }
}

void Malla::RemoveNeighbour(int32_t v, int32_t n) {
  // Walks by the address of each link, so unhooking the first entry needs no case of its own.
  // max_valence is not lowered here and so may exceed the largest valence left.
  for (MeshListEntry** at = &vertex_neighbours[v]; *at; at = &(*at)->next) {
    if ((*at)->index != n) continue;
    MeshListEntry* e = *at;
    *at = e->next;
    delete e;
    if (valence && valence[v] > 0) --valence[v];
    return;
  }
}

// Unlike AddNeighbour this does not look for duplicates: the caller must add each face once per
// corner.
void Malla::AddIncidentFace(int32_t v, int32_t f) { vertex_faces[v] = new MeshListEntry{vertex_faces[v], f}; }

void Malla::RemoveIncidentFace(int32_t v, int32_t f) {
  for (MeshListEntry** at = &vertex_faces[v]; *at; at = &(*at)->next) {
    if ((*at)->index != f) continue;
    MeshListEntry* e = *at;
    *at = e->next;
    delete e;
    return;
  }
}

// Adds the faces of one vertex that are not marked removed to another's list, leaving the first
// list as it is. A face touching both vertices must be marked removed beforehand, or it ends up
// listed twice; for the same reason the two vertices must differ.
void Malla::MoveIncidentFaces(int32_t from, int32_t to) {
  for (MeshListEntry* e = vertex_faces[from]; e; e = e->next)
    if (!removed || !removed[e->index]) AddIncidentFace(to, e->index);
}

// ---- node operations ----

void Malla::Display(GLView* view) {
  if (!show_mesh) return;
  // Held through the whole drawing, so PublishBuffers cannot free the arrays being drawn. The lock
  // is not recursive: the drawing hook must not call ShownCounts or anything else that takes it.
  std::lock_guard<std::mutex> hold(display_lock);
  Nodo::Display(view);
  // The clipping box is drawn from its object (clip_min and clip_max are
  // the build's).
  if (cv::Meshing().draw_mesh) cv::Meshing().draw_mesh(this, view);
}

void Malla::SetParameterBlock() {
  Nodo::SetParameterBlock();
  // The panel is not rebound while a binding probe is active.
  if (cv::Meshing().rebind_panel && !cv::BindingProbe::Active()) cv::Meshing().rebind_panel(this);
}

// After the base class has handled the message, a deletion with a null argument concerns this mesh
// itself, while any other argument is the node that goes away.
void Malla::Notify(unsigned message, void* argument) {
  Nodo::Notify(message, argument);
  if (message != NM_DELETED) return;
  Nodo* node = static_cast<Nodo*>(argument);
  if (!node) {
    if (cv::Meshing().mesh_deleted) cv::Meshing().mesh_deleted(this);
    return;
  }
  if (node->type == NT_EMITTER) {
    if (cv::Meshing().emitter_deleted) cv::Meshing().emitter_deleted(this);
  } else if (node->type == NT_OBJECT) {
    // Closes the gap in place: of A, B, C with B deleted, A and C remain with count 2. The write
    // index never passes the read index, so no entry is lost, and clip_box lets go of the same
    // object separately.
    int kept = 0;
    for (int i = 0; i < clip_object_count; ++i)
      if (clip_objects[i] != static_cast<Body*>(node)) clip_objects[kept++] = clip_objects[i];
    clip_object_count = kept;
    if (clip_object_count == 0) Release(clip_objects);
    if (clip_box == static_cast<Body*>(node)) clip_box = nullptr;
  }
}

namespace cv {

MeshingHooks& Meshing() {
  // Made on first use, so hooks can be installed whatever the order of static initialisation.
  // Callers test each hook before calling it, as it may be unset.
  static MeshingHooks hooks;
  return hooks;
}

// A failed build stops in every case. The run state stops only a build that is made outside the
// build thread and writes no files; a mesh that writes files carries on, so that its frame's files
// are not lost.
bool MeshBuildStopped(const Malla& mesh) {
  if (mesh.build_failed) return true;
  return RunState() == 1 && !building_on_build_thread && !mesh.WritesFiles();
}

}  // namespace cv
