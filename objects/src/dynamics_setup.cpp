// Rigid bodies of objects: building one from the mesh, keeping it at the
// object's pose, and a deformable one following the vertices.

#include "objects/dynamics_setup.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "objects/rigid_world.h"
#include "objects/scene_data.h"
#include "scene/simulation_options.h"
#include "scene/anifloat.h"
#include "scene/expression.h"
#include "scene/nodo.h"
#include "host/host.h"
#include "solidsim/body_factories.h"
#include "solidsim/plane_body.h"
#include "solidsim/shape_util.h"
#include "solidsim/poly3d.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"

// Shapes whose factories may not be in this build of the rigid-body library:
// a missing one resolves to null and the object gets no rigid body.
rigid_body* dlCreate_CilinderBody(poly3D* poly) __attribute__((weak));
rigid_body* dlCreate_ConvexHullBody(poly3D* poly) __attribute__((weak));
rigid_body* dlCreate_MeshBody(poly3D* poly) __attribute__((weak));
rigid_body* dlCreate_DeformableBody(poly3D* poly) __attribute__((weak));

namespace {

constexpr int kItemPositionX = 1540, kItemPositionZ = 1542;
constexpr int kItemRotationX = 1543, kItemRotationZ = 1545;
constexpr int kItemMove = 266, kItemRotateAxis = 268;
// The program's shortest step by default (seconds): a keyed wall's speed is
// measured over no less.
constexpr float kShortestKeyedSpan = 1e-4f;

// Whether the linear part of `m` (a Matrix or a DMatrix, its vector type
// V) is sheared: two of its axes not square to each other (beyond what
// rounding leaves of a turn and a scale).
template <class V, class M>
bool Sheared(const M& m) {
  V axis[3];
  for (int j = 0; j < 3; ++j) axis[j] = Normaliza(V(m(0, j), m(1, j), m(2, j)));
  using Real = decltype(DotProduct(axis[0], axis[1]));
  for (int j = 0; j < 3; ++j)
    if (std::fabs(DotProduct(axis[j], axis[(j + 1) % 3])) > static_cast<Real>(1e-4)) return true;
  return false;
}

// The turn of `m` with its scale removed. A sheared matrix's axes are not
// square to each other, and a rigid body's orientation must be a turn: its
// first axis is kept, the second made square to it in their plane, the
// third square to both (the object keeps its shear in `rigid_shape`). The
// same rule wherever a rigid body takes a turn from a matrix: its shear
// then stays the same in its own frame as the body turns.
template <class V, class M>
void TakeTurnOf(M& m) {
  const bool sheared = Sheared<V>(m);
  m.Desescala();
  if (!sheared) return;
  const V x = Normaliza(V(m(0, 0), m(1, 0), m(2, 0)));
  V y(m(0, 1), m(1, 1), m(2, 1));
  y = Normaliza(y - x * DotProduct(x, y));
  const V z = CrossProduct(x, y);
  const V axes[3] = {x, y, z};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) m(i, j) = axes[j][i];
}

// The node matrix's turn.
DMatrix3 OrientationOf(const Body& b) { return RigidTurnOf(b.matrix); }

