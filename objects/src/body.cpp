// The object node: construction and destruction, transform bookkeeping,
// messages, and the services the simulation thread calls every step.

#include "objects/body.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fluid/sim_globals.h"
#include "host/numfields.h"
#include "objects/dynamics_setup.h"
#include "objects/objects_panel_blocks.h"
#include "objects/platform.h"
#include "objects/rigid_world.h"
#include "scene/anifloat.h"
#include "scene/daemon.h"
#include "scene/timeline.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"
#include "sf2/body.h"
#include "sf2/sf2.h"

char dynamics_cache_name[256] = "dynamics";
bool output_dynamics = false;
bool output_textures = false;
int32_t texture_format = 0;

void ResetObjectOutputSettings() {
  std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "%s", "dynamics");
  output_dynamics = false;
  output_textures = false;
  texture_format = 0;
}

namespace {

// The scene is Y up and objects fall where Gravity daemons push them, as
// particles do: the world's own gravity (Z up) stays off.
simulation_world& MakeRigidWorld() {
  static simulation_world world;
  world.DisableGravity();
  return world;
}

}  // namespace

simulation_world& RigidWorld() {
  static simulation_world& world = MakeRigidWorld();
  return world;
}

namespace cv {
BodyHooks& ObjectHooks() {
  static BodyHooks hooks;
  return hooks;
}
}  // namespace cv

namespace {

// The particle-interaction channels that particle collision may evaluate per
// point keep their records in the object.
ANIFloat* CreatePointChannel(Body* b, float* variable, const char* name) {
  ANIFloat* a = CreateANI(b, variable, ANI_FLOAT, name, 0.0f, 0.0f);
  if (a) a->texture_allowed = 1;
  return a;
}

// A channel whose value acts on the body as the page's edit of its item does
// (the world takes the body out or puts it in, the body's mass changes, ...):
// bound to the item, so that its values go through the page's callback. Its
// range stays open, as scene files have always stored it.
void ItemChannel(Body* b, ParamBlock& page, int item, void* variable) {
  if (ANIFloat* a = CreateANI(b, &page, item, variable)) a->min = a->max = 0.0f;
}

}  // namespace

Body::Body() {
  type = NT_OBJECT;
  stream_kind = 1;
  local_axes[0] = Vector(1.0f, 0.0f, 0.0f);
  local_axes[1] = Vector(0.0f, 1.0f, 0.0f);
  local_axes[2] = Vector(0.0f, 0.0f, 1.0f);
  for (int i = 0; i < 3; ++i) world_axes[i] = local_axes[i];
  SaveInitialState();

  CreateANI(this, &collision_distance, ANI_FLOAT, "Collision distance", 0.0f, 0.0f);
  ani_collision_tolerance = CreatePointChannel(this, &collision_tolerance, "Collision tolerance");
  CreateANI(this, &distance_tolerance, ANI_FLOAT, "Distance tolerance", 0.0f, 0.0f);
  ani_friction = CreatePointChannel(this, &friction, "Friction");
  ani_bounce = CreatePointChannel(this, &bounce, "Bounce");
  ani_sticky = CreatePointChannel(this, &sticky, "Sticky");
  ani_roughness = CreatePointChannel(this, &roughness, "Roughness");
  CreateANI(this, &temperature, ANI_FLOAT, "Temperature", 0.0f, 0.0f);
  CreateANI(this, &conductivity, ANI_FLOAT, "Conductivity", 0.0f, 0.0f);
  ParamBlock& rigid_page = cv::ObjectPanel().rigid;
  ItemChannel(this, rigid_page, 305, &active);
  CreateANI(this, &particle_force, ANI_FLOAT, "Particle force", 0.0f, 0.0f);
  CreateANI(this, &impulse, ANI_BOOL, "Impulse", 0.0f, 0.0f);
  ItemChannel(this, rigid_page, 180, &elasticity);
  ItemChannel(this, rigid_page, 179, &object_friction);
  ItemChannel(this, rigid_page, 181, &air_friction);
  ItemChannel(this, rigid_page, 1528, &mass);
  ItemChannel(this, *cv::StandardParamBlock(NT_OBJECT), cv::kItemLockAnimation, &lock_animation);
  CreateTransformANI(this);
}

