// The abstract rigid body: identity, shape parameters, mass properties,
// accumulated loads, four state snapshots and the contacts of one sub-step.
// corvane and the plug-ins read several fields directly, so the field order
// below is part of the library's interface.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <vector>

#include "cvmath/cvmath.h"
#include "solidsim/limits.h"
#include "solidsim/poly3d.h"

enum body_type : int32_t {
  NONE_BODY = 0,
  SPHERE_BODY = 1,
  BOX_BODY = 2,
  PLANE_BODY = 3,
  CILINDER_BODY = 4,
  CONVEX_HULL_BODY = 5,
  MESH_BODY = 6,
  DEFORMABLE_BODY = 7,
};

enum collision_state : int32_t {
  NO_COLLISION = 0,
  COLLISION = 1,       // bodies approaching
  RESTING_CONTACT = 2,
};

enum check_mode : int32_t {
  CHECK_OVERLAP = 0,           // overlap test only
  CHECK_CONTACTS = 1,          // overlap, contact points, extraction, recording
  CHECK_CONTACTS_AND_TIME = 2, // as 1, and the pair loops lower the next-event time
};

// One snapshot of a body's dynamic state.
struct statusInfo {
  DVector position;
  DMatrix3 orientation;       // columns are the body axes in world coordinates
  DVector velocity;
  DVector angular_momentum;   // world L
  DVector force;              // total force of the sub-step
  DVector torque;             // total torque of the sub-step
  DMatrix3 inverse_inertia;   // world R Ib^-1 R^T
  DVector angular_velocity;   // world w = inverse_inertia L
};

// Copies n consecutive snapshots, two doubles a move: the compiler would
// otherwise copy a snapshot with a string move, whose start-up costs more
// than the copy itself at this size. Every body copies several per step.
// Unrolled: as a loop, its counter and branch cost more than the moves.
inline void CopyStatus(statusInfo* to, const statusInfo* from, int n) {
  static_assert(sizeof(statusInfo) % (2 * sizeof(double)) == 0);
  constexpr int kPairs = sizeof(statusInfo) / (2 * sizeof(double));
#pragma GCC unroll 2
  for (int s = 0; s < n; ++s) {
    const double* src = &from[s].position.x;
    double* dst = &to[s].position.x;
#pragma GCC unroll 32
    for (int i = 0; i < kPairs; ++i) _mm_storeu_pd(dst + 2 * i, _mm_loadu_pd(src + 2 * i));
  }
}

// Configures a new body through SetConfiguration; the caller zero-fills it
// (value-initialises) and sets the fields it needs.
struct configurationInfo {
  char name[256] = {};
  unsigned int index = 0;
  double mass = 0.0;
  DVector position;
  DMatrix3 orientation;
  DVector velocity;
  DVector angular_velocity;
  bool inmovable = false;
  DVector scale;
  double restitution = 0.0;
  double friction = 0.0;
  double air_friction = 0.0;
  double user_values[3] = {};
  DVector reserved_vector;
  DMatrix3 reserved_matrix;
};

// Pose and half-size box of a body, handed between shape code and the broad phase.
struct poseInfo {
  DMatrix3 orientation;
  DVector position;
  DVector size;
  poseInfo() = default;
  poseInfo(DMatrix3 o, DVector p, DVector s) : orientation(o), position(p), size(s) {}
};

class rigid_body {
 public:
  // The partner entries of the current sub-step, their contact points packed
  // one entry after another. The arrays hold what the body has needed so far
  // (room for a few partners to start with) and grow, never shrinking, up to
  // the fixed capacities (kMaxCollisionEntries entries, kMaxContactPoints
  // points): a body of a pile touches a handful of others, and arrays sized
  // for the capacities would make every body's record a hundred times larger
  // than what it holds, spread over pages the world's walks over the bodies
  // would all touch. Every index below an array's size reads as zero until
  // written.
  struct collisionInfo {
    int count = 0;
    double time = 0.0;  // step length stored by the world's reset
    std::vector<collision_state> state = std::vector<collision_state>(kFirstEntries);
    std::vector<int> ncontacts = std::vector<int>(kFirstEntries);
    std::vector<int> start = std::vector<int>(kFirstEntries + 1);  // start[k+1] = start[k] + ncontacts[k]
    std::vector<rigid_body*> partner = std::vector<rigid_body*>(kFirstEntries);
    std::vector<DVector> normal = std::vector<DVector>(kFirstPoints);
    std::vector<DVector> point = std::vector<DVector>(kFirstPoints);
    std::vector<double> gap = std::vector<double>(kFirstPoints);  // per point, see cv::ContactGap