// The object's world matrix in its rigid body's frame, where it is sheared
// (else nothing is kept: the pose taken back from the rigid body is its
// turn, its centre and its scale).
void NoteRigidShape(Body* b) {
  if (!b || !b->rigid) return;
  b->sheared = Sheared<Vector>(b->world);
  if (!b->sheared) return;
  const statusInfo& s = b->rigid->status[1];
  Matrix pose;
  pose = s.orientation;
  Matrix at;
  at.MatrixTranslation(Vector(s.position));
  pose = at * pose;
  b->rigid_shape = Matrix(DMatrix(pose).FastInverse() * DMatrix(b->world));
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

// A mesh whose vertices all lie at one point gives every shape a size of
// zero: no contact could ever hold such a body, and its mass properties
// and collision scale are meaningless.
bool HasExtent(const Body& b) {
  if (b.nv <= 0) return false;
  Vector lo = b.vertices[0].world, hi = lo;
  for (int i = 1; i < b.nv; ++i) {
    const Vector& p = b.vertices[i].world;
    lo = Vector(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
    hi = Vector(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
  }
  const Vector d = hi - lo;
  return std::fmax(d.x, std::fmax(d.y, d.z)) > 1e-5;
}

// What a new rigid body of the object starts from: its settings, placed at
// the centre of gravity with the node's orientation and the object's
// velocities.
configurationInfo ConfigurationOf(const Body& b) {
  configurationInfo config{};
  std::snprintf(config.name, sizeof config.name, "%s", b.name);
  // A keyed mass that has gone to zero or below is none a body can take: a
  // body made again keeps the mass the one before it held, as a run's steps
  // keep it, rather than an infinite or negative inverse mass.
  config.mass = b.MassInUse();
  config.position = DVector(b.cg);
  config.orientation = OrientationOf(b);
  config.scale = DVector(1.0, 1.0, 1.0);
  config.velocity = DVector(b.velocity);
  config.angular_velocity = DVector(b.angular_velocity);
  config.friction = b.object_friction;
  config.restitution = b.elasticity;
  config.inmovable = b.lock_animation;
  config.air_friction = b.air_friction;
  return config;
}

// Gives a fitted shape (box, sphere, cylinder or plane) the centre, axes and
// sizes it had in its own frame, then the pose and motion of the record.
void TakeFittedShape(rigid_body& r, const Body::SavedShape& shape, const configurationInfo& config) {
  r.SetCenter(shape.center);
  r.SetOrientation(shape.orientation);
  r.SetSize(shape.size);
  // Configured at the world's origin and unturned, the shape keeps its own
  // frame as it stands; the body is then put where the record says.
  configurationInfo local = config;
  local.orientation = DMatrix3();
  local.position = DVector();
  r.SetConfiguration(&local);
  statusInfo& s = r.status[1];
  s.orientation = config.orientation;
  s.position = config.position;
  r.ComputeInertia();
  r.SetAngularVelocity(config.angular_velocity);
  r.SetAllStatusTo(1);
  if (r.GetType() == PLANE_BODY)
    r.Compute_WNormal();
  else
    r.Compute_WCenter();
}

// The object's vertices are its matrix's image of its own: none is read
// from a scene-data file or moved by an emitter that changes its shape.
bool FollowsItsMatrix(const Body& b) { return !b.deformed && !(b.source == OS_SD && b.sd_vertices); }

// A convex hull, mesh or deformable body keeps its vertices in its own
// frame as its build found them from the object's, rounded by the pose it
// was built at; nothing else of it tells. Built where the object stands, a
// body made again part-way through a run, or read from a scene saved there,
// would hold another rounding of its shape (and so of its inertia and
// collision scale) than the body the run started with. Such a body is built
// at the object's reset pose (the matrix a reset puts back, kept in the
// scene) and then moved to where the object stands; at a reset pose of
// another size (a scene older than that matrix) where it stands. Not so a
// deformable body whose object's vertices do not follow its matrix (read
// from a scene-data file or changed by an emitter): its shape is the one
// they have where they stand now, and it is fitted to them again as they
// change.
bool BuiltAtResetPose(const Body& b) {
  const bool own_vertices = b.dynamics_type == DT_CONVEX_HULL || b.dynamics_type == DT_MESH ||
                            (b.dynamics_type == DT_DEFORMABLE && FollowsItsMatrix(b));
  if (!own_vertices) return false;
  const Vector now = b.matrix.GetScale(), reset = b.extra_matrix.GetScale();
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(reset[c] - now[c]) <= 1e-4f * std::fabs(now[c]))) return false;
  return true;
}

// The object at its reset pose while it lives; its pose, geometry and
// centre of gravity (which a rigid body may have set) back after.
class AtResetPose {
 public:
  explicit AtResetPose(Body& b) : b_(b), matrix_(b.matrix), world_(b.world), cg_(b.cg), cg_work_(b.cg_work) {
    b_.matrix = b_.world = b_.extra_matrix;
    Recompute();
  }
  ~AtResetPose() {
    b_.matrix = matrix_;
    b_.world = world_;
    Recompute();
    b_.cg = cg_;
    b_.cg_work = cg_work_;
  }
  AtResetPose(const AtResetPose&) = delete;
  AtResetPose& operator=(const AtResetPose&) = delete;

 private:
  void Recompute() {
    b_.UpdateGlobalVertices();
    b_.CalculateFaceAreas();
    b_.CalculateCG();
  }
  Body& b_;
  const Matrix matrix_, world_;
  const Vector cg_, cg_work_;
};

// A fixed plane holds convex-hull, mesh, deformable and plane bodies on the
// one side its normal looks to, which the shape takes from the way its
// model's faces look. A model that looks both ways alike (a closed slab, its
// top and its bottom) tells no side, and the shape takes its first face's:
// a slab written bottom first, or turned over by its node, would give a floor
// or a ramp that looks down, and what lands on it would fall through. Such a
// plane looks up in the world (+y, against the pull of the program's
// gravity) unless it stands upright, within a degree: bodies come down on its
// upper side. A model that looks one way keeps it: a ceiling wound to face
// into the room holds what is thrown up at it.
void FacePlaneUp(rigid_body& r, const poly3D* poly) {
  constexpr double kUpright = 0.017452;  // sin 1 degree
  const DVector n = GetMatrixColumn(r.orientation, 2);
  if (n.y < -kUpright && std::fabs(cv::ModelFacing(poly, n)) <= cv::kPlaneFacingBalance)
    r.orientation = r.orientation * -1.0;
}

// The object's corner i where it stands, in double precision. The world
// vertices are held in single precision, which rounds each corner on its own
// by up to half a unit of its last place (6e-5 m a kilometre out): a body of
// a few centimetres placed there would be built with bent faces, and would
// rock and slide on them as no flat-faced body does. Where the vertices are
// the matrix's image of the object's own, the same product taken in double
// rounds the whole shape by one translation, which bends nothing. A corner
// the vertices no longer place there (left where a soft body's particles
// took them, or not yet placed again after the matrix changed) is the one
// they hold.
DVector WorldCorner(const Body& b, int i) {
  const Vertex& v = b.vertices[i];
  const DVector held(v.world);
  if (!FollowsItsMatrix(b)) return held;
  const DMatrix m(b.world);
  const DVector local(v.local);
  const DVector exact = m * local;
  // The single-precision product's rounding: a few units in the last place
  // of the largest of its terms.
  double largest = 0.0;
  for (unsigned r = 0; r < 3; ++r) {
    largest = std::fmax(largest, std::fabs(m(r, 3)));
    for (unsigned c = 0; c < 3; ++c) largest = std::fmax(largest, std::fabs(m(r, c) * local[static_cast<int>(c)]));
  }
  const double rounding = 8.0 * FLT_EPSILON * largest;
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(exact[c] - held[c]) <= rounding)) return held;
  return exact;
}

