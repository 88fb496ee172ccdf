// Rigid bodies of objects and the model side of the objects panel.

#include "objects/dynamics_setup.h"

#include <cstdio>
#include <cstring>

#include "objects/rigid_world.h"
#include "objects/scene_data.h"
#include "objects/wet_dry.h"
#include "scene/nodo.h"
#include "shell/host.h"
#include "solidsim/body_factories.h"
#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"

// Shapes whose factories may not be in this build of the rigid-body library:
// a missing one resolves to null and the object gets no rigid body.
rigid_body* dlCreate_CilinderBody(poly3D* poly) __attribute__((weak));
rigid_body* dlCreate_ConvexHullBody(poly3D* poly) __attribute__((weak));
rigid_body* dlCreate_MeshBody(poly3D* poly) __attribute__((weak));
rigid_body* dlCreate_DeformableBody(poly3D* poly) __attribute__((weak));

bool velocity_colors = false;

namespace cv {
ObjectPanelHooks& PanelHooks() {
  static ObjectPanelHooks hooks;
  return hooks;
}
}  // namespace cv

namespace {

constexpr int kItemPositionX = 1540, kItemPositionZ = 1542;
constexpr int kItemRotationX = 1543, kItemRotationZ = 1545;
constexpr int kItemMove = 266, kItemRotateAxis = 268;

DVector ToD(const Vector& v) { return DVector(v.x, v.y, v.z); }

Body* ObjectOf(Nodo* node) {
  Nodo* n = node ? node : selnodo;
  return n && n->type == NT_OBJECT ? static_cast<Body*>(n) : nullptr;
}

float FloatOf(void* value) { return value ? *static_cast<float*>(value) : 0.0f; }
bool BoolOf(void* value) { return value && *static_cast<bool*>(value); }
int IntOf(void* value) { return value ? *static_cast<int*>(value) : 0; }

DMatrix3 OrientationOf(const Body& b) {
  Matrix m = b.matrix;
  m.Desescala();
  DMatrix3 o;
  o.Set(m);
  return o;
}

Vector FaceNormal(const Body& b, int j) {
  return b.mesh_side != 0 ? b.faces[j].normal * -1.0f : b.faces[j].normal;
}

rigid_body* MakeShape(int type, poly3D* poly) {
  using Factory = rigid_body* (*)(poly3D*);
  Factory f = nullptr;
  switch (type) {
    case DT_SPHERE: f = dlCreate_SphereBody; break;
    case DT_BOX: f = dlCreate_BoxBody; break;
    case DT_CYLINDER: f = dlCreate_CilinderBody; break;
    case DT_PLANE: f = dlCreate_PlaneBody; break;
    case DT_CONVEX_HULL: f = dlCreate_ConvexHullBody; break;
    case DT_MESH: f = dlCreate_MeshBody; break;
    case DT_DEFORMABLE: f = dlCreate_DeformableBody; break;
    default: break;
  }
  return f ? f(poly) : nullptr;
}

// Snapshot of the current state as the previous one, and the body awake.
void CommitState(rigid_body* r) {
  r->SetAllStatusTo(1);
  r->Activate();
}

void RebuildRigidBody(Body* b) {
  b->DestroyRigidBody();
  BuildAndInsertRigidBody(b);
}

void SyncWhole(Body* b) { SyncRigidBodyPose(b, 0); }

}  // namespace

