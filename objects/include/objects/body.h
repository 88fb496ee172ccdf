#pragma once
// The object node: a triangle mesh of Vertex and Face records with its
// particle-interaction and rigid-body parameters. The emitters and daemons
// plug-ins read Vertex, Face and the public part of Body field by field, so
// the order of the fields below is part of the plug-in interface.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cvmath/cvmath.h"
#include "scene/nodo.h"
#include "solidsim/rigid_body.h"

class ANIFloat;
class Body;
class SfBody;
struct SfBodyKept;
class rigid_body;
struct Fluido;
struct Particula;

// Source-file format of an object.
enum ObjectFormat : uint8_t {
  OF_NONE = 0,
  OF_ASC = 1,
  OF_LWO = 2,  // LWOB or LWO2
  OF_EMPTY = 7,  // the workspace reader's empty object; no reader
  OF_ASE = 9,
  OF_OBJ = 10,
  OF_DXF = 14,
};

// Where an object's geometry comes from.
enum ObjectSource : uint8_t {
  OS_NONE = 0,
  OS_FILE = 1,
  OS_SD = 2,  // transform and vertices driven per frame by a scene-data file
};

// "Collision method": the shape of the object's rigid body. Plane and
// cylinder are the other way round than in the rigid-body library.
enum DynamicsType : int32_t {
  DT_SPHERE = 1,
  DT_BOX = 2,
  DT_CYLINDER = 3,
  DT_PLANE = 4,
  DT_CONVEX_HULL = 5,
  DT_MESH = 6,
  DT_DEFORMABLE = 7,
};

// Centre-of-gravity method.
enum CgMethod : int32_t { CG_VOLUME = 1, CG_AREA = 2 };

struct Vertex {
  Vector local;     // object space, as read times scale_scene
  Vector world;
  Vector previous;  // world position of the previous step
  Vector next;      // scene-data objects: position at the next frame
  Vector velocity;
  Vector normal;
  Particula* link = nullptr;  // particle that drives this vertex
  int32_t index = 0;
};

struct Face {
  Vertex* v[3] = {};
  Vector normal;
  Vector base_normal;
  Vector box_min;
  Vector box_max;
  Vector centroid;
  Vector hit_point;
  Vector spare_vector;
  double hit_distance = 0.0;
  double alpha = 0.0;
  double beta = 0.0;
  double area = 0.0;
  float hit_time = 0.0f;
  Vector uv[3];
  Vector hit_uv;
  Body* owner = nullptr;
  uint8_t edge[3] = {};  // edges 0-1, 1-2, 2-0; 1 visible
  uint8_t pad0 = 0;
  int32_t index[3] = {};
  uint8_t spare0 = 0;  // cleared at geometry set-up
  uint8_t spare1 = 0;
  uint8_t hit_state = 0;
  uint8_t degenerate = 0;  // zero area: skipped by collision and drawing
  uint8_t spare2 = 0;      // cleared at geometry set-up
  uint8_t pad1[3] = {};
  int32_t number = 0;
  int32_t spare_int = 0;
};

// What a mesh node hands the Lightwave writer: its surface name and, when
// the surface comes from a surface file, the writer of that chunk.
struct LwoSurfaceSource {
  const char* surface_name = "Default";
  // Writes the "SURF" chunk into the open file and returns the bytes written;
  // null when the mesh has no surface file.
  long (*write_surface)(void* context, std::FILE* file) = nullptr;
  void* context = nullptr;
  bool shader = false;            // the mesh asks for the shader sub-chunk
  bool surface_file_shader = false;  // its surface file asks for it too
};

class Body : public Nodo {
 public:
  Body();
  ~Body() override;

  // ---- node operations ----
  void Display(GLView* view) override;
  void Save() override;
  void Load() override;
  void PostLoad() override;
  bool Move(Vector d) override;
  bool Rotate(Vector axis, float angle) override;
  bool Rotate(Vector d) override;
  bool Scale(Vector d) override;
  void Notify(unsigned message, void* argument) override;
  // Hands the keyed dynamics items (mass, frictions, elasticity, Active) to the rigid body.
  void ApplyAnimatedDynamics();
  // The mass the object moves with: its own, or, where a keyed or typed mass
  // is zero or below, the one its rigid body keeps (as the log says), or,
  // before it has one, the mass its shape gives it.
  double MassInUse() const;
  // The mass the object's shape gives it: by its volume, or by its area where
  // the centre is found by area (an open sheet).
  float ShapeMass() const;
  // The node page, then the objects panel's pages bound to this object.
  void SetParameterBlock() override;
  void UpdateLink() override;
  // Follows the parent: the node's own transform under the parent's world
  // matrix, the geometry and the rigid body there.
  void FollowParent();
  // A free dynamic body on a parent off the scene's start (a run, a frame
  // shown): the rigid world (or the frame's record of it) places it, not
  // the parent.
  bool HeldByRigidWorld() const;
  // A world matrix laid over a free object (a cached frame's): where its
  // own position and rotation put it elsewhere (the frame was recorded
  // under a parent deleted since, or by an earlier version that held a
  // run's position where the matrix puts the origin rather than the
  // pivot), they are made again from that matrix, so that the next edit of
  // the object leaves it where it is shown.
  void FitTransformToWorld();
  void UndoChangePos() override;
  int GetSubSize() override;
  void DisplaySel(GLView* view) override;
  // The faces (mode 1) or vertices (mode 2) counted and drawn for a pick in
  // a mode that need not be the object's own (an emitter picking on it):
  // the object's own mode stays as it is.
  int SubSizeIn(int mode) const;
  void DisplaySelIn(GLView* view, int mode);
  void ProcSelBuffer(unsigned* names, int count) override;
  void CleanSel() override;
  bool KeepsNameOnAttach() const override { return source == OS_SD; }
  bool TransformItemsLocked() const override { return TransformLocked(); }
  void* StandardItemValue(int item_id) override;