// The shape of the object's collision method from its world vertices as
// they stand, configured by `configure`; null when it cannot be made.
template <class Configure>
rigid_body* ShapeFromVertices(Body* b, Configure configure) {
  poly3D* poly = dlCreate_poly3D(b->nv, b->nf);
  if (!poly) return nullptr;
  for (int i = 0; i < b->nv; ++i) poly->vertices[i] = WorldCorner(*b, i);
  for (int j = 0; j < b->nf; ++j) {
    poly_face& f = poly->faces[j];
    f.nvertices = 3;
    for (int k = 0; k < 3; ++k) f.vertex[k] = b->faces[j].index[k];
    f.normal = DVector(FaceNormal(*b, j));
  }
  rigid_body* r = MakeShape(b->dynamics_type, poly);
  if (r && r->GetType() == PLANE_BODY) FacePlaneUp(*r, poly);
  if (r) configure(*r);
  dlDestroy(poly);
  return r;
}

// The shape of the object's collision method, built from its world vertices
// and configured (with the saved fit when given and the shape takes one);
// null when the shape cannot be made.
rigid_body* BuildShape(Body* b, configurationInfo config, const Body::SavedShape* shape = nullptr) {
  if (b->dynamics_type != DT_MESH) b->mesh_side = 0;
  b->rigid_scale = b->world.GetScale();
  if (!HasExtent(*b)) {
    CVMessage("\\Y%s: its mesh has no extent (all its vertices at one point), so it cannot be a rigid body; it "
              "stays static.",
              b->name);
    return nullptr;
  }
  if (BuiltAtResetPose(*b)) {
    {
      AtResetPose reset(*b);
      configurationInfo at_reset = config;
      at_reset.position = DVector(b->cg);
      at_reset.orientation = OrientationOf(*b);
      if (HasExtent(*b))
        b->rigid = ShapeFromVertices(b, [&at_reset](rigid_body& r) { r.SetConfiguration(&at_reset); });
    }
    if (b->rigid) {
      b->rigid->Restart(config.position, config.orientation, config.velocity, config.angular_velocity);
      return b->rigid;
    }
  }
  b->rigid = ShapeFromVertices(b, [&config, shape](rigid_body& r) {
    if (shape && shape->read && KeepsFittedShape(r)) {
      TakeFittedShape(r, *shape, config);
      return;
    }
    r.SetConfiguration(&config);
    // A fitted shape configured where the object stands holds its outline
    // moved there from the world, which differs in the last bits from the
    // outline its fit makes when read back with the scene (configured in its
    // own frame): a turned crate or tile would part from the farm's. It
    // takes its own fit as a read gives it back.
    if (KeepsFittedShape(r)) {
      Body::SavedShape own;
      own.read = true;
      own.center = r.center;
      own.orientation = r.orientation;
      own.size = r.size;
      TakeFittedShape(r, own, config);
    }
  });
  return b->rigid;
}

}  // namespace