    // Makes room for entry k with its points ending before point `end`.
    void Fit(int k, int end);

   private:
    static constexpr int kFirstEntries = 8;
    static constexpr int kFirstPoints = 32;
  };

  rigid_body();
  // Bodies are destroyed through base pointers by the world and dlDestroy.
  virtual ~rigid_body();
  // A copy would share (and later double-free) the two meshes.
  rigid_body(const rigid_body&) = delete;
  rigid_body& operator=(const rigid_body&) = delete;

  // ---- virtual operations (slot order) ----
  virtual void SetConfiguration(configurationInfo* config) = 0;                  // 0
  virtual void ComputeInertia() = 0;                                             // 1
  virtual bool CheckOverlap(rigid_body* other) = 0;                              // 2
  // Fills at most 32 contacts: unit normal from other towards this body,
  // world point and depth (negative while interpenetrating). The pairs
  // that know them (a box or a convex hull against a box or a plane) also
  // fill `gaps`, when given: each point's gap (cv::ContactGap); the others
  // leave them as given.
  virtual bool ComputeContacts(rigid_body* other, DVector* normals, DVector* points,
                               double* depths, unsigned* count,
                               double* gaps = nullptr) = 0;                      // 3
  virtual double GetCilinderRadio() { return radius; }                           // 4
  virtual double EstimateNextCollindingPointWithBody(rigid_body* other,
                                                     DVector& point);             // 5
  virtual void ReverseNormals() { normals_reversed = !normals_reversed; }        // 6
  virtual void FitToPoly3D(poly3D* poly) = 0;                                    // 7
  virtual double ComputeCollisionScale() = 0;                                    // 8
  // Re-places the shape's own polyhedron; only hull-based shapes have one.
  virtual void UpdateWorldMesh() {}                                              // 9
  // World normal of a plane body: current orientation times the third axis
  // of the fitted shape. The plane shape stores it as well.
  virtual DVector Compute_WNormal();

  // ---- accessors ----
  double GetRadio() const { return radius; }
  double GetWRadio() const { return wradius; }
  bool IsActive() const { return active; }
  void DeActivate() {
    active = false;
    rest_time = 0.0;
    window_peak = 0.0;
    settling = false;
    falling_free = false;
    rest_partner_count = 0;
    status[1].velocity = DVector();
    status[1].angular_momentum = DVector();
    status[1].angular_velocity = DVector();
  }
  void SetCollisionScale(double s) { collision_scale = s; }
  double GetCollisionScale() const { return collision_scale; }
  DVector GetScale() const { return scale; }
  void SetMass(double m) {
    inverse_mass = 1.0 / m;
    ComputeInertia();
  }
  double GetMass() const { return 1.0 / inverse_mass; }
  body_type GetType() const { return type; }
  unsigned int GetIndex() const { return index; }
  char* GetName() { return name; }
  poly3D* GetMesh() { return mesh; }
  // Copies at most 255 characters and always terminates.
  void SetName(const char* text);
  void SetCenter(DVector c) { center = c; }
  DVector GetCenter() const { return center; }
  void SetSize(DVector s) { size = s; }
  DVector GetSize() const { return size; }
  DVector GetWCenter() const { return wcenter; }
  DMatrix3 GetOrientation() const { return orientation; }
  void SetOrientation(DMatrix3 o) { orientation = o; }
  void SetCoefficientOfRestitution(double e) { restitution = e; }
  double GetCoefficientOfRestitution() const { return restitution; }
  void SetCoefficientOfFriction(double mu) { friction = mu; }
  double GetCoefficientOfFriction() const { return friction; }
  void SetCoeffOfAirFriction(double k) { air_friction = k; }
  double GetCoeffOfAirFriction() const { return air_friction; }
  void SetInmovable(bool flag) { inmovable = flag; }
  bool IsInmovable() const { return inmovable; }
  collisionInfo* GetColiStatus() { return &collisions; }
  statusInfo* GetStatus(int which) { return which == 0 ? &status[0] : &status[1]; }
  void SaveStatus() { CopyStatus(&status[2], &status[0], 2); }
  void SetAllStatusTo(int which) {
    if (which == 0) {
      CopyStatus(&status[1], &status[0], 1);
    } else {
      CopyStatus(&status[0], &status[1], 1);
    }
  }
  DVector GetExternalForces() const { return external_force; }
  DVector GetExternalTorques() const { return external_torque; }
  bool IsExternalForces() const {
    return external_torque.CuadModulo() + external_force.CuadModulo() > 0.0;
  }
  void ResetExternalForces() {
    external_force = DVector();
    external_torque = DVector();
  }
  void ResetCollisions() {
    collisions.count = 0;
  }

