#pragma once
// The mesh node: the fluids it turns into one polygon mesh (one MallaData per
// linked emitter), every meshing, clipping, texture and output parameter, and
// two sets of geometry arrays. A build writes only the work arrays; the
// viewports draw only the display arrays, under the node's display lock; the
// hand-over (PublishBuffers) makes the display side adopt the work blocks.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "cvmath/cvmath.h"
#include "scene/nodo.h"

class ANIFloat;
class Body;
class Poligonizador;
struct Fluido;

// One triangle: three vertex indices.
struct MeshTriangle {
  int32_t v[3];
};

// Entry of a vertex's neighbour or incident-face list (newest first).
struct MeshListEntry {
  MeshListEntry* next;
  int32_t index;
};

// Entries of every work array grow in blocks of this many.
constexpr int32_t kMeshBlock = 4096;
// The meshing field keeps one weight slot per linked fluid.
constexpr int kMaxMeshFluids = 256;

enum MeshType : int32_t { MESH_METABALLS = 0, MESH_MPOLYGONS = 1 };
enum MeshOutput { OUT_LWOB = 0, OUT_LWO2 = 1, OUT_BIN = 2, OUT_OBJ = 3 };

// The per-fluid field settings carried by the link from a mesh to an emitter.
class MallaData : public Data {
 public:
  explicit MallaData(Nodo* owner);
  ~MallaData() override;
  void Load() override;
  void Save() override;
  // Kept for the history: the radius and blend records leave the scene.
  void SetKept(bool kept) override;

  // k and the normalisation from the blend factor (after a panel change).
  void UpdateBlend();

  Nodo* owner = nullptr;
  float radius = 0.0f;
  float build_radius = 0.0f;
  float field_radius = 1.0e6f;
  float field_radius2 = 0.0f;
  float inv_field_radius2 = 0.0f;
  float blend = 95.0f;
  float normalisation = 0.0f;
  float k = 4.81f;
  uint8_t fractal_noise = 0;
  uint8_t noise_flag = 0;
  uint8_t subtractive = 0;
  float amplitude = 0.1f;
  float frequency = 2.0f;
  int32_t octaves = 1;
  float noise_value = 0.0f;
  // The radius a build chose for a radius of 0, until the build's road
  // stores it (Malla::ApplyBuildChoices); 0 when it chose none.
  float chosen_radius = 0.0f;
  Vector field_radius_vector;
  float inv_cell_size = 0.0f;
  uint8_t speed_stretching = 0;
  uint8_t speed_flattening = 0;
  float stretch_min = 1.0f, stretch_max = 1.0f;
  float flatten_min = 1.0f, flatten_max = 1.0f;
  float min_speed = 0.0f, max_speed = 0.0f;
  // The radius and blend records while the link is kept (SetKept).
  ANIFloat* kept_records[2] = {};
};

class Malla : public Nodo {
 public:
  Malla();
  ~Malla() override;
  Malla(const Malla&) = delete;
  Malla& operator=(const Malla&) = delete;

  // ---- node operations ----
  void Display(GLView* view) override;
  void Save() override;
  void Load() override;
  void PostLoad() override;
  void Notify(unsigned message, void* argument) override;
  void SetParameterBlock() override;

  // ---- arrays ----
  // A fresh set of work arrays; the work arrays the display does not hold
  // are freed first, so a set is never stranded whatever came before.
  void AllocBuffers();
  // The same, under the name the build roads and a reset use.
  void ResetBuffers();
  void FreeBuffers();
  void FreeDisplayBuffers();
  void PublishBuffers();
  // The vertex and face counts of the mesh on show (a build fills the work
  // arrays meanwhile, and their counts with them).
  std::pair<int32_t, int32_t> ShownCounts() const;
  // The face count the parameter panel shows: copied from the published
  // mesh when the panel binds its items, on the GUI thread, which alone reads
  // it (the work count changes under a build that the panel does not wait for).
  int32_t panel_faces = 0;
  // Frees the unfinished work geometry of a build whose result is dropped.
  void DiscardWorkGeometry();