DMatrix3 RigidTurnOf(const Matrix& world) {
  Matrix m = world;
  TakeTurnOf<Vector>(m);
  DMatrix3 o;
  o.Set(m);
  return o;
}

bool KeepsFittedShape(const rigid_body& r) {
  const body_type t = r.GetType();
  return t == BOX_BODY || t == SPHERE_BODY || t == CILINDER_BODY || t == PLANE_BODY;
}

rigid_body* CreateRigidBody(Body* b) {
  if (!b) return nullptr;
  const configurationInfo config = ConfigurationOf(*b);
  b->DestroyRigidBody();
  b->active = true;
  rigid_body* r = BuildShape(b, config);
  NoteRigidShape(b);
  return r;
}

void BuildAndInsertRigidBody(Body* b) {
  if (CreateRigidBody(b)) RigidWorld().InsertBody(b->rigid);
}

namespace {

// The rigid body built again from the mesh where the object stands (its
// centre at `at` when given), in the world when the object is active.
void RebuildWhereItStands(Body* b, const configurationInfo& config, const DVector* at = nullptr,
                          const Body::SavedShape* shape = nullptr) {
  b->DestroyRigidBody();
  if (!BuildShape(b, config, shape)) {
    CVMessage("\\YObject %s: its rigid body cannot be built", b->name);
    return;
  }
  if (at) {
    b->rigid->status[1].position = *at;
    b->rigid->SetAllStatusTo(1);
  }
  NoteRigidShape(b);
  if (b->active) RigidWorld().InsertBody(b->rigid);
  b->ToSeaform();
}

// The sleep test's state read with the scene, where the body's rigid body
// now stands; what it rested on follows once those bodies are back too.
void TakeSavedRest(Body& b) {
  if (!b.rigid || !b.saved_rest.read) return;
  rigid_body& r = *b.rigid;
  const Body::SavedRest& s = b.saved_rest;
  if (!s.awake) r.DeActivate();
  r.status[0] = s.previous;
  r.status[1] = s.current;
  r.waits_for_hold = s.waits_for_hold;
  r.settling = s.settling;
  r.falling_free = s.falling_free;
  r.rest_time = s.rest_time;
  r.rest_energy = s.rest_energy;
  r.window_peak = s.window_peak;
  r.settle_peak = s.settle_peak;
  r.fall_time = s.fall_time;
  r.has_moved = s.has_moved;
  r.settle_count = s.settle_count;
  r.rest_force = s.rest_force;
  r.rest_torque = s.rest_torque;
}

void TakeSavedRestPartners() {
  for (Nodo* n = root; n; n = n->next) {
    if (n->type != NT_OBJECT) continue;
    auto* b = static_cast<Body*>(n);
    Body::SavedRest& s = b->saved_rest;
    if (!b->rigid || !s.read) continue;
    const rigid_body* partners[rigid_body::kRestPartners] = {};
    const size_t count = s.partners.size();
    bool all = count <= rigid_body::kRestPartners;
    for (size_t k = 0; all && k < count; ++k) all = (partners[k] = RigidWorld().GetBody(s.partners[k].c_str()));
    if (!all) continue;
    for (size_t k = 0; k < count; ++k) {
      b->rigid->rest_partners[k] = partners[k];
      b->rigid->rest_normals[k] = s.normals[k];
      b->rigid->rest_settles[k] = k < s.settles.size() ? s.settles[k] : 0;
    }
    b->rigid->rest_partner_count = static_cast<int>(count);
    s.read = false;
  }
}

// What the world kept of the body's pairs with objects listed before it,
// read with the scene: those objects are set up by now. A pair whose other
// object is gone, or has no rigid body in the world, is left out.
void TakeSavedContacts(Body& b) {
  std::vector<Body::SavedPair> pairs;
  pairs.swap(b.saved_contacts);
  if (!b.rigid) return;
  std::vector<simulation_world::KeptImpulse> kept;
  for (const Body::SavedPair& pair : pairs) {
    Nodo* node = GetNode(pair.partner.c_str());
    rigid_body* other = node && node->type == NT_OBJECT ? static_cast<Body*>(node)->rigid : nullptr;
    if (!other || other == b.rigid) continue;
    for (const Body::SavedImpulse& e : pair.impulses) {
      simulation_world::KeptImpulse k;
      k.a = e.partner_first ? other : b.rigid;
      k.b = e.partner_first ? b.rigid : other;
      k.local = e.local;
      k.normal = e.normal;
      k.friction = e.friction;
      kept.push_back(k);
    }
  }
  RigidWorld().KeepImpulses(kept);
}

}  // namespace