// "Lock animation" holds any object's rigid body still, whatever its
// geometry came from; on an object of a scene-data file it also keeps the
// file's animation.
void* Body::StandardItemValue(int item_id) {
  if (item_id == cv::kItemLockAnimation) return &lock_animation;
  return Nodo::StandardItemValue(item_id);
}

Body::~Body() {
  DestroyRigidBody();
  RemoveFloatingBody();
  FreeGeometry();
  delete[] texture_pixels;
  delete[] wet_map;
  delete[] wet_work;
  delete[] sd_path;
}

void Body::FreeGeometry() {
  delete[] vertices;
  delete[] faces;
  vertices = nullptr;
  faces = nullptr;
  nv = 0;
  nf = 0;
}

void Body::DestroyRigidBody() {
  if (!rigid) return;
  RigidWorld().RemoveBody(rigid);
  dlDestroy(rigid);
  rigid = nullptr;
}

void Body::SyncRigidBodyPose() { ::SyncRigidBodyPose(this, 0); }

void Body::Display(GLView* view) {
  Nodo::Display(view);
  if (cv::ObjectHooks().display) cv::ObjectHooks().display(this, view);
}

void Body::DisplaySel(GLView* view) { DisplaySelIn(view, subsel_mode); }

void Body::DisplaySelIn(GLView* view, int mode) {
  if (cv::ObjectHooks().display_sel) cv::ObjectHooks().display_sel(this, view, mode);
}

// The sub-selection of an object survives changes of the node selection.
void Body::ProcSelBuffer(unsigned*, int) {}
void Body::CleanSel() {}

int Body::GetSubSize() { return SubSizeIn(subsel_mode); }

int Body::SubSizeIn(int mode) const {
  if (mode == 1) return nf;
  if (mode == 2) return nv;
  return 0;
}

// ---- transforms ----

bool Body::Move(Vector d) {
  if (TransformLocked()) return false;
  Nodo::Move(d);
  return true;
}

bool Body::Rotate(Vector axis, float angle) {
  if (TransformLocked()) return false;
  Nodo::Rotate(axis, angle);
  return true;
}

bool Body::Rotate(Vector d) {
  if (TransformLocked()) return false;
  Nodo::Rotate(d);
  return true;
}

bool Body::Scale(Vector d) {
  if (TransformLocked()) return false;
  Nodo::Scale(d);
  return true;
}

void Body::UndoChangePos() {
  UpdateGlobalVertices();
  SetParameterBlock();
  BroadCast(NM_MOVED);
  ForceGLView();
}

namespace {

bool RunActive() { return cv::NodeHooks().run_active && cv::NodeHooks().run_active(); }

}  // namespace

// After the parent moved: the object follows it, with the geometry that
// depends on its pose; where a reset puts it back is its own transform
// under the parent as the parent stands now. A free dynamic body off the
// scene's start stays where its rigid body is: its transform is made
// relative to the parent's new place. A run's or a shown frame's parent
// (moved by the run or its curves) does not move the reset pose.
void Body::Notify(unsigned message, void* argument) {
  if (message == NM_MOVED && argument && argument == link) {
    const bool edited = !RunActive() && !cv::ApplyingCurveValue();
    if (HeldByRigidWorld()) {
      TakeWorldPlace(world);
    } else {
      Nodo::Notify(message, argument);
      UpdateGlobalVertices();
      CalculateFaceAreas();
      CalculateCG();
      if (dynamics) SyncRigidBodyPose();
    }
    if (edited)
      extra_matrix = link->world * ComposeLocal(extra_vectors[0], extra_vectors[1], extra_vectors[2], false);
    return;
  }
  if (message == NM_DELETED && argument && argument == link) {
    // The parent goes: the object keeps its place in the world (below), and
    // where a reset puts it back becomes that place in the world too; left
    // relative to the parent gone, a reset, a run's start or the next edit
    // of the object would move it by where the parent stood.
    extra_vectors[0] = extra_matrix * extra_vectors[3];
    extra_vectors[1] = cv::EulerWithoutScale(extra_matrix);
  }
  Nodo::Notify(message, argument);
  if (message == NM_PARENT_CHANGED && link && !RunActive()) {
    // Linked by the user: the object's place under its parent is where a
    // reset puts it.
    SaveInitialState();
  } else if (message == NM_DELETED && !argument) {
    cv::UnbindObjectPanel(this);
    if (cv::ObjectHooks().panel_remove) cv::ObjectHooks().panel_remove(this);
    if (selnodo == this) selnodo = nullptr;
    if (source == OS_SD && cv::ObjectHooks().sd_object_deleted) cv::ObjectHooks().sd_object_deleted(this);
  } else if (message == NM_ANIMATED) {
    ApplyAnimatedDynamics();
  } else if (message == NM_RENAMED) {
    if (sf_body) {
      std::snprintf(sf_body->name, sizeof sf_body->name, "%s", name);
      // The wake is found again by the body's name when the scene is read.
      SF_RenameWave(sf_body->wake, name);
    }
  }
}