  // ---- loads: each wakes the body, except one that fell asleep under a
  // load (a weight its host applies anew every step): the world wakes that
  // one at its next step when the load it then carries differs ----
  void ApplyExternalForce(DVector f);
  void ApplyExternalForce(DVector f, DVector p);
  void ApplyExternalTorque(DVector t);
  void ApplyImpulse(DVector j);
  void ApplyImpulse(DVector j, DVector p);

  // Appends one partner entry with n contact points (and their gaps; none
  // when null). Refuses (false, nothing written) when the entry or its
  // points would not fit the fixed arrays.
  bool AddCollision(DVector* normals, DVector* points, unsigned n, collision_state s,
                    rigid_body* partner, const double* gaps = nullptr);

  // ---- motion and sleep ----
  void ApplyForces(double dt, short air_friction_on);
  // As above, with air's factor for this body and step already found (the
  // world finds it once for all bodies that share a coefficient).
  void ApplyForces(double dt, short air_friction_on, double air_factor);
  // Air friction is a fraction lost per hundredth of a second, applied as a
  // power of the step so that the loss over a second does not depend on dt:
  // the factor the velocity keeps over dt.
  static double AirFrictionFactor(double k, double dt);
  void Move(double dt);
  // A carried wall moved by its velocity and spin over dt (a turn about its
  // position), both snapshots at the new pose and its world shape with it.
  void CarryAlong(double dt);
  void UndoMove();
  bool IsMoving();
  // World position of the shape's centre, kept in wcenter and returned.
  // Inline: the narrow and broad phases ask for it millions of times a run.
  DVector Compute_WCenter() {
    const DMatrix3& r = status[1].orientation;
    const DVector c(center.x * scale.x, center.y * scale.y, center.z * scale.z);
    wcenter = r * c + status[1].position;
    return wcenter;
  }
  void SetAngularVelocity(DVector w);
  double GetEnergy();
  double GetEnergyVariation(double dt);
  // The energy below which this body counts as resting, from the world's
  // minimum: that minimum for a body of a kilogram or more, and as much per
  // kilogram for a lighter one. Taken whole, it let a body of a few grams
  // sliding at a metre a second pass for resting, and it slept where it was
  // thrown; per kilogram, a light body rests at the speeds a kilogram does.
  // Heavier bodies keep the whole minimum: they rest only as slowly as they
  // always did, and no heavy body that moves now would sleep.
  double RestingEnergy(double min_energy) const {
    return inverse_mass > 1.0 ? min_energy / inverse_mass : min_energy;
  }
  // friction_on: whether the world's friction holds bodies (its switch); off,
  // only a support square to the load holds a body at rest.
  void ApplyEnergyThreshold(double dt, double min_energy, double max_time_static, bool friction_on = true);
  // Puts the body to sleep where it is, noting what it rests on.
  void FallAsleep();
  // Whether something this body touches holds still for good: an immovable
  // body, or a sleeper (which itself fell asleep held that way).
  bool HeldByStill() const;
  // Whether the line of the load through the centre of mass meets what the
  // body touches: the contact points, seen along the load, surround the
  // centre. A body on one edge or one corner off its centre is not held,
  // nor one of flat faces balanced on an edge or a corner of flat faces
  // right under its centre (a ball or a can on its side, or a body lying on
  // one, is held on a point or a line).
  // A movable body lying on it does not wedge it: the body carries that
  // one's weight through that one's centre of mass, and the line of the
  // loads together must meet its supports. It is wedged where an immovable
  // body presses on it, or a body held up by something besides it. Where
  // the line misses, `calming` (the body has moved since it was set where it
  // is, and its energy fell over the last sub-step: it is coming to rest,
  // not starting to tip) also holds a body that stands on movable bodies
  // alone (one of a pile) and is pressed, or leans on two or more of them
  // from different sides (not a deformable body), and a box carrying another within some 2
  // degrees of flat, as lying on its face. (Asked at once, those rules held
  // bodies set at rest over an edge, carrying or carried, in the air.)
  bool LoadMeetsSupport(bool calming = false) const;
  // Whether the body, at rest, lies by a face on immovable bodies (a floor,
  // a table) and stands apart from every other awake movable body: it
  // touches besides only bodies lying on it, each touched by nothing else
  // but what lies on it in turn. The statics of such a stack alone tells
  // whether it stands: a body leaning on a neighbour, as in a pile, may be
  // held by the neighbour's friction, which no load line tells, and one on
  // an edge or a corner is rocking, not lying where it stands.
  bool StandsApartAtRest() const;
  // Whether every movable body lying on this one rests there: its own load
  // line meets what it touches (one landing or rocking on it rests on it
  // nowhere yet).
  bool CarriesResting() const;
  // Whether what lies on the body tips it: the body stands apart at rest,
  // what lies on it rests there, and the line of the whole load misses its
  // supports. Such a body is no wall for what it carries.
  bool TipsUnderLoad() const { return StandsApartAtRest() && !LoadMeetsSupport() && CarriesResting(); }
  // Whether partner, pressing this body along the load u, is held up by
  // something besides this body: the body is pinched between it and its
  // own supports, wedged.
  bool PressedByHeld(const rigid_body* partner, const DVector& u) const;
  // Whether what the body touches can hold its load by friction: the
  // direction against the load lies within the friction cones (Coulomb's
  // coefficient of each pair) of its supports, or within what two or more
  // of them give together. A body on a slope steeper than its friction
  // allows is not held, however well its load line meets its face.
  bool FrictionHoldsLoad(bool friction_on) const;
  // Whether every body it touches is immovable.
  bool OnImmovableAlone() const;
  // Whether it touches an immovable body that moves (an obstacle moved by
  // its owner, with the energy of its motion): what rests on one is carried
  // and does not rest.
  bool OnMovingWall() const;
  // Whether this body, taken as an obstacle, moves: a point of it is faster
  // than kWallSpeed (a keyed obstacle held still has no velocity at all).
  bool MovesAsWall() const;
  static constexpr double kWallSpeed = 1e-5;  // m/s
  // Held at rest: the load line meets the support and friction holds it.
  bool HeldAtRest(bool friction_on, bool calming = false) const {
    return LoadMeetsSupport(calming) && FrictionHoldsLoad(friction_on);
  }
  void Activate();
  // Back where a run starts from (Reset, a rewind to the first frame): the
  // given pose and motion in every snapshot, no external load, awake, and
  // nothing of the run it leaves (its sleep window, the load it slept
  // under, what it rested on, a settle or a fall under way, a push-out, its
  // contacts), as a body just configured there.
  void Restart(const DVector& position, const DMatrix3& orientation, const DVector& velocity,
               const DVector& angular_velocity);
  // Asleep under a load, and the load now carried is not that one.
  bool LoadChangedSinceSleep() const;
  // Wakes a sleeper whose load changed: it sleeps again only after a whole
  // window of rest under the new load, and hands the wake on to the
  // sleepers it touches (they carry the new load with it).
  void WakeToSettle();
  // Wakes a sleeper that has lost something it rested on: it may not fall
  // asleep again as soon as its energy is low, since it is at the start of
  // its fall, however short the sub-steps it falls in.
  void WakeUnsupported();
  // Whether other touched this body when it fell asleep.
  bool RestedOn(const rigid_body* other) const { return RestNormal(other) != nullptr; }
  // The mean normal (from other towards this body) of the contacts other
  // had with this body when it fell asleep; null when it had none.
  const DVector* RestNormal(const rigid_body* other) const;
  void ReScale(DVector s);