void RestoreRigidBody(Body* b) {
  if (!b || !b->dynamics) return;
  configurationInfo config = ConfigurationOf(*b);
  // The mass the rigid body held, where the object's is not it.
  const double inverse_mass = b->saved_inverse_mass;
  if (inverse_mass > 0.0) config.mass = 1.0 / inverse_mass;
  std::memcpy(config.orientation.d, b->saved_orientation, sizeof b->saved_orientation);
  config.velocity = b->saved_velocity;
  config.angular_velocity = b->saved_angular_velocity;
  // The node's saved pose puts the geometry where the body was; its centre
  // found again from the geometry (kept in single precision) may differ from
  // the body's own in the last bits, so a record that holds the body's
  // position gives it: a run continued from the scene goes on from there.
  RebuildWhereItStands(b, config, b->saved_state_read ? &b->saved_position : nullptr, &b->saved_shape);
  // Exactly the inverse it held (the reciprocal of its reciprocal may be
  // another in the last bit), and the inertia it gives.
  if (b->rigid && inverse_mass > 0.0 && b->rigid->inverse_mass != inverse_mass) {
    b->rigid->inverse_mass = inverse_mass;
    b->rigid->ComputeInertia();
  }
  TakeSavedRest(*b);
  TakeSavedRestPartners();
  TakeSavedContacts(*b);
}

void PlaceRigidBody(Body* b) {
  if (!b || !b->dynamics) return;
  RebuildWhereItStands(b, ConfigurationOf(*b));
}

void UpdateDynamics(Body* b) {
  if (!b || !b->rigid || b->rigid->GetType() != DEFORMABLE_BODY) return;
  poly3D* mesh = b->rigid->GetMesh();
  if (!mesh) return;
  const int nv = b->nv < mesh->nvertices ? b->nv : mesh->nvertices;
  for (int i = 0; i < nv; ++i) mesh->vertices[i] = WorldCorner(*b, i);
  const int nf = b->nf < mesh->nfaces ? b->nf : mesh->nfaces;
  for (int j = 0; j < nf; ++j) mesh->faces[j].normal = DVector(FaceNormal(*b, j));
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
  if (rotation_item || position_item) s.position = DVector(b->cg);
  b->rigid->SetAllStatusTo(1);
  NoteRigidShape(b);
}