rigid_body* CreateRigidBody(Body* b) {
  if (!b) return nullptr;
  b->DestroyRigidBody();
  b->active = true;
  configurationInfo config{};
  std::snprintf(config.name, sizeof config.name, "%s", b->name);
  config.mass = b->mass;
  config.position = ToD(b->cg);
  config.orientation = OrientationOf(*b);
  config.scale = DVector(1.0, 1.0, 1.0);
  config.velocity = ToD(b->velocity);
  config.angular_velocity = ToD(b->angular_velocity);
  config.friction = b->object_friction;
  config.restitution = b->elasticity;
  config.inmovable = b->lock_animation;
  config.air_friction = b->air_friction;
  if (b->dynamics_type != DT_MESH) b->mesh_side = 0;

  poly3D* poly = dlCreate_poly3D(b->nv, b->nf);
  if (!poly) return nullptr;
  for (int i = 0; i < b->nv; ++i) poly->vertices[i] = ToD(b->vertices[i].world);
  for (int j = 0; j < b->nf; ++j) {
    poly_face& f = poly->faces[j];
    f.nvertices = 3;
    for (int k = 0; k < 3; ++k) f.vertex[k] = b->faces[j].index[k];
    f.normal = ToD(FaceNormal(*b, j));
  }
  b->rigid = MakeShape(b->dynamics_type, poly);
  if (b->rigid) b->rigid->SetConfiguration(&config);
  dlDestroy(poly);
  return b->rigid;
}

void BuildAndInsertRigidBody(Body* b) {
  if (CreateRigidBody(b)) RigidWorld().InsertBody(b->rigid);
}

void UpdateDynamics(Body* b) {
  if (!b || !b->rigid || b->rigid->GetType() != DEFORMABLE_BODY) return;
  poly3D* mesh = b->rigid->GetMesh();
  if (!mesh) return;
  const int nv = b->nv < mesh->nvertices ? b->nv : mesh->nvertices;
  for (int i = 0; i < nv; ++i) mesh->vertices[i] = ToD(b->vertices[i].world);
  const int nf = b->nf < mesh->nfaces ? b->nf : mesh->nfaces;
  for (int j = 0; j < nf; ++j) mesh->faces[j].normal = ToD(FaceNormal(*b, j));
  b->rigid->FitToPoly3D(mesh);
}

void SyncRigidBodyPose(Body* b, int item) {
  if (!b || !b->rigid) return;
  statusInfo& s = b->rigid->status[1];
  const bool position_item = item == kItemMove || (item >= kItemPositionX && item <= kItemPositionZ);
  const bool rotation_item =
      item == 0 || item == kItemRotateAxis || (item >= kItemRotationX && item <= kItemRotationZ);
  if (item == 0) UpdateDynamics(b);
  if (rotation_item) s.orientation = OrientationOf(*b);
  if (rotation_item || position_item) s.position = ToD(b->cg);
  b->rigid->SetAllStatusTo(1);
}

// ---- panel pages ----

bool ParticleInteractionCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b || !value) return true;
  switch (id) {
    case 5342: b->collision_distance = FloatOf(value); break;
    case 5348: b->distance_tolerance = FloatOf(value); break;
    case 211: b->collision_tolerance = FloatOf(value); break;
    case 239: b->collision_side = IntOf(value); break;
    case 5080: b->friction = FloatOf(value); break;
    case 5343: b->bounce = FloatOf(value); break;
    case 5341: b->sticky = FloatOf(value); break;
    case 5346: b->roughness = FloatOf(value); break;
    case 5083: b->temperature = FloatOf(value); break;
    case 5344: b->conductivity = FloatOf(value); break;
    case 5099: b->thin_face_test = BoolOf(value) ? 1 : 0; break;
    default: break;
  }
  return true;
}