// The keyed items reach the rigid body as an edit of them does: its world
// is what the scene's values make it at this time, whatever time it was
// built at (a scene read back builds it from the values saved).
void Body::ApplyAnimatedDynamics() {
  if (sf_body && mass > 0.0f) sf_body->mass = mass;
  if (!rigid) return;
  rigid->SetCoefficientOfFriction(object_friction);
  rigid->SetCoefficientOfRestitution(elasticity);
  rigid->SetCoeffOfAirFriction(air_friction);
  // A massless body would get an infinite inverse mass: it keeps the last
  // mass it could take, and the log says so once.
  if (mass > 0.0f) {
    if (rigid->inverse_mass != 1.0 / mass) rigid->SetMass(mass);
    unusable_mass_said = false;
  } else if (!unusable_mass_said) {
    unusable_mass_said = true;
    const double kept = rigid->inverse_mass > 0.0 ? 1.0 / rigid->inverse_mass : 0.0;
    CVMessage("\\WObject \"%s\": its keyed mass %g at frame %d is no mass; its rigid body keeps the mass %g", name,
              static_cast<double>(mass), frame, kept);
  }
  if (active)
    RigidWorld().InsertBody(rigid);
  else
    RigidWorld().RemoveBody(rigid);
}

double Body::MassInUse() const {
  if (mass > 0.0f) return mass;
  if (rigid && std::isfinite(rigid->inverse_mass) && rigid->inverse_mass > 0.0) return 1.0 / rigid->inverse_mass;
  // A body made dynamic with a mass of zero or below has kept none: an
  // infinite or negative inverse mass made its pose NaN, or turned gravity
  // and every contact's push round.
  const float own = ShapeMass();
  return own > 0.0f ? own : 1.0;
}

// Every node follows its parent at each step of a run and at every frame
// shown; a free dynamic body off the scene's start is placed by its rigid
// body instead (dragged by its parent, it would be flung, and its rigid
// body taken along), and only its transform is made relative to the parent.
// Neither changes where a reset puts the object back: that is the user's
// (an edit of it, or of its parent), never a step's nor a frame's.
void Body::UpdateLink() {
  if (!link) return;
  if (HeldByRigidWorld()) {
    TakeWorldPlace(world);
    return;
  }
  FollowParent();
}

void Body::FollowParent() {
  if (!link) return;
  Nodo::UpdateLink();
  UpdateGlobalVertices();
  CalculateFaceAreas();
  CalculateCG();
  if (dynamics) SyncRigidBodyPose();
}

bool Body::HeldByRigidWorld() const {
  if (!link || !dynamics || !rigid || lock_animation) return false;
  return RunActive() || frame != 0 || tuniversal != 0.0f;
}

namespace {

bool SameMatrix(const Matrix& a, const Matrix& b) {
  // The rotation and scale part, then the translation, within the rounding
  // of a transform composed again from its own values.
  for (int e : {0, 1, 2, 4, 5, 6, 8, 9, 10})
    if (std::fabs(a.e[e] - b.e[e]) > 1e-4f * std::max(1.0f, std::fabs(b.e[e]))) return false;
  const float reach = std::max(1.0f, b.GetTranslation().Modulo());
  return (a.GetTranslation() - b.GetTranslation()).Modulo() <= 1e-4f * reach;
}

}  // namespace

void Body::FitTransformToWorld() {
  // An object on a parent is placed through it once the frame's curves
  // have placed the parent (which the record is laid before).
  if (link) return;
  // The record's own values where they compose its matrix again. A record
  // an earlier version wrote of a run holds the position where the matrix
  // puts the origin, not the pivot: an object with a pivot of its own is
  // given its place from the matrix.
  if (SameMatrix(ComposeLocal(position, rotation, scale, true), world)) return;
  TakeWorldPlace(world);
}