  // ---- what a build chooses for the parameters left to it ----
  // A build settles the polygon size the level of detail asks for, a polygon
  // size of 0 (and with it the level of detail's two) and a link's radius of
  // 0. It holds the scene only for reading while the panels, the views and
  // the scene's writers read those parameters, so it keeps its choices here
  // and its road stores them, once it holds the scene for changing again.
  struct BuildChoice {
    bool polygon_size = false;  // `size` becomes the polygon size
    bool lod_sizes = false;     // and the level of detail's two sizes
    float size = 0.0f;
  };
  BuildChoice build_choice;
  // The polygon size the build in progress uses: its choice, else the node's.
  float BuildPolygonSize() const { return build_choice.polygon_size ? build_choice.size : polygon_size; }
  // A build starts with no choice made, on the mesh or its links.
  void ForgetBuildChoices();
  // Stores the choices of the last build in the parameters, and forgets them.
  void ApplyBuildChoices();
  void ClearParticleMarks();
  // Index of the new vertex; -1 when the arrays cannot grow, which fails the build.
  int32_t AddVertex(const Vector& position, const float colour[3]);
  // Marks the build failed and logs why, once per build.
  void FailBuild(const char* why);
  void AddFace(int32_t a, int32_t b, int32_t c);
  // Room in the work arrays for at least this many vertices and faces, grown
  // as AddVertex and AddFace grow them; false when they cannot grow.
  bool MakeRoom(int32_t vertices_wanted, int32_t faces_wanted);
  // Sizes the work arrays of one kind to exactly n entries (zeroed beyond the
  // old contents), for the quad mesher and a self-meshing emitter.
  void SizeWorkVertices(int32_t n);
  void SizeWorkFaces(int32_t n);
  void ShrinkArrays();
  // Fresh zeroed texture coordinates for n vertices (none for n < 0); the
  // display's block is left to the display.
  void NewWorkUVW(int32_t n);

  // ---- adjacency ----
  void AddNeighbour(int32_t v, int32_t n);
  void RemoveNeighbour(int32_t v, int32_t n);
  void AddIncidentFace(int32_t v, int32_t f);
  void RemoveIncidentFace(int32_t v, int32_t f);
  void MoveIncidentFaces(int32_t from, int32_t to);

  // ---- post-processing ----
  void ParticleDistances(const Vector& point);
  void FilterMesh(int steps);
  void CalculaNormales();
  void CalculaNormalesVertices();
  void CalculaNormalesField();
  void ProjectToSurface();
  void CalculaCurvatura();
  int Subdivide();
  bool Optimize(float threshold);
  void CompactVertices();
  void ClipFaces();
  bool ClipBoxVertex(Vector& position, int32_t& mark);
  // The clipping box's corners into clip_min and clip_max, the box placed
  // as it stands at the clip time.
  void TakeClipBox();
  // The same with the box's corners already in clip_min and clip_max, so
  // that several threads may clip at once.
  bool ClipToBox(Vector& position, int32_t& mark) const;
  bool LoadTexture(const char* path);
  // Back to no texture: the path emptied and the views' copy dropped, so
  // they draw the mesh untextured again.
  void ClearTexture();
  void MakeTextureCoords();
  void BuildParticleQuads();

  // ---- files ----
  // The current frame's files of the outputs switched on. `queued`, at a
  // run's frame end: the binary mesh file's bytes go to the run's frame
  // file writer (fluid/frame_files.h), which puts the file in place while
  // the next steps run and reports it, or its failure, in the order of the
  // frame's other files.
  void SaveFrame(bool queued = false);
  // Some file of the current frame is in the project's meshes folder: this
  // mesh was built at the frame.
  bool FrameWritten() const;
  bool SaveBin(const char* path);
  // The bytes SaveBin writes, made in `bytes` (whose memory is reused).
  std::vector<uint8_t> BinBytes(std::vector<uint8_t> bytes) const;
  bool SaveOBJ(const char* path);
  bool SaveLWO(const char* path);
  bool SaveLWO2(const char* path);
  bool LoadSurface();
  bool SetSurfaceName();
  long WriteSurface(std::FILE* file);

  // Number of emitters linked to the mesh; the n-th of them.
  int LinkedEmitterCount() const;
  Nodo* LinkedEmitter(int n) const;
  bool WritesFiles() const { return outputs[0] || outputs[1] || outputs[2] || outputs[3]; }
  // Capacities of the work arrays (entries).
  int32_t VertexCapacity() const { return vertex_capacity; }
  int32_t FaceCapacity() const { return face_capacity; }