bool RigidBodyPageCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b || !value) return true;
  rigid_body* r = b->rigid;
  switch (id) {
    case 176:
      b->dynamics = BoolOf(value);
      if (b->dynamics) BuildAndInsertRigidBody(b);
      else b->DestroyRigidBody();
      break;
    case 178:
      b->dynamics_type = IntOf(value);
      if (b->dynamics_type == DT_DEFORMABLE && !b->deformed && b->sd_vertices == 0)
        CVMessage("\\YMesh-deformable type is only useful for deformable objects.");
      RebuildRigidBody(b);
      break;
    case 214:
      b->mesh_side = IntOf(value);
      RebuildRigidBody(b);
      break;
    case 179:
      b->object_friction = FloatOf(value);
      if (r) r->SetCoefficientOfFriction(b->object_friction);
      break;
    case 180:
      b->elasticity = FloatOf(value);
      if (r) r->SetCoefficientOfRestitution(b->elasticity);
      break;
    case 181:
      b->air_friction = FloatOf(value);
      if (r) r->SetCoeffOfAirFriction(b->air_friction);
      break;
    case 305:
      b->active = BoolOf(value);
      if (r && b->active) RigidWorld().InsertBody(r);
      else if (r) RigidWorld().RemoveBody(r);
      break;
    case 221: b->particle_force = FloatOf(value); break;
    case 243: b->impulse = BoolOf(value); break;
    case 1528:
      b->mass = FloatOf(value);
      // A massless body would get an infinite inverse mass.
      if (r && b->mass > 0.0f) r->SetMass(b->mass);
      break;
    case 5323: case 5073: case 5326: {
      const int axis = id == 5323 ? AX : (id == 5073 ? AY : AZ);
      b->angular_velocity[axis] = b->initial_angular_velocity[axis] = FloatOf(value);
      if (r) {
        r->SetAngularVelocity(ToD(b->initial_angular_velocity));
        CommitState(r);
      }
      break;
    }
    case 5333: case 5335: case 5336: {
      if (!r) break;
      const int axis = id == 5333 ? AX : (id == 5335 ? AY : AZ);
      b->initial_velocity[axis] = FloatOf(value);
      b->velocity = b->initial_velocity;
      r->status[1].velocity[axis] = b->initial_velocity[axis];
      CommitState(r);
      break;
    }
    default: break;
  }
  return true;
}

bool TexturePageCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b || !value) return true;
  auto command = cv::PanelHooks().viewport_command;
  switch (id) {
    case 292:
      // A map needs at least one cell.
      if (IntOf(value) < 1) break;
      b->wet_resolution = IntOf(value);
      AllocWetDryMap(b);
      if (command) command(296, b);
      break;
    case 293:
      if (!b->texture_path[0]) break;
      b->wet_dry = BoolOf(value);
      if (b->wet_dry) {
        AllocWetDryMap(b);
        if (command) command(296, b);
      } else {
        FreeWetDryMap(b);
        if (command) command(299, b);
        bool show = b->show_texture;
        DisplayPageCallback(241, &show, b);
      }
      break;
    case 294: b->wet_ageing = FloatOf(value); break;
    case 297: b->wet_pixel_strength = IntOf(value); break;
    case 298: b->wet_filter_loops = IntOf(value); break;
    case 300: b->wet_filter_strength = FloatOf(value); break;
    default: break;
  }
  return true;
}

bool DisplayPageCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b) return true;
  switch (id) {
    case 214:
      b->normals_reversed = !b->normals_reversed;
      b->ReverseNormals();
      b->CalculateFaceGlobalNormals();
      b->CalculateVertexNormals();
      ForceGLView();
      break;
    case 225: if (value) b->normal_size = FloatOf(value); break;
    case 226: if (value) b->normal_type = IntOf(value); break;
    case 5481: if (value) b->show_normals = BoolOf(value); break;
    case 241:
      if (!value) break;
      b->show_texture = BoolOf(value);
      if (!b->show_texture) {
        ForceGLView();
      } else if (b->wet_dry && b->wet_map) {
        if (cv::PanelHooks().viewport_command) cv::PanelHooks().viewport_command(296, b);
      } else if (b->texture_path[0]) {
        if (cv::PanelHooks().load_texture) cv::PanelHooks().load_texture(b);
      } else {
        b->show_texture = false;
      }
      break;
    case 245:
      if (value) velocity_colors = BoolOf(value);
      ForceGLView();
      break;
    default: break;
  }
  return true;
}

void RemoveAllObjects() {
  Nodo* panel_object = selnodo && selnodo->type == NT_OBJECT ? selnodo : nullptr;
  SD_Close();
  DeleteNodos(NT_OBJECT);
  if (panel_object && selnodo == panel_object) selnodo = nullptr;
}

namespace cv {
void WireDynamicsSetup() { ObjectHooks().sync_rigid_pose = SyncWhole; }
}  // namespace cv