void Body::PostLoad() {
  // The wet/dry map is painted over the object's image texture.
  if (wet_dry && texture_path[0]) LoadTexture(texture_path);
}

// ---- bookkeeping ----

void Body::SetFaceOwner() {
  for (int i = 0; i < nf; ++i) faces[i].owner = this;
}

void Body::SaveInitialState() {
  extra_vectors[0] = position;
  extra_vectors[1] = rotation;
  extra_vectors[2] = scale;
  extra_vectors[3] = pivot;
  extra_matrix = matrix;
}

void Body::RestoreInitialState() {
  position = extra_vectors[0];
  rotation = extra_vectors[1];
  scale = extra_vectors[2];
  pivot = extra_vectors[3];
  matrix = extra_matrix;
  world = extra_matrix;
  velocity = initial_velocity;
  angular_velocity = initial_angular_velocity;
}

void Body::UpdateGlobalVertices() {
  for (int i = 0; i < nv; ++i) vertices[i].world = world * vertices[i].local;
  bbox_min.world = world * bbox_min.local;
  bbox_max.world = world * bbox_max.local;
  for (Vertex& c : bbox_corners) c.world = world * c.local;
  for (int i = 0; i < 3; ++i) world_axes[i] = TransformaEje(world, local_axes[i]);
  CalculateFaceBBoxes();
  CalculateFaceGlobalNormals();
  CalculateVertexNormals();
  CalculateSweptBBOX();
  const bool running = cv::NodeHooks().run_active && cv::NodeHooks().run_active();
  if (!running)
    for (int i = 0; i < nv; ++i) vertices[i].previous = vertices[i].world;
}

void Body::ResetMotion() {
  for (int i = 0; i < nv; ++i) vertices[i].velocity = Vector();
  velocity = angular_velocity = step_velocity = step_angular_velocity = Vector();
  force = torque = Vector();
  max_speed = 0.0f;
  SetupMassProperties();
  cg_local = cg;
  CalculateInertia();
}

// ---- per-step services ----

void Body::CalculateVertexVelocities(bool compute) {
  if (!compute) {
    for (int i = 0; i < nv; ++i) vertices[i].velocity = Vector();
    return;
  }
  if (inct == 0.0f) return;
  const float r = 1.0f / inct;
  for (int i = 0; i < nv; ++i) {
    Vertex& v = vertices[i];
    v.velocity = (v.world - v.previous) * r;
    v.previous = v.world;
  }
}

void Body::CalculateRigidVelocities() {
  if (!dynamics) return;
  vmax = vmin = Vector();
  for (int i = 0; i < nv; ++i) {
    Vertex& v = vertices[i];
    v.velocity = velocity + CrossProduct(angular_velocity, v.world - cg);
    for (int c = 0; c < 3; ++c) {
      const float s = v.velocity[c];
      if (s > 0.0f && s > vmax[c]) vmax[c] = s;
      if (s <= 0.0f && s < vmin[c]) vmin[c] = s;
    }
  }
  const float a = vmax.Modulo();
  const float b = vmin.Modulo();
  max_speed = a > b ? a : b;
}

void Body::LimitInct() {
  if (max_speed != 0.0f && max_speed * inct > 0.1f) inct = 0.1f / max_speed;
}

void Body::ApplyDaemons() {
  force = torque = Vector();
  for (int i = 0; i < ref_count; ++i) {
    Nodo* n = refs[i];
    if (n && n->type == NT_DAEMON && n->enabled) static_cast<Daemon*>(n)->Affect(this);
  }
}

// ---- scene scale ----