  // ---- ownership and bookkeeping ----
  void SetFaceOwner();
  void SaveInitialState();
  void RestoreInitialState();
  void UpdateGlobalVertices();
  void ResetMotion();
  // Releases vertices and faces (nv and nf become 0).
  void FreeGeometry();
  bool HasTexture() const { return texture_pixels != nullptr; }
  bool TransformLocked() const { return source == OS_SD && lock_animation; }

  // ---- per-step services ----
  void CalculateRigidVelocities();
  void CalculateVertexVelocities(bool compute);
  void LimitInct();
  void ApplyDaemons();

  // ---- geometry services ----
  void CalculateBBOX();
  void CalculateBBOXglobal();
  void CalculateBBOXglobal(Vector& min, Vector& max);
  void CalculateSweptBBOX();
  void CalculateFaceBBoxes();
  void CalculateFaceGlobalNormals();
  void CalculateFaceLocalNormals();
  void CalculateVertexNormals();
  // The world vertices, face normals and vertex normals the object has under
  // the matrix `m`, as the updates above make them, into arrays of nv, nf
  // and nv entries; the object itself is left as it is.
  void WorldGeometryUnder(const Matrix& m, Vector* positions, Vector* face_normals, Vector* vertex_normals) const;
  void ReverseNormals();
  // True when the face normals point into the closed mesh (false for a
  // sheet, which has no inside).
  bool NormalsPointInwards() const;
  void CalculateFaceAreas();
  void CalculateCG();
  void CalculateInertia();
  void GetNormalSmooth(float& u, float& v, Face* face, Vector* out);
  bool CalculateClosest(Vector& point, int& face, float& u, float& v, Vector& closest,
                        float& distance);
  float GetTextureValue(Vector uv);
  // Reads the object's image texture into `texture_pixels` (RGB, bottom row
  // first). `path` is `texture_path`: when the file is not there, its name
  // is looked for in the project's objects folder and, for a scene-data
  // object, beside its scene-data file, and the path found replaces it.
  // False, keeping any texture held, when nothing is found or read, and
  // when a viewport already made the texture.
  bool LoadTexture(char* path);
  void FillObject(Fluido* fluid, Vector extent, float margin, int axis, int kind);
  void SetupMassProperties();

  // ---- readers and set-up ----
  bool LoadASC(const char* path, const char* file_name);
  bool LoadOBJ(const char* path, const char* file_name);
  bool LoadDXF(const char* path, const char* file_name);
  bool LoadLWO(const char* path, const char* file_name);
  bool LoadLWO2(const char* path, const char* file_name);
  void ReloadGeometry(const char* path);
  void SetupGeometry();
  void CheckDegenerateFaces();

  // ---- writers ----
  bool SaveBin(const char* path);
  bool SaveOBJ(const char* path);
  bool SaveLWO(const char* path, const LwoSurfaceSource& surface);

  // ---- rigid body ----
  // Re-places the rigid body at the object's current pose (seam for the
  // rigid-body set-up of the objects panel).
  void SyncRigidBodyPose();
  // Removes the rigid body from the world and destroys it.
  void DestroyRigidBody();

  // ---- floating body on the wave surface ----
  // Hands the current pose, velocities, normals and centre of gravity to
  // the floating body (nothing without one).
  void ToSeaform();
  // Finds the floating body of this object (after a scene load, or when the
  // object was placed anew), or makes it, and sets it up from the geometry
  // where the object stands.
  void RebuildFloatingBody();
  // Removes the floating body from the wave surface.
  void RemoveFloatingBody();