  // ---- fields, in interface order ----
  DVector center;
  DMatrix3 orientation;
  DVector size;
  DVector wcenter;
  DVector scale;
  double collision_scale = 1.0;
  body_type type = NONE_BODY;
  unsigned int index = 0;
  char name[256] = {};
  double inverse_mass = 0.0;
  DMatrix3 inverse_body_inertia;
  DMatrix3 body_inertia;
  double restitution = 0.0;
  double friction = 0.0;
  double air_friction = 0.0;  // fraction of velocity lost per hundredth of a second
  DVector external_force;
  DVector external_torque;
  double radius = 0.0;
  double wradius = 0.0;
  bool inmovable = false;
  bool active = true;
  bool normals_reversed = false;
  double linear_energy = 0.0;
  double angular_energy = 0.0;
  double rest_time = 0.0;
  double rest_energy = 0.0;
  // The highest energy the sleep test saw in the current window.
  double window_peak = 0.0;
  // The last sleep test found the body ready to sleep but for what holds
  // it, which was still awake.
  bool waits_for_hold = false;
  // An immovable body its host moves through the world's step at its
  // velocity and spin (a wall placed by keys): the world carries it along
  // in its sub-steps, so that what it meets meets it where it is, and what
  // rests on it does not shorten them (see CarryAlong).
  bool carried = false;
  // The carried wall that turns which this body rides in the current
  // sub-step (touching it, or lying on a body that rides it), or null: its
  // move goes round with the wall's turn (see simulation_world::Integrate).
  const rigid_body* rides = nullptr;
  statusInfo status[4];  // 0 previous, 1 current, 2 saved previous, 3 saved current
  collisionInfo collisions;
  poly3D* mesh = nullptr;
  poly3D* world_mesh = nullptr;
  double user_values[3] = {};
  // The external load the body fell asleep under.
  DVector rest_force;
  DVector rest_torque;
  // Woken by a change of load and not yet at rest under the new one; the
  // highest energy it had in the current window.
  bool settling = false;
  double settle_peak = 0.0;
  // Woken by the loss of a support, and for how long.
  bool falling_free = false;
  double fall_time = 0.0;
  // Its energy has been over the sleep threshold since it was set where it
  // is (made, or put back by Restart).
  bool has_moved = false;
  // The bodies it touched when it fell asleep (the first ones, when there
  // were more): a sleeper found apart from one of them has lost a support.
  static constexpr int kRestPartners = 16;
  const rigid_body* rest_partners[kRestPartners] = {};
  DVector rest_normals[kRestPartners];
  int rest_partner_count = 0;
  // In this sub-step the body was found deeper in another than the world
  // lets it fall asleep, and is being pushed out: it may not fall asleep
  // there, where nothing would push it out any more. The sleep test reads
  // and clears it.
  bool sunk = false;
  // The push-out's sum of pushes in this sub-step, and whether the world
  // has listed the body to move by it.
  DVector sink_push;
  bool push_listed = false;

 protected:
  // What every load does after adding itself.
  void WakeForLoad();

  // The part of SetConfiguration every shape shares: copies the record's
  // identity, coefficients and scale and sets the inverse mass.
  void ApplyConfigurationRecord(const configurationInfo& config);
  // Puts the configured pose and motion into the current snapshot, computes
  // the inertia, sets the angular velocity and clears force and torque.
  void ApplyConfigurationState(const configurationInfo& config);
};

// Destroys a body through its virtual destructor; null is ignored.
void dlDestroy(rigid_body* body);