namespace {

// Every stored length of the body passed to `scale(value, power)`: a vector
// or a number that a change of scale multiplies by factor^power (1 for
// positions and lengths, 2 for areas, 3 for masses and volumes).
template <class Scale>
void VisitScaled(Body* b, Scale&& scale) {
  auto vertex = [&](Vertex& v) {
    scale(v.local, 1);
    scale(v.world, 1);
  };
  for (int i = 0; i < b->nv; ++i) {
    Vertex& v = b->vertices[i];
    vertex(v);
    scale(v.previous, 1);
    scale(v.next, 1);
  }
  for (int i = 0; i < b->nf; ++i) {
    Face& fc = b->faces[i];
    scale(fc.centroid, 1);
    scale(fc.box_min, 1);
    scale(fc.box_max, 1);
    scale(fc.area, 2);
  }
  scale(b->extra_vectors[0], 1);
  scale(b->position, 1);
  scale(b->extra_vectors[3], 1);
  scale(b->pivot, 1);
  vertex(b->bbox_min);
  vertex(b->bbox_max);
  scale(b->sd_pivot, 1);
  scale(b->sd_position, 1);
  scale(b->extra_vector_unsaved, 1);
  if (b->sd_path)
    for (int i = 0; i < b->sd_path_count; ++i) scale(b->sd_path[i], 1);
  for (Vertex& c : b->bbox_corners) vertex(c);
  scale(b->mass, 3);
  scale(b->volume, 3);
  scale(b->collision_distance, 1);
  scale(b->cg, 1);
  scale(b->cg_local, 1);
}

// Multiplies every stored length by f (areas in double, masses and volumes
// by f^3 taken in float).
struct Multiply {
  float f;
  void operator()(Vector& v, int) const { v *= f; }
  void operator()(float& x, int power) const { x *= power == 3 ? f * f * f : power == 2 ? f * f : f; }
  void operator()(double& x, int power) const { x *= power == 2 ? static_cast<double>(f) * f : static_cast<double>(f); }
};

// Notes whether every stored length multiplied by f would stay a finite
// float (the areas, kept in double, too).
// Whether every scaled number stays a number of its width: none beyond the
// largest (`finite`), and none that was not 0 shrunk below the smallest
// normal one (`kept`), where it loses its digits or becomes 0 and the
// objects could not be scaled back.
struct StaysFinite {
  double f;
  bool finite = true;
  bool kept = true;
  double Power(int power) const { return power == 1 ? f : power == 2 ? f * f : f * f * f; }
  void Check(double x, int power, double limit, double smallest) {
    const double scaled = std::fabs(x * Power(power));
    finite = finite && scaled <= limit;
    kept = kept && (x == 0.0 || scaled >= smallest);
  }
  void operator()(const Vector& v, int power) {
    for (int c = 0; c < 3; ++c) (*this)(v[c], power);
  }
  void operator()(const float& x, int power) {
    Check(x, power, std::numeric_limits<float>::max(), std::numeric_limits<float>::min());
  }
  void operator()(const double& x, int power) {
    Check(x, power, std::numeric_limits<double>::max(), std::numeric_limits<double>::min());
  }
};

void ScaleBody(Body* b, float f) {
  VisitScaled(b, Multiply{f});
  // A massless object would give its rigid body an infinite inverse mass.
  if (b->rigid && b->mass > 0.0f) b->rigid->SetMass(b->mass);
  b->UpdateStaticMatrix();
}

}  // namespace

void ScaleBodies(float factor) {
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) ScaleBody(static_cast<Body*>(it.current), factor);
  if (selnodo && selnodo->type == NT_OBJECT) selnodo->SetParameterBlock();
  ForceGLView();
}

bool SetSceneScale(float scale) {
  if (!cv::ScaleAccepted(scale)) return false;
  const float old = scale_scene;
  if (scale == old) return true;
  // A scene's scale is above 0 (a file's 0 or less is read as 1); were it
  // not, the objects could not be rescaled from it and only the scale is set.
  if (!(old > 0.0f) || !std::isfinite(old)) {
    scale_scene = scale;
    return true;
  }
  const double factor = static_cast<double>(scale) / old;
  bool fits = factor <= std::numeric_limits<float>::max();
  bool kept = true;
  for (Iterator it(NT_OBJECT); fits && kept && !it.IsDone(); it.Next()) {
    StaysFinite check{factor};
    VisitScaled(static_cast<Body*>(it.current), check);
    fits = check.finite;
    kept = check.kept;
  }
  if (!kept) {
    CVMessage("\\WScale %g refused: it would shrink the objects' coordinates below what a number holds; the "
              "scale stays %g", static_cast<double>(scale), static_cast<double>(old));
    return false;
  }
  if (!fits) {
    CVMessage("\\WScale %g refused: it would carry the objects' coordinates beyond what a number holds; the "
              "scale stays %g", static_cast<double>(scale), static_cast<double>(old));
    return false;
  }
  scale_scene = scale;
  ScaleBodies(static_cast<float>(factor));
  return true;
}