  // ---- fields, in this order ----
  int32_t nv = 0;           // work vertex count
  int32_t display_nv = 0;
  int32_t nf = 0;           // work face count
  int32_t display_nf = 0;
  int32_t mesh_type = MESH_METABALLS;
  float* face_curvature = nullptr;
  MeshListEntry** vertex_faces = nullptr;
  MeshListEntry** vertex_neighbours = nullptr;
  uint8_t* collapsed = nullptr;
  uint8_t* removed = nullptr;
  uint8_t* locked = nullptr;
  uint8_t* valence = nullptr;
  int32_t max_valence = 0;

  int32_t merge_iterations = 12;
  int32_t target_faces = 65536;
  float optimise_threshold = 6.0f;
  float reserved_float = 1.0f;
  float max_curvature = 0.0f;

  Vector* vertices = nullptr;
  Vector* display_vertices = nullptr;
  MeshTriangle* faces = nullptr;
  MeshTriangle* display_faces = nullptr;
  Vector* face_normals = nullptr;
  Vector* display_face_normals = nullptr;
  Vector* vertex_normals = nullptr;
  Vector* display_vertex_normals = nullptr;
  Vector* vertex_colours = nullptr;
  Vector* display_vertex_colours = nullptr;
  float* fluid_weights = nullptr;
  Vector* uvw = nullptr;
  Vector* display_uvw = nullptr;
  Vector* velocities = nullptr;

  int32_t optimise_mode = 0;
  uint8_t speed_info = 1;
  uint8_t face_subdivision = 0;
  float subdivision_threshold = 1.0f;
  uint8_t tiling = 1;
  // Set around the polygonisation on whichever thread builds; read by the
  // panel and the run control on others.
  std::atomic<uint8_t> building{0};
  // The build in progress could not be completed (its polygon size is beyond
  // what the grid can hold, or memory ran out): its geometry is dropped.
  bool build_failed = false;
  uint8_t reduce_to_target = 0;
  int32_t filter_method = 0;
  Vector bbox_min, bbox_max;
  int32_t lod = 0;
  float far_distance = 100.0f;
  float far_polygon_size = 0.0f;
  float near_distance = 0.0f;
  float near_polygon_size = 0.0f;
  float nearest_particle = 0.0f;
  float farthest_particle = 0.0f;
  uint8_t full_sequence = 1;
  int32_t begin_frame = 0, end_frame = 0;
  int32_t uvw_mapping = 1;
  int32_t filter_steps = 64;
  uint8_t camera_clipping = 0;
  uint8_t seaform_clipping = 0;
  float polygon_size = 0.0f;
  int32_t reference_count = 0;
  float reference_size = 1.0e6f;
  float reference_factor = 2.4f;
  int32_t reference_cells = 0;
  float built_polygon_size = 0.0f;
  int32_t reserved_int = 0;
  int32_t previous_faces = 0;
  int32_t earlier_faces = 0;
  int32_t estimated_faces = 0;
  int32_t frame_offset = 0;
  char file_prefix[256] = {};
  char surface_name[50] = "Meshsurf";
  int32_t outputs[4] = {0, 0, 0, 0};
  mutable std::mutex display_lock;
  // The box of the geometry on show, handed over with it (bbox_min and
  // bbox_max belong to the build in progress).
  Vector display_bbox_min, display_bbox_max;
  uint8_t show_mesh = 1;
  int32_t inout_clipping = 1;
  Poligonizador* poligonizador = nullptr;
  int32_t surface_chunk_length = 0;
  uint8_t use_surface_file = 0;
  char surface_path[256] = {};
  uint8_t* surface_chunk = nullptr;
  int32_t shader_tag = 1;
  Vector clip_min{-1.0f, -1.0f, -1.0f};
  Vector clip_max{1.0f, 1.0f, 1.0f};
  Body** clip_objects = nullptr;
  int32_t clip_object_count = 0;
  Body* clip_box = nullptr;
  // The time of the frame a build makes: a clipping box or object moved by
  // keys clips where its keys put it then (a run builds a frame's meshes
  // with the objects where the frame's last step began). Not stored.
  float clip_time = 0.0f;
  float transparency = 0.0f;
  char texture_path[256] = {};
  uint32_t texture_name = 0;
  int32_t texture_state = 0;
  int32_t image_width = 0, image_height = 0;
  uint8_t* image_pixels = nullptr;
  char (*clip_object_names)[256] = nullptr;  // 256 names while a scene is read
  char clip_box_name[256] = {};