  // ---- fields, in this order ----
  int32_t nv = 0;
  int32_t nf = 0;
  Vertex* vertices = nullptr;
  Face* faces = nullptr;
  Vertex bbox_corners[8];
  Vertex bbox_min;
  Vertex bbox_max;
  Vertex swept_corners[8];
  Vertex swept_min;
  Vertex swept_max;
  Vector reach_min;
  Vector reach_max;
  Vector sd_last_position;
  Vector sd_position;
  Vector sd_rotation;
  Vector sd_scale;
  Vector sd_pivot;
  Vector* sd_path = nullptr;
  float friction = 0.001f;
  float bounce = 0.25f;
  float sticky = 0.0f;
  float roughness = 0.001f;
  float collision_distance = 0.01f;
  float distance_tolerance = 0.25f;
  float conductivity = 0.0f;
  float collision_tolerance = 0.0f;
  float temperature = 100.0f;
  int32_t collision_side = 0;
  Matrix sd_matrix;
  Matrix sd_prev_matrix;
  Matrix inertia;
  Matrix inv_inertia;
  Vector inertia_weights{1.0f, 1.0f, 1.0f};
  Vector cg;
  Vector spare_vector0;
  Vector cg_work;
  Vector cg_local;
  float volume = 0.0f;
  float area = 0.0f;
  float mass = 25.0f;
  Vector spare_vector1;
  Vector local_axes[3];
  Vector world_axes[3];
  Vector velocity;
  Vector step_velocity;
  Vector initial_velocity;
  Vector angular_velocity;
  Vector step_angular_velocity;
  Vector initial_angular_velocity;
  Vector vmax;
  Vector vmin;
  float max_speed = 0.0f;
  DVector saved_position;
  DVector saved_velocity;
  DVector saved_angular_velocity;
  double saved_orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The record read held the rigid state above (dynamics on, and not too old).
  bool saved_state_read = false;
  // The rigid body's shape in its own frame as it was fitted to the mesh
  // where the run set it up: a fit made again from the mesh where the body
  // now stands rounds otherwise and gives a slightly different inertia.
  struct SavedShape {
    bool read = false;
    DVector center, size;
    DMatrix3 orientation;
  } saved_shape;
  // The rigid body's motion and sleep test as the scene was saved: its
  // current and previous states whole (its angular velocity is found from
  // its momentum, and found back the other way only to the last bits),
  // whether it slept, what it rested on and under which load, how long it
  // had been quiet.
  struct SavedRest {
    bool read = false;
    statusInfo previous, current;
    bool awake = true;
    bool waits_for_hold = false;
    bool settling = false;
    bool falling_free = false;
    double rest_time = 0.0;
    double rest_energy = 0.0;
    double window_peak = 0.0;
    double settle_peak = 0.0;
    double fall_time = 0.0;
    bool has_moved = false;
    DVector rest_force;
    DVector rest_torque;
    std::vector<std::string> partners;  // the rigid bodies' names
    std::vector<DVector> normals;
    // Which settle it was in (how many times a change of load woke it), and
    // for each partner the settle that one was going through as this body
    // fell asleep against it (0: none).
    uint32_t settle_count = 0;
    std::vector<uint32_t> settles;
  } saved_rest;
  // The rigid body's inverse mass as the scene was saved, when it was not
  // the one the object's mass gives (a keyed mass that went to zero or below
  // leaves the rigid body the last mass it could take); 0 when none was read.
  double saved_inverse_mass = 0.0;
  // What the rigid world kept of the contacts of this body's pairs with the
  // bodies of objects listed before it, as the scene was saved: the
  // impulses their resting contacts took in the last sub-step, which the
  // next one starts from. Given to the world once the body is back in it.
  struct SavedImpulse {
    bool partner_first = false;  // the partner is the pair's first body
    DVector local;               // the point in the first body's frame
    double normal = 0.0;
    DVector friction;            // on the first body
  };
  struct SavedPair {
    std::string partner;  // the other object's name
    std::vector<SavedImpulse> impulses;
  };
  std::vector<SavedPair> saved_contacts;
  // Whether the log has said that the keyed mass went to zero or below and
  // the rigid body keeps its last mass; said again only after the mass has
  // been usable once more.
  bool unusable_mass_said = false;
  // A body whose world matrix is sheared where its rigid body took its
  // pose (a turned child of a parent sized unevenly): a rigid body cannot
  // change its shape, so the object keeps the one it had there, moved as
  // the body moves. `rigid_shape` is that world matrix in the rigid body's
  // own frame. Not saved: found again wherever the rigid body is given the
  // object's pose (a scene read included).
  bool sheared = false;
  Matrix rigid_shape;
  Vector force;
  Vector torque;
  float spare_floats[4] = {};
  float elasticity = 0.3f;
  float object_friction = 0.7f;
  float air_friction = 0.001f;
  rigid_body* rigid = nullptr;
  bool dynamics = false;
  bool lock_animation = false;
  bool active = false;
  int32_t dynamics_type = DT_BOX;
  uint8_t spare_byte = 0;
  float particle_force = 1.0f;
  bool impulse = false;
  bool deformed = false;
  int32_t mesh_side = 0;
  int32_t cg_method = CG_VOLUME;
  uint8_t format = OF_NONE;
  uint8_t source = OS_NONE;
  char source_name[256] = {};
  char source_path[256] = {};
  int32_t thin_face_test = 0;
  bool show_normals = false;
  float normal_size = 0.1f;
  int32_t normal_type = 0;
  bool normals_reversed = false;
  uint8_t sd_vertices = 0;
  bool show_texture = false;
  char texture_path[256] = {};
  uint32_t texture_name = 0;
  uint8_t* texture_pixels = nullptr;
  int32_t texture_width = 0;
  int32_t texture_height = 0;
  bool wet_dry = false;
  int32_t wet_work_size = -1;
  int32_t wet_resolution = 256;
  int32_t wet_filter_loops = 1;
  int32_t wet_pixel_strength = 255;
  float wet_ageing = 0.0f;
  float wet_filter_strength = 0.1f;
  uint8_t* wet_map = nullptr;
  float* wet_work = nullptr;
  ANIFloat* ani_friction = nullptr;
  ANIFloat* ani_collision_tolerance = nullptr;
  ANIFloat* ani_bounce = nullptr;
  ANIFloat* ani_sticky = nullptr;
  ANIFloat* ani_roughness = nullptr;
  SfBody* sf_body = nullptr;
  bool floating = false;
  // Not part of the record layout: the floating body as the Seaform box took
  // it out of the water, given back when the box puts it in again (Undo).
  std::shared_ptr<const SfBodyKept> seaform_kept;