namespace {

// Whether a channel placing the node (its own or a parent's) is an
// expression drawing random numbers: asked at another time than the step's
// own, it would take draws from the run's stream and its value would be no
// place the node goes to.
bool PlacedByRandomDraws(const Nodo& node) {
  for (const Nodo* n = &node; n; n = n->link)
    for (const ANIFloat* a : n->ani) {
      if (!a || !a->HasExpression()) continue;
      for (const ExprTerm* t = a->FirstTerm(); t; t = t->next)
        if (t->function == EXPR_FN_RND) return true;
    }
  return false;
}

// The turn taking orientation r0 to r1 (r1 = turn x r0), as a vector along
// its axis as long as its angle in radians.
DVector TurnBetween(DMatrix r0, DMatrix r1) {
  TakeTurnOf<DVector>(r0);
  TakeTurnOf<DVector>(r1);
  double d[3][3];
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) d[i][j] = r1(i, 0) * r0(j, 0) + r1(i, 1) * r0(j, 1) + r1(i, 2) * r0(j, 2);
  // The skew part of a turn by angle a about unit axis u is sin(a) [u]x; its
  // trace is 1 + 2 cos(a).
  const DVector s((d[2][1] - d[1][2]) * 0.5, (d[0][2] - d[2][0]) * 0.5, (d[1][0] - d[0][1]) * 0.5);
  const double sine = s.Modulo();
  const double cosine = (d[0][0] + d[1][1] + d[2][2] - 1.0) * 0.5;
  const double angle = std::atan2(sine, cosine);
  if (sine > 1e-12) return s * (angle / sine);
  if (cosine > 0.0) return DVector();
  // A half turn: its axis from the symmetric part, u u^T = (d + I) / 2.
  unsigned k = 0;
  for (unsigned i = 1; i < 3; ++i)
    if (d[i][i] > d[k][k]) k = i;
  DVector u((d[0][k] + d[k][0]) * 0.5, (d[1][k] + d[k][1]) * 0.5, (d[2][k] + d[k][2]) * 0.5);
  u = u * (1.0 / u.Modulo());
  return u * angle;
}

}  // namespace