 private:
  void FreeAdjacency();
  void FreeWorkArrays();
  void EnsureRemovedMarks();
  // Drops the faces marked removed, renumbering the incident lists.
  void CompactFaces();
  int32_t removed_capacity_ = 0;
  void GrowVertexArrays();
  void GrowVertexArraysTo(int32_t cap);
  void GrowFaceArraysTo(int32_t cap);
  int32_t vertex_capacity = 0;
  int32_t face_capacity = 0;
  int32_t stored_clip_count = 0;   // clipping-object names read from the file
  uint8_t old_clip_byte = 0;
  ANIFloat* polygon_size_ani = nullptr;
};

// Angular size of a triangle seen from a point (radians): the sum of its
// corner angles measured across the directions to the camera, minus pi.
float ViewAngleExcess(const Vector& camera, const Vector& v0, const Vector& v1, const Vector& v2);

// ---- process-wide build state ----
// "-mesh" and the panel's toggle: going to a frame builds and writes meshes.
extern bool mesh_build_flag;
// A build thread started by the panel is running (read by other threads).
extern std::atomic<bool> mesh_thread_running;
// Set by the build routine around each mesh it builds: such a build never
// stops early.
extern std::atomic<bool> building_on_build_thread;

// Builds one mesh's work geometry (no hand-over, filtering or files).
void PoligonizaMalla(Malla* mesh, bool on_build_thread);
// The build thread's routine: prepares the fluids, builds, publishes and
// writes every mesh of the current frame. Also run directly by going to a
// frame. With `argument` kMeshBuildShowOnly the meshes are built and shown,
// and no file is written (a scene just opened).
extern int kMeshBuildShowOnly[1];
int MeshBuildThread(void* argument);

namespace cv {

// What meshing needs from subsystems that come later (viewports, the
// simulation run state, the wave surface, image files). Each may stay null.
// Who sets it: both programs set graphics_on, read_texture_image, texture_to_viewports, draw_mesh,
// rebind_panel, mesh_deleted, emitter_deleted.
struct MeshingHooks {
  // The main graphic window switch (on when null).
  bool (*graphics_on)() = nullptr;
  // Reads an image file into RGB bytes (malloc'd), rows bottom to top.
  uint8_t* (*read_texture_image)(const char* path, int* width, int* height) = nullptr;
  // Hands the mesh's image to every viewport (command 1482); a mesh with no
  // image has the viewports drop its texture (its name becomes 0).
  void (*texture_to_viewports)(Malla* mesh) = nullptr;
  // Draws a mesh in a viewport (the display lock is held).
  void (*draw_mesh)(Malla* mesh, GLView* view) = nullptr;
  // The mesh panel: rebind, tree changes.
  void (*rebind_panel)(Malla* mesh) = nullptr;
  void (*mesh_deleted)(Malla* mesh) = nullptr;
  void (*emitter_deleted)(Malla* mesh) = nullptr;
};
MeshingHooks& Meshing();

// Gives the scene file the mesh node and its link records, and installs the
// mesh panel.
void WireMeshingIntoWorkspace();

// The per-frame road of the simulation thread at a completed frame, for every
// mesh in node-list order: reset or allocate, build when enabled and in range,
// post-process, then publish or (stopped, no outputs) discard. `completed` is
// the frame the step completes, whose files the meshes will be written as;
// the fluids they take are hashed again first, where the frame leaves them.
void BuildMeshesAtFrame(int completed);
// Stores every mesh's build choices (Malla::ApplyBuildChoices); the scene is
// held for changing.
void ApplyBuildChoices();
// When the frame's files are written: every enabled mesh writes them (its
// binary file by the run's frame file writer, Malla::SaveFrame), then frees
// its buffers when the main graphic window is off.
void WriteMeshFrames();
// Steps 2 and 3 of one mesh's per-frame road after its buffers were reset.
bool MeshInFrameRange(const Malla& mesh);
bool MeshInFrameRange(const Malla& mesh, int at_frame);
// The post-processing that the thread that asked for a build runs.
void FinishMesh(Malla& mesh);
// A reset of the simulation, for every mesh: waits for a running build
// thread, then empties every mesh and its per-run state.
void ResetMeshes();
// The panel's build command: starts the build thread unless a run is active
// or a build thread runs (false then, or when the thread cannot be made).
bool StartMeshBuildThread(bool write_files = true);
// Waits until a build thread started by the panel has ended.
void WaitMeshBuildThread();
// A stop of the run was requested and this build may stop early.
bool MeshBuildStopped(const Malla& mesh);

}  // namespace cv