  // Not part of the record layout: the scale of the object's world matrix
  // when its rigid body was built (a locked body sized by keys is built
  // again at each new size).
  Vector rigid_scale;
  // Not part of the record layout: number of scene-data frames in sd_path.
  int32_t sd_path_count = 0;
  // Set by Load when the stream ended early or held impossible values; the
  // fields read before the damage keep their new values.
  bool stream_damaged = false;

  // The object's own part of its stream, after the base node record; the
  // reader follows `workspace_version` and returns false on a damaged record.
  void SaveObjectRecord();
  bool LoadObjectRecord();
};

// ---- scene-wide settings written into every object's stream ----
extern char dynamics_cache_name[256];
extern bool output_dynamics;
extern bool output_textures;
extern int32_t texture_format;
// The four back to a new scene's values: no dynamics cache, no texture
// images, the cache named "dynamics", the first texture format.
void ResetObjectOutputSettings();

// Rescales every object when the scene scale changes.
void ScaleBodies(float factor);
// The scene scale becomes `scale`, every object rescaled by the factor from
// the old one. Refused, with a message and nothing changed, when the scale
// is not a positive finite number (ScaleAccepted) or the factor would carry
// any stored coordinate, length, area, mass or volume of an object beyond a
// float.
bool SetSceneScale(float scale);

// Import of a file chosen by the user, dispatched by extension.
void ImportObject(const char* path);
// The workspace loader's factory: a new object read from `path` in `format`
// (7 gives an empty object); null on failure or an unknown format.
Body* CreateBodyFromFile(const char* path, int format);
// Reads the objects of a 3ds Max ASCII export (all of them when `object_name`
// is null, else the one of that name); returns the last object made.
Body* LoadASE(const char* path, const char* object_name);

namespace cv {

// Services that modules built later provide to the objects. Each may stay null.
// Who sets it: both programs set sd_import, sd_object_deleted, display, display_sel; the
// desktop program ask_sd_animation, panel_add, panel_remove.
struct BodyHooks {
  // The scene-data import of a ".sd" file; `import_animation` as ticked in
  // the import dialog.
  void (*sd_import)(const char* path, bool import_animation) = nullptr;
  // Asks whether to import the animation of a scene-data file (the "SD
  // import" dialog); without a dialog the animation is imported.
  bool (*ask_sd_animation)() = nullptr;
  // An object driven by the open scene-data file is being deleted: the file
  // is to be closed.
  void (*sd_object_deleted)(Body* body) = nullptr;
  // The objects panel: an imported object becomes its current object; a
  // deleted one leaves its list.
  void (*panel_add)(Body* body) = nullptr;
  void (*panel_remove)(Body* body) = nullptr;
  // Drawing of an object in a viewport.
  void (*display)(Body* body, GLView* view) = nullptr;
  // The sub-object selection of an object picked in a viewport, its faces
  // (mode 1) or vertices (mode 2).
  void (*display_sel)(Body* body, GLView* view, int mode) = nullptr;
};
BodyHooks& ObjectHooks();

}  // namespace cv