bool StartKeyedMotion(Body* b, float time, float step, KeyedMotion* motion, float tframe) {
  // Carried along by the world only over a step its keys move it in.
  if (b && b->rigid) b->rigid->carried = false;
  if (!b || !b->rigid || !b->dynamics || !b->lock_animation) return false;
  // An object its scene-data file places has the file's velocities for the
  // step already (InterpolateSD), where the step begins: the world carries
  // it along meanwhile, as one its keys move, or what rides it up is met a
  // step's travel inside it. After each of the world's calls it stands where
  // the file puts it: left where the step began, a turning one was shown and
  // cached a step behind its file (a frame, at one step a frame).
  if (b->source == OS_SD) {
    statusInfo& s = b->rigid->status[1];
    const bool moves = b->rigid->MovesAsWall();
    const bool turns = DVector(s.angular_velocity).CuadModulo() != 0.0;
    b->rigid->carried = moves;
    // One whose file gives its vertices frame by frame is shaped by them,
    // not placed by a matrix.
    const float end_fraction = frame_length > 0.0f ? tframe / frame_length : 0.0f;
    Matrix at_end;
    if (!moves || b->sd_vertices || !(step > 0.0f) || !(frame_length > 0.0f) || !SD_MatrixAt(*b, end_fraction, &at_end))
      return false;
    const DMatrix from(b->world), to(at_end);
    const DVector centre = from.FastInverse() * s.position;
    if (turns) {
      // A turning one moves at what the file's matrices give over the step,
      // as keys give theirs: the velocities its vertices' chords over a
      // frame give (the object's own, for what its particles meet) had its
      // spin some 3.5 % off by turns and its centre sliding at centimetres
      // a second, and what rode it drifted off where friction held it.
      DMatrix before = from;
      double span = step;
      if (step < kShortestKeyedSpan) {
        Matrix earlier;
        if (SD_MatrixAt(*b, end_fraction - kShortestKeyedSpan / frame_length, &earlier)) {
          before = DMatrix(earlier);
          span = kShortestKeyedSpan;
        }
      }
      s.velocity = (to * centre - before * centre) * (1.0 / span);
      b->rigid->SetAngularVelocity(TurnBetween(before, to) * (1.0 / span));
      b->rigid->SetAllStatusTo(1);
    }
    if (motion) *motion = KeyedMotion{b, centre, true, time + step, end_fraction};
    return true;
  }
  if (!(step > 0.0f) || !b->PlacedByKeys() || PlacedByRandomDraws(*b)) return false;
  // Sized by its keys (its own or a parent's) since its rigid body was
  // built: the shape is made again where the object stands now, or what
  // lands on the part it grew into falls through it. A turn alone leaves
  // the scale's rounding far inside the bound.
  const Vector scale = b->world.GetScale();
  for (int c = 0; c < 3; ++c) {
    if (std::fabs(scale[c] - b->rigid_scale[c]) > 1e-5f * std::fabs(scale[c])) {
      RebuildWhereItStands(b, ConfigurationOf(*b));
      if (!b->rigid) return false;
      break;
    }
  }
  statusInfo& s = b->rigid->status[1];
  // The time the clock will read at the step's end, summed as it sums it.
  const float end = time + step;
  const DMatrix from(b->WorldAt(time)), to(b->WorldAt(end));
  // The body's centre is carried with the frame the keys move.
  const DVector centre = from.FastInverse() * s.position;
  // The step that ends a frame may be a sliver of the float clock (some
  // 1e-8 s), over which the keys move by their values' last-place rounding
  // or not at all: the speed over it is that rounding's, which the contact
  // solve gives what rides the wall (a crate on a lift rising at 6 m/s was
  // thrown at 10.7). Over such a step the speed is the keys' over the
  // shortest step that ends with it.
  const bool sliver = step < kShortestKeyedSpan && end > kShortestKeyedSpan;
  const float span_start = sliver ? end - kShortestKeyedSpan : time;
  const DMatrix before = sliver ? DMatrix(b->WorldAt(span_start)) : from;
  const double span = sliver ? static_cast<double>(end) - static_cast<double>(span_start) : step;
  const bool moves = std::memcmp(before.e, to.e, sizeof to.e) != 0;
  DVector velocity, spin;
  if (moves) {
    velocity = sliver ? (to * centre - before * centre) * (1.0 / span) : (to * centre - s.position) * (1.0 / step);
    spin = TurnBetween(before, to) * (1.0 / span);
  }
  s.velocity = velocity;
  b->rigid->SetAngularVelocity(spin);
  b->rigid->SetAllStatusTo(1);
  b->rigid->carried = moves;
  if (motion) *motion = KeyedMotion{b, centre};
  return moves;
}

void PlaceAtKeys(const KeyedMotion& motion, float time) {
  Body* b = motion.body;
  if (!b || !b->rigid) return;
  statusInfo& s = b->rigid->status[1];
  DMatrix at(b->WorldAt(time));
  if (motion.by_file) {
    Matrix placed;
    if (!SD_MatrixAt(*b, motion.end_fraction - (motion.end - time) / frame_length, &placed)) return;
    at = DMatrix(placed);
  }
  s.position = at * motion.centre;
  TakeTurnOf<DVector>(at);
  DMatrix3 orientation;
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) orientation(i, j) = at(i, j);
  s.orientation = orientation;
  // The spin's world inertia turns with the body.
  b->rigid->SetAngularVelocity(DVector(s.angular_velocity));
  b->rigid->SetAllStatusTo(1);
}

void GiveRigidBodyEditedMass(Body* b) {
  if (!b || !b->rigid || !(b->mass > 0.0f)) return;
  b->rigid->SetMass(b->mass);
  b->rigid->SetAllStatusTo(1);
  b->rigid->Activate();
}

void ResetRigidBody(Body* b) {
  if (!b || !b->rigid) return;
  // A rerun inherits nothing of the last run: not its sleep window, resting
  // load, settle or fall.
  b->rigid->Restart(DVector(b->cg), OrientationOf(*b), DVector(b->initial_velocity),
                    DVector(b->initial_angular_velocity));
  NoteRigidShape(b);
}
